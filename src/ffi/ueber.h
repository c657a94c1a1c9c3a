// The platform's standard about panel (NSApplication orderFrontStandardAboutPanelWithOptions:)
// and the attributed text of its credits (NSMutableAttributedString with NSFont,
// NSParagraphStyle, NSColor and link attributes).
//
// Contract:
// - Main thread only.
// - The panel belongs to the platform: there is one, the program keeps no reference to it. A
//   second call while it is open brings it to the front with the options of that call.
// - The credits are built as a sequence of segments, each a text with its own attributes,
//   appended in order. A segment with a link is clickable in the panel: a click opens the
//   address with the default application for it (the browser), as `workspace_open_url` would.
// - Text colours are the platform's named semantic colours ("labelColor", "linkColor"), so the
//   panel follows the system appearance.
// - Nothing fails and nothing throws; the options are copied.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ffi/panel.h"

namespace ffi::appkit {

// Paragraph alignment (NSTextAlignment on macOS).
inline constexpr int NSTextAlignmentLeft = 0;
inline constexpr int NSTextAlignmentCenter = 2;

// The size of the small system font (NSFont smallSystemFontSize), in points.
double small_system_font_size();

// The attributes of one segment.
struct TextAttribute {
    Schrift schrift;                        // NSFontAttributeName: the system font (ffi/panel.h)
    int ausrichtung = NSTextAlignmentLeft;  // NSParagraphStyleAttributeName (its alignment)
    std::string farbe;                      // NSForegroundColorAttributeName: a named system colour
    std::optional<std::string> link;        // NSLinkAttributeName: the address as a URL
};

struct TextStueck {
    std::string text;
    TextAttribute attribute;
};
using AttributierterText = std::vector<TextStueck>;

// The option keys of the panel.
inline constexpr std::string_view NSAboutPanelOptionApplicationName = "ApplicationName";
inline constexpr std::string_view NSAboutPanelOptionApplicationVersion = "ApplicationVersion";
inline constexpr std::string_view NSAboutPanelOptionVersion = "Version";
inline constexpr std::string_view NSAboutPanelOptionCredits = "Credits";

using PanelWert = std::variant<std::string, AttributierterText>;
using PanelOptionen = std::vector<std::pair<std::string, PanelWert>>;

void order_front_standard_about_panel(const PanelOptionen& optionen);

}  // namespace ffi::appkit
