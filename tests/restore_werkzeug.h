// Hand-made layout documents for the restore engine's tests: displays with their desktops and
// windows, in the snapshot's JSON form.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ffi/geometrie.h"

namespace restore_werkzeug {

using json = nlohmann::json;

// Builds a layout document from two plain lists. `dokument` walks the displays in order and writes
// one entry to "displays" and one to "spaces" for each, tied together by the same uuid; the
// windows follow and refer to a desktop by its number alone. Nothing is cross-checked, so a test
// can also describe a window on a desktop that no display lists.
struct D {
    std::string uuid;
    std::string name;
    std::vector<std::int64_t> ids;
    std::int64_t shown = 0;
    bool active = true;
    // Desktops written with type 4 instead of 0; a number that is not in `ids` too has no effect.
    std::vector<std::int64_t> voll = {};
};

struct W {
    std::uint32_t id;
    std::int32_t pid;
    std::string app;
    std::string title;
    std::int64_t desktop;
    CGRect r{100, 100, 800, 600};
    bool on = true;
    std::string bundle = {};
};

inline json dokument(const std::vector<D>& ds, const std::vector<W>& ws) {
    json doc{{"kind", "layout"}, {"reason", "test"}, {"ts", "2024-05-03T12:00:00+00:00"}};
    doc["displays"] = json::array();
    doc["spaces"] = json::array();
    // The first display in `ds` becomes the main one, so the order of the list matters.
    bool erst = true;
    for (const auto& d : ds) {
        doc["displays"].push_back({{"uuid", d.uuid}, {"name", d.name}, {"active", d.active}, {"main", erst}});
        erst = false;
        json sp = json::array();
        for (auto id : d.ids)
            sp.push_back({{"ManagedSpaceID", id},
                          {"type", std::ranges::find(d.voll, id) != d.voll.end() ? 4 : 0}});
        doc["spaces"].push_back(
            {{"Display Identifier", d.uuid}, {"Spaces", sp}, {"Current Space", {{"ManagedSpaceID", d.shown}}}});
    }
    doc["windows"] = json::array();
    // The inner braces around `w.desktop` make an array: desktop 11 is written as [11].
    for (const auto& w : ws)
        doc["windows"].push_back({{"id", w.id},
                                  {"pid", w.pid},
                                  {"app", w.app},
                                  {"bundle", w.bundle},
                                  {"title", w.title},
                                  {"bounds", {{"x", w.r.x}, {"y", w.r.y}, {"w", w.r.w}, {"h", w.r.h}}},
                                  {"spaces", {w.desktop}},
                                  {"onscreen", w.on}});
    return doc;
}

}  // namespace restore_werkzeug
