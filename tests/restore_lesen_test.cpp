/*
 * Checks how a raw snapshot becomes typed data. spaces::parse turns the "spaces" and "displays"
 * lists into the ordered desktops of each display, and restore::windows_of gives a window its
 * display and its index in that order. The helpers build a small snapshot of two displays, and the
 * tests bend single fields in it to pin which damage drops an entry and which only falls back to a
 * default. One test reads a simulated world loaded from a file instead, and the last covers the
 * label cut from a window's title.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "restore_lesen.h"
#include "snapshot.h"
#include "spaces.h"
#include "testwelt.h"

using json = nlohmann::json;

namespace {

// The number is raw JSON so that a test can pass a float, a negative or an oversized one. Type 4
// marks a full-screen desktop.
json space(json id, int typ = 0) { return json{{"ManagedSpaceID", id}, {"type", typ}}; }

json fenster(json spaces, json id = 7, json pid = 501) {
    return json{{"app", "Mail"},     {"bundle", "com.apple.mail"}, {"title", "Posteingang"},
                {"bounds", {{"x", 10}, {"y", 20.5}, {"w", 800}, {"h", 600}}},
                {"id", id},          {"pid", pid},                 {"onscreen", true},
                {"spaces", spaces}};
}

// Display "U-A" (main) with desktops 5, 8 (full screen), 9; display "U-B" with desktop 20.
json snapshot_mit(json windows) {
    // U-B has no "Current Space", so its parsed entry carries no current desktop, while U-A's
    // carries 5.
    return json{{"displays", {{{"uuid", "U-A"}, {"main", true}}, {{"uuid", "U-B"}, {"main", false}}}},
                {"spaces",
                 {{{"Display Identifier", "U-A"},
                   {"Current Space", {{"ManagedSpaceID", 5}}},
                   {"Spaces", {space(5), space(8, 4), space(9)}}},
                  {{"Display Identifier", "U-B"}, {"Spaces", {space(20)}}}}},
                {"windows", windows}};
}

}  // namespace

TEST(SpacesParse, DesktopsInOrderWithFullScreenFlags) {
    json s = snapshot_mit(json::array());
    auto d = spaces::parse(s["spaces"], s["displays"]);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0], (spaces::DisplaySpaces{5, "U-A", {5, 8, 9}, {false, true, false}}));
    EXPECT_EQ(d[1], (spaces::DisplaySpaces{std::nullopt, "U-B", {20}, {false}}));
}

// An entry without a string as display name or without a list of desktops goes as a whole; in a
// usable entry only the bad numbers go. U-Y loses the number beyond the signed 64-bit range, the
// float and the desktop without a number, which leaves {-4, 6}, and the flags shrink in step to
// {false, true}.
TEST(SpacesParse, EntriesAndIdsThatAreLeftOut) {
    json displays = {{{"uuid", "U-A"}, {"main", true}}};
    json spaces = {
        {{"Display Identifier", 3}, {"Spaces", {space(1)}}},                        // no string
        {{"Display Identifier", "U-X"}, {"Spaces", "kaputt"}},                        // no list
        {{"Display Identifier", "U-Y"},
         {"Current Space", {{"ManagedSpaceID", 2.0}}},
         {"Spaces", {space(18446744073709551615ull), space(2.0), space(-4), {{"type", 4}}, space(6, 4)}}},
    };
    auto d = spaces::parse(spaces, displays);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (spaces::DisplaySpaces{std::nullopt, "U-Y", {-4, 6}, {false, true}}));
    EXPECT_TRUE(spaces::parse("SkyLight-Funktion nicht verfügbar", displays).empty());
}

// "Main" is replaced by the UUID of the display flagged main, here the second in the list, so the
// order of the displays does not decide.
TEST(SpacesParse, MainEntryBelongsToTheMainDisplay) {
    json spaces = {{{"Display Identifier", "Main"}, {"Spaces", {space(1), space(2)}}}};
    auto d = spaces::parse(spaces, {{{"uuid", "U-2"}, {"main", false}}, {{"uuid", "U-1"}, {"main", true}}});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].uuid, "U-1");
    // Without a known main display UUID the entry is skipped.
    EXPECT_TRUE(spaces::parse(spaces, {{{"uuid", nullptr}, {"main", true}}}).empty());
    EXPECT_TRUE(spaces::parse(spaces, json::array()).empty());
}

TEST(SpacesCurrent, LiveDesktopsOfSharedSpaces) {
    testwelt::AktiveWelt a(testwelt::lade("gemeinsame-spaces.json"));
    auto d = spaces::current();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].uuid, "37D8832A-2D66-02CA-B9F7-8F30A301B230");
    EXPECT_EQ(d[0].ids, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(d[0].current, std::optional<std::int64_t>(2));
    // Windows on the external display of a shared set are attributed to the main display.
    auto w = restore::windows_of(snapshot::take("x"));
    ASSERT_EQ(w.size(), 4u);
    for (const auto& x : w) EXPECT_EQ(x.display, "37D8832A-2D66-02CA-B9F7-8F30A301B230");
}

TEST(WindowsOf, ReadsAWindow) {
    // The index is the position in the display's own list, with full-screen desktops counted: 9 is
    // third in {5, 8, 9} and gets 2, while 20 starts again at 0 on U-B.
    auto w = restore::windows_of(snapshot_mit({fenster({9}), fenster({8}, 8), fenster({20}, 9)}));
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], (restore::WinState{"Mail", "com.apple.mail", "Posteingang", "U-A", 2, {10, 20.5, 800, 600},
                                       7, 501, false, true}));
    EXPECT_EQ(w[1].index, 1u);
    EXPECT_TRUE(w[1].fullscreen);
    EXPECT_EQ(w[2].display, "U-B");
    EXPECT_EQ(w[2].index, 0u);
}

TEST(WindowsOf, WindowsThatAreSkipped) {
    struct Fall {
        const char* name;
        json fenster;
    };
    const Fall faelle[] = {
        {"no desktop", fenster(json::array())},
        {"several desktops", fenster({5, 9})},
        {"spaces null", fenster(nullptr)},
        {"float desktop id", fenster({5.0})},
        {"removed desktop", fenster({77})},
        {"negative window number", fenster({5}, -7)},
        {"float window number", fenster({5}, 7.0)},
        {"float pid", fenster({5}, 7, 501.0)},
        {"pid above the signed range", fenster({5}, 7, 18446744073709551615ull)},
        {"no pid", fenster({5}, 7, nullptr)},
        {"not an object", json(5)},
    };
    // Each case gets a snapshot of its own, so a window wrongly kept cannot hide behind another
    // one.
    for (const Fall& f : faelle) EXPECT_TRUE(restore::windows_of(snapshot_mit({f.fenster})).empty()) << f.name;
    EXPECT_TRUE(restore::windows_of(json("kaputt")).empty());
    json s = snapshot_mit({fenster({5})});
    s["spaces"] = "SkyLight-Funktion nicht verfügbar";
    EXPECT_TRUE(restore::windows_of(s).empty());
}

TEST(WindowsOf, LooseFieldsAndTruncation) {
    // An integer window number is cut to its low 32 bits, so 4294967308 becomes 12, and a negative
    // pid stays; neither drops the window. Text of the wrong type becomes empty, a missing app
    // "?", a number for onscreen false, and each unreadable part of the frame 0.
    json f = fenster({5}, 4294967296ull + 12, -3);
    f.erase("app");
    f["title"] = nullptr;
    f["bundle"] = 5;
    f["onscreen"] = 1;
    f["bounds"] = {{"x", "links"}, {"w", 300}};
    auto w = restore::windows_of(snapshot_mit({f}));
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].id, 12u);
    EXPECT_EQ(w[0].pid, -3);
    EXPECT_EQ(w[0].app, "?");
    EXPECT_EQ(w[0].title, "");
    EXPECT_EQ(w[0].bundle, "");
    EXPECT_FALSE(w[0].onscreen);
    EXPECT_EQ(w[0].rect, (CGRect{0, 0, 300, 0}));
}

TEST(WinStateLabel, CutsTitlesByCharacters) {
    restore::WinState w;
    w.app = "Safari";
    EXPECT_EQ(w.label(), "Safari");
    w.title = std::string(40, 'a');
    EXPECT_EQ(w.label(), "Safari – " + std::string(40, 'a'));
    std::string ue;
    // 60 of these are 120 bytes; a cut after 40 bytes would keep only 20 characters.
    for (int i = 0; i < 60; ++i) ue += "ü";
    w.title = ue;
    EXPECT_EQ(w.label(), "Safari – " + ue.substr(0, 80));  // 40 two-byte characters
}
