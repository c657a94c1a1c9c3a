#include "snapshot.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ffi/bildschirme.h"
#include "ffi/fensterserver.h"
#include "ffi/laufzeit.h"
#include "ffi/sitzung.h"
#include "ffi/skylight.h"
#include "ffi/workspace.h"
#include "ax.h"
#include "json_zahl.h"
#include "log.h"
#include "monitorliste.h"
#include "text.h"
#include "zeit.h"

namespace snapshot {

using json = nlohmann::json;

namespace {

constexpr std::uint32_t MAX_DISPLAYS = 32;
// Window-list option: everything but desktop elements, so that windows on other desktops and
// minimised windows are listed too.
constexpr std::uint32_t OHNE_SCHREIBTISCH = ffi::cg::kCGWindowListExcludeDesktopElements;
constexpr double MIN_KANTE = 100;

// What the screen objects leave of a display for windows: the menu bar and the Dock, as
// insets from its frame (they stay when the display moves in the arrangement).
struct Raender {
    double links = 0, oben = 0, rechts = 0, unten = 0;
};

// Display UUID -> localised name and insets; filled on the main thread, read from any thread.
struct Namen {
    std::mutex m;
    std::map<std::string, std::string> namen;
    std::map<std::string, Raender> raender;
};
Namen SCREEN_NAMES;

json kopie(const json& o, const char* key) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    return it == o.end() ? json(nullptr) : *it;
}

json fenster_bounds(const json& eintrag) {
    const json& b = json_zahl::feld(eintrag, "kCGWindowBounds");
    json r = json::object();
    r.emplace("h", json_zahl::feld(b, "Height"));
    r.emplace("w", json_zahl::feld(b, "Width"));
    r.emplace("x", json_zahl::feld(b, "X"));
    r.emplace("y", json_zahl::feld(b, "Y"));
    return r;
}

// The member `key` of the object moved out of it; null when it has none.
json nimm(json& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? json(nullptr) : std::move(*it);
}

// Titles the window list left out, as accessibility reads them: one query per process, and only
// windows it reaches (on a shown desktop, minimised, or on every desktop) get one. A window
// without a readable title keeps null.
void titel_ergaenzen(json& fenster, const std::map<std::int32_t, std::vector<std::size_t>>& ohne_namen) {
    for (const auto& [pid, stellen] : ohne_namen) {
        std::unordered_map<std::uint32_t, std::string> titel;
        for (const AxWindow& a : ax::app_windows(pid))
            if (std::string t = a.element.text("AXTitle"); !t.empty()) titel.emplace(a.id, std::move(t));
        if (titel.empty()) continue;
        for (const std::size_t i : stellen) {
            const auto nummer = json_zahl::als_u64(fenster[i]["id"]);
            if (!nummer) continue;
            if (auto it = titel.find(static_cast<std::uint32_t>(*nummer)); it != titel.end()) fenster[i]["title"] = it->second;
        }
    }
}

bool gross_genug(const json& bounds);

// Stage Manager lists the windows of the applications off stage as thumbnails in its strip, not
// on screen and too small for a layout; accessibility still reports their real frames. Such a
// window (one accessibility reaches: on a shown desktop) is recorded with that frame and counts
// as shown: the user did not hide it. One query per process; the others are left out.
void neben_der_buehne(json& fenster, const std::map<std::int32_t, std::vector<std::size_t>>& miniaturen) {
    std::vector<std::size_t> weg;
    for (const auto& [pid, stellen] : miniaturen) {
        std::unordered_map<std::uint32_t, AxWindow> erreichbar;
        for (AxWindow& a : ax::app_windows(pid)) erreichbar.emplace(a.id, std::move(a));
        for (const std::size_t i : stellen) {
            const auto nummer = json_zahl::als_u64(fenster[i]["id"]);
            const auto it = nummer ? erreichbar.find(static_cast<std::uint32_t>(*nummer)) : erreichbar.end();
            std::optional<CGRect> f;
            if (it != erreichbar.end() && !it->second.element.flag("AXMinimized").value_or(false)) f = it->second.frame();
            if (!f || !gross_genug(rect_json(*f))) {
                weg.push_back(i);
                continue;
            }
            fenster[i]["bounds"] = rect_json(*f);
            fenster[i]["onscreen"] = true;
        }
    }
    std::ranges::sort(weg, std::greater<>());
    for (const std::size_t i : weg) fenster.erase(i);
}

// Whether Stage Manager is on; says so in the log when it was off before (or not asked yet).
std::atomic<bool> BUEHNE_GEMELDET{false};
bool stage_manager() {
    const bool an = ffi::sitzung::einstellung("com.apple.WindowManager", "GloballyEnabled").value_or(false);
    if (!an)
        BUEHNE_GEMELDET = false;
    else if (!BUEHNE_GEMELDET.exchange(true))
        log("Stage Manager ist an: Fenster neben der Bühne werden über die Bedienungshilfen gelesen");
    return an;
}

bool gross_genug(const json& bounds) {
    auto w = json_zahl::als_f64(bounds["w"]);
    auto h = json_zahl::als_f64(bounds["h"]);
    return w && h && *w > MIN_KANTE && *h > MIN_KANTE;
}

}  // namespace

json cf_to_json_owned(ffi::cf::Objekt o) {
    if (!o) return nullptr;
    json r;
    if (!ffi::cf::json_tauglich(o)) {
        r = ffi::cf::beschreibung(o);
    } else if (auto bytes = ffi::cf::json_bytes(o); !bytes) {
        r = fmt::format("json error: {}", bytes.error());
    } else if (auto wert = json_zahl::parse(*bytes)) {
        r = std::move(*wert);
    }
    ffi::cf::freigeben(o);
    return r;
}

json rect_json(const CGRect& r) {
    auto f = [](double d) { return std::isfinite(d) ? json(d) : json(nullptr); };
    return json{{"h", f(r.h)}, {"w", f(r.w)}, {"x", f(r.x)}, {"y", f(r.y)}};
}

std::optional<std::string> display_uuid(std::uint32_t display) {
    ffi::cf::Objekt uuid = ffi::cg::display_create_uuid(display);
    if (!uuid) return std::nullopt;
    std::optional<std::string> text = ffi::cf::uuid_text(uuid);
    ffi::cf::freigeben(uuid);
    return text;
}

std::optional<std::string> screen_name(std::uint32_t display) {
    auto uuid = display_uuid(display);
    if (!uuid) return std::nullopt;
    std::lock_guard lk(SCREEN_NAMES.m);
    auto it = SCREEN_NAMES.namen.find(*uuid);
    if (it == SCREEN_NAMES.namen.end()) return std::nullopt;
    return it->second;
}

void refresh_screen_names() {
    std::map<std::string, std::string> neu;
    std::map<std::string, Raender> raender;
    for (const ffi::appkit::Bildschirm& b : ffi::appkit::screens()) {
        if (!b.nummer) continue;
        auto uuid = display_uuid(static_cast<std::uint32_t>(*b.nummer));
        if (!uuid) continue;
        neu[*uuid] = b.name;
        // Both frames count upwards from the bottom left.
        raender[*uuid] = Raender{b.visible.x - b.frame.x, (b.frame.y + b.frame.h) - (b.visible.y + b.visible.h),
                                 (b.frame.x + b.frame.w) - (b.visible.x + b.visible.w), b.visible.y - b.frame.y};
    }
    std::lock_guard lk(SCREEN_NAMES.m);
    SCREEN_NAMES.namen.swap(neu);
    SCREEN_NAMES.raender.swap(raender);
}

void zuruecksetzen() {
    {
        std::lock_guard lk(SCREEN_NAMES.m);
        SCREEN_NAMES.namen.clear();
        SCREEN_NAMES.raender.clear();
    }
    BUEHNE_GEMELDET = false;
}

json displays() {
    std::vector<std::uint32_t> aktive;
    if (auto a = ffi::cg::active_display_list(MAX_DISPLAYS)) aktive = std::move(*a);
    auto online = ffi::cg::online_display_list(MAX_DISPLAYS);
    json r = json::array();
    if (!online) return r;
    const std::uint32_t main_id = ffi::cg::main_display_id();
    for (std::uint32_t id : *online) {
        auto uuid = display_uuid(id);
        auto name = screen_name(id);
        // A mirroring display is online but not active: it is named by the display it shows.
        std::optional<std::string> gespiegelt;
        if (const std::uint32_t ziel = ffi::cg::display_mirrors_display(id)) gespiegelt = display_uuid(ziel);
        const CGRect rahmen = ffi::cg::display_bounds(id);
        json sichtbar = nullptr;
        if (uuid) {
            std::lock_guard lk(SCREEN_NAMES.m);
            if (auto it = SCREEN_NAMES.raender.find(*uuid); it != SCREEN_NAMES.raender.end()) {
                const Raender& r = it->second;
                sichtbar = rect_json(CGRect{rahmen.x + r.links, rahmen.y + r.oben, rahmen.w - r.links - r.rechts,
                                            rahmen.h - r.oben - r.unten});
            }
        }
        r.push_back(json{
            {"active", std::ranges::find(aktive, id) != aktive.end()},
            {"asleep", ffi::cg::display_is_asleep(id)},
            {"bounds", rect_json(rahmen)},
            {"id", id},
            {"main", id == main_id},
            {"mirrors", gespiegelt ? json(*gespiegelt) : json(nullptr)},
            {"model", ffi::cg::display_model_number(id)},
            {"name", name ? json(*name) : json(nullptr)},
            {"online", ffi::cg::display_is_online(id)},
            {"pixels", json::array({ffi::cg::display_pixels_wide(id), ffi::cg::display_pixels_high(id)})},
            {"rotation", ffi::cg::display_rotation(id)},
            {"serial", ffi::cg::display_serial_number(id)},
            {"uuid", uuid ? json(*uuid) : json(nullptr)},
            {"vendor", ffi::cg::display_vendor_number(id)},
            {"visible", std::move(sichtbar)},
        });
    }
    return r;
}

json managed_spaces() {
    const auto& sl = ffi::skylight::SL();
    if (!sl.main_connection || !sl.managed_display_spaces) return ffi::skylight::FEHLT;
    return cf_to_json_owned(sl.managed_display_spaces(sl.main_connection()));
}

json spaces_for_window(std::uint32_t window) {
    const auto& sl = ffi::skylight::SL();
    if (!sl.main_connection || !sl.spaces_for_windows) return nullptr;
    const std::int32_t verbindung = sl.main_connection();
    ffi::cf::Objekt nummern = ffi::cf::zahlen_array({static_cast<std::int64_t>(window)});
    ffi::cf::Objekt ergebnis = sl.spaces_for_windows(verbindung, ffi::skylight::ALLE_SPACES, nummern);
    ffi::cf::freigeben(nummern);
    return cf_to_json_owned(ergebnis);
}

json windows() {
    json liste = cf_to_json_owned(ffi::cg::window_list_copy(OHNE_SCHREIBTISCH, ffi::cg::kCGNullWindowID));
    if (!liste.is_array()) return liste;
    std::unordered_map<std::int32_t, json> bundles;  // per call: one query per process
    const std::int32_t selbst = ffi::sitzung::eigene_pid();
    const bool buehne = stage_manager();
    // With Stage Manager, the thumbnails of windows off stage, by process (read below).
    std::map<std::int32_t, std::vector<std::size_t>> miniaturen;
    // Windows listed without a name (the list gives other processes' titles only with the Screen
    // Recording permission), by process: their titles are read through accessibility below.
    std::map<std::int32_t, std::vector<std::size_t>> ohne_namen;
    json r = json::array();
    // The list is this call's own: texts move from its entries into the window records.
    for (json& e : liste) {
        if (!e.is_object()) continue;
        auto ebene = json_zahl::als_i64(json_zahl::feld(e, "kCGWindowLayer"));
        if (!ebene || *ebene != 0) continue;
        json bounds = fenster_bounds(e);
        const json& auf_schirm = json_zahl::feld(e, "kCGWindowIsOnscreen");
        const bool miniatur = buehne && !(auf_schirm.is_boolean() && auf_schirm.get<bool>());
        if (!gross_genug(bounds) && !miniatur) continue;

        // The program's own windows (help, about panel) are not part of the user's layout: a
        // restore neither keeps nor moves them.
        const auto pid = static_cast<std::int32_t>(json_zahl::als_i64(json_zahl::feld(e, "kCGWindowOwnerPID")).value_or(0));
        if (pid == selbst) continue;
        json prozess = nimm(e, "kCGWindowOwnerPID");
        auto b = bundles.find(pid);
        if (b == bundles.end()) {
            auto app = ffi::workspace::app_mit_pid(pid);
            json bundle = (app && app->bundle) ? json(*app->bundle) : json(nullptr);
            b = bundles.emplace(pid, std::move(bundle)).first;
        }
        const auto nummer = static_cast<std::uint32_t>(
            json_zahl::als_u64(json_zahl::feld(e, "kCGWindowNumber")).value_or(0));
        const json& sichtbar = json_zahl::feld(e, "kCGWindowIsOnscreen");
        json w = json::object();
        w.emplace("alpha", nimm(e, "kCGWindowAlpha"));
        w.emplace("app", nimm(e, "kCGWindowOwnerName"));
        w.emplace("bounds", std::move(bounds));
        w.emplace("bundle", b->second);
        w.emplace("id", nummer);
        w.emplace("onscreen", sichtbar.is_boolean() && sichtbar.get<bool>());
        w.emplace("pid", std::move(prozess));
        w.emplace("spaces", spaces_for_window(nummer));
        if (!e.contains("kCGWindowName")) ohne_namen[pid].push_back(r.size());
        if (!gross_genug(w["bounds"])) miniaturen[pid].push_back(r.size());
        w.emplace("title", nimm(e, "kCGWindowName"));
        r.push_back(std::move(w));
    }
    titel_ergaenzen(r, ohne_namen);
    neben_der_buehne(r, miniaturen);
    return r;
}

std::optional<bool> window_onscreen(std::uint32_t window) {
    json liste = cf_to_json_owned(ffi::cg::window_list_copy(ffi::cg::kCGWindowListOptionAll, ffi::cg::kCGNullWindowID));
    if (!liste.is_array()) return std::nullopt;
    for (const json& e : liste) {
        const json n = kopie(e, "kCGWindowNumber");
        if (!n.is_number_unsigned() || n.get<std::uint64_t>() != window) continue;
        const json s = kopie(e, "kCGWindowIsOnscreen");
        return s.is_boolean() && s.get<bool>();
    }
    return std::nullopt;
}

json take(std::string_view reason) {
    json s = json::object();
    s["ts"] = zeit::rfc3339_auto(ffi::wall_now());
    s["kind"] = "snapshot";
    s["reason"] = std::string(reason);
    s["displays"] = displays();
    s["spaces"] = managed_spaces();
    s["windows"] = windows();
    return s;
}

std::string summary(const json& snap) {
    const monitorliste::Liste ds = monitorliste::oder_leer(snap);
    const std::size_t d = ds.size();
    const auto a = static_cast<std::size_t>(std::ranges::count(ds, std::optional<bool>(true), &monitorliste::Monitor::aktiv));
    const auto s = static_cast<std::size_t>(std::ranges::count(ds, std::optional<bool>(true), &monitorliste::Monitor::schlafend));
    std::map<std::int64_t, std::size_t> je_space;
    std::size_t ohne = 0;
    const json fs = kopie(snap, "windows");
    if (fs.is_array()) {
        for (const json& f : fs) {
            const json sp = kopie(f, "spaces");
            std::optional<std::int64_t> erster;
            if (sp.is_array() && !sp.empty()) erster = json_zahl::als_i64(sp.front());
            if (erster)
                ++je_space[*erster];
            else
                ++ohne;
        }
    }
    std::vector<std::string> teile;
    const json spaces = kopie(snap, "spaces");
    if (spaces.is_array()) {
        for (const json& e : spaces) {
            const json kennung = kopie(e, "Display Identifier");
            std::string id = kennung.is_string() ? kennung.get<std::string>() : "?";
            std::optional<std::string> name;
            for (const monitorliste::Monitor& x : ds) {
                if (x.uuid == id && x.name) {
                    name = x.name;
                    break;
                }
            }
            std::string label = name ? *name : (id == "Main" ? id : text::kuerzen(id, 8));
            const auto aktuell = json_zahl::als_i64(kopie(kopie(e, "Current Space"), "ManagedSpaceID"));
            const json liste = kopie(e, "Spaces");
            std::vector<std::string> desks;
            if (liste.is_array()) {
                for (const json& sp : liste) {
                    const std::int64_t sid = json_zahl::als_i64(kopie(sp, "ManagedSpaceID")).value_or(-1);
                    const json typ = kopie(sp, "type");
                    const bool vollbild = json_zahl::als_i64(typ) == std::optional<std::int64_t>(4);
                    auto it = je_space.find(sid);
                    desks.push_back(fmt::format("{}{}{}", aktuell == sid ? "*" : "", vollbild ? "F" : "",
                                                it == je_space.end() ? 0 : it->second));
                }
            }
            teile.push_back(fmt::format("{}: {} Spaces [{}]", label, desks.size(), fmt::join(desks, " ")));
        }
    }
    return fmt::format("Monitore aktiv {}/{} (schlafend {}) | {} | ohne Space (minimiert/versteckt): {}", a, d,
                       s, fmt::join(teile, " | "), ohne);
}

}  // namespace snapshot
