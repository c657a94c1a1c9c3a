// App rules: the record and its JSON form, texts, and the pure decisions of applying a rule.
#include "regeln.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json_zahl.h"
#include "spaces.h"

using json = nlohmann::json;

namespace {

// Baseline that parses as a valid rule; the tests below break it one field at a time, so it must
// itself stay readable. The key "extra" is unknown to the rule and has to vanish when the rule is
// written back.
json regel_json() {
    return json::parse(R"({"app":"Mail","bundle":"com.apple.mail","monitor":"UUID-A","monitor_name":"Monitor A",
                           "platz":[0.25,0.1,0.5,0.8],"space_id":-7,"space_idx":1,"extra":true})");
}

// The same rule built directly, but with space_id 12. That id is on none of the desktops used
// below (20, 21, 22), so the tests reach the fallback by index unless they set another id.
Regel regel(std::array<double, 4> platz = {0.25, 0.1, 0.5, 0.8}) {
    Regel r;
    r.bundle = "com.apple.mail";
    r.app = "Mail";
    r.monitor = "UUID-A";
    r.monitor_name = "Monitor A";
    r.space_id = 12;
    r.space_idx = 1;
    r.platz = platz;
    return r;
}

TEST(RegelJson, LiestGueltigeRegelUndSchreibtSieSortiertZurueck) {
    auto r = Regel::aus_json(regel_json());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bundle, "com.apple.mail");
    EXPECT_EQ(r->space_id, -7);
    EXPECT_EQ(r->space_idx, 1u);
    EXPECT_EQ(r->platz, (std::array<double, 4>{0.25, 0.1, 0.5, 0.8}));
    // Comparing the whole text pins the alphabetical key order, the number format and the loss of
    // "extra" at once.
    EXPECT_EQ(json_zahl::dump_sicher(r->als_json()),
              R"({"app":"Mail","bundle":"com.apple.mail","monitor":"UUID-A","monitor_name":"Monitor A",)"
              R"("platz":[0.25,0.1,0.5,0.8],"space_id":-7,"space_idx":1})");
    EXPECT_EQ(Regel::aus_json(r->als_json()), r);
}

TEST(RegelJson, PlatzWirdAlsGleitkommaGeschrieben) {
    // Whole numbers are the case that matters: stored as integers they would print as [0,1,1,1]
    // and change type in the file.
    auto r = regel({0, 1, 1, 1});
    auto j = r.als_json();
    for (const auto& v : j["platz"]) EXPECT_TRUE(v.is_number_float());
    EXPECT_EQ(json_zahl::dump_sicher(j["platz"]), "[0.0,1.0,1.0,1.0]");
}

TEST(RegelJson, UnlesbareUndTolerierteFormen) {
    struct Fall {
        const char* name;
        const char* patch;  // a JSON merge patch on the valid rule
        bool lesbar;
    };
    // The limits are tested from both sides: an offset of -100 is readable and -101 is not, a
    // width of 100 is readable and 1e300 is not. The large space_id is 2^64 - 1, which does not
    // fit a signed 64-bit id. A missing or wrongly typed monitor_name is tolerated, unlike bundle,
    // app and monitor.
    const Fall faelle[] = {
        {"drei Zahlen", R"({"platz":[0.1,0.2,0.5]})", false},
        {"Text in platz", R"({"platz":[0.1,"x",0.5,0.5]})", false},
        {"platz kein Array", R"({"platz":{"a":1}})", false},
        {"fünf Zahlen", R"({"platz":[0.1,0.2,0.5,0.5,9]})", true},
        {"ganze Zahlen in platz", R"({"platz":[0,0,1,1]})", true},
        {"space_idx negativ", R"({"space_idx":-1})", false},
        {"space_idx Gleitkomma", R"({"space_idx":1.0})", false},
        {"space_id Gleitkomma", R"({"space_id":2.5})", false},
        {"space_id zu groß", R"({"space_id":18446744073709551615})", false},
        {"ohne bundle", R"({"bundle":null})", false},
        {"app keine Zeichenkette", R"({"app":5})", false},
        {"ohne monitor", R"({"monitor":null})", false},
        {"monitor_name fehlt", R"({"monitor_name":null})", true},
        {"monitor_name Zahl", R"({"monitor_name":3})", true},
        // Fractions no window can have: an old file's 1e300 once set a window to inf × inf.
        {"links 1e300", R"({"platz":[1e300,0.1,0.5,0.5]})", false},
        {"Breite 1e300", R"({"platz":[0.1,0.1,1e300,0.5]})", false},
        {"Höhe 0", R"({"platz":[0.1,0.1,0.5,0]})", false},
        {"Breite negativ", R"({"platz":[0.1,0.1,-0.5,0.5]})", false},
        {"oben -101", R"({"platz":[0.1,-101,0.5,0.5]})", false},
        {"links -100, 100 Monitorbreiten", R"({"platz":[-100,0.1,100,0.5]})", true},
    };
    for (const auto& f : faelle) {
        json j = regel_json();
        // In a merge patch null deletes the key, so {"bundle":null} tests a missing bundle and not
        // a null one. Arrays are replaced whole, so each platz patch must list every number.
        j.merge_patch(json::parse(f.patch));
        EXPECT_EQ(Regel::aus_json(j).has_value(), f.lesbar) << f.name;
    }
    // A rule without a monitor name stays usable and gets "?" as the name to show.
    json ohne_name = regel_json();
    ohne_name.erase("monitor_name");
    EXPECT_EQ(Regel::aus_json(ohne_name)->monitor_name, "?");
    EXPECT_FALSE(Regel::aus_json(json::array()));
}

TEST(RegelTexte, BeschreibungUndOrtMitRundungWegVonNull) {
    EXPECT_EQ(regel().beschreibung(), "Mail: Monitor A, Arbeitsfläche 2");
    // space_idx counts from 0 and the text from 1, so index 1 reads "Arbeitsfläche 2".
    EXPECT_EQ(regel().ort(), "Monitor A, Arbeitsfläche 2, links 25 %, oben 10 %, 50 × 80 %");
    // 12.5 becomes 13, 33.5 becomes 34 and 100.6 becomes 101, while -0.4 must print as 0 and not
    // as -0.
    EXPECT_EQ(regel({0.125, -0.004, 0.335, 1.006}).ort(),
              "Monitor A, Arbeitsfläche 2, links 13 %, oben 0 %, 34 × 101 %");
    // -12.5 goes to -13, away from zero, where rounding half up would give -12.
    EXPECT_EQ(regel({-0.125, 0, 0, 0}).ort(), "Monitor A, Arbeitsfläche 2, links -13 %, oben 0 %, 0 × 0 %");
}

TEST(RegelAnwendenRein, BruchteileWerdenZuPunkten) {
    // Offsets and sizes scale with the display: 0.25 × 1920 = 480, 0.1 × 1080 = 108, 0.5 × 1920 =
    // 960, 0.8 × 1080 = 864.
    EXPECT_EQ(regeln::ziel_rahmen(regel(), CGRect{0, 0, 1920, 1080}), (CGRect{480, 108, 960, 864}));
    // The display's origin is added to the offset: 1920 + 0.25 × 2560 = 2560.
    EXPECT_EQ(regeln::ziel_rahmen(regel(), CGRect{1920, 0, 2560, 1440}), (CGRect{2560, 144, 1280, 1152}));
    // Halves go away from zero, also left of the main display.
    EXPECT_EQ(regeln::ziel_rahmen(regel({0.5, 0.5, 0.5, 0.5}), CGRect{-3, -3, 3, 3}), (CGRect{-2, -2, 2, 2}));
    // Position and size are rounded separately: x and width are both 1.5 and both become 2, y and
    // height are both 2.5 and both become 3.
    EXPECT_EQ(regeln::ziel_rahmen(regel({0.5, 0.5, 0.5, 0.5}), CGRect{0, 0, 3, 5}), (CGRect{2, 3, 2, 3}));
    EXPECT_EQ(regeln::runden(-2.5), -3);
    EXPECT_EQ(regeln::runden(2.5), 3);
    EXPECT_EQ(regeln::runden(2.4999), 2);
}

TEST(RegelAnwendenRein, ZielArbeitsflaecheMitRueckfallAufIndex) {
    spaces::DisplaySpaces ds;
    ds.uuid = "UUID-A";
    ds.ids = {20, 21, 22};
    // Runs parallel to ids: the entry at position 2 marks desktop 22 as full-screen.
    ds.fullscreen = {false, false, true};
    Regel r = regel();
    r.space_id = 22;
    EXPECT_EQ(regeln::ziel_index(r, ds), 2u);  // the id itself wins, even on a full-screen desktop
    // Id 12 no longer exists on this display, so from here on the stored index decides.
    r.space_id = 12;
    r.space_idx = 1;
    EXPECT_EQ(regeln::ziel_index(r, ds), 1u);
    // Index 2 exists but is full-screen, and the fallback refuses it with the same message as
    // index 3, which lies past the end. The message counts from 1, hence "3" for index 2.
    r.space_idx = 2;
    EXPECT_EQ(regeln::ziel_index(r, ds), std::unexpected(std::string("Arbeitsfläche 3 gibt es nicht mehr")));
    r.space_idx = 3;
    EXPECT_EQ(regeln::ziel_index(r, ds), std::unexpected(std::string("Arbeitsfläche 4 gibt es nicht mehr")));
}

TEST(RegelAnwendenRein, WegWahl) {
    using W = regeln::Weg;
    const std::vector<std::int64_t> ids = {20, 21};
    // auf holds the desktops the window is on, anderer says whether a second display is there, and
    // tragen forces carrying. One desktop shared with ids is enough to count as the same display,
    // as {30, 21} shows.
    struct Fall {
        std::vector<std::int64_t> auf;
        bool anderer;
        bool tragen;
        W weg;
    };
    const Fall faelle[] = {
        {{}, true, false, W::Wechseln},       // on no desktop
        {{30}, true, false, W::Wechseln},     // on another display
        {{20}, true, false, W::Parken},       // same display, two displays
        {{20}, false, false, W::Tragen},      // one display
        {{20}, true, true, W::Tragen},        // KAVOLIND_TRAGEN
        {{30, 21}, true, false, W::Parken},
    };
    for (const auto& f : faelle) EXPECT_EQ(regeln::weg_waehlen(f.auf, ids, f.anderer, f.tragen), f.weg);
}

TEST(RegelMonitore, NurAktiveMitUuidUndParkplatzInUuidOrdnung) {
    // Only C and D pass: B is inactive, one entry has a number as uuid, and A has the number 1
    // where the boolean true is required.
    auto m = regeln::monitore_aus(json::parse(R"([
        {"uuid":"C","active":true,"bounds":{"x":10,"y":0,"w":100,"h":50}},
        {"uuid":"B","active":false,"bounds":{"x":0,"y":0,"w":1,"h":1}},
        {"uuid":7,"active":true},
        {"uuid":"A","active":1,"bounds":{"x":0,"y":0,"w":1,"h":1}},
        {"uuid":"D","active":true,"bounds":{"x":-5,"y":2,"w":30,"h":40}}])"));
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.at("C"), (CGRect{10, 0, 100, 50}));
    EXPECT_EQ(m.at("D"), (CGRect{-5, 2, 30, 40}));
    // The parking display is a different one from the display passed in; with a single display
    // there is none, and the result is empty.
    EXPECT_EQ(regeln::park_monitor(m, "C")->first, "D");
    EXPECT_EQ(regeln::park_monitor(m, "D")->first, "C");
    EXPECT_FALSE(regeln::park_monitor({{"C", {}}}, "C"));
    // Input that is not a list gives an empty map instead of an exception.
    EXPECT_TRUE(regeln::monitore_aus(json("kaputt")).empty());
}

}  // namespace
