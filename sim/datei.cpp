/*
 * Carries out the port's file operations with real system calls on Linux, after a fault plan has
 * had the chance to fail them. Operations under the plan ask `geplant`, which counts the call and
 * answers an error number or 0; the system call runs only on 0. Plan and counters form one
 * process-wide state behind a mutex, and `setzen` replaces them together. Operations that take an
 * open folder and a name first refuse, uncounted, whatever is not a single path part. Errors
 * travel as errno values in `std::expected`.
 */
#include "sim/datei.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ffi/datei.h"

namespace sim::datei {

namespace {

// `m` guards the plan as well as the counters, because `schreiben` counts the plan's interruptions
// down. `aufrufe` is indexed by the step's numeric value; `gesamt` runs across all steps.
struct Zustand {
    std::mutex m;
    Fehlerplan plan;
    std::array<int, SCHRITTE> aufrufe{};
    int gesamt = 0;
};

Zustand& zustand() {
    static Zustand z;
    return z;
}

// Takes the mutex itself, and that mutex is not recursive: never call this, or `geplant`, while
// holding `z.m`.
bool ohne_sichern() {
    Zustand& z = zustand();
    std::lock_guard lk(z.m);
    return z.plan.ohne_sichern;
}

// Counts the call and answers the planned error for it, or 0.
int geplant(Schritt s, const std::filesystem::path* ziel = nullptr) {
    Zustand& z = zustand();
    std::lock_guard lk(z.m);
    // `n` is the number of earlier calls of this step, while `gesamt` already includes this one.
    // So `nach` = 2 lets two calls of the step pass and fails the third and all later ones,
    // whereas `nter_aufruf` = 3 hits exactly the third call of any step, and the following ones
    // too only with `ab_dann`.
    int n = z.aufrufe[static_cast<std::size_t>(s)]++;
    const int gesamt = ++z.gesamt;
    if (z.plan.nter_aufruf > 0 && (gesamt == z.plan.nter_aufruf || (z.plan.ab_dann && gesamt > z.plan.nter_aufruf)))
        return z.plan.code;
    if (z.plan.schritt == s && n >= z.plan.nach) return z.plan.code;
    if (ziel && z.plan.schreibgeschuetzt) {
        // The folder and everything below it (a support folder's "profiles/" too).
        const auto ordner = ziel->parent_path().lexically_normal();
        // The comparison is purely textual. With "/a/b" locked, the target "/a/b/x" gives "." and
        // "/a/b/profiles/x" gives "profiles", so both fail; "/a/c/x" gives "../c" and passes. An
        // empty result means the two paths cannot be related, for example one absolute and one
        // relative, and counts as not locked.
        const auto gesperrt = z.plan.schreibgeschuetzt->lexically_normal();
        const auto rel = ordner.lexically_relative(gesperrt);
        if (!rel.empty() && *rel.begin() != "..") return EACCES;
    }
    return 0;
}

}  // namespace

// The counters restart with the plan, so its call numbers count from this moment and not from the
// start of the process.
void setzen(const Fehlerplan& plan) {
    Zustand& z = zustand();
    std::lock_guard lk(z.m);
    z.plan = plan;
    z.aufrufe = {};
    z.gesamt = 0;
}

void zuruecksetzen() { setzen(Fehlerplan{}); }

// Includes the calls that the plan made fail, since counting comes before the decision.
int aufrufe(Schritt s) {
    Zustand& z = zustand();
    std::lock_guard lk(z.m);
    return z.aufrufe[static_cast<std::size_t>(s)];
}

int aufrufe_gesamt() {
    Zustand& z = zustand();
    std::lock_guard lk(z.m);
    return z.gesamt;
}

}  // namespace sim::datei

namespace ffi::datei {

using sim::datei::Schritt;
using sim::datei::geplant;

namespace {

Angaben angaben_von(const struct stat& st) {
    Angaben a;
    a.art = S_ISREG(st.st_mode)   ? Angaben::Art::Datei
            : S_ISDIR(st.st_mode) ? Angaben::Art::Ordner
            : S_ISLNK(st.st_mode) ? Angaben::Art::Verweis
                                  : Angaben::Art::Anderes;
    a.groesse = static_cast<std::uint64_t>(st.st_size);
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
    a.modus = static_cast<unsigned>(st.st_mode & 07777);
    return a;
}

// One part of a path: no separator, not empty, not "." or "..".
bool einzelner_name(const std::string& n) {
    // Holds the `..._in` operations inside their folder: ".." would climb out, and with an
    // absolute name the system's `*at` calls ignore the folder descriptor altogether.
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

// The path an open folder has now, for the read-only folders of a fault plan.
std::filesystem::path pfad_von(int ordner, const std::string& name) {
    std::error_code ec;
    // Asks the kernel, so a folder renamed since it was opened is judged by its present place. If
    // the link cannot be read, the bare name remains, which matches no absolute read-only folder.
    const auto p = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(ordner), ec);
    return ec ? std::filesystem::path(name) : p / name;
}

// Removes `name` in `ordner` with everything below it; each folder is opened from its parent
// without following a link, so the removal never leaves the tree. 0 or the error number.
int entfernen_in(int ordner, const std::string& name, int tiefe) {
    struct stat st {};
    // An entry that is already gone counts as removed, here and at the later steps, so another
    // process deleting at the same time causes no error.
    if (::fstatat(ordner, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) {
        // Every level keeps a descriptor and a stack frame until its children are done, hence the
        // bound. The first call passes 0, so a folder 513 levels further down gives ELOOP.
        if (tiefe > 512) return ELOOP;
        const int fd = ::openat(ordner, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno != ELOOP && errno != ENOTDIR) return errno == ENOENT ? 0 : errno;
        if (fd >= 0) {
            // Replaced by a link or a file since the look: then that entry alone goes below.
            std::vector<std::string> namen;
            // `closedir` closes the descriptor it was given, so it gets a duplicate; `fd` is still
            // needed to reach the children. The names are collected before anything is deleted, so
            // the folder does not change while it is being read.
            if (DIR* d = ::fdopendir(::dup(fd))) {
                while (const dirent* e = ::readdir(d))
                    if (std::string n = e->d_name; n != "." && n != "..") namen.push_back(std::move(n));
                ::closedir(d);
            }
            int fehler = 0;
            // One failure does not stop the siblings from being removed. The first error is the
            // one reported, and the folder itself then stays.
            for (const auto& n : namen)
                if (int f = entfernen_in(fd, n, tiefe + 1); f && !fehler) fehler = f;
            ::close(fd);
            if (fehler) return fehler;
            if (::unlinkat(ordner, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
            // ENOTDIR means the name no longer stands for a folder; the plain unlink below then
            // takes the entry.
            if (errno != ENOTDIR) return errno;
        }
    }
    // Unlinking a symbolic link removes the link itself, never its target.
    if (::unlinkat(ordner, name.c_str(), 0) != 0 && errno != ENOENT) return errno;
    return 0;
}

}  // namespace

std::expected<void, Fehler> ordner_anlegen(const std::filesystem::path& pfad) {
    // A folder that exists already needs no write; a new one inside a read-only folder fails.
    std::error_code ec;
    const bool neu = !std::filesystem::is_directory(pfad, ec);
    if (int f = geplant(Schritt::OrdnerAnlegen, neu ? &pfad : nullptr)) return std::unexpected(f);
    struct stat st {};
    // `is_directory` above follows links, so a link to a folder passes as an existing folder
    // there; here it is refused. Only the last part of the path is checked, links further up are
    // followed.
    if (::lstat(pfad.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return std::unexpected(ELOOP);
    std::filesystem::create_directories(pfad, ec);
    if (ec) return std::unexpected(ec.value());
    return {};
}

std::expected<int, Fehler> oeffnen_neu(const std::filesystem::path& pfad) {
    if (int f = geplant(Schritt::Oeffnen, &pfad)) return std::unexpected(f);
    // O_EXCL demands a new file: an existing entry, even a dangling link, fails with EEXIST and
    // nothing gets overwritten.
    int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

std::expected<int, Fehler> oeffnen_anhaengen(const std::filesystem::path& pfad) {
    // Appending to a file that exists writes no folder entry; creating one does.
    std::error_code ec;
    // `symlink_status` does not follow, so a dangling link counts as existing; the open then fails
    // on it through O_NOFOLLOW.
    const bool neu = !std::filesystem::exists(std::filesystem::symlink_status(pfad, ec));
    if (int f = geplant(Schritt::Oeffnen, neu ? &pfad : nullptr)) return std::unexpected(f);
    // With O_NONBLOCK a pipe without a reader fails at once where the open would otherwise wait
    // for one.
    int fd = ::open(pfad.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

std::expected<int, Fehler> oeffnen_lesen(const std::filesystem::path& pfad) {
    // Opening and reading share one counter: with `nach` = 1 on this step the open succeeds and
    // the first `lesen` fails. Unlike `datei_oeffnen_in`, this follows a link.
    if (int f = geplant(Schritt::Lesen)) return std::unexpected(f);
    int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

std::expected<Angaben, Fehler> angaben(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(errno);
    return angaben_von(st);
}

// May deliver fewer bytes than asked for; 0 means the end of the file when `laenge` is not 0.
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
        // The block must end before `geplant`, which locks the same mutex. The two branches that
        // return early therefore count the call themselves, while the shortened write is counted
        // by `geplant`, so each write counts once. An interrupted write also uses up its number:
        // if `nter_aufruf` names it, the caller sees EINTR and not the planned code.
        std::lock_guard lk(z.m);
        // Counts down, so a caller that retries gets through: with 2, two writes fail with EINTR
        // and the third goes on. `null_bytes` in contrast holds until the next plan.
        if (z.plan.unterbrechungen > 0) {
            --z.plan.unterbrechungen;
            ++z.aufrufe[static_cast<std::size_t>(Schritt::Schreiben)];
            ++z.gesamt;
            return std::unexpected(EINTR);
        }
        if (z.plan.null_bytes) {
            ++z.aufrufe[static_cast<std::size_t>(Schritt::Schreiben)];
            ++z.gesamt;
            return 0;
        }
        // With `hoechstens` = 4, a write of 10 bytes stores 4 and returns 4; the caller has to
        // send the other 6.
        if (z.plan.hoechstens > 0) laenge = std::min(laenge, z.plan.hoechstens);
    }
    if (int f = geplant(Schritt::Schreiben)) return std::unexpected(f);
    ssize_t n = ::write(fd, daten, laenge);
    if (n < 0) return std::unexpected(errno);
    return static_cast<std::size_t>(n);
}

std::expected<void, Fehler> voll_sichern(int fd) {
    if (int f = geplant(Schritt::Sichern)) return std::unexpected(f);
    // Comes after `geplant`, so a skipped sync is still counted and can still fail by plan.
    if (sim::datei::ohne_sichern()) return {};
    if (::fsync(fd) != 0) return std::unexpected(errno);
    return {};
}

std::expected<void, Fehler> umbenennen(const std::filesystem::path& von,
                                       const std::filesystem::path& nach) {
    // Only the target is held against the read-only folder. The rename replaces an existing file
    // there in one step.
    if (int f = geplant(Schritt::Umbenennen, &nach)) return std::unexpected(f);
    if (::rename(von.c_str(), nach.c_str()) != 0) return std::unexpected(errno);
    return {};
}

std::expected<void, Fehler> tauschen(const std::filesystem::path& a, const std::filesystem::path& b) {
    {
        auto& z = sim::datei::zustand();
        std::lock_guard lk(z.m);
        // Plays a file system that cannot exchange two entries; counted here because it returns
        // before `geplant`.
        if (z.plan.ohne_tauschen) {
            ++z.aufrufe[static_cast<std::size_t>(Schritt::Tauschen)];
            ++z.gesamt;
            return std::unexpected(ENOTSUP);
        }
    }
    if (int f = geplant(Schritt::Tauschen, &b)) return std::unexpected(f);
    // Both paths must exist, and they change places in one step, so neither name is ever missing
    // in between.
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return std::unexpected(errno);
    return {};
}

void schliessen(int fd) { ::close(fd); }

// A missing file is an error here (ENOENT), unlike in `baum_entfernen`, and a folder is not
// removed.
std::expected<void, Fehler> loeschen(const std::filesystem::path& pfad) {
    if (int f = geplant(Schritt::Loeschen)) return std::unexpected(f);
    if (::unlink(pfad.c_str()) != 0) return std::unexpected(errno);
    return {};
}

std::expected<void, Fehler> baum_entfernen(const std::filesystem::path& pfad) {
    if (int f = geplant(Schritt::Entfernen)) return std::unexpected(f);
    // A trailing slash leaves an empty last part, so "a/b/" is refused with EINVAL, as are "/" and
    // "..".
    const std::string name = pfad.filename().string();
    if (!einzelner_name(name)) return std::unexpected(EINVAL);
    const std::filesystem::path eltern = pfad.has_parent_path() ? pfad.parent_path() : std::filesystem::path(".");
    const int ordner = ::open(eltern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without the parent there is nothing to remove, which counts as done.
    if (ordner < 0) return errno == ENOENT ? std::expected<void, Fehler>{} : std::unexpected(errno);
    const int f = entfernen_in(ordner, name, 0);
    ::close(ordner);
    if (f) return std::unexpected(f);
    return {};
}

std::expected<void, Fehler> ordner_sichern(const std::filesystem::path& ordner) {
    if (int f = geplant(Schritt::OrdnerSichern)) return std::unexpected(f);
    if (sim::datei::ohne_sichern()) return {};
    // An empty path, as `parent_path` gives for a bare file name, stands for the current folder.
    // Syncing the folder makes its entries durable, for instance after a rename.
    int fd = ::open(ordner.empty() ? "." : ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    int r = ::fsync(fd);
    // Saved before `close`, which may overwrite errno.
    int e = errno;
    ::close(fd);
    if (r != 0) return std::unexpected(e);
    return {};
}

// A folder opened without following a link in its place. Linux answers ENOTDIR for a link
// there (O_DIRECTORY is checked first), macOS ELOOP; the port's contract is ELOOP.
static std::expected<int, Fehler> ordner_oeffnen_at(int ordner, const char* name) {
    const int fd = ::openat(ordner, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int e = errno;
    struct stat st {};
    if (e == ENOTDIR && ::fstatat(ordner, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return std::unexpected(ELOOP);
    return std::unexpected(e);
}

std::expected<int, Fehler> ordner_oeffnen(const std::filesystem::path& pfad) {
    return ordner_oeffnen_at(AT_FDCWD, pfad.c_str());
}

std::expected<int, Fehler> ordner_oeffnen_in(int ordner, const std::string& name) {
    if (!einzelner_name(name)) return std::unexpected(EINVAL);
    return ordner_oeffnen_at(ordner, name.c_str());
}

// Makes a single level and fails with EEXIST if the name is taken, whereas `ordner_anlegen`
// creates missing parents and accepts an existing folder.
std::expected<void, Fehler> ordner_anlegen_in(int ordner, const std::string& name) {
    if (!einzelner_name(name)) return std::unexpected(EINVAL);
    const auto pfad = pfad_von(ordner, name);
    // The full path serves only the read-only check; the creation itself goes through the
    // descriptor.
    if (int f = geplant(Schritt::OrdnerAnlegen, &pfad)) return std::unexpected(f);
    if (::mkdirat(ordner, name.c_str(), 0700) != 0) return std::unexpected(errno);
    return {};
}

std::expected<int, Fehler> datei_anlegen_in(int ordner, const std::string& name) {
    if (!einzelner_name(name)) return std::unexpected(EINVAL);
    const auto pfad = pfad_von(ordner, name);
    if (int f = geplant(Schritt::Oeffnen, &pfad)) return std::unexpected(f);
    const int fd = ::openat(ordner, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

std::expected<int, Fehler> datei_oeffnen_in(int ordner, const std::string& name) {
    if (!einzelner_name(name)) return std::unexpected(EINVAL);
    if (int f = geplant(Schritt::Lesen)) return std::unexpected(f);
    const int fd = ::openat(ordner, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    return fd;
}

// Counted as an opening, so a fault planned for that step hits links too. `ziel` is stored as
// given and need not exist.
std::expected<void, Fehler> verweis_anlegen_in(int ordner, const std::string& name, const std::string& ziel) {
    if (!einzelner_name(name)) return std::unexpected(EINVAL);
    const auto pfad = pfad_von(ordner, name);
    if (int f = geplant(Schritt::Oeffnen, &pfad)) return std::unexpected(f);
    if (::symlinkat(ziel.c_str(), ordner, name.c_str()) != 0) return std::unexpected(errno);
    return {};
}

std::expected<Angaben, Fehler> angaben_in(int ordner, const std::string& name) {
    if (!einzelner_name(name)) return std::unexpected(EINVAL);
    struct stat st {};
    // Describes a link itself, so this can answer `Verweis`.
    if (::fstatat(ordner, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
    return angaben_von(st);
}

std::expected<std::vector<std::string>, Fehler> eintraege(int ordner) {
    // The stream closes the copy, and the caller's descriptor stays open. Both share one read
    // position, though, so the stream is rewound before reading; otherwise a second listing of the
    // same folder would come back empty.
    const int kopie = ::dup(ordner);
    if (kopie < 0) return std::unexpected(errno);
    DIR* d = ::fdopendir(kopie);
    if (!d) {
        const int e = errno;
        ::close(kopie);
        return std::unexpected(e);
    }
    ::rewinddir(d);
    std::vector<std::string> namen;
    while (const dirent* e = ::readdir(d))
        if (std::string n = e->d_name; n != "." && n != "..") namen.push_back(std::move(n));
    ::closedir(d);
    return namen;
}

std::expected<void, Fehler> modus_setzen(int fd, unsigned modus) {
    // The umask does not apply here, unlike the modes given at creation, so the file gets exactly
    // these bits.
    if (::fchmod(fd, static_cast<mode_t>(modus & 07777)) != 0) return std::unexpected(errno);
    return {};
}

std::expected<void, Fehler> baum_entfernen_in(int ordner, const std::string& name) {
    if (!einzelner_name(name)) return std::unexpected(EINVAL);
    if (int f = geplant(Schritt::Entfernen)) return std::unexpected(f);
    if (int f = entfernen_in(ordner, name, 0)) return std::unexpected(f);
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
        // `readdir` returns null both at the end and on failure, and only errno tells them apart.
        // It is cleared before each call because storing a name may have changed it.
        errno = 0;
    }
    const int fehler = errno;
    ::closedir(d);
    // A listing that breaks off is reported as an error and the names read so far are dropped, so
    // no caller takes a partial list for the whole.
    if (fehler != 0) return std::unexpected(fehler);
    return namen;
}

}  // namespace ffi::datei
