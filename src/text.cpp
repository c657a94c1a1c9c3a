/*
 * Decodes UTF-8 one step at a time through a single decoder, so trimming, counting, cutting,
 * padding, lower-casing, repair and escaping agree on what is well-formed. They differ in how they
 * pass bad input: trimming, counting, cutting and lower-casing move on by one byte, while repair
 * and the two display functions take a whole ill-formed part at once. Padding builds on counting.
 * The functions share no state and may be called in any order.
 */
#include "text.h"

#include <fmt/format.h>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace text {
namespace {

struct Schritt {
    UChar32 cp;          // the scalar value; U+FFFD when not well-formed
    std::size_t laenge;  // bytes consumed; for ill-formed input the maximal ill-formed subpart
    bool gueltig;
};

Schritt dekodiere(std::string_view s, std::size_t i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    std::size_t j = i;
    UChar32 c = 0;
    // U8_NEXT reads the byte at `j` before it looks at the length, so callers must keep `i` below
    // `s.size()`. It consumes at least one byte, which is what ends the loops below, and leaves
    // `c` negative for ill-formed input.
    U8_NEXT(p, j, s.size(), c);
    return {c < 0 ? 0xFFFD : c, j - i, c >= 0};
}

// Length of one character at `i`: a well-formed sequence, or a single bad byte.
std::size_t zeichen_laenge(std::string_view s, std::size_t i) {
    const Schritt st = dekodiere(s, i);
    // The bytes E2 82 before "A" are one ill-formed part of length 2, yet count here as two
    // characters, so the three bytes give three characters.
    return st.gueltig ? st.laenge : 1;
}

// Lower-cases well-formed text with the root locale's full mappings and contextual rules
// (final sigma among them), so the result does not depend on the user's language.
void klein_anhaengen(std::string& out, std::string_view lauf) {
    if (lauf.empty()) return;
    icu::StringByteSink<std::string> senke(&out);
    UErrorCode fehler = U_ZERO_ERROR;
    const std::size_t vorher = out.size();
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(lauf.data(), static_cast<std::int32_t>(lauf.size())),
                              senke, nullptr, fehler);
    // The sink appends straight to `out`, so a failed conversion may leave part of its output
    // there. Everything after `vorher` is replaced by the run as it came in.
    if (U_FAILURE(fehler)) out.replace(vorher, std::string::npos, lauf);
}

}  // namespace

std::string trim(std::string_view s) {
    // `anfang` at `s.size()` means that nothing but white space was seen so far. For "  ab " the
    // loop ends with 2 and 4; for blank or empty input `anfang` stays at or above `ende` and the
    // result is empty.
    std::size_t anfang = s.size(), ende = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Schritt st = dekodiere(s, i);
        const std::size_t n = st.gueltig ? st.laenge : 1;
        if (!st.gueltig || !u_isUWhiteSpace(st.cp)) {
            if (anfang == s.size()) anfang = i;
            ende = i + n;
        }
        i += n;
    }
    if (anfang >= ende) return {};
    return std::string(s.substr(anfang, ende - anfang));
}

std::size_t zeichen(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += zeichen_laenge(s, i)) ++n;
    return n;
}

std::string kuerzen(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) i += zeichen_laenge(s, i);
    return std::string(s.substr(0, i));
}

std::string links(std::string_view s, std::size_t breite) {
    std::string out(s);
    const std::size_t n = zeichen(s);
    // Compared before subtracting, because the unsigned difference would wrap for text longer than
    // `breite`.
    if (n < breite) out.append(breite - n, ' ');
    return out;
}

std::string rechts(std::string_view s, std::size_t breite) {
    const std::size_t n = zeichen(s);
    std::string out;
    if (n < breite) out.assign(breite - n, ' ');
    out.append(s);
    return out;
}

std::string klein(std::string_view s) {
    // Bad bytes are copied unchanged and end the context on both sides, as a space would.
    std::string out;
    out.reserve(s.size());
    // Start of the well-formed run not yet converted. Runs are converted whole because the final
    // sigma rule needs the neighbouring letters. "AB\xFFCD" becomes "ab", the byte FF, then "cd".
    std::size_t lauf = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Schritt st = dekodiere(s, i);
        if (st.gueltig) {
            i += st.laenge;
            continue;
        }
        klein_anhaengen(out, s.substr(lauf, i - lauf));
        out += s[i];
        lauf = ++i;
    }
    klein_anhaengen(out, s.substr(lauf));
    return out;
}

bool gueltiges_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Schritt st = dekodiere(s, i);
        if (!st.gueltig) return false;
        i += st.laenge;
    }
    return true;
}

std::string utf8_ersetzt(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Schritt st = dekodiere(s, i);
        if (st.gueltig)
            out.append(s.substr(i, st.laenge));
        else
            out += "\xEF\xBF\xBD";
        i += st.laenge;
    }
    return out;
}

namespace {

bool verborgen(UChar32 c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string einzeilig(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Schritt st = dekodiere(s, i);
        // Tested first, because an ill-formed part carries U+FFFD as its `cp` and would otherwise
        // be taken for an ordinary character.
        if (!st.gueltig) {
            for (std::size_t k = 0; k < st.laenge; ++k)
                out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[i + k]));
        } else if (st.cp == '\n') {
            out += "\\n";
        } else if (st.cp == '\r') {
            out += "\\r";
        } else if (st.cp == '\t') {
            out += "\\t";
        } else if (verborgen(st.cp)) {
            out += st.cp < 0x80 ? fmt::format("\\x{:02X}", st.cp) : fmt::format("\\u{{{:04X}}}", st.cp);
        } else {
            out.append(s.substr(i, st.laenge));
        }
        i += st.laenge;
    }
    return out;
}

std::string anzeigbar(std::string_view s, std::size_t hoechstens) {
    std::string out;
    std::size_t n = 0;
    bool luecke = false;  // a space is owed before the next visible character
    for (std::size_t i = 0; i < s.size();) {
        const Schritt st = dekodiere(s, i);
        i += st.laenge;
        const UChar32 c = st.cp;  // U+FFFD for an ill-formed part
        const auto art = u_charType(c);
        // Skipped without owing a space, so "a", U+200B, "b" becomes "ab" rather than "a b".
        if (art == U_FORMAT_CHAR) continue;
        if (art == U_CONTROL_CHAR || art == U_LINE_SEPARATOR || art == U_PARAGRAPH_SEPARATOR || u_isUWhiteSpace(c)) {
            luecke = !out.empty();
            continue;
        }
        // The owed space counts towards the limit. With `hoechstens` 3, "ab cd" gives "ab…", as
        // the space would take the last place, and "abcd" gives "abc…": the ellipsis comes on top
        // of the limit. White space at the end never triggers the cut.
        if (n + (luecke ? 1 : 0) >= hoechstens) {
            out += "…";
            return out;
        }
        if (luecke) {
            out += ' ';
            ++n;
            luecke = false;
        }
        std::uint8_t puffer[4];
        std::size_t laenge = 0;
        U8_APPEND_UNSAFE(puffer, laenge, c);  // a scalar value: U+FFFD stands for ill-formed bytes
        out.append(reinterpret_cast<const char*>(puffer), laenge);
        ++n;
    }
    return out;
}

}  // namespace text
