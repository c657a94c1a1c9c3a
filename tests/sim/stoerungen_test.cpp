// Faults and application behaviour switched on by a scenario file and by the script's
// "stoerung" / "app-verhalten" commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "sim_mac.h"
#include "sim/bedienung.h"
#include "sim/datei.h"
#include "ffi/datei.h"
#include "ffi/eingabe.h"
#include "sim/skript.h"
#include "sim/stoerungsarten.h"
#include "sim/ui.h"
#include "sim/ui_aktionen.h"

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace cg = ffi::cg;

namespace {

// Posts a key press and its release with the same key and flags. Tests call it on a simulated
// thread and sleep a second afterwards, so that a switch of Space has time to happen. With no
// fault set, it takes display 1 from Space 11 to 12.
void ctrl_rechts() {
    for (auto typ : {cg::kCGEventKeyDown, cg::kCGEventKeyUp})
        cg::post(cg::kCGHIDEventTap, cg::Ereignis{.typ = typ, .taste = 124, .flags = 0xA40000});
}

// The base scenario with faults of every value type: plain switches, a list of function names, an
// app's bundle id and a list of display UUIDs. The first app gets limits and a delay, the second
// one hangs.
json mit_stoerungen() {
    json s = testmac::szenario();
    s["faults"] = json::parse(R"({
        "skylight_missing": true, "missing_functions": ["SLSCopySpacesForWindows"],
        "window_list_missing": true, "support_read_only": true, "online_list_missing": true,
        "active_list_missing": true, "spaces_unserialisable": true,
        "shortcut_off": true, "secure_input": "com.apple.Safari", "screen_locked": true, "not_trusted": true,
        "mission_control_does_not_open": true, "mission_control_does_not_close": true,
        "mission_control_add_does_nothing": true, "display_stays_asleep": ["UUID-R"]})");
    s["apps"][0]["behaviour"] = json::parse(
        R"({"max_size": {"w": 640, "h": 480}, "refuses_size": true, "refuses_position": true, "delay": 1.5})");
    s["apps"][1]["behaviour"] = json::parse(R"({"hangs": true})");
    return s;
}

// One "faults" object feeds two readers. The Welt takes what concerns the system's functions,
// lists and the support folder; the Bedienung takes input, lock, trust, Mission Control and
// sleeping displays, along with the apps' behaviour.
TEST(SimStoerungen, ScenarioSwitchesOnEveryFault) {
    const json s = mit_stoerungen();
    auto w = sim::Welt::aus_json(s);
    ASSERT_TRUE(w) << w.error();
    const auto& ws = w->stoerungen;
    EXPECT_TRUE(ws.skylight_fehlt);
    EXPECT_EQ(ws.fehlende_funktionen, (std::set<std::string>{"SLSCopySpacesForWindows"}));
    EXPECT_TRUE(ws.fensterliste_fehlt);
    EXPECT_TRUE(ws.support_schreibgeschuetzt);
    EXPECT_TRUE(ws.online_liste_fehlt);
    EXPECT_TRUE(ws.aktive_liste_fehlt);
    EXPECT_TRUE(ws.spaces_unserialisierbar);

    sim::Bedienung b;
    // Needs the Welt that was read before, because names are resolved against it: the app
    // com.apple.Safari becomes its pid 502, and the display UUID-R becomes its number 2.
    auto r = b.aus_json(s, *w);
    ASSERT_TRUE(r) << r.error();
    const auto& bs = b.stoerungen;
    EXPECT_TRUE(bs.kurzbefehl_aus);
    EXPECT_EQ(bs.sichere_eingabe, 502);
    EXPECT_TRUE(bs.bildschirm_gesperrt);
    EXPECT_TRUE(bs.nicht_vertraut);
    EXPECT_TRUE(bs.mc_oeffnet_nicht);
    EXPECT_TRUE(bs.mc_schliesst_nicht);
    EXPECT_TRUE(bs.mc_knopf_tut_nichts);
    EXPECT_EQ(bs.bleibt_schlafend, (std::set<std::uint32_t>{2}));

    ASSERT_EQ(b.apps.size(), 2u);
    const auto& mail = b.apps.at("com.apple.mail");
    EXPECT_FALSE(mail.haengt);
    ASSERT_TRUE(mail.max_groesse);
    EXPECT_EQ(mail.max_groesse->w, 640);
    EXPECT_EQ(mail.max_groesse->h, 480);
    EXPECT_TRUE(mail.verweigert_groesse);
    EXPECT_TRUE(mail.verweigert_position);
    // The scenario gives the delay in seconds, as a fraction if need be: 1.5 becomes 1500 ms.
    EXPECT_EQ(mail.verzoegerung, 1500ms);
    EXPECT_TRUE(b.apps.at("com.apple.Safari").haengt);
    EXPECT_FALSE(b.apps.at("com.apple.Safari").max_groesse);

    // Without faults everything stays off.
    auto ohne = sim::Welt::aus_json(testmac::szenario());
    ASSERT_TRUE(ohne);
    sim::Bedienung leer;
    ASSERT_TRUE(leer.aus_json(testmac::szenario(), *ohne));
    EXPECT_FALSE(leer.stoerungen.kurzbefehl_aus);
    EXPECT_FALSE(leer.stoerungen.sichere_eingabe);
    EXPECT_TRUE(leer.stoerungen.bleibt_schlafend.empty());
    // The scenario has apps, but an app without a "behaviour" gets no entry.
    EXPECT_TRUE(leer.apps.empty());
}

// A mistake must give an error that names its place and must leave the Bedienung as it was, with
// no half-read faults or apps.
TEST(SimStoerungen, ScenarioMistakesNameThePlaceAndChangeNothing) {
    struct Fall {
        const char* name;
        std::function<void(json&)> aendern;
        const char* fehler;
    };
    // Positions count from zero: UUID-L is known and UUID-X is the second entry, so the message
    // names display_stays_asleep[1].
    const Fall faelle[] = {
        {"Wahrheitswert", [](json& s) { s["faults"]["shortcut_off"] = "ja"; },
         "faults: \"shortcut_off\" ist kein Wahrheitswert"},
        {"unbekannte App", [](json& s) { s["faults"]["secure_input"] = "com.example.fehlt"; },
         "faults.secure_input: keine App com.example.fehlt"},
        {"unbekanntes Display", [](json& s) { s["faults"]["display_stays_asleep"] = {"UUID-L", "UUID-X"}; },
         "faults.display_stays_asleep[1]: kein Display \"UUID-X\""},
        {"keine Liste", [](json& s) { s["faults"]["display_stays_asleep"] = "UUID-L"; },
         "faults: \"display_stays_asleep\" ist keine Liste"},
        {"halbe Größe", [](json& s) { s["apps"][1]["behaviour"] = {{"max_size", {{"w", 300}}}}; },
         "apps[1].behaviour.max_size: \"w\" und \"h\" sind nötig"},
        {"negative Verzögerung", [](json& s) { s["apps"][0]["behaviour"] = {{"delay", -1}}; },
         "apps[0].behaviour: \"delay\" ist keine nicht-negative Zahl"},
    };
    for (const Fall& f : faelle) {
        json s = testmac::szenario();
        // Read before the mistake goes in, so the Welt is sound and the error can come only from
        // the Bedienung's reader.
        auto w = sim::Welt::aus_json(s);
        ASSERT_TRUE(w);
        f.aendern(s);
        sim::Bedienung b;
        // Set beforehand to a value that differs from the default. A reader that cleared the
        // faults before it noticed the mistake would be caught by this.
        b.stoerungen.nicht_vertraut = true;
        auto r = b.aus_json(s, *w);
        ASSERT_FALSE(r) << f.name;
        EXPECT_EQ(r.error(), f.fehler) << f.name;
        EXPECT_FALSE(b.stoerungen.kurzbefehl_aus) << f.name;
        EXPECT_TRUE(b.stoerungen.nicht_vertraut) << f.name << ": unverändert";
        EXPECT_TRUE(b.apps.empty()) << f.name;
    }
}

TEST(SimStoerungen, FaultsFromTheScenarioActOnTheSimulatedMac) {
    json s = testmac::szenario();
    s["faults"] = {{"shortcut_off", true}, {"display_stays_asleep", {"UUID-R"}}};
    simtest::Mac mac(testmac::baue(s));
    // The faults of the Bedienung are read in a separate step; building the Welt from the scenario
    // does not set them.
    ASSERT_TRUE(mac.bedienung.aus_json(s, mac.welt));
    mac.ausfuehren([&] {
        ctrl_rechts();
        ffi::sleep(1s);
    });
    // The key press was posted, yet display 1 still shows Space 11 and the log counts no switch.
    EXPECT_EQ(mac.gezeigt(1), 11) << "der Kurzbefehl ist aus";
    EXPECT_EQ(mac.bedienung.protokoll.wechsel, 0u);

    // Both displays are put to sleep and woken in the same way, so UUID-L serves as the control.
    // Waking UUID-R reports success as well, although the display stays asleep.
    ASSERT_TRUE(sim::handlung::display_schlaf("UUID-R"));
    ASSERT_TRUE(sim::handlung::display_schlaf("UUID-L"));
    ASSERT_TRUE(sim::handlung::display_wach("UUID-R"));
    ASSERT_TRUE(sim::handlung::display_wach("UUID-L"));
    // The displays are read under the lock of the Welt. It is taken only now, after the actions
    // are done.
    std::lock_guard lk(sim::Welt::sperre());
    EXPECT_TRUE(mac.welt.display(2)->schlaeft) << "bleibt schlafend";
    EXPECT_FALSE(mac.welt.display(1)->schlaeft);
}

TEST(SimStoerungen, ScriptNamesSwitchFaultsOnAndOff) {
    struct Fall {
        const char* name;
        const char* wert;  // null: no value
        // Reads the state that the name should change. It must be true after switching on and
        // false after "aus".
        std::function<bool(const sim::Welt&, const sim::Bedienung&)> an;
    };
    // The first row has no value, which for an on/off fault means on. A secure input can be given
    // as a bundle id, which becomes the app's pid 502, or as a number, which is taken as the pid
    // itself. Lists are separated by commas, and their order does not matter because they end up
    // in sets.
    const Fall faelle[] = {
        {"kurzbefehl-aus", nullptr, [](auto&, auto& b) { return b.stoerungen.kurzbefehl_aus; }},
        {"bildschirm-gesperrt", "an", [](auto&, auto& b) { return b.stoerungen.bildschirm_gesperrt; }},
        {"nicht-vertraut", "an", [](auto&, auto& b) { return b.stoerungen.nicht_vertraut; }},
        {"mc-oeffnet-nicht", "an", [](auto&, auto& b) { return b.stoerungen.mc_oeffnet_nicht; }},
        {"mc-schliesst-nicht", "an", [](auto&, auto& b) { return b.stoerungen.mc_schliesst_nicht; }},
        {"mc-knopf-tut-nichts", "an", [](auto&, auto& b) { return b.stoerungen.mc_knopf_tut_nichts; }},
        {"skylight-fehlt", "an", [](auto& w, auto&) { return w.stoerungen.skylight_fehlt; }},
        {"fensterliste-fehlt", "an", [](auto& w, auto&) { return w.stoerungen.fensterliste_fehlt; }},
        {"online-liste-fehlt", "an", [](auto& w, auto&) { return w.stoerungen.online_liste_fehlt; }},
        {"aktive-liste-fehlt", "an", [](auto& w, auto&) { return w.stoerungen.aktive_liste_fehlt; }},
        {"spaces-unserialisierbar", "an", [](auto& w, auto&) { return w.stoerungen.spaces_unserialisierbar; }},
        {"support-schreibgeschuetzt", "an", [](auto& w, auto&) { return w.stoerungen.support_schreibgeschuetzt; }},
        {"sichere-eingabe", "com.apple.Safari",
         [](auto&, auto& b) { return b.stoerungen.sichere_eingabe == std::optional<std::int32_t>(502); }},
        {"sichere-eingabe", "777",
         [](auto&, auto& b) { return b.stoerungen.sichere_eingabe == std::optional<std::int32_t>(777); }},
        {"display-schlaeft-weiter", "UUID-R,UUID-L",
         [](auto&, auto& b) { return b.stoerungen.bleibt_schlafend == std::set<std::uint32_t>{1, 2}; }},
        {"fehlende-funktionen", "SLSMainConnectionID,CGSMainConnectionID",
         [](auto& w, auto&) {
             return w.stoerungen.fehlende_funktionen ==
                    std::set<std::string>{"SLSMainConnectionID", "CGSMainConnectionID"};
         }},
    };
    for (const Fall& f : faelle) {
        // Fresh objects for each row, so no fault set by one name can make another name's check
        // pass.
        sim::Welt w = testmac::baue();
        sim::Bedienung b;
        // A missing value is passed as nullopt, which is not the same as an empty text.
        auto wert = f.wert ? std::optional<std::string_view>(f.wert) : std::nullopt;
        auto r = sim::stoerung_setzen(w, b, f.name, wert);
        ASSERT_TRUE(r) << f.name << ": " << r.error();
        EXPECT_TRUE(f.an(w, b)) << f.name << " an";
        // "aus" is accepted by the faults that otherwise take a pid or a list too.
        r = sim::stoerung_setzen(w, b, f.name, "aus");
        ASSERT_TRUE(r) << f.name << ": " << r.error();
        EXPECT_FALSE(f.an(w, b)) << f.name << " aus";
    }
    // The fault was set in a Welt of its own, so one built afterwards starts without it.
    EXPECT_FALSE(testmac::baue().stoerungen.skylight_fehlt);
}

TEST(SimStoerungen, ScriptRefusesUnknownFaultsAndValues) {
    struct Fall {
        const char* name;
        std::optional<std::string_view> wert;
        // Only the start of the message is compared, because an unknown name is answered with a
        // list of the known ones.
        const char* anfang;
    };
    // Leaving out the value is an error for a secure input, since there is no default app or pid.
    // A negative number is not accepted as a pid.
    const Fall faelle[] = {
        {"kurzbefehl-weg", "an", "unbekannte Störung kurzbefehl-weg (bekannt: kurzbefehl-aus, "},
        {"kurzbefehl-aus", "vielleicht", "kurzbefehl-aus: „an“ oder „aus“ erwartet, nicht „vielleicht“"},
        {"sichere-eingabe", std::nullopt, "sichere-eingabe: BUNDLE, pid oder „aus“ erwartet"},
        {"sichere-eingabe", "com.example.fehlt", "sichere-eingabe: keine App und keine pid: com.example.fehlt"},
        {"sichere-eingabe", "-3", "sichere-eingabe: keine App und keine pid: -3"},
        {"display-schlaeft-weiter", "UUID-X", "display-schlaeft-weiter: kein Display mit UUID UUID-X"},
    };
    for (const Fall& f : faelle) {
        sim::Welt w = testmac::baue();
        sim::Bedienung b;
        // An entry set beforehand shows that a refused list does not clear the old one. For UUID-X
        // the set must still be {1} afterwards.
        b.stoerungen.bleibt_schlafend = {1};
        auto r = sim::stoerung_setzen(w, b, f.name, f.wert);
        ASSERT_FALSE(r) << f.name;
        EXPECT_TRUE(r.error().starts_with(f.anfang)) << r.error();
        EXPECT_FALSE(b.stoerungen.kurzbefehl_aus);
        EXPECT_FALSE(b.stoerungen.sichere_eingabe);
        EXPECT_EQ(b.stoerungen.bleibt_schlafend, std::set<std::uint32_t>{1}) << "unverändert";
    }
}

// The one fault table: the script runner takes every name of it (each switched off with "aus")
// and no other, and every on/off fault with a scenario key is the same switch under both names.
TEST(SimStoerungen, TabelleScriptUndSzenarioNennenDieselbenStoerungen) {
    auto w = sim::Welt::aus_json(testmac::szenario());
    ASSERT_TRUE(w) << w.error();
    sim::Bedienung b;
    // Walks through the table itself, so a fault added there is tested without a change here.
    for (const auto& a : sim::STOERUNGSARTEN) {
        SCOPED_TRACE(std::string(a.name));
        auto r = sim::stoerung_setzen(*w, b, a.name, "aus");
        EXPECT_TRUE(r) << r.error();
        // Finds exactly one entry, the one at hand, so a name cannot stand for two faults.
        EXPECT_EQ(std::ranges::count(sim::STOERUNGSARTEN, a.name, &sim::Stoerungsart::name), 1);
        // The other forms of value have no single bool behind them, so the comparison of switches
        // ends here.
        if (a.wert != "an|aus") continue;
        EXPECT_NE(sim::stoerungs_schalter(*w, b, a.name), nullptr);
        // Without a scenario key there is nothing to compare with the script's name.
        if (a.szenario.empty()) continue;
        // Both values: some switches are on by default (the Screen Recording permission).
        for (const bool wert : {true, false}) {
            json s = testmac::szenario();
            // A key with the prefix goes into the "faults" object without it:
            // "faults.shortcut_off" would set "shortcut_off" there. Any other key is set at the
            // top level of the scenario.
            if (a.szenario.starts_with("faults."))
                s["faults"][std::string(a.szenario.substr(a.szenario.find('.') + 1))] = wert;
            else
                s[std::string(a.szenario)] = wert;
            // Both readers run for each key, because the switch may lie in the Welt or in the
            // Bedienung. The pointer fetched below points into one of these two objects, so both
            // have to stay alive while it is used.
            auto w2 = sim::Welt::aus_json(s);
            ASSERT_TRUE(w2) << w2.error();
            sim::Bedienung b2;
            auto gelesen = b2.aus_json(s, *w2);
            ASSERT_TRUE(gelesen) << gelesen.error();
            bool* schalter = sim::stoerungs_schalter(*w2, b2, a.name);
            // Has to stop the test here, since the next line reads through the pointer.
            ASSERT_NE(schalter, nullptr);
            EXPECT_EQ(*schalter, wert) << a.szenario;
        }
    }
    auto r = sim::stoerung_setzen(*w, b, "spaces-neu-anordnen-bitte", "an");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("unbekannte Störung spaces-neu-anordnen-bitte (bekannt: kurzbefehl-aus, "), std::string::npos);
}

TEST(SimStoerungen, ScriptChangesAnApplicationsBehaviour) {
    sim::Welt w = testmac::baue();
    sim::Bedienung b;
    // Fixes the app, so the calls below differ in name and value alone.
    auto setze = [&](const char* name, std::optional<std::string_view> wert) {
        return sim::verhalten_setzen(w, b, "com.apple.mail", name, wert);
    };
    // As with the faults, a missing value means on.
    ASSERT_TRUE(setze("haengt", std::nullopt));
    ASSERT_TRUE(setze("verweigert-groesse", "an"));
    ASSERT_TRUE(setze("verweigert-position", "an"));
    ASSERT_TRUE(setze("max-groesse", "800x600"));
    ASSERT_TRUE(setze("verzoegerung", "2s"));
    const auto& v = b.apps.at("com.apple.mail");
    EXPECT_TRUE(v.haengt);
    EXPECT_TRUE(v.verweigert_groesse);
    EXPECT_TRUE(v.verweigert_position);
    ASSERT_TRUE(v.max_groesse);
    EXPECT_EQ(v.max_groesse->w, 800);
    EXPECT_EQ(v.max_groesse->h, 600);
    EXPECT_EQ(v.verzoegerung, 2s);

    // The multiplication sign is accepted as well as the letter x, and a second value replaces the
    // first.
    ASSERT_TRUE(setze("max-groesse", "640×480"));
    EXPECT_EQ(b.apps.at("com.apple.mail").max_groesse->w, 640);
    ASSERT_TRUE(setze("haengt", "aus"));
    // For settings that carry a value, "aus" removes it: the size limit becomes empty and the
    // delay zero.
    ASSERT_TRUE(setze("max-groesse", "aus"));
    ASSERT_TRUE(setze("verzoegerung", "aus"));
    EXPECT_FALSE(b.apps.at("com.apple.mail").haengt);
    EXPECT_FALSE(b.apps.at("com.apple.mail").max_groesse);
    EXPECT_EQ(b.apps.at("com.apple.mail").verzoegerung, ffi::Dauer::zero());
    EXPECT_TRUE(b.apps.at("com.apple.mail").verweigert_groesse) << "der Rest bleibt";

    // Refused are a size with one number, with a zero or with letters, a delay that is no
    // duration, a switch value other than on or off, and an unknown name.
    const std::pair<const char*, const char*> falsch[] = {
        {"max-groesse", "800"}, {"max-groesse", "0x600"}, {"max-groesse", "axb"},
        {"verzoegerung", "bald"}, {"haengt", "ja"}, {"fliegt", "an"},
    };
    for (auto [name, wert] : falsch) {
        EXPECT_FALSE(setze(name, wert)) << name << " " << wert;
    }
    // The app is looked up before anything is stored, so the map gains no entry for an unknown
    // one.
    EXPECT_FALSE(sim::verhalten_setzen(w, b, "com.example.fehlt", "haengt", "an"));
    EXPECT_EQ(b.apps.size(), 1u) << "keine Einträge für Fehlversuche";
    EXPECT_TRUE(b.apps.at("com.apple.mail").verweigert_groesse);
}

TEST(SimStoerungen, ScriptLinesSwitchAFaultMidRun) {
    simtest::Mac mac;
    sim::Ui& ui = mac.ui;
    // Works on the same Welt, Ui, Bedienung and runtime as the simulated Mac, so a line takes
    // effect on the running scene.
    sim::Skript skript(mac.welt, ui, mac.bedienung, *mac.rt, [] {});
    // Returns whether the line was accepted; the text for a refused line goes into fehler().
    EXPECT_TRUE(skript.zeile("stoerung kurzbefehl-aus an"));
    mac.ausfuehren([&] {
        ctrl_rechts();
        ffi::sleep(1s);
    });
    EXPECT_EQ(mac.gezeigt(1), 11);
    // The text after "#" is ignored. The same key press that had no effect before now moves
    // display 1 from Space 11 to 12, so the fault acts only while it is switched on.
    EXPECT_TRUE(skript.zeile("stoerung kurzbefehl-aus aus  # wieder an"));
    mac.ausfuehren([&] {
        ctrl_rechts();
        ffi::sleep(1s);
    });
    EXPECT_EQ(mac.gezeigt(1), 12);

    EXPECT_TRUE(skript.zeile("app-verhalten com.apple.Safari haengt"));
    EXPECT_TRUE(mac.bedienung.apps.at("com.apple.Safari").haengt);
    // One value too many, a missing setting and an unknown name. Each refused line adds one
    // message, in the order of the lines.
    EXPECT_FALSE(skript.zeile("stoerung kurzbefehl-aus an zu-viel"));
    EXPECT_FALSE(skript.zeile("app-verhalten com.apple.Safari"));
    EXPECT_FALSE(skript.zeile("stoerung gibt-es-nicht"));
    ASSERT_EQ(skript.fehler().size(), 3u);
    EXPECT_EQ(skript.fehler()[0], "stoerung: 1 bis 2 Angaben erwartet: stoerung NAME [an|aus|WERT]");
    EXPECT_TRUE(skript.fehler()[2].starts_with("unbekannte Störung gibt-es-nicht")) << skript.fehler()[2];
    // The line with the extra word is refused as a whole: its "an" did not take effect.
    EXPECT_FALSE(mac.bedienung.stoerungen.kurzbefehl_aus);
}

}  // namespace

namespace {

// The read-only support folder covers everything below it, "profiles/" included, and nothing
// beside it.
TEST(SimDatei, SchreibgeschuetzterOrdnerMitAllemDarunter) {
    // The process id in the name keeps test processes that run at the same time apart.
    const auto basis = std::filesystem::temp_directory_path() / ("kavolind-sim-datei-" + std::to_string(::getpid()));
    // Created before the plan is set, so the calls below fail because of the write protection and
    // not because a folder is missing.
    std::filesystem::create_directories(basis / "support" / "profiles");
    sim::datei::Fehlerplan plan;
    plan.schreibgeschuetzt = basis / "support";
    sim::datei::setzen(plan);
    auto in_support = ffi::datei::oeffnen_neu(basis / "support" / "layout.json.tmp");
    auto in_profiles = ffi::datei::oeffnen_neu(basis / "support" / "profiles" / "Arbeit.json.tmp");
    // Creating a folder is refused like opening a new file.
    auto neuer_ordner = ffi::datei::ordner_anlegen(basis / "support" / "profiles" / "neu");
    auto daneben = ffi::datei::oeffnen_neu(basis / "daneben.tmp");
    // Reset before the first check: the plan applies outside this function, and an assertion that
    // ends the test early would otherwise leave it in force for later tests.
    sim::datei::zuruecksetzen();
    EXPECT_FALSE(in_support);
    EXPECT_FALSE(in_profiles);
    EXPECT_FALSE(neuer_ordner);
    // Must hold before the handle is used and closed on the next line.
    ASSERT_TRUE(daneben);
    ffi::datei::schliessen(*daneben);
    std::filesystem::remove_all(basis);
}

}  // namespace
