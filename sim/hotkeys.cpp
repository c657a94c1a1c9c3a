// The simulated hot-key service (see hotkeys.h) and the port functions of src/ffi/hotkeys.h.
#include "sim/hotkeys.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ffi/laufzeit.h"
#include "sim/ui.h"

namespace sim {

namespace {

namespace c = ffi::carbon;

struct Name {
    std::string_view name;
    std::uint32_t code;
};
// Virtual key codes of an ANSI keyboard.
constexpr std::array<Name, 48> TASTEN = {{
    {"a", 0x00},      {"s", 0x01},     {"d", 0x02},      {"f", 0x03},    {"h", 0x04},     {"g", 0x05},
    {"z", 0x06},      {"x", 0x07},     {"c", 0x08},      {"v", 0x09},    {"b", 0x0B},     {"q", 0x0C},
    {"w", 0x0D},      {"e", 0x0E},     {"r", 0x0F},      {"y", 0x10},    {"t", 0x11},     {"1", 0x12},
    {"2", 0x13},      {"3", 0x14},     {"4", 0x15},      {"6", 0x16},    {"5", 0x17},     {"9", 0x19},
    {"7", 0x1A},      {"8", 0x1C},     {"0", 0x1D},      {"o", 0x1F},    {"u", 0x20},     {"i", 0x22},
    {"p", 0x23},      {"return", 0x24}, {"l", 0x25},     {"j", 0x26},    {"k", 0x28},     {"n", 0x2D},
    {"m", 0x2E},      {"tab", 0x30},   {"space", 0x31},  {"delete", 0x33}, {"escape", 0x35}, {"left", 0x7B},
    {"right", 0x7C},  {"down", 0x7D},  {"up", 0x7E},     {"enter", 0x24}, {"backspace", 0x33}, {"esc", 0x35},
}};

std::optional<std::uint32_t> modifikator(std::string_view m) {
    if (m == "ctrl" || m == "control") return c::controlKey;
    if (m == "opt" || m == "alt" || m == "option") return c::optionKey;
    if (m == "cmd" || m == "command") return c::cmdKey;
    if (m == "shift") return c::shiftKey;
    return std::nullopt;
}

std::vector<std::string_view> teile(std::string_view t) {
    std::vector<std::string_view> r;
    std::size_t start = 0;
    for (;;) {
        auto p = t.find('+', start);
        r.push_back(t.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) return r;
        start = p + 1;
    }
}

// Delivers one event to the handlers (main thread).
void zustellen(Ui& u, std::optional<c::EventHotKeyID> id) {
    std::vector<std::pair<c::EventHandlerUPP, void*>> handler;
    c::EventRef e;
    {
        std::lock_guard lk(u.sperre());
        handler = u.hotkeys.handler;
        e.handle = u.hotkeys.naechstes++;
        if (id) u.hotkeys.ereignisse[e.handle] = *id;
    }
    for (auto [h, user] : handler) h(e, user);
    std::lock_guard lk(u.sperre());
    u.hotkeys.ereignisse.erase(e.handle);
}

}  // namespace

std::expected<Kombination, std::string> kombination_lesen(std::string_view text) {
    const auto t = teile(text);
    Kombination k;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        auto m = modifikator(t[i]);
        if (!m) return std::unexpected(fmt::format("unbekannte Umschalttaste „{}“ (bekannt: ctrl, opt, cmd, shift)", t[i]));
        k.mods |= *m;
    }
    auto it = std::find_if(TASTEN.begin(), TASTEN.end(), [&](const Name& n) { return n.name == t.back(); });
    if (it == TASTEN.end())
        return std::unexpected(fmt::format("unbekannte Taste „{}“ (Buchstaben, Ziffern, left, right, up, down, "
                                           "return, delete, tab, space, escape)",
                                           t.back()));
    k.code = it->code;
    return k;
}

std::string kombination_text(Kombination k) {
    std::string r;
    if (k.mods & c::controlKey) r += "ctrl+";
    if (k.mods & c::optionKey) r += "opt+";
    if (k.mods & c::cmdKey) r += "cmd+";
    if (k.mods & c::shiftKey) r += "shift+";
    auto it = std::find_if(TASTEN.begin(), TASTEN.end(), [&](const Name& n) { return n.code == k.code; });
    return r + (it == TASTEN.end() ? fmt::format("0x{:02X}", k.code) : std::string(it->name));
}

std::expected<void, std::string> belegte_aus_json(const nlohmann::json& s, Hotkeys& h) {
    if (!s.is_object() || !s.contains("taken_hotkeys")) return {};
    const auto& liste = s["taken_hotkeys"];
    if (!liste.is_array()) return std::unexpected(std::string("taken_hotkeys: Liste erwartet"));
    for (const auto& e : liste) {
        if (!e.is_object() || !e.contains("key") || !e["key"].is_string())
            return std::unexpected(std::string("taken_hotkeys: jeder Eintrag braucht \"key\""));
        std::string text = e["key"].get<std::string>();
        if (e.contains("mods")) {
            if (!e["mods"].is_string()) return std::unexpected(std::string("taken_hotkeys: \"mods\" ist Text"));
            text = e["mods"].get<std::string>() + "+" + text;
        }
        auto k = kombination_lesen(text);
        if (!k) return std::unexpected("taken_hotkeys: " + k.error());
        h.belegt.insert(*k);
    }
    return {};
}

void belegen(Ui& u, Kombination k, bool belegt) {
    std::lock_guard lk(u.sperre());
    if (belegt) u.hotkeys.belegt.insert(k);
    else u.hotkeys.belegt.erase(k);
}

bool hotkey_druecken(Ui& u, Kombination k) {
    std::optional<c::EventHotKeyID> id;
    {
        std::lock_guard lk(u.sperre());
        for (const auto& r : u.hotkeys.registriert)
            if (r.taste == k) id = r.id;
        if (!id) return false;
        ++u.hotkeys.zugestellt;
    }
    ffi::run_on_main([&u, id] { zustellen(u, id); });
    return true;
}

void hotkey_ereignis(Ui& u, c::EventHotKeyID id, bool ohne_parameter) {
    ffi::run_on_main([&u, id, ohne_parameter] {
        zustellen(u, ohne_parameter ? std::nullopt : std::optional<c::EventHotKeyID>(id));
    });
}

}  // namespace sim

namespace ffi::carbon {

namespace {
constexpr std::uint64_t APP_ZIEL = 1;
}

EventTargetRef GetApplicationEventTarget() { return {APP_ZIEL}; }

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, const std::vector<EventTypeSpec>& typen,
                             void* user) {
    auto* u = sim::Ui::aktiv();
    if (!u || target.handle != APP_ZIEL || !handler) return -50;  // paramErr
    const bool passt = std::any_of(typen.begin(), typen.end(), [](const EventTypeSpec& t) {
        return t.event_class == kEventClassKeyboard && t.event_kind == kEventHotKeyPressed;
    });
    std::lock_guard lk(u->sperre());
    if (passt) u->hotkeys.handler.emplace_back(handler, user);
    return noErr;
}

OSStatus RegisterEventHotKey(std::uint32_t key_code, std::uint32_t modifiers, EventHotKeyID id, EventTargetRef target,
                             std::uint32_t, EventHotKeyRef* aus) {
    auto* u = sim::Ui::aktiv();
    if (!u || target.handle != APP_ZIEL) return eventHotKeyInvalidErr;
    std::lock_guard lk(u->sperre());
    const sim::Kombination k{key_code, modifiers};
    auto& h = u->hotkeys;
    if (h.belegt.contains(k)) return eventHotKeyExistsErr;
    for (const auto& r : h.registriert)
        if (r.taste == k) return eventHotKeyExistsErr;
    h.registriert.push_back({k, id, target.handle});
    if (aus) aus->handle = h.registriert.size();
    return noErr;
}

OSStatus GetEventParameter(EventRef event, std::uint32_t name, std::uint32_t typ, EventHotKeyID* aus) {
    auto* u = sim::Ui::aktiv();
    if (!u || name != kEventParamDirectObject || typ != typeEventHotKeyID || !aus) return eventParameterNotFoundErr;
    std::lock_guard lk(u->sperre());
    auto it = u->hotkeys.ereignisse.find(event.handle);
    if (it == u->hotkeys.ereignisse.end()) return eventParameterNotFoundErr;
    *aus = it->second;
    return noErr;
}

}  // namespace ffi::carbon
