// The 25 global hotkeys through the program on the simulated Mac: registration, a key another
// application holds, and events that are not this program's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "hotkeys.h"
#include "tiling.h"
#include "tiling_tabelle.h"
#include "tiling_umgebung.h"

using namespace tiling_test;

namespace {

TEST(Hotkeys, FuenfundzwanzigMitSignaturIdUndModifikatoren) {
    Tisch t;
    t.starte();
    std::lock_guard lk(t.ui.sperre());
    const auto& h = t.ui.hotkeys;
    EXPECT_EQ(h.handler.size(), 1u);
    ASSERT_EQ(h.registriert.size(), 25u);
    for (std::size_t i = 0; i < 25; ++i) {
        const auto& r = h.registriert[i];
        EXPECT_EQ(r.id.signature, 0x4B764C64u);  // "KvLd"
        EXPECT_EQ(r.id.id, i);
        EXPECT_EQ(r.taste.code, tiling_tabelle::ZEILEN[i].code) << i;
        EXPECT_EQ(r.taste.mods, 0x1800u);
    }
    EXPECT_EQ(t.zaehle("ist schon belegt"), 0u);
}

TEST(Hotkeys, BelegteTasteWirdGemeldetUndDieAnderen24Wirken) {
    Tisch t;
    t.ui.hotkeys.belegt.insert(*sim::kombination_lesen("ctrl+opt+left"));
    t.starte();
    EXPECT_EQ(t.zaehle("Tastenkürzel für „Linke Hälfte“ ist schon belegt"), 1u) << t.protokoll();
    EXPECT_EQ(t.zaehle("ist schon belegt"), 1u);
    {
        std::lock_guard lk(t.ui.sperre());
        EXPECT_EQ(t.ui.hotkeys.registriert.size(), 24u);
    }

    // The held key is not this program's: the front application gets it, nothing moves.
    EXPECT_EQ(t.taste("ctrl+opt+left"), "Mail");
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    EXPECT_EQ(t.zaehle("Anordnen:"), 0u);

    // Every other key reaches the arranger: each press changes the window or reports why not.
    const std::vector<std::pair<std::string, std::size_t>> folge = {
        {"a", 0},  {"s", 1},  {"d", 2},      {"q", 3},      {"e", 4},  {"r", 5},  {"f", 6},  {"v", 7},
        {"t", 8},  {"g", 9},  {"right", 11}, {"up", 12},    {"down", 13}, {"return", 14}, {"delete", 15},
        {"2", 17}, {"1", 16}, {"3", 18},     {"4", 19},     {"5", 20}, {"6", 21}, {"7", 22}, {"8", 23}, {"9", 24}};
    ASSERT_EQ(folge.size(), 24u);
    CGRect vor_vollflaeche;
    for (const auto& [taste, zeile] : folge) {
        SCOPED_TRACE(taste);
        const auto vorher = t.rahmen(100);
        if (zeile == 14) vor_vollflaeche = vorher;
        EXPECT_EQ(t.taste("ctrl+opt+" + taste), "Kurzbefehl");
        if (zeile >= 18) {
            EXPECT_EQ(t.zaehle(fmt::format("Anordnen: Monitor {} gibt es nicht", zeile - 15)), 1u) << t.protokoll();
            EXPECT_EQ(t.rahmen(100), vorher);
        } else {
            EXPECT_NE(t.rahmen(100), vorher);
        }
        if (zeile == 15) EXPECT_EQ(t.rahmen(100), vor_vollflaeche);
        if (zeile == 17) EXPECT_GE(t.rahmen(100).x, 1440);
        if (zeile == 16) EXPECT_LT(t.rahmen(100).x, 1440);
    }
    EXPECT_EQ(t.zaehle("Anordnen:"), 7u) << t.protokoll();
}

TEST(Hotkeys, FremdeUndUnlesbareEreignisseWerdenIgnoriert) {
    Tisch t;
    t.starte();
    const auto linke_haelfte = static_cast<std::uint32_t>(10);
    sim::hotkey_ereignis(t.ui, {ffi::carbon::vierzeichen("XyZw"), linke_haelfte});
    t.rt->laufe_fuer(1s);
    sim::hotkey_ereignis(t.ui, {hotkeys::SIGNATUR, linke_haelfte}, true);
    t.rt->laufe_fuer(1s);
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    // An id beyond the table is dropped as well.
    sim::hotkey_ereignis(t.ui, {hotkeys::SIGNATUR, 25});
    t.rt->laufe_fuer(1s);
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    EXPECT_EQ(t.zaehle("Anordnen:"), 0u);
    // The same event with this program's signature arrives.
    sim::hotkey_ereignis(t.ui, {hotkeys::SIGNATUR, linke_haelfte});
    t.rt->laufe_fuer(1s);
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 720, 805}));
}

// A second registration keeps the first action: presses still arrange.
TEST(Hotkeys, AktionBehaeltIhrenErstenWert) {
    Tisch t;
    t.starte();
    bool zweite = false;
    ASSERT_TRUE(t.rt->ausfuehren([&] { (void)hotkeys::registrieren({0x00}, [&](std::uint32_t) { zweite = true; }); }));
    t.taste("ctrl+opt+left");
    EXPECT_FALSE(zweite);
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 720, 805}));
}

TEST(Hotkeys, GedruecktMeldetImmerBehandelt) {
    // An event the toolkit does not know has no parameter to read; the handler still reports
    // "handled".
    sim::Ui ui;
    sim::Ui::Aktiv aktiv(ui);
    EXPECT_EQ(hotkeys::gedrueckt({12345}, nullptr), 0);
}

TEST(Hotkeys, TastenTexteDesSimulators) {
    auto k = sim::kombination_lesen("ctrl+opt+left");
    ASSERT_TRUE(k);
    EXPECT_EQ(k->code, 0x7Bu);
    EXPECT_EQ(k->mods, 0x1800u);
    EXPECT_EQ(sim::kombination_lesen("ctrl+opt+9")->code, 0x19u);
    EXPECT_FALSE(sim::kombination_lesen("hyper+a"));
    EXPECT_FALSE(sim::kombination_lesen("ctrl+opt+ä"));
    sim::Hotkeys h;
    EXPECT_TRUE(sim::belegte_aus_json(nlohmann::json::parse(R"({"taken_hotkeys":[{"key":"left","mods":"ctrl+opt"}]})"), h));
    EXPECT_TRUE(h.belegt.contains(*k));
    EXPECT_FALSE(sim::belegte_aus_json(nlohmann::json::parse(R"({"taken_hotkeys":[{"mods":"ctrl"}]})"), h));
}

}  // namespace
