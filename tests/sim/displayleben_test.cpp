// A display's everyday life on the simulated Mac: displays that drop off the bus when they sleep
// and come back late, the lid of the built-in display, a changed arrangement and main display,
// displays that come back under another identity, mirroring, and a stale Accessibility permission.
#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim_mac.h"
#include "ffi/ax.h"
#include "ffi/bildschirme.h"
#include "ffi/eingabe.h"
#include "ffi/fensterserver.h"
#include "sim/objekte.h"
#include "sim/skript.h"
#include "sim/ui_aktionen.h"

using namespace std::chrono_literals;

namespace {

std::vector<std::uint32_t> aktive() {
    auto l = ffi::cg::active_display_list(16);
    return l ? *l : std::vector<std::uint32_t>{};
}
std::vector<std::uint32_t> online() {
    auto l = ffi::cg::online_display_list(16);
    return l ? *l : std::vector<std::uint32_t>{};
}

std::vector<std::int64_t> desktop_ids(const sim::Display& d) {
    std::vector<std::int64_t> r;
    for (const auto& s : d.desktops) r.push_back(s.id);
    return r;
}

// "Rechts" drops off the bus when it sleeps and comes back 12 s after it is told to wake.
nlohmann::json schlaeft_getrennt(double verzoegerung) {
    auto s = testmac::szenario();
    s["displays"][1]["sleep_disconnects"] = true;
    s["displays"][1]["wake_delay"] = verzoegerung;
    return s;
}

}  // namespace

// Asleep, a display that drops off the bus is unplugged: its desktops and windows go to the main
// display as on `display_ab`; woken, it is plugged in again only after its wake delay, with one
// new desktop. Without the setting it merely sleeps and keeps its windows.
TEST(SimDisplayleben, SchlafTrenntDasDisplayUndDasAufwachenStecktEsVerspaetetWiederAn) {
    {
        simtest::Mac mac(testmac::baue(schlaeft_getrennt(12)));
        ASSERT_TRUE(sim::handlung::display_schlaf("UUID-R"));
        {
            std::lock_guard lk(sim::Welt::sperre());
            const auto& w = mac.welt;
            EXPECT_FALSE(w.display(2)->online);
            EXPECT_EQ(online(), (std::vector<std::uint32_t>{1}));
            EXPECT_EQ(desktop_ids(*w.display(1)), (std::vector<std::int64_t>{11, 12, 13, 22, 23}));
            EXPECT_EQ(w.fenster_nr(201)->desktop, 11) << "das vereinte Fenster ist auf „Links“";
            EXPECT_LE(w.fenster_nr(201)->bounds.x + w.fenster_nr(201)->bounds.w, 1440);
        }
        ASSERT_TRUE(sim::handlung::display_wach("UUID-R"));
        mac.rt->laufe_fuer(11s);
        {
            std::lock_guard lk(sim::Welt::sperre());
            EXPECT_FALSE(mac.welt.display(2)->online) << "noch nicht wieder am Bus";
        }
        mac.rt->laufe_fuer(2s);
        std::lock_guard lk(sim::Welt::sperre());
        const auto& w = mac.welt;
        EXPECT_TRUE(w.display(2)->online);
        EXPECT_FALSE(w.display(2)->schlaeft);
        EXPECT_EQ(w.display(2)->bounds, (CGRect{1440, 0, 1920, 1080})) << "an seinem alten Platz";
        EXPECT_EQ(desktop_ids(*w.display(2)), (std::vector<std::int64_t>{24})) << "eine neue, leere Arbeitsfläche";
        EXPECT_EQ(online(), (std::vector<std::uint32_t>{1, 2}));
        EXPECT_EQ(w.fenster_nr(201)->desktop, 11);
    }
    // Without `sleep_disconnects` the display sleeps where it is.
    simtest::Mac mac;
    ASSERT_TRUE(sim::handlung::display_schlaf("UUID-R"));
    std::lock_guard lk(sim::Welt::sperre());
    EXPECT_TRUE(mac.welt.display(2)->online);
    EXPECT_TRUE(mac.welt.display(2)->schlaeft);
    EXPECT_EQ(mac.welt.fenster_nr(201)->desktop, 21);
}

// In a burst of reconfigurations the display is gone for 300 ms: one that drops off the bus is
// unplugged for that moment, and the windows on it move to the main display.
TEST(SimDisplayleben, KurzesFlatternEinesTrennendenDisplaysVerschiebtSeineFenster) {
    struct Fall {
        const char* name;
        bool trennt;
        bool online_im_flattern;
        std::int64_t desktop_danach;  // of a window put on the display's new desktop; 0: its new one
    };
    const Fall faelle[] = {{"trennt beim Schlafen", true, false, 11}, {"bleibt am Bus", false, false, 0}};
    for (const Fall& f : faelle) {
        auto s = schlaeft_getrennt(0);
        s["displays"][1]["sleep_disconnects"] = f.trennt;
        s["reconfiguration_bursts"] = true;
        simtest::Mac mac(testmac::baue(s));
        ASSERT_TRUE(sim::handlung::display_ab("UUID-R")) << f.name;
        ASSERT_TRUE(sim::handlung::display_an("UUID-R")) << f.name;
        std::int64_t neu = 0;
        {
            std::lock_guard lk(sim::Welt::sperre());
            neu = mac.welt.display(2)->gezeigt;
            mac.welt.fenster_nr(201)->desktop = neu;
            mac.welt.fenster_nr(201)->bounds = CGRect{1600, 100, 1000, 700};
        }
        mac.rt->laufe_fuer(1300ms);
        {
            std::lock_guard lk(sim::Welt::sperre());
            EXPECT_EQ(mac.welt.display(2)->online, f.online_im_flattern) << f.name;
        }
        mac.rt->laufe_fuer(2s);
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_TRUE(mac.welt.display(2)->online) << f.name;
        EXPECT_EQ(mac.welt.fenster_nr(201)->desktop, f.desktop_danach ? f.desktop_danach : neu) << f.name;
    }
}

// Closing the lid with an external display in use unplugs the built-in one: the external becomes
// main at 0,0 and takes its windows. Opened, the built-in one comes back with one new desktop
// left of the main display, tops aligned, and the external stays main. Alone, the Mac sleeps.
TEST(SimDisplayleben, DeckelZuUndAuf) {
    {
        simtest::Mac mac;
        ASSERT_TRUE(sim::handlung::deckel(true));
        {
            std::lock_guard lk(sim::Welt::sperre());
            const auto& w = mac.welt;
            EXPECT_FALSE(w.display(1)->online);
            EXPECT_TRUE(w.display(2)->main);
            EXPECT_EQ(w.display(2)->bounds, (CGRect{0, 0, 1920, 1080}));
            EXPECT_EQ(ffi::cg::main_display_id(), 2u);
            EXPECT_EQ(desktop_ids(*w.display(2)), (std::vector<std::int64_t>{21, 22, 23, 12, 13}));
            EXPECT_EQ(w.fenster_nr(101)->desktop, 21);
            EXPECT_EQ(w.fenster_nr(201)->bounds, (CGRect{160, 100, 1000, 700}));
        }
        ASSERT_TRUE(sim::handlung::deckel(false));
        std::lock_guard lk(sim::Welt::sperre());
        const auto& w = mac.welt;
        EXPECT_TRUE(w.display(1)->online);
        EXPECT_FALSE(w.display(1)->main) << "das externe Display bleibt Haupt-Display";
        EXPECT_TRUE(w.display(2)->main);
        EXPECT_EQ(w.display(1)->bounds, (CGRect{-1440, 0, 1440, 900})) << "links vom Haupt-Display, oben bündig";
        EXPECT_EQ(desktop_ids(*w.display(1)), (std::vector<std::int64_t>{24}));
        EXPECT_EQ(w.display(2)->bounds, (CGRect{0, 0, 1920, 1080}));
    }
    simtest::Mac mac(testmac::nur_links());
    ASSERT_TRUE(sim::handlung::deckel(true));
    {
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_TRUE(mac.welt.display(1)->online);
        EXPECT_TRUE(mac.welt.display(1)->schlaeft) << "ohne externes Display schläft der Mac";
        EXPECT_TRUE(aktive().empty());
        EXPECT_EQ(mac.welt.fenster_nr(101)->desktop, 11);
    }
    ASSERT_TRUE(sim::handlung::deckel(false));
    std::lock_guard lk(sim::Welt::sperre());
    EXPECT_FALSE(mac.welt.display(1)->schlaeft);
    EXPECT_EQ(desktop_ids(*mac.welt.display(1)), (std::vector<std::int64_t>{11, 12, 13}));
}

// The last display in use that goes (the external one under a closed lid) has nowhere to give its
// desktops to: it keeps them, windows and all, and has them again when it comes back.
TEST(SimDisplayleben, LetztesDisplayBehaeltSeineArbeitsflaechen) {
    simtest::Mac mac;
    ASSERT_TRUE(sim::handlung::deckel(true));
    ASSERT_TRUE(sim::handlung::display_ab("UUID-R"));
    ASSERT_TRUE(sim::handlung::display_an("UUID-R"));
    std::lock_guard lk(sim::Welt::sperre());
    const auto& w = mac.welt;
    EXPECT_EQ(desktop_ids(*w.display(2)), (std::vector<std::int64_t>{21, 22, 23, 12, 13}));
    for (std::uint32_t nr : {101u, 102u, 104u, 201u})
        EXPECT_EQ(w.display_von_desktop(*w.fenster_nr(nr)->desktop), w.display(2)) << nr;
}

// A display moved in the arrangement takes its windows along; another display made main re-bases
// every global coordinate on its top left.
TEST(SimDisplayleben, AnordnungUndHauptDisplayAendern) {
    {
        simtest::Mac mac;
        ASSERT_TRUE(sim::handlung::display_ort("UUID-R", -1920, 100));
        std::lock_guard lk(sim::Welt::sperre());
        const auto& w = mac.welt;
        EXPECT_EQ(w.display(2)->bounds, (CGRect{-1920, 100, 1920, 1080}));
        EXPECT_EQ(w.fenster_nr(201)->bounds, (CGRect{-1760, 200, 1000, 700})) << "zieht mit seinem Display";
        EXPECT_EQ(w.fenster_nr(101)->bounds, (CGRect{100, 100, 800, 600})) << "bleibt";
        EXPECT_EQ(w.display(1)->bounds, (CGRect{0, 0, 1440, 900}));
        EXPECT_FALSE(sim::handlung::display_ort("UUID-R", 100, 0)) << "läge über „Links“";
        EXPECT_EQ(w.display(2)->bounds.x, -1920);
    }
    simtest::Mac mac;
    ASSERT_TRUE(sim::handlung::haupt_display("UUID-R"));
    std::lock_guard lk(sim::Welt::sperre());
    const auto& w = mac.welt;
    EXPECT_EQ(ffi::cg::main_display_id(), 2u);
    EXPECT_EQ(w.display(2)->bounds, (CGRect{0, 0, 1920, 1080}));
    EXPECT_EQ(w.display(1)->bounds, (CGRect{-1440, 0, 1440, 900}));
    EXPECT_EQ(w.fenster_nr(101)->bounds, (CGRect{-1340, 100, 800, 600}));
    EXPECT_EQ(w.fenster_nr(201)->bounds, (CGRect{160, 100, 1000, 700}));
    EXPECT_EQ(w.fenster_nr(201)->desktop, 21) << "Arbeitsflächen bleiben, wo sie sind";
    const auto screens = ffi::appkit::screens();
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens.front().nummer, std::optional<std::uint64_t>(2)) << "der erste Bildschirm ist das Haupt-Display";
}

// Plugged back, a display goes to its old place, or with "replug_position": "default" to the
// place macOS gives a display it places anew.
TEST(SimDisplayleben, PlatzBeimWiederAnstecken) {
    struct Fall {
        const char* platz;
        CGRect danach;
    };
    for (const Fall& f : {Fall{"old", {1440, 0, 1920, 1080}}, Fall{"default", {-1920, 0, 1920, 1080}}}) {
        auto s = testmac::szenario();
        s["displays"][1]["replug_position"] = f.platz;
        simtest::Mac mac(testmac::baue(s));
        ASSERT_TRUE(sim::handlung::display_ab("UUID-R"));
        ASSERT_TRUE(sim::handlung::display_an("UUID-R"));
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_EQ(mac.welt.display(2)->bounds, f.danach) << f.platz;
    }
    auto s = testmac::szenario();
    s["displays"][1]["replug_position"] = "links";
    EXPECT_FALSE(sim::Welt::aus_json(s));
}

// A display plugged in under a new UUID is a new display to macOS: new id, same vendor, model,
// serial and name; windows that left the old one do not come back to it. Two identical monitors
// without serial numbers trade UUIDs at the next wake of either.
TEST(SimDisplayleben, NeueIdentitaetenUndVertauschteUuids) {
    {
        auto s = testmac::szenario();
        s["replug_moves_windows_back"] = true;
        simtest::Mac mac(testmac::baue(s));
        ASSERT_TRUE(sim::handlung::display_ab("UUID-R"));
        EXPECT_FALSE(sim::handlung::display_an("UUID-R", "UUID-L")) << "schon vergeben";
        ASSERT_TRUE(sim::handlung::display_an("UUID-R", "UUID-NEU"));
        std::lock_guard lk(sim::Welt::sperre());
        const auto& w = mac.welt;
        EXPECT_EQ(mac.welt.display_mit_uuid("UUID-R"), nullptr);
        const sim::Display* neu = mac.welt.display_mit_uuid("UUID-NEU");
        ASSERT_NE(neu, nullptr);
        EXPECT_EQ(neu->id, 3u) << "eine neue Display-Id";
        EXPECT_EQ(neu->name, "Rechts");
        EXPECT_EQ(online(), (std::vector<std::uint32_t>{1, 3}));
        EXPECT_NE(w.display_von_desktop(*w.fenster_nr(201)->desktop), neu) << "kein Fenster kehrt zum „neuen“ Display zurück";
        const auto spaces = w.managed_display_spaces();
        ASSERT_EQ(spaces.size(), 2u);
        EXPECT_EQ(spaces[1]["Display Identifier"], "UUID-NEU");
    }
    auto s = testmac::szenario();
    for (auto& d : s["displays"]) d["name"] = "LG", d["vendor"] = 0x1e6du, d["model"] = 0x5b09u, d["serial"] = 0u;
    simtest::Mac mac(testmac::baue(s));
    ASSERT_EQ(mac.welt.displays.size(), 2u) << "zwei gleiche Monitore ohne Seriennummer sind erlaubt";
    EXPECT_FALSE(sim::stoerung_setzen(mac.welt, mac.bedienung, "display-tausch", "UUID-L"));
    EXPECT_FALSE(sim::stoerung_setzen(mac.welt, mac.bedienung, "display-tausch", "UUID-L,UUID-X"));
    ASSERT_TRUE(sim::stoerung_setzen(mac.welt, mac.bedienung, "display-tausch", "UUID-L,UUID-R"));
    ASSERT_TRUE(sim::handlung::display_schlaf("UUID-R"));
    {
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_EQ(mac.welt.display(2)->uuid, "UUID-R") << "erst beim Aufwachen";
    }
    ASSERT_TRUE(sim::handlung::display_wach("UUID-R"));
    std::lock_guard lk(sim::Welt::sperre());
    EXPECT_EQ(mac.welt.display(1)->uuid, "UUID-R");
    EXPECT_EQ(mac.welt.display(2)->uuid, "UUID-L");
    EXPECT_EQ(mac.welt.display_von_desktop(21)->uuid, "UUID-L") << "die Arbeitsflächen heißen jetzt nach der anderen UUID";
    EXPECT_FALSE(mac.welt.uuid_tausch);
}

// A mirroring display stays online but is not active: its windows and desktops go to the display
// it mirrors; when the mirroring ends it comes back as on a plug.
TEST(SimDisplayleben, SpiegelnUndZurueck) {
    simtest::Mac mac;
    ASSERT_TRUE(sim::handlung::display_spiegeln("UUID-R", "UUID-L"));
    {
        std::lock_guard lk(sim::Welt::sperre());
        const auto& w = mac.welt;
        EXPECT_EQ(online(), (std::vector<std::uint32_t>{1, 2}));
        EXPECT_EQ(aktive(), (std::vector<std::uint32_t>{1}));
        EXPECT_EQ(w.fenster_nr(201)->desktop, 11);
        EXPECT_EQ(desktop_ids(*w.display(1)), (std::vector<std::int64_t>{11, 12, 13, 22, 23}));
        EXPECT_EQ(ffi::appkit::screens().size(), 1u);
        EXPECT_EQ(w.display_bei(CGPoint{2000, 500}), nullptr) << "ein spiegelndes Display zeigt nichts Eigenes";
        EXPECT_EQ(w.managed_display_spaces().size(), 1u);
    }
    EXPECT_FALSE(sim::handlung::display_spiegeln("UUID-L", "UUID-R")) << "ein spiegelndes Display ist kein Ziel";
    ASSERT_TRUE(sim::handlung::display_spiegeln("UUID-R", std::nullopt));
    std::lock_guard lk(sim::Welt::sperre());
    const auto& w = mac.welt;
    EXPECT_EQ(aktive(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(desktop_ids(*w.display(2)), (std::vector<std::int64_t>{24}));
    EXPECT_EQ(w.display(2)->bounds, (CGRect{1440, 0, 1920, 1080}));
}

// A stale permission: the trust check says yes, yet accessibility fails with -25211 and posted
// events are dropped.
TEST(SimDisplayleben, VeralteteBerechtigung) {
    simtest::Mac mac;
    mac.bedienung.stoerungen.vertrauen_veraltet = true;
    EXPECT_TRUE(ffi::ax::is_process_trusted_with_options(nlohmann::json{{"AXTrustedCheckOptionPrompt", true}}));
    mac.ausfuehren([&] {
        ffi::ax::Element app = ffi::ax::create_application(501);
        auto w = ffi::ax::copy_attribute_value(app, "AXWindows");
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error(), -25211);
        ffi::ax::release(app);
        ffi::cg::post(ffi::cg::kCGHIDEventTap, ffi::cg::Ereignis{.typ = ffi::cg::kCGEventKeyDown, .taste = 124, .flags = 0xA40000});
    });
    EXPECT_TRUE(mac.bedienung.protokoll.ereignisse.empty());
}

// A title bar that does not drag everywhere: a press outside its drag ranges takes nothing, and a
// press on a tab pulls the tab out as a new window while the window stays. By default the whole
// title bar drags.
TEST(SimDisplayleben, TitelleisteZiehtNurInIhrenBereichen) {
    struct Fall {
        const char* name;
        nlohmann::json leiste;  // "title_bar" of Mail's window 101 at (100, 100, 800×600)
        double versatz;         // where in the title bar the press goes
        bool zieht;             // the window follows the drag
        bool tab;               // a new window comes out
    };
    const Fall faelle[] = {
        {"ohne Angabe", nullptr, 400, true, false},
        {"außerhalb der Bereiche", {{"drag", {{0, 80}, {600, 700}}}}, 400, false, false},
        {"im zweiten Bereich", {{"drag", {{0, 80}, {600, 700}}}}, 650, true, false},
        {"auf einem Tab", {{"drag", {{0, 80}}}, {"tabs_from", 200}}, 300, false, true},
    };
    for (const Fall& f : faelle) {
        auto s = testmac::szenario();
        if (!f.leiste.is_null()) s["apps"][0]["windows"][0]["title_bar"] = f.leiste;
        simtest::Mac mac(testmac::baue(s));
        std::size_t vorher = 0;
        {
            std::lock_guard lk(sim::Welt::sperre());
            vorher = mac.welt.fenster.size();
        }
        mac.ausfuehren([&] {
            namespace cg = ffi::cg;
            const double x = 100 + f.versatz;
            cg::post(cg::kCGHIDEventTap, cg::Ereignis{.typ = cg::kCGEventLeftMouseDown, .ort = {x, 110}});
            cg::post(cg::kCGHIDEventTap, cg::Ereignis{.typ = cg::kCGEventLeftMouseDragged, .ort = {x + 50, 150}});
            cg::post(cg::kCGHIDEventTap, cg::Ereignis{.typ = cg::kCGEventLeftMouseDragged, .ort = {x + 60, 160}});
            cg::post(cg::kCGHIDEventTap, cg::Ereignis{.typ = cg::kCGEventLeftMouseUp, .ort = {x + 60, 160}});
        });
        std::lock_guard lk(sim::Welt::sperre());
        const auto& w = mac.welt;
        const CGRect soll = f.zieht ? CGRect{160, 150, 800, 600} : CGRect{100, 100, 800, 600};
        EXPECT_EQ(w.fenster_nr(101)->bounds, soll) << f.name;
        EXPECT_EQ(w.fenster.size(), vorher + (f.tab ? 1 : 0)) << f.name;
        if (f.tab) {
            const auto z = w.zustand();
            const auto& neu = z["windows"][0];
            EXPECT_EQ(neu.value("tab_of", 0), 101) << f.name;
            EXPECT_EQ(neu["app"], "Mail") << f.name;
            EXPECT_EQ(neu["desktops"], nlohmann::json({11})) << f.name;
            EXPECT_NEAR(neu["bounds"]["x"].get<double>(), 100 + f.versatz - 40, 0.01) << f.name << ": folgt dem Zeiger";
        }
    }
    auto s = testmac::szenario();
    s["apps"][0]["windows"][0]["title_bar"] = {{"drag", {{80, 20}}}};
    EXPECT_FALSE(sim::Welt::aus_json(s)) << "ein leerer Bereich";
}

// With Stage Manager, the window server lists the windows of applications off stage as
// thumbnails in the strip, off screen, while accessibility reports their real frames; a window on
// stage moved towards the strip keeps clear of it.
TEST(SimDisplayleben, StageManagerZeigtMiniaturenUndHaeltDenStreifenFrei) {
    auto s = testmac::szenario();
    s["stage_manager"] = true;
    simtest::Mac mac(testmac::baue(s));
    mac.ausfuehren([&] {
        namespace fax = ffi::ax;
        auto o = ffi::cg::window_list_copy(0, 0);
        auto inhalt = sim::objekte::inhalt(o);
        ASSERT_TRUE(inhalt);
        const nlohmann::json liste = std::get<sim::objekte::Plist>(*inhalt);
        ffi::cf::freigeben(o);
        const nlohmann::json* safari = nullptr;
        const nlohmann::json* mail = nullptr;
        for (const auto& e : liste) {
            if (e["kCGWindowNumber"] == 201) safari = &e;
            if (e["kCGWindowNumber"] == 101) mail = &e;
        }
        ASSERT_TRUE(safari && mail);
        EXPECT_EQ((*safari)["kCGWindowBounds"], (nlohmann::json{{"Height", 100}, {"Width", 80}, {"X", 1450}, {"Y", 45}}))
            << "eine Miniatur im Streifen von „Rechts“";
        EXPECT_FALSE(safari->contains("kCGWindowIsOnscreen"));
        EXPECT_EQ((*mail)["kCGWindowBounds"]["X"], 100) << "Mail ist vorne, also auf der Bühne";
        EXPECT_TRUE(mail->contains("kCGWindowIsOnscreen"));
        // Accessibility reports the real frame of the window off stage.
        fax::Element app = fax::create_application(502);
        auto fenster = fax::copy_attribute_value(app, "AXWindows");
        fax::release(app);
        ASSERT_TRUE(fenster);
        const auto& elemente = std::get<std::vector<fax::Element>>(*fenster);
        ASSERT_EQ(elemente.size(), 1u);
        auto pos = fax::copy_attribute_value(elemente[0], "AXPosition");
        ASSERT_TRUE(pos);
        EXPECT_EQ(std::get<fax::PunktWert>(*pos).p, (CGPoint{1600, 100}));
        for (fax::Element e : elemente) fax::release(e);
        // A window on stage put at the left edge stays clear of the strip.
        fax::Element mail_app = fax::create_application(501);
        auto mails = fax::copy_attribute_value(mail_app, "AXWindows");
        fax::release(mail_app);
        ASSERT_TRUE(mails);
        for (fax::Element e : std::get<std::vector<fax::Element>>(*mails)) {
            if (fax::get_window(e) == 101u)
                EXPECT_EQ(fax::set_attribute_value(e, "AXPosition", fax::Wert{fax::PunktWert{{5, 300}}}), fax::kAXErrorSuccess);
            fax::release(e);
        }
    });
    std::lock_guard lk(sim::Welt::sperre());
    EXPECT_EQ(mac.welt.fenster_nr(101)->bounds.x, 120);
    EXPECT_FALSE(mac.welt.auf_bildschirm(*mac.welt.fenster_nr(201)));
}

// The script commands, one after the other on one Mac: each line that should work changes the
// world as its command says, and a wrong one fails and changes nothing.
TEST(SimDisplayleben, SkriptBefehle) {
    simtest::Mac mac;
    sim::Skript skript(mac.welt, mac.ui, mac.bedienung, *mac.rt, [] {});
    struct Schritt {
        const char* zeile;
        bool gelingt;
        std::function<bool(const sim::Welt&, const sim::Bedienung&)> danach;
    };
    auto rechts = [](const sim::Welt& w) { return w.display(2); };
    const Schritt schritte[] = {
        {"deckel halb", false, [](const sim::Welt& w, const sim::Bedienung&) { return w.display(1)->online; }},
        {"display-ort UUID-R x 0", false, [&](const sim::Welt& w, const sim::Bedienung&) { return rechts(w)->bounds.x == 1440; }},
        {"display-ort UUID-R 1440 -1080", true, [&](const sim::Welt& w, const sim::Bedienung&) { return rechts(w)->bounds.y == -1080; }},
        {"haupt-display UUID-R", true, [&](const sim::Welt& w, const sim::Bedienung&) {
             return rechts(w)->main && w.display(1)->bounds == CGRect{-1440, 1080, 1440, 900}; }},
        {"deckel zu", true, [](const sim::Welt& w, const sim::Bedienung&) { return !w.display(1)->online; }},
        {"deckel auf", true, [](const sim::Welt& w, const sim::Bedienung&) {
             return w.display(1)->online && w.display(1)->bounds == CGRect{-1440, 0, 1440, 900}; }},
        {"display-spiegeln UUID-R UUID-X", false, [&](const sim::Welt& w, const sim::Bedienung&) { return !rechts(w)->spiegelt; }},
        {"display-spiegeln UUID-L UUID-R", true, [](const sim::Welt& w, const sim::Bedienung&) { return w.display(1)->spiegelt == 2u; }},
        {"display-an UUID-L", false, [](const sim::Welt& w, const sim::Bedienung&) { return w.display(1)->spiegelt.has_value(); }},
        {"display-spiegeln UUID-L aus", true, [](const sim::Welt& w, const sim::Bedienung&) { return !w.display(1)->spiegelt; }},
        {"display-ab UUID-L", true, [](const sim::Welt& w, const sim::Bedienung&) { return !w.display(1)->online; }},
        {"display-an UUID-L UUID-NEU", true, [](const sim::Welt& w, const sim::Bedienung&) {
             return w.display(1) == nullptr && w.display(3) && w.display(3)->uuid == "UUID-NEU"; }},
        {"stoerung display-tausch UUID-NEU,UUID-R", true, [](const sim::Welt& w, const sim::Bedienung&) {
             return w.uuid_tausch == std::pair<std::string, std::string>{"UUID-NEU", "UUID-R"}; }},
        {"stoerung display-tausch aus", true, [](const sim::Welt& w, const sim::Bedienung&) { return !w.uuid_tausch; }},
        {"stoerung vertrauen-veraltet an", true, [](const sim::Welt&, const sim::Bedienung& b) { return b.stoerungen.vertrauen_veraltet; }},
        {"stage-manager vielleicht", false, [](const sim::Welt& w, const sim::Bedienung&) { return !w.stage_manager; }},
        {"stage-manager an", true, [](const sim::Welt& w, const sim::Bedienung&) { return w.stage_manager; }},
    };
    for (const Schritt& s : schritte) {
        EXPECT_EQ(skript.zeile(s.zeile), s.gelingt) << s.zeile;
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_TRUE(s.danach(mac.welt, mac.bedienung)) << s.zeile;
    }
}
