#include "log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <mutex>

#include <fmt/format.h>

#include "ffi/datei.h"
#include "ffi/laufzeit.h"
#include "text.h"
#include "zeit.h"

namespace {

constexpr std::uintmax_t MAX_GROESSE = 1'048'576;

std::atomic<bool> g_echo{true};
// The last note about the log file on standard error (under `g_datei`): told once until a line
// reaches the file again.
std::string g_gemeldet;

// One lock around size test, rename and append: two threads never rotate one right after the
// other, which would replace a full rotated copy by a nearly empty one.
std::mutex g_datei;

void melden(std::string text) {
    if (g_gemeldet == text) return;
    g_gemeldet = std::move(text);
    std::fwrite(g_gemeldet.data(), 1, g_gemeldet.size(), stderr);
}

// The note for a log file that cannot take the line.
std::string nicht_geschrieben(const std::filesystem::path& pfad, std::string_view grund) {
    return fmt::format("Protokoll: {} nicht geschrieben ({}), die Zeilen gehen nur auf die Standardausgabe\n",
                       pfad.string(), grund);
}

std::string keine_datei(const std::filesystem::path& pfad) {
    return fmt::format("Protokoll: {} ist keine normale Datei, die Zeilen gehen nur auf die Standardausgabe\n",
                       pfad.string());
}

// Opened without blocking, so that a named pipe in place of the file cannot hang the caller;
// anything but a regular file is refused. The file's size comes with it.
std::expected<std::pair<int, std::uint64_t>, std::string> oeffnen(const std::filesystem::path& pfad) {
    auto fd = ffi::datei::oeffnen_anhaengen(pfad);
    // A pipe without a reader refuses at once (ENXIO).
    if (!fd && fd.error() == ENXIO) return std::unexpected(keine_datei(pfad));
    if (!fd) return std::unexpected(nicht_geschrieben(pfad, ffi::datei::fehlertext(fd.error())));
    auto a = ffi::datei::angaben(*fd);
    if (!a || a->art != ffi::datei::Angaben::Art::Datei) {
        ffi::datei::schliessen(*fd);
        return std::unexpected(keine_datei(pfad));
    }
    return std::pair{*fd, a->groesse};
}

// Appends the line whole, or leaves the file as it was: a write that stops part-way is cut off
// again, so that the file never holds half a line.
std::expected<void, std::string> anhaengen(const std::filesystem::path& pfad, std::string_view zeile) {
    if (pfad.has_parent_path()) (void)ffi::datei::ordner_anlegen(pfad.parent_path());
    auto offen = oeffnen(pfad);
    if (!offen) return std::unexpected(offen.error());
    if (offen->second > MAX_GROESSE) {
        auto alt = pfad;
        alt += ".1";
        // A rotation that fails leaves the lines in the long file.
        if (ffi::datei::umbenennen(pfad, alt)) {
            ffi::datei::schliessen(offen->first);
            offen = oeffnen(pfad);
            if (!offen) return std::unexpected(offen.error());
        }
    }
    const auto [fd, vorher] = *offen;
    const char* p = zeile.data();
    std::size_t rest = zeile.size();
    std::string fehler;
    while (rest > 0) {
        auto n = ffi::datei::schreiben(fd, p, rest);
        if (!n && n.error() == EINTR) continue;
        if (!n) {
            fehler = ffi::datei::fehlertext(n.error());
            break;
        }
        if (*n == 0) {
            fehler = "failed to write whole buffer";
            break;
        }
        p += *n;
        rest -= *n;
    }
    if (!fehler.empty() && rest < zeile.size()) (void)ffi::datei::kuerzen(fd, vorher);
    ffi::datei::schliessen(fd);
    if (!fehler.empty()) return std::unexpected(nicht_geschrieben(pfad, fehler));
    return {};
}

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
    g_gemeldet.clear();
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
    if (auto r = anhaengen(pfad, zeile); !r)
        melden(std::move(r.error()));
    else
        g_gemeldet.clear();
}
