// The missing-app launcher: which applications are missing, starting them through "open",
// waiting for their windows, and the launch step's log, phase and status on the simulated Mac.
#include "starten.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sim/laufzeit.h"
#include "log.h"
#include "sim/prozess.h"
#include "restore_werkzeug.h"
#include "status.h"
#include "programmbuehne.h"
#include "testwelt.h"

using namespace std::chrono_literals;
using restore_werkzeug::D;
using restore_werkzeug::W;
using restore_werkzeug::dokument;
using starten::App;

namespace {

// Checks the launch of applications that a saved layout needs but that do not run.
// starten::fehlende picks them by comparing the layout with the running list, starten::starten
// hands one to "open", and starten::fehlende_starten runs the whole step, including the wait for
// windows. Umgebung provides the simulated programs, and the tests drive its clock with laufe_bis
// and laufe_fuer, so durations can be checked closely. PHASE, STATUS and the log are shared
// outside the test objects; the step writes them and the tests read them while it runs and
// afterwards.
std::string log_inhalt() { return testwelt::protokoll_lesen(); }

TEST(Starten, FehlendeApps) {
    // One display with desktops 11 and 12, of which 11 is shown: a window off screen there was
    // hidden, while on 12 being off screen is normal.
    const std::vector<D> ds{{"UUID-A", "Büro", {11, 12}, 11}};
    const CGRect r{0, 0, 800, 600};
    // Bundle and name of what runs. Where the saved window has a bundle, that decides: Pages
    // counts as missing although com.other.pages has the same name. Without one the name decides,
    // so Fotos counts as running.
    const std::vector<starten::Laufend> laufend{
        {"com.apple.Safari", "Safari"}, {"com.other.pages", "Pages"}, {"", "Fotos"}, {"com.apple.finder", "Finder"}};
    const auto layout = dokument(
        ds, {
                {1, 1, "Mail", "Posteingang", 11, r, true, "com.apple.mail"},
                {2, 2, "Karten", "Berlin", 11, r, false, "com.apple.Maps"},   // hidden on the shown desktop
                {3, 1, "Mail", "Entwurf", 12, r, false, "com.apple.mail"},    // a second Mail window
                {4, 3, "Notizblock", "", 12, r, true, ""},                    // no bundle: by name
                {5, 4, "Pages", "Brief", 11, r, true, "com.apple.iWork.Pages"},  // same name, other bundle runs
                {6, 5, "Safari", "Start", 12, r, true, "com.apple.Safari"},   // runs (without windows now)
                {7, 6, "Wetter", "", 12, r, false, "com.apple.weather"},      // off screen on another desktop
                {8, 7, "Finder", "Dokumente", 11, r, true, "com.apple.finder"},
                {9, 8, "Kavolind", "", 11, r, true, "de.orvensk.kavolind"},
                {10, 9, "?", "", 11, r, true, ""},
                {11, 10, "Finder", "", 11, r, true, "com.example.finderclone"},  // by name: never
                {12, 11, "Helfer", "", 11, r, true, "de.orvensk.kavolind"},      // by bundle: never
                {13, 12, "Fotos", "", 11, r, true, ""},                          // runs by name
                {14, 13, "Notizblock", "Zweites", 11, r, true, ""},
            });
    // Mail and Notizblock have two rows each and appear once. Karten was hidden, Safari and Fotos
    // run, and Finder, Kavolind and the "?" entry are left out.
    const std::vector<App> erwartet{{"Mail", "com.apple.mail"},
                                    {"Notizblock", ""},
                                    {"Pages", "com.apple.iWork.Pages"},
                                    {"Wetter", "com.apple.weather"}};
    EXPECT_EQ(starten::fehlende(layout, laufend), erwartet);

    // Without desktops nothing is restorable, so nothing is missing.
    auto ohne_spaces = layout;
    ohne_spaces.erase("spaces");
    EXPECT_TRUE(starten::fehlende(ohne_spaces, laufend).empty());
    EXPECT_TRUE(starten::fehlende(nlohmann::json::object(), laufend).empty());
    // A document that is no JSON object gives an empty list, even with nothing running.
    EXPECT_TRUE(starten::fehlende(nlohmann::json("kaputt"), {}).empty());
}

struct Umgebung : testwelt::Programmbuehne {
    Umgebung() : Programmbuehne(testwelt::einfach(1)) {
        // Four programs for four outcomes: Mail gets two windows, Notizblock is known by name
        // alone, Leer starts without a window, and Kaputt, with its last field set, fails at
        // "open". The 2 s and 1 s before that field are the time to start and the further time
        // until the windows come.
        prozesse.programme = {
            {"com.apple.mail", "Mail", {{"Posteingang", {50, 50, 900, 700}}, {"Entwurf", {80, 80, 600, 500}}}},
            {"", "Notizblock", {{"Ohne Titel", {200, 100, 500, 400}}}},
            {"de.beispiel.leer", "Leer", {}},
            {"de.beispiel.kaputt", "Kaputt", {{"x", {0, 0, 400, 300}}}, 2s, 1s, true},
        };
    }

    // Counts windows through the owning process, so an application that has not started and one
    // without windows both give 0.
    std::size_t fenster_von(const std::string& app) {
        std::lock_guard lk(sim::Welt::sperre());
        auto& w = welt;
        std::size_t n = 0;
        for (const auto& a : w.apps)
            if (a.name == app)
                for (const auto& f : w.fenster) n += f.pid == a.pid;
        return n;
    }
};

TEST(Starten, OpenAufrufUndFehlertexte) {
    Umgebung u;
    std::vector<std::expected<void, std::string>> e;
    auto r = u.rt->ausfuehren([&] {
        e.push_back(starten::starten({"Mail", "com.apple.mail"}));
        e.push_back(starten::starten({"Notizblock", ""}));
        e.push_back(starten::starten({"Nix", "com.nope"}));
        e.push_back(starten::starten({"Kaputt", "de.beispiel.kaputt"}));
        e.push_back(starten::starten({"Unbekannt", ""}));
    });
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_TRUE(e[0]);
    EXPECT_TRUE(e[1]);
    EXPECT_EQ(e[2], std::unexpected(std::string("Unable to find application with bundle identifier com.nope.")));
    EXPECT_EQ(e[3], std::unexpected(std::string("App nicht gefunden")));
    EXPECT_EQ(e[4], std::unexpected(std::string("Unable to find application named 'Unbekannt'")));
    const auto aufrufe = u.prozesse.aufrufe();
    ASSERT_EQ(aufrufe.size(), 5u);
    // With a bundle the application is opened by it (-b); with an empty one the name is passed
    // (-a). -g leaves the new application in the background.
    EXPECT_EQ(aufrufe[0], (sim::Aufruf{"/usr/bin/open", {"-g", "-b", "com.apple.mail"}}));
    EXPECT_EQ(aufrufe[1], (sim::Aufruf{"/usr/bin/open", {"-g", "-a", "Notizblock"}}));

    // "open" only accepted the request; the windows come later.
    EXPECT_EQ(u.fenster_von("Mail"), 0u);
    u.rt->laufe_fuer(5s);
    EXPECT_EQ(u.fenster_von("Mail"), 2u);
    EXPECT_EQ(u.fenster_von("Notizblock"), 1u);
}

TEST(Starten, OhneProzesseKeinOpen) {
    sim::Laufzeit rt;
    // Starts out as success, so the comparison fails if the task never stores a result.
    std::expected<void, std::string> e;
    auto r = rt.ausfuehren([&] { e = starten::starten({"Mail", "com.apple.mail"}); });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(e, std::unexpected(std::string("open lässt sich nicht aufrufen: No such file or directory")));
}

TEST(Starten, StartschrittWartetAufFensterUndMeldetSich) {
    Umgebung u;
    const CGRect r{0, 0, 800, 600};
    const std::vector<D> ds{{"UUID-BUERO", "Büro", {1, 2}, 1}};
    // Mail and Notizblock are to be started: X runs already, Finder is left out, and Mail's second
    // window adds no second start.
    const auto layout = dokument(ds, {{1, 900, "Mail", "Posteingang", 1, r, true, "com.apple.mail"},
                                      {2, 901, "Notizblock", "", 2, r, true, ""},
                                      {3, 500, "X", "läuft", 1, r, true, "com.example.x"},
                                      {4, 902, "Finder", "", 1, r, true, "com.apple.finder"},
                                      {5, 900, "Mail", "Entwurf", 2, r, true, "com.apple.mail"}});
    // The phase outlives a test, so it is reset to keep the wait below from seeing an old one.
    set_phase(Phase::Ruhe{});
    bool fertig = false;
    const auto t0 = u.rt->jetzt();
    // Started beside the test, not run to its end, so the phase and status can be read halfway.
    u.rt->starte("restore", [&] {
        starten::fehlende_starten("manuell", layout);
        fertig = true;
    });
    auto gestartet = u.rt->laufe_bis([] { return PHASE.lesen().ist<Phase::AppsStarten>(); });
    ASSERT_TRUE(gestartet) << gestartet.error();
    auto phase = std::get<Phase::AppsStarten>(PHASE.lesen().wert);
    EXPECT_EQ(phase.apps, (std::vector<std::string>{"Mail", "Notizblock"}));
    // The 30 s count from the moment the phase is set, after the "open" calls.
    EXPECT_EQ(phase.bis - u.rt->jetzt(), 30s);
    EXPECT_EQ(STATUS.lesen(), "Starte 2 Apps …");

    auto ende = u.rt->laufe_bis([&] { return fertig; });
    ASSERT_TRUE(ende) << ende.error();
    EXPECT_TRUE(PHASE.lesen().ist<Phase::Ruhe>());
    // Windows after 0.2 s of "open" plus 2 s start and 1 s for the windows, seen at the next
    // half-second check, then the 3 s pause.
    const auto dauer = u.rt->jetzt() - t0;
    // 0.2 + 2 + 1 + 3 s make 6.2 s; waiting for the next check adds up to half a second, and the
    // last 0.1 s is slack.
    EXPECT_GE(dauer, 6200ms);
    EXPECT_LE(dauer, 6800ms);
    EXPECT_EQ(u.fenster_von("Mail"), 2u);
    EXPECT_EQ(u.fenster_von("Notizblock"), 1u);
    EXPECT_EQ(u.prozesse.aufrufe().size(), 2u) << "Finder und laufende Apps werden nie gestartet";
    const auto text = log_inhalt();
    EXPECT_NE(text.find("Apps starten (manuell): Mail, Notizblock\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ohne Fenster"), std::string::npos) << text;

    // Everything runs now: a second step starts nothing and says nothing.
    fertig = false;
    u.rt->starte("restore", [&] {
        starten::fehlende_starten("manuell", layout);
        fertig = true;
    });
    ASSERT_TRUE(u.rt->laufe_bis([&] { return fertig; }));
    EXPECT_EQ(u.prozesse.aufrufe().size(), 2u);
}

// The windows are looked for every half second: a window that shows up between two checks is
// seen at the next one, and the step ends 3 s after that.
TEST(Starten, FensterBeiDerNaechstenHalbenSekundeGesehen) {
    Umgebung u;
    // "open" takes 0.1 s, the application 2 s to run and 0.3 s more for its window: it shows at
    // 2.4 s, between the checks at 2.1 s and 2.6 s.
    u.prozesse.programme.push_back({"de.beispiel.flink", "Flink", {{"Flink", {0, 0, 400, 300}}}, 2s, 300ms});
    const CGRect r{0, 0, 800, 600};
    const auto layout = dokument({{"UUID-BUERO", "Büro", {1, 2}, 1}},
                                 {{1, 900, "Flink", "", 1, r, true, "de.beispiel.flink"}});
    bool fertig = false;
    const auto t0 = u.rt->jetzt();
    u.rt->starte("restore", [&] {
        starten::fehlende_starten("manuell", layout);
        fertig = true;
    });
    ASSERT_TRUE(u.rt->laufe_bis([&] { return u.fenster_von("Flink") == 1; }));
    // 0.1 + 2 + 0.3 s; laufe_bis stops as soon as the window exists, so the time can be compared
    // exactly.
    EXPECT_EQ(u.rt->jetzt() - t0, 2400ms);
    ASSERT_TRUE(u.rt->laufe_bis([&] { return fertig; }));
    // Seen at the 2.6 s check, plus the 3 s pause.
    EXPECT_EQ(u.rt->jetzt() - t0, 5600ms);
}

TEST(Starten, OhneFensterNachDreissigSekunden) {
    Umgebung u;
    const CGRect r{0, 0, 800, 600};
    // Leer is the only one to wait for; Nix and Kaputt fail at "open" and drop out, hence "1 App"
    // in the status.
    const auto layout = dokument({{"UUID-BUERO", "Büro", {1, 2}, 1}},
                                 {{1, 900, "Leer", "", 1, r, true, "de.beispiel.leer"},
                                  {2, 901, "Nix", "", 1, r, true, "com.nope"},
                                  {3, 902, "Kaputt", "", 1, r, true, "de.beispiel.kaputt"}});
    bool fertig = false;
    const auto t0 = u.rt->jetzt();
    u.rt->starte("restore", [&] {
        starten::fehlende_starten("Profil „Arbeit“", layout);
        fertig = true;
    });
    ASSERT_TRUE(u.rt->laufe_bis([] { return PHASE.lesen().ist<Phase::AppsStarten>(); }));
    EXPECT_EQ(STATUS.lesen(), "Starte 1 App …");
    // Taken once the phase is set, so the "open" calls before it do not count as waiting; t0
    // includes them.
    const auto warten_ab = u.rt->jetzt();
    ASSERT_TRUE(u.rt->laufe_bis([&] { return fertig; }));
    const auto dauer = u.rt->jetzt() - t0;
    EXPECT_GE(dauer, 30s);
    // Also shows that the 3 s pause is skipped when no window came: with it the step would take at
    // least 33 s.
    EXPECT_LT(dauer, 31s);
    // It gives up at the first check 30 s after the waiting began, not one check later.
    EXPECT_GE(u.rt->jetzt() - warten_ab, 30s);
    EXPECT_LT(u.rt->jetzt() - warten_ab, 30s + 500ms);
    EXPECT_TRUE(PHASE.lesen().ist<Phase::Ruhe>());
    const auto text = log_inhalt();
    // The closing line break matters: the list of started applications ends after Leer, so neither
    // failed one is in it.
    for (const char* zeile :
         {"Apps starten (Profil „Arbeit“): Nix nicht gestartet, Unable to find application with bundle identifier "
          "com.nope.\n",
          "Apps starten (Profil „Arbeit“): Kaputt nicht gestartet, App nicht gefunden\n",
          "Apps starten (Profil „Arbeit“): Leer\n", "Apps starten (Profil „Arbeit“): ohne Fenster nach 30 s: Leer\n"})
        EXPECT_NE(text.find(zeile), std::string::npos) << zeile << "\n" << text;
}

}  // namespace
