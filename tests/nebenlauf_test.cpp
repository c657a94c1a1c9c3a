// Everything that runs by itself, at once, on one simulated Mac: the login wait with its
// restore, the periodic saver, the save on lock, the unlock wait with its restore, the
// new-window watcher with its rule jobs and the scene check with the profile restore it starts.
// Each run takes a scheduler seed (which ready thread or due world event goes next) and shifts
// the user's and the system's actions by a few milliseconds drawn from the same seed, so that
// the program's own rhythms (the 0.2 s timer, the 500 ms and 1 s polls, the minute of the
// saver) meet them in ever other phases. Every seed must end in the same world and the same
// files, with no thread stuck and no internal fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "app_umgebung.h"
#include "layout.h"
#include "ax.h"
#include "mac.h"
#include "restore_lesen.h"
#include "snapshot.h"
#include "spaces_wechsel.h"
#include "zeit.h"
#include "sim/prozess.h"
#include "sim/ui_aktionen.h"

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// "Eins" (UUID-A, main, desktops 1, 2, 3) and "Zwei" (UUID-B to its right, desktops 11, 12).
// Notizen and Safari have windows on four desktops; Mail is installed, not running; the Dock
// serves Mission Control.
json welt_json() {
    return json::parse(R"({
      "displays": [
        {"id": 1, "uuid": "UUID-A", "name": "Eins", "main": true, "menu_bar": 25,
         "bounds": {"x": 0, "y": 0, "w": 1920, "h": 1080},
         "desktops": [{"id": 1}, {"id": 2}, {"id": 3}], "shown": 1},
        {"id": 2, "uuid": "UUID-B", "name": "Zwei", "menu_bar": 25,
         "bounds": {"x": 1920, "y": 0, "w": 2560, "h": 1440},
         "desktops": [{"id": 11}, {"id": 12}], "shown": 11}],
      "apps": [
        {"pid": 800, "bundle": "com.apple.finder", "name": "Finder"},
        {"pid": 600, "bundle": "com.example.notes", "name": "Notizen", "windows": [
          {"id": 300, "title": "Notiz A", "bounds": {"x": 100, "y": 100, "w": 700, "h": 500}, "desktop": 1},
          {"id": 301, "title": "Notiz B", "bounds": {"x": 300, "y": 200, "w": 800, "h": 600}, "desktop": 2},
          {"id": 302, "title": "Notiz C", "bounds": {"x": 2100, "y": 150, "w": 900, "h": 700}, "desktop": 11}]},
        {"pid": 610, "bundle": "com.apple.Safari", "name": "Safari", "windows": [
          {"id": 310, "title": "Start", "bounds": {"x": 2400, "y": 300, "w": 1200, "h": 800}, "desktop": 12},
          {"id": 311, "title": "Lesen", "bounds": {"x": 900, "y": 300, "w": 800, "h": 600}, "desktop": 1}]},
        {"pid": 700, "bundle": "com.apple.dock", "name": "Dock"}],
      "installed": [{"bundle": "com.example.mail", "name": "Mail", "launch_delay": 1,
        "windows": [{"title": "Eingang", "bounds": {"x": 150, "y": 120, "w": 700, "h": 500}},
                    {"title": "Entwurf", "bounds": {"x": 250, "y": 180, "w": 600, "h": 400}}]}]})");
}

json regel(const std::string& uuid, const std::string& name, std::int64_t space_id, std::uint64_t idx,
           std::array<double, 4> platz) {
    return {{"app", "Mail"}, {"bundle", "com.example.mail"}, {"monitor", uuid}, {"monitor_name", name},
            {"platz", platz}, {"space_id", space_id}, {"space_idx", idx}};
}

// One display alone: Mail's first window to the second desktop of "Eins". Both displays: to the
// second desktop of "Zwei", and the profile "Doppel" comes back.
json szenen_json() {
    return json::array(
        {{{"name", "Allein"}, {"monitore", {"UUID-A"}}, {"monitor_namen", {"Eins"}}, {"profil", nullptr},
          {"regeln", {regel("UUID-A", "Eins", 2, 1, {0.1, 0.1, 0.5, 0.6})}}},
         {{"name", "Doppel"}, {"monitore", {"UUID-A", "UUID-B"}}, {"monitor_namen", {"Eins", "Zwei"}},
          {"profil", "Doppel"}, {"regeln", {regel("UUID-B", "Zwei", 12, 1, {0.25, 0.1, 0.5, 0.8})}}}});
}

// What the user and the system do, at these instants (plus the seed's shift of up to
// `VERSATZ`).
constexpr auto VERSATZ = 250ms;
constexpr auto SPERREN = 75s;  // the lock's save writes the final layout.json
constexpr auto ENDE = 220s;
struct Handlung {
    ffi::Dauer wann;
    const char* was;
    std::function<void(app_test::Umgebung&)> tun;
};

void pruefe(const std::expected<void, std::string>& r, std::vector<std::string>& fehler, const char* was) {
    if (!r) fehler.push_back(fmt::format("{}: {}", was, r.error()));
}

std::vector<Handlung> ablauf(std::vector<std::string>& fehler) {
    auto f = [&fehler](const char* was, auto aktion) {
        return [&fehler, was, aktion](app_test::Umgebung&) { pruefe(aktion(), fehler, was); };
    };
    auto ohne_fehler = [](auto aktion) {
        return [aktion](app_test::Umgebung&) { aktion(); };
    };
    return {
        // During the login wait: Mail starts and its rule ("Doppel") places its first window.
        {5s, "Mail startet", f("Mail startet", [] { return sim::app_starten("com.example.mail"); })},
        // The lock saves; asleep, "Zwei" loses its windows to the shuffle; Mail quits meanwhile.
        {SPERREN, "Sperren", ohne_fehler([] { sim::handlung::sperren(); })},
        {78s, "Zwei schläft", f("Zwei schläft", [] { return sim::handlung::display_schlaf("UUID-B"); })},
        {80s, "Verwürfeln", ohne_fehler([] { sim::handlung::verwuerfeln(77); })},
        {83s, "Zwei wacht", f("Zwei wacht", [] { return sim::handlung::display_wach("UUID-B"); })},
        {90s, "Mail endet", f("Mail endet", [] { return sim::app_beenden("com.example.mail"); })},
        // Unlocked twice in a row: only the second wait restores.
        {100s, "Entsperren", ohne_fehler([] { sim::handlung::entsperren(); })},
        {101s, "Entsperren", ohne_fehler([] { sim::handlung::entsperren(); })},
        // After the unlock restore: Mail again, its first window once more to the rule's place.
        {115s, "Mail startet", f("Mail startet", [] { return sim::app_starten("com.example.mail"); })},
        // "Zwei" unplugged: scene "Allein"; Mail restarted under its rule there.
        {130s, "Zwei ab", f("Zwei ab", [] { return sim::handlung::display_ab("UUID-B"); })},
        {155s, "Mail endet", f("Mail endet", [] { return sim::app_beenden("com.example.mail"); })},
        {160s, "Mail startet", f("Mail startet", [] { return sim::app_starten("com.example.mail"); })},
        // "Zwei" back with one new desktop: scene "Doppel" restores its profile, adding a desktop.
        {175s, "Zwei an", f("Zwei an", [] { return sim::handlung::display_an("UUID-B"); })},
    };
}

// Where every window is: display, desktop index on it, frame; the desktop each display shows.
json weltbild(const sim::Welt& w) {
    json fenster = json::object();
    for (const auto& f : w.fenster) {
        const sim::App* app = w.app(f.pid);
        if (!app || f.ebene != sim::EBENE_NORMAL) continue;
        json e{{"frame", {f.bounds.x, f.bounds.y, f.bounds.w, f.bounds.h}}, {"minimiert", f.minimiert}};
        if (const sim::Display* d = w.display_von(f)) {
            e["display"] = d->uuid.value_or("?");
            if (f.alle) {
                e["desktop"] = "alle";
            } else if (f.desktop) {
                const auto& ds = w.desktops_von(*d);
                auto it = std::ranges::find_if(ds, [&](const sim::Desktop& x) { return x.id == *f.desktop; });
                e["desktop"] = it == ds.end() ? json(nullptr) : json(it - ds.begin());
            }
        }
        fenster[fmt::format("{} – {}", app->name, f.titel.value_or(""))] = e;
    }
    json gezeigt = json::object();
    for (const auto& d : w.displays) {
        if (!d.online) continue;
        const auto& ds = w.desktops_von(d);
        auto it = std::ranges::find_if(ds, [&](const sim::Desktop& x) { return x.id == w.gezeigt_auf(d); });
        gezeigt[d.uuid.value_or("?")] = {{"desktops", ds.size()}, {"gezeigt", it - ds.begin()}};
    }
    return {{"fenster", fenster}, {"displays", gezeigt}};
}

std::map<std::string, std::string> dateien(const std::filesystem::path& ordner) {
    std::map<std::string, std::string> m;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(ordner, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream f(it->path(), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        m[std::filesystem::relative(it->path(), ordner).string()] = s.str();
    }
    return m;
}

struct Ergebnis {
    json welt;
    std::map<std::string, std::string> dateien;
    std::vector<std::string> fehler;
    std::string protokoll;
    json profil;  // the profile "Doppel" as saved at the start
    std::string sperrzeit;  // the lock's instant (shifted by the seed) as the layout writes it
    // The title of Mail's window that opened first at its last start (the lowest number: a
    // number is never given out twice, and each later window gets a larger one).
    std::string mail_zuerst;
};

// Threads that may wait without a deadline at the end: the queues' receivers.
const std::set<std::string> RUHENDE = {"wache", "anordner"};

Ergebnis lauf(std::uint64_t seed) {
    Ergebnis e;
    auto w = sim::Welt::aus_json(welt_json());
    if (!w) {
        e.fehler.push_back(w.error());
        return e;
    }
    app_test::Umgebung u(std::move(*w), seed);
    std::filesystem::create_directories(u.support());
    std::ofstream(u.support() / "szenen.json") << szenen_json().dump();

    // The good layout, as the profile of "Doppel" and as the last lock's save.
    pruefe(u.rt->ausfuehren([&] {
        snapshot::refresh_screen_names();
        if (auto p = layout::save_profile("Doppel"); !p) e.fehler.push_back(p.error());
        if (auto l = layout::save_geprueft("Sperren", false); !l) e.fehler.push_back(l.error());
    }),
           e.fehler, "Vorbereitung");
    if (auto p = layout::load_profile("Doppel")) e.profil = *p;

    // Logged in again, the windows are not where they were.
    {
        std::lock_guard lk(sim::Welt::sperre());
        auto& welt = u.welt;
        welt.fenster_nr(301)->desktop = 1;
        welt.fenster_nr(301)->bounds = {50, 60, 800, 600};
        welt.fenster_nr(310)->desktop = 2;
        welt.fenster_nr(310)->bounds = {100, 100, 1200, 800};
        welt.fenster_nr(302)->desktop = 12;
    }
    sim::handlung::verwuerfeln(5);

    std::mt19937_64 zufall(seed ^ 0x9e3779b97f4a7c15ull);
    for (auto& h : ablauf(e.fehler)) {
        const auto versatz = std::chrono::milliseconds(
            std::uniform_int_distribution<std::int64_t>(0, VERSATZ.count())(zufall));
        u.rt->planen(ffi::Instant{} + h.wann + versatz, [&u, tun = h.tun] { tun(u); }, h.was);
        if (h.wann == SPERREN) e.sperrzeit = zeit::rfc3339_auto(sim::Laufzeit::Optionen{}.wand_start + SPERREN + versatz);
    }

    u.starte({"Kavolind", "--anmeldung"});
    const auto ende = ffi::Instant{} + ENDE;
    pruefe(u.rt->laufe_bis([&] { return u.rt->jetzt() >= ende; }, ENDE), e.fehler, "Ablauf");
    pruefe(u.rt->laufe_bis(
               [] {
                   const auto p = PHASE.lesen();
                   return !BUSY.load() && !ENTSPERR_WARTEN.load() && !p.ist<Phase::Wiederherstellen>() &&
                          !p.ist<Phase::Vorbereiten>() && !p.ist<Phase::AppsStarten>();
               },
               5min),
           e.fehler, "Ende");
    for (const auto& n : u.rt->laufe_bis_ruhe(0s).wartend)
        if (!RUHENDE.contains(n)) e.fehler.push_back(fmt::format("wartet ohne Frist: {}", n));

    {
        std::lock_guard lk(sim::Welt::sperre());
        e.welt = weltbild(u.welt);
        const sim::Fenster* zuerst = nullptr;
        if (const sim::App* mail = u.welt.app_mit_bundle("com.example.mail"))
            for (const auto& f : u.welt.fenster)
                if (f.pid == mail->pid && (!zuerst || f.nummer < zuerst->nummer)) zuerst = &f;
        if (zuerst) e.mail_zuerst = zuerst->titel.value_or("");
    }
    e.dateien = dateien(u.support());
    e.protokoll = u.protokoll();
    if (e.protokoll.find("Interner Fehler") != std::string::npos) e.fehler.push_back("Interner Fehler im Protokoll");
    return e;
}

// The first line where two texts part, with a few around it.
std::string unterschied(const std::string& a, const std::string& b) {
    std::istringstream sa(a), sb(b);
    std::string za, zb;
    for (int n = 1;; ++n) {
        const bool ha = static_cast<bool>(std::getline(sa, za)), hb = static_cast<bool>(std::getline(sb, zb));
        if (!ha && !hb) return "gleich";
        if (za != zb || ha != hb) return fmt::format("Zeile {}:\n  erwartet: {}\n  erhalten: {}", n, ha ? za : "(Ende)", hb ? zb : "(Ende)");
    }
}

const Ergebnis& referenz() {
    static const Ergebnis r = lauf(1);
    return r;
}

// A file's content for the comparison: a document's time stamp "ts" records when it was
// written, and the lock's save moves with the seed's shift; it is checked on its own.
std::string ohne_zeit(const std::string& inhalt) {
    auto j = json::parse(inhalt, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("ts")) return inhalt;
    j.erase("ts");
    return j.dump(1);
}

void vergleiche(std::uint64_t seed) {
    const Ergebnis& ref = referenz();
    const Ergebnis e = lauf(seed);
    EXPECT_TRUE(e.fehler.empty()) << "Seed " << seed << ": " << fmt::format("{}", fmt::join(e.fehler, "\n"));
    EXPECT_EQ(e.welt, ref.welt) << "Seed " << seed << ", Welt weicht ab, "
                                << unterschied(ref.welt.dump(2), e.welt.dump(2));
    for (const auto& [name, inhalt] : ref.dateien) {
        auto it = e.dateien.find(name);
        if (it == e.dateien.end()) {
            ADD_FAILURE() << "Seed " << seed << ": " << name << " fehlt";
            continue;
        }
        EXPECT_EQ(ohne_zeit(it->second), ohne_zeit(inhalt))
            << "Seed " << seed << ", " << name << " weicht ab, " << unterschied(ohne_zeit(inhalt), ohne_zeit(it->second));
    }
    for (const auto& [name, inhalt] : e.dateien)
        EXPECT_TRUE(ref.dateien.contains(name)) << "Seed " << seed << ": " << name << " ist neu";
    if (auto it = e.dateien.find("layout.json"); it != e.dateien.end())
        EXPECT_EQ(json::parse(it->second, nullptr, false).value("ts", ""), e.sperrzeit)
            << "Seed " << seed << ": layout.json ist nicht die Sicherung beim Sperren";
    if (::testing::Test::HasFailure()) std::cerr << "Protokoll zu Seed " << seed << ":\n" << e.protokoll;
}

// The reference run itself, checked against the files and the rules (not only against other
// seeds): nothing stuck, the profile's windows back in place, Mail's first window at its rule's
// place, each automatic step once.
TEST(Nebenlauf, ReferenzStelltAllesHer) {
    const Ergebnis& r = referenz();
    ASSERT_TRUE(r.fehler.empty()) << fmt::format("{}", fmt::join(r.fehler, "\n")) << "\n" << r.protokoll;
    const auto fenster = restore::windows_of(r.profil);
    ASSERT_EQ(fenster.size(), 5u);
    for (const auto& f : fenster) {
        const auto key = fmt::format("{} – {}", f.app, f.title);
        ASSERT_TRUE(r.welt["fenster"].contains(key)) << key;
        const json& w = r.welt["fenster"][key];
        EXPECT_EQ(w["display"], f.display) << key;
        EXPECT_EQ(w["desktop"], f.index) << key;
        const auto frame = w["frame"].get<std::array<double, 4>>();
        EXPECT_NEAR(frame[0], f.rect.x, 3) << key;
        EXPECT_NEAR(frame[1], f.rect.y, 3) << key;
        EXPECT_NEAR(frame[2], f.rect.w, 3) << key;
        EXPECT_NEAR(frame[3], f.rect.h, 3) << key;
    }
    // Mail's first window, opened last under the scene "Allein", stays at that rule's place; the
    // other stays where Mail put it. Which of the two Mail opens first follows the order its
    // windows had when it quit (the front one first), and so the shuffle's.
    ASSERT_TRUE(r.mail_zuerst == "Eingang" || r.mail_zuerst == "Entwurf") << r.mail_zuerst;
    const json& mail = r.welt["fenster"]["Mail – " + r.mail_zuerst];
    EXPECT_EQ(mail["display"], "UUID-A");
    EXPECT_EQ(mail["desktop"], 1);
    EXPECT_EQ(mail["frame"], json({192.0, 108.0, 960.0, 648.0}));
    const json& andere = r.welt["fenster"][r.mail_zuerst == "Eingang" ? "Mail – Entwurf" : "Mail – Eingang"];
    EXPECT_NE(andere["frame"], json({192.0, 108.0, 960.0, 648.0}));
    // layout.json is the lock's save; the second of two unlocks restores, once.
    EXPECT_EQ(json::parse(r.dateien.at("layout.json")).value("ts", ""), r.sperrzeit);
    auto zaehle = [&](const std::string& text) {
        std::size_t n = 0;
        for (auto i = r.protokoll.find(text); i != std::string::npos; i = r.protokoll.find(text, i + 1)) ++n;
        return n;
    };
    EXPECT_EQ(zaehle("Gespeichert (Sperren): 7 Fenster"), 1u);
    EXPECT_EQ(zaehle("Monitore stabil nach"), 1u);
    EXPECT_EQ(zaehle("Wiederherstellung (nach Entsperren):"), 1u);
    EXPECT_EQ(zaehle("App-Regel Mail: Zwei, Arbeitsfläche 2"), 2u);
    EXPECT_EQ(zaehle("App-Regel Mail: Eins, Arbeitsfläche 2"), 1u);
    EXPECT_EQ(zaehle("Szene: Allein (nach Monitorwechsel: Eins)"), 1u);
    EXPECT_EQ(zaehle("Szene: Doppel (nach Monitorwechsel: Eins, Zwei)"), 1u);
    EXPECT_EQ(zaehle("Wiederhergestellt: "), 3u);
    if (HasFailure()) std::cerr << r.welt.dump(2) << "\n" << r.protokoll;
}

// Seeds that once ended in another world. Seeds 1 and 2: Mail opens its second window while the
// rule job, having raised the first, waits to grab its title bar; the second lay on top, the
// hit test took it for the first (same application), and the drag carried the wrong window.
TEST(Nebenlauf, FruehereAbweichungen) {
    for (std::uint64_t seed : {2}) vergleiche(seed);
}

// The same race in small: while `griff` waits after raising the window, its application lays
// another window over the title bar. A window that goes on top of others is raised past once
// more and the window itself is carried; one that stays on top (a palette) leaves the title bar
// covered, and nothing is carried.
TEST(Nebenlauf, FensterDerselbenAppUeberDerTitelleisteWaehrendDesGriffs) {
    struct Fall {
        const char* name;
        int ebene;
        bool gegriffen;
    };
    const Fall faelle[] = {{"gewöhnliches Fenster", sim::EBENE_NORMAL, true}, {"Palette", 3, false}};
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        testmac::Mac mac;
        std::uint32_t neu = 0;
        mac.rt->planen_in(100ms, [&] {
            neu = mac.bedienung.fenster_oeffnen(501, {100, 100, 800, 600}, "Neu");
            std::lock_guard lk(sim::Welt::sperre());
            mac.welt.fenster_nr(neu)->ebene = f.ebene;
        });
        mac.ausfuehren([&] {
            auto w = ax::find_window(501, 101);
            ASSERT_TRUE(w);
            const auto t0 = ffi::mono_now();
            auto g = w->griff(501);
            EXPECT_EQ(ffi::mono_now() - t0, 500ms) << "zweimal gehoben und gewartet";
            if (!f.gegriffen) {
                EXPECT_EQ(g, std::unexpected(std::string("Titelleiste ist verdeckt")));
                return;
            }
            ASSERT_TRUE(g) << g.error();
            auto t = spaces::tragen("UUID-L", 1, g->x, g->y);
            EXPECT_TRUE(t) << t.error().meldung;
        });
        EXPECT_EQ(mac.desktop_von(101), f.gegriffen ? 12 : 11);
        EXPECT_EQ(mac.desktop_von(neu), 11) << "das andere Fenster bleibt, wo es aufging";
    }
}

// A block of seeds: the first and how many.
struct Block {
    std::uint64_t erster, anzahl;
};

void PrintTo(const Block& b, std::ostream* os) { *os << "Seeds " << b.erster << "–" << b.erster + b.anzahl - 1; }

class NebenlaufSeeds : public ::testing::TestWithParam<Block> {};

// One block per entry, so that ctest can run the entries side by side.
TEST_P(NebenlaufSeeds, GleicheWeltUndDateien) {
    const Block b = GetParam();
    for (std::uint64_t seed = b.erster; seed < b.erster + b.anzahl; ++seed) {
        vergleiche(seed);
        if (::testing::Test::HasFailure()) break;
    }
}

// Any seeds on demand: KAVOLIND_SEEDS="17" or "1-1000" (replaying a failure, longer sweeps).
TEST(Nebenlauf, SeedsAusDerUmgebung) {
    const char* text = std::getenv("KAVOLIND_SEEDS");
    if (!text) GTEST_SKIP() << "KAVOLIND_SEEDS nicht gesetzt";
    std::uint64_t von = 0, bis = 0;
    const std::string t = text;
    const auto strich = t.find('-');
    try {
        von = std::stoull(t.substr(0, strich));
        bis = strich == std::string::npos ? von : std::stoull(t.substr(strich + 1));
    } catch (const std::exception&) {
        FAIL() << "KAVOLIND_SEEDS: „" << t << "“ ist weder N noch N-M";
    }
    for (std::uint64_t seed = von; seed <= bis; ++seed) vergleiche(seed);
}

// The default run takes seeds 2–11, the long run (`Lang/`, ctest label `lang`) 12–101 as well;
// KAVOLIND_SEEDS="2-301" and wider ranges run the rest.
INSTANTIATE_TEST_SUITE_P(Block, NebenlaufSeeds, ::testing::Values(Block{2, 10}),
                         [](const auto& info) { return fmt::format("ab{}", info.param.erster); });
INSTANTIATE_TEST_SUITE_P(Lang, NebenlaufSeeds, ::testing::Values(Block{12, 15}, Block{27, 25}, Block{52, 25}, Block{77, 25}),
                         [](const auto& info) { return fmt::format("ab{}", info.param.erster); });

}  // namespace
