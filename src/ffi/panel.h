// Floating panels and the views on them (NSPanel, NSVisualEffectView, NSImageView, NSTextField
// as a label, NSProgressIndicator): what the on-screen label is built from.
//
// Contract:
// - Main thread only, every call (the platform's toolkit objects may not be touched elsewhere).
// - `Panel` and `Ansicht` are handles to platform objects owned by the program: a panel lives
//   until `panel_schliessen` (it is not released when closed, so the handle stays valid but
//   shows nothing); a view lives as long as the panel it was added to. An empty handle is
//   ignored by every call.
// - Frames: a panel's frame is in screen coordinates with the platform's bottom-left origin; a
//   view's frame is in its parent's coordinates, also with a bottom-left origin.
// - Nothing throws. The only failures: an appearance the platform lacks (`panel_set_appearance`
//   gives false) and an undecodable icon (`bild_ansicht_neu` gives an empty handle).
#pragma once

#include <cstdint>
#include <string_view>

#include "ffi/geometrie.h"
#include "ffi/ui.h"

namespace ffi::appkit {

struct Panel {
    std::uint64_t handle = 0;
    explicit operator bool() const { return handle != 0; }
    bool operator==(const Panel&) const = default;
};
struct Ansicht {
    std::uint64_t handle = 0;
    explicit operator bool() const { return handle != 0; }
    bool operator==(const Ansicht&) const = default;
};

// Style mask, backing, levels and collection behaviour bits.
inline constexpr std::uint64_t NSWindowStyleMaskNonactivatingPanel = 128;
inline constexpr int NSBackingStoreBuffered = 2;
inline constexpr int NSStatusWindowLevel = 25;
inline constexpr std::uint64_t NSWindowCollectionBehaviorCanJoinAllSpaces = 1;
inline constexpr std::uint64_t NSWindowCollectionBehaviorStationary = 16;
inline constexpr std::uint64_t NSWindowCollectionBehaviorIgnoresCycle = 64;
inline constexpr std::uint64_t NSWindowCollectionBehaviorFullScreenAuxiliary = 256;

// NSPanel initWithContentRect:styleMask:backing:defer:.
Panel panel_neu(CGRect frame, std::uint64_t stil, int backing, bool defer);
void panel_set_released_when_closed(Panel p, bool an);
void panel_set_level(Panel p, int ebene);
void panel_set_opaque(Panel p, bool an);
void panel_set_background_clear(Panel p);
void panel_set_has_shadow(Panel p, bool an);
void panel_set_ignores_mouse_events(Panel p, bool an);
void panel_set_hides_on_deactivate(Panel p, bool an);
void panel_set_collection_behavior(Panel p, std::uint64_t verhalten);
// NSAppearance appearanceNamed:; false when the platform does not have that appearance.
bool panel_set_appearance(Panel p, std::string_view name);
void panel_set_content_view(Panel p, Ansicht inhalt);
// orderFrontRegardless: shown in front without activating the program.
void panel_order_front_regardless(Panel p);
// orderOut and close.
void panel_schliessen(Panel p);

// Visual-effect view: material, blending, state; layer-backed with a corner radius and masking
// to its bounds.
inline constexpr int NSVisualEffectMaterialHUDWindow = 13;
inline constexpr int NSVisualEffectBlendingModeBehindWindow = 0;
inline constexpr int NSVisualEffectStateActive = 1;
Ansicht effekt_ansicht_neu(CGRect frame, int material, int blending, int zustand, double eckradius);
// An image view with this image drawn at the frame's size; empty when no representation of the
// image decodes.
Ansicht bild_ansicht_neu(CGRect frame, const Bild& bild);
void ansicht_add_subview(Ansicht eltern, Ansicht kind);

// A non-editable label text field with empty text; single line, truncated at the tail.
struct Schrift {
    double groesse = 13;
    bool fett = false;
};
Ansicht label_neu(CGRect frame, Schrift schrift, bool sekundaer);
void label_set_text(Ansicht label, std::string_view text);

// A bar-style progress indicator, indeterminate at first.
Ansicht fortschritt_neu(CGRect frame);
bool fortschritt_indeterminate(Ansicht bar);
void fortschritt_set_indeterminate(Ansicht bar, bool an);
void fortschritt_start_animation(Ansicht bar);
void fortschritt_stop_animation(Ansicht bar);
void fortschritt_set_max(Ansicht bar, double max);
void fortschritt_set_value(Ansicht bar, double wert);

}  // namespace ffi::appkit
