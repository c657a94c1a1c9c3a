// Arranging and the label through kavolind-sim's script runner, as a user would: `vorne`,
// `taste`, and the state file's windows and panels.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/skript.h"
#include "tiling_umgebung.h"

using namespace tiling_test;

namespace {

struct SkriptTisch : Tisch {
    SkriptTisch() : skript(welt, ui, bedienung, *rt, [] { programmstart::starten({"Kavolind"}); }) { skript.start(); }
    sim::Skript skript;

    void zeile(const std::string& z) {
        EXPECT_TRUE(skript.zeile(z)) << z << "\n" << protokoll();
        if (z.starts_with("taste ")) EXPECT_TRUE(skript.zeile("warte 1s"));
    }
    nlohmann::json zustand() {
        const auto pfad = (home.ordner / "zustand.json").string();
        zeile("zustand " + pfad);
        std::ifstream f(pfad);
        return nlohmann::json::parse(f);
    }
    static CGRect bounds(const nlohmann::json& z, std::uint32_t id) {
        for (const auto& w : z["windows"])
            if (w["id"] == id)
                return {w["bounds"]["x"].get<double>(), w["bounds"]["y"].get<double>(), w["bounds"]["w"].get<double>(),
                        w["bounds"]["h"].get<double>()};
        ADD_FAILURE() << "kein Fenster " << id;
        return {};
    }
};

void nah(const CGRect& a, const CGRect& b) {
    EXPECT_NEAR(a.x, b.x, 1);
    EXPECT_NEAR(a.y, b.y, 1);
    EXPECT_NEAR(a.w, b.w, 1);
    EXPECT_NEAR(a.h, b.h, 1);
}

TEST(TilingSkript, VorneUndTastenImZustand) {
    SkriptTisch t;
    // Notizen's window on "Rechts": visible frame 1440,25 1920×1055.
    t.zeile("vorne com.example.notes");
    t.zeile("taste ctrl+opt+left");
    nah(SkriptTisch::bounds(t.zustand(), 200), {1440, 25, 960, 1055});
    t.zeile("taste ctrl+opt+right");
    t.zeile("taste ctrl+opt+up");
    auto z = t.zustand();
    nah(SkriptTisch::bounds(z, 200), {2400, 25, 960, 527.5});
    nah(SkriptTisch::bounds(z, 100), {100, 100, 800, 600});
    EXPECT_TRUE(z["panels"].empty());
    // A key nobody registered goes to the front application.
    t.zeile("taste cmd+shift+3");
    EXPECT_FALSE(t.skript.zeile("taste ctrl+opt+ä"));
}

TEST(TilingSkript, PanelsWaehrendDerWiederherstellungNachDemEntsperren) {
    SkriptTisch t;
    t.zeile("sperren");
    t.zeile("warte 5s");
    t.zeile("fenster 100 500 200 600 400");
    t.zeile("fenster 200 1500 100 700 500");
    // Mail applies frames slowly, so the restore is still running when the state is written.
    t.zeile("app-verhalten com.example.mail verzoegerung 1s");
    t.zeile("entsperren");
    t.zeile("warte-auf \"Schritte\" 2m");
    t.zeile("warte 500ms");  // the next ticks of the label
    auto z = t.zustand();
    ASSERT_EQ(z["panels"].size(), 2u) << z.dump(2);
    const std::uint32_t displays[] = {1, 2};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& p = z["panels"][i];
        EXPECT_EQ(p["display"], displays[i]);
        EXPECT_EQ(p["title"], "Fenster werden zurückgesetzt");
        EXPECT_EQ(p["frame"]["w"], 480);
        EXPECT_EQ(p["frame"]["h"], 140);
        EXPECT_TRUE(p["progress"].is_array() || p["progress"] == "indeterminate");
    }
    t.zeile("warte-auf \"Wiederhergestellt\" 2m");
    t.zeile("warte 4s");
    EXPECT_TRUE(t.zustand()["panels"].empty());
}

}  // namespace
