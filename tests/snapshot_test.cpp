/*
 * Runs the snapshot functions against a simulated Mac and compares the JSON they return with exact
 * expected values. A test builds or loads a sim::Welt, bends it where needed, and hands it to an
 * AktiveWelt, from which the platform calls made by snapshot are answered; later changes go
 * through a.welt. The world also records calls and live platform objects, so some tests check the
 * number of queries and the releases as well as the result. Screen names and visible frames come
 * from a cache that outlives a single world, so tests that depend on it empty it first. The
 * Summary tests mostly feed hand-written documents to the one-line text form.
 */
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ffi/fenster.h"
#include "ffi/fensterserver.h"
#include "sim/bedienung.h"
#include "sim/objekte.h"
#include "sim/ui.h"
#include "snapshot.h"
#include "testwelt.h"

using json = nlohmann::json;
using testwelt::AktiveWelt;

namespace {

// The result points into `liste`, so the list must be a named value that outlives it. An id that
// does not occur gives a null pointer.
const json* fenster_mit(const json& liste, std::uint32_t id) {
    for (const json& f : liste)
        if (f["id"] == id) return &f;
    return nullptr;
}

}  // namespace

TEST(Snapshot, DocumentOfThreeDisplays) {
    AktiveWelt a(testwelt::lade("drei-monitore.json"));
    // Counted after the world is set up and before the snapshot, so the comparison at the end
    // covers just the objects that take() obtained.
    const std::size_t vorher = sim::objekte::lebende();
    json s = snapshot::take("regelmäßig");

    EXPECT_EQ(s["kind"], "snapshot");
    EXPECT_EQ(s["reason"], "regelmäßig");
    EXPECT_TRUE(s["ts"].is_string());
    ASSERT_EQ(s["displays"].size(), 3u);
    const json& d = s["displays"][1];
    EXPECT_EQ(d["id"], 2u);
    EXPECT_EQ(d["uuid"], "9A4B5C6D-1E2F-4A3B-8C7D-6E5F4A3B2C1D");
    // Coordinates are global with y growing downwards: a y of -458 puts the top edge of this
    // display 458 points above that of a display at y 0.
    EXPECT_EQ(d["bounds"], (json{{"h", 1440.0}, {"w", 2560.0}, {"x", 1512.0}, {"y", -458.0}}));
    // The JSON library treats 1440 and 1440.0 as equal, so the comparison above would accept
    // integers too. This line pins the stored type.
    EXPECT_TRUE(d["bounds"]["h"].is_number_float());
    EXPECT_EQ(d["pixels"], json::array({3840, 2160}));
    EXPECT_EQ(d["serial"], 808466252u);
    EXPECT_EQ(s["displays"][0]["main"], true);
    EXPECT_EQ(d["main"], false);
    ASSERT_TRUE(s["spaces"].is_array());
    EXPECT_EQ(s["spaces"].size(), 3u);

    // Layer 0 only (no menu bar, Dock or desktop icons), front-most first, with other desktops.
    const json& w = s["windows"];
    std::vector<std::uint32_t> ids;
    for (const json& f : w) ids.push_back(f["id"].get<std::uint32_t>());
    // Compared as a vector, not a set, because the front-to-back order is part of the document.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{101, 102, 111, 112, 113, 121, 131, 132, 141, 151}));
    const json* mail = fenster_mit(w, 101);
    ASSERT_NE(mail, nullptr);
    // Comparing the whole object also fails on an additional or missing key, so a new field in the
    // window record has to be added here.
    EXPECT_EQ(*mail, (json{{"alpha", 1},
                           {"app", "Mail"},
                           {"bounds", {{"h", 800}, {"w", 1100}, {"x", 1600}, {"y", -400}}},
                           {"bundle", "com.apple.mail"},
                           {"id", 101},
                           {"onscreen", true},
                           {"pid", 501},
                           {"spaces", {10}},
                           {"title", "Posteingang"}}));
    EXPECT_EQ((*fenster_mit(w, 132))["onscreen"], false);  // on desktop 4, which is not shown
    EXPECT_EQ((*fenster_mit(w, 132))["spaces"], json::array({4}));
    // Every platform object handed out was released.
    EXPECT_EQ(sim::objekte::lebende(), vorher);
    EXPECT_EQ(sim::objekte::falsche_freigaben(), 0u);
}

// Both sides must be larger than 100 for a window to be recorded. 100 × 400 and 400 × 100 each
// fail on one side, 101 × 101 passes, and 100.5 × 2000 passes only if the width is compared
// without cutting off its fraction.
TEST(Snapshot, SmallWindowsAreNotRecorded) {
    sim::Welt w = testwelt::einfach(0);
    auto neu = [&](std::uint32_t nr, double bw, double bh) {
        sim::Fenster f;
        f.nummer = nr;
        f.pid = 500;
        f.bounds = {0, 0, bw, bh};
        f.desktop = 1;
        w.fenster.push_back(f);
    };
    neu(1, 100, 400);
    neu(2, 400, 100);
    neu(3, 101, 101);
    neu(4, 100.5, 2000);
    // The world is moved from here on, so `w` must not be used again.
    AktiveWelt a(std::move(w));
    json liste = snapshot::windows();
    ASSERT_EQ(liste.size(), 2u);
    EXPECT_EQ(liste[0]["id"], 3u);
    EXPECT_EQ(liste[1]["id"], 4u);
}

// Three windows of process 500 cost one bundle query, since the answer is reused within the
// process, and one window list. The desktops are asked for three times, with a single window in
// the last call.
TEST(Snapshot, OneBundleQueryPerProcessAndOneSpacesCallPerWindow) {
    AktiveWelt a(testwelt::einfach(3));
    snapshot::windows();
    EXPECT_EQ(a.welt.protokoll.app_anfragen[500], 1u);
    EXPECT_EQ(a.welt.protokoll.fensterlisten, 1u);
    EXPECT_EQ(a.welt.protokoll.spaces_fuer_fenster, 3u);
    EXPECT_EQ(a.welt.protokoll.letzte_maske, 7);
    EXPECT_EQ(a.welt.protokoll.letzte_fensteranzahl, 1u);
}

// A process can own windows without being known to the workspace as an application. There is no
// bundle identifier to read then, and the field is null.
TEST(Snapshot, WindowsOfNonApplicationsHaveNoBundle) {
    sim::Welt w = testwelt::einfach(1);
    w.apps[0].im_workspace = false;
    AktiveWelt a(std::move(w));
    EXPECT_TRUE(snapshot::windows()[0]["bundle"].is_null());
}

TEST(Snapshot, MembershipOfMinimisedHiddenAndAllDesktopWindows) {
    AktiveWelt a(testwelt::lade("voller-schreibtisch.json"));
    json w = snapshot::windows();
    // minimised (desktop null) and minimised with a desktop
    EXPECT_EQ((*fenster_mit(w, 206))["spaces"], json::array());
    EXPECT_EQ((*fenster_mit(w, 206))["onscreen"], false);
    // the calendar window assigned to all desktops of its display
    const json* kalender = nullptr;
    for (const json& f : w)
        if (f["title"] == "Kalender – Heute") kalender = &f;
    ASSERT_NE(kalender, nullptr);
    // The list holds the desktops the window belongs to, not just the one being shown, so more
    // than one entry is expected.
    EXPECT_GT((*kalender)["spaces"].size(), 1u);
    // the hidden application's windows have no desktop
    int notizen = 0;
    for (const json& f : w)
        if (f["app"] == "Notizen") {
            ++notizen;
            EXPECT_EQ(f["spaces"], json::array()) << f.dump();
        }
    // Without this check the loop would also pass if no window of the application were in the
    // list.
    EXPECT_GT(notizen, 0);
}

// Each private function that can be missing, and what the snapshot still gets: the desktop
// lists as with every function present (or the text), a window's desktops (or null).
TEST(Snapshot, MissingPrivateFunctions) {
    // The reference result with every function present. It is taken in a scope of its own, so that
    // world is gone before the cases below set up theirs.
    json voll;
    {
        AktiveWelt a(testwelt::einfach(2));
        voll = snapshot::managed_spaces();
        ASSERT_EQ(voll.size(), 1u);
        ASSERT_EQ(voll[0]["Spaces"].size(), 3u);
    }
    // Stands in place of the array of desktop lists, so readers of "spaces" must be ready for a
    // string.
    const json text = "SkyLight-Funktion nicht verfügbar";
    struct Fall {
        const char* name;
        bool framework_fehlt;
        std::set<std::string> fehlend;
        bool listen_da;          // managed_spaces as with every function present, else the text
        json spaces_fenster;     // spaces_for_window(100)
    };
    // With the SLS names gone, the CGS names give the same results. Losing both names of the
    // per-window query costs only the windows' desktops, while losing both names of the connection
    // query costs the lists too, although the list functions themselves are still there.
    const Fall faelle[] = {
        {"das Framework öffnet nicht", true, {}, false, json()},
        {"ältere Namen", false, {"SLSMainConnectionID", "SLSCopyManagedDisplaySpaces", "SLSCopySpacesForWindows"},
         true, json::array({1})},
        {"ohne Abfrage je Fenster", false, {"SLSCopySpacesForWindows", "CGSCopySpacesForWindows"}, true, json()},
        {"ohne Verbindung", false, {"SLSMainConnectionID", "CGSMainConnectionID"}, false, json()},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        sim::Welt w = testwelt::einfach(2);
        w.stoerungen.skylight_fehlt = f.framework_fehlt;
        w.stoerungen.fehlende_funktionen = f.fehlend;
        AktiveWelt a(std::move(w));
        EXPECT_EQ(snapshot::managed_spaces(), f.listen_da ? voll : text);
        // Null means the desktops could not be read; an empty array would mean that the window is
        // on none.
        EXPECT_EQ(snapshot::spaces_for_window(100), f.spaces_fenster);
        // The snapshot keeps every window, with the desktops it could read.
        json s = snapshot::take("profil");
        EXPECT_EQ(s["spaces"], f.listen_da ? voll : text);
        ASSERT_EQ(s["windows"].size(), 2u);
        EXPECT_EQ(s["windows"][0]["spaces"], f.spaces_fenster.is_null() ? json() : json::array({1}));
    }
}

// A window list that cannot be read gives null, which differs from an empty array for no windows.
// Without the list of active displays the display is still recorded, but as inactive; without the
// online list there is nothing to go through and the result is an empty array.
TEST(Snapshot, UnreadableWindowListAndDisplayLists) {
    sim::Welt w = testwelt::einfach(1);
    w.stoerungen.fensterliste_fehlt = true;
    w.stoerungen.aktive_liste_fehlt = true;
    AktiveWelt a(std::move(w));
    EXPECT_TRUE(snapshot::windows().is_null());
    json d = snapshot::displays();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]["active"], false);
    a.welt.stoerungen.online_liste_fehlt = true;
    EXPECT_EQ(snapshot::displays(), json::array());
}

// The entries follow the online displays, so an inactive one keeps its place in the array and only
// its "active" flag changes.
TEST(Snapshot, OnlineButInactiveDisplay) {
    sim::Welt w = testwelt::lade("drei-monitore.json");
    w.displays[2].aktiv = false;
    AktiveWelt a(std::move(w));
    json d = snapshot::displays();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[2]["active"], false);
    EXPECT_EQ(d[2]["online"], true);
}

// The answer has three values: true on the shown desktop, false on another desktop or minimised,
// and nullopt for a window number that does not exist. Callers must not take nullopt for false.
TEST(Snapshot, WindowOnscreen) {
    sim::Welt w = testwelt::einfach(2);
    w.fenster[1].desktop = 2;
    AktiveWelt a(std::move(w));
    EXPECT_EQ(snapshot::window_onscreen(100), std::optional<bool>(true));
    EXPECT_EQ(snapshot::window_onscreen(101), std::optional<bool>(false));
    EXPECT_EQ(snapshot::window_onscreen(999), std::nullopt);
    a.welt.fenster[0].minimiert = true;
    EXPECT_EQ(snapshot::window_onscreen(100), std::optional<bool>(false));
}

// Names are available only after refresh_screen_names(); displays() reads the same cache and does
// not fill it. The empty world comes first because names left by an earlier test would otherwise
// still be found.
TEST(Snapshot, ScreenNameCache) {
    {
        sim::Welt leer = testwelt::einfach(0);
        leer.displays.clear();
        AktiveWelt a(std::move(leer));
        snapshot::refresh_screen_names();  // no screens: the cache is emptied
    }
    AktiveWelt a(testwelt::lade("drei-monitore.json"));
    EXPECT_EQ(snapshot::screen_name(2), std::nullopt);
    EXPECT_TRUE(snapshot::displays()[1]["name"].is_null());
    snapshot::refresh_screen_names();
    EXPECT_EQ(snapshot::screen_name(2), std::optional<std::string>("DELL U2720Q"));
    EXPECT_EQ(snapshot::displays()[0]["name"], "Integriertes Retina-Display");
    // A display that is gone from the screens loses its name at the next refresh.
    a.welt.displays[1].aktiv = false;
    snapshot::refresh_screen_names();
    EXPECT_EQ(snapshot::screen_name(2), std::nullopt);
    // A display without UUID has no name.
    a.welt.displays[2].uuid.reset();
    // No refresh runs between removing the UUID and these lookups, so the result cannot rely on
    // the cache having been rebuilt.
    EXPECT_EQ(snapshot::display_uuid(3), std::nullopt);
    EXPECT_EQ(snapshot::screen_name(3), std::nullopt);
}

// The function takes over the reference it is given and has to release it on every path, including
// the failing ones.
TEST(Snapshot, CfToJsonOwnedRules) {
    using namespace sim::objekte;
    struct Fall {
        const char* name;
        std::optional<Inhalt> inhalt;
        json erwartet;
    };
    // A value that JSON cannot hold becomes its description, an error from the serialiser becomes
    // text with the prefix "json error: ", and bytes that do not parse become null, as does a null
    // object.
    const Fall faelle[] = {
        {"null", std::nullopt, nullptr},
        {"plist", Inhalt{Plist{{"a", 1}, {"b", {1.5, "x"}}}}, json{{"a", 1}, {"b", {1.5, "x"}}}},
        {"refused", Inhalt{Unserialisierbar{"<NSDate 2024>"}}, "<NSDate 2024>"},
        {"serialiser fails", Inhalt{SerialisierFehler{"Zahl ist unendlich"}}, "json error: Zahl ist unendlich"},
        {"unparsable bytes", Inhalt{RoheBytes{"{\"a\":"}}, nullptr},
    };
    for (const Fall& f : faelle) {
        // Counted before the object is created, and compared while `o` is still in scope, so the
        // release must have happened inside the call.
        const std::size_t vorher = lebende();
        ffi::cf::Objekt o = f.inhalt ? neu(*f.inhalt) : ffi::cf::Objekt{};
        EXPECT_EQ(snapshot::cf_to_json_owned(o), f.erwartet) << f.name;
        EXPECT_EQ(lebende(), vorher) << f.name << ": not released";
    }
    EXPECT_EQ(falsche_freigaben(), 0u);
}

TEST(Snapshot, RectJson) {
    json r = snapshot::rect_json(CGRect{1, -2.5, 3, std::numeric_limits<double>::infinity()});
    // JSON has no infinity, so the height becomes null. The keys appear in alphabetical order
    // because the library's default object type sorts them.
    EXPECT_EQ(r.dump(), R"({"h":null,"w":3.0,"x":1.0,"y":-2.5})");
    // dump() prints a NaN as null on its own, so the stored value is checked here instead of the
    // text.
    EXPECT_TRUE(snapshot::rect_json({0, 0, NAN, 0})["w"].is_null());
}

// A window counts for the first desktop in its list: the lists {1}, {1, 2}, {1} and {1} make 4 for
// desktop 1 and leave 0 for desktop 2. The star marks the current desktop and F the one of type 4.
// An empty list, null and the non-integer "x" make the 3 without a desktop. A display without a
// name is shown by the first eight characters of its UUID.
TEST(Summary, PartsPerDisplay) {
    json snap = {
        {"displays",
         {{{"active", true}, {"asleep", false}, {"uuid", "U-1"}, {"name", "Büro"}},
          {{"active", false}, {"asleep", true}, {"uuid", "ABCDEFGHIJ"}, {"name", nullptr}}}},
        {"spaces",
         {{{"Display Identifier", "U-1"},
           {"Current Space", {{"ManagedSpaceID", 1}}},
           {"Spaces", {{{"ManagedSpaceID", 1}, {"type", 0}}, {{"ManagedSpaceID", 2}, {"type", 0}},
                       {{"ManagedSpaceID", 3}, {"type", 4}}}}},
          {{"Display Identifier", "ABCDEFGHIJ"}, {"Spaces", {{{"type", 0}}}}}}},
        {"windows",
         {{{"spaces", {1}}}, {{"spaces", {1, 2}}}, {{"spaces", {1}}}, {{"spaces", {1}}}, {{"spaces", {3}}},
          {{"spaces", json::array()}}, {{"spaces", nullptr}}, {{"spaces", {"x"}}}}}};
    EXPECT_EQ(snapshot::summary(snap),
              "Monitore aktiv 1/2 (schlafend 1) | Büro: 3 Spaces [*4 0 F1] | ABCDEFGH: 1 Spaces [0] | "
              "ohne Space (minimiert/versteckt): 3");
    // A desktop without an integer id counts the windows filed under -1.
    snap["windows"].push_back({{"spaces", {-1}}});
    EXPECT_NE(snapshot::summary(snap).find("ABCDEFGH: 1 Spaces [1]"), std::string::npos);
}

// Unusable input must still give a line of the same shape. A string in "spaces" leaves the middle
// part empty between its separators, and a document that is not an object counts as zero
// everywhere.
TEST(Summary, ErrorStringAndMainEntry) {
    json snap = {{"displays", {{{"active", true}, {"asleep", false}}}},
                 {"spaces", "SkyLight-Funktion nicht verfügbar"},
                 {"windows", {{{"spaces", nullptr}}, {{"spaces", nullptr}}}}};
    EXPECT_EQ(snapshot::summary(snap), "Monitore aktiv 1/1 (schlafend 0) |  | ohne Space (minimiert/versteckt): 2");
    // "Main" matches no display's UUID and is printed as it is, and a missing identifier becomes
    // "?". No current desktop is given, so there is no star.
    snap["spaces"] = {{{"Display Identifier", "Main"}, {"Spaces", {{{"ManagedSpaceID", 7}}}}},
                      {{"Spaces", json::array()}}};
    EXPECT_EQ(snapshot::summary(snap),
              "Monitore aktiv 1/1 (schlafend 0) | Main: 1 Spaces [0] | ?: 0 Spaces [] | "
              "ohne Space (minimiert/versteckt): 2");
    EXPECT_EQ(snapshot::summary(json("kaputt")),
              "Monitore aktiv 0/0 (schlafend 0) |  | ohne Space (minimiert/versteckt): 0");
}

// With shared desktops there is one entry for both displays: the count 2/2 comes from "displays",
// while the single part for Main comes from "spaces".
TEST(Summary, OfALiveSnapshotWithSharedSpaces) {
    AktiveWelt a(testwelt::lade("gemeinsame-spaces.json"));
    EXPECT_EQ(snapshot::summary(snapshot::take("x")),
              "Monitore aktiv 2/2 (schlafend 0) | Main: 3 Spaces [1 *2 1] | ohne Space (minimiert/versteckt): 0");
}

// The program's own windows (its help window here) are in the window list like any other, but
// they are not part of the user's layout: the snapshot leaves them out, so a save never records
// them and a restore neither waits for nor moves them.
TEST(Snapshot, TheProgramsOwnWindowsAreLeftOut) {
    AktiveWelt a(testwelt::einfach(2));
    sim::Bedienung b;
    sim::Bedienung::Aktiv bedienung_aktiv(b);
    sim::Ui ui;
    sim::Ui::Aktiv ui_aktiv(ui);
    auto hilfe = ffi::appkit::fenster_neu({100, 100, 700, 500}, 15, 2, false);
    ffi::appkit::fenster_set_title(hilfe, "Kavolind – Hilfe");
    ffi::appkit::fenster_make_key_and_order_front(hilfe);
    json liste = snapshot::cf_to_json_owned(ffi::cg::window_list_copy(0, ffi::cg::kCGNullWindowID));
    std::size_t eigene = 0;
    // The comparison adds 1 for each match. It proves that the help window really is in the raw
    // list on layer 0; otherwise the test would pass without the window ever having been filtered
    // out.
    for (const json& e : liste) eigene += e["kCGWindowOwnerPID"] == b.eigene_pid && e["kCGWindowLayer"] == 0;
    ASSERT_EQ(eigene, 1u) << "das Hilfefenster steht in der Fensterliste";

    json fenster = snapshot::windows();
    ASSERT_EQ(fenster.size(), 2u);
    for (const json& f : fenster) EXPECT_NE(f["pid"], b.eigene_pid) << f.dump();
}

// Without the Screen Recording permission the window list names no other process's window; the
// snapshot reads those titles through accessibility, which reaches the windows of the shown
// desktop and minimised ones, not those of another desktop.
TEST(Snapshot, TitlesWithoutScreenRecordingComeFromAccessibility) {
    sim::Welt w = testwelt::einfach(4);
    w.bildschirmaufnahme = false;
    w.fenster[2].desktop = 2;  // not shown
    w.fenster[3].minimiert = true;
    AktiveWelt a(std::move(w));
    sim::Bedienung b;
    sim::Bedienung::Aktiv bedienung_aktiv(b);
    json liste = snapshot::cf_to_json_owned(ffi::cg::window_list_copy(0, ffi::cg::kCGNullWindowID));
    // The raw list carries no titles at all here, so the ones found below must have come from
    // another source.
    for (const json& e : liste) EXPECT_FALSE(e.contains("kCGWindowName")) << e.dump();

    const json fenster = snapshot::windows();
    ASSERT_EQ(fenster.size(), 4u);
    EXPECT_EQ((*fenster_mit(fenster, 100))["title"], "Fenster 0");
    EXPECT_EQ((*fenster_mit(fenster, 101))["title"], "Fenster 1");
    // The window stays in the snapshot although its title cannot be reached; just the title is
    // null.
    EXPECT_TRUE((*fenster_mit(fenster, 102))["title"].is_null());
    EXPECT_EQ((*fenster_mit(fenster, 103))["title"], "Fenster 3");
}

namespace {

// The visible frame follows the display when it moves in the arrangement (menu bar and Dock are
// kept as insets); a mirroring display names the display it mirrors.
TEST(Snapshot, SichtbarerRahmenUndSpiegelung) {
    AktiveWelt a(testwelt::lade("drei-monitore.json"));
    // Clears what earlier tests left in the cache, so the null expected next does not depend on
    // the order of the tests.
    snapshot::zuruecksetzen();
    EXPECT_TRUE(snapshot::displays()[0]["visible"].is_null()) << "vor dem ersten Lesen der Bildschirme";
    snapshot::refresh_screen_names();
    // Built-in: menu bar 37, Dock 70; the external: menu bar 25, no Dock.
    EXPECT_EQ(snapshot::displays()[0]["visible"], (json{{"h", 982.0 - 37 - 70}, {"w", 1512.0}, {"x", 0.0}, {"y", 37.0}}));
    a.welt.displays[1].bounds.x = -2560;
    a.welt.displays[1].bounds.y = 0;
    const json d = snapshot::displays();
    // No refresh follows the move: the 25 points kept from the last one are applied to the new
    // bounds, giving y = 0 + 25 and a height of 1440 - 25 = 1415.
    EXPECT_EQ(d[1]["visible"], (json{{"h", 1440.0 - 25}, {"w", 2560.0}, {"x", -2560.0}, {"y", 25.0}}));
    EXPECT_TRUE(d[1]["mirrors"].is_null());
    a.welt.displays[2].spiegelt = a.welt.displays[0].id;
    a.welt.displays[2].aktiv = false;
    // The mirrored display is named by its UUID, not by the numeric id set in the world.
    EXPECT_EQ(snapshot::displays()[2]["mirrors"], "37D8832A-2D66-02CA-B9F7-8F30A301B230");
    EXPECT_EQ(snapshot::displays()[2]["active"], false);
}

}  // namespace
