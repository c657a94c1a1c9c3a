#include "restore_lesen.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json_zahl.h"
#include "spaces.h"
#include "text.h"

namespace restore {

using json = nlohmann::json;

namespace {

constexpr std::size_t LABEL_ZEICHEN = 40;

using json_zahl::feld;

std::string text_oder(const json& v, const char* sonst) {
    return v.is_string() ? v.get<std::string>() : std::string(sonst);
}

}  // namespace

std::string WinState::label() const {
    if (title.empty()) return app;
    return fmt::format("{} – {}", app, text::kuerzen(title, LABEL_ZEICHEN));
}

CGRect rect(const json& bounds) {
    auto zahl = [&](const char* k) { return json_zahl::als_f64(feld(bounds, k)).value_or(0); };
    return CGRect{zahl("x"), zahl("y"), zahl("w"), zahl("h")};
}

std::set<std::string> aktive_uuids(const json& snap) {
    std::set<std::string> r;
    const json& ds = feld(snap, "displays");
    if (!ds.is_array()) return r;
    for (const json& d : ds) {
        const json& u = feld(d, "uuid");
        if (feld(d, "active") == json(true) && u.is_string()) r.insert(u.get<std::string>());
    }
    return r;
}

std::vector<WinState> windows_of(const json& snap) {
    std::vector<WinState> r;
    const auto desktops = spaces::parse(feld(snap, "spaces"), feld(snap, "displays"));
    const json& fenster = feld(snap, "windows");
    if (!fenster.is_array()) return r;
    for (const json& f : fenster) {
        const json& sp = feld(f, "spaces");
        if (!sp.is_array() || sp.size() != 1) continue;
        const auto desktop = json_zahl::als_i64(sp.front());
        if (!desktop) continue;
        WinState w;
        bool gefunden = false;
        for (const auto& d : desktops) {
            auto it = std::ranges::find(d.ids, *desktop);
            if (it == d.ids.end()) continue;
            w.index = static_cast<std::size_t>(it - d.ids.begin());
            w.display = d.uuid;
            w.fullscreen = d.fullscreen[w.index];
            gefunden = true;
            break;
        }
        if (!gefunden) continue;
        const auto id = json_zahl::als_u64(feld(f, "id"));
        if (!id) continue;
        const auto pid = json_zahl::als_i64(feld(f, "pid"));
        if (!pid) continue;
        w.id = static_cast<std::uint32_t>(*id);
        w.pid = static_cast<std::int32_t>(*pid);
        w.app = text_oder(feld(f, "app"), "?");
        w.bundle = text_oder(feld(f, "bundle"), "");
        w.title = text_oder(feld(f, "title"), "");
        w.onscreen = feld(f, "onscreen") == json(true);
        w.rect = rect(feld(f, "bounds"));
        r.push_back(std::move(w));
    }
    return r;
}

}  // namespace restore
