// The test Mac's world: two displays: "Links" (UUID-L, desktops 11, 12, 13) and
// "Rechts" (UUID-R, desktops 21, 22 and full-screen 23) to its right; Mail (501) with a window
// on each desktop of "Links" and a panel without zoom button, Safari (502), the Dock (600), and
// this program (4242) with its floating label.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/welt.h"

namespace testmac {

inline nlohmann::json szenario() {
    return nlohmann::json::parse(R"({
      "displays": [
        {"id": 1, "uuid": "UUID-L", "name": "Links", "main": true,
         "bounds": {"x": 0, "y": 0, "w": 1440, "h": 900},
         "desktops": [{"id": 11}, {"id": 12}, {"id": 13}], "shown": 11},
        {"id": 2, "uuid": "UUID-R", "name": "Rechts",
         "bounds": {"x": 1440, "y": 0, "w": 1920, "h": 1080},
         "desktops": [{"id": 21}, {"id": 22}, {"id": 23, "fullscreen": true}], "shown": 21}],
      "apps": [
        {"pid": 501, "bundle": "com.apple.mail", "name": "Mail", "windows": [
          {"id": 101, "title": "Posteingang", "bounds": {"x": 100, "y": 100, "w": 800, "h": 600}, "desktop": 11},
          {"id": 102, "title": "Entwurf", "bounds": {"x": 200, "y": 150, "w": 700, "h": 500}, "desktop": 12},
          {"id": 104, "title": "Archiv", "bounds": {"x": 250, "y": 160, "w": 600, "h": 400}, "desktop": 13},
          {"id": 103, "title": "Info", "bounds": {"x": 1000, "y": 400, "w": 300, "h": 200}, "desktop": 11,
           "subrole": "AXFloatingWindow", "zoom": false},
          {"id": 105, "title": "Alt", "bounds": {"x": 50, "y": 50, "w": 500, "h": 400}, "desktop": null}]},
        {"pid": 502, "bundle": "com.apple.Safari", "name": "Safari", "windows": [
          {"id": 201, "title": "Start", "bounds": {"x": 1600, "y": 100, "w": 1000, "h": 700}, "desktop": 21}]},
        {"pid": 600, "bundle": "com.apple.dock", "name": "Dock"},
        {"pid": 4242, "bundle": "de.orvensk.kavolind", "name": "Kavolind", "windows": [
          {"id": 901, "title": "Etikett", "layer": 3, "bounds": {"x": 2000, "y": 900, "w": 300, "h": 80}, "desktop": "all"}]}
      ]})");
}

inline sim::Welt baue(const nlohmann::json& s = szenario()) {
    auto w = sim::Welt::aus_json(s);
    if (!w) {
        ADD_FAILURE() << w.error();
        return sim::Welt{};
    }
    return std::move(*w);
}

// The test Mac with only its left display (Safari gone, the label moved onto it): moves between
// its desktops are carried.
inline sim::Welt nur_links() {
    auto s = szenario();
    s["displays"].erase(1);
    s["apps"].erase(1);
    s["apps"][2]["windows"][0]["bounds"] = {{"x", 1100}, {"y", 800}, {"w", 300}, {"h", 80}};
    return baue(s);
}

}  // namespace testmac
