#include "sim/datei.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ffi/datei.h"

namespace sim::datei {

namespace {

struct Zustand {
    std::mutex m;
    Fehlerplan plan;
    std::array<int, SCHRITTE> aufrufe{};
};

Zustand& zustand() {
    static Zustand z;
    return z;
}

bool ohne_sichern() {
    Zustand& z = zustand();
    std::lock_guard lk(z.m);
    return z.plan.ohne_sichern;
}

// Counts the call and answers the planned error for it, or 0.
int geplant(Schritt s, const std::filesystem::path* ziel = nullptr) {
    Zustand& z = zustand();
    std::lock_guard lk(z.m);
    int n = z.aufrufe[static_cast<std::size_t>(s)]++;
    if (z.plan.schritt == s && n >= z.plan.nach) return z.plan.code;
    if (ziel && z.plan.schreibgeschuetzt) {
        // The folder and everything below it (a support folder's "profiles/" too).
        const auto ordner = ziel->parent_path().lexically_normal();
        const auto gesperrt = z.plan.schreibgeschuetzt->lexically_normal();
        const auto rel = ordner.lexically_relative(gesperrt);
        if (!rel.empty() && *rel.begin() != "..") return EACCES;
    }
    return 0;
}

}  // namespace

void setzen(const Fehlerplan& plan) {
    Zustand& z = zustand();
    std::lock_guard lk(z.m);
    z.plan = plan;
    z.aufrufe = {};
}

void zuruecksetzen() { setzen(Fehlerplan{}); }

int aufrufe(Schritt s) {
    Zustand& z = zustand();
    std::lock_guard lk(z.m);
    return z.aufrufe[static_cast<std::size_t>(s)];
}

}  // namespace sim::datei

namespace ffi::datei {

using sim::datei::Schritt;
using sim::datei::geplant;

std::expected<void, Fehler> ordner_anlegen(const std::filesystem::path& pfad) {
    // A folder that exists already needs no write; a new one inside a read-only folder fails.
    std::error_code ec;
    const bool neu = !std::filesystem::is_directory(pfad, ec);
    if (int f = geplant(Schritt::OrdnerAnlegen, neu ? &pfad : nullptr)) return std::unexpected(f);
    std::filesystem::create_directories(pfad, ec);
    if (ec) return std::unexpected(ec.value());
    return {};
}

std::expected<int, Fehler> oeffnen_neu(const std::filesystem::path& pfad) {
    if (int f = geplant(Schritt::Oeffnen, &pfad)) return std::unexpected(f);
    int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

std::expected<int, Fehler> oeffnen_anhaengen(const std::filesystem::path& pfad) {
    // Appending to a file that exists writes no folder entry; creating one does.
    std::error_code ec;
    const bool neu = !std::filesystem::exists(std::filesystem::symlink_status(pfad, ec));
    if (int f = geplant(Schritt::Oeffnen, neu ? &pfad : nullptr)) return std::unexpected(f);
    int fd = ::open(pfad.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

std::expected<int, Fehler> oeffnen_lesen(const std::filesystem::path& pfad) {
    if (int f = geplant(Schritt::Lesen)) return std::unexpected(f);
    int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

std::expected<Angaben, Fehler> angaben(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(errno);
    Angaben a;
    a.art = S_ISREG(st.st_mode) ? Angaben::Art::Datei : S_ISDIR(st.st_mode) ? Angaben::Art::Ordner : Angaben::Art::Anderes;
    a.groesse = static_cast<std::uint64_t>(st.st_size);
    return a;
}

std::expected<std::size_t, Fehler> lesen(int fd, char* puffer, std::size_t laenge) {
    if (int f = geplant(Schritt::Lesen)) return std::unexpected(f);
    ssize_t n = ::read(fd, puffer, laenge);
    if (n < 0) return std::unexpected(errno);
    return static_cast<std::size_t>(n);
}

std::expected<void, Fehler> kuerzen(int fd, std::uint64_t laenge) {
    if (int f = geplant(Schritt::Kuerzen)) return std::unexpected(f);
    if (::ftruncate(fd, static_cast<off_t>(laenge)) != 0) return std::unexpected(errno);
    return {};
}

std::expected<std::size_t, Fehler> schreiben(int fd, const char* daten, std::size_t laenge) {
    auto& z = sim::datei::zustand();
    {
        std::lock_guard lk(z.m);
        if (z.plan.unterbrechungen > 0) {
            --z.plan.unterbrechungen;
            ++z.aufrufe[static_cast<std::size_t>(Schritt::Schreiben)];
            return std::unexpected(EINTR);
        }
        if (z.plan.null_bytes) {
            ++z.aufrufe[static_cast<std::size_t>(Schritt::Schreiben)];
            return 0;
        }
        if (z.plan.hoechstens > 0) laenge = std::min(laenge, z.plan.hoechstens);
    }
    if (int f = geplant(Schritt::Schreiben)) return std::unexpected(f);
    ssize_t n = ::write(fd, daten, laenge);
    if (n < 0) return std::unexpected(errno);
    return static_cast<std::size_t>(n);
}

std::expected<void, Fehler> voll_sichern(int fd) {
    if (int f = geplant(Schritt::Sichern)) return std::unexpected(f);
    if (sim::datei::ohne_sichern()) return {};
    if (::fsync(fd) != 0) return std::unexpected(errno);
    return {};
}

std::expected<void, Fehler> umbenennen(const std::filesystem::path& von,
                                       const std::filesystem::path& nach) {
    if (int f = geplant(Schritt::Umbenennen, &nach)) return std::unexpected(f);
    if (::rename(von.c_str(), nach.c_str()) != 0) return std::unexpected(errno);
    return {};
}

std::expected<void, Fehler> tauschen(const std::filesystem::path& a, const std::filesystem::path& b) {
    {
        auto& z = sim::datei::zustand();
        std::lock_guard lk(z.m);
        if (z.plan.ohne_tauschen) {
            ++z.aufrufe[static_cast<std::size_t>(Schritt::Tauschen)];
            return std::unexpected(ENOTSUP);
        }
    }
    if (int f = geplant(Schritt::Tauschen, &b)) return std::unexpected(f);
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return std::unexpected(errno);
    return {};
}

void schliessen(int fd) { ::close(fd); }

std::expected<void, Fehler> loeschen(const std::filesystem::path& pfad) {
    if (int f = geplant(Schritt::Loeschen)) return std::unexpected(f);
    if (::unlink(pfad.c_str()) != 0) return std::unexpected(errno);
    return {};
}

std::expected<void, Fehler> baum_entfernen(const std::filesystem::path& pfad) {
    if (int f = geplant(Schritt::Entfernen)) return std::unexpected(f);
    std::error_code ec;
    std::filesystem::remove_all(pfad, ec);
    if (ec) return std::unexpected(ec.value());
    return {};
}

std::expected<void, Fehler> ordner_sichern(const std::filesystem::path& ordner) {
    if (int f = geplant(Schritt::OrdnerSichern)) return std::unexpected(f);
    if (sim::datei::ohne_sichern()) return {};
    int fd = ::open(ordner.empty() ? "." : ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    int r = ::fsync(fd);
    int e = errno;
    ::close(fd);
    if (r != 0) return std::unexpected(e);
    return {};
}

std::string fehlertext(Fehler f) { return std::error_code(f, std::generic_category()).message(); }

}  // namespace ffi::datei

// ---- Listing a folder (the layout history) ----

#include <dirent.h>
#include <string_view>

namespace ffi::datei {

// Counted as a read: a fault planned for reading fails the listing too.
std::expected<std::vector<std::string>, Fehler> eintraege(const std::filesystem::path& ordner) {
    if (int f = sim::datei::geplant(sim::datei::Schritt::Lesen)) return std::unexpected(f);
    DIR* d = ::opendir(ordner.c_str());
    if (!d) return std::unexpected(errno);
    std::vector<std::string> namen;
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") namen.emplace_back(n);
        errno = 0;
    }
    const int fehler = errno;
    ::closedir(d);
    if (fehler != 0) return std::unexpected(fehler);
    return namen;
}

}  // namespace ffi::datei
