// Shared by the fuzz targets: a working folder of this process, the program's support folder
// inside it, and the check that ends the run on a broken property.
//
// The working folder lies in the current directory ("fuzz-<pid>"), so a run never writes
// outside the folder it was started in; it is removed when the process exits normally.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "layout.h"

namespace fuzz {

namespace fs = std::filesystem;

// Ends the process with the broken property named; the fuzzer keeps the input as a crash.
inline void verlangt(bool ok, std::string_view was) {
    if (ok) return;
    std::fprintf(stderr, "Eigenschaft verletzt: %.*s\n", static_cast<int>(was.size()), was.data());
    std::abort();
}

inline std::string_view als_text(const std::uint8_t* daten, std::size_t groesse) {
    return {reinterpret_cast<const char*>(daten), groesse};
}

// The process's working folder, made once; HOME points into it so that the program's support
// folder is "fuzz-<pid>/Library/Application Support/Kavolind". TZ is UTC for stable local times.
inline const fs::path& arbeitsordner() {
    static const fs::path ordner = [] {
        fs::path p = fs::current_path() / ("fuzz-" + std::to_string(::getpid()));
        fs::create_directories(p);
        ::setenv("HOME", p.c_str(), 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::current_path() / ("fuzz-" + std::to_string(::getpid())), ec);
        });
        return p;
    }();
    return ordner;
}

// An empty support folder for the next input.
inline fs::path leerer_support() {
    arbeitsordner();
    const fs::path s = layout::support_dir();
    std::error_code ec;
    fs::remove_all(s, ec);
    fs::create_directories(s);
    return s;
}

// Puts the bytes where the program expects its file, through the program's own writer.
inline void ablegen(const fs::path& pfad, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(pfad.parent_path(), ec);
    verlangt(layout::atomar_schreiben(pfad, bytes).has_value(), "die Eingabe lässt sich ablegen");
}

// The whole file, for comparing bytes; empty when it cannot be read.
inline std::string inhalt(const fs::path& pfad) {
    std::ifstream f(pfad, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace fuzz
