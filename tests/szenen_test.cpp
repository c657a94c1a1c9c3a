// Scenes: monitor sets, the scene record, the scene file (strict reading, backups), scene
// operations and the migration of the old rule file. File tests run on the simulated Mac so that
// the backup clock is virtual.
#include "szenen.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "layout.h"
#include "mac.h"
#include "schreibstoerung.h"
#include "snapshot.h"
#include "testwelt.h"

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

Regel regel(std::string bundle, std::string app) {
    Regel r;
    r.bundle = std::move(bundle);
    r.app = std::move(app);
    r.monitor = "UUID-L";
    r.monitor_name = "Links";
    r.platz = {0.1, 0.1, 0.5, 0.5};
    return r;
}

std::string inhalt(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void schreibe(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> sicherungen() {
    std::vector<std::string> n;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(szenen::sicherungen(), ec)) n.push_back(e.path().filename().string());
    std::ranges::sort(n);
    return n;
}

TEST(SzenenSatz, SortiertBenanntUndOhneInaktive) {
    auto s = Satz::aus(json::parse(R"([
        {"uuid":"B-UUID-2222","name":"Zwei","active":true},
        {"uuid":"A-UUID-1111","name":"Eins","active":true},
        {"uuid":"C-UUID-3333-LANG","active":true},
        {"uuid":"D","name":"Schläft","active":false,"asleep":true},
        {"uuid":"E","name":"Aktiv-Zahl","active":1},
        {"uuid":"A-UUID-1111","name":"Doppelt","active":true}])"));
    EXPECT_EQ(s.monitore, (std::vector<std::string>{"A-UUID-1111", "B-UUID-2222", "C-UUID-3333-LANG"}));
    EXPECT_EQ(s.namen, (std::vector<std::string>{"Doppelt", "Zwei", "C-UUID-3"}));
    EXPECT_EQ(s.standardname(), "Doppelt + Zwei + C-UUID-3");
    EXPECT_EQ(Satz::aus(json::parse(R"([{"uuid":"B","name":"Zwei","active":true},{"uuid":"A","name":"Eins","active":true}])"))
                  .standardname(),
              "Eins + Zwei");
    EXPECT_EQ(Satz::aus(json("keine Liste")).standardname(), "Ohne Monitor");
    // Names do not count for equality.
    Satz a{{"X"}, {"Eins"}}, b{{"X"}, {"Anders"}};
    EXPECT_EQ(a, b);
}

TEST(SzenenSzene, JsonFormUndNachsichtigeFelder) {
    auto s = Szene::aus_json(json::parse(R"({"name":"Büro","monitore":["B",3,"A"],"monitor_namen":["Zwei","Eins"],
        "profil":5,"regeln":"keine","fremd":1})"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->monitore, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(s->monitor_namen, (std::vector<std::string>{"Zwei", "Eins"}));
    EXPECT_FALSE(s->profil);
    EXPECT_TRUE(s->regeln.empty());
    EXPECT_EQ(s->monitore_text(), "Zwei + Eins");
    EXPECT_FALSE(Szene::aus_json(json::parse(R"({"monitore":[]})")));
    Szene leer{.name = "N", .monitore = {"A", "B", "C"}};
    EXPECT_EQ(leer.monitore_text(), "3 Monitore");
    leer.profil = "Abend";
    leer.regeln = {regel("b", "B")};
    EXPECT_EQ(Szene::aus_json(leer.als_json()), leer);
    EXPECT_EQ(leer.als_json()["profil"], "Abend");
    EXPECT_TRUE(Szene{.name = "x"}.als_json()["profil"].is_null());
}

TEST(SzenenNeu, NamenUndVerweigerungen) {
    Satz s{{"A"}, {"Eins"}};
    Satz t{{"B"}, {"Zwei"}};
    std::vector<Szene> liste = {{.name = "Büro", .monitore = {"X"}}, {.name = "Büro (2)", .monitore = {"Y"}}};
    EXPECT_EQ(szenen::neue(liste, s, "  Büro ")->name, "Büro (3)");
    EXPECT_EQ(szenen::neue(liste, s, "   ")->name, "Eins");
    EXPECT_EQ(szenen::neue(liste, s, std::nullopt)->name, "Eins");
    auto z = szenen::neue(liste, s, "Heim");
    EXPECT_EQ(z->monitore, s.monitore);
    EXPECT_EQ(z->monitor_namen, s.namen);
    EXPECT_TRUE(z->regeln.empty());
    EXPECT_FALSE(z->profil);
    liste.push_back(*z);
    EXPECT_EQ(szenen::neue(liste, s, "Zweite"), std::unexpected(std::string("Für diese Monitore gibt es schon eine Szene")));
    EXPECT_EQ(szenen::neue(liste, Satz{}, "x"), std::unexpected(std::string("Kein Monitor aktiv")));
    EXPECT_TRUE(szenen::neue(liste, t, "Heim"));
}

TEST(SzenenSortierung, NachKleingeschriebenemNamenStabil) {
    std::vector<Regel> r = {regel("1", "Zeta"), regel("2", "ärger"), regel("3", "alpha"), regel("4", "Beta"),
                            regel("5", "ALPHA")};
    szenen::sortieren(r);
    std::vector<std::string> b;
    for (const auto& x : r) b.push_back(x.bundle);
    EXPECT_EQ(b, (std::vector<std::string>{"3", "5", "4", "1", "2"}));
}

// The scene file on the simulated Mac (displays "Links" UUID-L and "Rechts" UUID-R).
struct SzenenDatei : ::testing::Test {
    testwelt::TempHome home;
    testmac::Mac mac;
    SzenenDatei() {
        szenen::aktiv_setzen(std::nullopt);
        snapshot::refresh_screen_names();
    }
    ~SzenenDatei() override { szenen::aktiv_setzen(std::nullopt); }

    template <class F>
    auto auf_mac(F fn) {
        decltype(fn()) r{};
        mac.ausfuehren([&] { r = fn(); });
        return r;
    }
};

TEST_F(SzenenDatei, BeschaedigteDateiWirdNieUeberschrieben) {
    struct Fall {
        std::string text;
        std::string detail;
    };
    const Fall faelle[] = {
        {R"({"name":"x"})", "keine Liste"},
        {R"([{"monitore":[]}])", "Szene ohne Namen"},
        {R"([{"name":"Büro","regeln":[{"app":"X"}]}])", "unlesbare App-Regel in Szene „Büro“"},
        // The JSON reader's text: the place where the text stops making sense.
        {R"([{"name":"Bü)", "Zeile 1, Spalte 14"},
        {"[\n  {\"name\": x}]", "Zeile 2, Spalte 12"},
        {"  \n ", "leer"},
        {std::string(129, '[') + std::string(129, ']'), "Zeile 1, Spalte 129: mehr als 128 Ebenen verschachtelt"},
        // The system's text: the file's text cannot be had.
        {"[\"\xff\"]", "kein gültiges UTF-8"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.detail);
        schreibe(szenen::datei(), f.text);
        const std::string fehler =
            fmt::format("{} ist beschädigt ({}) und bleibt unverändert", szenen::datei().string(), f.detail);
        EXPECT_EQ(szenen::lesen(szenen::datei()), std::unexpected(fehler));
        EXPECT_EQ(szenen::laden_geprueft(), std::unexpected(fehler));
        EXPECT_TRUE(szenen::laden().empty());
        const Satz s{{"UUID-L"}, {"Links"}};
        EXPECT_EQ(szenen::anlegen(s, "Neu"), std::unexpected(fehler));
        EXPECT_EQ(szenen::loeschen("Büro"), std::unexpected(fehler));
        EXPECT_EQ(szenen::profil_setzen("Büro", "P"), std::unexpected(fehler));
        szenen::aktiv_setzen(s);
        EXPECT_EQ(szenen::regeln_aendern([](std::vector<Regel>& v) { v.clear(); }), std::unexpected(fehler));
        EXPECT_EQ(regeln::speichern(regel("a", "A")), std::unexpected(fehler));
        EXPECT_EQ(regeln::loeschen("a"), std::unexpected(fehler));
        szenen::aktiv_setzen(std::nullopt);
        EXPECT_EQ(inhalt(szenen::datei()), f.text);
        EXPECT_FALSE(fs::exists(szenen::sicherungen()));
    }
    // A folder in the file's place cannot be read: the system's text, and the folder stays.
    fs::remove(szenen::datei());
    fs::create_directories(szenen::datei() / "innen");
    const std::string ordner =
        fmt::format("{} ist beschädigt (Is a directory) und bleibt unverändert", szenen::datei().string());
    EXPECT_EQ(szenen::lesen(szenen::datei()), std::unexpected(ordner));
    EXPECT_EQ(szenen::anlegen(Satz{{"UUID-L"}, {"Links"}}, "Neu"), std::unexpected(ordner));
    EXPECT_TRUE(fs::is_directory(szenen::datei() / "innen"));
    fs::remove_all(szenen::datei());
    // A rule list that is not an array reads as a scene without rules; a missing file is empty.
    schreibe(szenen::datei(), R"([{"name":"Büro","regeln":"x"}])");
    EXPECT_EQ(szenen::lesen(szenen::datei())->size(), 1u);
    fs::remove(szenen::datei());
    EXPECT_EQ(szenen::lesen(szenen::datei()), std::vector<Szene>{});
}

// A file beyond the size the reader takes is refused before it is read, and kept as it is.
TEST_F(SzenenDatei, ZuGrosseDateiWirdAbgelehntUndBleibt) {
    const std::string gross = "[" + std::string(szenen::HOECHSTENS_BYTES, ' ') + "]";
    schreibe(szenen::datei(), gross);
    const std::string fehler =
        fmt::format("{} ist zu groß (5 MB, höchstens 4 MB) und bleibt unverändert", szenen::datei().string());
    EXPECT_EQ(szenen::lesen(szenen::datei()), std::unexpected(fehler));
    EXPECT_EQ(szenen::laden_geprueft(), std::unexpected(fehler));
    EXPECT_TRUE(szenen::laden().empty());
    const Satz s{{"UUID-L"}, {"Links"}};
    EXPECT_EQ(szenen::anlegen(s, "Neu"), std::unexpected(fehler));
    szenen::aktiv_setzen(s);
    EXPECT_EQ(regeln::speichern(regel("a", "A")), std::unexpected(fehler));
    EXPECT_EQ(inhalt(szenen::datei()), gross);
    EXPECT_FALSE(fs::exists(szenen::sicherungen()));
    // One byte less is read.
    schreibe(szenen::datei(), "[" + std::string(szenen::HOECHSTENS_BYTES - 2, ' ') + "]");
    EXPECT_EQ(szenen::lesen(szenen::datei()), std::vector<Szene>{});
}

// The scenes are read once per version of the file: the same file, size and modification time
// give what was read before; a change of any of them reads again.
TEST_F(SzenenDatei, UnveraenderteDateiWirdNichtNeuGelesen) {
    schreibe(szenen::datei(), R"([{"name":"Eins","monitore":["UUID-L"]}])");
    // Written an hour ago: a file changed within the last seconds is always read again.
    const auto zeit = fs::last_write_time(szenen::datei()) - 1h;
    fs::last_write_time(szenen::datei(), zeit);
    ASSERT_EQ(szenen::laden().size(), 1u);
    EXPECT_EQ(szenen::laden()[0].name, "Eins");
    {
        std::fstream f(szenen::datei(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(10);
        f << "Zwei";
    }
    fs::last_write_time(szenen::datei(), zeit);
    EXPECT_EQ(szenen::laden()[0].name, "Eins") << "nicht noch einmal gelesen";
    EXPECT_EQ(szenen::lesen(szenen::datei())->at(0).name, "Zwei") << "das strenge Lesen vor einer Änderung liest";
    fs::last_write_time(szenen::datei(), zeit + 1s);
    EXPECT_EQ(szenen::laden()[0].name, "Zwei");
    // The program's own write is seen at once.
    const Satz s{{"UUID-R"}, {"Rechts"}};
    ASSERT_TRUE(auf_mac([&] { return szenen::anlegen(s, "Drei"); }));
    EXPECT_EQ(szenen::laden().size(), 2u);
}

TEST_F(SzenenDatei, RegelnAendernLegtSzeneAnErsetztUndSortiert) {
    auto name = auf_mac([] { return szenen::regeln_aendern([](std::vector<Regel>& v) { v.push_back(regel("z", "Zeta")); }); });
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, "Links + Rechts");
    mac.ausfuehren([] {
        EXPECT_TRUE(regeln::speichern(regel("a", "alpha")));
        auto neu = regel("z", "Zeta");
        neu.space_idx = 2;
        EXPECT_TRUE(regeln::speichern(neu));
        EXPECT_TRUE(regeln::loeschen("gibt-es-nicht"));
        auto r = regeln::laden();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].bundle, "a");
        EXPECT_EQ(r[1].space_idx, 2u);
        EXPECT_EQ(regeln::vorhanden("z")->space_idx, 2u);
        EXPECT_FALSE(regeln::vorhanden("q"));
        EXPECT_TRUE(regeln::loeschen("a"));
        EXPECT_EQ(regeln::laden().size(), 1u);
    });
    auto liste = szenen::lesen(szenen::datei());
    ASSERT_TRUE(liste);
    ASSERT_EQ(liste->size(), 1u);
    EXPECT_EQ((*liste)[0].monitore, (std::vector<std::string>{"UUID-L", "UUID-R"}));
    EXPECT_EQ((*liste)[0].monitor_namen, (std::vector<std::string>{"Links", "Rechts"}));
    // A rule saved while another set is in force goes to that set's scene; the first one is
    // not shown meanwhile.
    szenen::aktiv_setzen(Satz{{"UUID-L"}, {"Links"}});
    mac.ausfuehren([] {
        EXPECT_TRUE(regeln::laden().empty());
        EXPECT_TRUE(regeln::speichern(regel("m", "Mail")));
        EXPECT_EQ(regeln::laden().size(), 1u);
    });
    EXPECT_EQ(szenen::laden().size(), 2u);
    EXPECT_EQ(szenen::laden()[1].name, "Links");
}

TEST_F(SzenenDatei, LoeschenUndProfilSetzen) {
    const Satz s{{"UUID-L"}, {"Links"}};
    mac.ausfuehren([&] {
        EXPECT_EQ(szenen::anlegen(s, "Büro"), "Büro");
        EXPECT_EQ(szenen::anlegen(s, "Büro"), std::unexpected(std::string("Für diese Monitore gibt es schon eine Szene")));
        EXPECT_TRUE(szenen::profil_setzen("Büro", "Abend"));
        EXPECT_EQ(szenen::laden()[0].profil, "Abend");
        EXPECT_TRUE(szenen::profil_setzen("Büro", std::nullopt));
        EXPECT_FALSE(szenen::laden()[0].profil);
        EXPECT_EQ(szenen::profil_setzen("Heim", "x"), std::unexpected(std::string("Szene „Heim“ nicht gefunden")));
        EXPECT_EQ(szenen::loeschen("Heim"), std::unexpected(std::string("Szene „Heim“ nicht gefunden")));
        EXPECT_TRUE(szenen::loeschen("Büro"));
        EXPECT_TRUE(szenen::laden().empty());
    });
}

TEST_F(SzenenDatei, ElfSchreibvorgaengeLassenZehnSicherungenUndFremdeDateien) {
    schreibe(szenen::sicherungen() / "notes.txt", "bleibt");
    mac.ausfuehren([] {
        ASSERT_TRUE(szenen::schreiben({}));  // no file before: no backup
        for (int i = 0; i < 11; ++i) {
            ffi::sleep(1500ms);
            ASSERT_TRUE(szenen::schreiben({Szene{.name = std::to_string(i)}}));
        }
    });
    auto n = sicherungen();
    ASSERT_EQ(n.size(), 11u);  // ten backups and notes.txt
    EXPECT_EQ(n.back(), "notes.txt");
    EXPECT_EQ(inhalt(szenen::sicherungen() / "notes.txt"), "bleibt");
    // The newest backup holds the file as it was before the last write.
    EXPECT_EQ(inhalt(szenen::sicherungen() / n[9]), R"([{"monitor_namen":[],"monitore":[],"name":"9","profil":null,"regeln":[]}])");
    // The oldest copy (the empty list) is gone.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_NE(inhalt(szenen::sicherungen() / n[i]), "[]") << n[i];
    // Two writes within one second make one backup.
    mac.ausfuehren([] {
        ffi::sleep(std::chrono::seconds(1) - (ffi::wall_now().time_since_epoch() % std::chrono::seconds(1)) + 100ms);
        ASSERT_TRUE(szenen::schreiben({}));
        ASSERT_TRUE(szenen::schreiben({Szene{.name = "b"}}));
    });
    auto m = sicherungen();
    EXPECT_EQ(m.size(), 11u);
    EXPECT_EQ(inhalt(szenen::sicherungen() / m[9]), R"([{"monitor_namen":[],"monitore":[],"name":"10","profil":null,"regeln":[]}])");
}

TEST_F(SzenenDatei, AlteBakDateiWirdMitIhremZeitstempelEingeordnet) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 8;
    t.tm_isdst = -1;
    const auto zeit = std::chrono::system_clock::from_time_t(std::mktime(&t));
    const fs::path bak = layout::support_dir() / "szenen.json.bak";
    schreibe(bak, "alt");
    fs::last_write_time(bak, std::chrono::file_clock::from_sys(zeit));
    const fs::path ziel = szenen::sicherungen() / "2024-03-01_08-00-00-Kavolind-Szenen-Backup.json";
    mac.ausfuehren([] { ASSERT_TRUE(szenen::schreiben({})); });
    EXPECT_FALSE(fs::exists(bak));
    EXPECT_EQ(inhalt(ziel), "alt");
    // A second .bak with the same time stays where it is.
    schreibe(bak, "neuer");
    fs::last_write_time(bak, std::chrono::file_clock::from_sys(zeit));
    mac.ausfuehren([] { ASSERT_TRUE(szenen::schreiben({})); });
    EXPECT_EQ(inhalt(bak), "neuer");
    EXPECT_EQ(inhalt(ziel), "alt");
}

TEST_F(SzenenDatei, UmstellungDerAltenRegeldatei) {
    const Satz s{{"UUID-L", "UUID-R"}, {"Links", "Rechts"}};
    json alt = json::array();
    alt.push_back(regel("c", "Charlie").als_json());
    alt.push_back(regel("a", "Alpha").als_json());
    alt.push_back(json::parse(R"({"app":"kaputt"})"));
    alt.push_back(regel("b", "bravo").als_json());
    schreibe(szenen::alte_regeln(), alt.dump());
    // Without a display nothing happens.
    auto nichts = auf_mac([] { return szenen::umstellen(Satz{}); });
    ASSERT_TRUE(nichts);
    EXPECT_FALSE(*nichts);
    EXPECT_TRUE(fs::exists(szenen::alte_regeln()));
    auto u = auf_mac([&] { return szenen::umstellen(s); });
    ASSERT_TRUE(u) << u.error();
    ASSERT_TRUE(*u);
    EXPECT_EQ((*u)->name, "Links + Rechts");
    EXPECT_EQ((*u)->anzahl, 3u);
    auto liste = szenen::laden();
    ASSERT_EQ(liste.size(), 1u);
    std::vector<std::string> b;
    for (const auto& r : liste[0].regeln) b.push_back(r.bundle);
    EXPECT_EQ(b, (std::vector<std::string>{"c", "a", "b"}));  // file order, not sorted
    EXPECT_FALSE(fs::exists(szenen::alte_regeln()));
    EXPECT_EQ(json::parse(inhalt(layout::support_dir() / "regeln-vor-0.9.0.json")), alt);
    // Once szenen.json exists there is nothing more to do.
    schreibe(szenen::alte_regeln(), "[]");
    auto wieder = auf_mac([&] { return szenen::umstellen(s); });
    ASSERT_TRUE(wieder);
    EXPECT_FALSE(*wieder);
}

// The migration tells a file it cannot read (the system's text) from one it cannot parse
// ("regeln.json: " and the reader's text); either way nothing is written and the old file stays.
TEST_F(SzenenDatei, UmstellungMeldetUnlesbareDatei) {
    struct Fall {
        std::string text;
        std::string fehler;
    };
    const Fall faelle[] = {
        {"[{", "regeln.json: Zeile 1, Spalte 3"},
        {"[1,\n2 3]", "regeln.json: Zeile 2, Spalte 3"},
        {"", "regeln.json: leer"},
        {"[\"\xfe\"]", "kein gültiges UTF-8"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.fehler);
        schreibe(szenen::alte_regeln(), f.text);
        auto u = auf_mac([] { return szenen::umstellen(Satz{{"A"}, {"Eins"}}); });
        EXPECT_EQ(u, std::unexpected(f.fehler));
        EXPECT_FALSE(fs::exists(szenen::datei()));
        EXPECT_EQ(inhalt(szenen::alte_regeln()), f.text);
    }
    fs::remove(szenen::alte_regeln());
    fs::create_directories(szenen::alte_regeln());
    auto ordner = auf_mac([] { return szenen::umstellen(Satz{{"A"}, {"Eins"}}); });
    EXPECT_EQ(ordner, std::unexpected(std::string("Is a directory")));
    EXPECT_FALSE(fs::exists(szenen::datei()));
    fs::remove_all(szenen::alte_regeln());
}

// The old file cannot be moved aside: the system's text; the new scene file stays and, since it
// exists, the migration is not tried again.
TEST_F(SzenenDatei, UmstellungMeldetMisslungenesVerschieben) {
    const std::string alt = json::array({regel("a", "Alpha").als_json()}).dump();
    schreibe(szenen::alte_regeln(), alt);
    sim::datei::Fehlerplan plan;
    plan.schritt = sim::datei::Schritt::Umbenennen;
    plan.code = EXDEV;
    plan.nach = 1;  // the scene file's own rename goes through
    sim::datei::setzen(plan);
    auto u = auf_mac([] { return szenen::umstellen(Satz{{"UUID-L"}, {"Links"}}); });
    sim::datei::zuruecksetzen();
    EXPECT_EQ(u, std::unexpected(std::string("Invalid cross-device link")));
    EXPECT_EQ(inhalt(szenen::alte_regeln()), alt);
    EXPECT_FALSE(fs::exists(layout::support_dir() / "regeln-vor-0.9.0.json"));
    const auto liste = szenen::laden();
    ASSERT_EQ(liste.size(), 1u);
    EXPECT_EQ(liste[0].name, "Links");
    EXPECT_EQ(liste[0].regeln, std::vector<Regel>{regel("a", "Alpha")});
    auto wieder = auf_mac([] { return szenen::umstellen(Satz{{"UUID-L"}, {"Links"}}); });
    ASSERT_TRUE(wieder);
    EXPECT_FALSE(*wieder);
}

// The scene file written under a fault at each step of each of its writes (the backup copy, then
// the file): afterwards szenen.json is the old file or the new one, whole (or still absent),
// every backup is a whole copy, an old "szenen.json.bak" is whole either where it was or among
// the backups, and no temporary file is left anywhere.
TEST_F(SzenenDatei, UnterbrechungBeiJedemSchrittLaesstAltOderNeuGanz) {
    const fs::path p = szenen::datei();
    const fs::path bak = layout::support_dir() / "szenen.json.bak";
    const std::string alt = R"([{"monitor_namen":[],"monitore":[],"name":"alt","profil":null,"regeln":[]}])";
    const std::string bak_text = R"([{"name":"aus der Vorversion"}])";
    std::vector<Szene> liste;
    for (int i = 0; i < 6; ++i) liste.push_back(Szene{.name = fmt::format("Szene {}", i), .monitore = {"UUID-L"}});
    mac.ausfuehren([&] { ASSERT_TRUE(szenen::schreiben(liste)); });
    const std::string neu = inhalt(p);
    ASSERT_GT(neu.size(), 300u);
    auto sicherungen_mit = [&](const std::string& text) {
        std::size_t n = 0;
        for (const auto& name : sicherungen()) n += inhalt(szenen::sicherungen() / name) == text;
        return n;
    };
    for (bool mit_alter_datei : {true, false}) {
        for (const auto& f : schreibstoerung::faelle(layout::support_dir())) {
            SCOPED_TRACE(fmt::format("{}, {}", f.name, mit_alter_datei ? "über alter Datei" : "ohne alte Datei"));
            std::expected<void, std::string> r;
            schreibstoerung::ab_jedem_aufruf(
                f,
                [&] {
                    fs::remove_all(layout::support_dir());
                    if (!mit_alter_datei) return;
                    schreibe(p, alt);
                    schreibe(bak, bak_text);
                    const auto maerz = std::chrono::sys_days{std::chrono::year{2024} / 3 / 1};
                    fs::last_write_time(bak, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(maerz)));
                },
                [&] { mac.ausfuehren([&] { r = szenen::schreiben(liste); }); },
                [&](schreibstoerung::Lauf lauf) {
                    // The file's own write is the last: a fault that strikes from the first call
                    // on fails it; one that never strikes leaves every write alone.
                    if (f.neu || !lauf.getroffen) {
                        EXPECT_TRUE(r) << r.error();
                    } else if (lauf.erster) {
                        EXPECT_FALSE(r);
                    }
                    if (r) {
                        EXPECT_EQ(inhalt(p), neu);
                    } else {
                        EXPECT_EQ(r.error(), p.string() + ": " + (f.fehler ? f.fehler : "?"));
                        if (mit_alter_datei) {
                            EXPECT_EQ(inhalt(p), alt);
                        } else {
                            EXPECT_FALSE(fs::exists(p));
                        }
                    }
                    EXPECT_EQ(schreibstoerung::reste(layout::support_dir()), std::vector<std::string>{});
                    const auto alle = sicherungen();
                    if (mit_alter_datei) {
                        EXPECT_EQ(sicherungen_mit(alt) + sicherungen_mit(bak_text), alle.size());
                        EXPECT_LE(sicherungen_mit(alt), 1u);
                        EXPECT_EQ(sicherungen_mit(bak_text) + (inhalt(bak) == bak_text), 1u);
                    } else {
                        EXPECT_EQ(alle, std::vector<std::string>{});
                    }
                });
        }
    }
}

}  // namespace
