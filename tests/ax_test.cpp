// Windows through the accessibility interface, against the simulated Mac.
#include "ax.h"

#include <gtest/gtest.h>

#include "mac.h"

using namespace std::chrono_literals;

namespace {

// Keeps the order of ws, so a comparison with its result checks the order the application reports
// as well as the set of numbers.
std::vector<std::uint32_t> ids(const std::vector<AxWindow>& ws) {
    std::vector<std::uint32_t> r;
    for (const AxWindow& w : ws) r.push_back(w.id);
    return r;
}

}  // namespace

TEST(Ax, WindowsOfAnApplicationAsItReportsThem) {
    testmac::Mac mac;
    mac.ausfuehren([&] {
        // 102 is missing here and the direct lookup below does not find it either: both calls
        // leave out a window on a hidden desktop.
        EXPECT_EQ(ids(ax::app_windows(501)), (std::vector<std::uint32_t>{101, 103, 105}));
        EXPECT_FALSE(ax::find_window(501, 102)) << "auf einer verborgenen Arbeitsfläche";
        auto w = ax::find_window(501, 103);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->frame(), (CGRect{1000, 400, 300, 200}));
        EXPECT_EQ(w->subrole(), "AXFloatingWindow");
        EXPECT_FALSE(w->is_fullscreen());
        auto fokus = ax::focused_window(501);
        ASSERT_TRUE(fokus);
        EXPECT_EQ(fokus->id, 101u);
        EXPECT_TRUE(ax::app_windows(999).empty()) << "kein solcher Prozess";
        EXPECT_FALSE(ax::focused_window(600)) << "der Dock hat kein Fenster";
    });
    // Counted after the lambda has returned, because w and fokus hold their elements until they go
    // out of scope there.
    EXPECT_EQ(mac.bedienung.lebende_elemente(), 0u) << "jedes Element wurde freigegeben";
}

TEST(Ax, FullScreenWindowReportsIt) {
    testmac::Mac mac;
    {
        // Window and shown desktop change together; moved alone, the window would sit on a hidden
        // desktop, where find_window gives nothing. The window itself gets no full-screen mark:
        // the answer follows from the desktop it is on.
        std::lock_guard lk(sim::Welt::sperre());
        mac.welt.fenster_nr(201)->desktop = 23;
        mac.welt.display(2)->gezeigt = 23;
    }
    mac.ausfuehren([&] {
        auto w = ax::find_window(502, 201);
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->is_fullscreen());
    });
}

TEST(Ax, ApplicationThatDoesNotAnswerGivesNothingAfterOneSecond) {
    testmac::Mac mac;
    mac.bedienung.apps["com.apple.mail"].haengt = true;
    mac.ausfuehren([&] {
        auto t0 = ffi::mono_now();
        EXPECT_TRUE(ax::app_windows(501).empty());
        // The clock is virtual, so the wait can be checked for equality. One second is the price
        // of the whole call, not of each window or attribute asked for.
        EXPECT_EQ(ffi::mono_now() - t0, 1s);
        t0 = ffi::mono_now();
        EXPECT_FALSE(ax::focused_window(501));
        EXPECT_EQ(ffi::mono_now() - t0, 1s);
        EXPECT_EQ(ids(ax::app_windows(502)), (std::vector<std::uint32_t>{201})) << "andere antworten";
    });
}

TEST(Ax, WindowOfAnApplicationThatStopsAnsweringFailsAfterOneSecond) {
    testmac::Mac mac;
    mac.ausfuehren([&] {
        // The elements are fetched while the application still answers; once it hangs, the lookups
        // themselves would come back empty.
        auto w = ax::find_window(501, 101);
        auto fokus = ax::focused_window(501);
        ASSERT_TRUE(w && fokus);
        auto zoom = w->element.element("AXZoomButton");
        ASSERT_TRUE(zoom);
        {
            std::lock_guard lk(sim::Welt::sperre());
            mac.bedienung.apps["com.apple.mail"].haengt = true;
        }
        // The window from the lookup, the focused window and the zoom button come from three
        // different calls, so the table shows that the limit holds for elements of each origin,
        // and for setting as well as reading.
        const std::pair<const char*, std::function<bool()>> aufrufe[] = {
            {"Rahmen", [&] { return w->frame().has_value(); }},
            {"Position setzen", [&] { return w->set_position(10, 10).has_value(); }},
            {"Unterrolle", [&] { return w->subrole().has_value(); }},
            {"fokussiertes Fenster", [&] { return fokus->frame().has_value(); }},
            {"Zoomknopf", [&] { return zoom->frame().has_value(); }},
        };
        for (const auto& [name, aufruf] : aufrufe) {
            auto t0 = ffi::mono_now();
            EXPECT_FALSE(aufruf()) << name;
            EXPECT_EQ(ffi::mono_now() - t0, 1s) << name;
        }
    });
}

// Size goes first and again after the position. A refused size does not stop the sequence: the
// window, at {100, 100, 800, 600} before, still moves to 300, 200, all three calls are made, and
// the error is returned. A refused position ends it after two calls, with the new size 640 by 480
// already in place at the old origin.
TEST(Ax, SetFrameSetsSizePositionSize) {
    struct Fall {
        const char* name;
        sim::AppVerhalten verhalten;
        AxErgebnis erwartet;
        std::vector<std::string> aufrufe;
        CGRect danach;
    };
    const std::vector<std::string> drei = {"AXSize 101", "AXPosition 101", "AXSize 101"};
    const Fall faelle[] = {
        {"angenommen", {}, {}, drei, {300, 200, 640, 480}},
        {"Größe begrenzt", {.max_groesse = CGSize{600, 400}}, {}, drei, {300, 200, 600, 400}},
        {"Position abgelehnt", {.verweigert_position = true}, std::unexpected(-25200),
         {"AXSize 101", "AXPosition 101"}, {100, 100, 640, 480}},
        {"Größe abgelehnt", {.verweigert_groesse = true}, std::unexpected(-25200), drei,
         {300, 200, 800, 600}},
    };
    for (const Fall& f : faelle) {
        testmac::Mac mac;
        mac.bedienung.apps["com.apple.mail"] = f.verhalten;
        mac.ausfuehren([&] {
            auto w = ax::find_window(501, 101);
            ASSERT_TRUE(w);
            // A limited size is no error: the call succeeds although the window ends at 600 by
            // 400, so success does not promise the frame that was asked for.
            EXPECT_EQ(w->set_frame({300, 200, 640, 480}), f.erwartet) << f.name;
            EXPECT_EQ(w->frame(), f.danach) << f.name;
        });
        EXPECT_EQ(mac.bedienung.protokoll.ax_setzen, f.aufrufe) << f.name;
    }
}

TEST(Ax, GrabPoint) {
    struct Fall {
        const char* name;
        std::uint32_t fenster;
        std::function<void(sim::Welt&)> vorher;
        std::expected<CGPoint, std::string> erwartet;
    };
    // Window 103 spans x 1000 to 1300 from y 400, so its grip is 1150, 410. The default cover
    // spans x 1100 to 1200 and hides that spot, which moves the grip to 1210; the wide cover from
    // 990 to 1310 leaves no spot free. Inserting at the front of the list puts the cover above the
    // others.
    auto darueber = [](std::uint32_t nummer, std::int32_t pid, CGRect bounds = {1100, 390, 100, 60}) {
        return [nummer, pid, bounds](sim::Welt& w) {
            sim::Fenster f;
            f.nummer = nummer;
            f.pid = pid;
            f.ebene = 3;
            f.bounds = bounds;
            f.desktop = 11;
            w.fenster.insert(w.fenster.begin(), f);
        };
    };
    const Fall faelle[] = {
        {"Fenster mit Zoomknopf: rechts daneben", 101, nullptr, CGPoint{167, 114}},
        {"Tafel ohne Zoomknopf: Mitte, 10 Punkte unter der Oberkante", 103, nullptr,
         CGPoint{1150, 410}},
        {"fremdes Fenster über der Mitte: die nächste freie Stelle", 103, darueber(301, 502), CGPoint{1210, 410}},
        {"fremdes Fenster über der ganzen Leiste", 103, darueber(301, 502, {990, 390, 320, 60}),
         std::unexpected("Titelleiste ist verdeckt")},
        {"eigenes Etikett darüber", 103, darueber(902, 4242), CGPoint{1150, 410}},
    };
    for (const Fall& f : faelle) {
        testmac::Mac mac;
        // Empty in the cases without a cover, and calling an empty std::function would throw.
        if (f.vorher) f.vorher(mac.welt);
        // The check after the run needs this: with 501 already first, it would hold even if griff
        // raised nothing.
        std::swap(mac.welt.apps[0], mac.welt.apps[1]);  // Safari in front
        mac.ausfuehren([&] {
            auto w = ax::find_window(501, f.fenster);
            ASSERT_TRUE(w) << f.name;
            auto t0 = ffi::mono_now();
            EXPECT_EQ(w->griff(501), f.erwartet) << f.name;
            // The covered title bar costs the same 250 ms as a grip that is found, and there too
            // the application has been brought forward.
            EXPECT_EQ(ffi::mono_now() - t0, 250ms) << f.name;
        });
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_EQ(mac.welt.apps.front().pid, 501) << f.name << ": die Anwendung kam nach vorn";
    }
}

TEST(Ax, GrabPointWithoutReadableFrame) {
    testmac::Mac mac;
    mac.ausfuehren([&] {
        auto w = ax::find_window(501, 101);
        ASSERT_TRUE(w);
        {
            std::lock_guard lk(sim::Welt::sperre());
            // The window is found while its desktop is shown, then the display switches away, so
            // the test still holds the element but its frame can no longer be read.
            mac.welt.display(1)->gezeigt = 12;
        }
        EXPECT_EQ(w->griff(501), std::unexpected(std::string("Fensterrahmen nicht lesbar")));
    });
}

TEST(Ax, TrustCheckAsksOnlyWithPrompt) {
    testmac::Mac mac;
    EXPECT_TRUE(ax::is_trusted(false));
    mac.bedienung.stoerungen.nicht_vertraut = true;
    EXPECT_FALSE(ax::is_trusted(false));
    EXPECT_EQ(mac.bedienung.protokoll.vertrauens_fragen, 0u);
    EXPECT_FALSE(ax::is_trusted(true));
    EXPECT_EQ(mac.bedienung.protokoll.vertrauens_fragen, 1u);
}

namespace {

struct Meldung {
    std::int32_t pid;
    std::uint32_t nummer;
    bool neu;
    bool auf_main;
    bool operator==(const Meldung&) const = default;
};
// Global, so that the handler refers to nothing local to a test that may already have ended.
std::vector<Meldung> MELDUNGEN;

// The handler is process-wide and set once per start of the program (the stage's reset forgets
// it); the tests register it on their stage.
void handler_setzen() {
    ax::bei_fenster_aenderung([](std::int32_t pid, std::uint32_t nummer, bool neu) {
        // The thread is asked for inside the callback; asked later, it would be that of the test.
        MELDUNGEN.push_back({pid, nummer, neu, ffi::is_main_thread()});
    });
}

}  // namespace

TEST(Ax, ObserverReportsNewAndVanishedWindowsOnTheMainThread) {
    testmac::Mac mac;
    handler_setzen();
    bool zweiter = false;
    ax::bei_fenster_aenderung([&](std::int32_t, std::uint32_t, bool) { zweiter = true; });
    MELDUNGEN.clear();

    // Lives outside the lambda, so the observer stays registered after ausfuehren returns and
    // reset() below decides when it ends.
    std::optional<Beobachter> b;
    mac.ausfuehren([&] {
        auto neu = Beobachter::neu(501);
        ASSERT_TRUE(neu) << neu.error();
        b.emplace(std::move(*neu));
        auto w = ax::find_window(501, 101);
        ASSERT_TRUE(w);
        EXPECT_TRUE(b->fenster_verfolgen(*w));
    });
    EXPECT_EQ(mac.bedienung.beobachter_im_runloop(), 1u);
    // Four events, two reports: process 502 is not the observed one. A new window is reported
    // without further steps, while 101 was handed to fenster_verfolgen before it closes.
    std::uint32_t n = mac.bedienung.fenster_oeffnen(501, {20, 40, 500, 400}, "Neu");
    mac.bedienung.melde_element_ohne_nummer(501);
    mac.bedienung.fenster_schliessen(101);
    mac.bedienung.fenster_oeffnen(502, {20, 40, 500, 400}, "anderer Prozess");
    mac.rt->laufe_fuer(1s);
    EXPECT_EQ(MELDUNGEN, (std::vector<Meldung>{{501, n, true, true}, {501, 101, false, true}}))
        << "das Element ohne Fensternummer fällt weg";
    EXPECT_FALSE(zweiter) << "die zweite Anmeldung ändert nichts";

    b.reset();
    EXPECT_EQ(mac.bedienung.beobachter_im_runloop(), 0u);
    // Opened in the observed process, so the unchanged count of 2 is due to the observer being
    // gone.
    mac.bedienung.fenster_oeffnen(501, {20, 40, 500, 400}, "Danach");
    mac.rt->laufe_fuer(1s);
    EXPECT_EQ(MELDUNGEN.size(), 2u);
}

TEST(Ax, ObserverFailuresAreCodes) {
    testmac::Mac mac;
    mac.ausfuehren([&] {
        EXPECT_EQ(Beobachter::neu(999).error(), ffi::ax::kAXErrorInvalidUIElement);
        // Set after the first check, so that the code there stems from the missing process and not
        // from missing trust.
        mac.bedienung.stoerungen.nicht_vertraut = true;
        EXPECT_EQ(Beobachter::neu(501).error(), ffi::ax::kAXErrorAPIDisabled);
    });
    EXPECT_EQ(mac.bedienung.beobachter_im_runloop(), 0u);
}
