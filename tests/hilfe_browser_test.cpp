// The help page in a real browser: the page the help window shows on a simulated Mac (two
// displays, the left named "A&B", Control+Option+Left taken by another application) rendered by
// headless Chromium in the light and the dark colour scheme. Skipped only when Chromium is not
// installed (scripts/setup installs it).
#include <gtest/gtest.h>

#include <regex>

#include "app_umgebung.h"
#include "hilfe_chromium.h"
#include "sim/hotkeys.h"
#include "sim/webfenster.h"

using namespace app_test;

namespace {

namespace fs = std::filesystem;

std::string seite_vom_simulierten_mac() {
    Umgebung u(zwei_displays());
    sim::belegen(u.ui, *sim::kombination_lesen("ctrl+opt+left"), true);
    u.starte();
    u.waehle({"Anleitung und Tastenkürzel …"});
    auto s = sim::gezeigte_seite(u.ui);
    EXPECT_TRUE(s) << s.error();
    return s.value_or("");
}

// A folder for the pages, profiles and pictures of one test; kept when the test failed.
class HilfeImBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        if (!chromium::programm()) GTEST_SKIP() << "Chromium ist nicht installiert (scripts/setup installiert es)";
        std::string vorlage = (fs::temp_directory_path() / "kavolind-chromium-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(vorlage.data()));
        ordner = vorlage;
        seite = seite_vom_simulierten_mac();
        ASSERT_FALSE(seite.empty());
    }
    void TearDown() override {
        if (ordner.empty()) return;
        if (HasFailure()) {
            std::printf("Seiten und Bilder bleiben in %s\n", ordner.c_str());
            return;
        }
        std::error_code ec;
        fs::remove_all(ordner, ec);
    }
    fs::path schreibe(const std::string& name, const std::string& inhalt) {
        const auto p = ordner / name;
        std::ofstream(p, std::ios::binary) << inhalt;
        return p;
    }
    fs::path ordner;
    std::string seite;
};

std::string attribut(const std::string& dom, const std::string& name) {
    std::smatch m;
    if (std::regex_search(dom, m, std::regex(name + "=\"([^\"]*)\""))) return m[1];
    return "(fehlt)";
}

// Asks the browser, after rendering, where every navigation link leads, which colour the
// warning has and how many rows the hotkey table has, and writes the answers on the body.
const std::string FRAGEN = R"JS(<script>
const ziele = [...document.querySelectorAll('nav a')].map(a => {
  const id = decodeURIComponent(new URL(a.href).hash.slice(1));
  const el = document.getElementById(id);
  return id + '=' + (el ? el.tagName.toLowerCase() : 'fehlt');
});
document.body.setAttribute('data-ziele', ziele.join(' '));
document.body.setAttribute('data-warnfarbe', getComputedStyle(document.querySelector('p.warnung')).color);
document.body.setAttribute('data-markenfarbe', getComputedStyle(document.querySelector('tr span.warnung')).color);
document.body.setAttribute('data-zeilen', document.querySelectorAll('#kuerzel table')[0].tBodies[0].rows.length);
document.body.setAttribute('data-aus', document.querySelectorAll('#kuerzel tr.aus').length);
</script>
)JS";

TEST_F(HilfeImBrowser, DomNachDemRendernHatDie25ZeilenUndJedesZielEinenAbschnitt) {
    auto html = seite;
    const auto ende = html.rfind("</body>");
    ASSERT_NE(ende, std::string::npos);
    html.insert(ende, FRAGEN);
    const auto datei = schreibe("hilfe-fragen.html", html);
    struct Fall {
        chromium::Schema schema;
        std::string warnfarbe;
    };
    for (const auto& f : {Fall{chromium::Schema::hell, "rgb(179, 38, 30)"},
                          Fall{chromium::Schema::dunkel, "rgb(255, 138, 128)"}}) {
        SCOPED_TRACE(f.warnfarbe);
        auto dom = chromium::dom(ordner, datei, f.schema);
        ASSERT_TRUE(dom) << dom.error();
        EXPECT_EQ(attribut(*dom, "data-ziele"),
                  "kuerzel=section start=section automatik=section anordnen=section regeln=section "
                  "szenen=section profile=section menue=section probleme=section dateien=section");
        EXPECT_EQ(attribut(*dom, "data-zeilen"), "25");
        EXPECT_EQ(attribut(*dom, "data-aus"), "7");
        EXPECT_EQ(attribut(*dom, "data-warnfarbe"), f.warnfarbe);
        EXPECT_EQ(attribut(*dom, "data-markenfarbe"), f.warnfarbe);
    }

    // The unmodified page as the browser parsed it: the rows survive as written.
    auto dom = chromium::dom(ordner, schreibe("hilfe.html", seite), chromium::Schema::hell);
    ASSERT_TRUE(dom) << dom.error();
    const std::regex zeile(R"re(<tr class="[a-z ]*"><td class="taste">)re");
    EXPECT_EQ(std::distance(std::sregex_iterator(dom->begin(), dom->end(), zeile), std::sregex_iterator()), 25);
    EXPECT_NE(dom->find("<td>Auf Monitor 1 legen (A&amp;B)</td>"), std::string::npos);
    EXPECT_NE(dom->find("<td>Linke Hälfte <span class=\"warnung\">Von einer anderen App belegt</span></td>"),
              std::string::npos);
}

TEST_F(HilfeImBrowser, BildschirmfotoHellUndDunkel) {
    const auto datei = schreibe("hilfe.html", seite);
    auto hell = chromium::screenshot(ordner, datei, chromium::Schema::hell, 760, 760);
    ASSERT_TRUE(hell) << hell.error();
    auto dunkel = chromium::screenshot(ordner, datei, chromium::Schema::dunkel, 760, 760);
    ASSERT_TRUE(dunkel) << dunkel.error();
    ASSERT_EQ(hell->breite, 760u);
    ASSERT_EQ(hell->hoehe, 760u);
    ASSERT_EQ(dunkel->breite, 760u);

    // The page's margins show its background.
    for (auto [x, y] : {std::pair{4u, 4u}, std::pair{755u, 4u}, std::pair{4u, 400u}, std::pair{755u, 755u}}) {
        const auto h = hell->pixel(x, y), d = dunkel->pixel(x, y);
        SCOPED_TRACE(fmt::format("({}, {}): hell {},{},{} dunkel {},{},{}", x, y, h.r, h.g, h.b, d.r, d.g, d.b));
        EXPECT_GE(std::min({h.r, h.g, h.b}), 235);
        EXPECT_LE(std::max({d.r, d.g, d.b}), 50);
    }
    // The warning is drawn in the scheme's warning colour, and not in the other one.
    const chromium::Bild::Farbe warn_hell{0xb3, 0x26, 0x1e}, warn_dunkel{0xff, 0x8a, 0x80};
    const auto hell_treffer = hell->zaehle(warn_hell, 12);
    const auto dunkel_treffer = dunkel->zaehle(warn_dunkel, 12);
    EXPECT_GE(hell_treffer, 30u);
    EXPECT_GE(dunkel_treffer, 30u);
    EXPECT_LT(dunkel->zaehle(warn_hell, 12) * 10, hell_treffer);
    EXPECT_LT(hell->zaehle(warn_dunkel, 12) * 10, dunkel_treffer);
}

}  // namespace
