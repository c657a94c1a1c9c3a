/*
 * Turns a stored layout into a flat list of windows, each tied to one display and a desktop
 * position on it. It works in three passes that build on each other: display names and the main
 * display, then the desktop ids of each display, then the windows looked up among those ids. Small
 * typed readers replace missing or mistyped values by defaults, so only an unreadable file or a
 * document that is not a JSON object is an error.
 */
#include "sim/gesichert.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace sim {

using json = nlohmann::json;

namespace {

std::filesystem::path home() {
    const char* h = std::getenv("HOME");
    return h ? std::filesystem::path(h) : std::filesystem::path();
}

// Returns a reference into `o` or to one shared null, so `o` must outlive the result. Null is
// accepted as `o` too, which lets lookups be nested without checks in between.
const json& feld(const json& o, const char* key) {
    static const json nichts;
    if (!o.is_object()) return nichts;
    auto it = o.find(key);
    return it == o.end() ? nichts : *it;
}

// A value written as 3.0 is a floating-point number in JSON terms and gives no result.
std::optional<std::int64_t> ganz(const json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

double zahl(const json& v) { return v.is_number() ? v.get<double>() : 0; }

std::string text(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

struct DisplayDesktops {
    std::string uuid;
    std::vector<std::int64_t> ids;
};

}  // namespace

std::filesystem::path support_ordner() { return home() / "Library" / "Application Support" / "Kavolind"; }
std::filesystem::path protokoll_datei() { return home() / "Library" / "Logs" / "Kavolind" / "app.log"; }

std::expected<std::vector<GesichertesFenster>, std::string> gesichertes_layout(const std::filesystem::path& datei) {
    std::ifstream in(datei, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("{}: nicht lesbar", datei.string()));
    std::stringstream ss;
    ss << in.rdbuf();
    // With exceptions switched off, broken text comes back as a discarded value, which the next
    // line tests.
    const json l = json::parse(ss.str(), nullptr, false);
    if (l.is_discarded() || !l.is_object()) return std::unexpected(fmt::format("{}: kein JSON-Objekt", datei.string()));

    std::map<std::string, std::string> namen;
    std::string haupt;
    // The conditional yields a temporary copy that lives as long as the loop; keep no references
    // to its elements afterwards.
    for (const json& d : feld(l, "displays").is_array() ? feld(l, "displays") : json::array()) {
        const std::string uuid = text(feld(d, "uuid"));
        if (uuid.empty()) continue;
        namen[uuid] = feld(d, "name").is_string() ? text(feld(d, "name")) : uuid;
        if (feld(d, "main") == json(true)) haupt = uuid;
    }
    std::vector<DisplayDesktops> desktops;
    for (const json& e : feld(l, "spaces").is_array() ? feld(l, "spaces") : json::array()) {
        DisplayDesktops dd;
        dd.uuid = text(feld(e, "Display Identifier"));
        // Needs `haupt` from the pass above. If no display was marked as main, the identifier
        // becomes empty and the entry is skipped.
        if (dd.uuid == "Main") dd.uuid = haupt;  // one shared set of desktops
        if (dd.uuid.empty()) continue;
        for (const json& s : feld(e, "Spaces").is_array() ? feld(e, "Spaces") : json::array())
            if (auto id = ganz(feld(s, "ManagedSpaceID"))) dd.ids.push_back(*id);
        desktops.push_back(std::move(dd));
    }

    std::vector<GesichertesFenster> r;
    for (const json& f : feld(l, "windows").is_array() ? feld(l, "windows") : json::array()) {
        const json& sp = feld(f, "spaces");
        // Windows on several desktops or on none have no single place to return to and are left
        // out.
        if (!sp.is_array() || sp.size() != 1) continue;
        const auto desktop = ganz(sp.front());
        const auto id = ganz(feld(f, "id"));
        if (!desktop || !id) continue;
        GesichertesFenster g;
        bool gefunden = false;
        // The first match wins. With A: [3,7] and B: [9], a window on 7 gets display A and index
        // 1, one on 9 gets B and index 0; an id found nowhere drops the window.
        for (const auto& dd : desktops)
            for (std::size_t i = 0; i < dd.ids.size() && !gefunden; ++i)
                if (dd.ids[i] == *desktop) {
                    g.display = dd.uuid;
                    g.index = i;
                    gefunden = true;
                }
        if (!gefunden) continue;
        g.id = static_cast<std::uint32_t>(*id);
        g.pid = static_cast<std::int32_t>(ganz(feld(f, "pid")).value_or(0));
        g.app = feld(f, "app").is_string() ? text(feld(f, "app")) : "?";
        g.bundle = text(feld(f, "bundle"));
        g.titel = text(feld(f, "title"));
        g.display_name = namen.contains(g.display) ? namen[g.display] : g.display;
        const json& b = feld(f, "bounds");
        // Missing or non-numeric coordinates become 0, so a window without bounds is kept with an
        // empty rectangle.
        g.rect = CGRect{zahl(feld(b, "x")), zahl(feld(b, "y")), zahl(feld(b, "w")), zahl(feld(b, "h"))};
        r.push_back(std::move(g));
    }
    return r;
}

}  // namespace sim
