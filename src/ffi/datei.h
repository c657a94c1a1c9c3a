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

namespace ffi::datei {

using Fehler = int;  // errno

// Creates the folder and every missing ancestor (0777 before the umask).
std::expected<void, Fehler> ordner_anlegen(const std::filesystem::path& pfad);

// Creates the file for writing or truncates it (0666 before the umask); the file descriptor.
std::expected<int, Fehler> oeffnen_neu(const std::filesystem::path& pfad);

// Opens the file for appending, creating it when missing (0666 before the umask), without
// waiting: a named pipe without a reader answers ENXIO at once.
std::expected<int, Fehler> oeffnen_anhaengen(const std::filesystem::path& pfad);

// Opens an existing file for reading, without waiting on a named pipe.
std::expected<int, Fehler> oeffnen_lesen(const std::filesystem::path& pfad);

// What an opened file is: a regular file, a folder or something else, and its size in bytes.
struct Angaben {
    enum class Art { Datei, Ordner, Anderes };
    Art art = Art::Anderes;
    std::uint64_t groesse = 0;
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

// Removes the entry and, for a folder, everything inside it; a link is removed, never followed.
// A missing path is no failure. On failure part of the tree may be gone.
std::expected<void, Fehler> baum_entfernen(const std::filesystem::path& pfad);

// Flushes a folder's entries (so that a rename inside it survives a power loss).
std::expected<void, Fehler> ordner_sichern(const std::filesystem::path& ordner);

// The system's text for an error number.
std::string fehlertext(Fehler f);

}  // namespace ffi::datei

// ---- Listing a folder (the layout history) ----

#include <vector>

namespace ffi::datei {

// The names of the folder's entries without "." and "..", in the order the system gives them
// (one `opendir`/`readdir` pass).
std::expected<std::vector<std::string>, Fehler> eintraege(const std::filesystem::path& ordner);

}  // namespace ffi::datei
