// The operating side's faults and the applications' behaviour as a scenario file gives them.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/bedienung.h"
#include "sim/welt.h"

namespace sim {

using json = nlohmann::json;

namespace {

using Ergebnis = std::expected<void, std::string>;

// A flag: absent or null leaves `ziel` as it is.
Ergebnis flagge(const json& o, const char* key, bool& ziel, const std::string& wo) {
    // An absent key and an explicit null both count as not given, so the target keeps whatever it
    // held before; only a value of another type is an error.
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return {};
    if (!it->is_boolean()) return std::unexpected(fmt::format("{}: \"{}\" ist kein Wahrheitswert", wo, key));
    ziel = it->get<bool>();
    return {};
}

// Same rule for absent and null as in flagge. Since a negative number is refused, a caller can
// start the target at -1 and afterwards tell "not given" (still -1) from a given 0.
Ergebnis zahl(const json& o, const char* key, double& ziel, const std::string& wo) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return {};
    if (!it->is_number() || it->get<double>() < 0)
        return std::unexpected(fmt::format("{}: \"{}\" ist keine nicht-negative Zahl", wo, key));
    ziel = it->get<double>();
    return {};
}

// A process by pid (number) or bundle id (text) among the world's applications.
std::expected<std::int32_t, std::string> prozess(const json& v, const Welt& w, const std::string& wo) {
    if (v.is_number_integer()) {
        // Read as 64 bits first so that a number too large for a pid is reported rather than cut
        // down. A pid is only checked for its range here, not looked up among the applications.
        const auto pid = v.get<std::int64_t>();
        if (pid < 0 || pid > INT32_MAX) return std::unexpected(fmt::format("{}: keine pid: {}", wo, pid));
        return static_cast<std::int32_t>(pid);
    }
    if (v.is_string()) {
        // With several applications of the same bundle id the first in the world's order wins. An
        // application without a bundle id cannot match a text.
        for (const App& a : w.apps)
            if (a.bundle == v.get<std::string>()) return a.pid;
        return std::unexpected(fmt::format("{}: keine App {}", wo, v.get<std::string>()));
    }
    return std::unexpected(fmt::format("{}: eine pid oder eine Bundle-Id erwartet", wo));
}

// A display by UUID (text) or id (number).
std::expected<std::uint32_t, std::string> display(const json& v, const Welt& w, const std::string& wo) {
    for (const Display& d : w.displays) {
        if (v.is_string() && d.uuid == v.get<std::string>()) return d.id;
        // Only an unsigned number is compared, so a negative id such as -1 falls through to the
        // error below.
        if (v.is_number_unsigned() && d.id == v.get<std::uint64_t>()) return d.id;
    }
    return std::unexpected(fmt::format("{}: kein Display {}", wo, v.dump()));
}

// Fills the caller's copy of the faults. On an error some fields may already be set, which does no
// harm because aus_json then drops that copy. Keys not named here are passed over without an
// error.
Ergebnis stoerungen_lesen(const json& st, const Welt& w, BedienStoerungen& s) {
    const std::string wo = "faults";
    if (!st.is_object()) return std::unexpected("Szenario: \"faults\" ist kein Objekt");
    for (auto [key, ziel] : {std::pair{"shortcut_off", &s.kurzbefehl_aus}, std::pair{"screen_locked", &s.bildschirm_gesperrt},
                             std::pair{"not_trusted", &s.nicht_vertraut},
                             std::pair{"stale_permission", &s.vertrauen_veraltet},
                             std::pair{"mission_control_does_not_open", &s.mc_oeffnet_nicht},
                             std::pair{"mission_control_does_not_close", &s.mc_schliesst_nicht},
                             std::pair{"mission_control_add_does_nothing", &s.mc_knopf_tut_nichts}})
        if (auto r = flagge(st, key, *ziel, wo); !r) return r;
    if (auto it = st.find("secure_input"); it != st.end() && !it->is_null()) {
        auto pid = prozess(*it, w, wo + ".secure_input");
        if (!pid) return std::unexpected(pid.error());
        s.sichere_eingabe = *pid;
    }
    if (auto it = st.find("display_stays_asleep"); it != st.end() && !it->is_null()) {
        if (!it->is_array()) return std::unexpected("faults: \"display_stays_asleep\" ist keine Liste");
        for (std::size_t i = 0; i < it->size(); ++i) {
            auto id = display((*it)[i], w, fmt::format("faults.display_stays_asleep[{}]", i));
            if (!id) return std::unexpected(id.error());
            // Adds to the set: displays already in it from an earlier state stay asleep too.
            s.bleibt_schlafend.insert(*id);
        }
    }
    return {};
}

// Writes field by field into the given behaviour, so keys that are not given leave earlier
// settings alone. It relies on the caller to throw the target away after an error.
Ergebnis verhalten_lesen(const json& v, AppVerhalten& a, const std::string& wo) {
    if (!v.is_object()) return std::unexpected(wo + " ist kein Objekt");
    for (auto [key, ziel] : {std::pair{"hangs", &a.haengt}, std::pair{"refuses_size", &a.verweigert_groesse},
                             std::pair{"refuses_position", &a.verweigert_position}})
        if (auto r = flagge(v, key, *ziel, wo); !r) return r;
    if (auto m = v.find("max_size"); m != v.end() && !m->is_null()) {
        if (!m->is_object()) return std::unexpected(wo + ": \"max_size\" ist kein Objekt");
        // Zero stands for "not given": {"w": 800} leaves h at 0 and is refused below, as is an
        // explicit 0.
        CGSize g{0, 0};
        if (auto r = zahl(*m, "w", g.w, wo + ".max_size"); !r) return r;
        if (auto r = zahl(*m, "h", g.h, wo + ".max_size"); !r) return r;
        if (!(g.w > 0 && g.h > 0)) return std::unexpected(wo + ".max_size: \"w\" und \"h\" sind nötig");
        a.max_groesse = g;
    }
    // -1 means no delay was given. A given 0 passes the test below and overwrites an earlier
    // delay, while 0.25 becomes a quarter of a second.
    double sekunden = -1;
    if (auto r = zahl(v, "delay", sekunden, wo); !r) return r;
    if (sekunden >= 0)
        a.verzoegerung = std::chrono::duration_cast<ffi::Dauer>(std::chrono::duration<double>(sekunden));
    return {};
}

}  // namespace

// The key of the behaviour map: the bundle id, or the name where there is none. Processes with the
// same key therefore share one behaviour. Reading a scenario and looking up by pid both go through
// here and must agree.
std::string verhaltens_schluessel(const App& a) { return a.bundle.value_or(a.name); }

// Null when the world has no application with this pid or nothing was set for it. The pointer
// leads into the map apps, so it must not be kept once aus_json has replaced that map.
const AppVerhalten* Bedienung::verhalten_von(const Welt& w, std::int32_t pid) const {
    const App* a = w.app(pid);
    if (!a) return nullptr;
    auto it = apps.find(verhaltens_schluessel(*a));
    return it == apps.end() ? nullptr : &it->second;
}

// Starts from the current settings and lays the scenario's over them, so a second call adds to the
// first rather than beginning anew.
std::expected<void, std::string> Bedienung::aus_json(const nlohmann::json& szenario, const Welt& w) {
    if (!szenario.is_object()) return std::unexpected("Szenario: kein Objekt");
    // Read into copies first, so that a mistake changes nothing.
    BedienStoerungen s = stoerungen;
    auto verhalten = apps;
    if (auto st = szenario.find("faults"); st != szenario.end() && !st->is_null())
        if (auto r = stoerungen_lesen(*st, w, s); !r) return r;
    if (auto as = szenario.find("apps"); as != szenario.end() && as->is_array()) {
        // The world keeps the scenario's applications in their order (the system's own processes
        // it adds come after them).
        if (as->size() > w.apps.size()) return std::unexpected("Szenario: \"apps\" passt nicht zur Welt");
        // The index ties a scenario entry to its application, so entries skipped below still use
        // up their place: a behaviour at apps[2] goes to w.apps[2] even if apps[1] is no object.
        for (std::size_t i = 0; i < as->size(); ++i) {
            const json& a = (*as)[i];
            if (!a.is_object()) continue;
            auto v = a.find("behaviour");
            if (v == a.end() || v->is_null()) continue;
            // Creates the entry if there is none yet, otherwise continues with the one copied from
            // the current settings.
            AppVerhalten& ziel = verhalten[verhaltens_schluessel(w.apps[i])];
            if (auto r = verhalten_lesen(*v, ziel, fmt::format("apps[{}].behaviour", i)); !r) return r;
        }
    }
    Zeiten z = zeiten;
    double animation = -1;
    if (auto r = zahl(szenario, "switch_animation", animation, "Szenario"); !r) return r;
    if (animation >= 0) {
        // A given 0 gets past zahl but stops here; a missing key is still -1 and skips the block,
        // leaving the current time.
        if (animation < 0.05 || animation > 5)
            return std::unexpected("Szenario: \"switch_animation\" muss zwischen 0.05 und 5 Sekunden liegen");
        z.animation = std::chrono::duration_cast<ffi::Dauer>(std::chrono::duration<double>(animation));
    }
    // Every check lies above this point, so the three members change together or not at all.
    stoerungen = std::move(s);
    apps = std::move(verhalten);
    zeiten = z;
    return {};
}

}  // namespace sim
