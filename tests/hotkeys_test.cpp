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
    // One event handler serves all the keys; the id in the event tells them apart.
    EXPECT_EQ(h.handler.size(), 1u);
    ASSERT_EQ(h.registriert.size(), tiling_tabelle::ANZAHL);
    for (std::size_t i = 0; i < tiling_tabelle::ANZAHL; ++i) {
        const auto& r = h.registriert[i];
        EXPECT_EQ(r.id.signature, 0x4B764C64u);  // "KvLd"
        // The id is the row number in the table, so a press leads straight back to its row.
        // Registration must therefore keep the table's order.
        EXPECT_EQ(r.id.id, i);
        EXPECT_EQ(r.taste.code, tiling_tabelle::ZEILEN[i].code) << i;
        EXPECT_EQ(r.taste.mods, 0x1800u);
    }
    EXPECT_EQ(t.zaehle("ist schon belegt"), 0u);
}

TEST(Hotkeys, BelegteTasteWirdGemeldetUndDieAnderenWirken) {
    Tisch t;
    // Held before the start, so registering this one key fails while the other 24 go through.
    t.ui.hotkeys.belegt.insert(*sim::kombination_lesen("ctrl+opt+left"));
    t.starte();
    EXPECT_EQ(t.zaehle("Tastenkürzel für „Linke Hälfte“ ist schon belegt"), 1u) << t.protokoll();
    EXPECT_EQ(t.zaehle("ist schon belegt"), 1u);
    {
        std::lock_guard lk(t.ui.sperre());
        EXPECT_EQ(t.ui.hotkeys.registriert.size(), tiling_tabelle::ANZAHL - 1);
    }

    // The held key is not this program's: the front application gets it, nothing moves.
    EXPECT_EQ(t.taste("ctrl+opt+left"), "Mail");
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    EXPECT_EQ(t.zaehle("Anordnen:"), 0u);

    // Every other key reaches the arranger: each press changes the window or reports why not.
    const std::vector<std::pair<std::string, std::string_view>> folge = {
        {"a", "Linkes Drittel"},     {"s", "Mitte (senkrechter Streifen)"}, {"d", "Rechtes Drittel"},
        {"q", "Linke zwei Drittel"}, {"e", "Rechte zwei Drittel"},          {"r", "Oberes Drittel"},
        {"f", "Mitte (waagerechter Streifen)"}, {"v", "Unteres Drittel"},   {"t", "Obere zwei Drittel"},
        {"g", "Untere zwei Drittel"}, {"right", "Rechte Hälfte"}, {"up", "Obere Hälfte"},
        {"down", "Untere Hälfte"},   {"return", "Vollfläche"},   {"delete", "Zurück"},
        {"2", "Monitor 2"}, {"1", "Monitor 1"}, {"3", "Monitor 3"}, {"4", "Monitor 4"}, {"5", "Monitor 5"},
        {"6", "Monitor 6"}, {"7", "Monitor 7"}, {"8", "Monitor 8"}, {"9", "Monitor 9"}};
    // Every row except the held "Linke Hälfte". The order of the list matters: "delete" comes
    // right after "return" so that it undoes exactly that step, and "2" comes before "1" so that
    // both presses move the window.
    ASSERT_EQ(folge.size(), tiling_tabelle::ANZAHL - 1);
    CGRect vor_vollflaeche;
    for (const auto& [taste, titel] : folge) {
        SCOPED_TRACE(taste);
        // The last character gives the number, for example '7' - '0' = 7, which works because
        // monitor numbers have one digit. Other titles give 0.
        const int monitor = titel.starts_with("Monitor ") ? titel.back() - '0' : 0;
        const auto vorher = t.rahmen(100);
        // The rectangle before "Vollfläche" is what "Zurück" has to restore on the next press.
        if (titel == "Vollfläche") vor_vollflaeche = vorher;
        EXPECT_EQ(t.taste("ctrl+opt+" + taste), "Kurzbefehl");
        // The test desk has two displays, so monitors 3 to 9 are reported once each and the window
        // stays where it was.
        if (monitor >= 3) {
            EXPECT_EQ(t.zaehle(fmt::format("Anordnen: Monitor {} gibt es nicht", monitor)), 1u) << t.protokoll();
            EXPECT_EQ(t.rahmen(100), vorher);
        } else {
            EXPECT_NE(t.rahmen(100), vorher);
        }
        if (titel == "Zurück") EXPECT_EQ(t.rahmen(100), vor_vollflaeche);
        // The second display begins at x = 1440, so the window's left edge tells which display it
        // is on.
        if (monitor == 2) EXPECT_GE(t.rahmen(100).x, 1440);
        if (monitor == 1) EXPECT_LT(t.rahmen(100).x, 1440);
    }
    // Seven messages for monitors 3 to 9; the presses that moved the window wrote none.
    EXPECT_EQ(t.zaehle("Anordnen:"), 7u) << t.protokoll();
}

TEST(Hotkeys, FremdeUndUnlesbareEreignisseWerdenIgnoriert) {
    Tisch t;
    t.starte();
    const auto linke_haelfte = static_cast<std::uint32_t>(tiling_tabelle::nr("Linke Hälfte"));
    // A valid id under a foreign signature: the id alone must not be enough to start an action.
    sim::hotkey_ereignis(t.ui, {ffi::carbon::vierzeichen("XyZw"), linke_haelfte});
    // Lets the program run for a second, so that an event accepted by mistake would have moved the
    // window before the check.
    t.rt->laufe_fuer(1s);
    sim::hotkey_ereignis(t.ui, {hotkeys::SIGNATUR, linke_haelfte}, true);
    t.rt->laufe_fuer(1s);
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    // An id beyond the table is dropped as well.
    sim::hotkey_ereignis(t.ui, {hotkeys::SIGNATUR, static_cast<std::uint32_t>(tiling_tabelle::ANZAHL)});
    // Ids count from 0, so ANZAHL is the first one without a row.
    t.rt->laufe_fuer(1s);
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    EXPECT_EQ(t.zaehle("Anordnen:"), 0u);
    // The same event with this program's signature arrives.
    sim::hotkey_ereignis(t.ui, {hotkeys::SIGNATUR, linke_haelfte});
    t.rt->laufe_fuer(1s);
    // The left half of a display 1440 wide: x from 0, width 720. This shows that the id used above
    // does work and that the signature made the difference.
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 720, 805}));
}

// A second registration keeps the first action: presses still arrange.
TEST(Hotkeys, AktionBehaeltIhrenErstenWert) {
    Tisch t;
    t.starte();
    bool zweite = false;
    // Runs on the program's own runtime. The result is discarded because only the action counts:
    // the later one must never be called, and the press below must still arrange the window.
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
    // Key codes name positions on the keyboard, not characters, so the 9 has the code 0x19 and not
    // its digit value.
    EXPECT_EQ(sim::kombination_lesen("ctrl+opt+9")->code, 0x19u);
    EXPECT_FALSE(sim::kombination_lesen("hyper+a"));
    EXPECT_FALSE(sim::kombination_lesen("ctrl+opt+ä"));
    sim::Hotkeys h;
    EXPECT_TRUE(sim::belegte_aus_json(nlohmann::json::parse(R"({"taken_hotkeys":[{"key":"left","mods":"ctrl+opt"}]})"), h));
    // Key and modifiers come from two separate JSON fields here but must give the same combination
    // as the text "ctrl+opt+left". An entry without "key" is refused.
    EXPECT_TRUE(h.belegt.contains(*k));
    EXPECT_FALSE(sim::belegte_aus_json(nlohmann::json::parse(R"({"taken_hotkeys":[{"mods":"ctrl"}]})"), h));
}

}  // namespace
