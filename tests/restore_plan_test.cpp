// Restore planning: matching, classification, the description block, damaged layouts.
#include "restore.h"
#include "restore_hilfe.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

using restore_hilfe::D;
using restore_hilfe::W;
using restore_hilfe::dokument;

// Two displays with two desktops each; desktop 13 of A is a full-screen desktop.
std::vector<D> schreibtisch(bool b_aktiv = true) {
    return {D{"UUID-AAAA-1", "Eingebaut", {11, 12, 13}, 11, true, {13}},
            D{"UUID-BBBB-2", "Büro-Monitor", {21, 22}, 21, b_aktiv}};
}

// The plan in one line: steps "R"/"V" with saved→current number, missing, the three counts.
std::string kurz(const restore::Plan& p) {
    std::string r;
    for (const auto& s : p.steps)
        r += fmt::format("{}{}>{} ", s.kind == restore::Step::Rahmen ? "R" : "V", s.target.id, s.current.id);
    for (const auto& m : p.missing) r += fmt::format("M{} ", m.id);
    r += fmt::format("u{} f{} n{}", p.unchanged, p.fullscreen, p.no_monitor);
    return r;
}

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
    const CGRect gross{100, 100, 800, 600}, klein{100, 100, 400, 300};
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
        {"Nummern aus HIDDEN werden nicht zugeordnet",
         {{1, 10, "A", "x", 11}},
         {{51, 20, "A", "x", 11}},
         "M1 u0 f0 n0", true, {51}},
        {"gespeicherte Nummer in HIDDEN bleibt unverändert",
         {{9, 10, "A", "x", 12}},
         {{9, 10, "A", "x", 11}},
         "u1 f0 n0", true, {9}},
        {"App-Namen werden byteweise verglichen",
         {{1, 10, "mail", "x", 11}},
         {{51, 20, "Mail", "x", 11}},
         "M1 u0 f0 n0"},
        {"Identität vor Titel: ein Fenster wird nicht doppelt vergeben",
         {{7, 10, "A", "x", 11}, {7, 10, "A", "x", 12}},
         {{7, 10, "A", "x", 11}},
         "M7 u1 f0 n0"},
    };
    for (const auto& f : faelle) {
        restore::HIDDEN.leeren();
        for (auto n : f.schon_versteckt) restore::mark_hidden(n);
        auto p = restore::plan(dokument(schreibtisch(), f.saved), dokument(schreibtisch(f.b_aktiv), f.current));
        EXPECT_EQ(kurz(p), f.erwartet) << f.name;
        for (auto n : f.danach_versteckt) EXPECT_TRUE(restore::HIDDEN.enthaelt(n)) << f.name;
    }
    restore::HIDDEN.leeren();
}

TEST(RestorePlan, SchrittTraegtZielUndAktuellenZustand) {
    restore::HIDDEN.leeren();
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

TEST(RestorePlan, BeschreibungSpaltenNachZeichen) {
    restore::HIDDEN.leeren();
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
    restore::HIDDEN.leeren();
    auto gut = dokument(schreibtisch(), {{51, 20, "A", "x", 11}});
    json ohne_desktop = gut;
    ohne_desktop["windows"][0].erase("spaces");
    json falsche_typen = gut;
    falsche_typen["windows"][0]["spaces"] = json::array({"elf"});
    falsche_typen["windows"][0]["title"] = 5;
    falsche_typen["windows"][0]["bounds"] = "breit";
    json zwei_desktops = gut;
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
    for (const auto& s : schlecht) {
        auto a = restore::plan(s, gut);
        auto b = restore::plan(gut, s);
        // Whatever is unreadable is simply not there.
        EXPECT_TRUE(a.steps.empty()) << s.dump();
        EXPECT_TRUE(a.missing.empty()) << s.dump();
        (void)restore::describe(a, s, gut);
        (void)restore::describe(b, gut, s);
    }
    // The valid saved window against an unreadable current snapshot is missing.
    EXPECT_EQ(restore::plan(gut, json(42)).missing.size(), 1u);
    // A window whose frame is unreadable still plans, with a 0 frame.
    json ohne_rahmen = gut;
    ohne_rahmen["windows"][0]["bounds"] = "breit";
    auto p = restore::plan(gut, ohne_rahmen);
    ASSERT_EQ(p.steps.size(), 1u);
    EXPECT_EQ(p.steps[0].current.rect, CGRect{});
}

}  // namespace
