// A stale Accessibility permission: the trust check says yes, yet every accessibility call fails
// as without the permission and posted input events are dropped (the entry in System Settings
// belongs to an earlier build of the program). Nothing helps but granting it anew.
//
// Any thread; nothing throws.
#pragma once

#include <string_view>

namespace ax {

// True when the trust check says yes while a call on the system-wide element fails as refused.
bool freigabe_veraltet();

// What the user is to do then.
inline constexpr std::string_view FREIGABE_ERNEUERN =
    "Bedienungshilfen-Freigabe erneuern (Systemeinstellungen → Datenschutz & Sicherheit → "
    "Bedienungshilfen: Kavolind entfernen und wieder hinzufügen)";

}  // namespace ax
