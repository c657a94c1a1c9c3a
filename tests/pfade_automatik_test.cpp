// The automation's paths that end differently from a plain save or restore, on virtual time:
// which restores may start applications, the preparing phase, the wait for a running restore,
// the login without a layout, saves that shrink or fail, and the busy flag's guard.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "abgesichert.h"
#include "app_umgebung.h"
#include "automatik.h"
#include "layout.h"
#include "restore_lesen.h"
#include "sim/datei.h"
#include "sim/prozess.h"
#include "sim/ui_aktionen.h"

using namespace app_test;

namespace {

std::size_t fenster_im_layout() {
    auto l = layout::load();
    return l ? restore::windows_of(*l).size() : 0;
}

void schliesse_app(Umgebung& u, std::int32_t pid) {
    std::lock_guard lk(sim::Welt::sperre());
    std::erase_if(u.welt.fenster, [&](const sim::Fenster& f) { return f.pid == pid; });
    std::erase_if(u.welt.apps, [&](const sim::App& a) { return a.pid == pid; });
}

sim::Fenster fenster(Umgebung& u, std::uint32_t nr) {
    std::lock_guard lk(sim::Welt::sperre());
    return *u.welt.fenster_nr(nr);
}

// ---- Which restores start applications ----

TEST(PfadeAutomatik, NachEntsperrenStartetKeineAppsAuchWennEingeschaltet) {
    Umgebung u(drei_displays());
    sim::Prozesse prozesse;
    sim::Prozesse::Aktiv prozesse_aktiv(prozesse);
    prozesse.programme = {{"com.example.notes", "Notizen", {{"Fenster 103", {300, 300, 700, 500}}}}};
    u.starte();
    u.waehle({"Fehlende Apps starten"});
    EXPECT_TRUE(APPS_STARTEN.load());
    EXPECT_TRUE(u.datei("apps-starten"));
    EXPECT_EQ(u.zaehle("Fehlende Apps starten: an"), 1u);

    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    ASSERT_EQ(fenster_im_layout(), 6u);
    // While locked, Notizen quits and a Mail window wanders to the second desktop.
    schliesse_app(u, 501);
    {
        std::lock_guard lk(sim::Welt::sperre());
        u.welt.fenster_nr(100)->desktop = 11;
        u.welt.fenster_nr(100)->bounds = {400, 300, 600, 400};
    }
    sim::handlung::entsperren();
    u.rt->laufe_fuer(1s);
    EXPECT_TRUE(PHASE.lesen().ist<Phase::Vorbereiten>()) << "the plan has a step";
    u.rt->laufe_fuer(60s);
    EXPECT_EQ(u.zaehle("Wiederherstellung (nach Entsperren): 1 Schritte"), 1u) << u.protokoll();
    EXPECT_TRUE(prozesse.aufrufe().empty());
    EXPECT_EQ(u.zaehle("Apps starten ("), 0u);
    // The windows of the application that was not started are named.
    EXPECT_TRUE(STATUS.lesen().ends_with(" Wiederhergestellt: 1 Fenster zurückgesetzt, 3 gespeicherte Fenster nicht offen"
                                         " · Speichern angehalten, das gespeicherte Layout bleibt"))
        << STATUS.lesen();
    EXPECT_EQ(fenster(u, 100).desktop, 10);
    EXPECT_EQ(fenster(u, 100).bounds, (CGRect{100, 100, 700, 500}));
}

TEST(PfadeAutomatik, NachAnmeldungStartetFehlendeAppsMitGespeichertemSchalter) {
    Umgebung u(drei_displays());
    sim::Prozesse prozesse;
    sim::Prozesse::Aktiv prozesse_aktiv(prozesse);
    prozesse.programme = {{"com.example.notes", "Notizen", {{"Fenster 103", {300, 300, 700, 500}}}}};
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    std::ofstream(u.support() / "apps-starten");
    schliesse_app(u, 501);
    u.starte({"Kavolind", "--anmeldung"});
    EXPECT_TRUE(APPS_STARTEN.load()) << "read from the marker file at start";
    EXPECT_EQ(u.ui.finde({"Fehlende Apps starten"})->zustand, 1);
    u.rt->laufe_fuer(3min);
    // The launcher's calls; the updater's daily lookup (curl) may run beside them.
    std::vector<sim::Aufruf> starts;
    std::ranges::copy_if(prozesse.aufrufe(), std::back_inserter(starts),
                         [](const sim::Aufruf& a) { return a.programm == "/usr/bin/open"; });
    EXPECT_EQ(starts, (std::vector<sim::Aufruf>{{"/usr/bin/open", {"-g", "-b", "com.example.notes"}}}));
    EXPECT_EQ(u.zaehle("Apps starten (nach Anmeldung): Notizen"), 1u) << u.protokoll();
    // The started application's window is on its saved display and desktop.
    std::lock_guard lk(sim::Welt::sperre());
    const auto it = std::ranges::find(u.welt.fenster, std::optional<std::string>("Fenster 103"), &sim::Fenster::titel);
    ASSERT_NE(it, u.welt.fenster.end());
    EXPECT_EQ(it->desktop, 21);
    EXPECT_EQ(it->bounds, (CGRect{1590, 140, 700, 500}));
}

// ---- The unlock wait: preparing, the keyboard, a running restore ----

TEST(PfadeAutomatik, EntsperrenWartetAufTastaturUndLaufendeWiederherstellung) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    {
        std::lock_guard lk(sim::Welt::sperre());
        u.welt.fenster_nr(100)->bounds = {300, 200, 800, 600};
    }
    u.bedienung.stoerungen.sichere_eingabe = 500;
    sim::handlung::entsperren();
    u.rt->laufe_fuer(1s);
    EXPECT_TRUE(PHASE.lesen().ist<Phase::Vorbereiten>());
    u.rt->laufe_fuer(4s);
    ASSERT_TRUE(PHASE.lesen().ist<Phase::TastaturGesperrt>());
    // Another restore holds the busy flag when the keyboard becomes free.
    BUSY = true;
    u.bedienung.stoerungen.sichere_eingabe.reset();
    u.rt->laufe_fuer(1s);
    EXPECT_EQ(u.zaehle("Tastatur wieder frei nach"), 1u);
    EXPECT_TRUE(PHASE.lesen().ist<Phase::Vorbereiten>()) << "after the keyboard wait";
    u.rt->laufe_fuer(8s);
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u) << "waits for the running restore";
    BUSY = false;
    u.rt->laufe_fuer(1s);
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 1u);
    u.rt->laufe_fuer(30s);
    EXPECT_EQ(fenster(u, 100).bounds, (CGRect{0, 30, 800, 600}));
    EXPECT_TRUE(STATUS.lesen().ends_with(" Wiederhergestellt: 1 Fenster zurückgesetzt")) << STATUS.lesen();
}

// The login's restore waits for one that is still running instead of being dropped by it.
TEST(PfadeAutomatik, AnmeldungWartetAufLaufendeWiederherstellung) {
    Umgebung u(testwelt::einfach(2));
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    {
        std::lock_guard lk(sim::Welt::sperre());
        u.welt.fenster_nr(100)->bounds = {300, 200, 800, 600};
    }
    BUSY = true;  // another restore runs when the login wait ends
    u.starte({"Kavolind", "--anmeldung"});
    ASSERT_TRUE(u.rt->laufe_bis([&] { return u.zaehle("Fenster, ruhig nach") == 1; }, 5min));
    // Past the wait for the scene (at most 20 s), within the wait for the running restore.
    u.rt->laufe_fuer(25s);
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u) << u.protokoll();
    BUSY = false;
    u.rt->laufe_fuer(30s);
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 1u) << u.protokoll();
    EXPECT_EQ(fenster(u, 100).bounds, (CGRect{0, 30, 800, 600}));
    EXPECT_TRUE(STATUS.lesen().ends_with(" Wiederhergestellt: 1 Fenster zurückgesetzt")) << STATUS.lesen();
}

// ---- The login without a restore ----

TEST(PfadeAutomatik, AnmeldungOhneLayoutAmEndeGibtSpeichernFrei) {
    Umgebung u(testwelt::einfach(2));
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    u.starte({"Kavolind", "--anmeldung"});
    EXPECT_FALSE(SICHERN_FREI.load());
    std::filesystem::remove(layout::layout_path());
    u.rt->laufe_fuer(3min);
    EXPECT_EQ(u.zaehle("Nach dem Anmelden: Szene ohne Profil und kein Layout gespeichert"), 1u) << u.protokoll();
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u);
    EXPECT_TRUE(SICHERN_FREI.load());
    EXPECT_FALSE(ENTSPERR_WARTEN.load());
}

TEST(PfadeAutomatik, LetzteSicherungNenntDieFensterzahl) {
    Umgebung u(testwelt::einfach(3));
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    u.starte();
    const auto zeile = u.ui.titel()[2];
    EXPECT_TRUE(zeile.starts_with("Zuletzt gespeichert: ")) << zeile;
    EXPECT_TRUE(zeile.ends_with(" (3 Fenster)")) << zeile;
}

// ---- Saves over a larger stored layout ----

struct SchrumpfFall {
    const char* name;
    int vorher, jetzt;
    const char* ausloeser;  // "Sperren", "Ausschalten" or "regelmäßig"
    const char* zeile;      // expected log line, or empty: no line
    int im_layout;          // windows in layout.json afterwards
};

TEST(PfadeAutomatik, SpeichernUeberEinemGroesserenLayout) {
    const SchrumpfFall faelle[] = {
        {"Sperren ohne Schrumpfregel", 10, 4, "Sperren", "Gespeichert (Sperren): 4 Fenster | ", 4},
        {"Ausschalten mit Schrumpfregel", 10, 4, "Ausschalten",
         "Speichern (Ausschalten) übersprungen: nur 4 von 10 Fenstern erfasst, die Apps schließen wohl schon", 10},
        {"ungerade Zahl 9/4", 9, 4, "Ausschalten",
         "Speichern (Ausschalten) übersprungen: nur 4 von 9 Fenstern erfasst, die Apps schließen wohl schon", 9},
        {"genau die Hälfte 8/4", 8, 4, "Ausschalten", "Gespeichert (Ausschalten): 4 Fenster | ", 4},
        {"regelmäßig ohne Schrumpfregel", 10, 4, "regelmäßig", "", 4},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Umgebung u(testwelt::einfach(f.vorher));
        ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
        ASSERT_EQ(fenster_im_layout(), static_cast<std::size_t>(f.vorher));
        {
            std::lock_guard lk(sim::Welt::sperre());
            u.welt.fenster.resize(static_cast<std::size_t>(f.jetzt));
        }
        u.starte();
        const std::string a = f.ausloeser;
        if (a == "Sperren")
            sim::handlung::sperren();
        else if (a == "Ausschalten")
            sim::handlung::ausschalten();
        u.rt->laufe_fuer(a == "regelmäßig" ? 61s : 2s);
        if (*f.zeile) EXPECT_EQ(u.zaehle(f.zeile), 1u) << u.protokoll();
        EXPECT_EQ(fenster_im_layout(), static_cast<std::size_t>(f.im_layout));
        EXPECT_FALSE(BUSY.load());
    }
}

// ---- Saves that fail ----

TEST(PfadeAutomatik, FehlgeschlagenesSpeichernGibtBusyFreiUndBehaeltDasLayout) {
    Umgebung u(testwelt::einfach(3));
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    u.starte();
    const std::string gut = [] {
        std::ifstream f(layout::layout_path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }();
    // A window moved by hand: the lock's save would store a new layout. (The unlock's restore
    // brings it back and finds every window, so nothing holds the periodic saver.)
    {
        std::lock_guard lk(sim::Welt::sperre());
        u.welt.fenster_nr(101)->bounds = {500, 300, 400, 300};
    }
    const std::string letzte = LAST_SAVE.lesen();
    sim::datei::Fehlerplan plan;
    plan.schritt = sim::datei::Schritt::Umbenennen;
    plan.code = ENOSPC;
    sim::datei::setzen(plan);
    // The first file the save writes is the copy of the layout it replaces, in the history.
    const std::string fehler = ": kein Platz mehr auf dem Datenträger";

    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    EXPECT_EQ(u.zaehle("Speichern fehlgeschlagen: Verlauf: "), 1u) << u.protokoll();
    EXPECT_EQ(u.zaehle(" Sperren.json" + fehler + "\n"), 1u) << u.protokoll();
    EXPECT_FALSE(BUSY.load());
    EXPECT_EQ(fenster_im_layout(), 3u);
    EXPECT_EQ(LAST_SAVE.lesen(), letzte);

    // The periodic saver: the failure is logged, and the next try is ten minutes later.
    sim::handlung::entsperren();
    u.rt->laufe_fuer(70s);
    EXPECT_EQ(u.zaehle("Speichern (regelmäßig) fehlgeschlagen: Verlauf: "), 1u) << u.protokoll();
    EXPECT_EQ(u.zaehle(" Sperren.json" + fehler + "\n"), 2u) << u.protokoll();
    EXPECT_FALSE(BUSY.load());
    u.rt->laufe_fuer(8min);
    EXPECT_EQ(u.zaehle("Speichern (regelmäßig) fehlgeschlagen"), 1u);
    u.rt->laufe_fuer(3min);
    EXPECT_EQ(u.zaehle("Speichern (regelmäßig) fehlgeschlagen"), 2u);
    std::ifstream f(layout::layout_path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), gut);
    sim::datei::zuruecksetzen();
}

// ---- The saving guard and the busy flag ----

TEST(PfadeAutomatik, SpeicherschutzNachAnmeldungEndetNach600Sekunden) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    SICHERN_FREI = false;
    ASSERT_TRUE(u.rt->ausfuehren([] {
        EXPECT_EQ(cannot_save(), "Wiederherstellung nach dem Anmelden steht noch aus");
    }));
    u.rt->laufe_bis(ffi::Instant{} + 599s);
    ASSERT_TRUE(u.rt->ausfuehren([] {
        EXPECT_EQ(cannot_save(), "Wiederherstellung nach dem Anmelden steht noch aus");
    }));
    u.rt->laufe_bis(ffi::Instant{} + 601s);
    ASSERT_TRUE(u.rt->ausfuehren([] { EXPECT_EQ(cannot_save(), std::nullopt); }));
    EXPECT_FALSE(SICHERN_FREI.load()) << "the guard stops blocking; the flag itself stays";
}

TEST(PfadeAutomatik, BusyHalterVersuchtZwanzigmalUndGibtFrei) {
    Umgebung u(testwelt::einfach(1));
    // Held by someone else for the whole second: 20 tries, 50 ms apart, then no.
    BUSY = true;
    ffi::Dauer dauer{};
    ASSERT_TRUE(u.rt->ausfuehren([&] {
        const auto t0 = ffi::mono_now();
        const BusyHalter h(20, 50ms);
        EXPECT_FALSE(h);
        dauer = ffi::mono_now() - t0;
    }));
    EXPECT_EQ(dauer, 1000ms);
    EXPECT_TRUE(BUSY.load()) << "a holder that did not get it leaves it set";
    // Freed after 420 ms: taken at the next try, and cleared again when the holder ends.
    u.rt->planen_in(420ms, [] { BUSY = false; });
    ASSERT_TRUE(u.rt->ausfuehren([&] {
        const auto t0 = ffi::mono_now();
        {
            const BusyHalter h(20, 50ms);
            EXPECT_TRUE(h);
            EXPECT_TRUE(BUSY.load());
            dauer = ffi::mono_now() - t0;
        }
        EXPECT_FALSE(BUSY.load());
    }));
    EXPECT_EQ(dauer, 450ms);
}

TEST(PfadeAutomatik, InternerFehlerOhneTextHeisstUnbekannt) {
    testwelt::TempHome home;
    log_echo(false);
    EXPECT_FALSE(abgesichert("regelmäßigem Speichern", []() -> int { throw std::runtime_error(""); }));
    const std::string protokoll = testwelt::protokoll_lesen();
    EXPECT_NE(protokoll.find(" Interner Fehler bei regelmäßigem Speichern: unbekannt\n"), std::string::npos) << protokoll;
}

}  // namespace
