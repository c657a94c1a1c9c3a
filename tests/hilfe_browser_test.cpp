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
#include "tiling_tabelle.h"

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

// The page rendered once for all checks of the suite, in three starts of the browser: with the
// questions below in the light and the dark scheme (DOM and screenshot each), and as it is in
// the light scheme (DOM). Pages, profiles and pictures stay in their folder when a check failed.
class HilfeImBrowser : public ::testing::Test {
protected:
    struct Ergebnisse {
        fs::path ordner;
        std::string fehler;  // why there are none
        chromium::Gerendert hell, dunkel;
        std::string dom_wie_gezeigt;
    };
    static Ergebnisse* e;

    static void SetUpTestSuite() {
        if (!chromium::programm()) return;
        e = new Ergebnisse;
        std::string vorlage = (fs::temp_directory_path() / "kavolind-chromium-XXXXXX").string();
        if (!::mkdtemp(vorlage.data())) {
            e->fehler = "mkdtemp";
            return;
        }
        e->ordner = vorlage;
        const std::string seite = seite_vom_simulierten_mac();
        const auto ende = seite.rfind("</body>");
        if (seite.empty() || ende == std::string::npos) {
            e->fehler = "keine Seite im Hilfefenster";
            return;
        }
        std::string mit_fragen = seite;
        mit_fragen.insert(ende, FRAGEN);
        const auto fragen = schreibe("hilfe-fragen.html", mit_fragen);
        auto hell = chromium::rendern(e->ordner, fragen, chromium::Schema::hell, 760, 760);
        auto dunkel = chromium::rendern(e->ordner, fragen, chromium::Schema::dunkel, 760, 760);
        auto dom = chromium::dom(e->ordner, schreibe("hilfe.html", seite), chromium::Schema::hell);
        if (!hell || !dunkel || !dom) {
            e->fehler = !hell ? hell.error() : !dunkel ? dunkel.error() : dom.error();
            return;
        }
        e->hell = std::move(*hell);
        e->dunkel = std::move(*dunkel);
        e->dom_wie_gezeigt = std::move(*dom);
    }
    static void TearDownTestSuite() {
        if (!e) return;
        std::error_code ec;
        if (e->ordner.empty()) {
        } else if (fehlgeschlagen) {
            std::printf("Seiten und Bilder bleiben in %s\n", e->ordner.c_str());
        } else {
            fs::remove_all(e->ordner, ec);
        }
        delete e;
        e = nullptr;
    }
    void SetUp() override {
        if (!chromium::programm()) GTEST_SKIP() << "Chromium ist nicht installiert (scripts/setup installiert es)";
        ASSERT_TRUE(e && e->fehler.empty()) << (e ? e->fehler : "");
    }
    void TearDown() override { fehlgeschlagen = fehlgeschlagen || HasFailure(); }
    static fs::path schreibe(const std::string& name, const std::string& inhalt) {
        const auto p = e->ordner / name;
        std::ofstream(p, std::ios::binary) << inhalt;
        return p;
    }
    static inline bool fehlgeschlagen = false;
};

HilfeImBrowser::Ergebnisse* HilfeImBrowser::e = nullptr;

TEST_F(HilfeImBrowser, DomNachDemRendernHatJedeZeileUndJedesZielEinenAbschnitt) {
    struct Fall {
        const std::string& dom;
        std::string warnfarbe;
    };
    for (const auto& f : {Fall{e->hell.dom, "rgb(179, 38, 30)"}, Fall{e->dunkel.dom, "rgb(255, 138, 128)"}}) {
        SCOPED_TRACE(f.warnfarbe);
        EXPECT_EQ(attribut(f.dom, "data-ziele"),
                  "kuerzel=section start=section automatik=section anordnen=section regeln=section "
                  "szenen=section profile=section verlauf=section menue=section probleme=section dateien=section");
        EXPECT_EQ(attribut(f.dom, "data-zeilen"), std::to_string(tiling_tabelle::ANZAHL));
        EXPECT_EQ(attribut(f.dom, "data-aus"), "7");
        EXPECT_EQ(attribut(f.dom, "data-warnfarbe"), f.warnfarbe);
        EXPECT_EQ(attribut(f.dom, "data-markenfarbe"), f.warnfarbe);
    }

    // The unmodified page as the browser parsed it: the rows survive as written.
    const std::string& dom = e->dom_wie_gezeigt;
    const std::regex zeile(R"re(<tr class="[a-z ]*"><td class="taste">)re");
    EXPECT_EQ(std::distance(std::sregex_iterator(dom.begin(), dom.end(), zeile), std::sregex_iterator()),
              static_cast<std::ptrdiff_t>(tiling_tabelle::ANZAHL));
    EXPECT_NE(dom.find("<td>Auf Monitor 1 legen (A&amp;B)</td>"), std::string::npos);
    EXPECT_NE(dom.find("<td>Linke Hälfte <span class=\"warnung\">Von einer anderen App belegt</span></td>"),
              std::string::npos);
}

TEST_F(HilfeImBrowser, BildschirmfotoHellUndDunkel) {
    const chromium::Bild* hell = &e->hell.bild;
    const chromium::Bild* dunkel = &e->dunkel.bild;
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
