// Child processes: running a system tool ("/usr/bin/open", ...) and collecting its output.
//
// Contract:
// - `ausfuehren` starts the program with the arguments (no shell, no standard input), blocks
//   the calling thread until the child has ended and returns its exit status with standard
//   output and standard error captured whole, as bytes (not necessarily UTF-8).
// - A program that cannot be started at all gives the system's error text; a child that ran
//   is a success whatever its status (status -1 when it was ended by a signal).
// - Any thread except the main one (it waits for the child). Nothing throws.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace ffi::prozess {

struct Ergebnis {
    int status = 0;
    std::string ausgabe;  // standard output
    std::string fehler;   // standard error
};

std::expected<Ergebnis, std::string> ausfuehren(const std::string& programm,
                                                const std::vector<std::string>& argumente);

}  // namespace ffi::prozess
