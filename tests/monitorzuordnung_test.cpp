// Which connected display a saved display is now, and where a saved frame goes on it.
#include "monitorzuordnung.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "log.h"
#include "restore.h"
#include "restore_lesen.h"
#include "szenen.h"
#include "temp_home.h"

using json = nlohmann::json;
using monitorliste::Liste;
using monitorliste::Monitor;
using monitorzuordnung::Paar;

namespace {

// An active display of 1920 × 1080 at x; vendor 0x10ac (Dell), model 0xa0c4.
Monitor m(const char* uuid, const char* name, double x, std::uint64_t serial = 0, bool aktiv = true) {
    Monitor r;
    r.uuid = uuid;
    r.name = name;
    r.aktiv = aktiv;
    r.hersteller = 0x10ac;
    r.modell = 0xa0c4;
    r.seriennummer = serial;
    r.rahmen = CGRect{x, 0, 1920, 1080};
    return r;
}

Monitor anderes_modell(Monitor d) {
    d.modell = 0x4321;
    return d;
}

struct ZuordnungsFall {
    const char* name;
    Liste gespeichert;
    Liste jetzt;
    std::vector<Paar> erwartet;
};

TEST(Monitorzuordnung, GespeicherteUndAngeschlosseneMonitore) {
    const ZuordnungsFall faelle[] = {
        {"gleiche Kennung", {m("A", "Büro", 0, 7)}, {m("A", "Büro", 1920, 7)}, {{"A", "A", false}}},
        {"neue Kennung, gleiche Seriennummer", {m("A", "Büro", 0, 7), m("B", "Wand", 1920, 8)},
         {m("B", "Wand", 1920, 8), m("A2", "Büro", 0, 7)}, {{"A", "A2", true}, {"B", "B", false}}},
        // Another monitor of the same model: another serial, so another display.
        {"andere Seriennummer", {m("A", "DELL U2720Q", 0, 7)}, {m("A2", "DELL U2720Q", 0, 9)}, {}},
        {"ohne Seriennummer, einer übrig", {m("A", "DELL U2720Q", 0)}, {m("A2", "DELL U2720Q", 0)},
         {{"A", "A2", true}}},
        {"ohne Seriennummer, anderer Name", {m("A", "DELL U2720Q", 0)}, {m("A2", "DELL P2419H", 0)}, {}},
        {"ohne Seriennummer, anderes Modell", {m("A", "DELL U2720Q", 0)}, {anderes_modell(m("A2", "DELL U2720Q", 0))}, {}},
        // Two identical monitors that traded UUIDs: each is the one at its saved place.
        {"vertauscht", {m("A", "DELL U2720Q", 0), m("B", "DELL U2720Q", 1920)},
         {m("A", "DELL U2720Q", 1920), m("B", "DELL U2720Q", 0)}, {{"A", "B", true}, {"B", "A", true}}},
        {"beide neu, nach dem Platz", {m("A", "DELL U2720Q", 1920), m("B", "DELL U2720Q", 0)},
         {m("Y", "DELL U2720Q", 0), m("X", "DELL U2720Q", 1920)}, {{"A", "X", true}, {"B", "Y", true}}},
        // One of the two gone: the other keeps its UUID; the gone one is not matched to it.
        {"einer von zweien fehlt", {m("A", "DELL U2720Q", 0), m("B", "DELL U2720Q", 1920)},
         {m("B", "DELL U2720Q", 0)}, {{"B", "B", false}}},
        // A mirroring display is still the same display: it keeps its UUID and is not taken by
        // another saved one.
        {"spiegelt", {m("A", "Büro", 0, 7), m("B", "DELL U2720Q", 1920)},
         {m("A", "Büro", 0, 7), m("B", "DELL U2720Q", 0, 0, false)}, {{"A", "A", false}, {"B", "B", false}}},
        // A saved display already found by its UUID is not also the partner of another.
        {"Kennung vor Name", {m("A", "DELL U2720Q", 0, 0, false), m("B", "DELL U2720Q", 1920)},
         {m("B", "DELL U2720Q", 1920)}, {{"B", "B", false}}},
        {"ohne UUID", {Monitor{}}, {m("A", "Büro", 0)}, {}},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(monitorzuordnung::zuordnen(f.gespeichert, f.jetzt), f.erwartet);
    }
}

struct RahmenFall {
    const char* name;
    CGRect rahmen, von, nach, sichtbar, erwartet;
};

TEST(Monitorzuordnung, RahmenBehaeltSeinenPlatzAufDemMonitor) {
    const RahmenFall faelle[] = {
        {"verschoben", {2020, 125, 800, 600}, {1920, 0, 1920, 1080}, {-1920, 200, 1920, 1080},
         {-1920, 225, 1920, 1055}, {-1820, 325, 800, 600}},
        // Hanging over the edge of a display of the same size: left as it was.
        {"über den Rand", {3500, 900, 800, 600}, {1920, 0, 1920, 1080}, {0, 0, 1920, 1080}, {0, 25, 1920, 1055},
         {1580, 900, 800, 600}},
        {"kleiner: verschoben", {1500, 700, 400, 300}, {0, 0, 1920, 1080}, {0, 0, 1440, 900}, {0, 25, 1440, 875},
         {1040, 600, 400, 300}},
        {"kleiner: verschoben, dann verkleinert", {100, 50, 1800, 1000}, {0, 0, 1920, 1080}, {0, 0, 1440, 900},
         {0, 25, 1440, 875}, {0, 25, 1440, 875}},
        {"kleiner und zu hoch", {100, 25, 800, 1055}, {0, 0, 1920, 1080}, {1440, 0, 1920, 900},
         {1440, 25, 1920, 875}, {1540, 25, 800, 875}},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        const CGRect r = monitorzuordnung::verlegen(f.rahmen, f.von, f.nach, f.sichtbar);
        EXPECT_EQ(r, f.erwartet) << r.x << "," << r.y << " " << r.w << "×" << r.h;
    }
}

// A layout: displays A (main, at 0) and B (right of it), one desktop each, one window on each.
json layout(double b_x, const char* b_uuid = "B") {
    return json{
        {"displays",
         json::array({{{"uuid", "A"}, {"name", "Eingebaut"}, {"active", true}, {"main", true}, {"vendor", 1},
                       {"model", 2}, {"serial", 3}, {"bounds", {{"x", 0}, {"y", 0}, {"w", 1440}, {"h", 900}}}},
                      {{"uuid", b_uuid}, {"name", "DELL U2720Q"}, {"active", true}, {"main", false}, {"vendor", 0x10ac},
                       {"model", 0xa0c4}, {"serial", 0},
                       {"bounds", {{"x", b_x}, {"y", 0}, {"w", 1920}, {"h", 1080}}}}})},
        {"spaces", json::array({{{"Display Identifier", "Main"},
                                 {"Current Space", {{"ManagedSpaceID", 1}}},
                                 {"Spaces", json::array({{{"ManagedSpaceID", 1}, {"type", 0}}})}},
                                {{"Display Identifier", b_uuid},
                                 {"Current Space", {{"ManagedSpaceID", 2}}},
                                 {"Spaces", json::array({{{"ManagedSpaceID", 2}, {"type", 0}}})}}})},
        {"windows", json::array({{{"id", 10}, {"pid", 5}, {"app", "Mail"}, {"title", "Eins"}, {"onscreen", true},
                                  {"spaces", {1}}, {"bounds", {{"x", 100}, {"y", 100}, {"w", 800}, {"h", 600}}}},
                                 {{"id", 11}, {"pid", 5}, {"app", "Mail"}, {"title", "Zwei"}, {"onscreen", true},
                                  {"spaces", {2}},
                                  {"bounds", {{"x", b_x + 200}, {"y", 150}, {"w", 800}, {"h", 600}}}}})},
    };
}

TEST(Monitorzuordnung, LayoutAufDenMonitorenVonJetzt) {
    // Nothing changed: nothing is copied.
    EXPECT_FALSE(monitorzuordnung::auf_jetzt(layout(1440), layout(1440)));

    // B moved to the left of A, and came back under a new UUID.
    std::vector<Paar> paare;
    const auto r = monitorzuordnung::auf_jetzt(layout(1440), layout(-1920, "B2"), &paare);
    ASSERT_TRUE(r);
    EXPECT_EQ(paare, (std::vector<Paar>{{"A", "A", false}, {"B", "B2", true}}));
    const auto fenster = restore::windows_of(*r);
    ASSERT_EQ(fenster.size(), 2u);
    EXPECT_EQ(fenster[0].display, "A");
    EXPECT_EQ(fenster[0].rect, (CGRect{100, 100, 800, 600}));
    EXPECT_EQ(fenster[1].display, "B2");
    EXPECT_EQ(fenster[1].rect, (CGRect{-1720, 150, 800, 600}));
    EXPECT_EQ((*r)["displays"][1]["bounds"]["x"], -1920);

    // The plan sees the same: both windows are where they belong.
    const auto p = restore::plan(layout(1440), layout(-1920, "B2"));
    EXPECT_TRUE(p.steps.empty());
    EXPECT_EQ(p.unchanged, 2u);
    EXPECT_EQ(p.no_monitor, 0u);
}

TEST(Monitorzuordnung, NeueKennungEinmalImProtokoll) {
    testwelt::TempHome home;
    log_echo(false);
    monitorzuordnung::zuruecksetzen();
    const Liste jetzt = {m("A2", "DELL U2720Q", 0), m("B3", "Wand", 1920)};
    const std::vector<Paar> paare = {{"A", "A2", true}, {"C", "C", false}};
    EXPECT_EQ(monitorzuordnung::melden(paare, jetzt), std::vector<std::string>{"DELL U2720Q unter neuer Kennung erkannt"});
    EXPECT_TRUE(monitorzuordnung::melden(paare, jetzt).empty());
    // Another recognition (the display back under yet another UUID) is named again; a UUID
    // without a name by its first 8 characters.
    EXPECT_EQ(monitorzuordnung::melden({{"A", "B3", true}, {"D", "0123456789AB", true}}, jetzt),
              (std::vector<std::string>{"Wand unter neuer Kennung erkannt", "01234567 unter neuer Kennung erkannt"}));
    log_zuruecksetzen();
}

}  // namespace

namespace {

// A scene made on the displays of a layout fits them under new UUIDs (the same way as a restore
// finds them), also after a round trip through its file; another model does not fit.
TEST(Monitorzuordnung, SzenePasstUnterNeuerKennung) {
    const Satz damals = Satz::aus(layout(1440)["displays"]);
    auto z = szenen::neue({}, damals, "Büro");
    ASSERT_TRUE(z) << z.error();
    const auto gelesen = Szene::aus_json(z->als_json());
    ASSERT_TRUE(gelesen);
    EXPECT_EQ(*gelesen, *z);
    EXPECT_TRUE(gelesen->passt(damals));
    EXPECT_TRUE(gelesen->passt(Satz::aus(layout(-1920, "B2")["displays"])));
    json anders = layout(1440, "B2");
    anders["displays"][1]["model"] = 0x4321;
    EXPECT_FALSE(gelesen->passt(Satz::aus(anders["displays"])));
    // A scene of an earlier version knows UUIDs only.
    json alt = z->als_json();
    alt.erase("monitor_geraete");
    EXPECT_FALSE(Szene::aus_json(alt)->passt(Satz::aus(layout(-1920, "B2")["displays"])));
}

}  // namespace
