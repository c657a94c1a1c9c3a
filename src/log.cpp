#include "log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "ffi/laufzeit.h"
#include "text.h"
#include "zeit.h"

namespace {

constexpr std::uintmax_t MAX_GROESSE = 1'048'576;

std::atomic<bool> g_echo{true};
// The last log path refused for not being a regular file (under `g_datei`): told once per path.
std::string g_abgelehnt;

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

void log_zuruecksetzen() {
    g_echo = true;
    std::lock_guard lk(g_datei);
    g_abgelehnt.clear();
}

void log(std::string_view text) {
    std::string zeile = zeit::lokal(ffi::wall_now(), "%Y-%m-%d %H:%M:%S");
    zeile += ' ';
    // One line per entry: a title or name the line quotes cannot start a line of its own nor
    // turn the text around.
    zeile += text::einzeilig(text);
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
    // Opened without blocking, so that a named pipe in place of the file cannot hang the
    // caller; anything but a regular file is refused, and the lines stay on standard output.
    int fd = ::open(pfad.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    // A pipe without a reader refuses at once (ENXIO).
    if (fd < 0 && errno != ENXIO) return;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        if (g_abgelehnt != pfad.string()) {
            g_abgelehnt = pfad.string();
            const std::string meldung = fmt::format(
                "Protokoll: {} ist keine normale Datei, die Zeilen gehen nur auf die Standardausgabe\n", pfad.string());
            std::fwrite(meldung.data(), 1, meldung.size(), stderr);
        }
        return;
    }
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
