/*
 * Converts the "displays" array of a snapshot into typed records, field by field, so that a member
 * of the wrong type leaves only its own field unset. `lesen` checks the document and passes the
 * array to `aus`; `oder_leer` turns an error of either into an empty list. The lookups then scan
 * that list from the front.
 */
#include "monitorliste.h"

#include <nlohmann/json.hpp>

#include "json_zahl.h"
#include "restore_lesen.h"
#include "text.h"

namespace monitorliste {

using json = nlohmann::json;

namespace {

std::optional<std::string> text_von(const json& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

std::optional<bool> wahrheit_von(const json& v) {
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
}

Monitor monitor_aus(const json& d) {
    Monitor m;
    if (!d.is_object()) return m;
    using json_zahl::feld;
    m.uuid = text_von(feld(d, "uuid"));
    m.name = text_von(feld(d, "name"));
    m.aktiv = wahrheit_von(feld(d, "active"));
    m.schlafend = wahrheit_von(feld(d, "asleep"));
    // Compared with JSON true, so a number 1 or the text "true" gives false; unlike `aktiv`, this
    // field has no unknown state.
    m.haupt = feld(d, "main") == json(true);
    m.rahmen = restore::rect(feld(d, "bounds"));
    m.hersteller = json_zahl::als_u64(feld(d, "vendor"));
    m.modell = json_zahl::als_u64(feld(d, "model"));
    m.seriennummer = json_zahl::als_u64(feld(d, "serial"));
    m.spiegelt = text_von(feld(d, "mirrors"));
    // The object check keeps an absent "visible" apart from a rectangle of zeros, which `rahmen`
    // above does not do.
    if (const json& v = feld(d, "visible"); v.is_object()) m.sichtbar = restore::rect(v);
    return m;
}

}  // namespace

std::expected<Liste, std::string> aus(const json& displays) {
    if (!displays.is_array()) return std::unexpected(std::string("Monitorliste ist keine Liste"));
    Liste r;
    r.reserve(displays.size());
    for (const json& d : displays) r.push_back(monitor_aus(d));
    return r;
}

std::expected<Liste, std::string> lesen(const json& snap) {
    // `contains` has to come first: on a const document, `[]` with a missing key is undefined
    // behaviour in nlohmann::json.
    if (!snap.is_object() || !snap.contains("displays")) return std::unexpected(std::string("Monitorliste fehlt"));
    return aus(snap["displays"]);
}

Liste oder_leer(const json& snap) { return lesen(snap).value_or(Liste{}); }

// The result points into `liste`, so it holds only while that list lives and is not changed.
const Monitor* mit_uuid(const Liste& liste, std::string_view uuid) {
    for (const Monitor& m : liste)
        if (m.uuid == uuid) return &m;
    return nullptr;
}

std::string name_oder_kurz(const Liste& liste, std::string_view uuid) {
    if (const Monitor* m = mit_uuid(liste, uuid); m && m->name) return *m->name;
    return text::kuerzen(uuid, 8);
}

}  // namespace monitorliste
