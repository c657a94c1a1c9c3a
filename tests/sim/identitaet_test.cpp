// Identities as a Mac gives them (window numbers and process ids never twice, behaviour that
// belongs to the application), titles that need the Screen Recording permission, the program's
// own windows in the window list, and the simulator's own random numbers.
#include <fstream>
#include <mutex>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim_mac.h"
#include "../temp_home.h"
#include "ffi/ax.h"
#include "ffi/fenster.h"
#include "ffi/fensterserver.h"
#include "ffi/panel.h"
#include "ffi/prozess.h"
#include "ffi/ueber.h"
#include "ffi/ui.h"
#include "sim/eigene_fenster.h"
#include "sim/gesichert.h"
#include "sim/objekte.h"
#include "sim/prozess.h"
#include "sim/skript.h"
#include "sim/ui.h"
#include "sim/webfenster.h"
#include "sim/zufall.h"

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace fax = ffi::ax;

namespace {

json fensterliste(std::uint32_t option = 0) {
    auto o = ffi::cg::window_list_copy(option, 0);
    auto inhalt = sim::objekte::inhalt(o);
    json r = inhalt ? std::get<sim::objekte::Plist>(*inhalt) : json();
    ffi::cf::freigeben(o);
    return r;
}

const json* eintrag(const json& liste, std::uint32_t nummer) {
    for (const json& e : liste)
        if (e["kCGWindowNumber"] == nummer) return &e;
    return nullptr;
}

std::vector<const json*> eintraege_von(const json& liste, std::int32_t pid) {
    std::vector<const json*> r;
    for (const json& e : liste)
        if (e["kCGWindowOwnerPID"] == pid) r.push_back(&e);
    return r;
}

std::int32_t pid_von(sim::Welt& w, const std::string& bundle) {
    std::lock_guard lk(sim::Welt::sperre());
    const sim::App* a = w.app_mit_bundle(bundle);
    return a ? a->pid : 0;
}

// --- Identities ------------------------------------------------------------------------------

// The scenario's largest window number (901) and process id (4242) are gone before anything new
// was handed out: what comes later still lies above them, also through "open".
TEST(SimIdentitaet, NummernUndPidsLiegenUeberAllenDesSzenarios) {
    auto s = testmac::szenario();
    s["installed"] = json::parse(R"([{"bundle": "com.apple.Notes", "name": "Notizen", "launch_delay": 1,
                                      "windows": [{"title": "Einkauf"}]}])");
    simtest::Mac mac(testmac::baue(s));
    sim::Prozesse prozesse;
    prozesse.programme.push_back({.bundle = "com.example.karten", .name = "Karten",
                                  .fenster = {{"Karte", {200, 200, 500, 400}}}});
    sim::Prozesse::Aktiv prozesse_aktiv(prozesse);
    mac.bedienung.fenster_schliessen(901);
    ASSERT_TRUE(sim::app_beenden("de.orvensk.kavolind"));
    const auto nummer = mac.bedienung.fenster_oeffnen(501, {10, 40, 400, 300}, "Neu");
    EXPECT_GT(nummer, 901u);

    mac.ausfuehren([&] { EXPECT_TRUE(ffi::prozess::ausfuehren("/usr/bin/open", {"-b", "com.example.karten"})); });
    mac.rt->laufe_fuer(4s);
    const std::int32_t karten = pid_von(mac.welt, "com.example.karten");
    EXPECT_GT(karten, 4242) << "„open“ nimmt die Prozess-Ids des Systems";
    ASSERT_TRUE(sim::app_beenden("com.example.karten"));
    ASSERT_TRUE(sim::app_starten("com.apple.Notes"));
    mac.rt->laufe_fuer(2s);
    const std::int32_t notizen = pid_von(mac.welt, "com.apple.Notes");
    EXPECT_GT(notizen, karten) << "die Id einer beendeten App kommt nicht wieder";

    std::lock_guard lk(sim::Welt::sperre());
    std::set<std::uint32_t> nummern;
    for (const auto& f : mac.welt.fenster) {
        EXPECT_TRUE(nummern.insert(f.nummer).second) << "Fenster " << f.nummer << " doppelt";
        if (f.pid == notizen || f.pid == karten) EXPECT_GT(f.nummer, nummer);
    }
}

fax::Element fenster_von(std::int32_t pid) {
    fax::Element app = fax::create_application(pid);
    auto w = fax::copy_attribute_value(app, "AXWindows");
    fax::release(app);
    if (!w) return {};
    auto& liste = std::get<std::vector<fax::Element>>(*w);
    if (liste.empty()) return {};
    for (std::size_t i = 1; i < liste.size(); ++i) fax::release(liste[i]);
    return liste.front();
}

// A clamping application keeps clamping after it quit and started again under a new pid.
TEST(SimIdentitaet, VerhaltenGehoertDerAppUndUeberstehtDenNeustart) {
    simtest::Mac mac;
    sim::Ui& ui = mac.ui;
    sim::Skript skript(mac.welt, ui, mac.bedienung, *mac.rt, [] {});
    ASSERT_TRUE(skript.zeile("app-verhalten com.apple.Safari max-groesse 700x500"));
    ASSERT_TRUE(sim::app_beenden("com.apple.Safari"));
    ASSERT_TRUE(sim::app_starten("com.apple.Safari"));
    mac.rt->laufe_fuer(3s);
    const std::int32_t pid = pid_von(mac.welt, "com.apple.Safari");
    ASSERT_NE(pid, 0);
    ASSERT_NE(pid, 502);
    mac.ausfuehren([&] {
        fax::Element f = fenster_von(pid);
        ASSERT_TRUE(f);
        EXPECT_EQ(fax::set_attribute_value(f, "AXSize", fax::GroessenWert{{1000, 800}}), 0);
        EXPECT_EQ(std::get<fax::GroessenWert>(*fax::copy_attribute_value(f, "AXSize")).s, (CGSize{700, 500}));
        fax::release(f);
    });
}

// The check after a restore takes a window by its number only while the same application holds
// that number: a stored layout of an earlier session may name numbers another application has now.
TEST(SimIdentitaet, PruefeZurueckNimmtEineNummerNurMitDerSelbenApp) {
    testwelt::TempHome home;
    simtest::Mac mac;
    sim::Ui& ui = mac.ui;
    sim::Skript skript(mac.welt, ui, mac.bedienung, *mac.rt, [] {});
    auto layout = [](const std::string& app, const std::string& bundle) {
        return json{{"displays", {{{"uuid", "UUID-L"}, {"name", "Links"}, {"main", true}}}},
                    {"spaces", {{{"Display Identifier", "UUID-L"},
                                 {"Spaces", {{{"ManagedSpaceID", 11}}, {{"ManagedSpaceID", 12}}}}}}},
                    {"windows", {{{"id", 101}, {"pid", 501}, {"app", app}, {"bundle", bundle},
                                  {"title", "Posteingang"}, {"spaces", {11}},
                                  {"bounds", {{"x", 100}, {"y", 100}, {"w", 800}, {"h", 600}}}}}}};
    };
    std::filesystem::create_directories(sim::support_ordner());
    std::ofstream(sim::support_ordner() / "layout.json") << layout("Mail", "com.apple.mail").dump();
    EXPECT_TRUE(skript.zeile("pruefe-zurueck"));
    std::ofstream(sim::support_ordner() / "layout.json") << layout("Pages", "com.apple.iWork.Pages").dump();
    EXPECT_FALSE(skript.zeile("pruefe-zurueck")) << "Fenster 101 gehört jetzt Mail, nicht Pages";
    ASSERT_EQ(skript.fehler().size(), 1u);
    EXPECT_NE(skript.fehler()[0].find("1 Fenster nicht an ihrem Platz"), std::string::npos) << skript.fehler()[0];
}

// --- Screen Recording ------------------------------------------------------------------------

// Without the permission the window list has no titles of other applications' windows; the
// program's own windows keep theirs, and accessibility still reads every title.
TEST(SimIdentitaet, OhneBildschirmaufnahmeFehlenFremdeTitelInDerFensterliste) {
    auto s = testmac::szenario();
    s["screen_recording"] = false;
    simtest::Mac mac(testmac::baue(s));
    EXPECT_FALSE(mac.welt.bildschirmaufnahme);
    json liste = fensterliste();
    ASSERT_TRUE(eintrag(liste, 101));
    EXPECT_FALSE(eintrag(liste, 101)->contains("kCGWindowName"));
    EXPECT_EQ(eintrag(liste, 101)->at("kCGWindowOwnerName"), "Mail") << "der Besitzer bleibt";
    EXPECT_EQ(eintrag(liste, 901)->at("kCGWindowName"), "Etikett") << "die eigenen Fenster behalten ihn";
    mac.ausfuehren([&] {
        fax::Element f = fenster_von(501);
        ASSERT_TRUE(f);
        auto t = fax::copy_attribute_value(f, "AXTitle");
        ASSERT_TRUE(t);
        EXPECT_EQ(std::get<std::string>(*t), "Posteingang");
        fax::release(f);
    });

    // The script's fault switches it; the default is a Mac with the permission.
    sim::Ui& ui = mac.ui;
    sim::Skript skript(mac.welt, ui, mac.bedienung, *mac.rt, [] {});
    ASSERT_TRUE(skript.zeile("stoerung bildschirmaufnahme an"));
    EXPECT_EQ(eintrag(fensterliste(), 101)->at("kCGWindowName"), "Posteingang");
    ASSERT_TRUE(skript.zeile("stoerung bildschirmaufnahme aus"));
    EXPECT_FALSE(eintrag(fensterliste(), 201)->contains("kCGWindowName"));
    EXPECT_TRUE(testmac::baue().bildschirmaufnahme);
}

// --- The program's own windows ---------------------------------------------------------------

// Its label panel, help window, about panel and alerts are windows of its process in the window
// list, at their levels; the help window sits on the desktop its display shows, and a closed
// window leaves the list.
TEST(SimIdentitaet, DieEigenenFensterStehenInDerFensterliste) {
    simtest::Mac mac;
    sim::Ui& ui = mac.ui;
    const std::int32_t selbst = mac.bedienung.eigene_pid;
    auto eigene = [&](int ebene) {
        std::vector<std::uint32_t> r;
        const json liste = fensterliste();
        for (const json* e : eintraege_von(liste, selbst))
            if ((*e)["kCGWindowLayer"] == ebene) r.push_back((*e)["kCGWindowNumber"].get<std::uint32_t>());
        return r;
    };
    ASSERT_EQ(eigene(3).size(), 1u) << "nur das Etikett des Szenarios";

    // A label panel on every desktop, at the status level, 300 × 80 with its bottom at y = 100.
    ffi::appkit::Panel panel = ffi::appkit::panel_neu({100, 100, 300, 80}, 0, 2, false);
    ffi::appkit::panel_set_level(panel, 25);
    ffi::appkit::panel_set_collection_behavior(panel, ffi::appkit::NSWindowCollectionBehaviorCanJoinAllSpaces);
    ffi::appkit::panel_order_front_regardless(panel);
    ASSERT_EQ(eigene(25).size(), 1u);
    {
        std::lock_guard lk(sim::Welt::sperre());
        const sim::Fenster* f = mac.welt.fenster_nr(eigene(25)[0]);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->bounds, (CGRect{100, 900 - 100 - 80, 300, 80}));
        EXPECT_TRUE(f->alle);
        EXPECT_EQ(mac.welt.fenster.front().nummer, f->nummer) << "vorne";
    }
    ffi::appkit::panel_schliessen(panel);
    EXPECT_TRUE(eigene(25).empty());

    // The help window: titled, at the normal level, on the shown desktop of the main display.
    ffi::appkit::Fenster hilfe = ffi::appkit::fenster_neu({0, 0, 700, 500}, 15, 2, false);
    ffi::appkit::fenster_set_title(hilfe, "Kavolind – Hilfe");
    ffi::appkit::fenster_center(hilfe);
    ffi::appkit::fenster_make_key_and_order_front(hilfe);
    ASSERT_EQ(eigene(0).size(), 1u);
    const std::uint32_t hilfe_nr = eigene(0)[0];
    EXPECT_EQ(eintrag(fensterliste(), hilfe_nr)->at("kCGWindowName"), "Kavolind – Hilfe");
    {
        std::lock_guard lk(sim::Welt::sperre());
        const sim::Fenster* f = mac.welt.fenster_nr(hilfe_nr);
        EXPECT_EQ(f->desktop, 11);
        EXPECT_EQ(f->bounds.w, 700);
        EXPECT_EQ(f->bounds.h, 528) << "mit der Titelleiste";
        bool im_zustand = false;
        const json zustand = mac.welt.zustand();
        for (const json& z : zustand["windows"]) im_zustand |= z["id"] == hilfe_nr;
        EXPECT_TRUE(im_zustand) << "auch in der Zustandsdatei";
    }
    // Shown on another desktop, it is not on screen there.
    {
        std::lock_guard lk(sim::Welt::sperre());
        mac.welt.display(1)->gezeigt = 12;
    }
    EXPECT_EQ(eintrag(fensterliste(1), hilfe_nr), nullptr);
    sim::fenster_schliessen(ui, hilfe);
    EXPECT_TRUE(eigene(0).empty());

    // The about panel.
    ffi::appkit::order_front_standard_about_panel({});
    EXPECT_EQ(eigene(0).size(), 1u);

    // An alert is a window at the modal level while it waits for its answer.
    std::optional<std::size_t> waehrenddessen;
    mac.ausfuehren([&] {
        ffi::run_on_main([] {
            ffi::appkit::Alert a;
            a.nachricht = "Frage";
            a.knoepfe = {"OK"};
            (void)ffi::appkit::run_modal(a);
        });
    });
    mac.rt->laufe_fuer(1s);
    waehrenddessen = eigene(sim::EBENE_MODAL).size();
    ui.antworten("OK");
    mac.rt->laufe_fuer(1s);
    EXPECT_EQ(waehrenddessen, 1u);
    EXPECT_TRUE(eigene(sim::EBENE_MODAL).empty());
}

// --- Random numbers --------------------------------------------------------------------------

// The generator's first numbers for two seeds, as xoshiro256** seeded through SplitMix64 gives
// them (computed apart from this code), and the draws built on them.
TEST(SimZufall, FolgeUndVerteilungenSindFestGelegt) {
    sim::Zufall z(0);
    EXPECT_EQ(z(), 0x99ec5f36cb75f2b4ULL);
    EXPECT_EQ(z(), 0xbf6e1f784956452aULL);
    EXPECT_EQ(z(), 0x1a5f849d4933e6e0ULL);
    sim::Zufall z42(42);
    EXPECT_EQ(z42(), 0x15780b2e0c2ec716ULL);

    // Every value of a small range comes, nothing outside it, each about as often.
    sim::Zufall r(7);
    std::map<int, int> anzahl;
    for (int i = 0; i < 6000; ++i) ++anzahl[r.zahl(-2, 3)];
    ASSERT_EQ(anzahl.size(), 6u);
    EXPECT_EQ(anzahl.begin()->first, -2);
    EXPECT_EQ(anzahl.rbegin()->first, 3);
    for (auto [wert, n] : anzahl) EXPECT_NEAR(n, 1000, 150) << wert;
    for (int i = 0; i < 1000; ++i) {
        const double b = r.bruch();
        ASSERT_TRUE(b >= 0 && b < 1);
    }
    EXPECT_EQ(r.zahl(5, 5), 5);
    EXPECT_EQ(r.unter(1), 0u);

    // Mixing keeps the elements and follows the seed.
    std::vector<int> a{1, 2, 3, 4, 5, 6, 7, 8}, b = a;
    sim::Zufall m1(9), m2(9);
    m1.mischen(a.begin(), a.end());
    m2.mischen(b.begin(), b.end());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    std::ranges::sort(a);
    EXPECT_EQ(a, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
