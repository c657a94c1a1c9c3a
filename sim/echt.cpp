/*
 * Runs a real program and gathers what it writes. Both echt_ausfuehren and echt_abgeloest go
 * through spawnen, which puts the child in a process group of its own. The waiting form reads two
 * pipes in a poll loop until both close or a limit ends it, then kills the group if a limit or a
 * write error stopped it, and finally reaps the child. Error texts come from spawning, setup or
 * writing the output file; a child that merely fails is reported through the status in Ergebnis.
 */
#include "sim/echt.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sim {

namespace {

// Owns the strings behind the argv array for posix_spawn. zeiger points into teile, so a copy of
// this object would still point into the original's strings.
struct Argv {
    std::vector<std::string> teile;
    std::vector<char*> zeiger;
    Argv(const std::string& programm, const std::vector<std::string>& argumente) {
        teile.push_back(programm);
        teile.insert(teile.end(), argumente.begin(), argumente.end());
        // Pointers are taken only once teile is complete, since a growing vector may move its
        // strings; argv must end with a null pointer.
        for (auto& t : teile) zeiger.push_back(t.data());
        zeiger.push_back(nullptr);
    }
};

std::string fehlertext(int e) { return std::strerror(e); }

// Starts the program in its own process group (so that ending the group ends everything it
// started), input from /dev/null, output and errors to `aus` and `fehl` (-1: /dev/null).
// The error number of posix_spawn, 0 on success.
int spawnen(const std::string& programm, const std::vector<std::string>& argumente, int aus, int fehl,
            pid_t& pid) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The pipe ends are close-on-exec, but the duplicate made by dup2 is not, so the child keeps
    // just its standard streams.
    if (aus >= 0) posix_spawn_file_actions_adddup2(&fa, aus, 1);
    else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (fehl >= 0) posix_spawn_file_actions_adddup2(&fa, fehl, 2);
    else posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
    // Group 0 means the child's own pid becomes the group id, which is what lets the caller signal
    // the whole group with kill(-pid).
    posix_spawnattr_setpgroup(&at, 0);
    Argv argv(programm, argumente);
    const int rc = ::posix_spawn(&pid, programm.c_str(), &fa, &at, argv.zeiger.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    return rc;
}

}  // namespace

std::expected<ffi::prozess::Ergebnis, std::string> echt_ausfuehren(const std::string& programm,
                                                                   const std::vector<std::string>& argumente,
                                                                   std::optional<ffi::Dauer> zeitlimit) {
    return echt_ausfuehren(programm, argumente, ffi::prozess::Grenzen{zeitlimit, std::nullopt, std::nullopt});
}

std::expected<ffi::prozess::Ergebnis, std::string> echt_ausfuehren(const std::string& programm,
                                                                   const std::vector<std::string>& argumente,
                                                                   const ffi::prozess::Grenzen& grenzen) {
    const auto& zeitlimit = grenzen.zeitlimit;
    int datei = -1;
    if (grenzen.ausgabe_datei) {
        // O_EXCL makes an existing path an error, so an earlier file is not overwritten.
        datei = ::open(grenzen.ausgabe_datei->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (datei < 0) return std::unexpected(fehlertext(errno));
    }
    // Closes the output file on every return path below; -1 means there is none.
    struct Zu {
        int fd;
        ~Zu() {
            if (fd >= 0) ::close(fd);
        }
    } datei_zu{datei};
    int aus[2], fehl[2];
    if (::pipe2(aus, O_CLOEXEC) != 0) return std::unexpected(fehlertext(errno));
    if (::pipe2(fehl, O_CLOEXEC) != 0) {
        // Saved first, because the close calls may change errno.
        const int e = errno;
        ::close(aus[0]);
        ::close(aus[1]);
        return std::unexpected(fehlertext(e));
    }
    pid_t pid = 0;
    // The parent must drop its write ends after spawning, or the reads would never see end of
    // file.
    const int rc = spawnen(programm, argumente, aus[1], fehl[1], pid);
    ::close(aus[1]);
    ::close(fehl[1]);
    if (rc != 0) {
        ::close(aus[0]);
        ::close(fehl[0]);
        return std::unexpected(fehlertext(rc));
    }

    ffi::prozess::Ergebnis r;
    using Uhr = std::chrono::steady_clock;
    // The deadline is fixed once, so a child that keeps writing does not extend it.
    const auto ende = zeitlimit ? std::optional(Uhr::now() + *zeitlimit) : std::nullopt;
    pollfd fds[2] = {{aus[0], POLLIN, 0}, {fehl[0], POLLIN, 0}};
    int offen = 2;
    char puffer[65536];
    std::uint64_t gelesen = 0;
    int schreibfehler = 0;  // of the output file
    while (offen > 0 && !r.ausgabe_ueberschritten && !schreibfehler) {
        int warte = -1;
        if (ende) {
            auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(*ende - Uhr::now()).count();
            if (rest <= 0) {
                r.zeit_ueberschritten = true;
                break;
            }
            // Waits at most a second per round, which also keeps the value within int; with 2500
            // ms left, poll waits up to 1000 ms and the remainder is computed anew.
            warte = static_cast<int>(std::min<long long>(rest, 1000));
        }
        const int n = ::poll(fds, 2, warte);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up is read as well, since the pipe may still hold data; the end shows as a
            // read of 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const auto k = ::read(fds[i].fd, puffer, sizeof puffer);
            if (k > 0 && i == 0) {
                // Standard output: kept up to the bound; one byte more ends the child.
                auto nutz = static_cast<std::uint64_t>(k);
                // With a bound of 10 and 8 bytes read, a read of 5 keeps 2 and sets the flag;
                // reaching exactly 10 does not.
                if (grenzen.ausgabe_max && gelesen + nutz > *grenzen.ausgabe_max) {
                    nutz = *grenzen.ausgabe_max - gelesen;
                    r.ausgabe_ueberschritten = true;
                }
                gelesen += nutz;
                if (datei >= 0) {
                    for (std::uint64_t ab = 0; ab < nutz;) {
                        const auto w = ::write(datei, puffer + ab, static_cast<std::size_t>(nutz - ab));
                        if (w < 0 && errno == EINTR) continue;
                        if (w <= 0) {
                            // A write that accepts nothing sets no errno, so it is reported as a
                            // full disk instead of being retried forever.
                            schreibfehler = w < 0 ? errno : ENOSPC;
                            break;
                        }
                        ab += static_cast<std::uint64_t>(w);
                    }
                } else {
                    r.ausgabe.append(puffer, static_cast<std::size_t>(nutz));
                }
                if (r.ausgabe_ueberschritten || schreibfehler) break;
            } else if (k > 0) {
                r.fehler.append(puffer, static_cast<std::size_t>(k));
            } else if (k == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --offen;
            }
        }
    }
    // Killed before waitpid: until the child is reaped its pid cannot be reused, so the signal
    // cannot hit a foreign group.
    if (r.zeit_ueberschritten || r.ausgabe_ueberschritten || schreibfehler) ::kill(-pid, SIGKILL);
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, including the kill above, has no exit code and gets -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // Returned only after the wait, so a failed write leaves no zombie behind.
    if (schreibfehler) return std::unexpected(fehlertext(schreibfehler));
    return r;
}

std::expected<std::int32_t, std::string> echt_abgeloest(const std::string& programm,
                                                        const std::vector<std::string>& argumente) {
    pid_t pid = 0;
    const int rc = spawnen(programm, argumente, -1, -1, pid);
    if (rc != 0) return std::unexpected(fehlertext(rc));
    return static_cast<std::int32_t>(pid);
}

}  // namespace sim
