// The simulated hot-key service (see hotkeys.h) and the port functions of src/ffi/hotkeys.h.
#include "sim/hotkeys.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ffi/eingabe.h"
#include "ffi/laufzeit.h"
#include "sim/aktiv_noetig.h"
#include "sim/bedienung.h"
#include "sim/laufzeit.h"
#include "sim/ui.h"

namespace sim {

namespace {

namespace c = ffi::carbon;

// Delivers one event to the handlers (main thread).
void zustellen(Ui& u, std::optional<c::EventHotKeyID> id) {
    std::vector<std::pair<c::EventHandlerUPP, void*>> handler;
    c::EventRef e;
    {
        std::lock_guard lk(u.sperre());
        // Copies the list so the handlers run without the lock: they call `GetEventParameter`,
        // which takes it itself, and may install further handlers without disturbing the loop
        // below.
        handler = u.hotkeys.handler;
        e.handle = u.hotkeys.naechstes++;
        // Without an identifier no entry is made, and `GetEventParameter` then answers
        // `eventParameterNotFoundErr` for this event.
        if (id) u.hotkeys.ereignisse[e.handle] = *id;
    }
    for (auto [h, user] : handler) h(e, user);
    std::lock_guard lk(u.sperre());
    // The handle is valid only during delivery; a handler that keeps the event for later can no
    // longer read its identifier.
    u.hotkeys.ereignisse.erase(e.handle);
}

}  // namespace

Kombination kombination_aus(const Tastendruck& t) {
    namespace cg = ffi::cg;
    // Only these four modifiers are carried over. Other flag bits are dropped, so they cannot keep
    // a press from equalling a registered combination: control and alternate plus any further flag
    // still give `controlKey | optionKey`.
    Kombination k{t.taste, 0};
    if (t.flags & cg::kCGEventFlagMaskControl) k.mods |= c::controlKey;
    if (t.flags & cg::kCGEventFlagMaskAlternate) k.mods |= c::optionKey;
    if (t.flags & cg::kCGEventFlagMaskCommand) k.mods |= c::cmdKey;
    if (t.flags & cg::kCGEventFlagMaskShift) k.mods |= c::shiftKey;
    return k;
}

std::expected<Kombination, std::string> kombination_lesen(std::string_view text) {
    auto t = taste_aus_text(text);
    if (!t) return std::unexpected(t.error());
    return kombination_aus(*t);
}

// Entries are inserted as they are read, so after an error `h` keeps those that came before the
// bad one.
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
            // Builds the form `kombination_lesen` expects: key "left" with mods "ctrl+opt" becomes
            // "ctrl+opt+left".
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

void anschliessen(Bedienung& b, Ui& u) {
    b.tastenfaenger = [&u](const Tastendruck& t) { return hotkey_druecken(u, kombination_aus(t)); };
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
    // Runs after the lock is released, since `zustellen` takes it again. The press is already
    // counted at this point, before any handler has seen it.
    ffi::run_on_main([&u, id] { zustellen(u, id); });
    return true;
}

void hotkey_ereignis(Ui& u, c::EventHotKeyID id, bool ohne_parameter) {
    // Checks no registration and leaves `zugestellt` unchanged, so handlers can be given
    // identifiers this program never registered.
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
    auto* u = &sim::aktive_ui();
    if (target.handle != APP_ZIEL || !handler) return -50;  // paramErr
    // A handler is stored once if at least one of its types is the hot-key press. For other types
    // the call still reports `noErr`, but the handler is never called.
    const bool passt = std::any_of(typen.begin(), typen.end(), [](const EventTypeSpec& t) {
        return t.event_class == kEventClassKeyboard && t.event_kind == kEventHotKeyPressed;
    });
    std::lock_guard lk(u->sperre());
    if (passt) u->hotkeys.handler.emplace_back(handler, user);
    return noErr;
}

OSStatus RegisterEventHotKey(std::uint32_t key_code, std::uint32_t modifiers, EventHotKeyID id, EventTargetRef target,
                             std::uint32_t, EventHotKeyRef* aus) {
    auto* u = &sim::aktive_ui();
    if (target.handle != APP_ZIEL) return eventHotKeyInvalidErr;
    std::lock_guard lk(u->sperre());
    const sim::Kombination k{key_code, modifiers};
    auto& h = u->hotkeys;
    // A combination held by another process and one this program already registered are refused
    // with the same error. Modifiers must match exactly, and the identifier is not checked for
    // duplicates.
    if (h.belegt.contains(k)) return eventHotKeyExistsErr;
    for (const auto& r : h.registriert)
        if (r.taste == k) return eventHotKeyExistsErr;
    h.registriert.push_back({k, id, target.handle});
    // The handle is the count after adding, so the first registration gets 1 and 0 is never given
    // out. It stays unique only while entries are not removed from `registriert`.
    if (aus) aus->handle = h.registriert.size();
    return noErr;
}

OSStatus GetEventParameter(EventRef event, std::uint32_t name, std::uint32_t typ, EventHotKeyID* aus) {
    auto* u = &sim::aktive_ui();
    if (name != kEventParamDirectObject || typ != typeEventHotKeyID || !aus) return eventParameterNotFoundErr;
    std::lock_guard lk(u->sperre());
    // Finds an entry only while `zustellen` is delivering this event; an unknown or finished one
    // leaves `aus` untouched.
    auto it = u->hotkeys.ereignisse.find(event.handle);
    if (it == u->hotkeys.ereignisse.end()) return eventParameterNotFoundErr;
    *aus = it->second;
    return noErr;
}

}  // namespace ffi::carbon
