/*
 * Ties system hotkeys to one shared action: registration stores it and gives each key code its
 * index as id, and the press handler hands that id back to it. A mutex guards the action, and the
 * first one stored stays until a reset.
 */
#include "hotkeys.h"

#include <mutex>

#include <fmt/format.h>

namespace hotkeys {

namespace {

std::mutex g_m;
Aktion g_aktion;  // hotkeys::AKTION

// Returns a copy, so the action runs with the mutex released and may itself reset or register
// without deadlock.
Aktion aktion() {
    std::lock_guard lk(g_m);
    return g_aktion;
}

}  // namespace

void zuruecksetzen() {
    std::lock_guard lk(g_m);
    g_aktion = nullptr;
}

std::vector<std::size_t> registrieren(const std::vector<std::uint32_t>& codes, Aktion a) {
    namespace c = ffi::carbon;
    {
        std::lock_guard lk(g_m);
        if (!g_aktion) g_aktion = std::move(a);
    }
    const auto ziel = c::GetApplicationEventTarget();
    (void)c::InstallEventHandler(ziel, gedrueckt, {{c::kEventClassKeyboard, c::kEventHotKeyPressed}}, nullptr);
    std::vector<std::size_t> fehlgeschlagen;
    // A failure doesn't stop the loop or shift ids: if only codes[1] fails, the result is {1} and
    // codes[2] still reports 2.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        c::EventHotKeyRef ref;
        const c::EventHotKeyID id{SIGNATUR, static_cast<std::uint32_t>(i)};
        if (c::RegisterEventHotKey(codes[i], MODIFIKATOREN, id, ziel, 0, &ref) != c::noErr)
            fehlgeschlagen.push_back(i);
    }
    return fehlgeschlagen;
}

ffi::carbon::OSStatus gedrueckt(ffi::carbon::EventRef event, void*) {
    namespace c = ffi::carbon;
    c::EventHotKeyID id;
    if (c::GetEventParameter(event, c::kEventParamDirectObject, c::typeEventHotKeyID, &id) != c::noErr) return 0;
    if (id.signature != SIGNATUR) return 0;
    // Empty after a reset; calling an empty std::function would throw.
    if (auto a = aktion()) a(id.id);
    return 0;
}

std::string belegt_text(std::string_view titel) {
    return fmt::format("Tastenkürzel für „{}“ ist schon belegt", titel);
}

}  // namespace hotkeys
