// Writing files: the system calls behind the atomic writer.
//
// Contract: any thread; nothing throws. Each call maps to one system call and reports the
// system's error number (errno) on failure; `fehlertext` gives the system's text for it.
// The caller owns an opened file and closes it with `schliessen`. Paths are real paths of the
// machine's file system.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace ffi::datei {

using Fehler = int;  // errno

// Creates the folder and every missing ancestor (0777 before the umask).
std::expected<void, Fehler> ordner_anlegen(const std::filesystem::path& pfad);

// Creates the file for writing or truncates it (0666 before the umask); the file descriptor.
std::expected<int, Fehler> oeffnen_neu(const std::filesystem::path& pfad);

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

// Flushes a folder's entries (so that a rename inside it survives a power loss).
std::expected<void, Fehler> ordner_sichern(const std::filesystem::path& ordner);

// The system's text for an error number.
std::string fehlertext(Fehler f);

}  // namespace ffi::datei
