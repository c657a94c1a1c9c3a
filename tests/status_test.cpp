// The status line: phases, the engine's desktop-switch wait, the seconds rule, the fallbacks.
#include "status.h"

#include <gtest/gtest.h>

#include "abgesichert.h"
#include "sim/laufzeit.h"
#include "log.h"

using namespace std::chrono_literals;

namespace {

// Checks the text of the status line and the guard that turns exceptions into log lines. set_phase
// and set_status write shared state, which status_zeile combines with the engine's wait if one is
// passed. The order of the steps therefore matters: what one step sets stays in force for the
// checks after it until it is replaced.
TEST(StatusZeile, SekundenRegel) {
    ffi::Instant t0{};
    struct Fall {
        ffi::Dauer rest;
        const char* text;
    } faelle[] = {{1ms, "1 s"}, {0ms, "0 s"}, {-5s, "0 s"}, {1200ms, "2 s"}, {2000ms, "2 s"},
                  {2001ms, "3 s"}, {999us, "0 s"}};
    // Whole milliseconds are rounded up to seconds: 2001 ms gives 3 s, but 999 µs is 0 ms and
    // gives 0 s. A time already past gives 0 s too.
    for (auto& f : faelle) EXPECT_EQ(rest_sekunden(t0 + f.rest, t0), f.text) << f.rest.count();
}

TEST(StatusZeile, PhasenUndFallbacks) {
    sim::Laufzeit rt;
    Geteilt<std::optional<Warten>> warten;
    auto jetzt = ffi::mono_now();

    set_status("");
    set_phase(Phase::Wiederherstellen{});
    EXPECT_EQ(status_zeile(&warten), "Bereit");
    EXPECT_EQ(status_zeile(), "Bereit");

    warten.setzen(Warten{"", jetzt + 1200ms});
    EXPECT_EQ(status_zeile(&warten), "Warte auf den Arbeitsflächen-Wechsel … 2 s");
    warten.setzen(Warten{"Arbeitsfläche 2", jetzt + 3s});
    EXPECT_EQ(status_zeile(&warten), "Warte auf Arbeitsfläche 2 … 3 s");

    // The wait for desktop 2 is still set; the locked keyboard takes precedence.
    set_phase(Phase::TastaturGesperrt{jetzt + 1200ms, "1Password"});
    EXPECT_EQ(status_zeile(&warten), "Warte auf 1Password (Tastatur gesperrt) … 2 s");
    set_phase(Phase::TastaturGesperrt{jetzt - 1s, "1Password"});
    EXPECT_EQ(status_zeile(&warten), "Warte auf 1Password (Tastatur gesperrt) … 0 s");

    // The other phases never change the line themselves.
    set_status(std::string("Speichern …"));
    for (Phase p : {Phase(Phase::Ruhe{}), Phase(Phase::Vorbereiten{}),
                    Phase(Phase::AppsStarten{jetzt + 5s, {"Mail"}}), Phase(Phase::Fertig{jetzt, "x"})}) {
        // The wait is still set here too; these phases show the status text, not the wait.
        set_phase(p);
        EXPECT_EQ(status_zeile(&warten), "Speichern …") << p.tag();
    }
    set_status("");
    EXPECT_EQ(status_zeile(&warten), "Bereit");
}

TEST(Abgesichert, FaengtFehlerUndMeldetSie) {
    setenv("HOME", ::testing::TempDir().c_str(), 1);
    auto gut = abgesichert("Test", [] { return 3; });
    ASSERT_TRUE(gut);
    EXPECT_EQ(*gut, 3);
    EXPECT_TRUE(abgesichert("Test", [] {}));

    // The lines are read from the log's echo on standard output.
    log_echo(true);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(abgesichert("Sichern", []() -> int { throw std::runtime_error("kaputt"); }));
    // No std::exception, so there is no text to report and the log says "unbekannt".
    EXPECT_FALSE(abgesichert("Regel", [] { throw 5; }));
    auto aus = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(aus.find(" Interner Fehler bei Sichern: kaputt\n"), std::string::npos) << aus;
    EXPECT_NE(aus.find(" Interner Fehler bei Regel: unbekannt\n"), std::string::npos) << aus;
}

}  // namespace
