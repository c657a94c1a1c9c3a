// Restore planning: matching, classification, the description block, damaged layouts.
#include "restore.h"
#include "restore_werkzeug.h"
#include "restore_lesen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

using restore_werkzeug::D;
using restore_werkzeug::W;
using restore_werkzeug::dokument;

// Two displays with two desktops each; desktop 13 of A is a full-screen desktop.
std::vector<D> schreibtisch(bool b_aktiv = true) {
    // On A the desktops 11, 12, 13 have the indexes 0, 1, 2, on B 21 and 22 have 0 and 1. 11 and
    // 21 are the desktops on show, which decides whether an off-screen window counts as hidden.
    // With b_aktiv false, B stays in the document but is no target for a restore.
    return {D{"UUID-AAAA-1", "Eingebaut", {11, 12, 13}, 11, true, {13}},
            D{"UUID-BBBB-2", "Büro-Monitor", {21, 22}, 21, b_aktiv}};
}

// The plan in one line: steps "R"/"V" with saved→current number, missing, the three counts.
std::string kurz(const restore::Plan& p) {
    // Steps and missing windows keep the order of the plan, so comparing two of these strings
    // checks the order too. "V2>52 u1 f0 n0" reads: saved window 2 moves, current window 52 takes
    // its place, one other is unchanged.
    std::string r;
    for (const auto& s : p.steps)
        r += fmt::format("{}{}>{} ", s.kind == restore::Step::Rahmen ? "R" : "V", s.target.id, s.current.id);
    for (const auto& m : p.missing) r += fmt::format("M{} ", m.id);
    r += fmt::format("u{} f{} n{}", p.unchanged, p.fullscreen, p.no_monitor);
    return r;
}

// One row of the matching table. b_aktiv applies to the current desk only, as the saved one has
// both monitors active. schon_versteckt goes into the memory of hidden windows before planning;
// danach_versteckt lists numbers that must be in it afterwards, without ruling out others.
struct Fall {
    const char* name;
    std::vector<W> saved;
    std::vector<W> current;
    const char* erwartet;
    bool b_aktiv = true;
    std::vector<std::uint32_t> schon_versteckt = {};
    std::vector<std::uint32_t> danach_versteckt = {};
};

TEST(RestorePlan, FaelleDerZuordnung) {
    // The two sizes differ by 400 + 300 = 700 points, far beyond the 3 points of tolerance, so a
    // case can set size against desktop or monitor.
    const CGRect gross{100, 100, 800, 600}, klein{100, 100, 400, 300};
    // In the first case both current windows are on desktop 11. Saved window 1 belongs there and
    // takes 51, the first of two equal candidates; saved window 2 belongs on 12 and is left with
    // 52, which gives one move and one unchanged window.
    const Fall faelle[] = {
        {"gleiche Titel auf zwei Arbeitsflächen, jetzt beide auf der ersten",
         {{1, 10, "Notizen", "Liste", 11}, {2, 10, "Notizen", "Liste", 12}},
         {{51, 20, "Notizen", "Liste", 11}, {52, 20, "Notizen", "Liste", 11}},
         "V2>52 u1 f0 n0"},
        {"die Größe entscheidet unter gleichen Titeln derselben Beziehung",
         {{1, 10, "Notizen", "Liste", 11, klein}, {2, 10, "Notizen", "Liste", 11, gross}},
         {{51, 20, "Notizen", "Liste", 11, gross}, {52, 20, "Notizen", "Liste", 11, klein}},
         "u2 f0 n0"},
        {"dasselbe Fenster noch offen, Titel geändert, Rahmen verschoben",
         {{7, 10, "Pages", "Entwurf", 11, gross}},
         {{7, 10, "Pages", "Endfassung", 11, {140, 100, 800, 600}}},
         "R7>7 u0 f0 n0"},
        {"dasselbe Fenster, App versteckt: gilt als verborgen",
         {{7, 10, "Pages", "Entwurf", 12}},
         {{7, 10, "Pages", "Entwurf", 11, gross, false}},
         "u1 f0 n0", true, {}, {7}},
        {"leerer gespeicherter Titel kommt erst im zweiten Durchgang",
         {{1, 10, "Mail", "", 11}, {2, 10, "Mail", "Posteingang", 11}},
         {{51, 20, "Mail", "Posteingang", 11}, {52, 20, "Mail", "Entwürfe", 12}},
         "V1>52 u1 f0 n0"},
        {"geänderter Titel wird über die Größe gefunden",
         {{1, 10, "Pages", "Alt", 12, gross}},
         {{51, 20, "Pages", "Anders", 11, klein}, {52, 20, "Pages", "Neu", 11, gross}},
         "V1>52 u0 f0 n0"},
        {"3 Punkte daneben ist unverändert, 4 Punkte ein Rahmenschritt",
         {{1, 10, "A", "x", 11, {100, 100, 800, 600}}, {2, 10, "A", "y", 11, {100, 100, 800, 600}}},
         {{51, 20, "A", "x", 11, {103, 97, 803, 597}}, {52, 20, "A", "y", 11, {100, 104, 800, 600}}},
         "R2>52 u1 f0 n0"},
        {"Zielmonitor inaktiv", {{1, 10, "A", "x", 21}}, {{51, 20, "A", "x", 11}}, "u0 f0 n1", false},
        {"Vollbild-Arbeitsfläche gespeichert oder jetzt",
         {{1, 10, "A", "x", 13}, {2, 10, "A", "y", 11}},
         {{51, 20, "A", "x", 11}, {52, 20, "A", "y", 13}},
         "u0 f2 n0"},
        {"verborgen gespeichert und App geschlossen: unverändert, nicht fehlend",
         {{1, 10, "A", "x", 11, gross, false}, {2, 10, "A", "y", 12, gross, false}},
         {},
         "M2 u1 f0 n0"},
        {"App läuft nicht: fehlt", {{1, 10, "Karten", "Berlin", 21}}, {{51, 20, "Mail", "x", 21}}, "M1 u0 f0 n0"},
        {"verborgenes aktuelles Fenster wird nicht genommen",
         {{1, 10, "A", "x", 11}},
         {{51, 20, "A", "x", 11, gross, false}},
         "M1 u0 f0 n0"},
        {"nicht sichtbares Fenster auf anderer Arbeitsfläche wird genommen",
         {{1, 10, "A", "x", 11}},
         {{51, 20, "A", "x", 22, gross, false}},
         "V1>51 u0 f0 n0"},
        {"als versteckt gemerkte Nummern werden nicht zugeordnet",
         {{1, 10, "A", "x", 11}},
         {{51, 20, "A", "x", 11}},
         "M1 u0 f0 n0", true, {51}},
        {"gespeicherte, als versteckt gemerkte Nummer bleibt unverändert",
         {{9, 10, "A", "x", 12}},
         {{9, 10, "A", "x", 11}},
         "u1 f0 n0", true, {9}},
        {"App-Namen werden byteweise verglichen",
         {{1, 10, "mail", "x", 11}},
         {{51, 20, "Mail", "x", 11}},
         "M1 u0 f0 n0"},
        {"die Arbeitsfläche zählt vor der Größe: das billigere Fenster woanders verliert",
         {{1, 10, "Notizen", "Liste", 11, gross}},
         {{51, 20, "Notizen", "Liste", 12, gross}, {52, 20, "Notizen", "Liste", 11, klein}},
         "R1>52 u0 f0 n0"},
        {"der Monitor zählt vor der Arbeitsfläche",
         {{1, 10, "Notizen", "Liste", 11, gross}},
         {{51, 20, "Notizen", "Liste", 21, gross}, {52, 20, "Notizen", "Liste", 12, klein}},
         "V1>52 u0 f0 n0"},
        {"Fensternummer von einem anderen Prozess neu vergeben: keine Identität",
         {{7, 10, "Pages", "Entwurf", 11, gross}},
         {{7, 30, "Pages", "Entwurf", 12, gross}, {51, 10, "Pages", "Entwurf", 11, gross}},
         "u1 f0 n0"},
        {"ohne Titel, gleiche Größe: das Fenster nahe dem gespeicherten Platz (neu gestartete App)",
         {{1, 10, "Musik", "", 12, {900, 500, 582, 241}}, {2, 10, "Musik", "", 12, {40, 60, 582, 241}}},
         {{51, 20, "Musik", "", 11, {40, 60, 582, 241}}, {52, 20, "Musik", "", 11, {900, 500, 582, 241}}},
         "V1>52 V2>51 u0 f0 n0"},
        {"ohne Titel zählt die gleiche Größe vor dem Monitor (vom System verschoben, App neu gestartet)",
         {{1, 10, "Mail", "", 12, {100, 100, 292, 450}}},
         {{51, 20, "Mail", "Dokument 1", 11, {100, 100, 256, 309}}, {52, 20, "Mail", "Dokument 2", 21, {372, 249, 292, 450}}},
         "V1>52 u0 f0 n0"},
        {"Identität vor Titel: ein Fenster wird nicht doppelt vergeben",
         {{7, 10, "A", "x", 11}, {7, 10, "A", "x", 12}},
         {{7, 10, "A", "x", 11}},
         "M7 u1 f0 n0"},
    };
    for (const auto& f : faelle) {
        // A fresh memory for each case, because planning adds to it and a number left over would
        // keep windows of the next case from being matched.
        restore::Versteckt versteckt;
        for (auto n : f.schon_versteckt) versteckt.hinzu(n);
        auto p = restore::plan(dokument(schreibtisch(), f.saved), dokument(schreibtisch(f.b_aktiv), f.current), false,
                               &versteckt);
        EXPECT_EQ(kurz(p), f.erwartet) << f.name;
        for (auto n : f.danach_versteckt) EXPECT_TRUE(versteckt.enthaelt(n)) << f.name;
        // Without the restore's memory, the plan notes what it finds for itself only.
        if (f.schon_versteckt.empty())
            EXPECT_EQ(kurz(restore::plan(dokument(schreibtisch(), f.saved), dokument(schreibtisch(f.b_aktiv), f.current))),
                      f.erwartet)
                << f.name;
    }
}

// Both windows have index 1, but on different monitors: 22 is the second desktop of B and 12 the
// second of A. A planner that compared only the index would take this for a frame step.
TEST(RestorePlan, SchrittTraegtZielUndAktuellenZustand) {
    auto p = restore::plan(dokument(schreibtisch(), {{1, 10, "Notizen", "Liste", 22, {5, 6, 700, 500}}}),
                           dokument(schreibtisch(), {{51, 20, "Notizen", "Liste", 12, {1, 2, 300, 200}}}));
    ASSERT_EQ(p.steps.size(), 1u);
    const auto& s = p.steps[0];
    EXPECT_EQ(s.kind, restore::Step::Verschieben);
    EXPECT_EQ(s.target.display, "UUID-BBBB-2");
    EXPECT_EQ(s.target.index, 1u);
    EXPECT_EQ(s.target.rect, (CGRect{5, 6, 700, 500}));
    EXPECT_EQ(s.current.display, "UUID-AAAA-1");
    EXPECT_EQ(s.current.index, 1u);
    EXPECT_EQ(s.current.pid, 20);
    EXPECT_EQ(s.current.id, 51u);
}

// Desktops are printed from 1, so index 1 appears as #2. The "ü" in the monitor name takes two
// bytes but one column; padding by bytes would shift the title of the first line against the
// others. Steps come before missing windows, and the unchanged Mail window appears only in the
// count.
TEST(RestorePlan, BeschreibungSpaltenNachZeichen) {
    const CGRect r{100, 100, 800, 600};
    auto saved = dokument(schreibtisch(), {{1, 10, "Notizen", "Liste", 22, r},
                                           {2, 10, "Pages", "", 11, r},
                                           {3, 10, "Karten", "Berlin", 12, r},
                                           {4, 10, "Mail", "Posteingang", 11, r}});
    auto current = dokument(schreibtisch(), {{51, 20, "Notizen", "Liste", 12, r},
                                             {52, 20, "Pages", "", 11, {0, 0, 800, 600}},
                                             {54, 20, "Mail", "Posteingang", 11, r}});
    auto p = restore::plan(saved, current);
    EXPECT_EQ(restore::describe(p, saved, current),
              "  VERSCHIEBEN  Eingebaut #2       -> Büro-Monitor #2    Notizen – Liste\n"
              "  RAHMEN       Eingebaut #1                             Pages\n"
              "  NICHT OFFEN  Eingebaut #2                             Karten – Berlin\n"
              "  2 Schritte, 1 unverändert, 0 Vollbild übersprungen, 0 für fehlende Monitore "
              "übersprungen, 1 Fenster existieren nicht mehr\n");
}

// The first entry with the UUID settles the name. Its name is a number here, so the first eight
// characters of the UUID stand in, and the second entry's "Zweiter" is not used. A UUID shorter
// than eight characters stays whole.
TEST(RestorePlan, MonitornameUndErsatz) {
    json snap = {{"displays",
                  json::array({{{"uuid", "12345678-ABCD"}, {"name", 7}},
                               {{"uuid", "12345678-ABCD"}, {"name", "Zweiter"}},
                               {{"uuid", "EEEE"}, {"name", "Echt"}}})}};
    EXPECT_EQ(restore::display_name(snap, "12345678-ABCD"), "12345678");
    EXPECT_EQ(restore::display_name(snap, "EEEE"), "Echt");
    EXPECT_EQ(restore::display_name(snap, "XYZ"), "XYZ");
    EXPECT_EQ(restore::display_name(json("kaputt"), "ABCDEFGHIJ"), "ABCDEFGH");
}

TEST(RestorePlan, KaputteLayoutsStuerzenNicht) {
    auto gut = dokument(schreibtisch(), {{51, 20, "A", "x", 11}});
    // The variants below are copies of the valid document with one part broken each, so a
    // different result can be traced to that part.
    json ohne_desktop = gut;
    ohne_desktop["windows"][0].erase("spaces");
    json falsche_typen = gut;
    falsche_typen["windows"][0]["spaces"] = json::array({"elf"});
    falsche_typen["windows"][0]["title"] = 5;
    falsche_typen["windows"][0]["bounds"] = "breit";
    json zwei_desktops = gut;
    // Two desktops give no single place to restore to, so the window is skipped like one without a
    // desktop.
    zwei_desktops["windows"][0]["spaces"] = json::array({11, 12});
    json spaces_text = gut;
    spaces_text["spaces"] = "SkyLight-Funktion nicht verfügbar";
    json displays_kaputt = gut;
    displays_kaputt["displays"] = json::array({1, nullptr, {{"uuid", 3}}});
    json kaputt_fenster = gut;
    kaputt_fenster["windows"] = json::array({nullptr, 3, "x", json::object()});
    const json schlecht[] = {json(), json(42), json::array(), json::object(), ohne_desktop,
                             falsche_typen, zwei_desktops, spaces_text, displays_kaputt,
                             kaputt_fenster};
    // The full text is compared because describe() also reads the broken document and has to cope
    // with it, not only plan().
    const std::string leer =
        "  0 Schritte, 0 unverändert, 0 Vollbild übersprungen, 0 für fehlende Monitore übersprungen, 0 Fenster "
        "existieren nicht mehr\n";
    const std::string unveraendert =
        "  0 Schritte, 1 unverändert, 0 Vollbild übersprungen, 0 für fehlende Monitore übersprungen, 0 Fenster "
        "existieren nicht mehr\n";
    // The monitor's name appears even when the current snapshot is just a number, so it has to
    // come from the saved document.
    const std::string fehlt =
        "  NICHT OFFEN  Eingebaut #1                             A – x\n"
        "  0 Schritte, 0 unverändert, 0 Vollbild übersprungen, 0 für fehlende Monitore übersprungen, 1 Fenster "
        "existieren nicht mehr\n";
    const std::string ohne_monitor =
        "  0 Schritte, 0 unverändert, 0 Vollbild übersprungen, 1 für fehlende Monitore übersprungen, 0 Fenster "
        "existieren nicht mehr\n";
    for (const auto& s : schlecht) {
        // Each document is used once as the saved side and once as the current one, since the two
        // fail differently: an unreadable saved side asks for nothing, an unreadable current side
        // loses the windows asked for.
        auto a = restore::plan(s, gut);
        auto b = restore::plan(gut, s);
        // Whatever is unreadable is simply not there: nothing to restore from a broken layout, and
        // the valid saved window is missing from a broken snapshot (or, when only the displays
        // are broken, it has no active monitor).
        if (s == displays_kaputt) {
            // Only the displays are broken: the saved window itself is readable and in place.
            EXPECT_EQ(kurz(a), "u1 f0 n0") << s.dump();
            EXPECT_EQ(restore::describe(a, s, gut), unveraendert) << s.dump();
        } else {
            EXPECT_EQ(kurz(a), "u0 f0 n0") << s.dump();
            EXPECT_EQ(restore::describe(a, s, gut), leer) << s.dump();
        }
        if (s == displays_kaputt) {
            // The window is still paired by number and process, as the "spaces" list alone gives
            // its place. But no display in the current snapshot is active, so it is counted under
            // n and not as missing.
            EXPECT_EQ(kurz(b), "u0 f0 n1") << s.dump();
            EXPECT_EQ(restore::describe(b, gut, s), ohne_monitor) << s.dump();
        } else {
            EXPECT_EQ(kurz(b), "M51 u0 f0 n0") << s.dump();
            EXPECT_EQ(restore::describe(b, gut, s), fehlt) << s.dump();
        }
    }
    // The valid saved window against an unreadable current snapshot is missing.
    EXPECT_EQ(restore::plan(gut, json(42)).missing.size(), 1u);
    // A window whose frame is unreadable still plans, with a 0 frame.
    json ohne_rahmen = gut;
    ohne_rahmen["windows"][0]["bounds"] = "breit";
    // Number and process are the same on both sides, so the pair stands without looking at the
    // size. The frame of zeros is then too far from the saved one, and a frame step follows.
    auto p = restore::plan(gut, ohne_rahmen);
    ASSERT_EQ(p.steps.size(), 1u);
    EXPECT_EQ(p.steps[0].current.rect, CGRect{});
}

}  // namespace

// ---- The planner against its definition ----
//
// `referenz` is the matching written down step by step as defined (every saved window against
// every current window); the planner must give the same plan and hide the same windows on
// seeded desks full of shared titles, reused numbers, hidden and full-screen windows.
namespace vergleich {

using restore::WinState;

// A linear search is enough here, as the list holds the visible desktops, not the windows.
bool enthalten(const std::vector<restore::Ort>& orte, const std::string& display, std::size_t index) {
    return std::ranges::find(orte, restore::Ort{display, index}) != orte.end();
}

// Pairs saved with current windows in three rounds: by number and process, then by application and
// title, then by application alone. A window paired in one round is out of the next. After that
// each saved window becomes a step, a missing window or a count. versteckt is read and extended,
// so a second call with the same object can give another plan.
restore::Plan referenz(const json& saved, const json& current, restore::Versteckt& versteckt) {
    const auto current_visible = restore::visible_desktops(current);
    const auto kandidaten = restore::windows_of(current);
    const auto saved_visible = restore::visible_desktops(saved);
    const auto gespeichert = restore::windows_of(saved);
    // Only the current snapshot decides which monitors are usable; the flags in the saved one are
    // not read. The value must be the boolean true, as a JSON 1 does not compare equal to it.
    std::vector<std::string> aktiv;
    if (current.contains("displays") && current["displays"].is_array())
        for (const auto& d : current["displays"])
            if (d.is_object() && d.value("active", json()) == json(true) && d.contains("uuid") &&
                d["uuid"].is_string())
                aktiv.push_back(d["uuid"].get<std::string>());

    // Holds window numbers, not positions: if two current windows share a number, pairing one of
    // them takes both out.
    std::set<std::uint32_t> benutzt;
    std::vector<std::optional<std::size_t>> partner(gespeichert.size());
    // The number alone proves nothing, since another process may have been given it later, so the
    // pid must match too. Hidden windows are allowed here, unlike below. If the saved list has
    // number 7 twice and the current one once, the first entry gets the window and the second ends
    // up missing.
    for (std::size_t s = 0; s < gespeichert.size(); ++s)
        for (std::size_t c = 0; c < kandidaten.size(); ++c)
            if (kandidaten[c].id == gespeichert[s].id && kandidaten[c].pid == gespeichert[s].pid &&
                !benutzt.contains(kandidaten[c].id)) {
                partner[s] = c;
                benutzt.insert(kandidaten[c].id);
                break;
            }
    struct Paar {
        int relation;
        double kosten;
        double abstand;
        std::size_t s, c;
    };
    // Round 0 wants equal titles that are not empty, round 1 only the same application. The order
    // protects exact matches: an untitled saved Mail window on desktop 11 would otherwise take
    // "Posteingang" there before the saved "Posteingang" got its turn.
    for (int durchgang = 0; durchgang < 2 && !gespeichert.empty() && !kandidaten.empty(); ++durchgang) {
        std::vector<Paar> paare;
        for (std::size_t s = 0; s < gespeichert.size(); ++s) {
            const auto& sw = gespeichert[s];
            if (partner[s] || (durchgang == 0 && sw.title.empty())) continue;
            for (std::size_t c = 0; c < kandidaten.size(); ++c) {
                const auto& k = kandidaten[c];
                if (benutzt.contains(k.id) || versteckt.enthaelt(k.id)) continue;
                // Off screen is normal for a window on a desktop not on show. Off screen on a
                // visible desktop means hidden, and such a window is not handed to another saved
                // one.
                if (!k.onscreen && enthalten(current_visible, k.display, k.index)) continue;
                if (k.app != sw.app || (durchgang == 0 && k.title != sw.title)) continue;
                // 0 is the same desktop, 1 another desktop of the same monitor, 2 another monitor.
                // The index counts per monitor, so it is compared only after the display.
                int relation = k.display == sw.display ? (k.index == sw.index ? 0 : 1) : 2;
                // Untitled saved windows: pairs of the same size (within 3 points) first.
                if (!(sw.title.empty() && std::abs(k.rect.w - sw.rect.w) <= 3 && std::abs(k.rect.h - sw.rect.h) <= 3))
                    relation += 3;
                // Take the untitled Mail window saved on desktop 12 at 292 x 450. Window 51 on 11
                // measures 256 x 309: relation 1 + 3 = 4, cost 36 + 141 = 177. Window 52 on the
                // other monitor has the saved size: relation 2, cost 0, distance 272 + 149 = 421.
                // 2 beats 4, so 52 wins in spite of the distance.
                paare.push_back({relation, std::abs(k.rect.w - sw.rect.w) + std::abs(k.rect.h - sw.rect.h),
                                 std::abs(k.rect.x - sw.rect.x) + std::abs(k.rect.y - sw.rect.y), s, c});
            }
        }
        // By relation, then cost, then distance to the saved place; ties keep collection order.
        std::ranges::stable_sort(paare, [](const Paar& a, const Paar& b) {
            // Distance matters only when relation and cost are equal. The two untitled Musik
            // windows have the same size and relation; the right pairs have distance 0, the
            // crossed ones 860 + 440 = 1300.
            return std::tuple(a.relation, a.kosten, a.abstand) < std::tuple(b.relation, b.kosten, b.abstand);
        });
        // Greedy: the best pair left is fixed, and later pairs that use either of its windows fall
        // away. The sum over all pairs need not be the smallest, so a planner that optimised the
        // sum could differ from this.
        for (const auto& p : paare)
            if (!partner[p.s] && !benutzt.contains(kandidaten[p.c].id)) {
                partner[p.s] = p.c;
                benutzt.insert(kandidaten[p.c].id);
            }
    }
    restore::Plan r;
    // Results follow the order of the saved windows, not the order in which pairs were found; the
    // comparison of the steps relies on it.
    for (std::size_t s = 0; s < gespeichert.size(); ++s) {
        const auto& sw = gespeichert[s];
        if (!partner[s]) {
            // A window already hidden when saved has nothing to restore, so its absence is no
            // loss. Saved off screen on desktop 11, which was on show, it is unchanged; saved off
            // screen on 12 it is missing.
            if (!sw.onscreen && enthalten(saved_visible, sw.display, sw.index))
                ++r.unchanged;
            else
                r.missing.push_back(sw);
            continue;
        }
        const auto& k = kandidaten[*partner[s]];
        // Only the pairing by number and process can reach a hidden window, so sw.id is also the
        // number of the current one. It has to be noted before the test below, which then counts
        // the window as unchanged.
        if (!k.onscreen && enthalten(current_visible, k.display, k.index)) versteckt.hinzu(sw.id);
        // The limit holds for each value by itself and includes 3: {103, 97, 803, 597} is still
        // near {100, 100, 800, 600}, while y = 104 alone is not.
        auto nahe = [](const CGRect& a, const CGRect& b) {
            return std::abs(a.x - b.x) <= 3 && std::abs(a.y - b.y) <= 3 && std::abs(a.w - b.w) <= 3 &&
                   std::abs(a.h - b.h) <= 3;
        };
        // The first branch that applies decides, so a full-screen window saved on an inactive
        // monitor counts under n, not f. The test uses the saved number, which also covers numbers
        // noted before this call.
        if (versteckt.enthaelt(sw.id))
            ++r.unchanged;
        else if (std::ranges::find(aktiv, sw.display) == aktiv.end())
            ++r.no_monitor;
        else if (sw.fullscreen || k.fullscreen)
            ++r.fullscreen;
        else if (k.display == sw.display && k.index == sw.index) {
            // Already on the right desktop, so only the frame can be wrong. A window on another
            // desktop becomes a move whatever its frame is.
            if (nahe(k.rect, sw.rect))
                ++r.unchanged;
            else
                r.steps.push_back({restore::Step::Rahmen, sw, k});
        } else
            r.steps.push_back({restore::Step::Verschieben, sw, k});
    }
    return r;
}

// How large a random desk is: at most `fenster` windows of `apps` applications with `titel`
// titles, numbers from 1 to `nummern`.
struct Umfang {
    int fenster = 40;
    int apps = 4;
    int titel = 3;
    // With 40 windows and only 30 numbers, at least ten windows repeat a number already used on
    // the same desk.
    int nummern = 30;
};

// A random desk: few applications and titles, numbers from a small range (so numbers are
// shared between saved and current, sometimes by another process, sometimes twice), sizes
// from a few values (so costs tie), windows on every desktop, some off screen.
json zufall_dokument(std::mt19937& g, bool b_aktiv, const Umfang& u = {}) {
    // Gives 0 to n - 1; n must be above 0. The sequence of mt19937 is fixed by the standard, while
    // the library's distributions may differ between implementations, so the plain remainder keeps
    // a seed's desk the same everywhere.
    auto zahl = [&](int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); };
    const std::int64_t desktops[] = {11, 12, 13, 21, 22};
    std::vector<W> ws;
    const int n = 1 + zahl(u.fenster);
    for (int i = 0; i < n; ++i) {
        // 800 and 803 lie exactly at the tolerance of 3 points and count as the same size, yet
        // they cost 3, so both the limit and the sorting by cost are exercised.
        const double groessen[] = {400, 600, 800, 803};
        // Values in braces are evaluated from left to right, so the draws happen in a fixed order;
        // in the parentheses of a call that order would be open. x is 0, 2 or 4, so two windows
        // can be within the tolerance or just outside it. About a quarter have no title, and about
        // a quarter are off screen.
        ws.push_back(W{static_cast<std::uint32_t>(1 + zahl(u.nummern)), 10 + zahl(3), fmt::format("App {}", zahl(u.apps)),
                       zahl(4) == 0 ? "" : fmt::format("Titel {}", zahl(u.titel)), desktops[zahl(5)],
                       CGRect{static_cast<double>(zahl(3) * 2), 100, groessen[zahl(4)], groessen[zahl(4)]},
                       zahl(4) != 0});
    }
    return dokument(schreibtisch(b_aktiv), ws);
}

// Numbers repeat on these desks, so the short form alone could look equal for different windows;
// the labels add application and title.
std::string alles(const restore::Plan& p) {
    std::string r = kurz(p);
    for (const auto& s : p.steps) r += fmt::format(" [{}|{}]", s.target.label(), s.current.label());
    for (const auto& m : p.missing) r += " [" + m.label() + "]";
    return r;
}

}  // namespace vergleich

namespace vergleich {

// Plans a seeded pair of random desks both ways, with the same windows hidden beforehand, and
// compares plans and the hidden windows afterwards.
void vergleiche(std::uint32_t seed, const Umfang& u) {
    // One generator feeds the saved desk, the current desk and the hidden numbers in turn. An
    // extra draw anywhere changes everything after it for that seed.
    std::mt19937 g(seed);
    const json saved = zufall_dokument(g, true, u);
    // Every fifth seed turns monitor B off in the current desk, so saved windows there run into
    // the branch for missing monitors.
    const json current = zufall_dokument(g, seed % 5 != 0, u);
    std::vector<std::uint32_t> versteckt;
    for (int n = 1; n <= u.nummern; ++n)
        if (g() % 12 == 0) versteckt.push_back(static_cast<std::uint32_t>(n));

    // Both sides start from the same hidden numbers but need separate objects, as each planner
    // adds to its own and the first would otherwise influence the second.
    auto vorbereiten = [&](restore::Versteckt& v) {
        for (auto n : versteckt) v.hinzu(n);
    };
    // Asks for every number a desk can contain, in rising order, so equal sets give equal strings.
    auto verborgen = [&](const restore::Versteckt& v) {
        std::string r;
        for (int n = 1; n <= u.nummern; ++n)
            if (v.enthaelt(static_cast<std::uint32_t>(n))) r += fmt::format("{} ", n);
        return r;
    };
    restore::Versteckt bei_referenz, beim_plan;
    vorbereiten(bei_referenz);
    const auto erwartet = referenz(saved, current, bei_referenz);
    vorbereiten(beim_plan);
    const auto p = restore::plan(saved, current, false, &beim_plan);
    EXPECT_EQ(alles(p), alles(erwartet)) << "seed " << seed;
    // Equal plans are not enough: a number noted on one side only would change the next plan made
    // with that memory.
    EXPECT_EQ(verborgen(beim_plan), verborgen(bei_referenz)) << "seed " << seed;
    // Steps carry the same windows (numbers, frames, places), not only the same labels.
    EXPECT_TRUE(p.steps == erwartet.steps) << "seed " << seed;
    EXPECT_TRUE(p.missing == erwartet.missing) << "seed " << seed;
}

}  // namespace vergleich

TEST(RestorePlan, GleichesErgebnisWieDieDefinition) {
    // The default sizes apply, up to 40 windows a side. The seed is part of each failure message,
    // so a single desk can be built again from it.
    for (std::uint32_t seed = 1; seed <= 400; ++seed) vergleich::vergleiche(seed, {});
}

// Large desks: many windows per application and title, so each saved window has many
// candidates and the planner's look-ups by number, application and title carry the matching.
TEST(RestorePlan, GleichesErgebnisWieDieDefinitionAufGrossenSchreibtischen) {
    // With up to 600 windows a side, the definition looks at up to 360,000 pairs a round. 9
    // applications with 5 titles give only 45 titled combinations, so many windows compete for the
    // same match.
    for (std::uint32_t seed = 1; seed <= 6; ++seed)
        vergleich::vergleiche(seed, {.fenster = 600, .apps = 9, .titel = 5, .nummern = 700});
}
