// The on-screen label: the view of every phase (pure), and the panels on the simulated toolkit.
#include <gtest/gtest.h>

#include "glyphe.h"
#include "overlay.h"
#include "sim/ui.h"
#include "sim/welt.h"
#include "testwelt.h"

namespace {

using namespace std::chrono_literals;
using overlay::View;

// A fixed "now", so no test reads the real clock. It lies an hour past the clock's zero, which
// leaves room for instants before it such as T0 - 1s.
const ffi::Instant T0 = ffi::Instant(std::chrono::hours(1));

// Keeps only the view and drops the ruhe flag, so tests that need the flag call overlay::sicht
// directly. With jetzt defaulting to T0, a deadline written as T0 + x simply means x remaining.
std::optional<View> sicht(const Phase& p, std::optional<restore::Progress> f = std::nullopt,
                          std::optional<Warten> w = std::nullopt, ffi::Instant jetzt = T0) {
    return overlay::sicht(p, f, w, jetzt).view;
}

TEST(OverlaySicht, JedePhase) {
    EXPECT_FALSE(sicht(Phase::Ruhe{}));
    EXPECT_EQ(sicht(Phase::Vorbereiten{}),
              (View{std::nullopt, "Monitore werden erkannt …", "Gleich werden die Fenster zurückgesetzt"}));
    // Remaining time is rounded up to whole seconds: 11.001 s reads 12 s, so the countdown does
    // not show 0 while time is left.
    EXPECT_EQ(sicht(Phase::TastaturGesperrt{T0 + 11001ms, "1Password"}),
              (View{std::nullopt, "Warte auf 1Password … 12 s", "Ein Passwortfeld sperrt die Tastatur – bitte entsperren"}));
    // A deadline already one second past is held at 0 s instead of counting into the negative.
    EXPECT_EQ(sicht(Phase::TastaturGesperrt{T0 - 1s, "1Password"})->titel, "Warte auf 1Password … 0 s");
}

TEST(OverlaySicht, AppsStartenEinsUndMehrere) {
    // Right after it was set, with the launcher's 30 s.
    EXPECT_EQ(sicht(Phase::AppsStarten{T0 + 30s, {"Mail"}}), (View{std::nullopt, "Starte 1 App … 30 s", "Mail"}));
    // The number in the title is the size of the list. Only a count of one takes the singular
    // "App"; the names are joined with commas in list order.
    EXPECT_EQ(sicht(Phase::AppsStarten{T0 + 30s, {"Mail", "Kalender", "Signal"}}),
              (View{std::nullopt, "Starte 3 Apps … 30 s", "Mail, Kalender, Signal"}));
    // An empty list still yields a view, with the plural form, and 29.5 s rounds up to 30 s.
    EXPECT_EQ(sicht(Phase::AppsStarten{T0 + 29500ms, {}})->titel, "Starte 0 Apps … 30 s");
}

TEST(OverlaySicht, WiederherstellenMitFortschrittUndWarten) {
    const Phase w = Phase::Wiederherstellen{};
    EXPECT_EQ(sicht(w, restore::Progress{"Mail – Posteingang", 4, 10}),
              (View{std::pair<std::uint64_t, std::uint64_t>(4, 10), "Fenster werden zurückgesetzt",
                    "Mail – Posteingang – bitte Maus und Tastatur nicht benutzen"}));
    // Total 0: an animated bar; no label: the request alone.
    EXPECT_EQ(sicht(w, restore::Progress{"", 0, 0}),
              (View{std::nullopt, "Fenster werden zurückgesetzt", "bitte Maus und Tastatur nicht benutzen"}));
    // Missing progress and progress without label or total must look the same, so the view does
    // not change when an empty progress first arrives.
    EXPECT_EQ(sicht(w), sicht(w, restore::Progress{"", 0, 0}));
    // A pending desktop switch.
    EXPECT_EQ(sicht(w, restore::Progress{"Signal", 2, 5}, Warten{"Signal", T0 + 6s}),
              (View{std::pair<std::uint64_t, std::uint64_t>(2, 5), "Warte auf Signal … 6 s",
                    "Wechsel blockiert – offenen Dialog schließen"}));
    // Without an app name the title falls back to a general wording, and 2.5 s rounds up to 3 s.
    // While a switch is pending its title wins even when there is no progress at all.
    EXPECT_EQ(sicht(w, std::nullopt, Warten{"", T0 + 2500ms})->titel, "Warte auf den Arbeitsflächen-Wechsel … 3 s");
}

TEST(OverlaySicht, FertigDreiSekundenDannRuhe) {
    const Phase f = Phase::Fertig{T0, "3 Fenster zurückgesetzt"};
    // The instant in Fertig is when the phase began, not a deadline. One millisecond before the
    // three seconds are over the label is still complete; at exactly 3 s it is gone.
    auto s = overlay::sicht(f, std::nullopt, std::nullopt, T0 + 2999ms);
    EXPECT_EQ(s.view, (View{std::pair<std::uint64_t, std::uint64_t>(1, 1), "Fertig", "3 Fenster zurückgesetzt"}));
    EXPECT_FALSE(s.ruhe);
    s = overlay::sicht(f, std::nullopt, std::nullopt, T0 + 3s);
    EXPECT_FALSE(s.view);
    // The function takes the phase as input and only reports that it has run out. The change
    // itself is left to zur_ruhe, tested below.
    EXPECT_TRUE(s.ruhe);
}

// The phase is read first and reset later, so zur_ruhe gets both the current phase and the one
// that was seen. It resets only if they still match, and its result says whether it did.
TEST(OverlaySicht, NurDieGeseheneFertigPhaseGehtZurRuhe) {
    const Phase gesehen = Phase::Fertig{T0, "3 Fenster zurückgesetzt"};
    Phase jetzt = gesehen;
    EXPECT_TRUE(overlay::zur_ruhe(jetzt, gesehen));
    EXPECT_TRUE(jetzt.ist<Phase::Ruhe>());
    // A restore began between reading and resetting: its phase stays.
    jetzt = Phase::Vorbereiten{};
    EXPECT_FALSE(overlay::zur_ruhe(jetzt, gesehen));
    EXPECT_TRUE(jetzt.ist<Phase::Vorbereiten>());
    // The same kind of phase with a later start and another text. Comparing the kind alone would
    // cut this newer message short.
    jetzt = Phase::Fertig{T0 + 5s, "1 Fenster zurückgesetzt"};
    EXPECT_FALSE(overlay::zur_ruhe(jetzt, gesehen));
    EXPECT_TRUE(jetzt.ist<Phase::Fertig>());
}

// Overlay::update leaves the panels alone when the view is unchanged, so a difference that
// equality missed would never reach the screen.
TEST(OverlaySicht, GleichheitDerAnsichten) {
    View a{std::nullopt, "A", "B"};
    EXPECT_EQ(a, (View{std::nullopt, "A", "B"}));
    // No progress and 0 of 0 are different views: the first gives an animated bar, the second an
    // empty one that stands still.
    EXPECT_NE(a, (View{std::pair<std::uint64_t, std::uint64_t>(0, 0), "A", "B"}));
    EXPECT_NE((View{std::pair<std::uint64_t, std::uint64_t>(1, 2), "A", "B"}),
              (View{std::pair<std::uint64_t, std::uint64_t>(1, 3), "A", "B"}));
    EXPECT_NE(a, (View{std::nullopt, "A", "C"}));
}

// Two displays (1440×900 main, 1920×1080 to its right, tops aligned) and the toolkit.
struct Tisch {
    static sim::Welt welt() {
        auto w = testwelt::einfach(0);
        sim::Display d;
        d.id = 2;
        d.uuid = "UUID-ZWEI";
        d.name = "Zwei";
        d.bounds = {1440, 0, 1920, 1080};
        d.desktops = {{7, false}};
        d.gezeigt = 7;
        w.displays.push_back(d);
        return w;
    }
    // Order matters: aktiv refers to ui, so ui has to be built before it and, as members are
    // destroyed in reverse, outlives it.
    testwelt::AktiveWelt aw{welt()};
    sim::Ui ui;
    sim::Ui::Aktiv aktiv{ui};

    // Returns copies, so a list taken earlier does not follow later updates. Closed panels remain
    // in the toolkit's container and have to be filtered out here.
    std::vector<sim::SimPanel> offen() {
        std::vector<sim::SimPanel> r;
        for (auto& [h, p] : ui.panels.panels)
            if (p.vorne && !p.geschlossen) r.push_back(p);
        return r;
    }
    const sim::SimAnsicht& ansicht(std::uint64_t h) { return ui.panels.ansichten.at(h); }
    std::vector<sim::PanelBild> bilder() { return sim::gezeigte_panels(ui, aw.welt); }
};

// Empty if the PNG cannot be read; the overlay would then build without an icon and the check for
// four subviews would fail.
std::optional<ffi::appkit::Bild> icon() {
    auto rep = ffi::appkit::bitmap_rep_aus_png(glyphe::png_der_glyphe(2));
    if (!rep) return std::nullopt;
    return ffi::appkit::Bild{{64, 64}, {{*rep, {64, 64}}}};
}

TEST(OverlayPanels, EinPanelProDisplayMittigMitDemAufbau) {
    Tisch t;
    overlay::Overlay o(icon());
    o.update(View{std::nullopt, "Monitore werden erkannt …", "Gleich"});
    auto ps = t.offen();
    ASSERT_EQ(ps.size(), 2u);
    // Bottom-left coordinates: the main display is 900 high, the second reaches 180 below it.
    EXPECT_EQ(ps[0].frame, (CGRect{480, 380, 480, 140}));
    // Centred: x = 1440 + (1920 - 480) / 2 = 2160. The display's bottom edge is at 900 - 1080 =
    // -180, and (1080 - 140) / 2 = 470 is added to it.
    EXPECT_EQ(ps[1].frame, (CGRect{2160, -180 + 470, 480, 140}));
    for (const auto& p : ps) {
        EXPECT_EQ(p.stil, 128u);
        EXPECT_EQ(p.backing, 2);
        EXPECT_FALSE(p.defer);
        EXPECT_FALSE(p.freigeben_beim_schliessen);
        EXPECT_EQ(p.ebene, 25);
        // Not opaque and with a clear background, as otherwise the window would show square
        // corners behind the rounded content view.
        EXPECT_FALSE(p.opak);
        EXPECT_TRUE(p.hintergrund_klar);
        EXPECT_TRUE(p.schatten);
        EXPECT_TRUE(p.maus_ignoriert);
        // An AppKit panel hides by default when its application is inactive, which would remove
        // the label as soon as another application comes to the front.
        EXPECT_FALSE(p.versteckt_wenn_inaktiv);
        EXPECT_EQ(p.verhalten, 337u);
        EXPECT_EQ(p.aussehen, "NSAppearanceNameVibrantDark");
        const auto& grund = t.ansicht(p.inhalt);
        EXPECT_EQ(grund.art, sim::SimAnsicht::Art::Effekt);
        EXPECT_EQ(grund.frame, (CGRect{0, 0, 480, 140}));
        EXPECT_EQ(grund.material, 13);
        EXPECT_EQ(grund.mischung, 0) << "hinter dem Fenster gemischt";
        EXPECT_EQ(grund.zustand, 1);
        EXPECT_EQ(grund.eckradius, 18);
        // The order is icon, title, text, bar. Without an icon the other three each move up by one
        // index, as the next test relies on.
        ASSERT_EQ(grund.kinder.size(), 4u);
        const auto& bild = t.ansicht(grund.kinder[0]);
        const auto& titel = t.ansicht(grund.kinder[1]);
        const auto& text = t.ansicht(grund.kinder[2]);
        const auto& balken = t.ansicht(grund.kinder[3]);
        EXPECT_EQ(bild.art, sim::SimAnsicht::Art::Bild);
        EXPECT_EQ(bild.frame, (CGRect{18, 56, 64, 64}));
        EXPECT_EQ(titel.frame, (CGRect{92, 82, 364, 28}));
        EXPECT_TRUE(titel.schrift.fett);
        EXPECT_EQ(titel.schrift.groesse, 20);
        EXPECT_FALSE(titel.sekundaer);
        EXPECT_EQ(text.frame, (CGRect{92, 54, 364, 20}));
        EXPECT_EQ(text.schrift.groesse, 13);
        EXPECT_TRUE(text.sekundaer);
        EXPECT_EQ(balken.frame, (CGRect{26, 22, 428, 14}));
        EXPECT_TRUE(balken.unbestimmt);
        EXPECT_TRUE(balken.animiert);
        EXPECT_EQ(titel.text, "Monitore werden erkannt …");
        EXPECT_EQ(text.text, "Gleich");
    }
    // In the window system's coordinates, each centred on its display.
    auto b = t.bilder();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].display, 1u);
    EXPECT_EQ(b[0].frame, (CGRect{480, 380, 480, 140}));
    EXPECT_EQ(b[1].display, 2u);
    // The same panel measured from the top of the main display: 900 - 290 - 140 = 470, where 290
    // is its bottom-left y from above.
    EXPECT_EQ(b[1].frame, (CGRect{2160, 470, 480, 140}));
}

TEST(OverlayPanels, FortschrittUnveraendertVersteckenUndNeuAufbau) {
    Tisch t;
    overlay::Overlay o;  // without an icon: three subviews
    const View v{std::pair<std::uint64_t, std::uint64_t>(4, 10), "Fenster werden zurückgesetzt",
                 "Mail – bitte Maus und Tastatur nicht benutzen"};
    o.update(v);
    ASSERT_EQ(t.offen().size(), 2u);
    EXPECT_EQ(t.ansicht(t.offen()[0].inhalt).kinder.size(), 3u);
    for (const auto& b : t.bilder()) {
        EXPECT_EQ(b.titel, "Fenster werden zurückgesetzt");
        ASSERT_TRUE(b.fortschritt);
        EXPECT_EQ(b.fortschritt->first / b.fortschritt->second, 0.4);
    }
    // Index 2 is the bar here because there is no icon in front.
    const auto& balken = t.ansicht(t.ansicht(t.offen()[0].inhalt).kinder[2]);
    EXPECT_FALSE(balken.unbestimmt);
    EXPECT_FALSE(balken.animiert);

    // The same view again touches no panel.
    const auto vorher = t.ui.panels.aenderungen;
    for (int i = 0; i < 5; ++i) o.update(v);
    // The counter covers changes to the simulated panels, so it also catches a rewrite with
    // identical values that the pictures would not reveal.
    EXPECT_EQ(t.ui.panels.aenderungen, vorher);

    // Done beyond total is shown full; total 0 makes the bar animated again.
    o.update(View{std::pair<std::uint64_t, std::uint64_t>(12, 10), "x", "y"});
    // The value is capped at the total, 12 becoming 10, while the maximum stays 10.
    EXPECT_EQ(t.bilder()[0].fortschritt, (std::pair<double, double>(10, 10)));
    // A total of 0 gives the bar a maximum of 1, so it shows empty rather than dividing by 0.
    o.update(View{std::pair<std::uint64_t, std::uint64_t>(0, 0), "x", "y"});
    EXPECT_EQ(t.bilder()[0].fortschritt, (std::pair<double, double>(0, 1)));
    o.update(View{std::nullopt, "x", "y"});
    EXPECT_FALSE(t.bilder()[0].fortschritt);

    // A third display: all panels rebuilt, three now.
    {
        sim::Display d;
        d.id = 3;
        d.uuid = "UUID-DREI";
        d.name = "Drei";
        d.bounds = {-1280, 0, 1280, 800};
        d.desktops = {{8, false}};
        d.gezeigt = 8;
        t.aw.welt.displays.push_back(d);
    }
    // Counts closed panels too, so the growth below shows how many were newly made.
    const auto alte = t.ui.panels.panels.size();
    // The view equals the previous one on purpose: a changed set of displays has to be noticed
    // before the shortcut for unchanged views applies.
    o.update(View{std::nullopt, "x", "y"});
    EXPECT_EQ(t.offen().size(), 3u);
    // Three more, not one: the two existing panels were replaced rather than kept.
    EXPECT_EQ(t.ui.panels.panels.size(), alte + 3);
    EXPECT_EQ(t.bilder()[2].titel, "x");  // rebuilt panels show the view although it is unchanged

    // One display unplugged: the count follows.
    t.aw.welt.displays.pop_back();
    o.update(View{std::nullopt, "x", "y"});
    EXPECT_EQ(t.offen().size(), 2u);

    // No view: hidden, and the next view builds afresh.
    o.update(std::nullopt);
    EXPECT_TRUE(t.offen().empty());
    EXPECT_TRUE(o.huds().empty());
    EXPECT_FALSE(o.gezeigt());
    // Hiding twice must be harmless, as there is nothing left to close.
    o.update(std::nullopt);
    EXPECT_TRUE(t.offen().empty());
}

TEST(OverlayPanels, OhneVibrantUndOhneLesbaresIcon) {
    Tisch t;
    // The toolkit now behaves as if the dark appearance did not exist. The panel keeps an empty
    // appearance name and is shown all the same.
    t.ui.panels.ohne_vibrant = true;
    auto bild = icon();
    ASSERT_TRUE(bild);
    // Has to happen before the overlay is constructed from the image. The icon is then left out,
    // giving three subviews, and title, text and bar still appear.
    bild->reps[0].first.handle = 999999;  // a representation the toolkit does not know
    overlay::Overlay o(bild);
    o.update(View{std::nullopt, "a", "b"});
    auto ps = t.offen();
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0].aussehen, "");
    EXPECT_EQ(t.ansicht(ps[0].inhalt).kinder.size(), 3u);
    EXPECT_EQ(t.bilder()[0].titel, "a");
}

}  // namespace
