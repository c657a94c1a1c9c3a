// The updater against a real HTTPS server on loopback, real curl and /bin/sh, and the
// stand-ins of the macOS tools: lookup, download, every refusal, installation, roll-back and
// the relauncher.
#include <atomic>
#include <regex>
#include <set>
#include <spawn.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <gmock/gmock.h>

#include "ffi/datei.h"
#include "layout.h"
#include "log.h"
#include "schreibstoerung.h"
#include "sim/datei.h"
#include "update_werkzeug.h"

extern char** environ;

namespace {

using namespace update_test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string erstes_wort(const std::string& s) { return s.substr(0, s.find_first_of(" \t\n")); }

// A process that still runs: it exists and is not a zombie waiting for its parent to reap it.
bool laeuft(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) return false;
    const auto p = stat.rfind(')');
    return p != std::string::npos && p + 2 < stat.size() && stat[p + 2] != 'Z';
}

TEST(UpdateAusfuehren, ArgumenteOhneShellFehlerUndZeitlimit) {
    testwelt::TempHome home;
    sim::Prozesse p;
    sim::Prozesse::Aktiv aktiv{p};
    p.echte = {"/bin/sh", "/usr/bin/printf"};
    const fs::path marke = home.ordner / "gelaufen";
    const std::string gefaehrlich = "a b \"c\" '$(touch " + marke.string() + ")' `touch " + marke.string() + "`; *";

    auto r = update::ausfuehren({"/usr/bin/printf", {"%s|", gefaehrlich, "zwei"}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, gefaehrlich + "|zwei|");
    EXPECT_FALSE(fs::exists(marke));

    auto fehler = update::ausfuehren({"/bin/sh", {"-c", "echo teil; printf '  kaputt \\377\\n' >&2; exit 4"}});
    ASSERT_FALSE(fehler);
    EXPECT_EQ(fehler.error(), "sh: kaputt \xEF\xBF\xBD");
    auto still = update::ausfuehren({"/bin/sh", {"-c", "exit 3"}});
    EXPECT_EQ(still.error(), "sh: exit status: 3");
    auto fehlt = update::ausfuehren({"/usr/bin/gibt-es-nicht", {}});
    EXPECT_EQ(fehlt.error(), "gibt-es-nicht: No such file or directory");

    // A hanging tool (and what it started) is ended at the limit.
    auto haengt = update::ausfuehren({"/bin/sh", {"-c", "sleep 30 & sleep 30"}, std::chrono::milliseconds(200)});
    ASSERT_FALSE(haengt);
    EXPECT_EQ(haengt.error(), "sh: Zeitüberschreitung nach 0.2 s");
    EXPECT_EQ(p.aufrufe().back(), (sim::Aufruf{"/bin/sh", {"-c", "sleep 30 & sleep 30"}}));

    // Endless output is ended at its bound, in memory and into a file, and what it started with it.
    const fs::path pid = home.ordner / "pid";
    const std::string endlos = "sleep 30 & echo $! > " + pid.string() + "; while :; do echo jjjjjjjjj; done";
    auto viel = update::ausfuehren({"/bin/sh", {"-c", endlos}, std::chrono::seconds(20), 1000});
    ASSERT_FALSE(viel);
    EXPECT_EQ(viel.error(), "sh: Ausgabe größer als 1000 Bytes");
    // The group's sleep is gone too (the kill signal needs a moment to land: polled, bounded).
    const int schlaeft = std::stoi(lies(pid));
    for (int i = 0; i < 100'000 && laeuft(schlaeft); ++i) std::this_thread::yield();
    EXPECT_FALSE(laeuft(schlaeft));
    const fs::path datei = home.ordner / "ausgabe";
    viel = update::ausfuehren({"/bin/sh", {"-c", endlos}, std::chrono::seconds(20), 1000, datei});
    EXPECT_EQ(viel.error(), "sh: Ausgabe größer als 1000 Bytes");
    std::string zeilen;
    for (int i = 0; i < 100; ++i) zeilen += "jjjjjjjjj\n";
    EXPECT_EQ(lies(datei), zeilen);
    // The output file is made new: one already there, or a link in its place, is left as it is.
    const fs::path opfer = home.ordner / "opfer";
    std::ofstream(opfer) << "bleibt";
    fs::create_symlink(opfer, home.ordner / "verweis");
    for (const fs::path& ziel : {datei, home.ordner / "verweis"})
        EXPECT_EQ(update::ausfuehren({"/usr/bin/printf", {"x"}, std::chrono::seconds(20), 1, ziel}).error(),
                  "printf: File exists");
    EXPECT_EQ(lies(opfer), "bleibt");
    EXPECT_EQ(lies(datei), zeilen);
    // Exactly at the bound is no overflow; the file holds the output and the answer is empty.
    fs::remove(datei);
    auto genau = update::ausfuehren({"/usr/bin/printf", {"%s", std::string(1000, 'x')}, std::chrono::seconds(20), 1000, datei});
    ASSERT_TRUE(genau) << genau.error();
    EXPECT_EQ(*genau, "");
    EXPECT_EQ(lies(datei), std::string(1000, 'x'));
    EXPECT_EQ(update::ausfuehren({"/usr/bin/printf", {"x"}, std::chrono::seconds(20), 1, home.ordner / "fehlt/datei"}).error(),
              "printf: No such file or directory");
}

TEST(UpdateNeueste, LatestZuerstDannApi) {
    Welt w;
    auto v = update::neueste();
    ASSERT_TRUE(v) << v.error();
    ASSERT_TRUE(*v);
    EXPECT_EQ(**v, (update::Version{"1.0.2", "- Fenster bleiben, wo sie waren auch nach dem Update",
                                    w.version("1.0.2").paket_url, w.version("1.0.2").pruefsumme_url}));
    const auto curl = w.prozesse.aufrufe();
    ASSERT_EQ(curl.size(), 1u);
    EXPECT_EQ(curl[0], (sim::Aufruf{"/usr/bin/curl",
                                    {"-q", "-fsSL", "--proto", "=https", "--proto-redir", "=https", "--max-redirs", "5",
                                     "--connect-timeout", "15", "--max-time", "300", "--max-filesize", "1048576", "-H",
                                     "Accept: application/json", "--url",
                                     "https://" + w.server->host() + "/kavolind/latest.json"}}));

    // latest.json without the package: the forge API answers.
    std::ofstream(w.latest()) << R"({"version": "1.0.3", "dateien": []})";
    v = update::neueste();
    ASSERT_TRUE(v && *v) << (v ? "nichts" : v.error());
    EXPECT_EQ((*v)->version, "1.0.2");
    EXPECT_EQ((*v)->notizen, "Release 1.0.2");
    EXPECT_EQ((*v)->paket_url, w.version("1.0.2").paket_url);

    // latest.json missing and the API reporting a draft: no update, not an error.
    fs::remove(w.latest());
    std::string api = lies(w.api());
    std::ofstream(w.api()) << std::regex_replace(api, std::regex("\"draft\": false"), "\"draft\": true");
    v = update::neueste();
    ASSERT_TRUE(v) << v.error();
    EXPECT_FALSE(*v);

    std::ofstream(w.api()) << "<html>";
    v = update::neueste();
    ASSERT_FALSE(v);
    EXPECT_THAT(v.error(), StartsWith("Antwort unlesbar: "));
}

TEST(UpdateNeueste, BeideServerAus) {
    Welt w;
    std::ofstream(w.latest()) << R"({"version": "1.0.3", "dateien": []})";
    fs::remove(w.api());
    auto v = update::neueste();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "Update-Server nicht erreichbar (Version 1.0.3 enthält keine Datei Kavolind.macos-x86_64.zip; "
                         "Gitea: curl: (22) The requested URL returned error: 404)");

    const int port = w.server->port;
    w.server_aus();
    v = update::neueste();
    ASSERT_FALSE(v);
    // The tool's short name, then curl's own error output (which names itself too).
    const std::string nicht_da = fmt::format("curl: (7) Failed to connect to 127.0.0.1 port {}", port);
    EXPECT_THAT(v.error(), StartsWith("Update-Server nicht erreichbar (" + nicht_da));
    EXPECT_THAT(v.error(), HasSubstr("; Gitea: " + nicht_da));
}

TEST(UpdateInstallieren, VollstaendigVomServer) {
    // The checksum file holds the digest in upper case, two spaces and the file name.
    Welt w("1.0.2", "summe-gross");
    EXPECT_THAT(lies(w.quelle / "www/kavolind/1.0.2/Kavolind.macos-x86_64.zip.sha256"),
                ::testing::MatchesRegex("[0-9A-F]{64}  Kavolind\\.macos-x86_64\\.zip\n"));
    auto eigen = update::eigenes_paket();
    ASSERT_TRUE(eigen) << eigen.error();
    EXPECT_EQ(*eigen, w.installiert);
    EXPECT_FALSE(fs::exists(w.programme / ".Kavolind-schreibprobe"));

    auto neu = update::laden(w.version("1.0.2"));
    ASSERT_TRUE(neu) << neu.error();
    // Unpacked into a folder of a name nobody knew beforehand, made by the updater itself.
    EXPECT_EQ(neu->filename(), "Kavolind.app");
    EXPECT_EQ(neu->parent_path().parent_path(), update::arbeitsordner());
    EXPECT_TRUE(std::regex_match(neu->parent_path().filename().string(), std::regex("entpackt-[0-9A-Za-z_-]{11}")))
        << *neu;
    EXPECT_EQ(fs::status(neu->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(baum(*neu), baum(w.quelle / "bau" / "1.0.2" / "Kavolind.app"));
    auto ok = update::installieren(*neu, *eigen, "1.0.2");
    ASSERT_TRUE(ok) << ok.error();

    EXPECT_EQ(baum(w.installiert), baum(w.quelle / "bau" / "1.0.2" / "Kavolind.app"));
    EXPECT_EQ(update::plist_wert(w.installiert, "CFBundleShortVersionString"), "1.0.2");
    EXPECT_FALSE(fs::exists(w.programme / ".Kavolind-alt.app"));
    EXPECT_FALSE(fs::exists(update::arbeitsordner()));

    std::vector<std::string> programme;
    for (const auto& a : w.prozesse.aufrufe()) programme.push_back(a.programm + " " + a.argumente.front());
    EXPECT_EQ(programme, (std::vector<std::string>{
                             "/usr/bin/curl -q", "/usr/bin/curl -q",
                             "/usr/libexec/PlistBuddy -c", "/usr/libexec/PlistBuddy -c", "/usr/bin/codesign --verify",
                             "/usr/sbin/spctl --assess", "/usr/bin/ditto " + neu->string(), "/usr/libexec/PlistBuddy -c",
                             "/usr/libexec/PlistBuddy -c", "/usr/bin/codesign --verify", "/usr/sbin/spctl --assess",
                             "/usr/libexec/PlistBuddy -c"}));
    // Every call's arguments, in full.
    const auto aufrufe = w.prozesse.aufrufe();
    const std::string arbeit = update::arbeitsordner().string();
    const std::string paket = arbeit + "/Kavolind.macos-x86_64.zip";
    const std::string kopie = (w.programme / ".Kavolind-neu.app").string();
    const std::vector<std::string> gemeinsam = {"-q", "-fsSL", "--proto", "=https", "--proto-redir", "=https",
                                                "--max-redirs", "5", "--connect-timeout", "15", "--max-time", "300",
                                                "--max-filesize"};
    const auto mit = [](std::vector<std::string> a, std::initializer_list<std::string> dazu) {
        a.insert(a.end(), dazu);
        return a;
    };
    const std::string anforderung =
        "=anchor apple generic and identifier \"de.orvensk.kavolind\" and certificate leaf[subject.OU] = \"K7QX4M2ZP9\"";
    const auto pruefung = [&](const std::string& b) {
        return std::vector<sim::Aufruf>{
            {"/usr/libexec/PlistBuddy", {"-c", "Print :CFBundleIdentifier", b + "/Contents/Info.plist"}},
            {"/usr/libexec/PlistBuddy", {"-c", "Print :CFBundleShortVersionString", b + "/Contents/Info.plist"}},
            {"/usr/bin/codesign", {"--verify", "--deep", "--strict", "-R", anforderung, b}},
            {"/usr/sbin/spctl", {"--assess", "--type", "execute", b}}};
    };
    std::vector<sim::Aufruf> erwartet = {
        {"/usr/bin/curl", mit(gemeinsam, {"268435456", "--url", w.version("1.0.2").paket_url})},
        {"/usr/bin/curl", mit(gemeinsam, {"4096", "--url", w.version("1.0.2").pruefsumme_url})}};
    for (auto& a : pruefung(neu->string())) erwartet.push_back(a);
    erwartet.push_back({"/usr/bin/ditto", {neu->string(), kopie}});
    for (auto& a : pruefung(kopie)) erwartet.push_back(a);
    erwartet.push_back(pruefung(w.installiert.string())[1]);
    EXPECT_EQ(aufrufe, erwartet);
}

struct Abweisung {
    std::string variante;
    std::string release;  // the version the release names
    std::string fehler;   // "{}" stands for the unpacked bundle's path
};

class UpdateAbweisung : public ::testing::TestWithParam<Abweisung> {};

TEST_P(UpdateAbweisung, InstallierteAppBleibtByteGleich) {
    const auto& f = GetParam();
    Welt w(f.release, f.variante);
    const auto vorher = baum(w.installiert);
    auto neu = update::laden(w.version(f.release));
    ASSERT_FALSE(neu);
    // "{}" is the unpacked bundle, in its folder of an unknown name.
    const auto woertlich = [](const std::string& t) {
        std::string r;
        for (char c : t) r += std::string("()[]{}.\\*+?^$|").find(c) != std::string::npos ? std::string("\\") + c : std::string(1, c);
        return r;
    };
    std::string muster = woertlich(f.fehler);
    const std::string bundle = woertlich(update::arbeitsordner().string()) + "/entpackt-[0-9A-Za-z_-]{11}/Kavolind\\.app";
    if (auto p = muster.find("\\{\\}"); p != std::string::npos) muster.replace(p, 4, bundle);
    EXPECT_TRUE(std::regex_match(neu.error(), std::regex(muster))) << neu.error();
    EXPECT_EQ(baum(w.installiert), vorher);
    EXPECT_FALSE(fs::exists(update::arbeitsordner()));
    EXPECT_EQ(baum(w.programme).size(), vorher.size() + 1);  // nothing beside the bundle
}

INSTANTIATE_TEST_SUITE_P(
    Alle, UpdateAbweisung,
    ::testing::Values(
        Abweisung{"kaputt", "1.0.2", "Prüfsumme stimmt nicht, Download beschädigt"},
        Abweisung{"summe-63", "1.0.2", "Prüfsumme stimmt nicht, Download beschädigt"},
        Abweisung{"ohne-programm", "1.0.2", "Paket enthält keine Kavolind.app"},
        Abweisung{"falsche-app", "1.0.2", "falsche App im Paket (de.orvensk.anderes)"},
        Abweisung{"falsche-version", "v1.0.2", "Paket enthält Version 1.0.2 statt v1.0.2"},
        Abweisung{"falsche-version", "1.0.2", "Paket enthält Version 0.9.0 statt 1.0.2"},
        Abweisung{"fremd", "1.0.2",
                  "Signatur ungültig oder fremd (codesign: test-requirement: code failed to satisfy specified "
                  "code requirement(s))"},
        Abweisung{"unsigniert", "1.0.2",
                  "Signatur ungültig oder fremd (codesign: {}: code object is not signed at all)"},
        Abweisung{"nicht-notarisiert", "1.0.2",
                  "nicht von Apple notarisiert (spctl: {}: rejected\nsource=Unnotarized Developer ID)"}),
    [](const auto& i) {
        std::string n = i.param.variante + (i.param.release.starts_with("v") ? "_v" : "");
        std::ranges::replace(n, '-', '_');
        return n;
    });

TEST(UpdateLaden, SchreibgeschuetzterSupportOrdnerHaeltDenDownloadAuf) {
    Welt w;
    const auto vorher = baum(w.installiert);
    const fs::path ordner = update::arbeitsordner();
    sim::datei::Fehlerplan plan;
    plan.schreibgeschuetzt = ordner.parent_path();
    sim::datei::setzen(plan);
    const auto anzahl = w.prozesse.aufrufe().size();
    EXPECT_EQ(update::laden(w.version("1.0.2")).error(),
              fmt::format("{}: {}", ordner.string(), ffi::datei::fehlertext(EACCES)));
    sim::datei::zuruecksetzen();
    EXPECT_EQ(w.prozesse.aufrufe().size(), anzahl);  // curl never ran
    EXPECT_FALSE(fs::exists(ordner));
    EXPECT_EQ(baum(w.installiert), vorher);
}

TEST(UpdateLaden, DownloadUndPaketFehler) {
    Welt w;
    const auto vorher = baum(w.installiert);
    auto v = w.version("1.0.2");
    v.paket_url = "https://" + w.server->host() + "/kavolind/fehlt.zip";
    EXPECT_EQ(update::laden(v).error(), "Download fehlgeschlagen (curl: (22) The requested URL returned error: 404)");
    // Addresses that are no https address never reach curl.
    const auto anzahl = w.prozesse.aufrufe().size();
    for (const std::string& a : {"http://" + w.server->host() + "/kavolind/1.0.2/Kavolind.macos-x86_64.zip",
                                std::string("-K/etc/passwd"), std::string("--config=x"), std::string("https://"),
                                "https://" + w.server->host() + "/a b", "https://" + w.server->host() + "/a\nb"}) {
        v = w.version("1.0.2");
        v.paket_url = a;
        EXPECT_EQ(update::laden(v).error(), "unerwartete Adresse „" + a + "“");
        v = w.version("1.0.2");
        v.pruefsumme_url = a;
        EXPECT_EQ(update::laden(v).error(), "unerwartete Adresse „" + a + "“");
    }
    EXPECT_EQ(w.prozesse.aufrufe().size(), anzahl);
    v = w.version("1.0.2");
    v.pruefsumme_url += ".fehlt";
    EXPECT_EQ(update::laden(v).error(), "curl: (22) The requested URL returned error: 404");

    // A package that is no zip archive, with a matching checksum.
    const fs::path zip = w.quelle / "www/kavolind/1.0.2/Kavolind.macos-x86_64.zip";
    std::ofstream(zip, std::ios::trunc) << "kein zip";
    auto summe = sim::echt_ausfuehren("/usr/bin/shasum", {"-a", "256", zip.string()});
    std::ofstream(zip.string() + ".sha256", std::ios::trunc) << summe->ausgabe;
    EXPECT_EQ(update::laden(w.version("1.0.2")).error(), "Paket unlesbar (Unrecognized archive format)");
    EXPECT_EQ(baum(w.installiert), vorher);
    EXPECT_FALSE(fs::exists(update::arbeitsordner()));
}

// The checksum file's first word against the digest of the downloaded bytes: exactly 64
// characters and equal, in either case. An empty checksum file and a prefix of the digest are
// refused.
TEST(UpdateLaden, PruefsummeNurMitVierundsechzigZeichen) {
    Welt w;
    const fs::path summe = w.quelle / "www/kavolind/1.0.2/Kavolind.macos-x86_64.zip.sha256";
    const std::string echt = erstes_wort(lies(summe));
    ASSERT_EQ(echt.size(), 64u);
    std::string gross = echt;
    for (char& c : gross) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Fall {
        std::string datei;
        bool angenommen;
    };
    const Fall faelle[] = {
        {"", false},
        {"\n", false},
        {echt.substr(0, 63) + "\n", false},
        {echt.substr(0, 63) + "  Kavolind.macos-x86_64.zip\n", false},
        {echt + "0\n", false},
        {std::string(64, '0') + "\n", false},
        {" \t" + echt + "  Kavolind.macos-x86_64.zip\n", true},
        {gross + "\n", true},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE("Datei „" + f.datei + "“");
        std::ofstream(summe, std::ios::trunc) << f.datei;
        auto r = update::laden(w.version("1.0.2"));
        if (f.angenommen) {
            EXPECT_TRUE(r) << r.error();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), "Prüfsumme stimmt nicht, Download beschädigt");
            EXPECT_FALSE(fs::exists(update::arbeitsordner()));
        }
    }
}

// What an earlier attempt left in the work folder never reaches the new bundle.
TEST(UpdateLaden, AlterArbeitsordnerWirdGeleert) {
    Welt w;
    const fs::path ordner = update::arbeitsordner();
    fs::create_directories(ordner / "entpackt/Kavolind.app/Contents/Resources");
    std::ofstream(ordner / "entpackt/Kavolind.app/Contents/Resources/alt.txt") << "vom letzten Mal";
    std::ofstream(ordner / "Kavolind.macos-x86_64.zip") << "altes Paket";
    std::ofstream(ordner / "rest") << "x";
    auto neu = update::laden(w.version("1.0.2"));
    ASSERT_TRUE(neu) << neu.error();
    EXPECT_EQ(baum(*neu), baum(w.quelle / "bau/1.0.2/Kavolind.app"));
    EXPECT_FALSE(fs::exists(ordner / "rest"));
    EXPECT_EQ(lies(ordner / "Kavolind.macos-x86_64.zip"), lies(w.quelle / ("www/kavolind/1.0.2/Kavolind.macos-x86_64.zip")));
}

// A bundle is a real folder: a link to a good bundle elsewhere, or a file, is not one.
TEST(UpdatePruefen, BundleIstEinEchterOrdner) {
    Welt w;
    const fs::path gut = w.quelle / "bau/1.0.1/Kavolind.app";
    ASSERT_TRUE(update::pruefen(gut, "1.0.1"));
    const fs::path link = w.wurzel / "link/Kavolind.app";
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(gut, link);
    auto r = update::pruefen(link, "1.0.1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Paket enthält keine Kavolind.app");
    const fs::path datei = w.wurzel / "datei/Kavolind.app";
    fs::create_directories(datei.parent_path());
    std::ofstream(datei) << "kein Ordner";
    r = update::pruefen(datei, "1.0.1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Paket enthält keine Kavolind.app");
    // An executable that is a link is no executable either.
    const fs::path kopie = w.wurzel / "kopie/Kavolind.app";
    fs::create_directories(kopie.parent_path());
    fs::copy(gut, kopie, fs::copy_options::recursive);
    fs::remove(kopie / "Contents/MacOS/Kavolind");
    fs::create_symlink(gut / "Contents/MacOS/Kavolind", kopie / "Contents/MacOS/Kavolind");
    r = update::pruefen(kopie, "1.0.1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Paket enthält keine Kavolind.app");
}

TEST(UpdateInstallieren, KopieBrichtAbAlteVersionBleibt) {
    Welt w;
    const auto vorher = baum(w.installiert);
    auto neu = update::laden(w.version("1.0.2"));
    ASSERT_TRUE(neu) << neu.error();
    w.werkzeuge->ditto_abbruch_nach = 2;
    auto r = update::installieren(*neu, w.installiert, "1.0.2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("neue App nicht kopierbar (ditto: {}: No space left on device), alte Version bleibt",
                                     (w.programme / ".Kavolind-neu.app/Contents/MacOS/Kavolind").string()));
    EXPECT_EQ(baum(w.installiert), vorher);
    EXPECT_FALSE(fs::exists(w.programme / ".Kavolind-alt.app"));
    EXPECT_FALSE(fs::exists(w.programme / ".Kavolind-neu.app"));
    EXPECT_FALSE(fs::exists(update::arbeitsordner()));
}

TEST(UpdateInstallieren, KopieFehlerhaftUndNichtVerschiebbar) {
    Welt w("1.0.3");
    const auto vorher = baum(w.installiert);
    // A bundle of another version than the accepted one fails the check of the installed copy.
    auto r = update::installieren(w.quelle / "bau/1.0.3/Kavolind.app", w.installiert, "1.0.2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "installierte App fehlerhaft (Paket enthält Version 1.0.3 statt 1.0.2), alte Version bleibt");
    EXPECT_EQ(baum(w.installiert), vorher);
    EXPECT_FALSE(fs::exists(w.programme / ".Kavolind-alt.app"));

    r = update::installieren(w.quelle / "bau/1.0.3/Kavolind.app", w.programme / "Fehlt.app", "1.0.3");
    EXPECT_EQ(r.error(), "alte App nicht verschiebbar: No such file or directory");
    r = update::installieren(w.quelle / "bau/1.0.3/Kavolind.app", w.wurzel / "nichts/Kavolind.app", "1.0.3");
    EXPECT_EQ(r.error(), "kein Ordner");
    EXPECT_EQ(baum(w.installiert), vorher);
}

TEST(UpdateEigenesPaket, Fehlerfaelle) {
    testwelt::TempHome home;
    sim::Ui ui;
    sim::Ui::Aktiv aktiv{ui};
    ui.programmpfad = std::nullopt;
    EXPECT_EQ(update::eigenes_paket().error(), "No such file or directory");
    struct Fall {
        std::string programm;
        std::string fehler;
    };
    const std::string keine_app = "Kavolind läuft nicht als App, ein Update ist nur für die App möglich.";
    const Fall faelle[] = {
        {"/private/var/folders/x/AppTranslocation/A1/d/Kavolind.app/Contents/MacOS/Kavolind",
         "Kavolind läuft aus einem vorübergehenden Ordner von macOS. Bitte zuerst nach „Programme“ verschieben."},
        {"/usr/local/bin/kavolind", keine_app},
        {"MacOS/Kavolind", keine_app},
        {"Kavolind.app/Contents/MacOS/Kavolind", keine_app},
        {"/Applications/Kavolind.App/Contents/MacOS/Kavolind", keine_app},
        {(home.ordner / "fehlt/Kavolind.app/Contents/MacOS/Kavolind").string(), "kein Ordner"},
        // A folder in which nobody may create a file, not even the administrator.
        {"/proc/Kavolind.app/Contents/MacOS/Kavolind",
         "Keine Schreibrechte in /proc. Bitte als Administrator anmelden."},
    };
    for (const auto& f : faelle) {
        ui.programmpfad = f.programm;
        auto r = update::eigenes_paket();
        ASSERT_FALSE(r) << f.programm;
        EXPECT_EQ(r.error(), f.fehler) << f.programm;
    }
}

// The file layer of a volume that cannot exchange two paths (the swap falls back to two
// renames), for the scope of one test.
struct OhneTauschen {
    OhneTauschen() {
        sim::datei::Fehlerplan plan;
        plan.schritt = sim::datei::Schritt::Tauschen;
        plan.code = ENOTSUP;
        sim::datei::setzen(plan);
    }
    ~OhneTauschen() { sim::datei::zuruecksetzen(); }
    OhneTauschen(const OhneTauschen&) = delete;
    OhneTauschen& operator=(const OhneTauschen&) = delete;
};

// 1.0.1 installed and 1.0.2 downloaded once, kept aside: `bereit` puts both back as they were
// before each case installs; `pfade` fills in "{neu}", "{alt}" and "{app}".
struct Wiederholung {
    explicit Wiederholung(Welt& welt)
        : w(welt), alt(baum(w.installiert)), neu(baum(w.quelle / "bau/1.0.2/Kavolind.app")) {
        auto g = update::laden(w.version("1.0.2"));
        if (!g) {
            ADD_FAILURE() << g.error();
            return;
        }
        geladen = *g;
        fs::create_directories(vorrat.parent_path());
        fs::copy(geladen, vorrat, fs::copy_options::recursive);
    }
    // The work folder as the download leaves it.
    void geladen_bereit() const {
        fs::remove_all(update::arbeitsordner());
        fs::create_directories(geladen.parent_path());
        fs::copy(vorrat, geladen, fs::copy_options::recursive);
    }
    void bereit() const {
        fs::remove_all(w.installiert);
        fs::copy(w.quelle / "bau/1.0.1/Kavolind.app", w.installiert, fs::copy_options::recursive);
        geladen_bereit();
    }
    std::string pfade(std::string z) const {
        z = std::regex_replace(z, std::regex("\\{neu\\}"), (w.programme / ".Kavolind-neu.app").string());
        z = std::regex_replace(z, std::regex("\\{alt\\}"), (w.programme / ".Kavolind-alt.app").string());
        return std::regex_replace(z, std::regex("\\{app\\}"), w.installiert.string());
    }

    Welt& w;
    const std::map<std::string, std::string> alt, neu;
    fs::path geladen;
    const fs::path vorrat = w.wurzel / "vorrat/Kavolind.app";
};

// A stop (crash, power loss) before each step of the installation, on a volume that exchanges
// and on one that only renames, then the next start's clean-up: the installed bundle is whole
// and passes the check, old or new, and nothing of the swap is left beside it. With the
// exchange the installed path is never empty, whatever the stop.
TEST(UpdateInstallieren, AbbruchVorJedemSchrittDannAufraeumen) {
    using S = update::Schritt;
    struct Fall {
        S schritt;
        bool tauschen;    // the volume can exchange
        bool app_da;      // the installed path holds a bundle at the stop
        std::string version;  // installed after the clean-up
        std::vector<std::string> zeilen;  // "{neu}", "{alt}", "{app}" stand for the paths
    };
    const Fall faelle[] = {
        {S::AlteResteWeg, true, true, "1.0.1", {}},
        {S::Kopieren, true, true, "1.0.1", {}},
        {S::KopiePruefen, true, true, "1.0.1", {"Update-Reste entfernt: {neu}"}},
        {S::Tauschen, true, true, "1.0.1", {"Update-Reste entfernt: {neu}"}},
        {S::AltEntfernen, true, true, "1.0.2", {"Update-Reste entfernt: {neu}"}},
        {S::ArbeitsordnerEntfernen, true, true, "1.0.2", {}},
        {S::Tauschen, false, true, "1.0.1", {"Update-Reste entfernt: {neu}"}},
        {S::AltBeiseite, false, true, "1.0.1", {"Update-Reste entfernt: {neu}"}},
        {S::NeuEinsetzen, false, false, "1.0.1",
         {"Update-Reste entfernt: {neu}", "Update unterbrochen: vorige Version nach {app} zurückgelegt"}},
        {S::AltEntfernen, false, true, "1.0.2", {"Update-Reste entfernt: {alt}"}},
        {S::ArbeitsordnerEntfernen, false, true, "1.0.2", {}},
    };
    // One download for all cases: each installs a fresh copy of the verified bundle over 1.0.1.
    Welt w;
    const Wiederholung n(w);
    ASSERT_FALSE(n.geladen.empty());
    std::set<std::string> wieder_installiert;
    for (const auto& f : faelle) {
        SCOPED_TRACE(fmt::format("Halt vor Schritt {}, {}", static_cast<int>(f.schritt),
                                 f.tauschen ? "Tausch" : "zwei Umbenennungen"));
        n.bereit();
        std::optional<OhneTauschen> ohne;
        if (!f.tauschen) ohne.emplace();
        bool erreicht = false;
        update::weiter_vor = [&](S s) {
            erreicht = erreicht || s == f.schritt;
            return s != f.schritt;
        };
        (void)update::installieren(n.geladen, w.installiert, "1.0.2");
        update::weiter_vor = nullptr;
        EXPECT_TRUE(erreicht);
        EXPECT_EQ(fs::exists(w.installiert), f.app_da);

        std::vector<std::string> erwartet;
        for (const auto& z : f.zeilen) erwartet.push_back(n.pfade(z));
        EXPECT_EQ(update::nach_abbruch_aufraeumen(w.installiert), erwartet);
        EXPECT_EQ(baum(w.installiert), f.version == "1.0.1" ? n.alt : n.neu);
        EXPECT_TRUE(update::pruefen(w.installiert, f.version)) << f.version;
        EXPECT_EQ(baum(w.programme).size(), n.alt.size() + 1);  // nothing beside the bundle
        EXPECT_TRUE(update::nach_abbruch_aufraeumen(w.installiert).empty());

        // The next installation goes through (once from each of the two end states: every
        // case left exactly one of them, as compared above).
        if (!wieder_installiert.insert(f.version).second) continue;
        n.geladen_bereit();
        auto wieder = update::installieren(n.geladen, w.installiert, "1.0.2");
        ASSERT_TRUE(wieder) << wieder.error();
        EXPECT_EQ(baum(w.installiert), n.neu);
        EXPECT_EQ(baum(w.programme).size(), n.alt.size() + 1);
        EXPECT_FALSE(fs::exists(update::arbeitsordner()));
    }
}

// The swap and its roll-back under the faults of the file layer: the installation completes or
// leaves the old bundle in place, with its exact reason; where a fault keeps the roll-back from
// finishing, the next start names it while the fault lasts and finishes it once it is lifted.
TEST(UpdateInstallieren, DateistoerungenBeimTausch) {
    Welt w;
    const Wiederholung n(w);
    ASSERT_FALSE(n.geladen.empty());
    const auto alle_ersetzt = [&](const std::vector<std::string>& zeilen) {
        std::vector<std::string> r;
        for (const auto& z : zeilen) r.push_back(n.pfade(z));
        return r;
    };
    for (const auto& f : schreibstoerung::tausch_faelle(w.programme)) {
        SCOPED_TRACE(f.name);
        n.bereit();

        sim::datei::setzen(f.plan);
        const auto r = update::installieren(n.geladen, w.installiert, "1.0.2");
        EXPECT_EQ(fs::exists(w.installiert), f.app_da);
        EXPECT_EQ(update::nach_abbruch_aufraeumen(w.installiert), alle_ersetzt(f.aufraeumen_gestoert));
        sim::datei::zuruecksetzen();
        if (f.fehler) {
            EXPECT_EQ(r, std::unexpected(n.pfade(f.fehler)));
        } else {
            EXPECT_TRUE(r) << r.error();
        }
        EXPECT_EQ(update::nach_abbruch_aufraeumen(w.installiert), alle_ersetzt(f.aufraeumen_danach));
        EXPECT_EQ(baum(w.installiert), f.fehler ? n.alt : n.neu);
        EXPECT_TRUE(update::pruefen(w.installiert, f.fehler ? "1.0.1" : "1.0.2"));
        EXPECT_EQ(baum(w.programme).size(), n.alt.size() + 1);  // nothing beside the bundle
        EXPECT_TRUE(update::nach_abbruch_aufraeumen(w.installiert).empty());
    }
}

// Every file call of the installation fails in turn (once, and from then on), on a volume that
// exchanges and on one that only renames: once the next start has cleaned up, the installed path
// holds the old bundle or the new one, whole and passing the check, and nothing beside it; a
// reported success always leaves the new one.
TEST(UpdateInstallieren, JederDateiaufrufDarfScheitern) {
    Welt w;
    const Wiederholung n(w);
    ASSERT_FALSE(n.geladen.empty());
    for (const bool tauschen : {true, false}) {
        SCOPED_TRACE(tauschen ? "mit Tausch" : "nur Umbenennen");
        sim::datei::Fehlerplan basis;
        basis.ohne_tauschen = !tauschen;
        std::expected<void, std::string> r;
        const int aufrufe = schreibstoerung::jeder_aufruf(
            [&] { n.bereit(); },
            [&] { r = update::installieren(n.geladen, w.installiert, "1.0.2"); },
            [&](int, bool) {
                (void)update::nach_abbruch_aufraeumen(w.installiert);
                const auto jetzt = baum(w.installiert);
                const bool neu = jetzt == n.neu;
                if (r) EXPECT_TRUE(neu);
                EXPECT_TRUE(neu || jetzt == n.alt) << (r ? std::string("Erfolg") : r.error());
                EXPECT_TRUE(update::pruefen(w.installiert, neu ? "1.0.2" : "1.0.1"));
                EXPECT_EQ(baum(w.programme).size(), n.alt.size() + 1);  // nothing beside the bundle
            },
            basis);
        EXPECT_GE(aufrufe, 3);
    }
}

TEST(UpdateInstallieren, TauschScheitertNichtsVeraendert) {
    Welt w;
    const auto alt = baum(w.installiert);
    auto neu = update::laden(w.version("1.0.2"));
    ASSERT_TRUE(neu) << neu.error();
    sim::datei::Fehlerplan plan;
    plan.schritt = sim::datei::Schritt::Tauschen;
    plan.code = EIO;
    sim::datei::setzen(plan);
    auto r = update::installieren(*neu, w.installiert, "1.0.2");
    sim::datei::zuruecksetzen();
    EXPECT_EQ(r.error(), "alte App nicht verschiebbar: Input/output error");
    EXPECT_EQ(baum(w.installiert), alt);
    EXPECT_EQ(baum(w.programme).size(), alt.size() + 1);
    EXPECT_FALSE(fs::exists(update::arbeitsordner()));
}

TEST(UpdateInstallieren, AlteAppWirdNieVorDerNeuenGeloescht) {
    Welt w;
    const auto alt = baum(w.installiert);
    const fs::path beiseite = w.programme / ".Kavolind-alt.app";
    auto neu = update::laden(w.version("1.0.2"));
    ASSERT_TRUE(neu) << neu.error();

    // A stop after the move aside (a volume without the exchange), and no start in between: the
    // next installation puts the kept bundle back before anything else, instead of deleting it.
    {
        OhneTauschen ohne;
        update::weiter_vor = [](update::Schritt s) { return s != update::Schritt::NeuEinsetzen; };
        (void)update::installieren(*neu, w.installiert, "1.0.2");
        update::weiter_vor = nullptr;
    }
    ASSERT_FALSE(fs::exists(w.installiert));
    update::weiter_vor = [&](update::Schritt s) {
        if (s == update::Schritt::Kopieren) EXPECT_EQ(baum(w.installiert), alt);
        return s != update::Schritt::Kopieren;
    };
    (void)update::installieren(*neu, w.installiert, "1.0.2");
    update::weiter_vor = nullptr;
    EXPECT_EQ(baum(w.installiert), alt);
    EXPECT_FALSE(fs::exists(beiseite));

    // A half copy at the installed path with the old bundle aside (a stop in the middle of an
    // in-place copy): the verified old bundle comes back.
    fs::rename(w.installiert, beiseite);
    fs::create_directories(w.installiert / "Contents/MacOS");
    std::ofstream(w.installiert / "Contents/MacOS/Kavolind") << "halb";
    EXPECT_EQ(update::nach_abbruch_aufraeumen(w.installiert),
              std::vector<std::string>{"Update unterbrochen: vorige Version nach " + w.installiert.string() +
                                       " zurückgelegt"});
    EXPECT_EQ(baum(w.installiert), alt);
    EXPECT_FALSE(fs::exists(beiseite));

    // Neither passes the check: both stay, and the log says so.
    fs::copy(w.installiert, beiseite, fs::copy_options::recursive);
    std::ofstream(beiseite / "Contents/MacOS/Kavolind", std::ios::app) << "verändert";
    std::ofstream(w.installiert / "Contents/MacOS/Kavolind", std::ios::app) << "verändert";
    EXPECT_EQ(update::nach_abbruch_aufraeumen(w.installiert),
              std::vector<std::string>{"Update unterbrochen: weder " + w.installiert.string() + " noch " +
                                       beiseite.string() + " besteht die Prüfung, beide bleiben"});
    EXPECT_TRUE(fs::exists(beiseite));
    auto r = update::installieren(*neu, w.installiert, "1.0.2");
    EXPECT_EQ(r.error(), "alte App nicht verschiebbar: " + beiseite.string() + " ist belegt");
    EXPECT_TRUE(fs::exists(beiseite));
}

TEST(UpdateInstallieren, ZuruecklegenScheitertDieWahrheitImFehler) {
    Welt w;
    OhneTauschen ohne;
    const auto alt = baum(w.installiert);
    const fs::path beiseite = w.programme / ".Kavolind-alt.app";
    auto neu = update::laden(w.version("1.0.2"));
    ASSERT_TRUE(neu) << neu.error();
    // The copy vanishes before it is put in place: the old bundle goes back.
    update::weiter_vor = [&](update::Schritt s) {
        if (s == update::Schritt::NeuEinsetzen) fs::remove_all(w.programme / ".Kavolind-neu.app");
        return true;
    };
    auto r = update::installieren(*neu, w.installiert, "1.0.2");
    EXPECT_EQ(r.error(), "neue App nicht einsetzbar: No such file or directory, alte Version bleibt");
    EXPECT_EQ(baum(w.installiert), alt);

    // Something takes the installed path meanwhile: neither rename can go through, and the error
    // says where the old bundle lies instead of claiming it stays.
    neu = update::laden(w.version("1.0.2"));
    ASSERT_TRUE(neu) << neu.error();
    update::weiter_vor = [&](update::Schritt s) {
        if (s == update::Schritt::NeuEinsetzen) {
            fs::create_directories(w.installiert / "belegt");
        }
        return true;
    };
    r = update::installieren(*neu, w.installiert, "1.0.2");
    update::weiter_vor = nullptr;
    EXPECT_EQ(r.error(), "neue App nicht einsetzbar: Directory not empty; alte App nicht zurückgelegt (Directory not "
                         "empty), sie liegt in " + beiseite.string());
    EXPECT_EQ(baum(beiseite), alt);
    EXPECT_FALSE(fs::exists(w.programme / ".Kavolind-neu.app"));
}

TEST(UpdateEigenesPaket, SchreibprobeFolgtKeinemVerweis) {
    Welt w;
    const fs::path opfer = w.wurzel / "opfer.txt";
    std::ofstream(opfer) << "wichtig";
    const fs::path probe = w.programme / ".Kavolind-schreibprobe";
    fs::create_symlink(opfer, probe);
    auto r = update::eigenes_paket();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(lies(opfer), "wichtig");
    EXPECT_FALSE(fs::exists(fs::symlink_status(probe)));
    // A probe left by an earlier run does not stand in the way.
    std::ofstream(probe) << "";
    EXPECT_TRUE(update::eigenes_paket());
    EXPECT_FALSE(fs::exists(fs::symlink_status(probe)));
}

// The relauncher, run by the real /bin/sh. `sleep` is a stand-in on PATH that counts its calls
// (the script's clock) and can end the old process at a given call, so no test waits in real time.
struct Neustart {
    testwelt::TempHome home;
    fs::path werkzeuge = home.ordner / "bin";
    fs::path uhr = home.ordner / "uhr";
    fs::path geoeffnet = home.ordner / "geoeffnet";
    fs::path log = home.ordner / "Library/Logs/Kavolind/app.log";
    sim::Prozesse p;
    sim::Prozesse::Aktiv aktiv{p};
    pid_t alt = -1;
    std::atomic<int> signal_am_ende{0};  // the signal that ended the old version
    std::thread ernter;
    std::unique_ptr<Umwelt> path, open, alt_pid;

    // `taub`: the old version ignores the termination signal.
    explicit Neustart(bool taub = false) {
        fs::create_directories(werkzeuge);
        fs::create_directories(log.parent_path());
        std::ofstream(werkzeuge / "sleep") << "#!/bin/sh\n"
                                              "echo \"$1\" >> \"$KAVOLIND_TEST_UHR\"\n"
                                              "n=$(wc -l < \"$KAVOLIND_TEST_UHR\")\n"
                                              "if [ \"$n\" -eq \"${KAVOLIND_TEST_ENDE:-0}\" ]; then\n"
                                              "  kill \"$KAVOLIND_TEST_ALT\"\n"
                                              "  while kill -0 \"$KAVOLIND_TEST_ALT\" 2>/dev/null; do :; done\n"
                                              "fi\n"
                                              "exit 0\n";
        fs::permissions(werkzeuge / "sleep", fs::perms::owner_all);
        path = std::make_unique<Umwelt>("PATH", werkzeuge.string() + ":/usr/bin:/bin");
        open = std::make_unique<Umwelt>("KAVOLIND_SIM_OPEN", geoeffnet.string());
        p.echte = {"/bin/sh"};
        // The old version: a real process that the test reaps as soon as it ends.
        // An ignored signal stays ignored across exec.
        char a0[] = "/bin/sh", a1[] = "-c", a2[] = "trap '' TERM; exec /bin/sleep 1000",
             a3[] = "exec /bin/sleep 1000";
        char* argv[] = {a0, a1, taub ? a2 : a3, nullptr};
        EXPECT_EQ(::posix_spawn(&alt, "/bin/sh", nullptr, nullptr, argv, environ), 0);
        ernter = std::thread([this, pid = alt] {
            int st = 0;
            ::waitpid(pid, &st, 0);
            signal_am_ende = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
        });
        p.eigene_pid = alt;
        alt_pid = std::make_unique<Umwelt>("KAVOLIND_TEST_ALT", std::to_string(alt));
    }
    ~Neustart() {
        ::kill(alt, SIGKILL);
        ernter.join();
    }
    // Starts the relauncher and waits until it has finished.
    void laufen(const fs::path& bundle, int ende_bei) {
        Umwelt u("KAVOLIND_TEST_UHR", uhr.string());
        Umwelt e("KAVOLIND_TEST_ENDE", std::to_string(ende_bei));
        auto r = update::neu_starten_nach_ende(bundle, log);
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(p.abgeloeste().size(), 1u);
        int st;
        ::waitpid(p.abgeloeste()[0], &st, 0);
        EXPECT_TRUE(WIFEXITED(st));
    }
    std::vector<std::string> zeilen(const fs::path& datei) const {
        std::vector<std::string> r;
        std::istringstream s(lies(datei));
        for (std::string z; std::getline(s, z);) r.push_back(z);
        return r;
    }
};

const std::regex ZEITSTEMPEL(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d .*)");

TEST(UpdateNeustart, WartetAufAltesProgrammUndOeffnetEinArgument) {
    Neustart n;
    const fs::path marke = n.home.ordner / "gelaufen";
    const fs::path bundle =
        n.home.ordner / ("Meine \"Apps\" $(touch " + marke.string() + ") `touch " + marke.string() + "`/Kavolind.app");
    fs::create_directories(bundle);
    log("Update 1.0.2 installiert, starte neu");  // the program's own line in the same file
    n.laufen(bundle, 5);

    EXPECT_EQ(n.zeilen(n.uhr), std::vector<std::string>(5, "0.2"));
    EXPECT_EQ(n.zeilen(n.geoeffnet), (std::vector<std::string>{"open 1", bundle.string()}));
    EXPECT_FALSE(fs::exists(marke));
    const auto zeilen = n.zeilen(n.log);
    ASSERT_EQ(zeilen.size(), 2u);
    for (const auto& z : zeilen) EXPECT_TRUE(std::regex_match(z, ZEITSTEMPEL)) << z;
    EXPECT_THAT(zeilen[1], ::testing::EndsWith(" Neustart: neue Version geöffnet"));
    EXPECT_EQ(zeilen[0].size() - zeilen[0].find(' ', 11), std::string(" Update 1.0.2 installiert, starte neu").size());

    const auto aufruf = n.p.aufrufe().at(0);
    EXPECT_EQ(aufruf.programm, "/bin/sh");
    EXPECT_EQ(aufruf.argumente, (std::vector<std::string>{"-c", update::neustart_skript(), "kavolind-update",
                                                          std::to_string(n.alt), bundle.string(), n.log.string()}));
}

TEST(UpdateNeustart, BeendetNach15SekundenUndOeffnet) {
    Neustart n;
    fs::create_directories(n.home.ordner / "Applications/Kavolind.app");
    n.laufen(n.home.ordner / "Applications/Kavolind.app", 0);
    const auto uhr = n.zeilen(n.uhr);
    // 75 checks (15 s), then at most 25 + 10 more: the new version is opened within 22 s.
    ASSERT_GE(uhr.size(), 75u);
    EXPECT_LE(uhr.size(), 110u);
    const auto zeilen = n.zeilen(n.log);
    ASSERT_EQ(zeilen.size(), 2u);
    EXPECT_THAT(zeilen[0], ::testing::EndsWith(" Neustart: alte Version läuft nach 15 s noch, wird beendet"));
    EXPECT_THAT(zeilen[1], ::testing::EndsWith(" Neustart: neue Version geöffnet"));
    EXPECT_EQ(n.zeilen(n.geoeffnet).at(1), (n.home.ordner / "Applications/Kavolind.app").string());
    EXPECT_EQ(n.signal_am_ende.load(), SIGTERM);
}

TEST(UpdateNeustart, TaubFuerTermWirdGetoetet) {
    // The old version ignores the termination signal: 5 s after it, the kill signal ends it.
    Neustart n(true);
    fs::create_directories(n.home.ordner / "Applications/Kavolind.app");
    n.laufen(n.home.ordner / "Applications/Kavolind.app", 0);
    const auto uhr = n.zeilen(n.uhr);
    // 75 checks, 25 after TERM, then it is gone at once: within 22 s.
    EXPECT_GE(uhr.size(), 100u);
    EXPECT_LE(uhr.size(), 102u);
    EXPECT_EQ(n.signal_am_ende.load(), SIGKILL);
    const auto zeilen = n.zeilen(n.log);
    ASSERT_EQ(zeilen.size(), 2u);
    EXPECT_THAT(zeilen[0], ::testing::EndsWith(" Neustart: alte Version läuft nach 15 s noch, wird beendet"));
    EXPECT_THAT(zeilen[1], ::testing::EndsWith(" Neustart: neue Version geöffnet"));
    EXPECT_EQ(n.zeilen(n.geoeffnet).at(1), (n.home.ordner / "Applications/Kavolind.app").string());
}

TEST(UpdateNeustart, DreiFehlversucheBeimOeffnen) {
    // The bundle is gone by the time the relauncher opens it: "open" refuses it three times.
    Neustart n;
    n.laufen(n.home.ordner / "Kavolind.app", 1);
    auto uhr = n.zeilen(n.uhr);
    EXPECT_EQ(uhr, (std::vector<std::string>{"0.2", "2", "2"}));
    const auto zeilen = n.zeilen(n.log);
    ASSERT_EQ(zeilen.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(zeilen[i], "The file " + (n.home.ordner / "Kavolind.app").string() + " does not exist.");
    EXPECT_TRUE(std::regex_match(zeilen[3], ZEITSTEMPEL));
    EXPECT_THAT(zeilen[3], ::testing::EndsWith(" Neustart: Öffnen fehlgeschlagen, bitte Kavolind von Hand starten"));
}

TEST(UpdateNeustart, ShellNichtStartbar) {
    testwelt::TempHome home;
    sim::Prozesse p;
    sim::Prozesse::Aktiv aktiv{p};
    EXPECT_EQ(update::neu_starten_nach_ende("/Applications/Kavolind.app", "/tmp/x.log").error(),
              "Neustart nicht vorbereitet: No such file or directory");
}

// ---- Another process of the user acting while the updater works ----

// curl as the real one, with the caller's bounds, after `vorher` has run: another process of
// the user acting while the package arrives.
void curl_mit(Welt& w, std::function<void()> vorher) {
    w.prozesse.echte.erase("/usr/bin/curl");
    w.prozesse.werkzeuge["/usr/bin/curl"] = [vorher](const std::vector<std::string>& a, std::optional<ffi::Dauer> limit) {
        if (a.back().ends_with(".zip")) vorher();
        ffi::prozess::Grenzen g;
        if (limit) g.zeitlimit = *limit;
        return sim::echt_ausfuehren("/usr/bin/curl", a, g);
    };
}

// A link planted in the work folder during the download, where the unpacking used to write:
// neither a refused release nor a good one writes through it.
TEST(UpdateAngreifer, VerweisImArbeitsordnerWaehrendDesDownloads) {
    for (const std::string variante : {"fremd", "ok"}) {
        SCOPED_TRACE(variante);
        Welt w("1.0.2", variante);
        const auto vorher = baum(w.installiert);
        fs::create_directories(layout::support_dir());
        const auto zeiten = w.aenderungszeiten();
        curl_mit(w, [&] {
            for (const char* name : {"entpackt", "Kavolind.app", "entpackt-0"})
                fs::create_directory_symlink(w.programme, update::arbeitsordner() / name);
        });
        auto neu = update::laden(w.version("1.0.2"));
        if (variante == "fremd") {
            ASSERT_FALSE(neu);
            EXPECT_EQ(neu.error(), "Signatur ungültig oder fremd (codesign: test-requirement: code failed to satisfy "
                                   "specified code requirement(s))");
            EXPECT_FALSE(fs::exists(fs::symlink_status(update::arbeitsordner())));
        } else {
            ASSERT_TRUE(neu) << neu.error();
            EXPECT_EQ(baum(*neu), baum(w.quelle / "bau/1.0.2/Kavolind.app"));
        }
        EXPECT_EQ(baum(w.installiert), vorher);
        EXPECT_EQ(unterschiede(zeiten, w.aenderungszeiten()), std::vector<std::string>{});
    }
}

// The package exchanged for another one after its checksum was checked: what is unpacked is
// what was checked.
TEST(UpdateAngreifer, PaketNachDerPruefungVertauscht) {
    Welt w;
    paket_bauen(w.wurzel / "boese", "1.0.2", "pfad-raus");
    const fs::path boese = w.wurzel / "boese/www/kavolind/1.0.2/Kavolind.macos-x86_64.zip";
    std::vector<update::Schritt> gesehen;
    update::weiter_vor = [&](update::Schritt s) {
        gesehen.push_back(s);
        if (s == update::Schritt::Geprueft)
            fs::copy_file(boese, update::arbeitsordner() / update::PAKET, fs::copy_options::overwrite_existing);
        return true;
    };
    auto neu = update::laden(w.version("1.0.2"));
    update::weiter_vor = nullptr;
    ASSERT_TRUE(neu) << neu.error();
    EXPECT_EQ(gesehen, (std::vector{update::Schritt::Geladen, update::Schritt::Geprueft, update::Schritt::Entpackt}));
    EXPECT_EQ(baum(*neu), baum(w.quelle / "bau/1.0.2/Kavolind.app"));
    for (auto it = fs::recursive_directory_iterator(w.wurzel); it != fs::recursive_directory_iterator(); ++it)
        EXPECT_NE(it->path().filename(), "Angriff.txt") << it->path();
}

// Modes changed in the work folder after the check (a chmod by another process): the installed
// bundle gets the modes unpacking gives, not these.
TEST(UpdateAngreifer, RechteZwischenPruefungUndKopie) {
    Welt w;
    auto neu = update::laden(w.version("1.0.2"));
    ASSERT_TRUE(neu) << neu.error();
    update::weiter_vor = [&](update::Schritt s) {
        if (s == update::Schritt::Kopieren) {
            ::chmod((*neu / "Contents/MacOS/Kavolind").c_str(), 04777);
            ::chmod((*neu / "Contents/Resources/hilfe.html").c_str(), 0666);
            ::chmod((*neu / "Contents").c_str(), 0777);
        }
        return true;
    };
    auto ok = update::installieren(*neu, w.installiert, "1.0.2");
    update::weiter_vor = nullptr;
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(baum(w.installiert), baum(w.quelle / "bau/1.0.2/Kavolind.app"));
    EXPECT_EQ(fs::status(w.installiert / "Contents/MacOS/Kavolind").permissions() & fs::perms::mask,
              fs::perms(0755));
}

// A link in place of the support folder, to a folder of the user's documents that holds an
// "update" folder of its own: the updater stops and deletes nothing there.
TEST(UpdateAngreifer, SupportOrdnerAlsVerweis) {
    Welt w;
    const fs::path dokumente = w.wurzel / "Dokumente";
    fs::create_directories(dokumente / "update");
    std::ofstream(dokumente / "update/Brief.txt") << "Liebe Oma";
    fs::remove_all(layout::support_dir());
    fs::create_directories(layout::support_dir().parent_path());
    fs::create_directory_symlink(dokumente, layout::support_dir());
    const auto zeiten = w.aenderungszeiten();
    auto neu = update::laden(w.version("1.0.2"));
    ASSERT_FALSE(neu);
    EXPECT_EQ(neu.error(), layout::support_dir().string() +
                               " ist kein echter Ordner, sondern ein Verweis oder eine Datei; Update abgebrochen");
    EXPECT_EQ(lies(dokumente / "update/Brief.txt"), "Liebe Oma");
    EXPECT_EQ(unterschiede(zeiten, w.aenderungszeiten()), std::vector<std::string>{});
}

// A genuine release whose bundle holds a name with an umlaut and a framework's links installs.
TEST(UpdateInstallieren, UmlauteUndVerweiseEinesEchtenBundles) {
    Welt w("1.0.2", "rahmenwerk");
    auto neu = update::laden(w.version("1.0.2"));
    ASSERT_TRUE(neu) << neu.error();
    auto ok = update::installieren(*neu, w.installiert, "1.0.2");
    ASSERT_TRUE(ok) << ok.error();
    const auto installiert = baum(w.installiert);
    EXPECT_EQ(installiert, baum(w.quelle / "bau/1.0.2/Kavolind.app"));
    EXPECT_TRUE(installiert.contains("Contents/Resources/Über.html"));
    EXPECT_EQ(fs::read_symlink(w.installiert / "Contents/Frameworks/Hilfe.framework/Versions/Current"), "A");
}

}  // namespace
