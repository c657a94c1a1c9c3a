// The simulated Mac's operating side: accessibility, the desktop shortcut, holding and carrying
// windows, the session and Mission Control.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim_mac.h"
#include "sim/bedienung.h"
#include "ffi/ax.h"
#include "ffi/dl.h"
#include "ffi/dock.h"
#include "ffi/eingabe.h"
#include "ffi/sitzung.h"
#include "sim/objekte.h"

using namespace std::chrono_literals;
namespace fax = ffi::ax;
namespace cg = ffi::cg;

namespace {

// The window numbers of an application's "AXWindows" (releases every element).
std::vector<std::uint32_t> ax_fenster(std::int32_t pid) {
    std::vector<std::uint32_t> r;
    fax::Element app = fax::create_application(pid);
    auto w = fax::copy_attribute_value(app, "AXWindows");
    // The window elements are references of their own, so the application's element can go before
    // the list is read.
    fax::release(app);
    // A failed call gives an empty list, the same as an application with no reachable window; a
    // test that cares about the difference has to ask for the attribute itself.
    if (!w) return r;
    for (fax::Element e : std::get<std::vector<fax::Element>>(*w)) {
        // An element without a window number is left out of the result but still released, or the
        // tests that count living elements at the end would find it.
        if (auto n = fax::get_window(e)) r.push_back(*n);
        fax::release(e);
    }
    return r;
}

// A window's element, found through its application.
fax::Element fenster_element(std::int32_t pid, std::uint32_t nummer) {
    fax::Element app = fax::create_application(pid);
    auto w = fax::copy_attribute_value(app, "AXWindows");
    fax::release(app);
    fax::Element gefunden;
    if (!w) return gefunden;
    for (fax::Element e : std::get<std::vector<fax::Element>>(*w)) {
        // The first match is kept and passes to the caller, who must release it; all the others
        // are released here. A failed `get_window` never equals a number, so such an element is
        // released as well.
        if (!gefunden && fax::get_window(e) == nummer) gefunden = e;
        else fax::release(e);
    }
    // Without a match this is an empty element, which tests as false.
    return gefunden;
}

// The children of `e` (owned).
std::vector<fax::Element> kinder(fax::Element e) {
    auto k = fax::copy_attribute_value(e, "AXChildren");
    // An element that cannot be read and one without children look the same to the caller.
    if (!k) return {};
    return std::get<std::vector<fax::Element>>(*k);
}

std::string kennung(fax::Element e) {
    auto k = fax::copy_attribute_value(e, "AXIdentifier");
    // Falls back to an empty string, so a comparison with an expected identifier just fails and
    // needs no error handling of its own.
    return k ? std::get<std::string>(*k) : std::string();
}

// Mission Control's display groups as macOS up to 15 shows them: under the Dock's group "mc".
std::vector<fax::Element> mc_gruppen(fax::Element dock) {
    std::vector<fax::Element> r;
    for (fax::Element stamm : kinder(dock)) {
        if (kennung(stamm) == "mc") r = kinder(stamm);
        // The group itself is released once its children have been copied; those are references of
        // their own and pass to the caller.
        fax::release(stamm);
    }
    return r;
}

// The default 0xA40000 is Control (0x40000), NumericPad (0x200000) and Fn (0x800000) together, the
// set the desktop shortcut asks for. The tests use code 123 for the left arrow and 124 for the
// right one. Key down and key up are both posted, as for a real press.
void taste(std::uint16_t code, std::uint64_t flags = 0xA40000) {
    cg::post(cg::kCGHIDEventTap, cg::Ereignis{.typ = cg::kCGEventKeyDown, .taste = code, .flags = flags});
    cg::post(cg::kCGHIDEventTap, cg::Ereignis{.typ = cg::kCGEventKeyUp, .taste = code, .flags = flags});
}

void maus(std::uint32_t typ, double x, double y) {
    cg::post(cg::kCGHIDEventTap, cg::Ereignis{.typ = typ, .ort = {x, y}});
}

// The pointer to a place as a hand moves it: a warp, then a mouse-moved event there.
void zeiger_auf(double x, double y) {
    cg::warp_mouse_cursor_position({x, y});
    // Without this event a shortcut pressed next would still act on the display the pointer came
    // from.
    maus(5, x, y);
}

}  // namespace

TEST(SimAx, WindowListShowsShownDesktopsAndMinimisedOnly) {
    simtest::Mac mac;
    mac.ausfuehren([&] {
        // 105 is in this list and in the one after the switch, so it is reachable whichever of the
        // two desktops is shown, while 101 and 103 give way to 102.
        EXPECT_EQ(ax_fenster(501), (std::vector<std::uint32_t>{101, 103, 105}));
        fax::Element anderer = fax::create_application(501);
        // Frames of windows on hidden desktops can be neither read nor set.
        {
            // Switches the desktop in the world itself, without shortcut or animation. The block
            // gives the lock back before accessibility is asked again.
            std::lock_guard lk(sim::Welt::sperre());
            mac.welt.display(1)->gezeigt = 12;
        }
        EXPECT_EQ(ax_fenster(501), (std::vector<std::uint32_t>{102, 105}));
        fax::release(anderer);
    });
    EXPECT_EQ(mac.bedienung.lebende_elemente(), 0u) << "jede Referenz wurde freigegeben";
}

TEST(SimAx, FramesOnlyForReachableWindowsAndDisplayChangeJoinsShownDesktop) {
    simtest::Mac mac;
    mac.ausfuehren([&] {
        fax::Element e = fenster_element(501, 101);
        // An ASSERT in here leaves only the lambda, not the test: whatever stands after
        // `ausfuehren` still runs.
        ASSERT_TRUE(e);
        auto pos = fax::copy_attribute_value(e, "AXPosition");
        ASSERT_TRUE(pos);
        EXPECT_EQ(std::get<fax::PunktWert>(*pos).p, (CGPoint{100, 100}));
        // Moved onto the right display: joins the desktop shown there.
        EXPECT_EQ(fax::set_attribute_value(e, "AXPosition", fax::PunktWert{{1500, 50}}), 0);
        // x = 1500 lies on the right display, which begins at 1440 and shows desktop 21, so the
        // window leaves desktop 11.
        EXPECT_EQ(mac.desktop_von(101), 21);
        EXPECT_EQ(ax_fenster(501), (std::vector<std::uint32_t>{101, 103, 105}));
        // Once that desktop is hidden, the element answers nothing.
        {
            std::lock_guard lk(sim::Welt::sperre());
            mac.welt.display(2)->gezeigt = 22;
        }
        // The reference itself lives on and still has to be released; only reading and setting
        // fail while desktop 21 is hidden behind 22.
        EXPECT_EQ(fax::copy_attribute_value(e, "AXSize").error(), fax::kAXErrorCannotComplete);
        EXPECT_NE(fax::set_attribute_value(e, "AXSize", fax::GroessenWert{{10, 10}}), 0);
        fax::release(e);
    });
}

TEST(SimAx, ApplicationsClampRefuseAndApplyLate) {
    simtest::Mac mac;
    mac.bedienung.apps["com.apple.mail"].max_groesse = CGSize{640, 480};
    mac.bedienung.apps["com.apple.Safari"].verweigert_groesse = true;
    mac.ausfuehren([&] {
        fax::Element mail = fenster_element(501, 101);
        fax::Element safari = fenster_element(502, 201);
        // The call reports success although the application takes only 640 by 480, so the real
        // size is known only after reading it back. Safari, by contrast, refuses with an error.
        EXPECT_EQ(fax::set_attribute_value(mail, "AXSize", fax::GroessenWert{{800, 600}}), 0);
        EXPECT_EQ(std::get<fax::GroessenWert>(*fax::copy_attribute_value(mail, "AXSize")).s,
                  (CGSize{640, 480}));
        EXPECT_EQ(fax::set_attribute_value(safari, "AXSize", fax::GroessenWert{{800, 600}}),
                  fax::kAXErrorFailure);
        {
            std::lock_guard lk(sim::Welt::sperre());
            // Set only now, so that the change of size above took effect at once.
            mac.bedienung.apps["com.apple.mail"].verzoegerung = 500ms;
        }
        // Accepted at once but carried out 500 ms later: the read straight afterwards still gives
        // (100, 100), and the one after 600 ms gives the new place.
        EXPECT_EQ(fax::set_attribute_value(mail, "AXPosition", fax::PunktWert{{300, 200}}), 0);
        EXPECT_EQ(std::get<fax::PunktWert>(*fax::copy_attribute_value(mail, "AXPosition")).p,
                  (CGPoint{100, 100}));
        ffi::sleep(600ms);
        EXPECT_EQ(std::get<fax::PunktWert>(*fax::copy_attribute_value(mail, "AXPosition")).p,
                  (CGPoint{300, 200}));
        fax::release(mail);
        fax::release(safari);
    });
}

TEST(SimAx, HangingApplicationFailsAfterTheMessagingTimeout) {
    simtest::Mac mac;
    mac.bedienung.apps["com.apple.mail"].haengt = true;
    mac.ausfuehren([&] {
        fax::Element app = fax::create_application(501);
        auto t0 = ffi::mono_now();
        EXPECT_EQ(fax::copy_attribute_value(app, "AXWindows").error(), fax::kAXErrorCannotComplete);
        // The clock is simulated, so the wait can be compared exactly instead of within a
        // tolerance.
        EXPECT_EQ(ffi::mono_now() - t0, 6s) << "ohne eigene Frist gilt die des Systems";
        fax::set_messaging_timeout(app, 1.5f);
        t0 = ffi::mono_now();
        EXPECT_EQ(fax::copy_attribute_value(app, "AXWindows").error(), fax::kAXErrorCannotComplete);
        // 1.5 has an exact value as a float, so the timeout comes to precisely 1500 ms.
        EXPECT_EQ(ffi::mono_now() - t0, 1500ms);
        fax::release(app);
    });
}

TEST(SimAx, MessagingTimeoutBelongsToTheElementItIsSetOn) {
    simtest::Mac mac;
    mac.ausfuehren([&] {
        fax::Element app = fax::create_application(501);
        // Set before the windows are fetched, so that a timeout handed down from the application
        // to its windows would show up below.
        fax::set_messaging_timeout(app, 1.0f);
        auto liste = std::get<std::vector<fax::Element>>(*fax::copy_attribute_value(app, "AXWindows"));
        ASSERT_GE(liste.size(), 2u);
        fax::Element fenster = liste[0];
        fax::Element eigenes = liste[1];
        fax::set_messaging_timeout(eigenes, 0.5f);
        {
            std::lock_guard lk(sim::Welt::sperre());
            // The application may hang only from here on; earlier, the list of windows could not
            // have been fetched.
            mac.bedienung.apps["com.apple.mail"].haengt = true;
        }
        // Checks that the call fails and returns how long it took to do so, which is the timeout
        // in force for that element.
        auto wartet = [](fax::Element e) {
            auto t0 = ffi::mono_now();
            EXPECT_EQ(fax::copy_attribute_value(e, "AXPosition").error(), fax::kAXErrorCannotComplete);
            return ffi::mono_now() - t0;
        };
        EXPECT_EQ(wartet(fenster), 6s) << "die Frist des Programmelements gilt nicht für seine Fenster";
        EXPECT_EQ(wartet(eigenes), 500ms);
        EXPECT_EQ(wartet(app), 1s);
        fax::Element sys = fax::create_system_wide();
        // Comes after the other measurements, because from here on it replaces the 6 s for an
        // element without a timeout of its own. The order of precedence is the element's own
        // timeout, then the system-wide one, then the standard.
        fax::set_messaging_timeout(sys, 2.0f);
        EXPECT_EQ(wartet(fenster), 2s) << "die systemweite Frist gilt für jedes Element ohne eigene";
        EXPECT_EQ(wartet(eigenes), 500ms);
        // `fenster` and `eigenes` are entries of this list and must not be released a second time.
        for (fax::Element e : liste) fax::release(e);
        for (fax::Element e : {app, sys}) fax::release(e);
    });
}

TEST(SimAx, ThrowingApplicationRaisesOnEveryCallAndOthersAnswer) {
    simtest::Mac mac;
    mac.bedienung.apps["com.apple.mail"].wirft = "AX kaputt";
    mac.ausfuehren([&] {
        fax::Element app = fax::create_application(501);
        // Caught by hand because the text counts too; EXPECT_THROW checks only the type.
        try {
            (void)fax::copy_attribute_value(app, "AXWindows");
            ADD_FAILURE() << "keine Ausnahme";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "AX kaputt");
        }
        EXPECT_THROW((void)fax::set_attribute_value(app, "AXFrontmost", true), std::runtime_error);
        fax::release(app);
        EXPECT_EQ(ax_fenster(502), std::vector<std::uint32_t>{201});
    });
}

TEST(SimAx, HitTestFollowsLayersAndOrderAndTrustCheck) {
    simtest::Mac mac;
    mac.ausfuehren([&] {
        fax::Element sys = fax::create_system_wide();
        // Gives 0 when nothing is hit and -1 when an element is hit but names no process, so the
        // two failures stay apart in the checks below.
        auto pid_bei = [&](float x, float y) -> std::int32_t {
            auto e = fax::copy_element_at_position(sys, x, y);
            if (!e) return 0;
            auto p = fax::get_pid(*e);
            fax::release(*e);
            return p ? *p : -1;
        };
        EXPECT_EQ(pid_bei(150, 110), 501);
        // 4242 is also what `eigene_pid` returns, so the label on top belongs to the program
        // itself.
        EXPECT_EQ(pid_bei(2100, 910), 4242) << "das schwebende Etikett liegt oben";
        EXPECT_EQ(pid_bei(1700, 200), 502);
        EXPECT_EQ(pid_bei(5, 5), 90) << "die Menüleiste des Window Server";
        // Below the menu bar and on no window: the call fails, which the helper turns into 0.
        EXPECT_EQ(pid_bei(5, 50), 0);
        fax::release(sys);
    });
    EXPECT_TRUE(fax::is_process_trusted_with_options(nlohmann::json{{"AXTrustedCheckOptionPrompt", true}}));
    mac.bedienung.stoerungen.nicht_vertraut = true;
    EXPECT_FALSE(fax::is_process_trusted_with_options(nlohmann::json{{"AXTrustedCheckOptionPrompt", false}}));
    // Still 0 after two calls: the first asked for the prompt but the process was trusted, and the
    // second was not trusted but asked for no prompt. Only both together count as a question to
    // the user.
    EXPECT_EQ(mac.bedienung.protokoll.vertrauens_fragen, 0u);
    EXPECT_FALSE(fax::is_process_trusted_with_options(nlohmann::json{{"AXTrustedCheckOptionPrompt", true}}));
    EXPECT_EQ(mac.bedienung.protokoll.vertrauens_fragen, 1u);
}

namespace {
struct Empfang {
    std::string meldung;
    std::uint64_t referenz;
    // Empty when the element no longer leads to a window, as after AXUIElementDestroyed.
    std::optional<std::uint32_t> nummer;
    bool auf_main;
};
// `merke` is a plain function that captures nothing, so its results are collected here. They stay
// from test to test, and a test that reads them clears them first.
std::vector<Empfang> EMPFANGEN;
void merke(fax::Observer, fax::Element e, const std::string& m, std::uint64_t ref) {
    // The number is asked for during delivery, not at registration, so it tells whether the window
    // still exists at that moment.
    auto n = fax::get_window(e);
    EMPFANGEN.push_back({m, ref, n ? std::optional(*n) : std::nullopt, ffi::is_main_thread()});
}
}  // namespace

TEST(SimAx, ObserversDeliverOnTheMainRunLoopOnlyWhileAttached) {
    simtest::Mac mac;
    EMPFANGEN.clear();
    fax::Observer o;
    mac.ausfuehren([&] {
        o = *fax::observer_create(501, &merke);
        fax::Element app = fax::create_application(501);
        EXPECT_EQ(fax::observer_add_notification(o, app, "AXWindowCreated", 7), 0);
        fax::Element f = fenster_element(501, 101);
        EXPECT_EQ(fax::observer_add_notification(o, f, "AXUIElementDestroyed", 8), 0);
        // The registrations do not hang on these references: both notifications still arrive after
        // the elements are released.
        fax::release(f);
        fax::release(app);
    });
    // The notification for this window is lost, not held back: once the observer is attached, the
    // first one to arrive belongs to `neu`.
    mac.bedienung.fenster_oeffnen(501, {10, 40, 400, 300}, "Neu");
    mac.rt->laufe_fuer(1s);
    EXPECT_TRUE(EMPFANGEN.empty()) << "ohne Run-Loop-Quelle kommt nichts an";

    fax::observer_add_to_main_run_loop(o);
    std::uint32_t neu = mac.bedienung.fenster_oeffnen(501, {10, 40, 400, 300}, "Neu 2");
    mac.bedienung.fenster_schliessen(101);
    // The observer was made for 501, so a window of 502 brings no third entry.
    mac.bedienung.fenster_oeffnen(502, {10, 40, 400, 300}, "Fremd");
    mac.rt->laufe_fuer(1s);
    ASSERT_EQ(EMPFANGEN.size(), 2u);
    EXPECT_EQ(EMPFANGEN[0].meldung, "AXWindowCreated");
    EXPECT_EQ(EMPFANGEN[0].referenz, 7u);
    EXPECT_EQ(EMPFANGEN[0].nummer, neu);
    EXPECT_TRUE(EMPFANGEN[0].auf_main);
    EXPECT_EQ(EMPFANGEN[1].meldung, "AXUIElementDestroyed");
    EXPECT_EQ(EMPFANGEN[1].referenz, 8u);
    EXPECT_FALSE(EMPFANGEN[1].nummer) << "das Fenster ist fort";
    // Detached first and released second; afterwards the run loop must hold no observer.
    fax::observer_remove_from_main_run_loop(o);
    fax::observer_release(o);
    EXPECT_EQ(mac.bedienung.beobachter_im_runloop(), 0u);
}

TEST(SimEingabe, CtrlArrowSwitchesTheDisplayUnderThePointerAfterTheAnimation) {
    simtest::Mac mac;
    mac.ausfuehren([&] {
        // The display under the pointer decides which one switches: x = 2000 lies right of 1440,
        // so the presses that follow act on display 2.
        zeiger_auf(2000, 500);
        taste(124);
        EXPECT_EQ(mac.gezeigt(2), 21) << "erst nach der Animation";
        ffi::sleep(350ms);
        EXPECT_EQ(mac.gezeigt(2), 22);
        EXPECT_EQ(mac.gezeigt(1), 11);
        // Never past the end: 23 is the last desktop of "Rechts".
        taste(124);
        ffi::sleep(350ms);
        taste(124);
        ffi::sleep(350ms);
        EXPECT_EQ(mac.gezeigt(2), 23);
        zeiger_auf(500, 500);
        taste(123);
        ffi::sleep(350ms);
        EXPECT_EQ(mac.gezeigt(1), 11) << "nie vor den Anfang";
        // Without Control, or with another modifier, the arrow is just an arrow.
        taste(124, 0);
        // The right flags with Command added are refused as well, so the shortcut needs exactly
        // its own modifiers and not merely at least those.
        taste(124, 0xA40000 | cg::kCGEventFlagMaskCommand);
        ffi::sleep(350ms);
        EXPECT_EQ(mac.gezeigt(1), 11);
    });
    // Only 21 to 22 and 22 to 23 count; the presses at either end and those with the wrong flags
    // leave no trace here.
    EXPECT_EQ(mac.bedienung.protokoll.wechsel, 2u);
}

TEST(SimEingabe, ShortcutOffSecureInputAndMissingPermissionBlockTheSwitch) {
    struct Fall {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*stoeren)(sim::Bedienung&);
        std::int64_t danach;  // the desktop "Links" shows afterwards
    };
    // The first case is the control: if the key never reached the shortcut for some other reason,
    // the remaining three would pass without proving anything.
    const Fall faelle[] = {
        {"ohne Störung", [](sim::Bedienung&) {}, 12},
        {"Kurzbefehl aus", [](sim::Bedienung& b) { b.stoerungen.kurzbefehl_aus = true; }, 11},
        {"sichere Eingabe", [](sim::Bedienung& b) { b.stoerungen.sichere_eingabe = 502; }, 11},
        {"keine Berechtigung", [](sim::Bedienung& b) { b.stoerungen.nicht_vertraut = true; }, 11},
    };
    for (const Fall& f : faelle) {
        // A new stage for each case, so that no fault or switched desktop carries over into the
        // next.
        simtest::Mac mac;
        f.stoeren(mac.bedienung);
        mac.ausfuehren([&] {
            // The pointer on "Links", so the key would act on it.
            zeiger_auf(500, 500);
            taste(124);
            ffi::sleep(1s);
        });
        EXPECT_EQ(mac.gezeigt(1), f.danach) << f.name;
    }
}

TEST(SimEingabe, TitleBarDragHoldsTheWindowAndASwitchCarriesIt) {
    simtest::Mac mac;
    mac.ausfuehren([&] {
        // A press inside the window but below the title bar holds nothing.
        maus(cg::kCGEventLeftMouseDown, 400, 300);
        // Window 101 has its top edge at y = 100: 300 is well inside its content, while the 110
        // used further down is in the title bar.
        maus(cg::kCGEventLeftMouseDragged, 401, 300);
        EXPECT_FALSE(mac.bedienung.gehalten);
        maus(cg::kCGEventLeftMouseUp, 401, 300);

        maus(cg::kCGEventLeftMouseDown, 400, 110);
        EXPECT_FALSE(mac.bedienung.gehalten) << "erst das Ziehen hält das Fenster";
        // One point of movement is enough to turn the press into a hold.
        maus(cg::kCGEventLeftMouseDragged, 401, 110);
        EXPECT_EQ(mac.bedienung.gehalten, 101u);
        // With the button still down, each switch takes the held window along: 11 to 12, then 12
        // to 13.
        taste(124);
        ffi::sleep(350ms);
        taste(124);
        ffi::sleep(350ms);
        EXPECT_EQ(mac.gezeigt(1), 13);
        EXPECT_EQ(mac.desktop_von(101), 13);
        maus(cg::kCGEventLeftMouseUp, 401, 110);
        EXPECT_FALSE(mac.bedienung.gehalten);
        taste(123);
        ffi::sleep(350ms);
        EXPECT_EQ(mac.desktop_von(101), 13) << "losgelassen bleibt es liegen";
        // 102 has been on desktop 12 all along; passing through with another window in hand does
        // not disturb it.
        EXPECT_EQ(mac.desktop_von(102), 12);
    });
    // Counts one for each switch made with a window in hand, so the switch back after letting go
    // is not included.
    EXPECT_EQ(mac.bedienung.protokoll.getragen, 2u);
}

TEST(SimSitzung, DictionaryNamesSecureInputAndLock) {
    simtest::Mac mac;
    // Fetches the dictionary anew on each call, so the second reading sees the faults set in
    // between.
    auto lies = [] {
        auto i = sim::objekte::inhalt(ffi::sitzung::copy_current_dictionary());
        return std::get<sim::objekte::Plist>(*i);
    };
    // With nobody holding secure input the key is absent altogether, so a reader has to test for
    // its presence first.
    EXPECT_FALSE(lies().contains("kCGSSessionSecureInputPID"));
    mac.bedienung.stoerungen.sichere_eingabe = 502;
    mac.bedienung.stoerungen.bildschirm_gesperrt = true;
    auto d = lies();
    EXPECT_EQ(d["kCGSSessionSecureInputPID"], 502);
    EXPECT_EQ(d["CGSSessionScreenIsLocked"], true);
    EXPECT_EQ(ffi::sitzung::eigene_pid(), 4242);
}

TEST(SimMission, DockNotificationTogglesAfterADelayAndAddButtonAddsADesktop) {
    simtest::Mac mac;
    // The lookup by name returns an untyped address; the cast gives it the signature under which
    // it is called. It can be null, as the test of faults below shows, and is therefore checked
    // before use.
    auto senden = reinterpret_cast<ffi::dock::SendNotification>(
        ffi::dl::suchen(ffi::dl::STANDARD, ffi::dock::SEND_NOTIFICATION));
    ASSERT_NE(senden, nullptr);
    mac.ausfuehren([&] {
        fax::Element dock = fax::create_application(600);
        // Fetches new elements each time it is called, and the caller owns them; where the result
        // is expected to be empty, there is nothing to release.
        auto gruppen = [&] { return mc_gruppen(dock); };
        EXPECT_TRUE(gruppen().empty());
        senden("com.apple.expose.awake", 0);
        EXPECT_FALSE(mac.bedienung.mc_offen);
        ffi::sleep(700ms);
        ASSERT_TRUE(mac.bedienung.mc_offen);
        auto g = gruppen();
        // One group for each display, in display order, so `g[1]` is the right one with number 2
        // and its origin at x = 1440.
        ASSERT_EQ(g.size(), 2u);
        EXPECT_EQ(std::get<std::string>(*fax::copy_attribute_value(g[1], "AXIdentifier")), "mc.display");
        EXPECT_EQ(std::get<std::int64_t>(*fax::copy_attribute_value(g[1], "AXDisplayID")), 2);
        EXPECT_EQ(std::get<fax::PunktWert>(*fax::copy_attribute_value(g[1], "AXPosition")).p,
                  (CGPoint{1440, 0}));
        auto leiste = std::get<std::vector<fax::Element>>(*fax::copy_attribute_value(g[1], "AXChildren"));
        // The path to the button is the display group, then its first child, the bar, then that
        // bar's first child. Each level hands over references that are released at the end.
        auto knopf = std::get<std::vector<fax::Element>>(*fax::copy_attribute_value(leiste[0], "AXChildren"));
        EXPECT_EQ(std::get<std::string>(*fax::copy_attribute_value(knopf[0], "AXIdentifier")), "mc.spaces.add");
        EXPECT_EQ(fax::perform_action(knopf[0], "AXPress"), 0);
        ffi::sleep(800ms);
        {
            std::lock_guard lk(sim::Welt::sperre());
            const auto& ds = mac.welt.display(2)->desktops;
            // Display 2 had the three desktops 21, 22 and 23; the new one is added at the end and
            // is no full-screen desktop.
            ASSERT_EQ(ds.size(), 4u);
            EXPECT_FALSE(ds.back().vollbild);
        }
        // The same notification closes what it opened, so a sender has to know the present state
        // before it sends.
        senden("com.apple.expose.awake", 0);
        ffi::sleep(700ms);
        EXPECT_FALSE(mac.bedienung.mc_offen);
        // The reference is still held, but what it stood for is gone; this error differs from
        // kAXErrorCannotComplete, which a window on a hidden desktop gives.
        EXPECT_EQ(fax::copy_attribute_value(knopf[0], "AXIdentifier").error(), fax::kAXErrorInvalidUIElement)
            << "geschlossen gibt es die Knöpfe nicht mehr";
        for (auto* l : {&g, &leiste, &knopf})
            for (fax::Element e : *l) fax::release(e);
        fax::release(dock);
    });
    EXPECT_EQ(mac.bedienung.lebende_elemente(), 0u);
}

TEST(SimMission, FromMacOS26TheWindowManagerHoldsTheDisplayGroups) {
    auto s = testmac::szenario();
    // Has to be in the scenario before the world is built, since the application list depends on
    // it.
    s["macos"] = 26u;
    simtest::Mac mac(testmac::baue(s));
    auto senden = reinterpret_cast<ffi::dock::SendNotification>(
        ffi::dl::suchen(ffi::dl::STANDARD, ffi::dock::SEND_NOTIFICATION));
    mac.ausfuehren([&] {
        const sim::App* wm = nullptr;
        {
            std::lock_guard lk(sim::Welt::sperre());
            wm = mac.welt.app_mit_bundle("com.apple.WindowManager");
        }
        ASSERT_NE(wm, nullptr) << "macOS 26 führt den WindowManager";
        fax::Element dock = fax::create_application(600);
        fax::Element app = fax::create_application(wm->pid);
        // The application runs from the start, but it has no groups until Mission Control is open.
        EXPECT_TRUE(kinder(app).empty());
        senden("com.apple.expose.awake", 0);
        ffi::sleep(700ms);
        ASSERT_TRUE(mac.bedienung.mc_offen);
        EXPECT_TRUE(mc_gruppen(dock).empty()) << "die Gruppe „mc“ des Docks bleibt leer";
        auto stamm = kinder(dock);
        // The Dock still has its "mc" group, only without children. Finding that group therefore
        // says nothing about where the displays are; a search has to go on to the window manager.
        ASSERT_EQ(stamm.size(), 1u);
        EXPECT_EQ(kennung(stamm[0]), "mc");
        auto g = kinder(app);
        ASSERT_EQ(g.size(), 2u);
        EXPECT_EQ(kennung(g[1]), "mc.display");
        EXPECT_EQ(std::get<std::int64_t>(*fax::copy_attribute_value(g[1], "AXDisplayID")), 2);
        auto leiste = kinder(g[1]);
        auto knopf = kinder(leiste[0]);
        EXPECT_EQ(kennung(knopf[0]), "mc.spaces.add");
        for (auto* l : {&stamm, &g, &leiste, &knopf})
            for (fax::Element e : *l) fax::release(e);
        fax::release(dock);
        fax::release(app);
    });
    EXPECT_EQ(mac.bedienung.lebende_elemente(), 0u);
    {
        auto alt = testmac::szenario();
        alt["macos"] = 27u;
        // The generation is checked while the scenario is parsed, so an unknown one fails there
        // and never becomes a world.
        EXPECT_FALSE(sim::Welt::aus_json(alt)) << "unbekannte Generation";
    }
}

TEST(SimMission, FaultsKeepItClosedOpenOrTheButtonIdle) {
    simtest::Mac mac;
    auto senden = reinterpret_cast<ffi::dock::SendNotification>(
        ffi::dl::suchen(ffi::dl::STANDARD, ffi::dock::SEND_NOTIFICATION));
    mac.bedienung.stoerungen.mc_oeffnet_nicht = true;
    mac.ausfuehren([&] {
        senden("com.apple.expose.awake", 0);
        // Far longer than the 700 ms that suffice for opening elsewhere, so the delay cannot be
        // the reason that it stays closed.
        ffi::sleep(2s);
        EXPECT_FALSE(mac.bedienung.mc_offen);
        mac.bedienung.stoerungen.mc_oeffnet_nicht = false;
        mac.bedienung.stoerungen.mc_schliesst_nicht = true;
        senden("com.apple.expose.awake", 0);
        ffi::sleep(2s);
        // Would close it again without the fault; still open after two more seconds means that the
        // closing was swallowed.
        senden("com.apple.expose.awake", 0);
        ffi::sleep(2s);
        EXPECT_TRUE(mac.bedienung.mc_offen);
    });
    // Affects lookups from now on, which return null as for a function the system does not have;
    // the pointer fetched above was obtained before.
    mac.welt.stoerungen.fehlende_funktionen.insert(ffi::dock::SEND_NOTIFICATION);
    EXPECT_EQ(ffi::dl::suchen(ffi::dl::STANDARD, ffi::dock::SEND_NOTIFICATION), nullptr);
}

namespace {

TEST(SimEingabe, DesktopKurzbefehlNurMitDenPfeilFlagsDerTastaturUndNichtImSperrbildschirm) {
    simtest::Mac mac;
    mac.ausfuehren([&] {
        zeiger_auf(500, 500);
        taste(124, cg::kCGEventFlagMaskControl);  // Control alone: not what the keyboard sends
        ffi::sleep(350ms);
        EXPECT_EQ(mac.gezeigt(1), 11);
        // The flags are added one by one: Control, then NumericPad, then Fn with the default of
        // `taste`. Only the complete set switches the desktop.
        taste(124, cg::kCGEventFlagMaskControl | cg::kCGEventFlagMaskNumericPad);
        ffi::sleep(350ms);
        EXPECT_EQ(mac.gezeigt(1), 11);
        taste(124);
        ffi::sleep(350ms);
        EXPECT_EQ(mac.gezeigt(1), 12) << "mit Control, NumericPad und Fn";
    });
    mac.bedienung.stoerungen.bildschirm_gesperrt = true;
    mac.ausfuehren([&] {
        // Desktop 12 is shown, so without the lock this left arrow would go back to 11.
        taste(123);
        ffi::sleep(350ms);
        EXPECT_EQ(mac.gezeigt(1), 12) << "gesperrt: kein Wechsel";
        // Nor is a window taken by its title bar.
        cg::post(cg::kCGHIDEventTap, cg::Ereignis{.typ = cg::kCGEventLeftMouseDown, .ort = {300, 160}});
        // Window 102 lies at (200, 150) on the desktop now shown, so the press at (300, 160) was
        // in its title bar. The last check finds its frame unchanged after the drag.
        cg::post(cg::kCGHIDEventTap, cg::Ereignis{.typ = cg::kCGEventLeftMouseDragged, .ort = {400, 200}});
        EXPECT_FALSE(mac.bedienung.gehalten);
        cg::post(cg::kCGHIDEventTap, cg::Ereignis{.typ = cg::kCGEventLeftMouseUp, .ort = {400, 200}});
    });
    std::lock_guard lk(sim::Welt::sperre());
    EXPECT_EQ(mac.welt.fenster_nr(102)->bounds, (CGRect{200, 150, 700, 500}));
}

TEST(SimEingabe, TastenAusText) {
    struct Fall {
        const char* text;
        std::uint16_t taste;
        std::uint64_t flags;
    };
    // Arrow keys bring these two flags along by themselves: "up" has them without a modifier,
    // while return, w and f12 do not.
    const std::uint64_t pfeil = cg::kCGEventFlagMaskNumericPad | cg::kCGEventFlagMaskSecondaryFn;
    // "opt" and "alt" are two names for the same flag, kCGEventFlagMaskAlternate, and the table
    // uses both.
    const Fall gute[] = {
        {"ctrl+opt+left", 123, cg::kCGEventFlagMaskControl | cg::kCGEventFlagMaskAlternate | pfeil},
        {"ctrl+opt+return", 36, cg::kCGEventFlagMaskControl | cg::kCGEventFlagMaskAlternate},
        {"cmd+w", 13, cg::kCGEventFlagMaskCommand},
        {"shift+alt+f12", 111, cg::kCGEventFlagMaskShift | cg::kCGEventFlagMaskAlternate},
        {"up", 126, pfeil},
    };
    for (const auto& f : gute) {
        auto t = sim::taste_aus_text(f.text);
        ASSERT_TRUE(t) << f.text << ": " << t.error();
        EXPECT_EQ(t->taste, f.taste) << f.text;
        EXPECT_EQ(t->flags, f.flags) << f.text;
    }
    const std::pair<const char*, const char*> schlechte[] = {
        {"ctrl+links", "unbekannte Taste „links“"},
        {"hyper+a", "unbekannte Umschalttaste „hyper“"},
        {"ctrl+", "unbekannte Taste „“"},
        {"", "unbekannte Taste „“"},
    };
    for (const auto& [text, fehler] : schlechte) {
        auto t = sim::taste_aus_text(text);
        ASSERT_FALSE(t) << text;
        // The message has to quote the part that was not understood: the key for "ctrl+links", the
        // modifier for "hyper+a".
        EXPECT_NE(t.error().find(fehler), std::string::npos) << t.error();
    }
}

TEST(SimEingabe, EinGedrueckterKurzbefehlGehtErstAnDenFaengerDannAnsSystemDannAnDieVordereApp) {
    simtest::Mac mac;
    std::vector<std::string> gefangen;
    // No catcher is set yet and the system has no use for this shortcut, so it goes to the
    // application in front, Mail with pid 501.
    EXPECT_EQ(mac.bedienung.druecke(*sim::taste_aus_text("cmd+w")), "Mail");
    // Returning true consumes the press and ends its way; false passes it on, first to the system
    // and then to the application in front.
    mac.bedienung.tastenfaenger = [&](const sim::Tastendruck& t) {
        if (t.text != "ctrl+opt+left") return false;
        gefangen.push_back(t.text);
        return true;
    };
    EXPECT_EQ(mac.bedienung.druecke(*sim::taste_aus_text("ctrl+opt+left")), "Kurzbefehl");
    EXPECT_EQ(mac.bedienung.druecke(*sim::taste_aus_text("ctrl+right")), "System");
    // Declined by the catcher and by the system, so it reaches Mail and is logged there together
    // with the first press.
    EXPECT_EQ(mac.bedienung.druecke(*sim::taste_aus_text("ctrl+opt+return")), "Mail");
    // The system's desktop switch needs the clock to run before its result can be checked below.
    mac.rt->laufe_fuer(1s);
    EXPECT_EQ(gefangen, std::vector<std::string>{"ctrl+opt+left"});
    EXPECT_EQ(mac.bedienung.protokoll.app_tasten,
              (std::vector<std::pair<std::int32_t, std::string>>{{501, "cmd+w"}, {501, "ctrl+opt+return"}}));
    EXPECT_EQ(mac.gezeigt(1), 12) << "Control+Rechts wechselt wie von der Tastatur";
}

}  // namespace

namespace {

TEST(SimAx, PositionWieMacOSSieBeschraenktUndKeinTrefferInEinerHaengendenApp) {
    simtest::Mac mac;
    mac.bedienung.apps["com.apple.Safari"].haengt = true;
    mac.ausfuehren([&] {
        fax::Element e = fenster_element(501, 101);
        ASSERT_TRUE(e);
        // Above the menu bar: the title bar is kept below it.
        EXPECT_EQ(fax::set_attribute_value(e, "AXPosition", fax::PunktWert{{100, -50}}), 0);
        // 25 is the height of the menu bar. The call succeeds although the window does not go
        // where it was sent.
        EXPECT_EQ(std::get<fax::PunktWert>(*fax::copy_attribute_value(e, "AXPosition")).p, (CGPoint{100, 25}));
        // Almost off the left edge: a strip of 40 points stays on the display.
        EXPECT_EQ(fax::set_attribute_value(e, "AXPosition", fax::PunktWert{{-780, 300}}), 0);
        // The window is 800 points wide, so at x = -760 its right edge is at 40; at the requested
        // -780 only 20 points would be left.
        EXPECT_EQ(std::get<fax::PunktWert>(*fax::copy_attribute_value(e, "AXPosition")).p, (CGPoint{-760, 300}));
        fax::release(e);

        fax::Element system = fax::create_system_wide();
        const auto t0 = ffi::mono_now();
        auto treffer = fax::copy_element_at_position(system, 1700, 300);  // Safari's window, Safari hangs
        ASSERT_FALSE(treffer);
        EXPECT_EQ(treffer.error(), fax::kAXErrorCannotComplete);
        // A hit test has to wait for the application under the point. No timeout was set on the
        // system-wide element, so the standard one runs out in full.
        EXPECT_EQ(ffi::mono_now() - t0, mac.bedienung.zeiten.standard_timeout);
        fax::release(system);
    });
}

}  // namespace

// A warp posts no event: the window server's hit test still sees the pointer where the last
// event left it, so the key right after a warp acts on the display the pointer came from.
TEST(SimEingabe, EinWarpGiltFuerDenTrefferErstNachDemNaechstenEreignis) {
    simtest::Mac mac;
    mac.ausfuehren([&] {
        zeiger_auf(500, 500);  // on "Links"
        cg::warp_mouse_cursor_position({2000, 500});
        EXPECT_EQ(cg::pointer_position(), (CGPoint{2000, 500})) << "die Position selbst gilt sofort";
        taste(124);
        ffi::sleep(1s);
        EXPECT_EQ(mac.gezeigt(1), 12) << "der erste Druck trifft noch das Display von vorher";
        EXPECT_EQ(mac.gezeigt(2), 21);
        // The first press was itself an event and brought the hit test up to date, so no mouse
        // movement is needed in between.
        taste(124);
        ffi::sleep(1s);
        EXPECT_EQ(mac.gezeigt(2), 22) << "nach einem Ereignis gilt der Warp";
        EXPECT_EQ(mac.gezeigt(1), 12);
    });
}

// The desktop switch takes the animation's time, and the window server's reports change in
// steps: a third in the new desktop is current while the old one's windows are still on
// screen (and reachable); two thirds in the on-screen flags follow; a window held by its
// title bar lands only at the end, so one released earlier stays behind.
TEST(SimEingabe, DerWechselMeldetInStufenUndTraegtErstAmEndeDerAnimation) {
    // The same course twice: once the window is held to the end, once it is let go after 650 ms.
    for (const bool loslassen_vorher : {false, true}) {
        simtest::Mac mac;
        // Puts the steps at 300, 600 and 900 ms; the checks at 200, 400, 650 and 950 ms fall
        // clearly between them.
        mac.bedienung.zeiten.animation = 900ms;
        // Dereferences the window it finds, so it may be asked only about numbers that exist in
        // the world.
        auto an = [&](std::uint32_t nr) {
            std::lock_guard lk(sim::Welt::sperre());
            return mac.welt.auf_bildschirm(*mac.welt.fenster_nr(nr));
        };
        mac.ausfuehren([&] {
            zeiger_auf(500, 500);
            maus(cg::kCGEventLeftMouseDown, 400, 110);
            maus(cg::kCGEventLeftMouseDragged, 401, 110);
            ASSERT_EQ(mac.bedienung.gehalten, 101u);
            taste(124);
            ffi::sleep(200ms);
            EXPECT_EQ(mac.gezeigt(1), 11) << "noch nichts";
            ffi::sleep(200ms);  // 400 ms
            EXPECT_EQ(mac.gezeigt(1), 12) << "schon als aktuell gemeldet";
            EXPECT_TRUE(an(101)) << "das gehaltene Fenster";
            EXPECT_FALSE(an(102)) << "die Fenster der neuen Arbeitsfläche noch nicht auf dem Bildschirm";
            // What accessibility can reach follows the on-screen state and not the desktop
            // reported as current: the list is still that of desktop 11, although 12 is already
            // given as shown.
            EXPECT_EQ(ax_fenster(501), (std::vector<std::uint32_t>{101, 103, 105})) << "und noch nicht erreichbar";
            ffi::sleep(250ms);  // 650 ms
            EXPECT_TRUE(an(102));
            EXPECT_FALSE(an(103));
            EXPECT_EQ(mac.desktop_von(101), 11) << "das gehaltene Fenster landet erst am Ende";
            // 650 ms is after the second step but before the landing at 900 ms, so the window
            // stays on desktop 11.
            if (loslassen_vorher) maus(cg::kCGEventLeftMouseUp, 401, 110);
            ffi::sleep(300ms);  // 950 ms
            EXPECT_EQ(mac.desktop_von(101), loslassen_vorher ? 11 : 12);
            // Lets go in the run that held on. In the other run it is a second button-up, which
            // changes nothing.
            maus(cg::kCGEventLeftMouseUp, 401, 110);
        });
        EXPECT_EQ(mac.bedienung.protokoll.getragen, loslassen_vorher ? 0u : 1u);
    }
}

// The scenario's "switch_animation" sets the animation; out of range it is refused.
TEST(SimEingabe, AnimationsdauerAusDemSzenario) {
    auto s = testmac::szenario();
    s["switch_animation"] = 0.75;
    simtest::Mac mac(testmac::baue(s));
    // The duration belongs to the operating side, which reads its own settings from the scenario
    // and checks them against the world.
    ASSERT_TRUE(mac.bedienung.aus_json(s, mac.welt));
    EXPECT_EQ(mac.bedienung.zeiten.animation, 750ms);
    s["switch_animation"] = 9;
    EXPECT_FALSE(mac.bedienung.aus_json(s, mac.welt));
    EXPECT_EQ(mac.bedienung.zeiten.animation, 750ms) << "ein Fehler ändert nichts";
}

// An accessibility or input call without an active world or operating side is a fault of the
// driver: it stops, naming the port function called, also when a helper of it makes the check.
TEST(SimAxDeathTest, OhneAktiveWeltHaeltMitDemNamenDesAufrufs) {
    // In this style the child process runs the test from its beginning instead of going on from a
    // bare fork, which is the sturdier way when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Makes sure that no earlier test left a stage active; with one, the calls below would not
    // stop.
    ASSERT_EQ(sim::Welt::aktiv(), nullptr);
    ASSERT_EQ(sim::Bedienung::aktiv(), nullptr);
    // Made up rather than obtained from a call: the check for an active world comes before the
    // handle is looked at.
    const fax::Element e{1};
    EXPECT_DEATH((void)fax::copy_attribute_value(e, "AXPosition"),
                 "sim: .*copy_attribute_value.* ohne aktive Welt");
    EXPECT_DEATH((void)fax::set_attribute_value(e, "AXPosition", fax::Wert{fax::PunktWert{{10, 40}}}),
                 "sim: .*set_attribute_value.* ohne aktive Welt");
    EXPECT_DEATH((void)fax::perform_action(e, "AXRaise"), "sim: .*perform_action.* ohne aktive Welt");
    EXPECT_DEATH((void)fax::copy_element_at_position(e, 10, 10),
                 "sim: .*copy_element_at_position.* ohne aktive Welt");
    EXPECT_DEATH((void)fax::get_window(e), "sim: .*get_window.* ohne aktive Welt");
    // From here on the calls ask for the operating side first, so the message ends with
    // "Bedienung" and no longer with "Welt".
    EXPECT_DEATH((void)fax::create_application(501), "sim: .*create_application.* ohne aktive Bedienung");
    EXPECT_DEATH((void)fax::is_process_trusted_with_options(nlohmann::json::object()),
                 "sim: .*is_process_trusted_with_options.* ohne aktive Bedienung");
    EXPECT_DEATH((void)fax::observer_create(501, &merke), "sim: .*observer_create.* ohne aktive Bedienung");
}

TEST(SimEingabeDeathTest, OhneAktiveWeltHaeltMitDemNamenDesAufrufs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(sim::Welt::aktiv(), nullptr);
    EXPECT_DEATH(cg::post(cg::kCGHIDEventTap, cg::Ereignis{.typ = cg::kCGEventKeyDown, .taste = 124}),
                 "sim: .*post.* ohne aktive Welt");
    // Goes through the helper `maus`, yet the message names `post`, the port function that the
    // helper calls.
    EXPECT_DEATH(maus(cg::kCGEventLeftMouseDown, 10, 40), "sim: .*post.* ohne aktive Welt");
    EXPECT_DEATH(cg::warp_mouse_cursor_position({10, 40}), "sim: .*warp_mouse_cursor_position.* ohne aktive Welt");
    EXPECT_DEATH((void)cg::pointer_position(), "sim: .*pointer_position.* ohne aktive Welt");
    EXPECT_DEATH((void)ffi::sitzung::copy_current_dictionary(), "sim: .*copy_current_dictionary.* ohne aktive Welt");
    EXPECT_DEATH((void)ffi::sitzung::einstellung("com.apple.dock", "mru-spaces"),
                 "sim: .*einstellung.* ohne aktive Welt");
    // Taken straight from the simulation instead of looked up by name, so that the call itself is
    // what meets the missing operating side.
    auto senden = reinterpret_cast<ffi::dock::SendNotification>(sim::dock_funktion());
    EXPECT_DEATH(senden("com.apple.expose.awake", 0), "sim: .*dock_send_notification.* ohne aktive Bedienung");
}

// A world alone (a test of pure reading) is no operating side: accessibility and posted events
// need one, and say so.
TEST(SimAxDeathTest, WeltOhneBedienungHaeltMitDemNamenDesAufrufs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sim::Welt w = testmac::baue();
    sim::Welt::Aktiv wa(w);
    ASSERT_EQ(sim::Bedienung::aktiv(), nullptr);
    // The same function stopped for want of a world in the test above; with a world active its
    // second check, for the operating side, is the one that strikes.
    EXPECT_DEATH((void)fax::copy_attribute_value(fax::Element{1}, "AXSize"),
                 "sim: .*copy_attribute_value.* ohne aktive Bedienung");
    EXPECT_DEATH(cg::post(cg::kCGHIDEventTap, cg::Ereignis{.typ = cg::kCGEventKeyDown, .taste = 124}),
                 "sim: .*post.* ohne aktive Bedienung");
    EXPECT_EQ(cg::pointer_position().x, w.zeiger.x) << "der Zeiger gehört der Welt";
}

// What may run after the stage is gone stays quiet: the program's holders release their
// elements and remove their observers when they are destroyed, which may be later.
TEST(SimAx, NachDerBuehneBleibenFreigabeUndAbmeldenStill) {
    // Declared outside the block, so both outlive the stage they come from.
    fax::Element e;
    fax::Observer o;
    {
        simtest::Mac mac;
        mac.ausfuehren([&] {
            o = *fax::observer_create(501, &merke);
            fax::observer_add_to_main_run_loop(o);
            e = fenster_element(501, 101);
        });
        ASSERT_TRUE(e);
        // Only the window's element counts here; the observer is not among the living elements.
        ASSERT_EQ(mac.bedienung.lebende_elemente(), 1u);
    }
    ASSERT_EQ(sim::Welt::aktiv(), nullptr);
    ASSERT_EQ(sim::Bedienung::aktiv(), nullptr);
    // There is nothing to compare afterwards: the test passes when these three calls return,
    // whereas other calls without a stage stop the process.
    fax::release(e);
    fax::observer_remove_from_main_run_loop(o);
    fax::observer_release(o);
}
