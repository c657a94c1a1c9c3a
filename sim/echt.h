// Real child processes for the simulated Mac: the tools that exist on this machine too
// ("/usr/bin/curl", "/usr/bin/shasum", "/bin/sh") run for real; the stand-ins of the macOS-only
// tools work in process. No shell is involved; the environment is inherited.
//
// `echt_ausfuehren` blocks the calling OS thread until the child ends (or the limit passes, or
// its standard output grows past the bound: then the child's whole process group is killed). Under the simulated runtime the caller
// keeps its turn meanwhile, so virtual time stands still while a real tool runs.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ffi/laufzeit.h"
#include "ffi/prozess.h"

namespace sim {

std::expected<ffi::prozess::Ergebnis, std::string> echt_ausfuehren(
    const std::string& programm, const std::vector<std::string>& argumente,
    std::optional<ffi::Dauer> zeitlimit = std::nullopt);
std::expected<ffi::prozess::Ergebnis, std::string> echt_ausfuehren(
    const std::string& programm, const std::vector<std::string>& argumente, const ffi::prozess::Grenzen& grenzen);

// Started in a process group of its own with standard streams on /dev/null; not waited for.
std::expected<std::int32_t, std::string> echt_abgeloest(const std::string& programm,
                                                        const std::vector<std::string>& argumente);

}  // namespace sim
