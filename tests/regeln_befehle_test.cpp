// The rule and scene commands of the status menu with the whole program on the simulated Mac:
// the questions they ask, what they log and show, the scene file afterwards, and every failure.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app_umgebung.h"
#include "layout.h"
#include "sim/datei.h"
#include "sim/prozess.h"
#include "sim/ui_aktionen.h"
#include "szenen.h"
#include "szenenwache.h"

using json = nlohmann::json;
using app_test::Umgebung;
using namespace std::chrono_literals;

namespace {

// "Eins" (UUID-A, 1920 × 1080, desktops 1, 2 and full-screen 3); Notizen (600) is in front with
// its window "Einkauf" on desktop 1; Finder runs behind it.
json szenario() {
    return json::parse(R"({
      "displays": [
        {"id": 1, "uuid": "UUID-A", "name": "Eins", "bounds": {"x": 0, "y": 0, "w": 1920, "h": 1080},
         "desktops": [{"id": 1}, {"id": 2}, {"id": 3, "fullscreen": true}], "shown": 1}],
      "apps": [
        {"pid": 600, "bundle": "com.example.notes", "name": "Notizen", "windows": [
          {"id": 300, "title": "Einkauf", "bounds": {"x": 480, "y": 108, "w": 960, "h": 864}, "desktop": 1}]},
        {"pid": 700, "bundle": "com.apple.finder", "name": "Finder"}]})");
}

sim::Welt welt(const json& s = szenario()) {
    auto w = sim::Welt::aus_json(s);
    if (!w) ADD_FAILURE() << w.error();
    return w ? std::move(*w) : sim::Welt{};
}

const json REGEL = {{"app", "Notizen"},          {"bundle", "com.example.notes"},
                    {"monitor", "UUID-A"},       {"monitor_name", "Eins"},
                    {"platz", {0.25, 0.1, 0.5, 0.8}}, {"space_id", 1},
                    {"space_idx", 0}};

json szene(const std::string& name, std::vector<std::string> monitore, json regeln, json profil = nullptr) {
    return {{"name", name}, {"monitore", monitore}, {"monitor_namen", monitore}, {"profil", profil},
            {"regeln", regeln}};
}

const std::string SPEICHERN = "Position und Größe für „Notizen“ speichern";

struct Befehle {
    sim::Prozesse prozesse;
    sim::Prozesse::Aktiv prozesse_aktiv{prozesse};
    Umgebung u;
    explicit Befehle(sim::Welt w = welt()) : u(std::move(w)) {}
    ~Befehle() { sim::datei::zuruecksetzen(); }

    std::filesystem::path datei() const { return u.support() / "szenen.json"; }
    void schreibe(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(u.support());
        std::ofstream(u.support() / name, std::ios::binary) << text;
    }
    std::optional<std::string> inhalt(const std::string& name = "szenen.json") const {
        std::ifstream f(u.support() / name, std::ios::binary);
        if (!f) return std::nullopt;
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    json szenen() const { return json::parse(inhalt().value_or("null")); }
    const sim::GezeigterAlert& letzter_alert() const { return u.ui.alerts.back(); }
    // Chooses "save rule" and lets the worker read the window and the main thread save.
    void speichere() {
        u.waehle({SPEICHERN});
        u.rt->laufe_fuer(1s);
    }
};

// Every way saving a rule fails: the capture's refusal or the scene file's error is logged as
// "App-Regel für {} nicht gespeichert: {}" and shown as "{} Fehler: {}"; the file stays as it was.
TEST(RegelBefehle, SpeichernScheitertMitSeinemText) {
    struct Fall {
        const char* name;
        std::function<void(Befehle&)> vorher;
        std::optional<std::string> datei;  // szenen.json before (and after)
        std::function<std::string(const Befehle&)> text;
    };
    const std::string kaputt = R"({"name":"x"})";
    const Fall faelle[] = {
        {"Vollbild",
         [](Befehle& b) {
             std::lock_guard lk(sim::Welt::sperre());
             b.u.welt.fenster_nr(300)->desktop = 3;
             b.u.welt.display(1)->gezeigt = 3;
         },
         std::nullopt, [](const Befehle&) { return std::string("Vollbild-Fenster lassen sich nicht festlegen"); }},
        {"beschädigte Szenendatei", [](Befehle&) {}, kaputt,
         [](const Befehle& b) {
             return fmt::format("{} ist beschädigt (keine Liste) und bleibt unverändert", b.datei().string());
         }},
        {"schreibgeschützter Ordner",
         [](Befehle& b) {
             sim::datei::Fehlerplan plan;
             plan.schreibgeschuetzt = b.u.support();
             sim::datei::setzen(plan);
         },
         std::nullopt, [](const Befehle& b) { return fmt::format("{}: Permission denied", b.datei().string()); }},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Befehle b;
        if (f.datei) b.schreibe("szenen.json", *f.datei);
        b.u.starte();
        f.vorher(b);
        b.speichere();
        sim::datei::zuruecksetzen();
        const std::string text = f.text(b);
        EXPECT_EQ(b.u.zaehle(fmt::format("App-Regel für Notizen nicht gespeichert: {}\n", text)), 1u)
            << b.u.protokoll();
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: {}", now_hm(), text));
        EXPECT_EQ(b.inhalt(), f.datei);
        EXPECT_EQ(b.u.zaehle("App-Regel gespeichert"), 0u);
    }
}

TEST(RegelBefehle, OhneBerechtigungWirdNurGebeten) {
    Befehle b;
    b.u.starte();
    b.u.bedienung.stoerungen.nicht_vertraut = true;
    b.speichere();
    EXPECT_EQ(STATUS.lesen(), "Bitte Bedienungshilfen-Berechtigung erteilen");
    EXPECT_EQ(b.u.zaehle("App-Regel"), 0u) << b.u.protokoll();
    EXPECT_FALSE(b.inhalt());
}

// The window is read off the main thread: an application that does not answer leaves the menu
// free while the worker waits for it, and the failure arrives afterwards.
TEST(RegelBefehle, HaengendeAppLaesstDasMenueFrei) {
    Befehle b;
    b.u.starte();
    b.u.bedienung.apps["com.example.notes"].haengt = true;
    const ffi::Instant t0 = b.u.rt->jetzt();
    b.u.waehle({SPEICHERN});
    b.u.oeffne();
    EXPECT_LT(b.u.rt->jetzt() - t0, 1s) << "das Menü wartete auf die hängende App";
    b.u.rt->laufe_fuer(20s);
    EXPECT_EQ(b.u.zaehle("App-Regel für Notizen nicht gespeichert"), 1u) << b.u.protokoll();
    EXPECT_FALSE(b.inhalt());
}

// A saved rule holds at once for the running application: the watcher is told to observe it, so
// its next first window is placed.
TEST(RegelBefehle, GespeicherteRegelGiltSofortFuerDieLaufendeApp) {
    Befehle b;
    b.u.starte();
    b.speichere();
    EXPECT_EQ(b.u.zaehle("App-Regel gespeichert: Notizen: Eins, Arbeitsfläche 1\n"), 1u) << b.u.protokoll();
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} App-Regel gespeichert: Notizen: Eins, Arbeitsfläche 1", now_hm()));
    EXPECT_EQ(SZENE_TEXT.lesen(), "Szene: Eins");
    b.u.rt->laufe_fuer(2s);
    std::uint32_t neu = 0;
    b.u.rt->planen_in(0s, [&] {
        b.u.bedienung.fenster_schliessen(300);
        neu = b.u.bedienung.fenster_oeffnen(600, {10, 20, 400, 300}, "Neu");
    });
    b.u.rt->laufe_fuer(8s);
    std::lock_guard lk(sim::Welt::sperre());
    ASSERT_NE(b.u.welt.fenster_nr(neu), nullptr);
    EXPECT_EQ(b.u.welt.fenster_nr(neu)->bounds, (CGRect{480, 108, 960, 864})) << b.u.protokoll();
}

// Deleting a rule asks first; declined, nothing changes; agreed, the rule is gone, logged and
// shown; a file that cannot be written shows the error and logs nothing.
TEST(RegelBefehle, LoeschenFragtUndMeldet) {
    struct Fall {
        const char* knopf;
        bool schreibgeschuetzt;
        bool geloescht;
    };
    for (const auto& f : {Fall{"Abbrechen", false, false}, Fall{"Löschen", false, true}, Fall{"Löschen", true, false}}) {
        SCOPED_TRACE(fmt::format("{}{}", f.knopf, f.schreibgeschuetzt ? ", schreibgeschützt" : ""));
        Befehle b;
        const std::string vorher = json::array({szene("Eins", {"UUID-A"}, json::array({REGEL}))}).dump();
        b.schreibe("szenen.json", vorher);
        b.u.starte();
        const std::string status = STATUS.lesen();
        if (f.schreibgeschuetzt) {
            sim::datei::Fehlerplan plan;
            plan.schreibgeschuetzt = b.u.support();
            sim::datei::setzen(plan);
        }
        b.u.ui.antworten(f.knopf);
        b.u.waehle({"App-Regel löschen", "Notizen: Eins, Arbeitsfläche 1"});
        b.u.rt->laufe_fuer(1s);
        sim::datei::zuruecksetzen();
        ASSERT_EQ(b.u.ui.alerts.size(), 1u);
        const auto& a = b.letzter_alert().alert;
        EXPECT_EQ(a.nachricht, "App-Regel für „Notizen“ löschen?");
        EXPECT_EQ(a.info, "Die App öffnet ihre Fenster dann wieder wie gewohnt. Offene Fenster werden nicht verändert.");
        EXPECT_EQ(a.knoepfe.front(), "Löschen");
        if (f.geloescht) {
            EXPECT_EQ(b.szenen(), json::array({szene("Eins", {"UUID-A"}, json::array())}));
            EXPECT_EQ(b.u.zaehle("App-Regel für Notizen gelöscht\n"), 1u) << b.u.protokoll();
            EXPECT_EQ(STATUS.lesen(), fmt::format("{} App-Regel für Notizen gelöscht", now_hm()));
        } else {
            EXPECT_EQ(b.inhalt(), vorher);
            EXPECT_EQ(b.u.zaehle("gelöscht"), 0u) << b.u.protokoll();
            if (f.schreibgeschuetzt)
                EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: {}: Permission denied", now_hm(), b.datei().string()));
            else
                EXPECT_EQ(STATUS.lesen(), status);
        }
    }
}

// The profile restored on switching into the scene: a profile, then "Keins" (no profile, stored
// as null).
TEST(SzenenBefehle, ProfilBeimWechselUndKeins) {
    Befehle b;
    b.schreibe("szenen.json", json::array({szene("Allein", {"UUID-A"}, json::array())}).dump());
    b.u.starte();
    ASSERT_TRUE(b.u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_profile("Abend")); }));
    b.u.waehle({"Szenen", "Profil beim Wechsel in „Allein“", "Abend"});
    EXPECT_EQ(b.szenen()[0]["profil"], "Abend");
    EXPECT_EQ(b.u.zaehle("Szene „Allein“: beim Wechsel Profil „Abend“\n"), 1u) << b.u.protokoll();
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Szene „Allein“: Profil „Abend“", now_hm()));
    b.u.oeffne();
    {
        std::lock_guard lk(b.u.ui.sperre());
        EXPECT_EQ(b.u.ui.finde({"Szenen", "Profil beim Wechsel in „Allein“", "Keins"})->zustand, 0);
        EXPECT_TRUE(b.u.ui.finde({"Szenen", "Profil beim Wechsel in „Allein“", "Abend"})->zustand == 1);
    }
    b.u.waehle({"Szenen", "Profil beim Wechsel in „Allein“", "Keins"});
    EXPECT_TRUE(b.szenen()[0]["profil"].is_null()) << b.szenen().dump();
    EXPECT_EQ(b.u.zaehle("Szene „Allein“: beim Wechsel kein Profil\n"), 1u) << b.u.protokoll();
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Szene „Allein“: kein Profil", now_hm()));
}

// Deleting a scene asks with the number of its rules; the scene in force keeps its monitors, and
// the scene text says there is none now.
TEST(SzenenBefehle, LoeschenFragtMitDerZahlDerRegeln) {
    Befehle b;
    b.schreibe("szenen.json", json::array({szene("Allein", {"UUID-A"}, json::array({REGEL})),
                                           szene("Doppel", {"UUID-A", "UUID-B"}, json::array())})
                                  .dump());
    b.u.starte();
    EXPECT_EQ(SZENE_TEXT.lesen(), "Szene: Allein");
    b.u.ui.antworten("Löschen");
    b.u.waehle({"Szenen", "Szene löschen", "Allein"});
    b.u.rt->laufe_fuer(1s);
    ASSERT_EQ(b.u.ui.alerts.size(), 1u);
    const auto& a = b.letzter_alert().alert;
    EXPECT_EQ(a.nachricht, "Szene „Allein“ löschen?");
    EXPECT_EQ(a.info, "Die Szene und ihre 1 App-Regeln werden entfernt. Fenster und Profile bleiben, wie sie sind.");
    EXPECT_EQ(a.knoepfe.front(), "Löschen");
    EXPECT_EQ(b.szenen(), json::array({szene("Doppel", {"UUID-A", "UUID-B"}, json::array())}));
    EXPECT_EQ(b.u.zaehle("Szene „Allein“ gelöscht (1 App-Regeln)\n"), 1u) << b.u.protokoll();
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Szene „Allein“ gelöscht", now_hm()));
    EXPECT_EQ(SZENE_TEXT.lesen(), "Keine Szene für diese 1 Monitor");
    EXPECT_EQ(szenen::aktiv()->monitore, std::vector<std::string>{"UUID-A"});
}

// A display asleep at start: no switch then. The first switch the check makes later counts as
// the start switch: it migrates the old rule file (or logs why not), gives the reason
// "beim Start", sets no status text and restores no profile.
TEST(SzenenWechselBeimStart, SpaeterWechselZaehltAlsStart) {
    struct Fall {
        const char* alte_regeln;
        std::string zeile;
        bool umgestellt;
    };
    const Fall faelle[] = {
        {"[{\"app\":\"Notizen\",\"bundle\":\"com.example.notes\",\"monitor\":\"UUID-A\",\"platz\":[0,0,0.5,0.5],"
         "\"space_id\":1,\"space_idx\":0},{\"app\":\"kaputt\"}]",
         "1 App-Regeln in die Szene „Eins“ übernommen\n", true},
        {"[{", "App-Regeln nicht übernommen: regeln.json: Zeile 1, Spalte 3\n", false},
        {"[\"\xff\"]", "App-Regeln nicht übernommen: kein gültiges UTF-8\n", false},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.zeile);
        auto s = szenario();
        s["displays"][0]["asleep"] = true;
        Befehle b(welt(s));
        b.schreibe("regeln.json", f.alte_regeln);
        b.u.starte();
        b.u.rt->laufe_fuer(20s);
        EXPECT_EQ(b.u.zaehle("beim Start"), 0u) << b.u.protokoll();
        EXPECT_FALSE(szenen::aktiv());
        {
            std::lock_guard lk(sim::Welt::sperre());
            b.u.welt.display(1)->schlaeft = false;
        }
        b.u.rt->planen_in(0s, [&] { b.u.ui.rekonfiguration(1, 0); });
        b.u.rt->laufe_fuer(30s);
        const std::string text = f.umgestellt ? "Szene: Eins" : "Keine Szene für diese 1 Monitor";
        EXPECT_EQ(b.u.zaehle(fmt::format("{} (beim Start: Eins)\n", text)), 1u) << b.u.protokoll();
        EXPECT_EQ(b.u.zaehle("nach Monitorwechsel"), 0u);
        EXPECT_EQ(b.u.zaehle(f.zeile), 1u) << b.u.protokoll();
        EXPECT_EQ(SZENE_TEXT.lesen(), text);
        EXPECT_FALSE(STATUS.lesen().ends_with(text)) << STATUS.lesen();
        EXPECT_EQ(b.inhalt("regeln.json").has_value(), !f.umgestellt);
        EXPECT_EQ(b.inhalt("regeln-vor-0.9.0.json").has_value(), f.umgestellt);
        if (f.umgestellt) EXPECT_EQ(b.szenen()[0]["regeln"].size(), 1u);
        else EXPECT_FALSE(b.inhalt());
    }
}

}  // namespace
