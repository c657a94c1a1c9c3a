#include "text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace text {
namespace {

struct Schritt {
    char32_t cp;         // the scalar value; U+FFFD when not well-formed
    std::size_t laenge;  // bytes consumed; for ill-formed input the maximal ill-formed subpart
    bool gueltig;
};

// Decodes the sequence at `i` following the well-formed byte table of UTF-8.
Schritt dekodiere(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    int folge = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        folge = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        folge = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        folge = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // no overlong forms
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {0xFFFD, 1, false};
    }
    std::size_t j = i + 1;
    for (int k = 0; k < folge; ++k, ++j) {
        if (j >= s.size()) return {0xFFFD, j - i, false};
        const auto b = static_cast<unsigned char>(s[j]);
        if (b < lo || b > hi) return {0xFFFD, j - i, false};
        cp = (cp << 6) | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return {cp, j - i, true};
}

// Length of one character at `i`: a well-formed sequence, or a single bad byte.
std::size_t zeichen_laenge(std::string_view s, std::size_t i) {
    const Schritt st = dekodiere(s, i);
    return st.gueltig ? st.laenge : 1;
}

void anhaengen(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool ist_leerraum(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Simple lower-case mappings of Unicode 14, as runs: every code point from `erster` to
// `letzter` in steps of `schritt` maps to itself plus `abstand`. Runs are sorted and disjoint.
struct Lauf {
    char32_t erster, letzter;
    std::int32_t abstand;
    std::int32_t schritt;
};
constexpr Lauf KLEIN[] = {
    {0x0041, 0x005A, 32, 1}, {0x00C0, 0x00D6, 32, 1}, {0x00D8, 0x00DE, 32, 1},
    {0x0100, 0x012E, 1, 2}, {0x0132, 0x0136, 1, 2}, {0x0139, 0x0147, 1, 2}, {0x014A, 0x0176, 1, 2},
    {0x0178, 0x0178, -121, 1}, {0x0179, 0x017D, 1, 2}, {0x0181, 0x0181, 210, 1},
    {0x0182, 0x0184, 1, 2}, {0x0186, 0x0186, 206, 1}, {0x0187, 0x0187, 1, 1},
    {0x0189, 0x018A, 205, 1}, {0x018B, 0x018B, 1, 1}, {0x018E, 0x018E, 79, 1},
    {0x018F, 0x018F, 202, 1}, {0x0190, 0x0190, 203, 1}, {0x0191, 0x0191, 1, 1},
    {0x0193, 0x0193, 205, 1}, {0x0194, 0x0194, 207, 1}, {0x0196, 0x0196, 211, 1},
    {0x0197, 0x0197, 209, 1}, {0x0198, 0x0198, 1, 1}, {0x019C, 0x019C, 211, 1},
    {0x019D, 0x019D, 213, 1}, {0x019F, 0x019F, 214, 1}, {0x01A0, 0x01A4, 1, 2},
    {0x01A6, 0x01A6, 218, 1}, {0x01A7, 0x01A7, 1, 1}, {0x01A9, 0x01A9, 218, 1},
    {0x01AC, 0x01AC, 1, 1}, {0x01AE, 0x01AE, 218, 1}, {0x01AF, 0x01AF, 1, 1},
    {0x01B1, 0x01B2, 217, 1}, {0x01B3, 0x01B5, 1, 2}, {0x01B7, 0x01B7, 219, 1},
    {0x01B8, 0x01B8, 1, 1}, {0x01BC, 0x01BC, 1, 1}, {0x01C4, 0x01C4, 2, 1}, {0x01C5, 0x01C5, 1, 1},
    {0x01C7, 0x01C7, 2, 1}, {0x01C8, 0x01C8, 1, 1}, {0x01CA, 0x01CA, 2, 1}, {0x01CB, 0x01DB, 1, 2},
    {0x01DE, 0x01EE, 1, 2}, {0x01F1, 0x01F1, 2, 1}, {0x01F2, 0x01F4, 1, 2},
    {0x01F6, 0x01F6, -97, 1}, {0x01F7, 0x01F7, -56, 1}, {0x01F8, 0x021E, 1, 2},
    {0x0220, 0x0220, -130, 1}, {0x0222, 0x0232, 1, 2}, {0x023A, 0x023A, 10795, 1},
    {0x023B, 0x023B, 1, 1}, {0x023D, 0x023D, -163, 1}, {0x023E, 0x023E, 10792, 1},
    {0x0241, 0x0241, 1, 1}, {0x0243, 0x0243, -195, 1}, {0x0244, 0x0244, 69, 1},
    {0x0245, 0x0245, 71, 1}, {0x0246, 0x024E, 1, 2}, {0x0370, 0x0372, 1, 2}, {0x0376, 0x0376, 1, 1},
    {0x037F, 0x037F, 116, 1}, {0x0386, 0x0386, 38, 1}, {0x0388, 0x038A, 37, 1},
    {0x038C, 0x038C, 64, 1}, {0x038E, 0x038F, 63, 1}, {0x0391, 0x03A1, 32, 1},
    {0x03A3, 0x03AB, 32, 1}, {0x03CF, 0x03CF, 8, 1}, {0x03D8, 0x03EE, 1, 2},
    {0x03F4, 0x03F4, -60, 1}, {0x03F7, 0x03F7, 1, 1}, {0x03F9, 0x03F9, -7, 1},
    {0x03FA, 0x03FA, 1, 1}, {0x03FD, 0x03FF, -130, 1}, {0x0400, 0x040F, 80, 1},
    {0x0410, 0x042F, 32, 1}, {0x0460, 0x0480, 1, 2}, {0x048A, 0x04BE, 1, 2},
    {0x04C0, 0x04C0, 15, 1}, {0x04C1, 0x04CD, 1, 2}, {0x04D0, 0x052E, 1, 2},
    {0x0531, 0x0556, 48, 1}, {0x10A0, 0x10C5, 7264, 1}, {0x10C7, 0x10C7, 7264, 1},
    {0x10CD, 0x10CD, 7264, 1}, {0x13A0, 0x13EF, 38864, 1}, {0x13F0, 0x13F5, 8, 1},
    {0x1C90, 0x1CBA, -3008, 1}, {0x1CBD, 0x1CBF, -3008, 1}, {0x1E00, 0x1E94, 1, 2},
    {0x1E9E, 0x1E9E, -7615, 1}, {0x1EA0, 0x1EFE, 1, 2}, {0x1F08, 0x1F0F, -8, 1},
    {0x1F18, 0x1F1D, -8, 1}, {0x1F28, 0x1F2F, -8, 1}, {0x1F38, 0x1F3F, -8, 1},
    {0x1F48, 0x1F4D, -8, 1}, {0x1F59, 0x1F5F, -8, 2}, {0x1F68, 0x1F6F, -8, 1},
    {0x1F88, 0x1F8F, -8, 1}, {0x1F98, 0x1F9F, -8, 1}, {0x1FA8, 0x1FAF, -8, 1},
    {0x1FB8, 0x1FB9, -8, 1}, {0x1FBA, 0x1FBB, -74, 1}, {0x1FBC, 0x1FBC, -9, 1},
    {0x1FC8, 0x1FCB, -86, 1}, {0x1FCC, 0x1FCC, -9, 1}, {0x1FD8, 0x1FD9, -8, 1},
    {0x1FDA, 0x1FDB, -100, 1}, {0x1FE8, 0x1FE9, -8, 1}, {0x1FEA, 0x1FEB, -112, 1},
    {0x1FEC, 0x1FEC, -7, 1}, {0x1FF8, 0x1FF9, -128, 1}, {0x1FFA, 0x1FFB, -126, 1},
    {0x1FFC, 0x1FFC, -9, 1}, {0x2126, 0x2126, -7517, 1}, {0x212A, 0x212A, -8383, 1},
    {0x212B, 0x212B, -8262, 1}, {0x2132, 0x2132, 28, 1}, {0x2160, 0x216F, 16, 1},
    {0x2183, 0x2183, 1, 1}, {0x24B6, 0x24CF, 26, 1}, {0x2C00, 0x2C2F, 48, 1},
    {0x2C60, 0x2C60, 1, 1}, {0x2C62, 0x2C62, -10743, 1}, {0x2C63, 0x2C63, -3814, 1},
    {0x2C64, 0x2C64, -10727, 1}, {0x2C67, 0x2C6B, 1, 2}, {0x2C6D, 0x2C6D, -10780, 1},
    {0x2C6E, 0x2C6E, -10749, 1}, {0x2C6F, 0x2C6F, -10783, 1}, {0x2C70, 0x2C70, -10782, 1},
    {0x2C72, 0x2C72, 1, 1}, {0x2C75, 0x2C75, 1, 1}, {0x2C7E, 0x2C7F, -10815, 1},
    {0x2C80, 0x2CE2, 1, 2}, {0x2CEB, 0x2CED, 1, 2}, {0x2CF2, 0x2CF2, 1, 1}, {0xA640, 0xA66C, 1, 2},
    {0xA680, 0xA69A, 1, 2}, {0xA722, 0xA72E, 1, 2}, {0xA732, 0xA76E, 1, 2}, {0xA779, 0xA77B, 1, 2},
    {0xA77D, 0xA77D, -35332, 1}, {0xA77E, 0xA786, 1, 2}, {0xA78B, 0xA78B, 1, 1},
    {0xA78D, 0xA78D, -42280, 1}, {0xA790, 0xA792, 1, 2}, {0xA796, 0xA7A8, 1, 2},
    {0xA7AA, 0xA7AA, -42308, 1}, {0xA7AB, 0xA7AB, -42319, 1}, {0xA7AC, 0xA7AC, -42315, 1},
    {0xA7AD, 0xA7AD, -42305, 1}, {0xA7AE, 0xA7AE, -42308, 1}, {0xA7B0, 0xA7B0, -42258, 1},
    {0xA7B1, 0xA7B1, -42282, 1}, {0xA7B2, 0xA7B2, -42261, 1}, {0xA7B3, 0xA7B3, 928, 1},
    {0xA7B4, 0xA7C2, 1, 2}, {0xA7C4, 0xA7C4, -48, 1}, {0xA7C5, 0xA7C5, -42307, 1},
    {0xA7C6, 0xA7C6, -35384, 1}, {0xA7C7, 0xA7C9, 1, 2}, {0xA7D0, 0xA7D0, 1, 1},
    {0xA7D6, 0xA7D8, 1, 2}, {0xA7F5, 0xA7F5, 1, 1}, {0xFF21, 0xFF3A, 32, 1},
    {0x10400, 0x10427, 40, 1}, {0x104B0, 0x104D3, 40, 1}, {0x10570, 0x1057A, 39, 1},
    {0x1057C, 0x1058A, 39, 1}, {0x1058C, 0x10592, 39, 1}, {0x10594, 0x10595, 39, 1},
    {0x10C80, 0x10CB2, 64, 1}, {0x118A0, 0x118BF, 32, 1}, {0x16E40, 0x16E5F, 32, 1},
    {0x1E900, 0x1E921, 34, 1},
};

char32_t klein_cp(char32_t c) {
    if (c < 0x41) return c;
    const auto* it = std::lower_bound(std::begin(KLEIN), std::end(KLEIN), c,
                                      [](const Lauf& l, char32_t v) { return l.letzter < v; });
    if (it == std::end(KLEIN) || c < it->erster) return c;
    if ((c - it->erster) % static_cast<char32_t>(it->schritt) != 0) return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + it->abstand);
}

// Characters that the final-sigma rule looks through: combining marks, modifier letters and
// symbols, format characters and the word-internal punctuation (apostrophes, dots, colons).
bool ist_durchlaessig(char32_t c) {
    switch (c) {
        case 0x27: case 0x2E: case 0x3A: case 0x5E: case 0x60: case 0xA8: case 0xAD:
        case 0xAF: case 0xB4: case 0xB7: case 0xB8: case 0x374: case 0x375: case 0x37A:
        case 0x384: case 0x385: case 0x387: case 0x2018: case 0x2019: case 0x2024:
        case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFEFF: case 0xFF07:
        case 0xFF0E: case 0xFF1A:
            return true;
        default:
            break;
    }
    return (c >= 0x2B0 && c <= 0x36F) || (c >= 0x483 && c <= 0x489) ||
           (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
           c == 0x1FBD || (c >= 0x1FBF && c <= 0x1FC1) || (c >= 0x1FCD && c <= 0x1FCF) ||
           (c >= 0x1FDD && c <= 0x1FDF) || (c >= 0x1FED && c <= 0x1FEF) ||
           (c >= 0x1FFD && c <= 0x1FFE);
}

// Letters that have case, for the final-sigma rule: those with a lower-case mapping, plus the
// lower-case letters of the Latin, Greek, Cyrillic and Armenian blocks.
bool hat_fall(char32_t c) {
    if (klein_cp(c) != c || c == 0x130) return true;
    return (c >= 'a' && c <= 'z') || c == 0xAA || c == 0xB5 || c == 0xBA ||
           (c >= 0xDF && c <= 0xFF && c != 0xF7) ||
           (c >= 0x100 && c <= 0x2AF && c != 0x1BB && !(c >= 0x1C0 && c <= 0x1C3)) ||
           (c >= 0x371 && c <= 0x3FF && c != 0x374 && c != 0x375 && c != 0x37A &&
            c != 0x37E && !(c >= 0x384 && c <= 0x387) && c != 0x3F6) ||
           (c >= 0x430 && c <= 0x52F && !(c >= 0x482 && c <= 0x489)) ||
           (c >= 0x560 && c <= 0x588) || (c >= 0x1D00 && c <= 0x1DBF) ||
           (c >= 0x1E00 && c <= 0x1FFF && !ist_durchlaessig(c)) ||
           (c >= 0x2C30 && c <= 0x2C7F) || (c >= 0xFF41 && c <= 0xFF5A);
}

// True when no cased letter follows `i`, looking through the characters the rule ignores.
bool kein_fall_danach(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        const Schritt st = dekodiere(s, i);
        if (!st.gueltig) return true;
        if (!ist_durchlaessig(st.cp)) return !hat_fall(st.cp);
        i += st.laenge;
    }
    return true;
}

}  // namespace

std::string trim(std::string_view s) {
    std::size_t anfang = s.size(), ende = 0;
    for (std::size_t i = 0; i < s.size();) {
        const Schritt st = dekodiere(s, i);
        const std::size_t n = st.gueltig ? st.laenge : 1;
        if (!st.gueltig || !ist_leerraum(st.cp)) {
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
    std::string out;
    out.reserve(s.size());
    bool fall_davor = false;  // the last character not looked through was a cased letter
    for (std::size_t i = 0; i < s.size();) {
        const Schritt st = dekodiere(s, i);
        if (!st.gueltig) {
            out += s[i];
            fall_davor = false;
            ++i;
            continue;
        }
        const char32_t c = st.cp;
        if (c == 0x130) {
            out += "i\xCC\x87";  // İ -> i + combining dot above
        } else if (c == 0x3A3) {
            const bool am_wortende = fall_davor && kein_fall_danach(s, i + st.laenge);
            anhaengen(out, am_wortende ? 0x3C2 : 0x3C3);
        } else if (c < 0x80) {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
        } else {
            anhaengen(out, klein_cp(c));
        }
        if (!ist_durchlaessig(c)) fall_davor = hat_fall(c);
        i += st.laenge;
    }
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

}  // namespace text
