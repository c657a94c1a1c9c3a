/*
 * Pins down how the text:: helpers treat UTF-8, and what they do with bytes that are not UTF-8.
 * Most tests walk a table of inputs and expected results with EXPECT, so one wrong row does not
 * hide the others, and print the input on a mismatch. The last test has no table: it feeds random
 * byte strings to the same helpers and checks the relations between them, with text::zeichen as
 * the common measure of length. No test shares state with another.
 */
#include "text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(Text, TrimEntferntUnicodeLeerraum) {
    struct Fall {
        std::string ein, aus;
    };
    // Literals are split where the next character could be read as a hex digit, because a \x
    // escape takes as many digits as follow: "\xA0B" would be one escape, not a byte and a letter.
    // Keep the splits when adding rows.
    const Fall faelle[] = {
        {"  Arbeit  ", "Arbeit"},
        {"\t\n\v\f\r Arbeit\r\n", "Arbeit"},
        {"\xC2\xA0" "B\xC3\xBCro\xE3\x80\x80", "B\xC3\xBCro"},              // NBSP, U+3000
        {"\xC2\x85\xE1\x9A\x80" "a b\xE2\x80\xA8\xE2\x80\xA9", "a b"},     // U+0085, U+1680
        {"\xE2\x80\x80\xE2\x80\x8A" "x\xE2\x80\xAF\xE2\x81\x9F", "x"},     // U+2000/200A/202F/205F
        {"\xE2\x80\x8B" "x\xE2\x80\x8B", "\xE2\x80\x8B" "x\xE2\x80\x8B"},  // U+200B is no space
        {" \xC2\xA0\xE3\x80\x80\t", ""},
        {"", ""},
        {" \xFF ", "\xFF"},                   // a bad byte is kept as text
        {"\xC2 ", "\xC2"},                    // a cut sequence does not swallow the space
        {"\xE3\x80 x", "\xE3\x80 x"},         // half of U+3000 is not white space
    };
    for (const Fall& f : faelle) EXPECT_EQ(text::trim(f.ein), f.aus) << f.ein;
}

// A well-formed sequence counts as one, and a byte that belongs to none counts as one by itself.
// So E2 82 followed by "a" gives 3, although text::utf8_ersetzt puts a single U+FFFD for the same
// two bytes.
TEST(Text, ZeichenZaehlenSkalarwerteUndSchlechteBytesEinzeln) {
    struct Fall {
        std::string ein;
        std::size_t n;
    };
    const Fall faelle[] = {
        {"", 0},
        {"B\xC3\xBCro", 4},
        {"\xE6\x97\xA5\xE6\x9C\xAC", 2},     // two CJK characters
        {"\xF0\x9F\x99\x82", 1},             // U+1F642
        {"\xFF\xFE", 2},
        {"a\xC3", 2},                        // sequence cut at the end
        {"\xE2\x82" "a", 3},
        {"\xC0\xAF", 2},                     // overlong "/"
        {"\xED\xA0\x80", 3},                 // surrogate
        {"\xF4\x90\x80\x80", 4},             // above U+10FFFF
        {"\x80\x80", 2},                     // lone continuation bytes
    };
    for (const Fall& f : faelle) EXPECT_EQ(text::zeichen(f.ein), f.n) << f.ein;
}

TEST(Text, KuerzenSchneidetNieInEineSequenz) {
    // The limit is in characters: three of them are four bytes here, since ö takes two.
    EXPECT_EQ(text::kuerzen("Gr\xC3\xB6\xC3\x9F" "e", 3), "Gr\xC3\xB6");
    EXPECT_EQ(text::kuerzen("\xF0\x9F\x99\x82\xF0\x9F\x99\x82", 1), "\xF0\x9F\x99\x82");
    EXPECT_EQ(text::kuerzen("abc", 0), "");
    EXPECT_EQ(text::kuerzen("abc", 10), "abc");
    // The bad byte uses up one of the two characters, ä the other, so three bytes remain.
    EXPECT_EQ(text::kuerzen("\xFF\xC3\xA4x", 2), "\xFF\xC3\xA4");
    // Forty characters of a longer title, as window labels cut them.
    std::string titel;
    for (int i = 0; i < 60; ++i) titel += "\xC3\xA4";
    // Sixty times ä is 120 bytes; forty characters of two bytes each end at byte 80.
    EXPECT_EQ(text::kuerzen(titel, 40), titel.substr(0, 80));
}

TEST(Text, AuffuellenNachZeichenNichtBytes) {
    struct Fall {
        std::string ein;
        std::size_t breite;
        std::string links, rechts;
    };
    // Büro has 4 characters in 5 bytes, so width 6 needs two spaces; counting bytes would add only
    // one and columns would drift. A text wider than the column comes back whole, not cut.
    const Fall faelle[] = {
        {"B\xC3\xBCro", 6, "B\xC3\xBCro  ", "  B\xC3\xBCro"},
        {"Arbeitsfl\xC3\xA4" "che #1", 18, "Arbeitsfl\xC3\xA4" "che #1  ",
         "  Arbeitsfl\xC3\xA4" "che #1"},
        {"Arbeitsfl\xC3\xA4" "che", 5, "Arbeitsfl\xC3\xA4" "che", "Arbeitsfl\xC3\xA4" "che"},
        {"", 3, "   ", "   "},
        {"\xFF", 2, "\xFF ", " \xFF"},
    };
    for (const Fall& f : faelle) {
        EXPECT_EQ(text::links(f.ein, f.breite), f.links) << f.ein;
        EXPECT_EQ(text::rechts(f.ein, f.breite), f.rechts) << f.ein;
    }
}

TEST(Text, KleinFuerDasSortieren) {
    struct Fall {
        std::string ein, aus;
    };
    // Lowering can change the length both ways: ẞ goes from three bytes to two, and İ becomes two
    // characters, i and a combining dot. Sigma depends on its neighbours: in ΑΣ'Σ the apostrophe
    // is skipped, so the first Σ still has a letter after it and only the second takes the final
    // form.
    const Fall faelle[] = {
        {"Mail ZOOM", "mail zoom"},
        {"\xC3\x84\xC3\x96\xC3\x9C \xC3\x9F", "\xC3\xA4\xC3\xB6\xC3\xBC \xC3\x9F"},  // ÄÖÜ ß
        {"\xE1\xBA\x9E", "\xC3\x9F"},                                                // ẞ -> ß
        {"\xC5\xB8", "\xC3\xBF"},                                                    // Ÿ -> ÿ
        {"\xC5\x81\xC3\x93" "D\xC5\xB9", "\xC5\x82\xC3\xB3" "d\xC5\xBA"},            // ŁÓDŹ
        {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                                     // İ
        {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90 \xD0\x81",
         "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xD1\x91"},               // МОСКВА Ё
        // ΟΔΟΣ ΣΑ: the word-final sigma becomes ς, the initial one σ.
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\xA3\xCE\x91",
         "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 \xCF\x83\xCE\xB1"},
        {"\xCE\xA3", "\xCF\x83"},                                                    // Σ alone
        {"\xCE\x91\xCE\xA3\xCE\x91", "\xCE\xB1\xCF\x83\xCE\xB1"},                       // ΑΣΑ
        // An accent after Σ is looked through: a letter still follows, so no final form.
        {"\xCE\x91\xCE\xA3\xCC\x81\xCE\x92", "\xCE\xB1\xCF\x83\xCC\x81\xCE\xB2"},
        {"\xCE\x91\xCE\xA3'\xCE\xA3", "\xCE\xB1\xCF\x83'\xCF\x82"},                    // ΑΣ'Σ
        {"A\xFF" "B\xC3", "a\xFF" "b\xC3"},  // bad bytes pass through unchanged
        {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                                            // Ａ -> ａ
    };
    for (const Fall& f : faelle) EXPECT_EQ(text::klein(f.ein), f.aus) << f.ein;

    // Names sort the same whatever their case.
    std::vector<std::string> namen = {"\xC3\x9C" "bersicht", "Zoom", "\xC3\xBC" "ber", "Arbeit"};
    std::stable_sort(namen.begin(), namen.end(), [](const std::string& a, const std::string& b) {
        return text::klein(a) < text::klein(b);
    });
    // The order is by bytes, not by a dictionary: ü starts with C3 and so sorts after "zoom", and
    // "über" precedes "übersicht" as its prefix.
    EXPECT_EQ(namen, (std::vector<std::string>{"Arbeit", "Zoom", "\xC3\xBC" "ber",
                                               "\xC3\x9C" "bersicht"}));
}

TEST(Text, Utf8PruefenUndErsetzen) {
    struct Fall {
        std::string ein;
        bool gueltig;
        std::string ersetzt;
    };
    const std::string E = "\xEF\xBF\xBD";
    // The number of U+FFFD depends on where a sequence breaks. E2 82 is a proper beginning and is
    // replaced as a whole, but A0 may not follow ED, so ED, A0 and 80 are each replaced alone.
    const Fall faelle[] = {
        {"", true, ""},
        {"B\xC3\xBCro \xF0\x9F\x99\x82", true, "B\xC3\xBCro \xF0\x9F\x99\x82"},
        {"\xEF\xBF\xBD", true, "\xEF\xBF\xBD"},
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},             // U+10FFFF
        {"a\xE2\x82" "b", false, "a" + E + "b"},                      // one cut sequence: one U+FFFD
        {"\xF0\x9F\x99", false, E},
        {"\xC0\xAF", false, E + E},                                   // overlong: byte by byte
        {"\xED\xA0\x80", false, E + E + E},                           // surrogate
        {"\xF4\x90\x80\x80", false, E + E + E + E},
        {"\xFF" "a\x80", false, E + "a" + E},
    };
    for (const Fall& f : faelle) {
        EXPECT_EQ(text::gueltiges_utf8(f.ein), f.gueltig) << f.ein;
        EXPECT_EQ(text::utf8_ersetzt(f.ein), f.ersetzt) << f.ein;
    }
}

// Text from outside as alerts and menus show it: one line, nothing hidden or reordered, bounded.
TEST(Text, AnzeigbarEinzeiligOhneSteuerzeichenUndBegrenzt) {
    struct Fall {
        std::string ein;
        std::size_t hoechstens;
        std::string aus;
    };
    // White space and control characters collapse into one space, which is why DEL and ESC leave
    // "voll [31m"; direction marks and zero-width characters vanish without one. The ellipsis
    // comes on top of the limit: 12 characters are kept and "…" is the thirteenth. "ab  cd" first
    // shrinks to "ab cd", is cut to "ab " and loses the trailing space before the ellipsis.
    const Fall faelle[] = {
        {"1.0.2", 40, "1.0.2"},
        {"  1.0.2\n", 40, "1.0.2"},
        {"Zeile eins\n\nZeile\tzwei\r\n", 40, "Zeile eins Zeile zwei"},
        {"a\u2028b\u2029c\u0085d", 40, "a b c d"},
        {"rechts\u202Eslpmaxe\u202C links\u2066x\u2069\u200B\u200F\u061C", 40, "rechtsslpmaxe linksx"},
        {"\xC2\xA0\u3000voll\x7F\x1B[31m", 40, "voll [31m"},
        {"kaputt\xFF\xC3", 40, "kaputt\uFFFD\uFFFD"},
        {"Über 12 Zeichen lang", 12, "Über 12 Zeic…"},
        {"genau zwölf", 11, "genau zwölf"},
        {"ab  cd", 3, "ab…"},
        {"", 5, ""},
    };
    for (const auto& f : faelle) EXPECT_EQ(text::anzeigbar(f.ein, f.hoechstens), f.aus) << f.ein;
}

TEST(Text, BeliebigeBytesHaltenDieZusagenEin) {
    const unsigned seed = 4711;
    // The standard fixes the output of mt19937, and the plain modulo below avoids the
    // distributions, whose results differ between libraries. The same seed therefore gives the
    // same strings everywhere, and a reported round can be repeated.
    std::mt19937 zufall(seed);
    // Bytes weighted towards the interesting ones: lead bytes, continuation bytes, spaces.
    const unsigned char vorrat[] = {'a', 'Z', ' ', 0x80, 0xBF, 0xC2, 0xA0, 0xC3, 0xE2, 0x80,
                                    0x82, 0xE3, 0xED, 0xF0, 0xF4, 0x9F, 0xFF, 0xCE, 0xA3};
    for (int runde = 0; runde < 20000; ++runde) {
        std::string s;
        const int laenge = static_cast<int>(zufall() % 12);
        for (int i = 0; i < laenge; ++i) s += static_cast<char>(vorrat[zufall() % sizeof vorrat]);
        const std::size_t n = text::zeichen(s);
        // From 0 to 7, against strings of 0 to 11 bytes, so the limit falls below, on and above
        // the character count.
        const std::size_t k = zufall() % 8;

        const std::string kurz = text::kuerzen(s, k);
        ASSERT_EQ(s.compare(0, kurz.size(), kurz), 0) << "seed " << seed << " runde " << runde;
        // Fails if a cut splits a sequence, since the leftover bytes would then count one by one.
        ASSERT_EQ(text::zeichen(kurz), std::min(k, n)) << "seed " << seed << " runde " << runde;
        // Also shows that a padding space is not absorbed by a cut sequence at the end of the
        // text.
        ASSERT_EQ(text::zeichen(text::links(s, k)), std::max(k, n)) << "seed " << seed;
        ASSERT_EQ(text::zeichen(text::rechts(s, k)), std::max(k, n)) << "seed " << seed;
        // An empty result is found at position 0, so strings of nothing but white space pass too.
        ASSERT_NE(s.find(text::trim(s)), std::string::npos) << "seed " << seed;
        const std::string repariert = text::utf8_ersetzt(s);
        ASSERT_TRUE(text::gueltiges_utf8(repariert)) << "seed " << seed << " runde " << runde;
        // Repair must leave valid text untouched and must change anything else.
        ASSERT_EQ(repariert == s, text::gueltiges_utf8(s)) << "seed " << seed;
        if (text::gueltiges_utf8(s)) {
            ASSERT_TRUE(text::gueltiges_utf8(text::klein(s))) << "seed " << seed;
            // Not equality, because lowering may add characters, as İ does, but must not lose any.
            ASSERT_EQ(text::zeichen(text::klein(s)) >= n, true) << "seed " << seed;
        }
    }
}

}  // namespace
