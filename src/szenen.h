// Scenes: named sets of app rules (and an optional profile) that hold while one particular set
// of monitors is connected. The monitor set, the scene record, the scene file `szenen.json`
// with its backups in "Sicherungen", the process-wide active monitor set, and the migration of
// the rule file of earlier versions.
//
// Any thread; nothing throws. Every change reads the file strictly first and stops on its
// error, so a file that cannot be read completely is never overwritten. `AKTIV` has its own
// lock, held only to copy the value in or out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "monitorliste.h"
#include "regeln.h"
#include "status.h"

// A set of monitors: display UUIDs sorted by bytes without duplicates, and their names.
struct Satz {
    std::vector<std::string> monitore;
    std::vector<std::string> namen;  // parallel to `monitore`
    // The displays themselves, parallel to `monitore`: what knows them beyond their UUIDs.
    monitorliste::Liste geraete;

    // From a snapshot's "displays": the active displays with a string UUID.
    static Satz aus(const nlohmann::json& displays);
    static Satz aktuell();
    // The names joined with " + "; "Ohne Monitor" for an empty set.
    std::string standardname() const;

    // Names do not count.
    bool operator==(const Satz& o) const { return monitore == o.monitore; }
};

struct Szene {
    std::string name;
    std::vector<std::string> monitore;  // sorted
    std::vector<std::string> monitor_namen;
    std::vector<Regel> regeln;  // sorted by lower-cased `app`, one per bundle
    std::optional<std::string> profil;
    // The displays of the set as they were when the scene was made ("monitor_geraete"; empty in
    // scenes of earlier versions, which then fit by UUIDs alone).
    monitorliste::Liste geraete;

    // The same UUIDs, or each of the scene's displays is one of the set's under another UUID
    // (back on another port, or identical monitors that traded UUIDs).
    bool passt(const Satz& s) const;
    // The names joined with " + ", or "{} Monitore" without names.
    std::string monitore_text() const;
    nlohmann::json als_json() const;
    // Nothing when "name" is not a string.
    static std::optional<Szene> aus_json(const nlohmann::json& j);

    bool operator==(const Szene&) const = default;
};

namespace szenen {

extern Geteilt<std::optional<Satz>> AKTIV;
std::optional<Satz> aktiv();
void aktiv_setzen(std::optional<Satz> s);
// The active set, or the connected one before the first switch.
Satz gueltiger_satz();
// No active set and no file read yet (a driver that starts the program again in one process).
void zuruecksetzen();

std::filesystem::path datei();        // support folder/szenen.json
std::filesystem::path sicherungen();  // support folder/Sicherungen
std::filesystem::path alte_regeln();  // support folder/regeln.json

// Files larger than this are refused without being read (about 20,000 rules).
inline constexpr std::uintmax_t HOECHSTENS_BYTES = 4u << 20;

// Errors: "{path} ist beschädigt ({detail}) und bleibt unverändert", "{path} ist zu groß ({} MB,
// höchstens 4 MB) und bleibt unverändert". A missing file is empty.
std::expected<std::vector<Szene>, std::string> lesen(const std::filesystem::path& pfad);
// The scenes of `datei()` as `lesen` gives them, read again only when the file changed (another
// file, size or modification time).
std::expected<std::vector<Szene>, std::string> laden_geprueft();
// The scenes, or none while the file cannot be read.
std::vector<Szene> laden();
// Backs the present file up, then writes the list atomically.
std::expected<void, std::string> schreiben(const std::vector<Szene>& liste);

std::optional<Szene> gueltige();
std::vector<Regel> gueltige_regeln();

// A new scene for set `s` (nothing written). Errors: "Kein Monitor aktiv",
// "Für diese Monitore gibt es schon eine Szene".
std::expected<Szene, std::string> neue(const std::vector<Szene>& liste, const Satz& s,
                                       const std::optional<std::string>& name);
// Creates and stores a scene; its name.
std::expected<std::string, std::string> anlegen(const Satz& s, const std::optional<std::string>& name);
std::expected<void, std::string> loeschen(const std::string& name);
std::expected<void, std::string> profil_setzen(const std::string& name, const std::optional<std::string>& profil);

// Edits the rules of the scene in force (created under its default name when none fits),
// sorts them and writes the file; the scene's name.
using RegelAenderung = std::function<void(std::vector<Regel>&)>;
std::expected<std::string, std::string> regeln_aendern(const RegelAenderung& aenderung);

// Sorts stably by the lower-cased `app` (compared by bytes).
void sortieren(std::vector<Regel>& regeln);

struct Umgestellt {
    std::string name;
    std::size_t anzahl = 0;
};
// Moves the rules of an old `regeln.json` into a first scene for `s`; nothing when there is
// nothing to do.
std::expected<std::optional<Umgestellt>, std::string> umstellen(const Satz& s);

}  // namespace szenen
