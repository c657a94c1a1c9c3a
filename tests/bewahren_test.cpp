// Nothing lost, nothing claimed that did not happen: the stored layout survives failed restores
// and unreadable displays, results count every window left behind, damaged frames and hostile
// files are refused, profiles in the menu act on their files, and errors name the file.
// Scenarios on virtual time against the simulated Mac; each checks the world and the files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/types.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_umgebung.h"
#include "automatik.h"
#include "layout.h"
#include "log.h"
#include "restore_job.h"
#include "restore_lesen.h"
#include "sicherungshalt.h"
#include "sim/ui_aktionen.h"
#include "snapshot.h"

using namespace app_test;
using json = nlohmann::json;

namespace {

// Replaces the content of a file that is already there. The stream closes at the end of the
// function, so the program can read the full content as soon as schreibe returns.
void schreibe(const std::filesystem::path& p, const std::string& inhalt) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << inhalt;
}

// ---- 1. A failed restore does not bury the good layout ----

TEST(Bewahren, BlockierterWechselNachEntsperrenHaeltDasRegelmaessigeSpeichern) {
    // The same course of events under two seeds, each on a stage of its own, so the result does
    // not hang on one particular run.
    for (std::uint64_t seed : {1, 2}) {
        SCOPED_TRACE(fmt::format("Seed {}", seed));
        Umgebung u(testwelt::einfach(2), seed);
        u.starte();
        sim::handlung::sperren();
        u.rt->laufe_fuer(2s);
        ASSERT_EQ(u.zaehle("Gespeichert (Sperren): 2 Fenster"), 1u) << u.protokoll();
        // The baseline for the rest of the test. Comparing bytes is stricter than comparing
        // windows: a rewrite of the same desk under another reason would show as well.
        const std::string gut = bytes(layout::layout_path());
        const std::string letzte = LAST_SAVE.lesen();
        ASSERT_FALSE(letzte.empty());

        // While locked, the system puts a window onto desktop 2, and the desktop shortcut stops working.
        {
            std::lock_guard lk(sim::Welt::sperre());
            u.welt.fenster_nr(101)->desktop = 2;
        }
        u.bedienung.stoerungen.kurzbefehl_aus = true;
        // The faults are in place before the unlock, so the restore it triggers finds window 101
        // on desktop 2 and cannot switch desktops to fetch it.
        u.rt->laufe_fuer(11min);
        sim::handlung::entsperren();
        // The count runs on through the test: 1 is the restore after unlocking, 2 further down is
        // the one from the menu.
        bis_wiederhergestellt(u, 1);
        // One status line carries both facts, the error and its consequence for saving. now_hm()
        // is read after the run, so the line must date from the current virtual minute.
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 1) · "
                                              "Speichern angehalten, das gespeicherte Layout bleibt",
                                              now_hm()));
        EXPECT_EQ(u.zaehle("Regelmäßiges Speichern angehalten: Wiederherstellung (nach Entsperren) unvollständig, "
                           "das gespeicherte Layout bleibt"),
                  1u)
            << u.protokoll();

        // Two more minutes: the periodic saver is due but keeps its hands off.
        u.rt->laufe_fuer(2min);
        EXPECT_EQ(bytes(layout::layout_path()), gut);
        EXPECT_EQ(LAST_SAVE.lesen(), letzte);
        EXPECT_EQ(u.zaehle("Regelmäßiges Speichern angehalten"), 1u) << "nur einmal";
        // The window is still on the wrong desktop. Had the periodic saver run, it would have
        // stored desktop 2 as the home of 101, and no later restore could have brought it back.
        EXPECT_EQ(u.desktop_von(101), 2);

        // The shortcut works again; the menu's restore brings the window home and frees saving.
        u.bedienung.stoerungen.kurzbefehl_aus = false;
        u.waehle({"Letztes Layout wiederherstellen"});
        bis_wiederhergestellt(u, 2);
        EXPECT_EQ(u.desktop_von(101), 1);
        EXPECT_EQ(STATUS.lesen(),
                  fmt::format("{} Wiederhergestellt: 1 Fenster zurückgesetzt · Speichern wieder frei", now_hm()));
        EXPECT_EQ(u.zaehle("Regelmäßiges Speichern wieder frei"), 1u);
        EXPECT_FALSE(sichern_angehalten());
        u.rt->laufe_fuer(2min);
        // The bytes differ because the file now holds a save by the periodic saver in place of the
        // one from locking; the reason in the next check tells the two apart.
        EXPECT_NE(bytes(layout::layout_path()), gut) << "das regelmäßige Speichern läuft wieder";
        EXPECT_EQ(layout::load()->value("reason", ""), "regelmäßig");
    }
}

// An unlock with a display missing aborts before any restore, and that alone starts the hold. The
// test then tries each way of saving in turn: the periodic saver, locking and powering off are
// refused, while a profile saved by the user goes through and ends the hold.
TEST(Bewahren, FehlendeMonitoreNachEntsperrenHaltenBisZumNaechstenSperren) {
    Umgebung u(drei_displays());
    u.starte();
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    ASSERT_EQ(u.zaehle("Gespeichert (Sperren): 6 Fenster"), 1u) << u.protokoll();
    const std::string gut = bytes(layout::layout_path());
    const std::string letzte = LAST_SAVE.lesen();
    // Unplugged during the lock, after the save with all six windows, so the stored layout knows
    // three displays and the unlock finds two.
    ASSERT_TRUE(sim::handlung::display_ab("UUID-RECHTS"));
    u.rt->laufe_fuer(11min);
    sim::handlung::entsperren();
    // Time is run by the clock here, not with bis_wiederhergestellt: the aborted attempt does not
    // count as a restore, as the check for 0 below shows, and the wait would run into its limit.
    u.rt->laufe_fuer(61s);
    ASSERT_EQ(u.zaehle(now_hm() + " Abgebrochen: nur 2 von 3 Monitoren aktiv"), 1u) << u.protokoll();
    EXPECT_EQ(u.zaehle("Regelmäßiges Speichern angehalten: nur 2 von 3 Monitoren aktiv, das gespeicherte Layout "
                       "bleibt"),
              1u);
    u.rt->laufe_fuer(5min);
    EXPECT_EQ(bytes(layout::layout_path()), gut);
    EXPECT_EQ(LAST_SAVE.lesen(), letzte);
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u);

    // Locking and powering off save nothing either while the hold lasts: the unplugged
    // display's windows sit on the main display.
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    EXPECT_EQ(u.zaehle("Speichern (Sperren) übersprungen: nur 2 von 3 Monitoren aktiv, das gespeicherte Layout "
                       "bleibt"),
              1u)
        << u.protokoll();
    sim::handlung::entsperren();
    u.rt->laufe_fuer(61s);
    sim::handlung::ausschalten();
    u.rt->laufe_fuer(2s);
    EXPECT_EQ(u.zaehle("Speichern (Ausschalten) übersprungen: nur 2 von 3 Monitoren aktiv, das gespeicherte "
                       "Layout bleibt"),
              1u)
        << u.protokoll();
    // The text stops at the bracket and so matches a save for any reason; the one hit is the save
    // from the first lock.
    EXPECT_EQ(u.zaehle("Gespeichert ("), 1u);
    EXPECT_EQ(bytes(layout::layout_path()), gut);
    EXPECT_TRUE(sichern_angehalten());

    // Saving a profile is the user saying the desk is good as it is: the hold ends.
    u.ui.antworten("Speichern", "Zwei Monitore");
    u.waehle({"Profil speichern …"});
    u.rt->laufe_fuer(1s);
    EXPECT_TRUE(layout::profile_exists("Zwei Monitore")) << u.protokoll();
    EXPECT_EQ(u.zaehle("Regelmäßiges Speichern wieder frei"), 1u) << u.protokoll();
    EXPECT_FALSE(sichern_angehalten());
}

// Three restores follow one another: after unlocking and from the menu with the shortcut dead,
// then after a second unlock with the shortcut working. The hold begins with the first, outlives
// the second and ends with the third.
TEST(Bewahren, NurEineVollstaendigeWiederherstellungBeendetDenHalt) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    ASSERT_EQ(u.zaehle("Gespeichert (Sperren): 2 Fenster"), 1u) << u.protokoll();
    const std::string gut = bytes(layout::layout_path());
    {
        std::lock_guard lk(sim::Welt::sperre());
        u.welt.fenster_nr(101)->desktop = 2;
    }
    u.bedienung.stoerungen.kurzbefehl_aus = true;
    u.rt->laufe_fuer(11min);
    sim::handlung::entsperren();
    bis_wiederhergestellt(u, 1);
    ASSERT_TRUE(sichern_angehalten()) << u.protokoll();

    // A restore from the menu that fails as well leaves the hold: three minutes later nothing
    // has written the scrambled desk.
    u.waehle({"Letztes Layout wiederherstellen"});
    bis_wiederhergestellt(u, 2);
    // Unlike the status after the failed unlock, this one has no part about saving: a restore from
    // the menu that fails neither starts a hold nor announces the running one again.
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 1)", now_hm()));
    // The result holds the reason as text, and it is still the one from the unlock; the failed
    // menu restore has not replaced it.
    EXPECT_EQ(sichern_angehalten(), "Wiederherstellung (nach Entsperren) unvollständig");
    u.rt->laufe_fuer(3min);
    EXPECT_EQ(bytes(layout::layout_path()), gut);

    // Locking right after it saves nothing, and says why.
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    EXPECT_EQ(u.zaehle("Speichern (Sperren) übersprungen: Wiederherstellung (nach Entsperren) unvollständig, das "
                       "gespeicherte Layout bleibt"),
              1u)
        << u.protokoll();
    EXPECT_EQ(bytes(layout::layout_path()), gut);
    // The menu restore did run to its end, so this makes sure that finishing alone does not free
    // saving.
    EXPECT_EQ(u.zaehle("Regelmäßiges Speichern wieder frei"), 0u);
    sim::handlung::entsperren();
    // Put right before time runs on in bis_wiederhergestellt, so the restore triggered by this
    // unlock is the third and can succeed without the menu.
    u.bedienung.stoerungen.kurzbefehl_aus = false;
    bis_wiederhergestellt(u, 3);
    EXPECT_EQ(u.desktop_von(101), 1);
    EXPECT_EQ(u.zaehle("Regelmäßiges Speichern wieder frei"), 1u) << u.protokoll();
    EXPECT_FALSE(sichern_angehalten());
}

// A restore can move nothing, report no error and still be incomplete. If saving went on after it,
// the next periodic save would hold one window and the places of the other three would be lost.
TEST(Bewahren, NichtOffeneGespeicherteFensterWerdenGenanntUndHalten) {
    Umgebung u(testwelt::einfach(4));
    u.starte();
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    ASSERT_EQ(u.zaehle("Gespeichert (Sperren): 4 Fenster"), 1u) << u.protokoll();
    const std::string gut = bytes(layout::layout_path());
    // Three of the four windows close while the screen is locked.
    {
        std::lock_guard lk(sim::Welt::sperre());
        // Windows 100 to 103 were saved and 100 stays, which gives the 3 windows named in the
        // status.
        std::erase_if(u.welt.fenster, [](const sim::Fenster& f) { return f.nummer != 100; });
    }
    u.rt->laufe_fuer(11min);
    sim::handlung::entsperren();
    bis_wiederhergestellt(u, 1);
    EXPECT_EQ(STATUS.lesen(),
              fmt::format("{} Wiederhergestellt: alles an seinem Platz, 3 gespeicherte Fenster nicht offen · Speichern "
                          "angehalten, das gespeicherte Layout bleibt",
                          now_hm()));
    EXPECT_EQ(sichern_angehalten(), "Wiederherstellung (nach Entsperren) unvollständig");
    u.rt->laufe_fuer(3min);
    EXPECT_EQ(bytes(layout::layout_path()), gut);
    u.waehle({"Letztes Layout wiederherstellen"});
    bis_wiederhergestellt(u, 2);
    // The same result without the part about saving, because this restore came from the menu. The
    // hold stays, as the three windows are still missing.
    EXPECT_EQ(STATUS.lesen(),
              fmt::format("{} Wiederhergestellt: alles an seinem Platz, 3 gespeicherte Fenster nicht offen", now_hm()));
    EXPECT_TRUE(sichern_angehalten());
}

// The counterpart to the first test: the same window on the wrong desktop, but with a shortcut
// that works. It shows that the hold depends on the result of the restore and not on the unlock or
// on windows having moved.
TEST(Bewahren, VollstaendigeWiederherstellungNachEntsperrenHaeltNichts) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    {
        std::lock_guard lk(sim::Welt::sperre());
        u.welt.fenster_nr(101)->desktop = 2;
    }
    u.rt->laufe_fuer(11min);
    sim::handlung::entsperren();
    bis_wiederhergestellt(u, 1);
    EXPECT_EQ(u.desktop_von(101), 1);
    // The text is the common start of the messages for holding and for freeing, so zero hits rule
    // out a hold that began and ended unnoticed.
    EXPECT_EQ(u.zaehle("Regelmäßiges Speichern"), 0u) << u.protokoll();
    u.rt->laufe_fuer(2min);
    EXPECT_EQ(layout::load()->value("reason", ""), "regelmäßig");
}

// ---- 2. An unreadable display list is never stored ----

TEST(Bewahren, UnlesbareMonitorlisteWirdNieGespeichert) {
    Umgebung u(testwelt::einfach(3));
    u.starte();
    // Without a stored layout nothing is written either.
    u.welt.stoerungen.online_liste_fehlt = true;
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    EXPECT_EQ(u.zaehle("Speichern (Sperren) übersprungen: Monitorliste nicht lesbar, der gespeicherte Stand bleibt"),
              1u)
        << u.protokoll();
    EXPECT_FALSE(std::filesystem::exists(layout::layout_path()));
    sim::handlung::entsperren();
    u.welt.stoerungen.online_liste_fehlt = false;
    u.rt->laufe_fuer(1min);

    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    ASSERT_EQ(u.zaehle("Gespeichert (Sperren): 3 Fenster"), 1u) << u.protokoll();
    const std::string gut = bytes(layout::layout_path());
    sim::handlung::entsperren();
    u.rt->laufe_fuer(1min);
    u.welt.stoerungen.online_liste_fehlt = true;
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    // The log is counted from the start of the test, so 2 means one refusal per round, and the
    // next check still finds the single save made between them.
    EXPECT_EQ(u.zaehle("Speichern (Sperren) übersprungen: Monitorliste nicht lesbar, der gespeicherte Stand bleibt"),
              2u);
    EXPECT_EQ(u.zaehle("Gespeichert (Sperren)"), 1u);
    EXPECT_EQ(bytes(layout::layout_path()), gut);
    // The outer check covers the call of ausfuehren, the inner ones what the lambda finds. An
    // ASSERT inside leaves only the lambda, not the test.
    ASSERT_TRUE(u.rt->ausfuehren([] {
        auto p = layout::save_profile("Arbeit");
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error(), "Monitorliste nicht lesbar");
    }));
    EXPECT_FALSE(layout::profile_exists("Arbeit"));
}

// ---- 3. Results tell the truth ----

TEST(Bewahren, FensterDieAusEinemSpaeterenPlanFallenZaehlenAlsFehlgeschlagen) {
    // Three windows need moving, and the world changes while the first is being carried, so the
    // plan made at the start no longer fits. A window that drops out on the way must still be
    // counted, so moved and failed add up to 3 in each case.
    struct Fall {
        const char* name;
        std::function<void(Umgebung&)> stoerung;  // while the first window is carried
        // Empty where the split between moved and failed is not fixed in advance; it is then
        // worked out from the log.
        const char* ergebnis;
    };
    const Fall faelle[] = {
        {"rechter Monitor ab", [](Umgebung&) { ASSERT_TRUE(sim::handlung::display_ab("UUID-RECHTS")); },
         "1 zurückgesetzt, 2 fehlgeschlagen"},
        {"Notizen beendet",
         [](Umgebung& u) {
             std::lock_guard lk(sim::Welt::sperre());
             std::erase_if(u.welt.fenster, [](const sim::Fenster& f) { return f.pid == 501; });
             std::erase_if(u.welt.apps, [](const sim::App& a) { return a.pid == 501; });
         },
         "2 zurückgesetzt, 1 fehlgeschlagen"},
        {"Arbeitsflächen nicht lesbar",
         [](Umgebung& u) {
             std::lock_guard lk(sim::Welt::sperre());
             u.welt.stoerungen.spaces_unserialisierbar = true;
         },
         ""},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Umgebung u(drei_displays());
        u.starte();
        ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
        // One window on the built-in display and both on the right one sit on the wrong desktop.
        {
            std::lock_guard lk(sim::Welt::sperre());
            // Home desktops are 10 for 100, 30 for 104 and 31 for 105. Unplugging the right
            // display costs 104 and 105, so 1 is moved and 2 fail. Quitting Notizen costs 105
            // alone, since 104 belongs to Mail, so 2 are moved and 1 fails.
            u.welt.fenster_nr(100)->desktop = 11;
            u.welt.fenster_nr(104)->desktop = 31;
            u.welt.fenster_nr(105)->desktop = 30;
        }
        u.waehle({"Letztes Layout wiederherstellen"});
        // Stops at the moment the progress names window 100. Disturbed earlier, the restore would
        // plan with the changed world and have nothing to lose; disturbed later, the window might
        // already be in place.
        auto r = u.rt->laufe_bis([] {
            auto p = restore::PROGRESS.lesen();
            return p && p->label == "Mail – Fenster 100";
        }, 5min);
        ASSERT_TRUE(r) << r.error();
        f.stoerung(u);
        bis_wiederhergestellt(u, 1);
        const auto p = u.protokoll();
        // Counts the windows the log claims as placed. In the case without a fixed result the
        // status must agree with it: with one such line it has to read 1 moved and 2 failed.
        const auto ok = u.zaehle("  OK  ");
        EXPECT_GT(u.zaehle("  ERR "), 0u);
        if (*f.ergebnis) {
            EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: {}", now_hm(), f.ergebnis)) << p;
            EXPECT_EQ(u.desktop_von(100), 10);
        } else {
            // Nothing can be placed once the desktops cannot be read: every window that was not
            // put in place counts, none is claimed.
            EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: {} zurückgesetzt, {} fehlgeschlagen",
                                                  now_hm(), ok, 3 - ok))
                << p;
        }
    }
}

// All six contents are valid JSON, so the parser has no complaint and the shape has to be checked:
// four are no object, and in the last two windows or displays has the wrong type.
TEST(Bewahren, KeinGespeichertesLayoutIstEinFehlerMitDateiname) {
    const char* faelle[] = {"null", "[]", "42", "\"hallo\"", R"({"windows": "x"})", R"({"displays":7,"windows":[]})"};
    for (const char* inhalt : faelle) {
        SCOPED_TRACE(inhalt);
        Umgebung u(testwelt::einfach(2));
        u.starte();
        schreibe(layout::layout_path(), inhalt);
        schreibe(layout::support_dir() / "profiles" / "Kaputt.json", inhalt);
        u.waehle({"Letztes Layout wiederherstellen"});
        bis_wiederhergestellt(u, 1);
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: layout.json ist kein gespeichertes Layout", now_hm()));
        // The file appears in the menu under its file name although its content is no layout, so
        // the user can choose it and gets an error that names this file.
        u.waehle({"Profil wiederherstellen", "Kaputt"});
        bis_wiederhergestellt(u, 2);
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: Kaputt.json ist kein gespeichertes Layout", now_hm()));
        // The failed restore leaves the file untouched, so its content is still there for the user
        // to look at.
        EXPECT_EQ(bytes(layout::layout_path()), inhalt);
    }
}

// With none of the saved windows within reach the restore must report an error; a status of
// restored with nothing moved would read like success. Closed windows and windows whose only
// display is gone end in the same message.
TEST(Bewahren, KeinGespeichertesFensterOffenWirdGesagt) {
    struct Fall {
        const char* name;
        std::function<void(Umgebung&)> danach;
    };
    const Fall faelle[] = {
        {"Fenster geschlossen",
         [](Umgebung& u) {
             std::lock_guard lk(sim::Welt::sperre());
             u.welt.fenster.clear();
         }},
        {"einziger Monitor ab", [](Umgebung&) { ASSERT_TRUE(sim::handlung::display_ab("UUID-BUERO")); }},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Umgebung u(testwelt::einfach(3));
        u.starte();
        ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
        const std::string gut = bytes(layout::layout_path());
        f.danach(u);
        u.rt->laufe_fuer(10s);
        u.waehle({"Letztes Layout wiederherstellen"});
        bis_wiederhergestellt(u, 1);
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: keines der 3 gespeicherten Fenster ist offen", now_hm()));
        EXPECT_EQ(bytes(layout::layout_path()), gut);
    }
}

// ---- 4. Frames are checked before they are applied ----

TEST(Bewahren, UnbrauchbareRahmenWerdenNichtGesetzt) {
    Umgebung u(testwelt::einfach(5));
    u.starte();
    json profil;
    // The profile is taken from the running desk, so it is sound in all other parts and a refusal
    // can come from the frames alone.
    ASSERT_TRUE(u.rt->ausfuehren([&] { profil = snapshot::take("profil"); }));
    profil["profile"] = "Feindlich";
    // Front-most first: window 104 is the first entry.
    std::map<std::uint32_t, json> rahmen = {
        {100, json{{"x", 0}, {"y", 30}, {"w", -800}, {"h", 600}}},
        {101, json{{"x", 1e300}, {"y", 30}, {"w", 800}, {"h", 600}}},
        {102, json{{"x", -5e9}, {"y", 30}, {"w", 800}, {"h", 600}}},
        {103, json{{"x", 0}, {"y", 30}, {"w", 800}, {"h", 1e7}}},
        {104, json{{"x", 300}, {"y", 200}, {"w", 700}, {"h", 500}}},
    };
    // at() throws for a number the map does not know, so the map must cover each of the five
    // windows in the profile.
    for (auto& w : profil["windows"]) w["bounds"] = rahmen.at(w["id"].get<std::uint32_t>());
    schreibe(layout::profile_path("Feindlich"), profil.dump());
    std::map<std::uint32_t, CGRect> vorher;
    {
        std::lock_guard lk(sim::Welt::sperre());
        for (const auto& f : u.welt.fenster) vorher[f.nummer] = f.bounds;
    }
    u.waehle({"Profil wiederherstellen", "Feindlich"});
    bis_wiederhergestellt(u, 1);
    {
        std::lock_guard lk(sim::Welt::sperre());
        // The refused windows keep their place and size: a bad frame is dropped whole, not cut
        // down to something that fits.
        for (std::uint32_t nr : {100u, 101u, 102u, 103u}) {
            const auto b = u.welt.fenster_nr(nr)->bounds;
            EXPECT_EQ(b.x, vorher[nr].x) << nr;
            EXPECT_EQ(b.w, vorher[nr].w) << nr;
            EXPECT_EQ(b.h, vorher[nr].h) << nr;
        }
        const auto b = u.welt.fenster_nr(104)->bounds;
        EXPECT_EQ(b.x, 300);
        EXPECT_EQ(b.w, 700);
    }
    const char* zeilen[] = {
        "  --- X – Fenster 0: gespeicherter Rahmen unbrauchbar (kleiner als ein Punkt), nicht gesetzt",
        "  --- X – Fenster 1: gespeicherter Rahmen unbrauchbar (weit weg von jedem Monitor), nicht gesetzt",
        "  --- X – Fenster 2: gespeicherter Rahmen unbrauchbar (weit weg von jedem Monitor), nicht gesetzt",
        "  --- X – Fenster 3: gespeicherter Rahmen unbrauchbar (größer als jeder Monitor), nicht gesetzt",
    };
    for (const char* z : zeilen) EXPECT_EQ(u.zaehle(z), 1u) << z << "\n" << u.protokoll();
    // One moved and four skipped make up the five windows of the profile; skipped frames have a
    // count of their own and are not reported as failed.
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: 1 Fenster zurückgesetzt, 4 mit unbrauchbarem "
                                          "Rahmen übersprungen", now_hm()));
}

// ---- 5. Desktop completion has a bound ----

TEST(Bewahren, HoechstensSechzehnArbeitsflaechenJeMonitor) {
    auto w = testwelt::einfach(1);
    w.apps.push_back(sim::App{600, "com.apple.dock", "Dock", false, true});
    Umgebung u(std::move(w));
    u.starte();
    json profil;
    ASSERT_TRUE(u.rt->ausfuehren([&] { profil = snapshot::take("profil"); }));
    profil["profile"] = "Viele";
    json& flaechen = profil["spaces"][0]["Spaces"];
    // Fills the list to 304 entries, of which the log counts 303 as ordinary desktops. The display
    // has 2 and the bound is 16, so 14 are added and 303 - 16 = 287 are left out.
    for (std::int64_t id = 1000; flaechen.size() < 304; ++id) flaechen.push_back({{"ManagedSpaceID", id}, {"type", 0}});
    schreibe(layout::profile_path("Viele"), profil.dump());
    u.waehle({"Profil wiederherstellen", "Viele"});
    // The limit is raised from 10 to 30 virtual minutes, as this run adds 14 desktops as well as
    // restoring the window.
    bis_wiederhergestellt(u, 1, 30min);
    std::size_t gewoehnlich = 0;
    {
        std::lock_guard lk(sim::Welt::sperre());
        // Full-screen desktops are left out of the count, because the bound applies to ordinary
        // ones.
        for (const auto& d : u.welt.displays[0].desktops) gewoehnlich += d.vollbild ? 0 : 1;
    }
    EXPECT_EQ(gewoehnlich, 16u);
    EXPECT_EQ(u.zaehle("  Arbeitsflächen: Büro hat 2 statt 303, lege 14 an"), 1u) << u.protokoll();
    EXPECT_EQ(u.zaehle("  Arbeitsflächen: Büro fasst höchstens 16, 287 nicht angelegt"), 1u);
    EXPECT_EQ(u.zaehle("Arbeitsflächen (Profil „Viele“): 14 ergänzt"), 1u);
}

// ---- 6. Only regular files are read or appended to ----

TEST(Bewahren, BenanntePipesWerdenAbgelehnt) {
    Umgebung u(testwelt::einfach(2));
    std::filesystem::create_directories(layout::support_dir() / "profiles");
    // The pipes are laid before the start because the program reads layout.json while starting.
    // Opening a pipe for reading blocks until someone writes to it, so a program that simply
    // opened the file would hang here.
    ASSERT_EQ(::mkfifo(layout::layout_path().c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((layout::support_dir() / "profiles" / "Rohr.json").c_str(), 0600), 0);
    u.starte();  // reads layout.json for the last-save line
    EXPECT_EQ(layout::load().error(), "layout.json ist keine normale Datei");
    u.oeffne();  // lists the profiles
    // The listing passes over the pipe without a word, while load_profile below, asked for it by
    // name, says why it cannot be read.
    EXPECT_TRUE(layout::list_profiles().empty());
    u.waehle({"Letztes Layout wiederherstellen"});
    bis_wiederhergestellt(u, 1);
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: layout.json ist keine normale Datei", now_hm()));
    EXPECT_EQ(layout::load_profile("Rohr").error(), "Rohr.json ist keine normale Datei");
    std::filesystem::create_directories(layout::support_dir() / "Ordner.json");
    EXPECT_EQ(layout::read(layout::support_dir() / "Ordner.json").error(), "Ordner.json ist ein Ordner");

    // A pipe in place of the log: the line is refused with a message, nothing hangs.
    const auto protokoll = log_pfad();
    std::filesystem::remove(protokoll);
    ASSERT_EQ(::mkfifo(protokoll.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    log("eine Zeile");
    log("noch eine");
    const std::string fehler = testing::internal::GetCapturedStderr();
    // Two lines were logged and the whole error output is compared, so this also shows that the
    // message comes once and not with each line.
    EXPECT_EQ(fehler, fmt::format("Protokoll: {} ist keine normale Datei, die Zeilen gehen nur auf die "
                                  "Standardausgabe\n",
                                  protokoll.string()));
    // stat does not open the pipe and so cannot block. The check shows that the log has not put a
    // regular file in its place.
    struct stat st {};
    ASSERT_EQ(::stat(protokoll.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::filesystem::remove(protokoll);
}

// ---- 7. Profiles in the menu can be used ----

TEST(Bewahren, ProfileImMenueWirkenAufIhreDatei) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    json stand;
    ASSERT_TRUE(u.rt->ausfuehren([&] { stand = snapshot::take("profil"); }));
    const auto ordner = layout::support_dir() / "profiles";
    // Three files whose name and stored profile name part ways: Alt.json calls itself Neu,
    // Leer.json has a name of blanks, Ohne.json has none. The menu shows the stored name where
    // there is one and the file name otherwise, hence Leer, Neu, Ohne.
    stand["profile"] = "Neu";
    schreibe(ordner / "Alt.json", stand.dump());
    stand["profile"] = "  ";
    schreibe(ordner / "Leer.json", stand.dump());
    stand.erase("profile");
    schreibe(ordner / "Ohne.json", stand.dump());
    u.oeffne();
    std::vector<std::string> namen;
    for (const auto& p : layout::list_profiles()) namen.push_back(p.name);
    EXPECT_EQ(namen, (std::vector<std::string>{"Leer", "Neu", "Ohne"}));

    std::uint64_t n = 0;
    for (const char* name : {"Neu", "Leer", "Ohne"}) {
        SCOPED_TRACE(name);
        u.waehle({"Profil wiederherstellen", name});
        bis_wiederhergestellt(u, ++n);
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: alles an seinem Platz", now_hm()));
    }

    // Overwriting names the old and the new count and writes the file it was listed from.
    {
        std::lock_guard lk(sim::Welt::sperre());
        // Leaves one window on the desk, so the old count of 2 and the new count of 1 can be told
        // apart in the question.
        u.welt.fenster.pop_back();
    }
    u.ui.antworten("Überschreiben");
    u.waehle({"Profil überschreiben", "Neu"});
    EXPECT_TRUE(u.ui.alerts.back().alert.info.ends_with("\nJetzt: 1 Fenster.")) << u.ui.alerts.back().alert.info;
    EXPECT_NE(u.ui.alerts.back().alert.info.find("Bisher: 2 Fenster, gespeichert am "), std::string::npos);
    // The overwrite lands in Alt.json and keeps the stored name Neu. Going by the shown name
    // instead would create Neu.json and leave two profiles with the same name, which the check for
    // that file rules out.
    EXPECT_EQ(layout::read(ordner / "Alt.json")->value("profile", ""), "Neu");
    EXPECT_EQ(restore::windows_of(*layout::read(ordner / "Alt.json")).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(ordner / "Neu.json"));

    for (const char* name : {"Neu", "Leer", "Ohne"}) {
        u.ui.antworten("Löschen");
        u.waehle({"Profil löschen", name});
        EXPECT_TRUE(STATUS.lesen().ends_with(fmt::format(" Profil „{}“ gelöscht", name))) << STATUS.lesen();
    }
    // The folder being empty means that deleting Neu has removed Alt.json, the file behind that
    // name.
    EXPECT_TRUE(std::filesystem::is_empty(ordner));

    // No window: neither a new profile nor an overwrite is written.
    {
        std::lock_guard lk(sim::Welt::sperre());
        u.welt.fenster.clear();
    }
    // stand has lost its profile key above, so this time the file is listed as Alt. It was taken
    // before any window closed and still holds two, the number in the last error of this test.
    schreibe(ordner / "Alt.json", stand.dump());
    const std::string alt = bytes(ordner / "Alt.json");
    // The number of questions so far. Overwriting is refused before the user is asked, so it must
    // not grow.
    const auto fragen = u.ui.alerts.size();
    u.waehle({"Profil überschreiben", "Alt"});
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Nicht gespeichert: keine Fenster erfasst", now_hm()));
    EXPECT_EQ(u.ui.alerts.size(), fragen) << "keine Frage";
    // A new profile does get an answer laid out, and still no file comes of it.
    u.ui.antworten("Speichern", "Nichts");
    u.waehle({"Profil speichern …"});
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Nicht gespeichert: keine Fenster erfasst", now_hm()));
    EXPECT_EQ(bytes(ordner / "Alt.json"), alt);
    EXPECT_FALSE(layout::profile_exists("Nichts"));
    ASSERT_TRUE(u.rt->ausfuehren([] {
        EXPECT_EQ(layout::save_profile("Alt").error(), "keine Fenster erfasst, das Profil mit 2 Fenstern bleibt");
    }));
    EXPECT_EQ(bytes(ordner / "Alt.json"), alt);
}

// ---- 8. Messages a person can read ----

TEST(Bewahren, FehlerNennenDieDateiAufDeutsch) {
    struct Fall {
        std::string inhalt;
        const char* fehler;
    };
    const Fall faelle[] = {
        {R"({"displays":[{"id":1},)", "layout.json ist beschädigt (Zeile 1, Spalte 23)"},
        {"{\"windows\":[]}\n  x", "layout.json ist beschädigt (Zeile 2, Spalte 3)"},
        {"{\"title\":\"B\xfcro\"}", "layout.json ist kein gültiges UTF-8"},
        {"  \n", "layout.json ist leer"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.fehler);
        Umgebung u(testwelt::einfach(2));
        u.starte();
        schreibe(layout::layout_path(), f.inhalt);
        u.waehle({"Letztes Layout wiederherstellen"});
        bis_wiederhergestellt(u, 1);
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: {}", now_hm(), f.fehler));
        EXPECT_EQ(bytes(layout::layout_path()), f.inhalt);
    }
    Umgebung u(testwelt::einfach(2));
    u.starte();
    // Creates a folder under the name of the layout file itself.
    std::filesystem::create_directories(layout::layout_path());
    u.waehle({"Letztes Layout wiederherstellen"});
    bis_wiederhergestellt(u, 1);
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: layout.json ist ein Ordner", now_hm()));
    std::filesystem::remove(layout::layout_path());
    u.waehle({"Letztes Layout wiederherstellen"});
    // Still the same stage as for the folder, so the second restore brings the count to 2.
    bis_wiederhergestellt(u, 2);
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: layout.json fehlt", now_hm()));
    ASSERT_TRUE(u.rt->ausfuehren([] {
        // Without a file the error names the profile as the user knows it, and deleting and
        // loading use the same words.
        EXPECT_EQ(layout::delete_profile("Weg").error(), "Profil „Weg“ nicht gefunden");
        EXPECT_EQ(layout::load_profile("Weg").error(), "Profil „Weg“ nicht gefunden");
    }));
}

}  // namespace
