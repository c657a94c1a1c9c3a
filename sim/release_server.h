// The release server on loopback: sim/werkzeuge/update_server.py (HTTPS, certificate from the test CA
// that sim/werkzeuge/update_paket.sh makes) serving the packages the builder wrote. Used by the
// updater's tests and by the script command `release-server VERSION [VARIANTE]`.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

// The server process: started by `starten` on a free port of 127.0.0.1, stopped and reaped by
// `stoppen` or the destructor (it also ends by itself when this process goes away). Every
// server is a process of its own, forked by one Python helper per process.
class ReleaseServer {
public:
    // `www` is served; `ca` holds `zertifikat`.pem and .key ("fremd-server": one the test root
    // never signed). The error says why it did not start.
    static std::expected<std::unique_ptr<ReleaseServer>, std::string> starten(const std::filesystem::path& www,
                                                                            const std::filesystem::path& ca,
                                                                            const std::string& zertifikat = "server");
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    void stoppen();
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    int port = 0;

private:
    ReleaseServer() = default;
    std::expected<void, std::string> anlaufen(const std::filesystem::path& www, const std::filesystem::path& ca,
                                              const std::string& zertifikat);
    int pid_ = -1;  // the server's process
};

// Where the builder and the server script live (the source tree of this build).
std::filesystem::path quellen();

// What sim/werkzeuge/update_paket.sh ORDNER VERSION VARIANTE writes; the error output on failure.
// Each build (and the test keys) is made once per process and copied into ORDNER.
std::expected<void, std::string> paket_bauen(const std::filesystem::path& ordner, const std::string& version, const std::string& variante);

// The script command: builds VERSION as VARIANTE below $HOME/Kavolind-Releases, (re)starts the
// server and hands its "host:port" to `release_server_gestartet` (kavolind-sim points the
// program's update servers at it: the simulator knows nothing of the program); installs Kavolind 1.0.1 in
// $HOME/Applications as the running program's bundle when none is there; "aus" stops the
// server. Real curl and shasum and the stand-ins of the macOS tools join the process table.
std::expected<void, std::string> release_server_befehl(const std::vector<std::string>& argumente);
// Told the host of every server `release_server_befehl` starts. Set before the script runs.
inline std::function<void(const std::string& host)> release_server_gestartet;

}  // namespace sim
