// The release lookup's pure parts: version texts, change notes, the two answers, update.json.
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json_zahl.h"
#include "layout.h"
#include "schreibstoerung.h"
#include "testwelt.h"
#include "text.h"
#include "update.h"

namespace {

using json = nlohmann::json;

// Newer means strictly newer, so equal versions give false. A text that cannot be read on either
// side also gives false, which means a malformed answer never looks like an update.
TEST(UpdateVersion, Vergleichstabelle) {
    struct Fall {
        const char* a;
        const char* b;
        bool neuer;
    };
    // Parts are compared as numbers from the left, so 1.0.10 beats 1.0.9. When one list is the
    // start of the other, the longer one wins: 1.0.0 is newer than 1.0, not equal to it. Outer
    // blanks, repeated lowercase v and anything from - or + on are dropped, so 1.2-beta equals
    // 1.2. An uppercase V or an empty part makes the text unreadable. The last two rows bracket
    // the 64-bit limit: 18446744073709551615 still counts, one more is refused rather than
    // wrapped.
    const Fall faelle[] = {
        {"1.0.10", "1.0.9", true},  {"1.0.9", "1.0.10", false}, {"1.0", "1.0.0", false},
        {"1.0.0", "1.0", true},     {"v1.2", "1.1.9", true},    {"1.2-beta", "1.2", false},
        {"1.2", "1.2-beta", false}, {"1.x", "1.0", false},      {"1.0", "1.x", false},
        {"1.0.1", "1.0.1", false},  {" vv2.0+build7 ", "1.9", true}, {"2", "1.99.99", true},
        {"V2.0", "1.0", false},     {"1..2", "1.0", false},     {"", "1.0", false},
        {"18446744073709551616", "1", false}, {"18446744073709551615", "1", true},
    };
    for (const auto& f : faelle) EXPECT_EQ(update::neuer(f.a, f.b), f.neuer) << f.a << " gegen " << f.b;
}

TEST(UpdateVersion, Zerlegen) {
    // The suffix goes before the split, so rc1 adds no fourth part.
    EXPECT_EQ(update::zerlegen("v1.2.3-rc1"), (std::vector<std::uint64_t>{1, 2, 3}));
    // A trailing dot leaves an empty last part, and that rejects the whole text instead of
    // yielding {1, 0}.
    EXPECT_EQ(update::zerlegen("1.0."), std::nullopt);
    EXPECT_EQ(update::zerlegen("-1.0"), std::nullopt);
    // Each part must be digits alone; a sign or blank inside, which common number parsers accept,
    // is refused here.
    EXPECT_EQ(update::zerlegen("1.+2"), std::nullopt);
    EXPECT_EQ(update::zerlegen("1. 2"), std::nullopt);
}

// The heading for the file list and everything below it is cut, along with the blank line before
// it. Bold marks and backticks vanish, and an indented continuation joins its bullet with a single
// blank.
TEST(UpdateAenderungen, FaltetZeilenUndSchneidetDateiliste) {
    const std::string notizen =
        "- **Neu:** Fenster `merken`\n  auch auf dem zweiten Monitor\n\n## Enthaltene Dateien\n"
        "- Kavolind.macos-x86_64.zip\n";
    EXPECT_EQ(update::aenderungen(notizen), "- Neu: Fenster merken auch auf dem zweiten Monitor");
}

TEST(UpdateAenderungen, Zeilenanfaenge) {
    // A line stays separate only if it opens with a heading mark, a bullet or a number with a dot,
    // each followed by a blank, or if it follows an empty line. Therefore "12.nicht", "-kein" and
    // "*ein*" are folded into the line before. Runs of empty lines keep their length, as do the
    // two blanks after "3.", and single asterisks are not stripped.
    const std::string notizen =
        "Einleitung\nweiter\n\n\nAbsatz\n# Titel\nfolgt\n* Stern\n12. Zahl\n12.nicht\n3.  zwei\n-kein\n*ein*";
    EXPECT_EQ(update::aenderungen(notizen),
              "Einleitung weiter\n\n\nAbsatz\n# Titel folgt\n* Stern\n12. Zahl 12.nicht\n3.  zwei -kein *ein*");
    EXPECT_EQ(update::aenderungen("  \n"), "");
    // The carriage return of a Windows line ending must not survive next to the joining blank.
    EXPECT_EQ(update::aenderungen("a\r\nb"), "a b");
}

TEST(UpdateAenderungen, SchneidetNach1500Zeichen) {
    std::string lang;
    // One-byte and two-byte characters alternate, so a limit counted in bytes would give a
    // different result: 1500 characters here are 2250 bytes.
    for (int i = 0; i < 2000; ++i) lang += (i % 2 ? "ä" : "b");
    const std::string r = update::aenderungen(lang);
    // 1500 kept characters plus the blank and the ellipsis make 1502, so the limit applies to the
    // text without its mark.
    EXPECT_EQ(text::zeichen(r), 1502u);
    EXPECT_EQ(r, text::kuerzen(lang, 1500) + " …");
    // Exactly 1500 characters is still within the limit, so no ellipsis is added.
    const std::string genau(1500, 'x');
    EXPECT_EQ(update::aenderungen(genau), genau);
}

// Builds a download server answer. The file list is plain json so that tests can pass a wrong
// type, and without a base the key is absent altogether rather than null.
json latest(json dateien, std::optional<std::string> basis = std::nullopt) {
    json j = {{"version", "1.0.2"}, {"dateien", std::move(dateien)}, {"aenderungen", "- eins\n  zwei"}};
    if (basis) j["basis"] = *basis;
    return j;
}

TEST(UpdateLatest, Gueltig) {
    // Without "basis" in the answer, addresses start with https, this host and /kavolind/. The
    // assignment outlives this test, so a test that relies on the host sets it itself.
    update::DOWNLOAD_HOST = "dl.example";
    // Entries are matched by exact name and the first match wins: x.zip is passed over and
    // "zweite" is ignored. The checksum address is the package address with .sha256 appended.
    auto v = update::aus_latest(latest(json::array({{{"name", "x.zip"}, {"pfad", "a"}},
                                                     {{"name", "Kavolind.macos-x86_64.zip"}, {"pfad", "1.0.2/K.zip"}},
                                                     {{"name", "Kavolind.macos-x86_64.zip"}, {"pfad", "zweite"}}})));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v, (update::Version{"1.0.2", "- eins zwei", "https://dl.example/kavolind/1.0.2/K.zip",
                                   "https://dl.example/kavolind/1.0.2/K.zip.sha256"}));
    // A base in the answer replaces the default one, and the path is appended to it directly,
    // which is why a base must end in a slash.
    auto b = update::aus_latest(latest(json::array({{{"name", "Kavolind.macos-x86_64.zip"}, {"pfad", "p.zip"}}}),
                                       "https://spiegel.example/k/"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->paket_url, "https://spiegel.example/k/p.zip");
    EXPECT_EQ(b->notizen, "- eins zwei");
}

TEST(UpdateLatest, Abweisungen) {
    // The path is json, not a string, so that a number can be passed as well.
    auto paket = [](json pfad) { return json::array({{{"name", "Kavolind.macos-x86_64.zip"}, {"pfad", pfad}}}); };
    struct Fall {
        json j;
        std::string fehler;
    };
    // Version errors come first, then the base, path or missing file. A base needs https and a
    // closing slash; a path may not be absolute, climb with .. or be an address of its own. A path
    // of the wrong type, such as 7, counts as a missing file, and so does a file list that is no
    // array.
    const std::vector<Fall> faelle = {
        {json{{"dateien", paket("a.zip")}}, "Antwort ohne Version"},
        {json{{"version", 102}, {"dateien", paket("a.zip")}}, "Antwort ohne Version"},
        {json::array(), "Antwort ohne Version"},
        {json{{"version", "neu"}, {"dateien", paket("a.zip")}}, "unbekanntes Versionsformat „neu“"},
        {latest(paket("a.zip"), "http://dl.example/kavolind/"), "unerwartete Adresse „http://dl.example/kavolind/“"},
        {latest(paket("a.zip"), "https://dl.example/kavolind"), "unerwartete Adresse „https://dl.example/kavolind“"},
        {latest(paket("/etc/passwd")), "unerwarteter Pfad „/etc/passwd“"},
        {latest(paket("a/../../b.zip")), "unerwarteter Pfad „a/../../b.zip“"},
        {latest(paket("https://evil.example/a.zip")), "unerwarteter Pfad „https://evil.example/a.zip“"},
        {latest(paket(7)), "Version 1.0.2 enthält keine Datei Kavolind.macos-x86_64.zip"},
        {latest(json::array({{{"name", "Kavolind.zip"}, {"pfad", "a"}}})),
         "Version 1.0.2 enthält keine Datei Kavolind.macos-x86_64.zip"},
        {latest(json::object()), "Version 1.0.2 enthält keine Datei Kavolind.macos-x86_64.zip"},
    };
    for (const auto& f : faelle) {
        auto v = update::aus_latest(f.j);
        ASSERT_FALSE(v) << f.j.dump();
        EXPECT_EQ(v.error(), f.fehler) << f.j.dump();
    }
}

// The checksum sits at index 0 and the package at index 1. Later tests change assets by these
// positions, so keep the order.
json release() {
    return json{{"tag_name", "v1.0.2"},
                {"draft", false},
                {"prerelease", false},
                {"body", "**Neu**\n## Enthaltene Dateien\n- x"},
                {"assets", json::array({{{"name", "Kavolind.macos-x86_64.zip.sha256"}, {"browser_download_url", "https://r/s"}},
                                        {{"name", "Kavolind.macos-x86_64.zip"}, {"browser_download_url", "https://r/p"}}})}};
}

// The result has two layers: an error text on failure, otherwise an optional that is empty when
// there is no release to offer.
TEST(UpdateRelease, GueltigEntwurfUndFehler) {
    auto v = update::aus_release(release());
    ASSERT_TRUE(v && *v);
    // The tag is passed on with its v; only the comparison strips it.
    EXPECT_EQ(**v, (update::Version{"v1.0.2", "Neu", "https://r/p", "https://r/s"}));

    // A draft or prerelease is no error: the outer result holds, the inner one is empty.
    for (const char* key : {"draft", "prerelease"}) {
        json j = release();
        j[key] = true;
        auto e = update::aus_release(j);
        ASSERT_TRUE(e);
        EXPECT_FALSE(*e) << key;
    }
    json ohne_tag = release();
    ohne_tag.erase("tag_name");
    EXPECT_EQ(update::aus_release(ohne_tag).error(), "Antwort ohne Version");
    json falsch = release();
    falsch["tag_name"] = "latest";
    EXPECT_EQ(update::aus_release(falsch).error(), "unbekanntes Versionsformat „latest“");
    json ohne_summe = release();
    // A package without its checksum is refused, and the message names the missing .sha256 file.
    ohne_summe["assets"].erase(0);
    EXPECT_EQ(update::aus_release(ohne_summe).error(),
              "Version v1.0.2 enthält keine Datei Kavolind.macos-x86_64.zip.sha256");
    json kaputt = release();
    // A null address is treated like an asset that is not there.
    kaputt["assets"][1]["browser_download_url"] = nullptr;
    EXPECT_EQ(update::aus_release(kaputt).error(), "Version v1.0.2 enthält keine Datei Kavolind.macos-x86_64.zip");
}

// An address starting with a dash would be read by curl as an option. Only lowercase https with a
// host passes, and blanks, line breaks, quotes and non-ASCII bytes are refused anywhere in the
// address.
TEST(UpdateRelease, NurHttpsAdressenDieCurlNichtAlsOptionLiest) {
    const std::string boese[] = {"-K/tmp/x", "--config=/tmp/x", "-o/tmp/x", "http://r/p", "ftp://r/p", "file:///etc/passwd",
                                 "HTTPS://r/p", "https://", " https://r/p", "https://r/p q", "https://r/p\n-o/x",
                                 "https://r/p\"", "https://r/\xC3\xA4", ""};
    for (int asset : {0, 1})
        for (const std::string& a : boese) {
            // A fresh answer for each pass keeps exactly one address bad, so the error must come
            // from that asset.
            json j = release();
            j["assets"][asset]["browser_download_url"] = a;
            auto v = update::aus_release(j);
            ASSERT_FALSE(v) << a;
            EXPECT_EQ(v.error(), "unerwartete Adresse „" + a + "“");
        }
    // The same for the download server's answer: the base and the path together.
    update::DOWNLOAD_HOST = "dl.example";
    auto v = update::aus_latest(latest(json::array({{{"name", "Kavolind.macos-x86_64.zip"}, {"pfad", "a b.zip"}}})));
    EXPECT_EQ(v.error(), "unerwarteter Pfad „a b.zip“");
    // This base has the right start and the closing slash, so only the blank inside can get it
    // refused.
    v = update::aus_latest(latest(json::array({{{"name", "Kavolind.macos-x86_64.zip"}, {"pfad", "a.zip"}}}), "https:// -K/x/"));
    EXPECT_EQ(v.error(), "unerwartete Adresse „https:// -K/x/“");
}

TEST(UpdateStand, DateiformatUndZahlenarten) {
    testwelt::TempHome home;
    // With no file yet, loading yields the default state instead of failing.
    EXPECT_EQ(update::stand_laden(), update::Stand{});

    update::stand_sichern(update::Stand{true, 1765800000, "1.0.2"});
    std::ifstream f(update::stand_pfad());
    std::string inhalt((std::istreambuf_iterator<char>(f)), {});
    // The exact bytes are fixed: two blanks of indent, keys in alphabetical order, no final
    // newline.
    EXPECT_EQ(inhalt, "{\n  \"auto_aus\": true,\n  \"letzte_pruefung\": 1765800000,\n  \"uebersprungen\": \"1.0.2\"\n}");
    EXPECT_EQ(update::stand_laden(), (update::Stand{true, 1765800000, "1.0.2"}));
    EXPECT_EQ(update::stand_text(update::Stand{}),
              "{\n  \"auto_aus\": false,\n  \"letzte_pruefung\": 0,\n  \"uebersprungen\": null\n}");
    EXPECT_EQ(update::stand_text(update::Stand{false, -5, "a\"b"}),
              "{\n  \"auto_aus\": false,\n  \"letzte_pruefung\": -5,\n  \"uebersprungen\": \"a\\\"b\"\n}");

    struct Fall {
        const char* datei;
        update::Stand stand;
    };
    // Each field falls back to its default by itself: 9223372036854775807 is kept although
    // auto_aus is 1 and not a boolean. A fraction, or a number one past the signed 64-bit maximum,
    // gives 0. If the text is cut off or its root is no object, all fields are defaults, even
    // where a key was readable.
    const Fall faelle[] = {
        {R"({"letzte_pruefung": 1.5})", {}},
        {R"({"letzte_pruefung": 9223372036854775808})", {}},
        {R"({"letzte_pruefung": 9223372036854775807, "auto_aus": 1})", {false, 9223372036854775807, std::nullopt}},
        {R"({"letzte_pruefung": -3, "uebersprungen": null, "auto_aus": true})", {true, -3, std::nullopt}},
        {R"({"uebersprungen": 2})", {}},
        {R"({"auto_aus": true)", {}},
        {R"([true])", {}},
    };
    for (const auto& fall : faelle) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the load below.
        std::ofstream(update::stand_pfad()) << fall.datei;
        EXPECT_EQ(update::stand_laden(), fall.stand) << fall.datei;
    }
}

// "update.json" written under a fault at each step of the atomic writer: afterwards the file is
// the old one or the new one, whole (or still absent), and no temporary file is left. The caller
// learns nothing of a failed write, so the next start reads what is on disk.
TEST(UpdateStand, UnterbrechungBeiJedemSchrittLaesstAltOderNeuGanz) {
    testwelt::TempHome home;
    namespace fs = std::filesystem;
    const update::Stand alt{false, 1765000000, std::nullopt};
    // The long string makes the new text much longer than the old, so a partly written or mixed
    // file matches neither.
    const update::Stand neu{true, 1765800000, std::string(400, 'v')};
    // A missing file reads as an empty string here, which equals neither expected text.
    auto inhalt = [] {
        std::ifstream f(update::stand_pfad(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    };
    for (bool mit_alter_datei : {true, false}) {
        for (const auto& f : schreibstoerung::faelle(layout::support_dir())) {
            SCOPED_TRACE(fmt::format("{}, {}", f.name, mit_alter_datei ? "über alter Datei" : "ohne alte Datei"));
            schreibstoerung::ab_jedem_aufruf(
                f,
                [&] {
                    // Every run starts from an empty slate; otherwise a file written by the
                    // previous run would pass for the old one or spoil the case without one.
                    fs::remove_all(layout::support_dir());
                    if (mit_alter_datei) update::stand_sichern(alt);
                },
                [&] { update::stand_sichern(neu); },
                [&](schreibstoerung::Lauf lauf) {
                    const std::string text = inhalt();
                    // The new state is expected when the fault's own table entry says so, or when
                    // this run never reached the fault and the write went through undisturbed.
                    if (f.neu || !lauf.getroffen) {
                        EXPECT_EQ(text, update::stand_text(neu));
                        EXPECT_EQ(update::stand_laden(), neu);
                    } else if (mit_alter_datei) {
                        EXPECT_EQ(text, update::stand_text(alt));
                        // The old state has a nonzero time, so a loader that fell back to defaults
                        // would be noticed.
                        EXPECT_EQ(update::stand_laden(), alt);
                    } else {
                        EXPECT_FALSE(fs::exists(update::stand_pfad()));
                    }
                    EXPECT_EQ(schreibstoerung::reste(layout::support_dir()), std::vector<std::string>{});
                });
        }
    }
}

}  // namespace
