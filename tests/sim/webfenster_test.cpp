// The simulated windows with a web view, the main menu and the about panel: what a window
// released when closed leads to, where Command with a key goes, which credits are links.
#include <gtest/gtest.h>

#include "ffi/fenster.h"
#include "ffi/ueber.h"
#include "sim/ui.h"
#include "sim/webfenster.h"

namespace ui = ffi::appkit;

namespace {

TEST(WebFenster, GeschlossenUndFreigegebenIstJederWeitereAufrufEinAbsturz) {
    sim::Ui u;
    sim::Ui::Aktiv aktiv(u);
    auto bleibt = ui::fenster_neu({0, 0, 100, 100}, 15, ui::NSBackingStoreBuffered, false);
    ui::fenster_set_released_when_closed(bleibt, false);
    // Keeps the setting a new window starts with, under which closing also releases it. Only its
    // title is set, so that the error can name it.
    auto weg = ui::fenster_neu({0, 0, 100, 100}, 15, ui::NSBackingStoreBuffered, false);
    ui::fenster_set_title(weg, "Weg");
    // Both windows are shown, closed and shown again. For the kept one the second showing works;
    // for the released one the toolkit records an error, where a real program would crash.
    for (auto f : {bleibt, weg}) {
        ui::fenster_make_key_and_order_front(f);
        sim::fenster_schliessen(u, f);
        ui::fenster_make_key_and_order_front(f);
    }
    // The toolkit's tables are shared state, so they are read under its lock, taken after the last
    // call.
    std::lock_guard lk(u.sperre());
    EXPECT_TRUE(u.fenster.fenster.at(bleibt.handle).sichtbar);
    // The released window still has an entry, but the late call did not make it visible.
    EXPECT_FALSE(u.fenster.fenster.at(weg.handle).sichtbar);
    EXPECT_EQ(u.fehler, (std::vector<std::string>{"Fenster „Weg“ nach dem Schließen benutzt, aber schon freigegeben"}));
}

TEST(WebFenster, BefehlstasteNurMitHauptmenueUndNurMitIhremEintrag) {
    sim::Ui u;
    sim::Ui::Aktiv aktiv(u);
    auto f = ui::fenster_neu({0, 0, 100, 100}, 15, ui::NSBackingStoreBuffered, false);
    // Keeps the window after Command-W closes it, so its state can still be checked and no error
    // arises.
    ui::fenster_set_released_when_closed(f, false);
    auto v = ui::webview_neu({0, 0, 100, 100});
    ui::fenster_set_content_view(f, v);
    ui::webview_load_html(v, "<p>eins</p>");
    ui::webview_load_html(v, "<p>zwei</p>");
    // The page is loaded, but a page counts as shown only once its window is on screen. The second
    // load has replaced the first by then.
    EXPECT_FALSE(sim::gezeigte_seite(u)) << "noch nicht auf dem Bildschirm";
    ui::fenster_make_key_and_order_front(f);
    EXPECT_EQ(sim::gezeigte_seite(u).value_or(""), "<p>zwei</p>");
    EXPECT_FALSE(sim::befehlstaste(u, "w")) << "ohne Hauptmenü bewirkt ⌘W nichts";

    auto haupt = ui::menue_neu("");
    auto app = ui::eintrag_neu("App", "", "");
    auto sub = ui::menue_neu("App");
    auto schliessen = ui::eintrag_neu("Schließen", "performClose:", "w");
    // Closing goes to this window; the copy item below has no target and reaches the web view.
    ui::eintrag_set_target_fenster(schliessen, f);
    ui::menue_add_item(sub, schliessen);
    ui::menue_add_item(sub, ui::eintrag_neu("Kopieren", "copy:", "c"));
    ui::eintrag_set_submenu(app, sub);
    ui::menue_add_item(haupt, app);
    ui::set_main_menu(haupt);
    EXPECT_EQ(ui::main_menu(), haupt);

    // The main menu is set now, yet no item carries this key, so nothing takes it.
    EXPECT_FALSE(sim::befehlstaste(u, "a"));
    EXPECT_TRUE(sim::befehlstaste(u, "c"));
    // Comes after the copy key, because it closes the window whose web view receives the copy.
    EXPECT_TRUE(sim::befehlstaste(u, "w"));
    EXPECT_FALSE(sim::gezeigte_seite(u));
    std::lock_guard lk(u.sperre());
    EXPECT_EQ(u.fenster.ansichten.at(v.handle).aktionen, std::vector<std::string>{"copy:"});
    EXPECT_FALSE(u.fenster.fenster.at(f.handle).sichtbar);
    EXPECT_TRUE(u.fehler.empty());
}

TEST(WebFenster, NurSegmenteMitLinkSindKlickbar) {
    sim::Ui u;
    sim::Ui::Aktiv aktiv(u);
    ui::AttributierterText credits = {{"Text", {{11, false}, ui::NSTextAlignmentCenter, "labelColor", std::nullopt}},
                                      {"Seite", {{11, false}, ui::NSTextAlignmentCenter, "linkColor", "https://a.example/x"}}};
    ui::order_front_standard_about_panel({{std::string(ui::NSAboutPanelOptionCredits), credits}});
    // A segment without a link and a text that does not occur give the same empty result, and
    // neither opens anything, as the single entry in geoeffnet confirms.
    EXPECT_FALSE(sim::klick_link(u, "Text"));
    EXPECT_FALSE(sim::klick_link(u, "Anderes"));
    EXPECT_EQ(sim::klick_link(u, "Seite").value_or(""), "https://a.example/x");
    std::lock_guard lk(u.sperre());
    EXPECT_EQ(u.geoeffnet, std::vector<std::string>{"https://a.example/x"});
}

}  // namespace
