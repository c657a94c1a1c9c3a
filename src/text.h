// Text helpers for UTF-8 strings: trimming, counting, cutting and padding by characters
// (Unicode scalar values), lower-casing for sorting, validity and lossy repair.
//
// None of these fails or throws. Invalid UTF-8 is tolerated everywhere: where characters are
// counted, each byte that does not start a well-formed sequence counts as one character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Removes Unicode white space (the White_Space property) at both ends.
std::string trim(std::string_view s);

// Number of characters.
std::size_t zeichen(std::string_view s);

// The first `n` characters; a well-formed sequence is never cut.
std::string kuerzen(std::string_view s, std::size_t n);

// Pads with spaces on the right (`links`) or on the left (`rechts`) to `breite` characters.
// Longer text is returned whole.
std::string links(std::string_view s, std::size_t breite);
std::string rechts(std::string_view s, std::size_t breite);

// Full Unicode lower-casing as used for sorting names: every upper-case and title-case letter
// becomes its lower-case form, "İ" becomes "i̇" and a word-final "Σ" becomes "ς"; "ß" stays.
// Invalid bytes are copied unchanged.
std::string klein(std::string_view s);

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool gueltiges_utf8(std::string_view s);

// `s` with every ill-formed part replaced by U+FFFD (one per maximal ill-formed subpart, the
// usual lossy conversion); well-formed text is returned unchanged.
std::string utf8_ersetzt(std::string_view s);

// `s` as one line that shows what it holds: control characters (C0, DEL, C1), the line and
// paragraph separators and the bidirectional marks, embeddings, overrides and isolates are
// written as escapes ("\n", "\r", "\t", "\x00", "\u{202E}"), ill-formed bytes as "\xHH";
// everything else is copied unchanged.
std::string einzeilig(std::string_view s);

// Text from outside (a release server, a package) made fit to be shown in an alert, a menu
// title or the status line: one line, nothing that reorders or hides what is shown. Ill-formed
// parts become U+FFFD; control characters, line and paragraph separators and every kind of
// white space become one space between words (none at the ends); format characters (the
// bidirectional marks, embeddings, overrides and isolates, zero-width characters) are removed.
// Past `hoechstens` characters the text is cut and ends with "…".
std::string anzeigbar(std::string_view s, std::size_t hoechstens);

}  // namespace text
