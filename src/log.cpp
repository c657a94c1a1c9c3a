#include "log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "ffi/laufzeit.h"
#include "zeit.h"

namespace {

constexpr std::uintmax_t MAX_GROESSE = 1'048'576;

std::atomic<bool> g_echo{true};

// One lock around size test, rename and append: two threads never rotate one right after the
// other, which would replace a full rotated copy by a nearly empty one.
std::mutex g_datei;

}  // namespace

std::filesystem::path log_pfad() {
    std::filesystem::path rel = "Library/Logs/Kavolind/app.log";
    const char* home = std::getenv("HOME");
    return home ? std::filesystem::path(home) / rel : rel;
}

std::string now_hm() { return zeit::lokal(ffi::wall_now(), "%H:%M"); }

void log_echo(bool an) { g_echo = an; }

void log(std::string_view text) {
    std::string zeile = zeit::lokal(ffi::wall_now(), "%Y-%m-%d %H:%M:%S");
    zeile += ' ';
    zeile += text;
    zeile += '\n';
    if (g_echo) std::fwrite(zeile.data(), 1, zeile.size(), stdout);

    auto pfad = log_pfad();
    std::lock_guard lk(g_datei);
    std::error_code ec;
    if (pfad.has_parent_path()) std::filesystem::create_directories(pfad.parent_path(), ec);
    auto groesse = std::filesystem::file_size(pfad, ec);
    if (!ec && groesse > MAX_GROESSE) {
        auto alt = pfad;
        alt += ".1";
        std::filesystem::rename(pfad, alt, ec);
    }
    int fd = ::open(pfad.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const char* p = zeile.data();
    std::size_t rest = zeile.size();
    while (rest > 0) {
        auto n = ::write(fd, p, rest);
        if (n <= 0) break;
        p += n;
        rest -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}
