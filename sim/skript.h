// The script runner of kavolind-sim: one command a line (docs/szenario-skript.md), acting as the
// user and the system on the active simulated Mac while the program runs on its runtime. It
// prints what the menu bar and the alerts show, and keeps the failed commands and checks.
//
// Driven from one thread (kavolind-sim's main, or a test); every command runs the runtime until
// it has taken effect. The world, toolkit, operating side and runtime belong to the caller and
// outlive the runner.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ffi/laufzeit.h"
#include "sim/welt.h"

namespace sim {

class Ui;
class Bedienung;
class Laufzeit;

// "500ms", "5s" (or "5"), "2m", "1h"; none for anything else.
std::optional<ffi::Dauer> dauer_aus_text(std::string_view t);

// The switch behind an on/off fault of the table (sim/stoerungsarten.h), for tests that check
// that a scenario's key and the script's name set the same fault; nothing for other names.
bool* stoerungs_schalter(Welt& w, Bedienung& b, std::string_view name);

// Switches a fault by its script name ("kurzbefehl-aus", "sichere-eingabe", ...): "an" / "aus"
// (no value: "an") for plain faults, a value for the others. Acts on the world and the operating
// side given; the caller holds `Welt::sperre()`. The error names the unknown fault or bad value.
std::expected<void, std::string> stoerung_setzen(Welt& w, Bedienung& b, std::string_view name,
                                                 std::optional<std::string_view> wert);
// Changes how the application with this bundle id answers accessibility calls ("haengt",
// "max-groesse", "verweigert-groesse", "verweigert-position", "verzoegerung").
std::expected<void, std::string> verhalten_setzen(Welt& w, Bedienung& b, std::string_view bundle,
                                                  std::string_view name, std::optional<std::string_view> wert);

// Makes the program's support folder refuse new files (or lifts that) through the simulated
// file system's faults, as the world's `support_schreibgeschuetzt` says.
void support_schutz_anwenden(const Welt& w);

// A script line split into words as the runner reads it ("…" keeps spaces, # starts a comment).
std::vector<std::string> skript_woerter(std::string_view zeile);

class Skript {
public:
    // `programm` is run as the program's main thread by `start`.
    Skript(Welt& w, Ui& ui, Bedienung& b, Laufzeit& rt, std::function<void()> programm);

    // Starts the program and lets it settle for a second.
    void start();
    // After the program has quit, starts it again as reopening the app does (a new process on
    // the same Mac and HOME) and lets it settle for a second; an error while it still runs.
    std::expected<void, std::string> neu_starten();
    // Carries out one line; false when the command was wrong or a check failed.
    bool zeile(const std::string& text);
    // The same, with the German reason when the command was wrong or a check failed.
    std::expected<void, std::string> ausfuehren(const std::string& text);
    // Collects the toolkit's own failures (call once at the end).
    void ende();
    // The failures, the first `MAX_FEHLER` of them (a long live session sends many), then one
    // line that says more followed.
    const std::vector<std::string>& fehler() const { return fehler_; }
    static constexpr std::size_t MAX_FEHLER = 100;

    // Write the state / the picture; a failure is collected in `fehler` (the runner's end).
    void schreibe_zustand(const std::string& pfad);
    // The state the `zustand` command writes (docs/szenario-skript.md, "State file").
    nlohmann::json zustand_json();
    // The log as written during this run.
    std::string protokoll() const;
    void schreibe_bild(const std::string& pfad, const std::string& titel);

private:
    std::expected<void, std::string> zustand_schreiben(const std::string& pfad);
    std::expected<void, std::string> bild_schreiben(const std::string& pfad, const std::string& titel);
    void zeige();
    std::expected<Display*, std::string> display(const std::string& uuid);
    // One command of the script: its name, how it is called, how many arguments it takes, one
    // line of help, and what it does (the error text when it fails).
    struct Befehl {
        std::string name;
        std::string aufruf;
        std::size_t min = 0;
        std::size_t max = 0;
        std::string hilfe;
        std::function<std::expected<void, std::string>(const std::vector<std::string>&)> ausfuehren;
    };
    std::vector<Befehl> befehle();
    std::expected<void, std::string> befehl(const std::vector<std::string>& w);
    void hilfe() const;
    void zeige_menue();
    void fenster_liste();
    std::expected<void, std::string> pruefe_zurueck();
    // The user's mouse at "X Y" (the command's two words after its name).
    std::expected<void, std::string> maus(std::string_view name, std::uint32_t typ, const std::vector<std::string>& w);

    Welt& welt_;
    Ui& ui_;
    Bedienung& bed_;
    Laufzeit& rt_;
    std::function<void()> programm_;
    std::vector<std::string> fehler_;
    void fehler_merken(std::string f);
    std::vector<Befehl> tabelle_;
    std::string letzte_zeile_;
    std::size_t alerts_ = 0;
    std::size_t protokoll_anfang_ = 0;  // size of the log when this run started
    bool beendet_gemeldet_ = false;
    // `Ui::aktivierungen` when the user last brought an application to the front (`vorne`).
    std::uint64_t aktivierungen_bei_vorne_ = 0;
};

}  // namespace sim
