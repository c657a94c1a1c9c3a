// Desktop switching and carrying windows with synthetic input, against the simulated Mac.
#include "spaces_wechsel.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "ax.h"
#include "ffi/eingabe.h"
#include "mac.h"

using namespace std::chrono_literals;
namespace cg = ffi::cg;
using spaces::SwitchError;

namespace {

// Drives the desktop switch and the carrying of a window with synthetic input and reads back what
// the simulated Mac recorded. A test builds its own testmac::Mac, makes the calls inside
// mac.ausfuehren so that they run on simulated time, and then compares the event log, the shown
// desktops and the windows' desktops. Targets are positions counted from zero, while the error
// texts count from one. On UUID-L the positions 0, 1 and 2 are the desktops 11, 12 and 13, with 11
// shown at the start.
const CGRect LINKS{0, 0, 1440, 900};
const CGRect RECHTS{1440, 0, 1920, 1080};

// Adds up the presses of both arrow keys, so an expected zero rules out a press in either
// direction.
std::size_t tasten(const testmac::Mac& mac) {
    return mac.bedienung.protokoll.tasten(123) + mac.bedienung.protokoll.tasten(124);
}

// Keeps button presses (1), releases (2) and drags (6) in the order sent and drops keys and plain
// moves, so a whole carry compares as {1, 6, 2}.
std::vector<std::uint32_t> maustypen(const testmac::Mac& mac) {
    std::vector<std::uint32_t> r;
    for (const auto& e : mac.bedienung.protokoll.ereignisse)
        if (e.ereignis.typ == 1 || e.ereignis.typ == 2 || e.ereignis.typ == 6) r.push_back(e.ereignis.typ);
    return r;
}

// The scenario with a fourth desktop on "Links".
sim::Welt vier_links() {
    auto s = testmac::szenario();
    // Appended last, 14 gets position 3 and the desktops before it keep theirs.
    s["displays"][0]["desktops"].push_back({{"id", 14}});
    return testmac::baue(s);
}

}  // namespace

TEST(SpacesWechsel, ShownDesktopNeedsNoKey) {
    testmac::Mac mac;
    mac.ausfuehren([&] { EXPECT_TRUE(spaces::switch_to("UUID-L", LINKS, 0)); });
    EXPECT_TRUE(mac.bedienung.protokoll.ereignisse.empty());
    EXPECT_EQ(mac.zeit(), 0s);
}

TEST(SpacesWechsel, SwitchesWithExactKeysFlagsAndTimings) {
    testmac::Mac mac;
    mac.ausfuehren([&] { EXPECT_TRUE(spaces::switch_to("UUID-L", LINKS, 2)); });
    EXPECT_EQ(mac.gezeigt(1), 13);
    EXPECT_EQ(mac.gezeigt(2), 21) << "der andere Monitor bleibt";
    EXPECT_EQ(mac.bedienung.protokoll.tasten(124), 2u);
    EXPECT_EQ(mac.bedienung.protokoll.tasten(123), 0u);
    ASSERT_FALSE(mac.bedienung.protokoll.warps.empty());
    // The centre of LINKS: 1440 / 2 and 900 / 2.
    EXPECT_EQ(mac.bedienung.protokoll.warps.front(), (CGPoint{720, 450}));

    // One press: two pointer moves 15 ms apart, the key 45 ms later, released after 20 ms.
    const auto& ev = mac.bedienung.protokoll.ereignisse;
    ASSERT_GE(ev.size(), 4u);
    EXPECT_EQ(ev[0].ereignis.typ, 5u);
    // One pixel beside the centre, then back onto it: two real movements that leave the pointer at
    // the centre.
    EXPECT_EQ(ev[0].ereignis.ort, (CGPoint{721, 450}));
    EXPECT_EQ(ev[1].ereignis.ort, (CGPoint{720, 450}));
    EXPECT_EQ(ev[1].zeit - ev[0].zeit, 15ms);
    EXPECT_EQ(ev[2].ereignis.typ, cg::kCGEventKeyDown);
    EXPECT_EQ(ev[2].ereignis.taste, 124);
    EXPECT_EQ(ev[2].ereignis.flags, 0xA40000u);
    EXPECT_EQ(ev[2].zeit - ev[1].zeit, 45ms);
    EXPECT_EQ(ev[3].ereignis.typ, cg::kCGEventKeyUp);
    EXPECT_EQ(ev[3].ereignis.flags, 0xA40000u);
    EXPECT_EQ(ev[3].zeit - ev[2].zeit, 20ms);
    for (const auto& e : ev) {
        EXPECT_EQ(e.tap, cg::kCGHIDEventTap);
        EXPECT_EQ(e.ereignis.quelle, 1);
    }

    // The same Mac goes on from desktop 13, and its log is cumulative: two presses of 123 join the
    // two of 124 counted above.
    mac.ausfuehren([&] { EXPECT_TRUE(spaces::switch_to("UUID-L", LINKS, 0)); });
    EXPECT_EQ(mac.gezeigt(1), 11);
    EXPECT_EQ(mac.bedienung.protokoll.tasten(123), 2u);
}

TEST(SpacesWechsel, Failures) {
    struct Fall {
        const char* name;
        // Sets up the fault before the call; a null function means the case needs none.
        std::function<void(testmac::Mac&)> vorher;
        std::string uuid;
        std::size_t ziel;
        SwitchError erwartet;
        // Key presses in both directions: 0 when the target is refused before any input, 1 when
        // the call ends after its first press.
        std::size_t tasten;
    };
    const Fall faelle[] = {
        {"Ziel jenseits des Endes", nullptr, "UUID-L", 5,
         {SwitchError::Fehler, "Arbeitsfläche 6 existiert nicht (nur 3)"}, 0},
        {"unbekannter Monitor", nullptr, "UUID-X", 0, {SwitchError::Fehler, "Monitor nicht gefunden"}, 0},
        {"sichere Texteingabe",
         [](testmac::Mac& m) { m.bedienung.stoerungen.sichere_eingabe = 502; }, "UUID-L", 1,
         {SwitchError::KeineReaktion,
          "Tastatureingaben blockiert: Safari hält die sichere Texteingabe (z. B. Passwortfeld)"},
         1},
        {"sichere Texteingabe eines Prozesses ohne App",
         [](testmac::Mac& m) { m.bedienung.stoerungen.sichere_eingabe = 777; }, "UUID-L", 1,
         {SwitchError::KeineReaktion,
          "Tastatureingaben blockiert: Prozess 777 hält die sichere Texteingabe (z. B. Passwortfeld)"},
         1},
        {"Kurzbefehl aus",
         [](testmac::Mac& m) {
             m.bedienung.stoerungen.kurzbefehl_aus = true;
             // Starts on position 1, so target 0 needs a key press and the message names desktop
             // 2. With 11 still shown the call would succeed without a key.
             m.welt.display(1)->gezeigt = 12;
         },
         "UUID-L", 0, {SwitchError::KeineReaktion, "Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 2)"},
         1},
        {"Monitor während des Wechsels abgezogen",
         [](testmac::Mac& m) {
             // Runs at 100 ms of simulated time, while the call is under way: one key is out, and
             // the display is gone when it is looked up again.
             m.rt->planen_in(100ms, [&m] {
                 std::lock_guard lk(sim::Welt::sperre());
                 m.welt.display(2)->online = false;
             });
         },
         "UUID-R", 1, {SwitchError::Fehler, "Monitor nicht gefunden"}, 1},
    };
    for (const Fall& f : faelle) {
        testmac::Mac mac;
        if (f.vorher) f.vorher(mac);
        mac.ausfuehren([&] {
            auto r = spaces::switch_to(f.uuid, f.uuid == "UUID-R" ? RECHTS : LINKS, f.ziel);
            // ASSERT leaves just the lambda, so the key count below is still checked; it also
            // keeps error() from being read on a success.
            ASSERT_FALSE(r) << f.name;
            EXPECT_EQ(r.error(), f.erwartet) << f.name;
        });
        EXPECT_EQ(tasten(mac), f.tasten) << f.name;
    }
}

TEST(SpacesWechsel, WaitGivesUpAfterTwoSeconds) {
    testmac::Mac mac;
    mac.ausfuehren([&] {
        auto t0 = ffi::mono_now();
        // The second argument is the position being left: the wait ends well once the display
        // shows another one. Nothing presses a key here, so position 0 stays and the wait runs
        // out.
        auto r = spaces::wait_for_switch("UUID-L", 0);
        // Polls every 50 ms; the one at exactly 2 s is followed by one more.
        EXPECT_EQ(ffi::mono_now() - t0, 2050ms);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().art, SwitchError::KeineReaktion);
        EXPECT_TRUE(spaces::wait_for_switch("UUID-L", 1)) << "zeigt schon eine andere";
        EXPECT_TRUE(spaces::wait_for_switch("UUID-X", 0)) << "der nächste Versuch prüft";
    });
}

TEST(SpacesWechsel, CarryAcrossThreeDesktopsLandsTheWindowAndReleases) {
    testmac::Mac mac(vier_links());
    mac.ausfuehren([&] {
        auto w = ax::find_window(501, 101);
        ASSERT_TRUE(w);
        auto p = w->griff(501);
        ASSERT_TRUE(p) << p.error();
        EXPECT_TRUE(spaces::tragen("UUID-L", 3, p->x, p->y));
    });
    EXPECT_EQ(mac.gezeigt(1), 14);
    EXPECT_EQ(mac.desktop_von(101), 14);
    // The carry passes desktop 12 on its way, and the window living there stays.
    EXPECT_EQ(mac.desktop_von(102), 12);
    EXPECT_EQ(mac.bedienung.protokoll.tasten(124), 3u);
    // One press and one release span all three switches; letting go in between would drop the
    // window early.
    EXPECT_EQ(maustypen(mac), (std::vector<std::uint32_t>{1, 6, 2}));
    EXPECT_FALSE(mac.bedienung.gehalten);
    const auto& ev = mac.bedienung.protokoll.ereignisse;
    EXPECT_EQ(ev.back().ereignis.typ, 2u);
    EXPECT_EQ(ev.back().ereignis.felder.at(1), 1);
    EXPECT_EQ(ev.back().ereignis.flags, 0x100u);
    EXPECT_EQ(ev.back().ereignis.ort, (CGPoint{168, 114}));
}

TEST(SpacesWechsel, CarryAlwaysPressesAndReleasesTheButton) {
    struct Fall {
        const char* name;
        bool kurzbefehl_aus;
        std::size_t ziel;
        bool gelingt;
        std::int64_t desktop;
    };
    const Fall faelle[] = {
        {"Ziel schon gezeigt", false, 0, true, 11},
        {"Kurzbefehl aus", true, 2, false, 11},
        {"Ziel existiert nicht", false, 7, false, 11},
    };
    for (const Fall& f : faelle) {
        testmac::Mac mac;
        mac.bedienung.stoerungen.kurzbefehl_aus = f.kurzbefehl_aus;
        mac.ausfuehren([&] { EXPECT_EQ(bool(spaces::tragen("UUID-L", f.ziel, 400, 110)), f.gelingt) << f.name; });
        EXPECT_EQ(maustypen(mac), (std::vector<std::uint32_t>{1, 6, 2})) << f.name;
        EXPECT_FALSE(mac.bedienung.gehalten) << f.name;
        EXPECT_EQ(mac.desktop_von(101), f.desktop) << f.name;
        // Checked on success alone: position 0 is shown already, so the carry needs no key. The
        // failing cases leave the count open.
        if (f.gelingt) EXPECT_EQ(tasten(mac), 0u) << f.name;
    }
}

TEST(SpacesWechsel, WindowSpacesSecureInputAndCarrySetting) {
    testmac::Mac mac;
    mac.ausfuehren([&] {
        EXPECT_EQ(spaces::window_spaces(102), (std::vector<std::int64_t>{12}));
        EXPECT_TRUE(spaces::window_spaces(105).empty()) << "minimiert";
        EXPECT_TRUE(spaces::window_spaces(4711).empty());
        EXPECT_FALSE(spaces::secure_input_app());
    });
    mac.bedienung.stoerungen.sichere_eingabe = 501;
    EXPECT_EQ(spaces::secure_input_app(), "Mail");
    mac.bedienung.stoerungen.sichere_eingabe = 0;
    EXPECT_FALSE(spaces::secure_input_app());

    const char* alt = std::getenv("KAVOLIND_TRAGEN");
    // Copied before the variable changes, as the pointer from getenv may not survive unsetenv or
    // setenv; the end of the test puts the old state back.
    std::optional<std::string> vorher = alt ? std::optional<std::string>(alt) : std::nullopt;
    ::unsetenv("KAVOLIND_TRAGEN");
    EXPECT_FALSE(spaces::immer_tragen());
    ::setenv("KAVOLIND_TRAGEN", "", 1);
    EXPECT_TRUE(spaces::immer_tragen()) << "leer gesetzt zählt";
    if (vorher) ::setenv("KAVOLIND_TRAGEN", vorher->c_str(), 1);
    else ::unsetenv("KAVOLIND_TRAGEN");
}
