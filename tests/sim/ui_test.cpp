// The simulated toolkit and the system's actions: reconfiguration callbacks and notifications
// of a sleeping display, the shuffle after sleep, menus chosen and alerts answered.
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "ffi/ui.h"

#include "sim/laufzeit.h"
#include "sim/ui.h"
#include "sim/ui_aktionen.h"
#include "sim/welt.h"

using namespace std::chrono_literals;

namespace {

// Points at the vector of the running test, since the callback is registered with a null context
// and has no other way to reach it. merke uses it without a check, so a test must set it before a
// display can change, and sets it back to null at its end because the vector is a local.
std::vector<std::pair<std::uint32_t, std::uint32_t>>* g_rufe = nullptr;
void merke(std::uint32_t d, std::uint32_t f, void*) { g_rufe->emplace_back(d, f); }

// Builds two displays of 1000 × 800 side by side, the first one being the main display. Display 1
// has desktops 1 and 2 and shows 1; display 2 has desktops 11 and 12 and shows 11. One
// application, pid 500, owns one window on each display.
sim::Welt zwei_displays() {
    sim::Welt w;
    for (std::uint32_t i = 0; i < 2; ++i) {
        sim::Display d;
        d.id = i + 1;
        d.uuid = i ? "EXTERN" : "INTERN";
        d.name = i ? "Extern" : "Intern";
        d.bounds = {1000.0 * i, 0, 1000, 800};
        d.main = i == 0;
        d.menueleiste = 25;
        d.desktops = {{std::int64_t(10 * i + 1), false}, {std::int64_t(10 * i + 2), false}};
        d.gezeigt = 10 * i + 1;
        w.displays.push_back(d);
    }
    w.apps = {sim::App{500, "com.example.x", "X", false, true}};
    for (std::uint32_t k = 0; k < 2; ++k) {
        sim::Fenster f;
        f.nummer = 100 + k;
        f.pid = 500;
        // The windows start at x = 900 and x = 1900 and are 300 wide, so they end at 1200 and
        // 2200, past the display edges at 1000 and 2000. They also end at y = 900 on displays 800
        // high.
        f.bounds = {1000.0 * k + 900, 700, 300, 200};  // the external one reaches past its display
        // Window 101 lies on desktop 12, which its display does not show, so a test can tell a
        // move to another display's desktop from one that left it alone.
        f.desktop = k ? 12 : 1;
        w.fenster.push_back(f);
    }
    return w;
}

using Rufe = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
constexpr std::uint32_t BEGINN = ffi::cg::kCGDisplayBeginConfigurationFlag;
constexpr std::uint32_t FORM = 1u << 12;  // kCGDisplayDesktopShapeChangedFlag

// As on a Mac, a change calls back once per display online before it (the begin calls), then
// once per display added, removed or online after it; the displays it leaves as they are hear
// that their desktop's shape changed.
TEST(SimUi, DisplaySchlafMeldetRekonfigurationUndAllesSchlaeft) {
    sim::Ui ui;
    sim::Ui::Aktiv ua(ui);
    auto w = zwei_displays();
    sim::Welt::Aktiv wa(w);
    // Declared after the toolkit and the world, so it is destroyed before them and its tasks
    // cannot outlive what they work on.
    sim::Laufzeit rt;
    Rufe rufe;
    g_rufe = &rufe;
    int geschlafen = 0;
    rt.starte("main", [&] {
        ffi::cg::display_register_reconfiguration_callback(merke, nullptr);
        ffi::notifications::workspace_observe(ffi::notifications::NSWorkspaceScreensDidSleepNotification,
                                              [&] { ++geschlafen; });
        ffi::run_main_loop();
    });
    // Lets the main task register its observers and enter the main loop before the display
    // changes.
    rt.laufe_fuer(1s);
    ASSERT_TRUE(sim::handlung::display_schlaf("EXTERN"));
    rt.laufe_fuer(1s);
    // Both displays were online before, so both get a begin call. After it display 1 is left as it
    // was and reports its new desktop shape, while display 2 reports that it is disabled.
    EXPECT_EQ(rufe, (Rufe{{1, BEGINN}, {2, BEGINN}, {1, FORM}, {2, ffi::cg::kCGDisplayDisabledFlag}}));
    // One display is still awake here, so the notification must not have come. It is due when the
    // last display falls asleep, which the next action brings about.
    EXPECT_EQ(geschlafen, 0);
    ASSERT_TRUE(sim::handlung::display_schlaf("INTERN"));
    rt.laufe_fuer(1s);
    EXPECT_EQ(geschlafen, 1);
    // An identifier that no display carries is reported by the return value.
    EXPECT_FALSE(sim::handlung::display_wach("GIBT-ES-NICHT"));
    g_rufe = nullptr;
}

// Unplugged and plugged in again: the begin calls name the displays online before, the end calls
// the removed or added one as well.
TEST(SimUi, AbziehenUndAnsteckenRufenJedesDisplayAuf) {
    sim::Ui ui;
    sim::Ui::Aktiv ua(ui);
    auto w = zwei_displays();
    sim::Welt::Aktiv wa(w);
    sim::Laufzeit rt;
    Rufe rufe;
    g_rufe = &rufe;
    rt.starte("main", [&] {
        ffi::cg::display_register_reconfiguration_callback(merke, nullptr);
        ffi::run_main_loop();
    });
    rt.laufe_fuer(1s);
    ASSERT_TRUE(sim::handlung::display_ab("EXTERN"));
    rt.laufe_fuer(1s);
    EXPECT_EQ(rufe, (Rufe{{1, BEGINN}, {2, BEGINN}, {1, FORM}, {2, ffi::cg::kCGDisplayRemoveFlag}}));
    // Emptied between the actions so that each comparison sees the calls of a single change, in
    // their exact order.
    rufe.clear();
    ASSERT_TRUE(sim::handlung::display_an("EXTERN", std::nullopt));
    rt.laufe_fuer(1s);
    // Display 2 was offline before this change, so it gets no begin call, just the end call that
    // adds it. It comes back under its old id 2.
    EXPECT_EQ(rufe, (Rufe{{1, BEGINN}, {1, FORM}, {2, ffi::cg::kCGDisplayAddFlag}}));
    rufe.clear();
    // Both displays stay online, so both get a begin and an end call. The main display holds the
    // origin of the coordinates, so the other one has to move, and display 1 reports that instead
    // of a changed desktop shape.
    ASSERT_TRUE(sim::handlung::haupt_display("EXTERN"));
    rt.laufe_fuer(1s);
    EXPECT_EQ(rufe, (Rufe{{1, BEGINN}, {2, BEGINN}, {1, ffi::cg::kCGDisplayMovedFlag}, {2, 1u << 2}}))
        << "der neue Haupt-Display (kCGDisplaySetMainFlag), der andere verschoben, in einem Durchgang";
    g_rufe = nullptr;
}

// Calls the action directly, without toolkit or runtime, and reads the result from w, because the
// active world is this same object. Window 101 has to leave desktop 12 of the sleeping display and
// end up on desktop 1, inside the visible area of the main display.
TEST(SimUi, VerwuerfelnSammeltFensterSchlafenderDisplaysAufDemHauptdisplay) {
    auto w = zwei_displays();
    sim::Welt::Aktiv wa(w);
    // Set straight in the world, which skips the reconfiguration calls; the shuffle needs just the
    // state.
    w.displays[1].schlaeft = true;
    sim::handlung::verwuerfeln(3);
    const auto& extern_fenster = *w.fenster_nr(101);
    EXPECT_EQ(extern_fenster.desktop, 1) << "auf die vorher gezeigte Arbeitsfläche des Hauptdisplays";
    const CGRect sichtbar = w.visible_frame(w.displays[0]);
    EXPECT_GE(extern_fenster.bounds.x, sichtbar.x);
    EXPECT_LE(extern_fenster.bounds.x + extern_fenster.bounds.w, sichtbar.x + sichtbar.w);
    EXPECT_LE(extern_fenster.bounds.y + extern_fenster.bounds.h, sichtbar.y + sichtbar.h);
    EXPECT_EQ(w.fenster_nr(100)->desktop, 1);
    // Window 100 also reaches past its display, to 1200 of 1000, and is still left alone, so the
    // shuffle corrects positions only where a display sleeps.
    EXPECT_EQ(w.fenster_nr(100)->bounds, (CGRect{900, 700, 300, 200})) << "Fenster wacher Displays bleiben";
}

// Registers four observers for one notification, each with another suppression behaviour, and
// compares their counts in three stages: another program in front, this program activated, and
// this program in front while a new notification arrives.
TEST(SimUi, VerteilteMeldungenWartenAufDasAktiveProgrammWennNichtSofortVerlangt) {
    namespace n = ffi::notifications;
    sim::Ui ui;
    sim::Ui::Aktiv ua(ui);
    auto w = zwei_displays();
    // The test process enters the world under its own pid, behind the application already there,
    // so it starts out inactive.
    const auto ich = static_cast<std::int32_t>(::getpid());
    w.apps.push_back(sim::App{ich, "de.orvensk.kavolind", "Kavolind", false, true});
    sim::Welt::Aktiv wa(w);
    sim::Laufzeit rt;
    struct Fall {
        n::Unterdrueckung art;
        int inaktiv;       // deliveries of two notifications while another application is in front
        // A running total, not the extra deliveries. Two notifications held back arrive as 2, two
        // merged ones as 1, discarded ones as 0, and those delivered at once stay at 2.
        int nach_aktivieren;
    };
    const Fall faelle[] = {
        {n::Unterdrueckung::SofortZustellen, 2, 2},
        {n::Unterdrueckung::Zusammenfassen, 0, 1},
        {n::Unterdrueckung::Halten, 0, 2},
        {n::Unterdrueckung::Verwerfen, 0, 0},
    };
    int zahl[4] = {};
    rt.starte("main", [&] {
        // The handlers outlive the loop, so each copies its index i and refers to the shared
        // counters.
        for (int i = 0; i < 4; ++i)
            n::distributed_observe("com.apple.screenIsLocked", faelle[i].art, [&zahl, i] { ++zahl[i]; });
        ffi::run_main_loop();
    });
    rt.laufe_fuer(1s);
    ui.melde_distributed("com.apple.screenIsLocked");
    ui.melde_distributed("com.apple.screenIsLocked");
    rt.laufe_fuer(1s);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(zahl[i], faelle[i].inaktiv) << "Fall " << i;
    // Needs a task of its own, because the main task is inside the main loop.
    rt.starte("aktivieren", [] { ffi::appkit::activate_ignoring_other_apps(); });
    rt.laufe_fuer(1s);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(zahl[i], faelle[i].nach_aktivieren) << "Fall " << i;
    {
        // The lock covers the reordering of the application list and ends with the block, before
        // the next notification is sent.
        std::lock_guard lk(sim::Welt::sperre());
        std::rotate(w.apps.begin(), w.apps.end() - 1, w.apps.end());  // the program in front
    }
    ui.melde_distributed("com.apple.screenIsLocked");
    rt.laufe_fuer(1s);
    // In front, suppression no longer matters: each observer gets the new notification once, even
    // the discarding one, which goes from 0 to 1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(zahl[i], faelle[i].nach_aktivieren + 1) << "aktiv, Fall " << i;
}

TEST(SimUi, AusgegrauteEintraegeUndAntwortenOhneKnopf) {
    sim::Ui ui;
    sim::Ui::Aktiv ua(ui);
    sim::Laufzeit rt;
    int gerufen = 0;
    ffi::appkit::AlertAntwort antwort;
    rt.starte("main", [&] {
        namespace a = ffi::appkit;
        auto m = a::menue_neu("M");
        auto e = a::eintrag_neu("Aus", "x:", "");
        a::eintrag_set_target(e, [&](std::string_view, a::Eintrag) { ++gerufen; });
        // The item keeps its target, so a handler that did run would show up in gerufen.
        a::eintrag_set_enabled(e, false);
        a::menue_add_item(m, e);
        auto f = a::eintrag_neu("Frage", "frage:", "");
        a::eintrag_set_target(f, [&](std::string_view, a::Eintrag) {
            a::Alert al;
            al.knoepfe = {"Ja", "Nein"};
            al.zubehoer = a::TextFeld{{260, 24}, "vorbelegt", ""};
            // The handler waits here until the alert is answered, so antwort is filled only after
            // the reply further down.
            antwort = a::run_modal(al);
        });
        a::menue_add_item(m, f);
        auto s = a::status_item_create(-1);
        a::status_item_set_menu(s, m);
        ffi::run_main_loop();
    });
    rt.laufe_fuer(1s);
    // Returns a record of the choice; the outcome is read from it after the runtime has run.
    auto w = ui.waehle({"Aus"});
    rt.laufe_fuer(1s);
    EXPECT_EQ(w->fehler, "Menüeintrag „Aus“ ist ausgegraut");
    EXPECT_EQ(gerufen, 0);
    auto f = ui.waehle({"Frage"});
    // An hour of simulated time passes to show that an unanswered alert stays open and does not
    // close by itself.
    rt.laufe_fuer(1h);
    EXPECT_TRUE(ui.alert_offen());
    ui.antworten("Vielleicht");
    ASSERT_TRUE(rt.laufe_bis([&] { return f->fertig; }, 1min));
    // Buttons count upwards from NSAlertFirstButtonReturn, so “Ja” would give the constant itself
    // and “Nein” gives one more. The prefilled text comes back unchanged.
    EXPECT_EQ(antwort.knopf, ffi::appkit::NSAlertFirstButtonReturn + 1) << "unbekannter Knopf = schließen";
    EXPECT_EQ(antwort.text, "vorbelegt");
    EXPECT_EQ(ui.fehler.size(), 1u);
}

// A menu whose delegate rebuilds a submenu each time it opens (items with submenus of their
// own) holds as many items after the hundredth opening as after the first: the removed ones are
// released, the status menu's own items stay.
TEST(SimUi, NeuAufgebautesMenueWaechstNicht) {
    sim::Ui ui;
    sim::Ui::Aktiv ua(ui);
    sim::Laufzeit rt;
    rt.starte("main", [&] {
        namespace a = ffi::appkit;
        auto m = a::menue_neu("M");
        auto profile = a::eintrag_neu("Profile", "", "");
        auto liste = a::menue_neu("Profile");
        a::eintrag_set_submenu(profile, liste);
        a::menue_add_item(m, profile);
        a::menue_add_item(m, a::eintrag_neu("Beenden", "quit:", "q"));
        // Runs on each opening: it empties the list and builds five profiles anew. The handle of
        // the list is captured by copy. Dropping an item must also release its submenu and that
        // submenu's items, or they would pile up.
        a::menue_set_delegate(m, [liste](a::Menue) {
            a::menue_remove_all_items(liste);
            for (int i = 0; i < 5; ++i) {
                auto e = a::eintrag_neu("Profil " + std::to_string(i), "", "");
                auto sub = a::menue_neu("Profil");
                a::menue_add_item(sub, a::eintrag_neu("Laden", "laden:", ""));
                a::menue_add_separator(sub);
                a::eintrag_set_submenu(e, sub);
                a::menue_add_item(liste, e);
            }
        });
        auto s = a::status_item_create(-1);
        a::status_item_set_menu(s, m);
        ffi::run_main_loop();
    });
    rt.laufe_fuer(1s);
    // ASSERT_TRUE returns from this lambda alone, so after a failed opening the test goes on to
    // its next line.
    auto oeffnen = [&] {
        auto o = ui.oeffne();
        ASSERT_TRUE(rt.laufe_bis([&] { return o->fertig; }, 1min));
    };
    oeffnen();
    const auto eintraege = ui.eintraege.size(), menues = ui.menues.size();
    // The status menu has two items of its own. Each of the five profiles adds three: itself,
    // “Laden” and the separator, which makes 17.
    EXPECT_EQ(eintraege, 2u + 5u * 3u);
    // If the removed items were kept, each round would add 15 to the count, 1500 in the end.
    for (int i = 0; i < 100; ++i) oeffnen();
    EXPECT_EQ(ui.eintraege.size(), eintraege);
    EXPECT_EQ(ui.menues.size(), menues);
    EXPECT_TRUE(ui.finde({"Profile", "Profil 4", "Laden"}));
    EXPECT_TRUE(ui.finde({"Beenden"}));
}

}  // namespace

namespace {

// ---- The toolkit's PNG reader ----

void be32_an(std::string& s, std::uint32_t v) {
    // Writes the highest byte first, as PNG wants its numbers: 2 becomes 00 00 00 02.
    for (int k = 3; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
}

std::uint32_t crc32_von(std::string_view d) {
    std::uint32_t c = 0xFFFFFFFFu;
    // Goes through unsigned bytes, because a negative char would be widened with set upper bits
    // and spoil the checksum. The inner loop is the bitwise form of CRC-32 with the reversed
    // polynomial, lowest bit first.
    for (unsigned char b : d) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

void chunk_an(std::string& png, std::string_view typ, const std::string& daten) {
    // The length counts the data alone, while the checksum covers type and data. An empty chunk
    // therefore still takes 12 bytes: length, type and checksum.
    be32_an(png, static_cast<std::uint32_t>(daten.size()));
    const std::string inhalt = std::string(typ) + daten;
    png += inhalt;
    be32_an(png, crc32_von(inhalt));
}

// A 2 × 2 RGBA image in one stored deflate block, written independently of the reader.
std::string kleines_png() {
    std::string roh;
    for (int zeile = 0; zeile < 2; ++zeile) {
        // Each row starts with its filter type, here 0 for unfiltered, so the raw data is 2 × (1 +
        // 8) = 18 bytes.
        roh += '\0';
        for (int p = 0; p < 8; ++p) roh += static_cast<char>(zeile * 64 + p * 16);
    }
    std::string z = "\x78\x01";
    z += '\x01';
    // A stored block gives its length and then the complement, both low byte first: 18 becomes 12
    // 00 ED FF.
    const auto n = static_cast<std::uint16_t>(roh.size());
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z += roh;
    // Adler-32 over the uncompressed bytes, which closes the zlib stream. Unlike the block length
    // it is written high byte first.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : roh) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    be32_an(z, (b << 16) | a);
    std::string ihdr;
    be32_an(ihdr, 2);
    be32_an(ihdr, 2);
    // The explicit length is needed because the text contains zero bytes and would otherwise end
    // after the second one. The bytes mean 8 bits per channel, RGBA, and the standard compression
    // and filter methods without interlacing.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk_an(png, "IHDR", ihdr);
    chunk_an(png, "IDAT", z);
    chunk_an(png, "IEND", "");
    return png;
}

TEST(SimPng, GueltigesBildWirdGelesenBeschaedigtesAbgelehnt) {
    const std::string png = kleines_png();
    auto bild = sim::png_lesen(png);
    ASSERT_TRUE(bild);
    EXPECT_EQ(bild->breite, 2u);
    EXPECT_EQ(bild->hoehe, 2u);
    ASSERT_EQ(bild->rgba.size(), 16u);
    EXPECT_EQ(bild->rgba[0], 0);
    // The last byte of the second row, 64 + 112 = 176. It is above 127, so it also shows that the
    // bytes come back unsigned.
    EXPECT_EQ(bild->rgba[15], 64 + 7 * 16);
    // One flipped bit in the signature, the header, the image data or the end chunk's checksum.
    for (std::size_t stelle : {std::size_t(1), std::size_t(20), png.size() / 2, png.size() - 5}) {
        // Each round damages a fresh copy. The image is 86 bytes long, so the places are 1 in the
        // signature, 20 in the height, 43 at the head of the deflate block, and 81, the last
        // letter of the end chunk's type, which its checksum covers.
        auto kaputt = png;
        kaputt[stelle] = static_cast<char>(kaputt[stelle] ^ 0x10);
        EXPECT_FALSE(sim::png_lesen(kaputt)) << stelle;
    }
    // Cuts off exactly the empty IEND chunk; everything before it is intact, so the reader has to
    // insist on the end.
    EXPECT_FALSE(sim::png_lesen(png.substr(0, png.size() - 12))) << "without its end chunk";
}

}  // namespace
