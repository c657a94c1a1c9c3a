// The arrange table, the display list and the geometry of every command (pure).
#include <cmath>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tiling.h"
#include "tiling_tabelle.h"

namespace {

using tiling::Befehl;
using tiling::Bildschirm;
using tiling::Merkzettel;

// The program's command for the row with this title of the user's table.
const Befehl& befehl(std::string_view titel) { return tiling::BEFEHLE[tiling_tabelle::nr(titel)].befehl; }
using tiling::Stand;

TEST(TilingTabelle, JedeZeileWieDieTabelleDerBenutzer) {
    const auto& t = tiling::BEFEHLE;
    ASSERT_EQ(t.size(), tiling_tabelle::ZEILEN.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        const auto& soll = tiling_tabelle::ZEILEN[i];
        EXPECT_EQ(t[i].titel, soll.titel) << i;
        EXPECT_EQ(t[i].taste, soll.taste) << i;
        EXPECT_EQ(t[i].code, soll.code) << i;
        EXPECT_EQ(t[i].trenner, soll.trenner) << i;
    }
    for (std::size_t n = 1; n <= 9; ++n) {
        auto* m = std::get_if<Befehl::Monitor>(&befehl(fmt::format("Monitor {}", n)).wert);
        ASSERT_NE(m, nullptr) << n;
        EXPECT_EQ(m->n, n - 1);
    }
    EXPECT_TRUE(std::holds_alternative<Befehl::Zurueck>(befehl("Zurück").wert));
    auto* drittel = std::get_if<Befehl::Bereich>(&befehl("Rechte zwei Drittel").wert);
    ASSERT_NE(drittel, nullptr);
    EXPECT_EQ(drittel->links, 0.3333333333333333);
    EXPECT_EQ(std::get<Befehl::Bereich>(befehl("Obere zwei Drittel").wert).unten, 0.6666666666666666);
}

// Every row on a fresh window: the region on a visible frame of 1200 × 900 at (100, 50), or the
// move onto display n of nine side by side; "Monitor 1" from the first display does nothing.
TEST(TilingGeometrie, JedeZeileAufEinemFrischenFenster) {
    const CGRect v{100, 50, 1200, 900};
    const std::vector<Bildschirm> einer = {Bildschirm{"Eins", {100, 25, 1200, 925}, v}};
    const CGRect fenster{200, 100, 500, 400};
    const std::pair<std::string_view, CGRect> soll[] = {
        {"Linkes Drittel", {100, 50, 400, 900}},
        {"Mitte (senkrechter Streifen)", {500, 50, 400, 900}},
        {"Rechtes Drittel", {900, 50, 400, 900}},
        {"Linke zwei Drittel", {100, 50, 800, 900}},
        {"Rechte zwei Drittel", {500, 50, 800, 900}},
        {"Oberes Drittel", {100, 50, 1200, 300}},
        {"Mitte (waagerechter Streifen)", {100, 350, 1200, 300}},
        {"Unteres Drittel", {100, 650, 1200, 300}},
        {"Obere zwei Drittel", {100, 50, 1200, 600}},
        {"Untere zwei Drittel", {100, 350, 1200, 600}},
        {"Linke Hälfte", {100, 50, 600, 900}},
        {"Rechte Hälfte", {700, 50, 600, 900}},
        {"Obere Hälfte", {100, 50, 1200, 450}},
        {"Untere Hälfte", {100, 500, 1200, 450}},
        {"Vollfläche", {100, 50, 1200, 900}},
    };
    for (const auto& [titel, rahmen] : soll) {
        auto z = tiling::planen(befehl(titel), fenster, einer, nullptr);
        ASSERT_TRUE(z && *z) << titel;
        EXPECT_EQ((*z)->rahmen, rahmen) << titel;
    }
    std::vector<Bildschirm> neun;
    for (int k = 0; k < 9; ++k)
        neun.push_back(Bildschirm{"M", {1000.0 * k, 0, 1000, 800}, {1000.0 * k, 0, 1000, 800}});
    auto z = tiling::planen(befehl("Monitor 1"), fenster, neun, nullptr);
    ASSERT_TRUE(z);
    EXPECT_FALSE(*z);
    for (int n = 2; n <= 9; ++n) {
        z = tiling::planen(befehl(fmt::format("Monitor {}", n)), fenster, neun, nullptr);
        ASSERT_TRUE(z && *z) << n;
        EXPECT_EQ((*z)->rahmen, (CGRect{1000.0 * (n - 1) + 200, 100, 500, 400})) << n;
    }
}

// Displays stacked one above the other share x: the order stays the platform's, a window's
// display is found by y too (the top edge inclusive, the bottom one exclusive), and moving to the
// other display is a move, not "already there".
TEST(TilingMonitor, UebereinanderGestapelteMonitore) {
    std::vector<ffi::appkit::Bildschirm> s = {
        {"Unten", {0, 0, 1600, 1000}, {0, 0, 1600, 975}, 1},
        {"Oben", {0, 1000, 1600, 900}, {0, 1000, 1600, 875}, 2},
    };
    const auto ds = tiling::bildschirme_aus(s);
    ASSERT_EQ(ds.size(), 2u);
    EXPECT_EQ(ds[0].name, "Unten");
    EXPECT_EQ(ds[0].frame, (CGRect{0, 0, 1600, 1000}));
    EXPECT_EQ(ds[1].frame, (CGRect{0, -900, 1600, 900}));
    EXPECT_EQ(ds[0].visible, (CGRect{0, 25, 1600, 975}));
    EXPECT_EQ(ds[1].visible, (CGRect{0, -875, 1600, 875}));
    // Centre y exactly 0: the top edge of "Unten" belongs to it.
    EXPECT_EQ(tiling::quelle({100, -100, 200, 200}, ds), 0u);
    EXPECT_EQ(tiling::quelle({100, -101, 200, 200}, ds), 1u);
    // The top edge of the upper display is inclusive too: centre y -900 is on it.
    EXPECT_EQ(tiling::quelle({1000, -1000, 200, 200}, ds), 1u);
    // The right edge is exclusive: centre x 1600 is on no display, so the first.
    EXPECT_EQ(tiling::quelle({1500, -500, 200, 200}, ds), 0u);
    // From the upper display to the lower one ("Monitor 1"): 400 of 875 onto 975 becomes 446.
    auto z = tiling::planen(befehl("Monitor 1"), {100, -800, 500, 400}, ds, nullptr);
    ASSERT_TRUE(z && *z);
    EXPECT_EQ((*z)->rahmen, (CGRect{100, 109, 500, 446}));
    // And back up: "Monitor 2".
    z = tiling::planen(befehl("Monitor 2"), {100, 100, 500, 400}, ds, nullptr);
    ASSERT_TRUE(z && *z);
    EXPECT_EQ((*z)->rahmen, (CGRect{100, -808, 500, 359}));
    // The left half of the upper display.
    z = tiling::planen(befehl("Linke Hälfte"), {100, -800, 500, 400}, ds, nullptr);
    ASSERT_TRUE(z && *z);
    EXPECT_EQ((*z)->rahmen, (CGRect{0, -875, 800, 875}));
}

// A remembered frame counts within 3 points on each of x, y, width and height.
TEST(TilingHaelften, JedeKanteDesGemerktenRahmensZaehlt) {
    const Merkzettel m{{0, 25, 800, 975}, {100, 100, 700, 500}, Stand::erste, Stand::keine};
    EXPECT_TRUE(tiling::zaehlt(m, {0, 25, 800, 975}));
    EXPECT_TRUE(tiling::zaehlt(m, {-3, 28, 797, 978}));
    EXPECT_FALSE(tiling::zaehlt(m, {4, 25, 800, 975}));
    EXPECT_FALSE(tiling::zaehlt(m, {0, 29, 800, 975}));
    EXPECT_FALSE(tiling::zaehlt(m, {0, 25, 796, 975}));
    EXPECT_FALSE(tiling::zaehlt(m, {0, 25, 800, 979}));
}

TEST(TilingBildschirme, UntenLinksWirdObenLinksUndSortiertNachX) {
    // Primary 1440×900 at the origin; an external 1920×1080 to its left, its top 180 points
    // above the primary's; a third at x 1440 below-right; a fourth at the same x as the primary.
    std::vector<ffi::appkit::Bildschirm> s = {
        {"Eingebaut", {0, 0, 1440, 900}, {0, 70, 1440, 805}, 1},
        {"Links", {-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1055}, 2},
        {"Rechts", {1440, -300, 1280, 800}, {1440, -300, 1280, 775}, 3},
        {"Gleich", {0, 900, 800, 600}, {0, 900, 800, 575}, 4},
    };
    auto ds = tiling::bildschirme_aus(s);
    ASSERT_EQ(ds.size(), 4u);
    EXPECT_EQ(ds[0].name, "Links");
    EXPECT_EQ(ds[1].name, "Eingebaut");  // equal x: the platform's order stays
    EXPECT_EQ(ds[2].name, "Gleich");
    EXPECT_EQ(ds[3].name, "Rechts");
    EXPECT_EQ(ds[1].frame, (CGRect{0, 0, 1440, 900}));
    EXPECT_EQ(ds[1].visible, (CGRect{0, 25, 1440, 805}));  // 25 points of menu bar, 70 of Dock
    EXPECT_EQ(ds[0].frame, (CGRect{-1920, -180, 1920, 1080}));
    EXPECT_EQ(ds[3].frame, (CGRect{1440, 400, 1280, 800}));
    EXPECT_EQ(ds[2].frame, (CGRect{0, -600, 800, 600}));
    EXPECT_TRUE(tiling::bildschirme_aus({}).empty());
}

TEST(TilingGeometrie, DrittelAufBreite1000) {
    const CGRect v{0, 0, 1000, 800};
    auto spalte = [&](std::string_view titel) {
        const auto& b = std::get<Befehl::Bereich>(befehl(titel).wert);
        return tiling::bereich(v, b.links, b.rechts, b.oben, b.unten);
    };
    EXPECT_EQ(spalte("Linkes Drittel"), (CGRect{0, 0, 333, 800}));
    EXPECT_EQ(spalte("Mitte (senkrechter Streifen)"), (CGRect{333, 0, 334, 800}));
    EXPECT_EQ(spalte("Rechtes Drittel"), (CGRect{667, 0, 333, 800}));
    EXPECT_EQ(spalte("Vollfläche"), v);
    EXPECT_EQ(spalte("Unteres Drittel"), (CGRect{0, 533, 1000, 267}));
    // Rounding halves away from zero, also at negative coordinates.
    EXPECT_EQ(tiling::rnd(2.5), 3);
    EXPECT_EQ(tiling::rnd(-2.5), -3);
    EXPECT_EQ(tiling::bereich({-1001, 25, 1001, 800}, 0, 0.5, 0, 1), (CGRect{-1001, 25, 500, 800}));
}

TEST(TilingGeometrie, UebertragenBehaeltAnteilUndBleibtInnen) {
    // 800 of 1600 onto 1200 becomes 600, at the same relative offset.
    EXPECT_EQ(tiling::uebertragen({400, 100, 800, 400}, {0, 0, 1600, 1000}, {2000, 0, 1200, 1000}),
              (CGRect{2300, 100, 600, 400}));
    // Offset clamped so that the right edge stays inside.
    EXPECT_EQ(tiling::uebertragen({1200, 100, 800, 400}, {0, 0, 1600, 1000}, {2000, 0, 1200, 1000}),
              (CGRect{2600, 100, 600, 400}));
    // Left of the source: offset 0.
    EXPECT_EQ(tiling::uebertragen({-50, 0, 400, 400}, {0, 0, 1600, 1000}, {2000, 0, 1600, 1000}),
              (CGRect{2000, 0, 400, 400}));
    // Larger than the target: the extent is capped, the offset 0.
    EXPECT_EQ(tiling::uebertragen({0, 0, 1600, 2000}, {0, 0, 1600, 1000}, {0, 0, 3200, 500}),
              (CGRect{0, 0, 3200, 500}));
    // A zero extent on one axis keeps that axis as it was.
    EXPECT_EQ(tiling::uebertragen({10, 20, 300, 400}, {0, 0, 0, 1000}, {100, 0, 800, 500}),
              (CGRect{10, 10, 300, 200}));
}

std::vector<Bildschirm> zwei() {
    return {Bildschirm{"Links", {0, 0, 1600, 1000}, {0, 25, 1600, 975}},
            Bildschirm{"Rechts", {1600, 0, 1200, 800}, {1600, 0, 1200, 800}}};
}

// Plans a command from the table and, like the arranger, remembers the result as read back.
struct Folge {
    std::vector<Bildschirm> ds = zwei();
    CGRect f{100, 100, 700, 500};
    std::optional<Merkzettel> m;

    std::expected<std::optional<tiling::Ziel>, std::string> druecke(std::size_t zeile) {
        auto z = tiling::planen(tiling::BEFEHLE[zeile].befehl, f, ds, m ? &*m : nullptr);
        if (z && *z) {
            m = Merkzettel{(*z)->rahmen, f, (*z)->quer, (*z)->hoch};
            f = (*z)->rahmen;
        }
        return z;
    }
};

constexpr std::size_t LINKS = 10, RECHTS = 11, OBEN = 12, UNTEN = 13;

TEST(TilingHaelften, ViertelFolgeLinksObenObenLinks) {
    Folge s;
    ASSERT_TRUE(s.druecke(LINKS));
    EXPECT_EQ(s.f, (CGRect{0, 25, 800, 975}));
    ASSERT_TRUE(s.druecke(OBEN));
    EXPECT_EQ(s.f, (CGRect{0, 25, 800, 488}));  // top-left quarter (487.5 rounds up)
    ASSERT_TRUE(s.druecke(OBEN));
    EXPECT_EQ(s.f, (CGRect{0, 25, 1600, 488}));  // top half, full width
    ASSERT_TRUE(s.druecke(LINKS));
    EXPECT_EQ(s.f, (CGRect{0, 25, 800, 488}));  // top-left quarter again
    ASSERT_TRUE(s.druecke(UNTEN));
    EXPECT_EQ(s.f, (CGRect{0, 513, 800, 487}));  // bottom-left quarter
    ASSERT_TRUE(s.druecke(RECHTS));
    EXPECT_EQ(s.f, (CGRect{800, 513, 800, 487}));  // bottom-right quarter
}

TEST(TilingHaelften, ZweimalLinksBleibtDieHaelfte) {
    Folge s;
    ASSERT_TRUE(s.druecke(LINKS));
    const auto haelfte = s.f;
    ASSERT_TRUE(s.druecke(LINKS));
    EXPECT_EQ(s.f, haelfte);
    EXPECT_EQ(s.m->quer, Stand::erste);
    EXPECT_EQ(s.m->hoch, Stand::keine);
}

TEST(TilingHaelften, VonHandBewegtBeginntNeu) {
    Folge s;
    ASSERT_TRUE(s.druecke(LINKS));
    s.f.x += 3;  // within 3 points: still counts
    ASSERT_TRUE(s.druecke(OBEN));
    EXPECT_EQ(s.f, (CGRect{0, 25, 800, 488}));
    s.f.x += 4;  // moved by hand
    ASSERT_TRUE(s.druecke(OBEN));
    EXPECT_EQ(s.f, (CGRect{0, 25, 1600, 488}));  // the plain top half, not a quarter change
    EXPECT_EQ(s.m->quer, Stand::keine);
}

TEST(TilingHaelften, NachEinemBereichBeginntDieHaelfteNeu) {
    Folge s;
    ASSERT_TRUE(s.druecke(LINKS));
    ASSERT_TRUE(s.druecke(0));  // left third: states unset
    EXPECT_EQ(s.m->quer, Stand::ungesetzt);
    ASSERT_TRUE(s.druecke(OBEN));
    EXPECT_EQ(s.f, (CGRect{0, 25, 1600, 488}));
}

TEST(TilingMonitor, NummernUndQuelle) {
    Folge s;
    // Already on the leftmost display: nothing to do.
    auto z = s.druecke(16);
    ASSERT_TRUE(z);
    EXPECT_FALSE(*z);
    // Display 3 of 2.
    z = s.druecke(18);
    ASSERT_FALSE(z);
    EXPECT_EQ(z.error(), "Monitor 3 gibt es nicht");
    // To display 2: 700 of 1600 onto 1200 becomes 525; 500 of 975 onto 800 becomes 410.
    z = s.druecke(17);
    ASSERT_TRUE(z && *z);
    EXPECT_EQ(s.f, (CGRect{1675, 62, 525, 410}));
    EXPECT_EQ(s.m->quer, Stand::ungesetzt);
    // Centre on no display: the first display is the source.
    s.f = {-3000, -3000, 400, 300};
    s.m.reset();
    z = s.druecke(LINKS);
    ASSERT_TRUE(z && *z);
    EXPECT_EQ(s.f, (CGRect{0, 25, 800, 975}));
    // A half keeps its state across displays.
    z = s.druecke(17);
    ASSERT_TRUE(z && *z);
    EXPECT_EQ(s.m->quer, Stand::erste);
    EXPECT_EQ(s.f, (CGRect{1600, 0, 600, 800}));
    ASSERT_TRUE(s.druecke(OBEN));
    EXPECT_EQ(s.f, (CGRect{1600, 0, 600, 400}));
}

TEST(TilingMonitor, OhneBildschirmeUndKantenDerQuelle) {
    auto z = tiling::planen(tiling::BEFEHLE[0].befehl, {0, 0, 10, 10}, {}, nullptr);
    ASSERT_FALSE(z);
    EXPECT_EQ(z.error(), "Kein Monitor gefunden");
    // Centre exactly on the boundary x 1600 belongs to the right display (left edge inclusive).
    EXPECT_EQ(tiling::quelle({1500, 100, 200, 100}, zwei()), 1u);
    EXPECT_EQ(tiling::quelle({1499, 100, 200, 100}, zwei()), 0u);
    // The bottom edge is exclusive: centre y 800 is below "Rechts", on no display: the first.
    EXPECT_EQ(tiling::quelle({1650, 750, 100, 100}, zwei()), 0u);
    EXPECT_EQ(tiling::quelle({1650, 749, 100, 100}, zwei()), 1u);
}

}  // namespace
