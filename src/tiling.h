// Tiling: the 25 arrangement commands, the displays they work on, the geometry of each command,
// and the arranger that carries them out on the focused window of an application and remembers
// per window what it did last (halves that combine into quarters, one step of undo).
//
// `bildschirme` runs on the main thread (screen objects); `Anordner` and `setzen` run on the
// arranger's worker thread. The rest is pure.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ax.h"
#include "ffi/bildschirme.h"
#include "ffi/geometrie.h"

namespace tiling {

// One arrangement command.
struct Befehl {
    // A fixed region: fractions of the visible frame's width (links, rechts) and height (oben,
    // unten), measured from its top-left corner.
    struct Bereich {
        double links, rechts, oben, unten;
    };
    // A half: 0 left, 1 right, 2 top, 3 bottom.
    struct Haelfte {
        int seite;
    };
    // A display: zero-based index into `bildschirme`.
    struct Monitor {
        std::size_t n;
    };
    struct Zurueck {};
    using Wert = std::variant<Bereich, Haelfte, Monitor, Zurueck>;
    Wert wert;
};

// One row of the command table: its index is the menu tag, the hotkey id and the help row.
struct Zeile {
    std::string_view titel;
    std::string_view taste;   // menu key equivalent (UTF-8)
    Befehl befehl;
    std::uint32_t code;       // virtual key code of the hotkey (ANSI keyboard)
    bool trenner;             // a separator stands before the row in the menu
};

inline constexpr double DRITTEL = 1.0 / 3.0;
inline constexpr double ZWEI_DRITTEL = 2.0 / 3.0;

inline const auto BEFEHLE = std::to_array<Zeile>({
    {"Linkes Drittel", "a", {Befehl::Bereich{0, DRITTEL, 0, 1}}, 0x00, false},
    {"Mitte (senkrechter Streifen)", "s", {Befehl::Bereich{DRITTEL, ZWEI_DRITTEL, 0, 1}}, 0x01, false},
    {"Rechtes Drittel", "d", {Befehl::Bereich{ZWEI_DRITTEL, 1, 0, 1}}, 0x02, false},
    {"Linke zwei Drittel", "q", {Befehl::Bereich{0, ZWEI_DRITTEL, 0, 1}}, 0x0C, true},
    {"Rechte zwei Drittel", "e", {Befehl::Bereich{DRITTEL, 1, 0, 1}}, 0x0E, false},
    {"Oberes Drittel", "r", {Befehl::Bereich{0, 1, 0, DRITTEL}}, 0x0F, true},
    {"Mitte (waagerechter Streifen)", "f", {Befehl::Bereich{0, 1, DRITTEL, ZWEI_DRITTEL}}, 0x03, false},
    {"Unteres Drittel", "v", {Befehl::Bereich{0, 1, ZWEI_DRITTEL, 1}}, 0x09, false},
    {"Obere zwei Drittel", "t", {Befehl::Bereich{0, 1, 0, ZWEI_DRITTEL}}, 0x11, true},
    {"Untere zwei Drittel", "g", {Befehl::Bereich{0, 1, DRITTEL, 1}}, 0x05, false},
    {"Linke Hälfte", "\uF702", {Befehl::Haelfte{0}}, 0x7B, true},
    {"Rechte Hälfte", "\uF703", {Befehl::Haelfte{1}}, 0x7C, false},
    {"Obere Hälfte", "\uF700", {Befehl::Haelfte{2}}, 0x7E, false},
    {"Untere Hälfte", "\uF701", {Befehl::Haelfte{3}}, 0x7D, false},
    {"Vollfläche", "\r", {Befehl::Bereich{0, 1, 0, 1}}, 0x24, true},
    {"Zurück", "\b", {Befehl::Zurueck{}}, 0x33, false},
    {"Monitor 1", "1", {Befehl::Monitor{0}}, 0x12, true},
    {"Monitor 2", "2", {Befehl::Monitor{1}}, 0x13, false},
    {"Monitor 3", "3", {Befehl::Monitor{2}}, 0x14, false},
    {"Monitor 4", "4", {Befehl::Monitor{3}}, 0x15, false},
    {"Monitor 5", "5", {Befehl::Monitor{4}}, 0x17, false},
    {"Monitor 6", "6", {Befehl::Monitor{5}}, 0x16, false},
    {"Monitor 7", "7", {Befehl::Monitor{6}}, 0x1A, false},
    {"Monitor 8", "8", {Befehl::Monitor{7}}, 0x1C, false},
    {"Monitor 9", "9", {Befehl::Monitor{8}}, 0x19, false},
});

// One display: name, whole frame and the part without menu bar and Dock, both with the window
// system's top-left origin.
struct Bildschirm {
    std::string name;
    CGRect frame;
    CGRect visible;
    bool operator==(const Bildschirm&) const = default;
};

// The screens converted to top-left coordinates (y = H − y − height, H the first screen's
// height) and sorted left to right by frame x, equal x keeping the platform's order.
std::vector<Bildschirm> bildschirme_aus(const std::vector<ffi::appkit::Bildschirm>& screens);
// The same for the screens of now. Main thread.
std::vector<Bildschirm> bildschirme();

// Nearest whole number, halves away from zero.
double rnd(double v);

// The region (fractions l, r, t, b) of the visible frame `v`, with rounded edges.
CGRect bereich(const CGRect& v, double l, double r, double t, double b);

// The frame carried from the source visible frame to the target's, keeping relative place and
// size, never sticking out on the far edge.
CGRect uebertragen(const CGRect& fenster, const CGRect& quelle, const CGRect& ziel);

// The state of one axis of a half: left/top is `erste`, right/bottom `zweite`.
enum class Stand : std::uint8_t { ungesetzt, keine, erste, zweite };

// What the arranger remembers of one window.
struct Merkzettel {
    CGRect aktuell;   // read back after the last arrangement
    CGRect vorher;    // before that arrangement
    Stand quer = Stand::ungesetzt;
    Stand hoch = Stand::ungesetzt;
};

// What a region, half or display command does to a window: the target frame and the states
// to remember.
struct Ziel {
    CGRect rahmen;
    Stand quer = Stand::ungesetzt;
    Stand hoch = Stand::ungesetzt;
};

// The display whose frame holds the window's centre (left and top edges inclusive), else the
// first; nothing for an empty list.
std::optional<std::size_t> quelle(const CGRect& fenster, const std::vector<Bildschirm>& ds);

// Whether a remembered arrangement still describes the window (each value within 3 points).
bool zaehlt(const Merkzettel& m, const CGRect& jetzt);

// The target for a region, half or display command on a window with frame `f`; nothing when a
// display command finds the window on that display already. Errors: "Kein Monitor gefunden",
// "Monitor {} gibt es nicht". Undo is not planned here.
std::expected<std::optional<Ziel>, std::string> planen(const Befehl& b, const CGRect& f,
                                                       const std::vector<Bildschirm>& ds,
                                                       const Merkzettel* gemerkt);

// Sets the window's frame, up to three attempts that must land within 3 points and a last one
// that takes what it gets; the frame read back, or "Fenster nicht verschiebbar (AX {})",
// "Fenstergröße nicht lesbar". Waits 40 ms per attempt.
std::expected<CGRect, std::string> setzen(const AxWindow& w, const CGRect& t);

// The worker's state: per window number, its last arrangement.
class Anordner {
public:
    // Carries out one command on the focused window of process `pid`. A target or remembered
    // frame `rahmen::unbrauchbar` refuses is not set ("Zielrahmen unbrauchbar ({}), nicht
    // gesetzt", "Früherer Rahmen unbrauchbar ({}), nicht gesetzt"), and a window's unusable
    // frame is never remembered for "Zurück".
    std::expected<void, std::string> ausfuehren(const Befehl& b, std::int32_t pid,
                                                const std::vector<Bildschirm>& ds);
    const std::map<std::uint32_t, Merkzettel>& gemerkt() const { return karte_; }

private:
    std::map<std::uint32_t, Merkzettel> karte_;
};

}  // namespace tiling
