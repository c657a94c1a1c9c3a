#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fmt/format.h>

#include "ffi/datei.h"
#include "ffi/skylight.h"
#include "layout.h"
#include "restore_lesen.h"
#include "text.h"
#include "schreibstoerung.h"
#include "testwelt.h"

using json = nlohmann::json;
namespace fs = std::filesystem;
using sim::datei::Schritt;
using schreibstoerung::reste;

namespace {

std::string inhalt(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void schreibe(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class Layout : public ::testing::Test {
protected:
    testwelt::TempHome home;
    std::optional<testwelt::AktiveWelt> welt;

    void SetUp() override { welt.emplace(testwelt::einfach(3)); }
    // Replaces the world by one with `n` restorable windows.
    void fenster(int n) {
        welt.reset();
        welt.emplace(testwelt::einfach(n));
    }
};

}  // namespace

TEST_F(Layout, WrittenLayoutReadsBackEqual) {
    welt.reset();
    welt.emplace(testwelt::lade("voller-schreibtisch.json"));
    auto s = layout::save_geprueft("regelmäßig", false);
    ASSERT_TRUE(s && s->gesichert());
    const json& snap = std::get<layout::Sicherung::Gesichert>(s->ergebnis).snapshot;
    auto gelesen = layout::load();
    ASSERT_TRUE(gelesen) << gelesen.error();
    EXPECT_EQ(*gelesen, snap);

    const std::string text = inhalt(layout::layout_path());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
    EXPECT_TRUE(text.starts_with(R"({"displays":[{"active":true,"asleep":false,"bounds":{"h":982.0,"w":1512.0,"x":0.0,"y":0.0},)"))
        << text.substr(0, 120);
    EXPECT_LT(text.find(R"("kind":)"), text.find(R"("reason":)"));
    EXPECT_LT(text.find(R"("spaces":)"), text.find(R"("ts":)"));
    EXPECT_TRUE((*gelesen)["displays"][0]["id"].is_number_unsigned());
    EXPECT_TRUE((*gelesen)["displays"][0]["bounds"]["x"].is_number_float());
    EXPECT_TRUE((*gelesen)["windows"][0]["bounds"]["x"].is_number_integer());
}

TEST_F(Layout, NonFiniteValuesAreWrittenAsNull) {
    const fs::path p = layout::support_dir() / "x.json";
    ASSERT_TRUE(layout::write(p, json{{"b", json::object({{"w", 1.0}})}, {"a", nullptr}}));
    EXPECT_EQ(inhalt(p), R"({"a":null,"b":{"w":1.0}})");
    ASSERT_TRUE(layout::write(p, json{{"w", std::numeric_limits<double>::quiet_NaN()}}));
    EXPECT_EQ(inhalt(p), R"({"w":null})");
}

TEST_F(Layout, Paths) {
    const fs::path base = home.ordner / "Library" / "Application Support" / "Kavolind";
    EXPECT_EQ(layout::support_dir(), base);
    EXPECT_EQ(layout::layout_path(), base / "layout.json");
    struct Fall {
        const char* name;
        const char* datei;
    };
    const Fall faelle[] = {
        {"  Büro/Mac  ", "Büro-Mac.json"}, {".hidden", "_hidden.json"}, {"..zwei", "_.zwei.json"},
        {"a:b\\c", "a-b-c.json"},          {"\u00a0Arbeit 2.0\u3000", "Arbeit 2.0.json"},
    };
    for (const Fall& f : faelle) EXPECT_EQ(layout::profile_path(f.name), base / "profiles" / f.datei) << f.name;
    ::unsetenv("HOME");
    EXPECT_EQ(layout::layout_path(), fs::path(".") / "Library" / "Application Support" / "Kavolind" / "layout.json");
}

TEST_F(Layout, ProfileNamesAndCollisions) {
    auto b = layout::save_profile("  Büro/Mac  ");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->fenster, 3u);
    const fs::path datei = layout::support_dir() / "profiles" / "Büro-Mac.json";
    ASSERT_TRUE(fs::exists(datei));
    EXPECT_EQ((*layout::read(datei))["profile"], "Büro/Mac");
    EXPECT_EQ((*layout::read(datei))["reason"], "profil");
    EXPECT_TRUE(layout::profile_exists("Büro:Mac"));
    EXPECT_EQ(layout::load_profile("Büro/Mac")->at("profile"), "Büro/Mac");

    ASSERT_TRUE(layout::save_profile(".hidden"));
    EXPECT_TRUE(fs::exists(layout::support_dir() / "profiles" / "_hidden.json"));

    ASSERT_TRUE(layout::save_profile("A/B"));
    auto kollision = layout::save_profile("A:B");
    ASSERT_FALSE(kollision);
    EXPECT_EQ(kollision.error(), "„A:B“ ergäbe dieselbe Datei wie das Profil „A/B“");
    EXPECT_EQ(layout::gleiche_datei_wie(" A:B "), std::optional<std::string>("A/B"));
    EXPECT_EQ(layout::gleiche_datei_wie("A/B"), std::nullopt);
    EXPECT_TRUE(layout::save_profile("A/B"));  // the same name overwrites without a word
    EXPECT_EQ(layout::save_profile(" \t ").error(), "Profilname fehlt");

    auto liste = layout::list_profiles();
    std::vector<std::string> namen;
    for (const auto& p : liste) namen.push_back(p.name);
    EXPECT_EQ(namen, (std::vector<std::string>{".hidden", "A/B", "Büro/Mac"}));
    EXPECT_EQ(liste[2].fenster, 3u);
    EXPECT_FALSE(liste[2].ts.empty());
}

TEST_F(Layout, Listing) {
    const fs::path ordner = layout::support_dir() / "profiles";
    schreibe(ordner / "notes.txt", R"({"profile":"Notizen"})");
    schreibe(ordner / "Alt.JSON", R"({"profile":"Alt"})");
    schreibe(ordner / "ohne-name.json", R"({"ts":"2024-05-03T12:00:00+02:00"})");
    schreibe(ordner / "kaputt.json", R"({"profile":)");
    schreibe(ordner / "zahl.json", R"([1,2,3])");
    schreibe(ordner / "b.json", R"({"profile":"bär"})");
    schreibe(ordner / "B2.json", R"({"profile":"Bär"})");
    auto liste = layout::list_profiles();
    std::vector<std::string> namen;
    for (const auto& p : liste) namen.push_back(p.name);
    ASSERT_EQ(namen.size(), 4u);
    EXPECT_EQ(namen[3], "zahl");
    EXPECT_EQ(namen[2], "ohne-name");
    EXPECT_EQ(liste[2].ts, "2024-05-03T12:00:00+02:00");
    EXPECT_EQ(liste[3].fenster, 0u);
    std::vector<std::string> baeren(namen.begin(), namen.begin() + 2);
    std::ranges::sort(baeren);
    EXPECT_EQ(baeren, (std::vector<std::string>{"Bär", "bär"}));
    EXPECT_TRUE(layout::gleiche_datei_wie("zahl") == std::nullopt);
}

TEST_F(Layout, LoadAndDeleteErrors) {
    EXPECT_EQ(layout::load_profile("Fehlt").error(), "Profil „Fehlt“ nicht gefunden");
    EXPECT_EQ(layout::delete_profile("Fehlt").error(), "Profil „Fehlt“ nicht gefunden");
    EXPECT_FALSE(layout::profile_exists("Fehlt"));
    EXPECT_EQ(layout::list_profiles().size(), 0u);
    ASSERT_TRUE(layout::save_profile("Weg"));
    ASSERT_TRUE(layout::delete_profile(" Weg "));
    EXPECT_FALSE(layout::profile_exists("Weg"));
    EXPECT_EQ(layout::load().error(), "layout.json fehlt");
}

// The disk refusing a read, at the opening or at a later read, is named with the system's
// reason; the file is read again once the fault is gone.
TEST_F(Layout, LesefehlerDerPlatteWerdenGenannt) {
    schreibe(layout::layout_path(), R"({"windows":[]})");
    for (int nach : {0, 1}) {
        SCOPED_TRACE(nach == 0 ? "beim Öffnen" : "beim Lesen");
        sim::datei::Fehlerplan plan;
        plan.schritt = sim::datei::Schritt::Lesen;
        plan.code = EIO;
        plan.nach = nach;
        sim::datei::setzen(plan);
        const auto r = layout::load();
        const int aufrufe = sim::datei::aufrufe(sim::datei::Schritt::Lesen);
        sim::datei::zuruecksetzen();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "layout.json lässt sich nicht lesen: Input/output error");
        EXPECT_EQ(aufrufe, nach + 1);
        EXPECT_TRUE(layout::load());
    }
}

TEST_F(Layout, BadFilesGiveErrorsAndNeverCrash) {
    const fs::path p = layout::layout_path();
    struct Fall {
        const char* name;
        std::string bytes;
        std::string fehler_beginnt;  // empty: parse error without the path
    };
    const Fall faelle[] = {
        {"truncated", R"({"displays":[{"id":1},)", ""},
        {"empty", "", ""},
        {"not UTF-8", "{\"title\":\"B\xfcro\"}", "layout.json ist kein gültiges UTF-8"},
        {"trailing text", "{} x", ""},
        {"NUL after the value", std::string("{}\0", 3), ""},
    };
    for (const Fall& f : faelle) {
        schreibe(p, f.bytes);
        auto r = layout::load();
        ASSERT_FALSE(r) << f.name;
        if (f.fehler_beginnt.empty())
            EXPECT_EQ(r.error().find(p.string()), std::string::npos) << f.name << ": " << r.error();
        else
            EXPECT_EQ(r.error(), f.fehler_beginnt) << f.name;
        EXPECT_FALSE(r.error().empty());
        EXPECT_TRUE(text::gueltiges_utf8(r.error())) << f.name;
    }
    fs::create_directories(layout::support_dir() / "ordner.json");
    EXPECT_EQ(layout::read(layout::support_dir() / "ordner.json").error(),
              "ordner.json ist ein Ordner");

    // Wrong types are not errors: such a layout simply holds no restorable windows.
    schreibe(p, R"({"windows":"viele","spaces":{"a":1},"displays":7})");
    ASSERT_TRUE(layout::load());
    EXPECT_TRUE(restore::windows_of(*layout::load()).empty());
    schreibe(p, R"([[[[1]]]])");
    EXPECT_TRUE(restore::windows_of(*layout::load()).empty());

    // Deep nesting is refused when read: every later copy, comparison or write of such a value
    // would recurse once per level and overflow the stack.
    schreibe(p, std::string(100000, '[') + std::string(100000, ']'));
    auto tief = layout::load();
    ASSERT_FALSE(tief);
    EXPECT_NE(tief.error().find("layout.json ist beschädigt (Zeile 1, Spalte 129)"), std::string::npos) << tief.error();
    EXPECT_NE(tief.error().find("mehr als 128 Ebenen verschachtelt"), std::string::npos) << tief.error();
    // 128 levels are read; brackets inside strings do not count.
    const std::string innen =
        R"({"a":"[[[{{\"","b":)" + std::string(125, '[') + "1" + std::string(125, ']') + "}";
    schreibe(p, R"({"windows":[)" "\n" + innen + "]}");
    auto genug = layout::load();
    ASSERT_TRUE(genug) << genug.error();
    schreibe(p, R"({"windows":[)" "\n[" + innen + "]]}");
    auto eins_zu_viel = layout::load();
    ASSERT_FALSE(eins_zu_viel);
    EXPECT_NE(eins_zu_viel.error().find("(Zeile 2, Spalte 145)"), std::string::npos) << eins_zu_viel.error();
    // A copy of what was read, as every consumer makes, is safe.
    json kopie = *genug;
    EXPECT_EQ(kopie, *genug);

    // A huge file is refused before it is read into memory.
    {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << "[";
        out.seekp((64 << 20) + 10);
        out << "]";
    }
    auto riesig = layout::load();
    ASSERT_FALSE(riesig);
    EXPECT_TRUE(riesig.error().starts_with("layout.json ist zu groß")) << riesig.error();
}

TEST_F(Layout, CheckedSaveRefusals) {
    struct Fall {
        int vorher;
        int jetzt;
        bool pruefung;
        std::optional<std::string> meldung;  // nothing: written
    };
    const Fall faelle[] = {
        {10, 4, false, std::nullopt},
        {10, 4, true, "nur 4 von 10 Fenstern erfasst, die Apps schließen wohl schon"},
        {10, 5, false, std::nullopt},
        {10, 5, true, std::nullopt},
        {3, 0, false, "keine Fenster erfasst, der Stand mit 3 Fenstern bleibt"},
        {3, 0, true, "keine Fenster erfasst, der Stand mit 3 Fenstern bleibt"},
        {0, 0, true, std::nullopt},
        {-1, 0, true, std::nullopt},  // no stored layout
    };
    for (const Fall& f : faelle) {
        std::error_code ec;
        fs::remove(layout::layout_path(), ec);
        if (f.vorher >= 0) {
            fenster(f.vorher);
            ASSERT_TRUE(layout::save_geprueft("Sperren", false));
        }
        const std::string alt = f.vorher >= 0 ? inhalt(layout::layout_path()) : "";
        fenster(f.jetzt);
        auto s = layout::save_geprueft("Ausschalten", f.pruefung);
        ASSERT_TRUE(s) << s.error();
        const std::string wo = std::to_string(f.vorher) + "/" + std::to_string(f.jetzt);
        if (f.meldung) {
            ASSERT_FALSE(s->gesichert()) << wo;
            EXPECT_EQ(std::get<layout::Sicherung::Behalten>(s->ergebnis).meldung, *f.meldung);
            EXPECT_EQ(inhalt(layout::layout_path()), alt) << wo;
        } else {
            ASSERT_TRUE(s->gesichert()) << wo;
            const auto& g = std::get<layout::Sicherung::Gesichert>(s->ergebnis);
            EXPECT_EQ(g.fenster, static_cast<std::size_t>(f.jetzt));
            EXPECT_EQ(*layout::load(), g.snapshot) << wo;
            EXPECT_EQ(g.snapshot["reason"], "Ausschalten");
        }
    }
}

TEST_F(Layout, CheckedSaveOverAnUnreadableLayoutWrites) {
    schreibe(layout::layout_path(), "{kaputt");
    auto s = layout::save_geprueft("regelmäßig", true);
    ASSERT_TRUE(s && s->gesichert());
    EXPECT_TRUE(layout::load());
}

TEST_F(Layout, MissingPrivateFunctionsStillWriteALayout) {
    welt->welt.stoerungen.skylight_fehlt = true;
    ffi::skylight::vergessen();
    auto s = layout::save_geprueft("regelmäßig", false);
    ASSERT_TRUE(s && s->gesichert());
    auto l = layout::load();
    ASSERT_TRUE(l);
    EXPECT_EQ((*l)["spaces"], "SkyLight-Funktion nicht verfügbar");
    EXPECT_EQ(std::get<layout::Sicherung::Gesichert>(s->ergebnis).fenster, 0u);
}

TEST_F(Layout, ReadOnlySupportFolder) {
    ASSERT_TRUE(layout::save_geprueft("regelmäßig", false));
    const std::string alt = inhalt(layout::layout_path());
    sim::datei::Fehlerplan plan;
    plan.schreibgeschuetzt = layout::support_dir();
    fenster(5);
    sim::datei::setzen(plan);
    auto s = layout::save_geprueft("regelmäßig", false);
    ASSERT_FALSE(s);
    // The layout it would replace cannot be kept in the history: it stays, and the error says why.
    EXPECT_TRUE(s.error().starts_with("Verlauf: ")) << s.error();
    EXPECT_TRUE(s.error().ends_with(" regelmäßig.json: keine Berechtigung")) << s.error();
    EXPECT_EQ(inhalt(layout::layout_path()), alt);
    EXPECT_TRUE(reste(layout::support_dir()).empty());
}

TEST_F(Layout, ParentThatIsAFile) {
    schreibe(home.ordner / "Library" / "Application Support", "keine Mappe");
    auto r = layout::atomar_schreiben(layout::layout_path(), "{}");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(layout::layout_path().string() + ": ")) << r.error();
}

TEST_F(Layout, FailureAtEveryStepKeepsThePreviousFile) {
    const fs::path p = layout::layout_path();
    ASSERT_TRUE(layout::atomar_schreiben(p, "ALT"));
    for (Schritt s : {Schritt::OrdnerAnlegen, Schritt::Oeffnen, Schritt::Schreiben, Schritt::Sichern,
                      Schritt::Umbenennen}) {
        sim::datei::Fehlerplan plan;
        plan.schritt = s;
        plan.code = ENOSPC;
        sim::datei::setzen(plan);
        auto r = layout::atomar_schreiben(p, std::string(100000, 'x'));
        sim::datei::zuruecksetzen();
        ASSERT_FALSE(r) << static_cast<int>(s);
        EXPECT_EQ(r.error(), p.string() + ": No space left on device");
        EXPECT_EQ(inhalt(p), "ALT") << static_cast<int>(s);
        EXPECT_TRUE(reste(p.parent_path()).empty()) << static_cast<int>(s);
    }
    // A failing second write (after a partial first one) leaves no half file either.
    sim::datei::Fehlerplan plan;
    plan.schritt = Schritt::Schreiben;
    plan.nach = 1;
    plan.hoechstens = 10;
    sim::datei::setzen(plan);
    EXPECT_FALSE(layout::atomar_schreiben(p, "NEU-UND-LAENGER-ALS-ZEHN"));
    EXPECT_EQ(inhalt(p), "ALT");
    EXPECT_TRUE(reste(p.parent_path()).empty());
}

TEST_F(Layout, FolderThatCannotBeFlushedStillCountsAsWritten) {
    // Once the rename is done the target is the complete new file; reporting a failure then
    // would tell the caller the old content is still in place.
    const fs::path p = layout::layout_path();
    ASSERT_TRUE(layout::atomar_schreiben(p, "ALT"));
    sim::datei::Fehlerplan plan;
    plan.schritt = Schritt::OrdnerSichern;
    plan.code = EINVAL;
    sim::datei::setzen(plan);
    auto r = layout::atomar_schreiben(p, "NEU");
    EXPECT_TRUE(r) << r.error();
    EXPECT_EQ(sim::datei::aufrufe(Schritt::OrdnerSichern), 1);
    EXPECT_EQ(inhalt(p), "NEU");
    EXPECT_TRUE(reste(p.parent_path()).empty());
}

TEST_F(Layout, PartialAndInterruptedWritesComplete) {
    const fs::path p = layout::layout_path();
    sim::datei::Fehlerplan plan;
    plan.hoechstens = 7;
    plan.unterbrechungen = 3;
    sim::datei::setzen(plan);
    const std::string bytes(1000, 'k');
    ASSERT_TRUE(layout::atomar_schreiben(p, bytes));
    EXPECT_EQ(inhalt(p), bytes);
    EXPECT_EQ(sim::datei::aufrufe(Schritt::OrdnerSichern), 1);  // the folder is flushed after the rename

    plan = {};
    plan.null_bytes = true;
    sim::datei::setzen(plan);
    auto r = layout::atomar_schreiben(p, "neu");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), p.string() + ": failed to write whole buffer");
    EXPECT_EQ(inhalt(p), bytes);
}

// Another process of the user plants links at the temporary names the writer used to take
// (".layout.json.PID-N.tmp", N counting up): the writer follows none of them, and the file they
// point to stays as it was.
TEST_F(Layout, VerweiseAnTemporaerenNamenWerdenNichtGefolgt) {
    const fs::path p = layout::layout_path();
    ASSERT_TRUE(layout::atomar_schreiben(p, "1"));
    const fs::path opfer = p.parent_path().parent_path() / "Dokument.txt";
    { std::ofstream(opfer) << "Brief"; }
    for (int n = 0; n < 200; ++n)
        fs::create_symlink(opfer, p.parent_path() / (".layout.json." + std::to_string(::getpid()) + "-" +
                                                     std::to_string(n) + ".tmp"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(layout::atomar_schreiben(p, "2"));
    EXPECT_EQ(inhalt(p), "2");
    EXPECT_EQ(inhalt(opfer), "Brief");
    std::size_t verweise = 0;
    for (const auto& e : fs::directory_iterator(p.parent_path())) verweise += e.is_symlink();
    EXPECT_EQ(verweise, 200u);  // each still there, untouched, and nothing else left behind
    EXPECT_EQ(std::distance(fs::directory_iterator(p.parent_path()), fs::directory_iterator()), 201);
}

// The port's opening calls never go through a link: a new file is new (a link there is
// "already there"), and the log's append refuses a link.
TEST_F(Layout, NeueDateiUndAnhaengenFolgenKeinemVerweis) {
    const fs::path ordner = layout::support_dir();
    fs::create_directories(ordner);
    const fs::path opfer = ordner.parent_path() / "Dokument.txt";
    { std::ofstream(opfer) << "Brief"; }
    fs::create_symlink(opfer, ordner / "verweis");
    EXPECT_EQ(ffi::datei::oeffnen_neu(ordner / "verweis"), std::unexpected(EEXIST));
    EXPECT_EQ(ffi::datei::oeffnen_anhaengen(ordner / "verweis"), std::unexpected(ELOOP));
    EXPECT_EQ(inhalt(opfer), "Brief");
    // A link in place of the support folder: the writer stops and writes nothing where it leads.
    const fs::path woanders = ordner.parent_path() / "woanders";
    fs::create_directories(woanders);
    fs::remove_all(ordner);
    fs::create_directory_symlink(woanders, ordner);
    EXPECT_EQ(layout::atomar_schreiben(layout::layout_path(), "x").error(),
              layout::layout_path().string() + ": " + ordner.string() + " ist ein Verweis, kein Ordner");
    EXPECT_TRUE(fs::is_empty(woanders));
}

// Every file call of the atomic writer fails in turn (once, and from then on): afterwards the
// target is the old file or the new one, whole, a passing fault leaves no temporary file, and
// the next write goes through.
TEST_F(Layout, JederAufrufDesSchreibersDarfScheitern) {
    const fs::path p = layout::layout_path();
    const std::string alt = "{\"alt\":1}", neu = std::string(5000, 'n');
    for (bool mit_alter_datei : {true, false}) {
        SCOPED_TRACE(mit_alter_datei ? "über alter Datei" : "ohne alte Datei");
        std::expected<void, std::string> r;
        const int aufrufe = schreibstoerung::jeder_aufruf(
            [&] {
                fs::remove_all(layout::support_dir());
                if (mit_alter_datei) ASSERT_TRUE(layout::atomar_schreiben(p, alt));
            },
            [&] { r = layout::atomar_schreiben(p, neu); },
            [&](int, bool bleibend) {
                const auto da = fs::exists(p) ? std::optional(inhalt(p)) : std::nullopt;
                if (r) {
                    EXPECT_EQ(da, neu);
                } else {
                    EXPECT_TRUE(da == neu || da == (mit_alter_datei ? std::optional(alt) : std::nullopt))
                        << r.error();
                    EXPECT_TRUE(r.error().starts_with(p.string() + ": ")) << r.error();
                }
                // A passing fault leaves nothing behind; on a disk that keeps failing the
                // temporary file cannot be removed either, and the next write still goes through.
                if (!bleibend) EXPECT_EQ(reste(p.parent_path()), std::vector<std::string>{});
                auto danach = layout::atomar_schreiben(p, neu);
                EXPECT_TRUE(danach) << danach.error();
                EXPECT_EQ(inhalt(p), neu);
            });
        EXPECT_GE(aufrufe, 5);  // folder, file, write, flush, rename, folder flush: each was met
    }
}

TEST(LayoutZufall, NamenSindVerschiedenUndUnauffaellig) {
    std::set<std::string> namen;
    for (int i = 0; i < 1000; ++i) {
        const std::string n = layout::zufallsname();
        EXPECT_EQ(n.size(), 11u);
        EXPECT_EQ(n.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_-"),
                  std::string::npos);
        namen.insert(n);
    }
    EXPECT_EQ(namen.size(), 1000u);
}

// The atomic writer interrupted at each of its steps: afterwards the target is the old file or
// the new one, whole (or still absent when there was none), and no temporary file is left.
TEST_F(Layout, InterruptionAtEachStepLeavesOldOrNewWhole) {
    const fs::path p = layout::layout_path();
    const std::string alt = "{\"alt\":1}", neu = std::string(5000, 'n');
    for (bool mit_alter_datei : {true, false}) {
        for (const auto& f : schreibstoerung::faelle(p.parent_path())) {
            SCOPED_TRACE(fmt::format("{}, {}", f.name, mit_alter_datei ? "über alter Datei" : "ohne alte Datei"));
            fs::remove_all(layout::support_dir());
            if (mit_alter_datei) ASSERT_TRUE(layout::atomar_schreiben(p, alt));
            sim::datei::setzen(f.plan);
            auto r = layout::atomar_schreiben(p, neu);
            sim::datei::zuruecksetzen();
            if (f.neu) {
                EXPECT_TRUE(r) << r.error();
                EXPECT_EQ(inhalt(p), neu);
            } else {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error(), p.string() + ": " + f.fehler);
                if (mit_alter_datei)
                    EXPECT_EQ(inhalt(p), alt);
                else
                    EXPECT_FALSE(fs::exists(p));
            }
            EXPECT_EQ(reste(p.parent_path()), std::vector<std::string>{});
        }
    }
}

// ---- A layout per monitor set ----

TEST(LayoutMonitorsatz, AktiveUuidsSortiertOhneDoppelte) {
    struct Fall {
        const char* name;
        const char* dokument;
        std::vector<std::string> satz;
    };
    const Fall faelle[] = {
        {"sortiert, doppelt einmal", R"({"displays":[{"uuid":"B","active":true},{"uuid":"A","active":true},{"uuid":"B","active":true}]})",
         {"A", "B"}},
        {"inaktiv, ohne UUID und schlafend", R"({"displays":[{"uuid":"A","active":false},{"active":true},{"uuid":"C","active":true,"asleep":true}]})",
         {"C"}},
        {"keine Liste", R"({"windows":[]})", {}},
        {"keine lesbare Liste", R"({"displays":"x"})", {}},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(layout::monitorsatz(json::parse(f.dokument)), f.satz);
    }
    // The key names the set: stable, and different for another set or another split of the bytes.
    EXPECT_EQ(layout::satz_schluessel({"A", "B"}), layout::satz_schluessel({"A", "B"}));
    EXPECT_NE(layout::satz_schluessel({"A", "B"}), layout::satz_schluessel({"AB"}));
    EXPECT_NE(layout::satz_schluessel({"A"}), layout::satz_schluessel({"A", "B"}));
    EXPECT_EQ(layout::satz_schluessel({}).size(), 16u);
}

// Docked, undocked, docked again: each set's save keeps the other set's layout in its own file,
// and the switch makes the connected set's layout layout.json again.
TEST_F(Layout, JederMonitorsatzBehaeltSeinLayout) {
    ASSERT_TRUE(layout::save_geprueft("Sperren", false));
    const std::string allein = inhalt(layout::layout_path());
    const std::vector<std::string> buero{"UUID-BUERO"}, beide{"UUID-BUERO", "UUID-ZWEI"};
    {
        sim::Display zwei = welt->welt.displays[0];
        zwei.id = 2;
        zwei.uuid = "UUID-ZWEI";
        zwei.main = false;
        zwei.bounds = {1440, 0, 1440, 900};
        zwei.desktops = {{7, false}};
        zwei.gezeigt = 7;
        welt->welt.displays.push_back(zwei);
        welt->welt.fenster[0].bounds.x = 1500;
        welt->welt.fenster[0].desktop = 7;
    }
    EXPECT_FALSE(layout::layout_des_satzes(beide)) << "noch keins für beide";
    ASSERT_TRUE(layout::save_geprueft("regelmäßig", false));
    const std::string zu_zweit = inhalt(layout::layout_path());
    EXPECT_EQ(layout::monitorsatz(json::parse(zu_zweit)), beide);
    EXPECT_EQ(inhalt(layout::satz_pfad(buero)), allein) << "das Layout des Büros liegt bei seinem Satz";
    ASSERT_TRUE(layout::layout_des_satzes(buero));
    EXPECT_EQ(*layout::layout_des_satzes(buero), json::parse(allein));

    EXPECT_EQ(layout::satz_uebernehmen(beide), layout::Satzwechsel::Passt);
    EXPECT_EQ(layout::satz_uebernehmen({"UUID-FREMD"}), layout::Satzwechsel::Keins);
    EXPECT_EQ(inhalt(layout::layout_path()), zu_zweit) << "ohne Layout des Satzes bleibt layout.json";
    EXPECT_EQ(layout::satz_uebernehmen(buero), layout::Satzwechsel::Uebernommen);
    EXPECT_EQ(inhalt(layout::layout_path()), allein);
    EXPECT_EQ(inhalt(layout::satz_pfad(beide)), zu_zweit);
    EXPECT_EQ(layout::satz_uebernehmen(beide), layout::Satzwechsel::Uebernommen);
    EXPECT_EQ(inhalt(layout::layout_path()), zu_zweit);
    EXPECT_EQ(inhalt(layout::satz_pfad(buero)), allein) << "der Wechsel überschreibt keinen anderen Satz";

    // A damaged set file is named and changes nothing.
    schreibe(layout::satz_pfad(buero), "{");
    auto kaputt = layout::satz_uebernehmen(buero);
    ASSERT_FALSE(kaputt);
    EXPECT_NE(kaputt.error().find(".json ist kein gespeichertes Layout"), std::string::npos) << kaputt.error();
    EXPECT_EQ(inhalt(layout::layout_path()), zu_zweit);
}

// The shrink test of a save compares with the layout of the same monitors, not with another
// set's.
TEST_F(Layout, SchrumpfPruefungVergleichtMitDemselbenSatz) {
    fenster(10);
    ASSERT_TRUE(layout::save_geprueft("Sperren", false));
    json fremd = json::parse(inhalt(layout::layout_path()));
    // layout.json of another set with 10 windows; this set saved 3 before.
    fenster(3);
    ASSERT_TRUE(layout::save_geprueft("Sperren", false));
    fremd["displays"][0]["uuid"] = "UUID-ANDERS";
    ASSERT_TRUE(layout::write(layout::layout_path(), fremd));
    auto s = layout::save_geprueft("Ausschalten", true);
    ASSERT_TRUE(s) << s.error();
    EXPECT_TRUE(s->gesichert()) << "nicht mit den 10 Fenstern der anderen Monitore verglichen";
    EXPECT_EQ(layout::monitorsatz(json::parse(inhalt(layout::satz_pfad({"UUID-ANDERS"})))),
              std::vector<std::string>{"UUID-ANDERS"});
}

// A layout.json saved before the sets were kept apart (no display list) counts as any set's, and
// a set file that cannot be written keeps layout.json.
TEST_F(Layout, AltesLayoutUndUnschreibbarerSatzordner) {
    schreibe(layout::layout_path(), R"({"windows":[]})");
    EXPECT_EQ(layout::satz_uebernehmen({"UUID-BUERO"}), layout::Satzwechsel::Passt);
    ASSERT_TRUE(layout::save_geprueft("Sperren", false));
    EXPECT_FALSE(fs::exists(layout::saetze_ordner()));

    json fremd = json::parse(inhalt(layout::layout_path()));
    fremd["displays"][0]["uuid"] = "UUID-ANDERS";
    ASSERT_TRUE(layout::write(layout::layout_path(), fremd));
    const std::string vorher = inhalt(layout::layout_path());
    schreibe(layout::saetze_ordner(), "eine Datei, kein Ordner");
    auto s = layout::save_geprueft("regelmäßig", false);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find("layout.json nicht für seine Monitore aufbewahrt"), std::string::npos) << s.error();
    EXPECT_EQ(inhalt(layout::layout_path()), vorher);
}
