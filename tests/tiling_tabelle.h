// The 25 arrangement commands as the user sees them, written out independently of the program's
// table: title, menu key, virtual key code of an ANSI keyboard, and whether a separator stands
// before the row. Tests compare the program's table, hotkeys, menu and help page with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tiling_tabelle {

struct Zeile {
    std::string_view titel;
    std::string_view taste;
    std::uint32_t code;
    bool trenner;
};

inline constexpr auto ZEILEN = std::to_array<Zeile>({
    {"Linkes Drittel", "a", 0x00, false},
    {"Mitte (senkrechter Streifen)", "s", 0x01, false},
    {"Rechtes Drittel", "d", 0x02, false},
    {"Linke zwei Drittel", "q", 0x0C, true},
    {"Rechte zwei Drittel", "e", 0x0E, false},
    {"Oberes Drittel", "r", 0x0F, true},
    {"Mitte (waagerechter Streifen)", "f", 0x03, false},
    {"Unteres Drittel", "v", 0x09, false},
    {"Obere zwei Drittel", "t", 0x11, true},
    {"Untere zwei Drittel", "g", 0x05, false},
    {"Linke Hälfte", "\xEF\x9C\x82", 0x7B, true},   // U+F702
    {"Rechte Hälfte", "\xEF\x9C\x83", 0x7C, false}, // U+F703
    {"Obere Hälfte", "\xEF\x9C\x80", 0x7E, false},  // U+F700
    {"Untere Hälfte", "\xEF\x9C\x81", 0x7D, false}, // U+F701
    {"Vollfläche", "\r", 0x24, true},
    {"Zurück", "\x08", 0x33, false},
    {"Monitor 1", "1", 0x12, true},
    {"Monitor 2", "2", 0x13, false},
    {"Monitor 3", "3", 0x14, false},
    {"Monitor 4", "4", 0x15, false},
    {"Monitor 5", "5", 0x17, false},
    {"Monitor 6", "6", 0x16, false},
    {"Monitor 7", "7", 0x1A, false},
    {"Monitor 8", "8", 0x1C, false},
    {"Monitor 9", "9", 0x19, false},
});

// The number of rows: the user's table has 25.
inline constexpr std::size_t ANZAHL = ZEILEN.size();
static_assert(ANZAHL == 25);

// The position of the row with this title; a title the table lacks stops the compilation where
// the position is a constant (`constexpr auto n = nr("Monitor 1")`) and the program elsewhere.
constexpr std::size_t nr(std::string_view titel) {
    for (std::size_t i = 0; i < ZEILEN.size(); ++i)
        if (ZEILEN[i].titel == titel) return i;
    std::abort();
}

}  // namespace tiling_tabelle
