#include "sim/release_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <memory>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "sim/echt.h"
#include "sim/mac_werkzeuge.h"
#include "sim/prozess.h"
#include "sim/ui.h"

extern char** environ;

#ifndef KAVOLIND_QUELLEN
#define KAVOLIND_QUELLEN "."
#endif

namespace sim {

namespace fs = std::filesystem;

fs::path quellen() { return KAVOLIND_QUELLEN; }

namespace {

// One Python process for all release servers of this process: it binds each server and forks
// it off, so Python's start and imports are paid once (sim/werkzeuge/update_server.py --vorrat).
// Requests and answers are lines on one socket; the helper ends, and its servers with it, when
// this process closes the socket or goes away. Never destroyed: servers stopped at exit still
// reach it.
class ServerVorrat {
public:
    std::expected<std::string, std::string> fragen(const std::string& zeile) {
        std::lock_guard lk(sperre_);
        if (pid_ < 0)
            if (auto r = anlaufen(); !r) return std::unexpected(r.error());
        std::string rest = zeile + "\n";
        while (!rest.empty()) {
            const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return ende("python3 nimmt keine Anfrage an");
            rest.erase(0, static_cast<std::size_t>(n));
        }
        std::string antwort;
        char c;
        for (;;) {
            const ssize_t n = ::read(fd_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return ende("python3 antwortet nicht");
            if (c == '\n') return antwort;
            antwort += c;
        }
    }

private:
    std::expected<void, std::string> anlaufen() {
        int paar[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paar) != 0) return std::unexpected("socketpair");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, paar[1], 0);
        posix_spawn_file_actions_adddup2(&fa, paar[1], 1);
        std::vector<std::string> teile = {"/usr/bin/python3", (quellen() / "sim/werkzeuge/update_server.py").string(), "--vorrat"};
        std::vector<char*> argv;
        for (auto& t : teile) argv.push_back(t.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(paar[1]);
        if (rc != 0) {
            ::close(paar[0]);
            return std::unexpected(fmt::format("python3: {}", std::strerror(rc)));
        }
        pid_ = pid;
        fd_ = paar[0];
        return {};
    }
    std::unexpected<std::string> ende(const std::string& warum) {
        ::close(fd_);
        int st;
        ::waitpid(pid_, &st, 0);
        fd_ = pid_ = -1;
        return std::unexpected(warum);
    }

    std::mutex sperre_;
    int pid_ = -1;
    int fd_ = -1;
};

ServerVorrat& server_vorrat() {
    static ServerVorrat* v = new ServerVorrat;
    return *v;
}

}  // namespace

std::expected<std::unique_ptr<ReleaseServer>, std::string> ReleaseServer::starten(const fs::path& www,
                                                                                   const fs::path& ca,
                                                                                   const std::string& zertifikat) {
    std::unique_ptr<ReleaseServer> s(new ReleaseServer());
    if (auto r = s->anlaufen(www, ca, zertifikat); !r) return std::unexpected(r.error());
    return s;
}

std::expected<void, std::string> ReleaseServer::anlaufen(const fs::path& www, const fs::path& ca,
                                                         const std::string& zertifikat) {
    const std::string zeile = fmt::format("starten\t{}\t{}\t{}", www.string(), (ca / (zertifikat + ".pem")).string(),
                                          (ca / (zertifikat + ".key")).string());
    if (std::ranges::count(zeile, '\t') != 3 || zeile.find('\n') != std::string::npos)
        return std::unexpected("Pfad mit Tabulator oder Zeilenumbruch");
    auto antwort = server_vorrat().fragen(zeile);
    if (!antwort) return std::unexpected(antwort.error());
    int p = 0, pid = 0;
    if (std::sscanf(antwort->c_str(), "%d %d", &p, &pid) != 2 || p <= 0 || pid <= 0)
        return std::unexpected(antwort->starts_with("fehler ") ? antwort->substr(7) : "der Server meldet keinen Port");
    port = p;
    pid_ = pid;
    return {};
}

ReleaseServer::~ReleaseServer() { stoppen(); }

void ReleaseServer::stoppen() {
    if (pid_ <= 0) return;
    // Answered once the server's process is gone: its port is closed then.
    (void)server_vorrat().fragen(fmt::format("stoppen\t{}", pid_));
    pid_ = -1;
}

namespace {

std::expected<void, std::string> skript_ausfuehren(const fs::path& ordner, const std::string& version,
                                                   const std::string& variante) {
    auto r = echt_ausfuehren("/bin/sh", {(quellen() / "sim/werkzeuge/update_paket.sh").string(), ordner.string(), version, variante});
    if (!r) return std::unexpected(r.error());
    if (r->status != 0)
        return std::unexpected(r->fehler.empty() ? fmt::format("exit status: {}", r->status) : r->fehler);
    return {};
}

// The temporary folder this process started with: tests point TMPDIR at folders of their own
// that must stay empty.
const std::string START_TMP = [] {
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp");
}();

std::string umgebung(const char* name) {
    const char* w = std::getenv(name);
    return w ? "=" + std::string(w) : "-";
}

bool gleiche_datei(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

// Packages built once per process. The builder makes the test keys once per folder and signs
// with them; here one set of keys per publisher serves every folder of the process, and each
// build (version, variant and the builder's environment) is made once and copied into every
// folder that asks for it. A copy, not a link: a test that tampers with its package changes
// its own files only. A folder whose keys are not this process's runs the builder itself.
class Vorrat {
public:
    ~Vorrat() {
        std::error_code ec;
        if (!wurzel_.empty()) fs::remove_all(wurzel_, ec);
    }

    std::expected<void, std::string> bauen(const fs::path& ordner, const std::string& version, const std::string& variante) {
        std::lock_guard lk(sperre_);
        if (wurzel_.empty()) {
            std::string vorlage = (fs::path(START_TMP) / "kavolind-pakete-XXXXXX").string();
            if (!::mkdtemp(vorlage.data())) return skript_ausfuehren(ordner, version, variante);
            wurzel_ = vorlage;
        }
        const std::string herausgeber = umgebung("KAVOLIND_HERAUSGEBER");
        const std::string schluessel = version + "\n" + variante + "\n" + herausgeber + "\n" + umgebung("PLIST_VERSION");
        std::error_code ec;
        auto ca = cas_.find(herausgeber);
        const fs::path ziel_ca = ordner / "ca";
        auto bau = gebaut_.find(schluessel);
        if (bau == gebaut_.end()) {
            const fs::path e = wurzel_ / std::to_string(gebaut_.size());
            if (ca != cas_.end()) {
                fs::create_directories(e, ec);
                fs::copy(ca->second, e / "ca", fs::copy_options::recursive, ec);
                if (ec) return std::unexpected(fmt::format("{}: {}", (e / "ca").string(), ec.message()));
            }
            if (auto r = skript_ausfuehren(e, version, variante); !r) return r;
            if (ca == cas_.end()) ca = cas_.emplace(herausgeber, e / "ca").first;
            bau = gebaut_.emplace(schluessel, e).first;
        }
        // Now the keys are known: a folder without keys gets this process's.
        if (!fs::exists(ziel_ca / "server.pem", ec)) {
            fs::create_directories(ziel_ca, ec);
            fs::copy(ca->second, ziel_ca, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
            if (ec) return std::unexpected(fmt::format("{}: {}", ziel_ca.string(), ec.message()));
        } else if (!gleiche_datei(ziel_ca / "anker.pem", ca->second / "anker.pem") ||
                   !gleiche_datei(ziel_ca / "herausgeber.pem", ca->second / "herausgeber.pem")) {
            return skript_ausfuehren(ordner, version, variante);
        }
        return kopieren(bau->second, ordner, version);
    }

private:
    // What the builder writes into ORDNER for one build, copied the way it writes it.
    static std::expected<void, std::string> kopieren(const fs::path& von, const fs::path& nach, const std::string& version) {
        const fs::path api = "www/api/v1/repos/tolmar/Kavolind-Releases/releases";
        std::error_code ec;
        for (const fs::path& teil : {fs::path("bau") / version, fs::path("www/kavolind") / version}) {
            fs::remove_all(nach / teil, ec);
            fs::create_directories((nach / teil).parent_path(), ec);
            fs::copy(von / teil, nach / teil, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
            if (ec) return std::unexpected(fmt::format("{}: {}", (nach / teil).string(), ec.message()));
        }
        fs::create_directories(nach / api, ec);
        for (const fs::path& datei : {fs::path("www/kavolind/latest.json"), api / "latest"}) {
            fs::copy_file(von / datei, nach / datei, fs::copy_options::overwrite_existing, ec);
            if (ec) return std::unexpected(fmt::format("{}: {}", (nach / datei).string(), ec.message()));
        }
        return {};
    }

    std::mutex sperre_;
    fs::path wurzel_;
    std::map<std::string, fs::path> cas_;     // publisher → the keys' folder
    std::map<std::string, fs::path> gebaut_;  // inputs → the folder the build was made in
};

}  // namespace

std::expected<void, std::string> paket_bauen(const fs::path& ordner, const std::string& version,
                                             const std::string& variante) {
    static Vorrat vorrat;
    return vorrat.bauen(ordner, version, variante);
}

namespace {

std::unique_ptr<ReleaseServer> g_server;

}  // namespace

std::expected<void, std::string> release_server_befehl(const std::vector<std::string>& a) {
    if (a.empty() || a.size() > 2) return std::unexpected("release-server VERSION [VARIANTE]");
    const std::string version = a[0];
    const std::string variante = a.size() > 1 ? a[1] : "ok";
    static const std::vector<std::string> varianten = {
        "ok",        "kaputt",     "fremd",   "nicht-notarisiert", "falsche-version", "falsche-app",
        "pfad-raus", "absolut",    "link-raus", "bombe",           "viele-eintraege", "link-kette",
        "rechte",    "doppelt",    "boeser-name", "rahmenwerk",    "aus"};
    if (std::find(varianten.begin(), varianten.end(), variante) == varianten.end())
        return std::unexpected(fmt::format("unbekannte Variante „{}“", variante));
    Prozesse* p = Prozesse::aktiv();
    Ui* ui = Ui::aktiv();
    if (!p || !ui) return std::unexpected("kein simulierter Mac aktiv");
    if (variante == "aus") {
        if (g_server) g_server->stoppen();  // the addresses now lead to a closed port
        return {};
    }
    const char* home = std::getenv("HOME");
    const fs::path wurzel = fs::path(home ? home : ".") / "Kavolind-Releases";
    const fs::path bundle = fs::path(home ? home : ".") / "Applications" / "Kavolind.app";
    std::error_code ec;
    if (!fs::exists(bundle, ec)) {
        if (auto r = paket_bauen(wurzel, "1.0.1", "ok"); !r) return r;
        fs::create_directories(bundle.parent_path(), ec);
        fs::copy(wurzel / "bau" / "1.0.1" / "Kavolind.app", bundle, fs::copy_options::recursive, ec);
        if (ec) return std::unexpected(fmt::format("{}: {}", bundle.string(), ec.message()));
    }
    // Built after the installed version: the last build is the one latest.json names.
    if (auto r = paket_bauen(wurzel, version, variante); !r) return r;
    {
        std::lock_guard lk(ui->sperre());
        ui->programmpfad = (bundle / "Contents" / "MacOS" / "Kavolind").string();
    }
    p->echte.insert({"/usr/bin/curl", "/bin/sh"});
    if (!p->werkzeuge.contains("/usr/bin/codesign"))
        mac_werkzeuge(*p, wurzel / "ca" / "anker.pem", wurzel / "ca" / "notar.pem");
    ::setenv("CURL_CA_BUNDLE", (wurzel / "ca" / "anker.pem").c_str(), 1);

    g_server.reset();
    auto server = ReleaseServer::starten(wurzel / "www", wurzel / "ca");
    if (!server) return std::unexpected(fmt::format("Release-Server startet nicht: {}", server.error()));
    g_server = std::move(*server);
    if (release_server_gestartet) release_server_gestartet(g_server->host());
    return {};
}

}  // namespace sim
