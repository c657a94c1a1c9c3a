// Child processes: running a system tool ("/usr/bin/open", ...) and collecting its output.
//
// Contract:
// - `ausfuehren` starts the program with the arguments (no shell, no standard input), blocks
//   the calling thread until the child has ended and returns its exit status with standard
//   output and standard error captured whole, as bytes (not necessarily UTF-8).
// - A program that cannot be started at all gives the system's error text; a child that ran
//   is a success whatever its status (status -1 when it was ended by a signal).
// - Any thread except the main one (it waits for the child). Nothing throws.
// - With a time limit, a child still running when it has passed is killed (with everything it
//   started in its process group) and the result has `zeit_ueberschritten` set.
// - With `ausgabe_max`, a child whose standard output grows past that many bytes is killed the
//   same way as soon as the reader sees it (a body without an announced length never fills the
//   memory or the disk): the result has `ausgabe_ueberschritten` set and keeps the first
//   `ausgabe_max` bytes. With `ausgabe_datei`, standard output goes into that file, created new
//   (0666 before the file-creation mask; anything already at the path, a link too, makes it
//   fail: nothing is truncated or followed) instead of `ausgabe`; a file that cannot be made is
//   the error of a program that did not start (the system's text).
// - `starten_abgeloest` starts a program that outlives this one: standard input, output and
//   error on the null device, a process group of its own, not waited for. Any thread.
// - `eigene_pid` is the running program's process id (its executable's path is
//   `ffi::appkit::executable_path`). `sofort_beenden` ends the program at once with the exit
//   status, without the application's normal termination; it does not return.
#pragma once

#include <cstdint>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ffi::prozess {

struct Ergebnis {
    int status = 0;
    std::string ausgabe;  // standard output
    std::string fehler;   // standard error
    bool zeit_ueberschritten = false;
    bool ausgabe_ueberschritten = false;
};

// Bounds and the destination of one run.
struct Grenzen {
    std::optional<std::chrono::nanoseconds> zeitlimit;
    std::optional<std::uint64_t> ausgabe_max;
    std::optional<std::filesystem::path> ausgabe_datei;
};

std::expected<Ergebnis, std::string> ausfuehren(const std::string& programm,
                                                const std::vector<std::string>& argumente);
std::expected<Ergebnis, std::string> ausfuehren(const std::string& programm,
                                                const std::vector<std::string>& argumente,
                                                std::chrono::nanoseconds zeitlimit);
std::expected<Ergebnis, std::string> ausfuehren(const std::string& programm,
                                                const std::vector<std::string>& argumente,
                                                const Grenzen& grenzen);

// The process id of the started program.
std::expected<std::int32_t, std::string> starten_abgeloest(const std::string& programm,
                                                           const std::vector<std::string>& argumente);

std::int32_t eigene_pid();
[[noreturn]] void sofort_beenden(int status);

}  // namespace ffi::prozess
