// HOME in a fresh temporary folder for the lifetime of the object, for tests, the desk sweep and
// the benchmarks. The previous HOME comes back afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace testwelt {

class TempHome {
public:
    explicit TempHome(const char* muster_name = "kavolind-test") {
        std::string muster = (std::filesystem::temp_directory_path() / muster_name).string() + "-XXXXXX";
        if (const char* ort = ::mkdtemp(muster.data())) ordner = ort;
        if (const char* h = std::getenv("HOME")) alt_ = h;
        ::setenv("HOME", ordner.c_str(), 1);
    }
    ~TempHome() {
        std::error_code ec;
        if (!ordner.empty()) std::filesystem::remove_all(ordner, ec);
        if (alt_) ::setenv("HOME", alt_->c_str(), 1);
        else ::unsetenv("HOME");
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::filesystem::path ordner;

private:
    std::optional<std::string> alt_;
};

}  // namespace testwelt
