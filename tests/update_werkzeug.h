// The updater's test world: a temporary HOME with an installed Kavolind 1.0.1, the release
// server on loopback (sim/werkzeuge/update_server.py, HTTPS with a test CA made at test time), packages
// from sim/werkzeuge/update_paket.sh, real curl and /bin/sh, and the stand-ins of the macOS
// tools in the simulated process table. Everything it starts it stops.
#pragma once

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sim/echt.h"
#include "sim/mac_werkzeuge.h"
#include "sim/prozess.h"
#include "sim/release_server.h"
#include "sim/ui.h"
#include "testwelt.h"
#include "update.h"

namespace update_test {

namespace fs = std::filesystem;

// Sets an environment variable for a scope and restores the old value.
class Umwelt {
public:
    Umwelt(const char* name, std::optional<std::string> wert) : name_(name) {
        if (const char* a = std::getenv(name)) alt_ = a;
        if (wert) ::setenv(name, wert->c_str(), 1);
        else ::unsetenv(name);
    }
    ~Umwelt() {
        if (alt_) ::setenv(name_, alt_->c_str(), 1);
        else ::unsetenv(name_);
    }
    Umwelt(const Umwelt&) = delete;
    Umwelt& operator=(const Umwelt&) = delete;

private:
    const char* name_;
    std::optional<std::string> alt_;
};

// Every file below `wurzel` with its bytes and mode, for byte-for-byte comparisons.
inline std::map<std::string, std::string> baum(const fs::path& wurzel) {
    std::map<std::string, std::string> r;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(wurzel, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto st = it->symlink_status();
        std::string wert = std::to_string(static_cast<int>(st.permissions())) + ":";
        if (st.type() == fs::file_type::regular) {
            std::ifstream f(it->path(), std::ios::binary);
            std::ostringstream s;
            s << f.rdbuf();
            wert += s.str();
        } else {
            wert += st.type() == fs::file_type::directory ? "<ordner>" : "<anderes>";
        }
        r[fs::relative(it->path(), wurzel).string()] = wert;
    }
    return r;
}

inline std::string lies(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The entries two readings of `aenderungszeiten` (or `baum`) disagree on, named one by one.
inline std::vector<std::string> unterschiede(const std::map<std::string, std::string>& vorher,
                                             const std::map<std::string, std::string>& nachher) {
    std::vector<std::string> r;
    for (const auto& [k, v] : vorher)
        if (auto it = nachher.find(k); it == nachher.end()) r.push_back("weg: " + k);
        else if (it->second != v) r.push_back("geändert: " + k);
    for (const auto& [k, v] : nachher)
        if (!vorher.contains(k)) r.push_back("neu: " + k);
    return r;
}

// Runs the package builder; the package's files appear below `ordner`/www.
inline void paket_bauen(const fs::path& ordner, const std::string& version, const std::string& variante = "ok") {
    const auto r = sim::paket_bauen(ordner, version, variante);
    ASSERT_TRUE(r.has_value()) << r.error();
}

struct Welt {
    std::unique_ptr<testwelt::TempHome> eigenes_home;
    fs::path wurzel;
    fs::path quelle, programme, installiert, tmp;
    std::unique_ptr<sim::Ui> eigene_ui;
    std::unique_ptr<sim::Ui::Aktiv> ui_aktiv;
    sim::Ui* ui = nullptr;
    sim::Prozesse prozesse;
    sim::Prozesse::Aktiv aktiv{prozesse};
    std::shared_ptr<sim::MacWerkzeuge> werkzeuge;
    std::unique_ptr<sim::ReleaseServer> server;
    std::vector<std::unique_ptr<Umwelt>> umwelt;
    std::string alt_download = update::DOWNLOAD_HOST, alt_release = update::RELEASE_HOST;

    // Installs Kavolind 1.0.1 and starts the server offering `version` built as `variante`;
    // below `home` and with the toolkit `u` when given (a program's test), else its own.
    explicit Welt(const std::string& version = "1.0.2", const std::string& variante = "ok",
                  const fs::path* home = nullptr, sim::Ui* u = nullptr) {
        if (!home) eigenes_home = std::make_unique<testwelt::TempHome>();
        wurzel = home ? *home : eigenes_home->ordner;
        if (!u) {
            eigene_ui = std::make_unique<sim::Ui>();
            ui_aktiv = std::make_unique<sim::Ui::Aktiv>(*eigene_ui);
        }
        ui = u ? u : eigene_ui.get();
        quelle = wurzel / "server";
        programme = wurzel / "Applications";
        installiert = programme / "Kavolind.app";
        umwelt.push_back(std::make_unique<Umwelt>("CURL_CA_BUNDLE", (quelle / "ca" / "anker.pem").string()));
        for (const char* n : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            umwelt.push_back(std::make_unique<Umwelt>(n, std::nullopt));
        umwelt.push_back(std::make_unique<Umwelt>("CURL_HOME", wurzel.string()));
        // The test's own folder for temporary files: what lands there is seen by `tmp_leer`.
        tmp = wurzel / "tmp";
        fs::create_directories(tmp);
        umwelt.push_back(std::make_unique<Umwelt>("TMPDIR", tmp.string()));

        paket_bauen(quelle, "1.0.1");
        fs::create_directories(programme);
        fs::copy(quelle / "bau" / "1.0.1" / "Kavolind.app", installiert, fs::copy_options::recursive);
        if (version != "1.0.1") paket_bauen(quelle, version, variante);
        prozesse.echte = {"/usr/bin/curl", "/bin/sh"};
        std::lock_guard lk(ui->sperre());
        ui->programmpfad = (installiert / "Contents" / "MacOS" / "Kavolind").string();
        werkzeuge = sim::mac_werkzeuge(prozesse, quelle / "ca" / "anker.pem", quelle / "ca" / "notar.pem");
        server_starten();
    }
    ~Welt() {
        server.reset();
        update::DOWNLOAD_HOST = alt_download;
        update::RELEASE_HOST = alt_release;
    }
    void server_starten(const std::string& zertifikat = "server") {
        server.reset();
        auto s = sim::ReleaseServer::starten(quelle / "www", quelle / "ca", zertifikat);
        ASSERT_TRUE(s.has_value()) << s.error();
        server = std::move(*s);
        update::DOWNLOAD_HOST = server->host();
        update::RELEASE_HOST = server->host();
    }
    // The server stopped: both addresses lead to a closed port on loopback.
    void server_aus() { server->stoppen(); }

    update::Version version(const std::string& v) const {
        const std::string basis = "https://" + server->host() + "/kavolind/" + v + "/Kavolind.macos-x86_64.zip";
        return update::Version{v, "", basis, basis + ".sha256"};
    }
    fs::path latest() const { return quelle / "www" / "kavolind" / "latest.json"; }
    // Makes the server play an attacker for some paths (see sim/werkzeuge/update_server.py).
    void verhalten(const std::string& json) const { std::ofstream(quelle / "www" / ".verhalten.json") << json; }
    // Everything below the test's HOME except the program's own support folder (its state
    // files) and the log: an update may write nowhere else.
    std::map<std::string, std::string> ausserhalb() const {
        auto b = baum(wurzel);
        std::erase_if(b, [](const auto& e) {
            return e.first.starts_with("Library/Application Support/Kavolind") || e.first.starts_with("Library/Logs") ||
                   (e.first == "Library/Application Support" && e.second.ends_with("<ordner>"));
        });
        return b;
    }
    // Every entry below the test's HOME except the program's own folders, with its change time
    // and mode: a file written anywhere else shows here, even one written with the bytes it had
    // and its modification time set back. The folders above the program's own are named only.
    std::map<std::string, std::string> aenderungszeiten() const {
        std::map<std::string, std::string> r;
        const std::set<fs::path> eigene = {wurzel / "Library/Application Support/Kavolind", wurzel / "Library/Logs"};
        // Folders whose entries change by design: above the program's own, and the installed
        // bundle's folder (the write probe, the copy beside the bundle, the exchange).
        const std::set<fs::path> darueber = {wurzel / "Library", wurzel / "Library/Application Support", programme};
        for (auto it = fs::recursive_directory_iterator(wurzel); it != fs::recursive_directory_iterator(); ++it) {
            if (eigene.contains(it->path())) {
                it.disable_recursion_pending();
                continue;
            }
            if (darueber.contains(it->path())) continue;
            struct stat st {};
            ::lstat(it->path().c_str(), &st);
            r[it->path().string()] =
                std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec) + " " + std::to_string(st.st_mode);
        }
        return r;
    }
    bool tmp_leer() const { return fs::is_empty(tmp); }
    fs::path api() const { return quelle / "www" / "api/v1/repos/tolmar/Kavolind-Releases/releases/latest"; }
};

}  // namespace update_test
