// The failures of carrying out a restore plan, each driven on the simulated Mac: the report's
// exact line, the report's standard output, and where the window is afterwards.
#include "restore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "layout.h"
#include "log.h"
#include "mac.h"
#include "restore_buehne.h"
#include "sim/ui_aktionen.h"
#include "snapshot.h"
#include "testwelt.h"

using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// One execution of a plan on the restore stage, and its report.
struct Ausfuehrung : restore_test::Buehne {
    restore::Report bericht;
    restore::Versteckt versteckt;  // the windows this restore found hidden

    using Buehne::Buehne;

    // Plans `saved` against the present world and executes the plan once; returns its steps.
    std::size_t ausfuehren(const json& saved) {
        restore::Plan p;
        mac.ausfuehren([&] {
            p = restore::plan(saved, snapshot::take("test"), false, &versteckt);
            bericht = restore::execute(p, saved, senke(), &versteckt);
        });
        return p.steps.size();
    }
};

TEST(PfadeAusfuehrung, ParkenFehlgeschlagenInJedemDurchgangMitAusgabe) {
    Ausfuehrung a;
    const json saved = a.schnappschuss();
    // Posteingang went to the third desktop of "Links"; Mail refuses every position.
    a.welt([](sim::Welt& w) { w.fenster_nr(101)->desktop = 13; });
    a.mac.bedienung.apps["com.apple.mail"].verweigert_position = true;

    testing::internal::CaptureStdout();
    a.mac.ausfuehren([&] { a.bericht = restore::run(saved, a.senke()); }, 30min);
    const std::string aus = testing::internal::GetCapturedStdout();

    const std::string zeile = "Mail – Posteingang: Parken fehlgeschlagen (AX -25200)";
    EXPECT_EQ(a.zeilen, (std::vector<std::string>(3, "ERR " + zeile)));
    EXPECT_EQ(a.bericht.n_fail, 1u);
    EXPECT_FALSE(a.bericht.abort_reason);
    const std::string durchgang =
        "  VERSCHIEBEN  UUID-L #3          -> UUID-L #1          Mail – Posteingang\n"
        "  1 Schritte, 4 unverändert, 0 Vollbild übersprungen, 0 für fehlende Monitore übersprungen, 0 "
        "Fenster existieren nicht mehr\n"
        "  ✗ " + zeile + "\n";
    EXPECT_EQ(aus, "Durchgang 1:\n" + durchgang + "Durchgang 2:\n" + durchgang + "Durchgang 3:\n" + durchgang);
    EXPECT_EQ(a.fenster(101).desktop, 13);
    EXPECT_EQ(a.mac.gezeigt(1), 11) << "the saved desktop is shown again";
}

TEST(PfadeAusfuehrung, ParkenGreiftNichtUndDerParkrahmen) {
    Ausfuehrung a;
    const json saved = a.schnappschuss();
    // A window larger than "Rechts" less 80 × 120; Mail applies frames only after 10 s, longer
    // than the park check waits.
    a.welt([](sim::Welt& w) {
        w.fenster_nr(101)->desktop = 13;
        w.fenster_nr(101)->bounds = {10, 30, 2000, 1100};
    });
    a.mac.bedienung.apps["com.apple.mail"].verzoegerung = 10s;
    ASSERT_EQ(a.ausfuehren(saved), 1u);
    EXPECT_EQ(a.zeilen, (std::vector<std::string>{"ERR Mail – Posteingang: Parken auf UUID-R hat nicht gegriffen"}));
    EXPECT_EQ(a.bericht.n_fail, 1u);
    // Once Mail has caught up, the window sits on the park display at +20/+60 with the display's
    // size less 80 × 120.
    a.mac.rt->laufe_fuer(15s);
    EXPECT_EQ(a.fenster(101).bounds, (CGRect{1460, 60, 1840, 960}));
    EXPECT_EQ(a.fenster(101).desktop, 21);
}

TEST(PfadeAusfuehrung, TragenNichtMoeglichUnterEinemFremdenFenster) {
    Ausfuehrung a(testmac::nur_links());
    const json saved = a.schnappschuss();
    // Posteingang now on the third desktop, and a floating window of Notizen over its title bar:
    // raising Posteingang does not bring it above a floating window.
    a.welt([](sim::Welt& w) {
        w.fenster_nr(101)->desktop = 13;
        w.apps.push_back(sim::App{503, "com.apple.Notes", "Notizen", false, true});
        sim::Fenster deckel;
        deckel.nummer = 301;
        deckel.pid = 503;
        deckel.ebene = 3;
        deckel.bounds = {50, 60, 1000, 700};
        deckel.titel = "Deckel";
        deckel.desktop = 13;
        w.fenster.insert(w.fenster.begin(), deckel);
    });
    ASSERT_EQ(a.ausfuehren(saved), 1u);
    EXPECT_EQ(a.zeilen,
              (std::vector<std::string>{"ERR Mail – Posteingang: Tragen nicht möglich: Titelleiste ist verdeckt"}));
    EXPECT_EQ(a.fenster(101).desktop, 13);
    EXPECT_EQ(a.mac.bedienung.protokoll.getragen, 0u);
    EXPECT_FALSE(a.mac.bedienung.knopf_unten);
}

TEST(PfadeAusfuehrung, TragenFehlgeschlagenBeendetDenDurchgang) {
    Ausfuehrung a(testmac::nur_links());
    // Saved: Posteingang and Entwurf on the third desktop. Now both on the first two, and the
    // desktop shortcut is switched off: the first carry does not get anywhere.
    a.welt([](sim::Welt& w) {
        w.fenster_nr(101)->desktop = 13;
        w.fenster_nr(102)->desktop = 13;
    });
    const json saved = a.schnappschuss();
    a.welt([](sim::Welt& w) {
        w.fenster_nr(101)->desktop = 11;
        w.fenster_nr(102)->desktop = 12;
    });
    a.mac.bedienung.stoerungen.kurzbefehl_aus = true;
    ASSERT_EQ(a.ausfuehren(saved), 2u);
    const std::string grund = "Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 1)";
    EXPECT_EQ(a.zeilen, (std::vector<std::string>{"ERR Mail – Posteingang: Tragen fehlgeschlagen: " + grund,
                                                  "    Abbruch, 1 weitere Fenster nicht versucht: " + grund}));
    EXPECT_EQ(a.bericht.n_fail, 2u);
    EXPECT_EQ(a.bericht.abort_reason, grund);
    EXPECT_EQ(a.fenster(101).desktop, 11);
    EXPECT_EQ(a.fenster(102).desktop, 12);
    EXPECT_FALSE(a.mac.bedienung.knopf_unten) << "the button is let go";
    EXPECT_FALSE(a.mac.bedienung.gehalten);
}

TEST(PfadeAusfuehrung, FensterKommtNichtAufSeinerArbeitsflaecheAn) {
    Ausfuehrung a;
    // Saved: Safari's window on the second desktop of "Links". Now on "Rechts"; Safari applies
    // frames only after 10 s, longer than three placements with their checks.
    a.welt([](sim::Welt& w) {
        w.fenster_nr(201)->desktop = 12;
        w.fenster_nr(201)->bounds = {300, 150, 1000, 700};
    });
    const json saved = a.schnappschuss();
    a.welt([](sim::Welt& w) {
        w.fenster_nr(201)->desktop = 21;
        w.fenster_nr(201)->bounds = {1600, 100, 1000, 700};
    });
    a.mac.bedienung.apps["com.apple.Safari"].verzoegerung = 10s;
    ASSERT_EQ(a.ausfuehren(saved), 1u);
    EXPECT_EQ(a.zeilen, (std::vector<std::string>{"ERR Safari – Start: liegt nicht auf UUID-L #2 (jetzt auf Space [21])"}));
    EXPECT_EQ(a.bericht.n_ok, 0u);
    EXPECT_EQ(a.bericht.n_fail, 1u);
}

TEST(PfadeAusfuehrung, HaengendeAppPerBedienungshilfenNichtErreichbar) {
    Ausfuehrung a;
    const json saved = a.schnappschuss();
    a.welt([](sim::Welt& w) { w.fenster_nr(101)->bounds.x += 50; });
    a.mac.bedienung.apps["com.apple.mail"].haengt = true;
    ASSERT_EQ(a.ausfuehren(saved), 1u);
    EXPECT_EQ(a.zeilen, (std::vector<std::string>{"ERR Mail – Posteingang: per Bedienungshilfen nicht erreichbar"}));
    EXPECT_EQ(a.bericht.n_fail, 1u);
    EXPECT_EQ(a.bericht.n_skip, 0u);
    EXPECT_FALSE(a.versteckt.enthaelt(101)) << "on screen: not taken for hidden";
    EXPECT_EQ(a.fenster(101).bounds, (CGRect{150, 100, 800, 600}));
}

TEST(PfadeAusfuehrung, SichtbareArbeitsflaecheNichtZurueckgesetzt) {
    Ausfuehrung a;
    json saved = a.schnappschuss();
    // When saved, "Links" had a fourth desktop and showed it; it is gone now.
    for (auto& d : saved["spaces"]) {
        if (d["Display Identifier"] != "UUID-L") continue;
        d["Spaces"].push_back({{"ManagedSpaceID", 14}, {"type", 0}});
        d["Current Space"] = {{"ManagedSpaceID", 14}};
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(a.ausfuehren(saved), 0u);
    const std::string aus = testing::internal::GetCapturedStdout();
    const std::string zeile = "UUID-L: sichtbare Arbeitsfläche nicht zurückgesetzt: Arbeitsfläche 4 existiert nicht (nur 3)";
    EXPECT_EQ(a.zeilen, (std::vector<std::string>{"    " + zeile}));
    EXPECT_EQ(aus, "    " + zeile + "\n");
    EXPECT_EQ(a.bericht.n_fail, 0u) << "an information, not a failure";
    EXPECT_EQ(a.mac.gezeigt(1), 11);
}

}  // namespace

namespace {

// ---- Passes and retries ----

// Saved: Posteingang at its place on the shown desktop, Entwurf on the second desktop. Now
// Posteingang is off by 50 points and Entwurf is on the third desktop.
struct ZweiSchritte : Ausfuehrung {
    json saved;
    bool fertig = false;
    ZweiSchritte() {
        saved = schnappschuss();
        welt([](sim::Welt& w) {
            w.fenster_nr(101)->bounds.x += 50;
            w.fenster_nr(102)->desktop = 13;
        });
    }
    void starte_lauf() {
        mac.rt->starte("restore", [this] {
            bericht = restore::run(saved, senke());
            fertig = true;
        });
    }
};

TEST(PfadeLauf, SichereEingabeWaehrendDesLaufsBeendetIhnOhneNeuenVersuch) {
    ZweiSchritte z;
    z.starte_lauf();
    // Safari takes the secure text input once the first window is done.
    ASSERT_TRUE(z.mac.rt->laufe_bis([] {
        auto p = restore::PROGRESS.lesen();
        return p && p->total == 2 && p->done >= 1;
    }, 5min));
    z.mac.bedienung.stoerungen.sichere_eingabe = 502;
    const auto start = z.mac.zeit();
    ASSERT_TRUE(z.mac.rt->laufe_bis([&] { return z.fertig; }, 10min));
    const std::string grund = "Tastatureingaben blockiert: Safari hält die sichere Texteingabe (z. B. Passwortfeld)";
    EXPECT_EQ(z.bericht.abort_reason, grund);
    EXPECT_EQ(z.bericht.n_ok, 1u);
    EXPECT_EQ(z.bericht.n_fail, 1u);
    EXPECT_EQ(z.zeilen_mit("Wechsel reagiert noch nicht"), 0u) << "no retry helps";
    EXPECT_EQ(z.mac.bedienung.protokoll.dock_meldungen, 0u);
    EXPECT_LT(z.mac.zeit() - start, 3s);
    EXPECT_EQ(z.fenster(101).bounds, (CGRect{100, 100, 800, 600}));
    EXPECT_EQ(z.fenster(102).desktop, 13);
}

TEST(PfadeLauf, KurzBlockierterWechselGelingtBeimNeuenVersuchUndBeideDurchgaengeZaehlen) {
    ZweiSchritte z;
    z.mac.bedienung.stoerungen.kurzbefehl_aus = true;
    z.mac.rt->planen_in(10s, [&z] { z.mac.bedienung.stoerungen.kurzbefehl_aus = false; });
    z.starte_lauf();
    ASSERT_TRUE(z.mac.rt->laufe_bis([&] { return z.fertig; }, 10min));
    EXPECT_FALSE(z.bericht.abort_reason);
    EXPECT_EQ(z.bericht.n_ok, 2u) << "the frame in the first pass and the move after the retry";
    EXPECT_EQ(z.bericht.n_fail, 0u);
    EXPECT_GE(z.zeilen_mit("Wechsel reagiert noch nicht, neuer Versuch in 3 s (1/7)"), 1u);
    EXPECT_EQ(z.zeilen_mit("Wechsel reagiert noch nicht, neuer Versuch in 20 s"), 0u);
    EXPECT_EQ(z.fenster(101).bounds, (CGRect{100, 100, 800, 600}));
    EXPECT_EQ(z.fenster(102).desktop, 12);
    EXPECT_EQ(z.fenster(102).bounds, (CGRect{200, 150, 700, 500}));
    EXPECT_EQ(z.mac.gezeigt(1), 11);
    EXPECT_FALSE(restore::PROGRESS.lesen());
}

}  // namespace

namespace {

// ---- A desk as hard as a Mac ----

// Three displays; 40 windows of eight applications, and all windows of one application share
// one title, so only place and size tell them apart.
sim::Welt schreibtisch_gleicher_titel() {
    auto s = testmac::szenario();
    s["apps"] = json::array();
    s["displays"].push_back({{"id", 3u}, {"uuid", "UUID-D"}, {"name", "Dritter"},
                             {"bounds", {{"x", 3360}, {"y", 0}, {"w", 1920}, {"h", 1080}}},
                             {"desktops", {{{"id", 31u}}, {{"id", 32u}}}}, {"shown", 31u}});
    const unsigned desktops[] = {11, 12, 13, 21, 22, 31, 32};
    const double x0[] = {0, 0, 0, 1440, 1440, 3360, 3360};
    for (int a = 0; a < 8; ++a) {
        json fenster = json::array();
        for (int k = 0; k < 5; ++k) {
            const unsigned i = static_cast<unsigned>(a * 5 + k), d = (i * 3) % 7;
            fenster.push_back({{"id", 1000 + i},
                               {"title", fmt::format("Ohne Titel {}", a % 2)},
                               {"bounds", {{"x", x0[d] + 40 + (i * 37) % 400}, {"y", 50 + (i * 23) % 300},
                                           {"w", 500.0 + 40 * k}, {"h", 400.0 + 20 * k}}},
                               {"desktop", desktops[d]}});
        }
        s["apps"].push_back({{"pid", 601u + static_cast<unsigned>(a)}, {"bundle", fmt::format("com.example.app{}", a)},
                             {"name", fmt::format("App {}", a)}, {"windows", fenster}});
    }
    s["apps"].push_back({{"pid", 600u}, {"bundle", "com.apple.dock"}, {"name", "Dock"}});
    return testmac::baue(s);
}

// What the simulated world holds of an application's window, apart from its number.
struct Platz {
    std::int32_t pid;
    std::optional<std::string> titel;
    std::optional<std::int64_t> desktop;
    CGRect bounds;
    auto schluessel() const {
        return std::tuple(pid, titel, desktop, bounds.x, bounds.y, bounds.w, bounds.h);
    }
    bool operator==(const Platz& o) const { return schluessel() == o.schluessel(); }
};

void PrintTo(const Platz& p, std::ostream* os) {
    *os << fmt::format("{} {} auf {} ({}, {}, {}×{})", p.pid, p.titel.value_or("-"), p.desktop.value_or(-1),
                       p.bounds.x, p.bounds.y, p.bounds.w, p.bounds.h);
}

std::vector<Platz> plaetze(const sim::Welt& w) {
    std::vector<Platz> r;
    for (const auto& f : w.fenster)
        if (f.pid > 600) r.push_back({f.pid, f.titel, f.desktop, f.bounds});
    std::ranges::sort(r, {}, &Platz::schluessel);
    return r;
}

TEST(PfadeLauf, GleicheTitelNeueNummernVerwuerfelt) {
    for (std::uint64_t seed : {3u, 11u, 29u}) {
        Ausfuehrung a(schreibtisch_gleicher_titel());
        SCOPED_TRACE(fmt::format("Seed {} (Laufzeit), {} (Verwürfeln)", a.mac.rt->seed(), seed));
        const json saved = a.schnappschuss();
        std::vector<Platz> vorher;
        a.welt([&](sim::Welt& w) { vorher = plaetze(w); });
        ASSERT_EQ(vorher.size(), 40u);

        // The displays sleep and macOS gathers their windows; some applications restarted
        // meanwhile, so a third of the windows have new numbers; some frames moved.
        ASSERT_TRUE(sim::handlung::display_schlaf("UUID-R"));
        ASSERT_TRUE(sim::handlung::display_schlaf("UUID-D"));
        sim::handlung::verwuerfeln(seed);
        ASSERT_TRUE(sim::handlung::display_wach("UUID-R"));
        ASSERT_TRUE(sim::handlung::display_wach("UUID-D"));
        a.welt([](sim::Welt& w) {
            for (auto& f : w.fenster) {
                if (f.pid <= 600) continue;
                if (f.nummer % 3 == 0) f.nummer += 5000;
                if (f.nummer % 4 == 1) f.bounds.x += 60;
            }
        });
        a.mac.ausfuehren([&] { a.bericht = restore::run(saved, a.senke()); }, 30min);
        EXPECT_EQ(a.bericht.n_fail, 0u);
        EXPECT_FALSE(a.bericht.abort_reason);
        // Read from the simulated world itself: every saved place and frame is taken again by a
        // window of its application with its title.
        std::vector<Platz> nachher;
        a.welt([&](sim::Welt& w) { nachher = plaetze(w); });
        EXPECT_EQ(nachher, vorher);
        EXPECT_EQ(a.mac.gezeigt(1), 11);
        EXPECT_EQ(a.mac.gezeigt(2), 21);
        EXPECT_EQ(a.mac.gezeigt(3), 31);
    }
}

}  // namespace
