// Files: the system calls behind the atomic writer, the log's appends, the readers of the
// program's files and the updater's swap.
//
// Contract: any thread; nothing throws. Each call maps to one system call (the folder
// creation and the tree removal to one library call) and reports the system's error number
// (errno) on failure; `fehlertext` gives the system's text for it.
// The caller owns an opened file and closes it with `schliessen`. Paths are real paths of the
// machine's file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace ffi::datei {

using Fehler = int;  // errno

// Creates the folder and every missing ancestor (0777 before the umask). A symbolic link in
// place of the folder itself is refused with ELOOP, also when it leads to a folder.
std::expected<void, Fehler> ordner_anlegen(const std::filesystem::path& pfad);

// Creates a new file for writing (0666 before the umask); the file descriptor. Anything already
// at the path, a symbolic link too, makes it fail with EEXIST: nothing is truncated or followed.
std::expected<int, Fehler> oeffnen_neu(const std::filesystem::path& pfad);

// Opens the file for appending, creating it when missing (0666 before the umask), without
// waiting: a named pipe without a reader answers ENXIO at once. A symbolic link at the path is
// refused with ELOOP, never appended to.
std::expected<int, Fehler> oeffnen_anhaengen(const std::filesystem::path& pfad);

// Opens an existing file for reading, without waiting on a named pipe.
std::expected<int, Fehler> oeffnen_lesen(const std::filesystem::path& pfad);

// What an opened file is: a regular file, a folder or something else, and its size in bytes.
struct Angaben {
    enum class Art { Datei, Ordner, Verweis, Anderes };
    Art art = Art::Anderes;
    std::uint64_t groesse = 0;
    unsigned modus = 0;  // the permission bits with setuid, setgid and sticky (07777)
};
std::expected<Angaben, Fehler> angaben(int fd);

// One read; zero bytes at the end of the file. May fail with EINTR.
std::expected<std::size_t, Fehler> lesen(int fd, char* puffer, std::size_t laenge);

// Cuts the opened file to `laenge` bytes.
std::expected<void, Fehler> kuerzen(int fd, std::uint64_t laenge);

// One write; may accept fewer bytes than offered, zero, or fail with EINTR.
std::expected<std::size_t, Fehler> schreiben(int fd, const char* daten, std::size_t laenge);

// Flushes the file to stable storage (the full flush of the platform).
std::expected<void, Fehler> voll_sichern(int fd);

// Renames over an existing target atomically.
std::expected<void, Fehler> umbenennen(const std::filesystem::path& von,
                                       const std::filesystem::path& nach);

// Exchanges two existing entries of one volume atomically: afterwards each path leads to what
// the other held, and at no moment is either path missing. A file system that cannot exchange
// answers ENOTSUP or EINVAL and nothing has changed; a missing path gives ENOENT.
std::expected<void, Fehler> tauschen(const std::filesystem::path& a, const std::filesystem::path& b);

void schliessen(int fd);

std::expected<void, Fehler> loeschen(const std::filesystem::path& pfad);

// Removes the entry and, for a folder, everything inside it; a link is removed, never followed,
// also where one has replaced a folder of the tree meanwhile (as `baum_entfernen_in` from the
// opened parent folder). A missing path is no failure. On failure part of the tree may be gone.
std::expected<void, Fehler> baum_entfernen(const std::filesystem::path& pfad);

// ---- Folders held open ----
// The calls below work on a folder opened once (`ordner_oeffnen`) and one entry `name` in it: a
// single path part, never "", "." or ".." and without "/" (EINVAL otherwise). None of them
// follows a symbolic link at that entry, so what a folder held open contains cannot be
// redirected elsewhere by a link planted in it: the *at calls of POSIX with O_NOFOLLOW.

// Opens the folder at `pfad` (O_DIRECTORY|O_NOFOLLOW): a link in its place gives ELOOP, a file
// ENOTDIR; links among its ancestors are followed as usual.
std::expected<int, Fehler> ordner_oeffnen(const std::filesystem::path& pfad);
// Opens the folder `name` inside the open folder `ordner`, likewise.
std::expected<int, Fehler> ordner_oeffnen_in(int ordner, const std::string& name);
// Creates the folder `name` in `ordner` (0700 before the umask); EEXIST when anything is there.
std::expected<void, Fehler> ordner_anlegen_in(int ordner, const std::string& name);
// Creates the new file `name` in `ordner` for writing (0600 before the umask); EEXIST when
// anything is there.
std::expected<int, Fehler> datei_anlegen_in(int ordner, const std::string& name);
// Opens the existing file `name` in `ordner` for reading, without waiting on a named pipe.
std::expected<int, Fehler> datei_oeffnen_in(int ordner, const std::string& name);
// Creates the symbolic link `name` in `ordner` with the text `ziel`; EEXIST when anything is there.
std::expected<void, Fehler> verweis_anlegen_in(int ordner, const std::string& name, const std::string& ziel);
// What the entry `name` in `ordner` is, a link as a link.
std::expected<Angaben, Fehler> angaben_in(int ordner, const std::string& name);
// The names of the open folder's entries, without "." and "..", in no particular order.
std::expected<std::vector<std::string>, Fehler> eintraege(int ordner);
// The names of the folder's entries at `ordner`, likewise (one `opendir`/`readdir` pass).
std::expected<std::vector<std::string>, Fehler> eintraege(const std::filesystem::path& ordner);
// Sets the permission bits of an opened file or folder exactly (no umask).
std::expected<void, Fehler> modus_setzen(int fd, unsigned modus);
// Removes the entry `name` of `ordner` and, for a folder, everything inside it, each folder
// opened from its parent without following links. A missing entry is no failure.
std::expected<void, Fehler> baum_entfernen_in(int ordner, const std::string& name);

// Flushes a folder's entries (so that a rename inside it survives a power loss).
std::expected<void, Fehler> ordner_sichern(const std::filesystem::path& ordner);

// The system's text for an error number.
std::string fehlertext(Fehler f);

}  // namespace ffi::datei

