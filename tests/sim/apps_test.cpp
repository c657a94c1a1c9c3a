// Launchable applications: installed ones that are not running, quitting and starting again
// with new process ids and window numbers, the simulated "/usr/bin/open".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim_mac.h"
#include "ffi/ax.h"
#include "ffi/notifications.h"
#include "ffi/prozess.h"
#include "sim/prozess.h"

using namespace std::chrono_literals;
namespace fax = ffi::ax;

namespace {

// Runs applications of the simulated Mac through launch, end and relaunch, and checks what the
// world, the observers and the simulated command report. `sim::app_starten` only begins a launch:
// the application appears once the simulated clock has passed its delay, so the tests run `mac.rt`
// before they look for it. The world is read under `sim::Welt::sperre()`, and the lock is given
// back before the clock runs again. Faulty entries under "installed" need no stage, since parsing
// the scenario already refuses them.
nlohmann::json mit_notizen() {
    auto s = testmac::szenario();
    // The three windows cover three ways of placing one: full bounds, a size without a place, and
    // neither.
    s["installed"] = nlohmann::json::parse(R"([
      {"bundle": "com.apple.Notes", "name": "Notizen", "launch_delay": 2, "windows": [
        {"title": "Einkauf", "bounds": {"x": 300, "y": 200, "w": 500, "h": 400}},
        {"title": "Ideen", "size": {"w": 600, "h": 450}},
        {"title": "Liste"}]}])");
    return s;
}

// Kept outside the tests because the observer is given a plain function; entries outlive a test,
// so it is cleared before use.
std::vector<std::pair<std::string, std::uint32_t>> GEMELDET;
void gemeldet(fax::Observer, fax::Element e, const std::string& m, std::uint64_t) {
    GEMELDET.emplace_back(m, fax::get_window(e).value_or(0));
}

// The result points into `w.apps`, so callers use it under the lock and copy out what they need
// later.
const sim::App* app_namens(const sim::Welt& w, const std::string& name) {
    for (const auto& a : w.apps)
        if (a.name == name) return &a;
    return nullptr;
}

TEST(SimApps, InstallierteAppOeffnetIhreFensterNachDerStartverzoegerungMitAXWindowCreated) {
    simtest::Mac mac(testmac::baue(mit_notizen()));
    ASSERT_TRUE(sim::app_starten("com.apple.Notes"));
    // 100 ms short of the delay of two seconds, so the application must still be missing.
    mac.rt->laufe_fuer(1900ms);
    {
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_FALSE(app_namens(mac.welt, "Notizen")) << "läuft erst nach der Startverzögerung";
    }
    std::int32_t pid = 0;
    ASSERT_TRUE(mac.rt->laufe_bis([&] {
        std::lock_guard lk(sim::Welt::sperre());
        auto* a = app_namens(mac.welt, "Notizen");
        if (a) pid = a->pid;
        return a != nullptr;
    }, 1s));
    // The run ends as soon as the condition holds: 1.9 s plus the missing 0.1 s, not plus the
    // whole second allowed.
    EXPECT_EQ(mac.rt->seit_start(), 2s);
    EXPECT_GE(pid, 1000);
    GEMELDET.clear();
    fax::Observer o;
    // The application is running by now but opens its windows only in the second that follows, so
    // an observer attached here hears of all three.
    mac.ausfuehren([&] {
        o = *fax::observer_create(pid, &gemeldet);
        fax::Element app = fax::create_application(pid);
        EXPECT_EQ(fax::observer_add_notification(o, app, "AXWindowCreated", 1), 0);
        fax::release(app);
        fax::observer_add_to_main_run_loop(o);
    });
    mac.rt->laufe_fuer(1s);

    std::lock_guard lk(sim::Welt::sperre());
    std::vector<const sim::Fenster*> eigene;
    for (const auto& f : mac.welt.fenster)
        if (f.pid == pid) eigene.push_back(&f);
    ASSERT_EQ(eigene.size(), 3u);
    // Front to back: the last one opened is in front.
    EXPECT_EQ(eigene[2]->titel, "Einkauf");
    EXPECT_EQ(eigene[2]->bounds, (CGRect{300, 200, 500, 400}));
    EXPECT_EQ(eigene[1]->titel, "Ideen");
    EXPECT_EQ(eigene[1]->bounds, (CGRect{0, 25, 600, 450})) << "oben links im sichtbaren Bereich";
    // One step of 22 points right and down from (0, 25); 800 by 600 is the size used when the
    // scenario gives none.
    EXPECT_EQ(eigene[0]->bounds, (CGRect{22, 47, 800, 600})) << "gestaffelt";
    EXPECT_EQ(eigene[0]->desktop, 11);
    ASSERT_EQ(GEMELDET.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(GEMELDET[i].first, "AXWindowCreated");
        // The world lists windows front to back and the notifications come in opening order, so
        // the indices run against each other: the first message belongs to `eigene[2]`.
        EXPECT_EQ(GEMELDET[i].second, eigene[2 - i]->nummer) << "in der Reihenfolge, in der die App sie öffnet";
    }
}

// The workspace announces the launch and end of regular applications only; its list of running
// applications changes for every kind.
TEST(SimApps, StartUndEndeNurRegulaererAppsWerdenGemeldet) {
    namespace n = ffi::notifications;
    auto s = mit_notizen();
    s["installed"].push_back({{"bundle", "com.example.agent"}, {"name", "Agent"}, {"launch_delay", 1},
                              {"regular", false}});
    simtest::Mac mac(testmac::baue(s));
    int gestartet = 0, beendet = 0, liste = 0;
    mac.ausfuehren([&] {
        n::workspace_observe(n::NSWorkspaceDidLaunchApplicationNotification, [&] { ++gestartet; });
        n::workspace_observe(n::NSWorkspaceDidTerminateApplicationNotification, [&] { ++beendet; });
        n::running_applications_observe([&] { ++liste; });
    });
    struct Fall {
        const char* bundle;
        int gestartet, beendet;
    };
    for (const Fall& f : {Fall{"com.example.agent", 0, 0}, Fall{"com.apple.Notes", 1, 1}}) {
        SCOPED_TRACE(f.bundle);
        // Reset for each case, so that the counts of one bundle do not run into the next.
        gestartet = beendet = liste = 0;
        ASSERT_TRUE(sim::app_starten(f.bundle));
        // Longer than either launch delay (1 s and 2 s).
        mac.rt->laufe_fuer(3s);
        ASSERT_TRUE(sim::app_beenden(f.bundle));
        mac.rt->laufe_fuer(1s);
        EXPECT_EQ(gestartet, f.gestartet);
        EXPECT_EQ(beendet, f.beendet);
        EXPECT_EQ(liste, 2) << "die Liste ändert sich bei Start und Ende";
    }
    ASSERT_TRUE(sim::app_starten("com.example.agent"));
    mac.rt->laufe_fuer(3s);
    ASSERT_TRUE(sim::app_beenden("com.example.agent"));
    ASSERT_TRUE(sim::app_starten("com.example.agent"));
    mac.rt->laufe_fuer(3s);
    // The 1 is left over from the Notes case, as the counters were not reset since; the two
    // further starts of the agent add nothing.
    EXPECT_EQ(gestartet, 1) << "auch neu gestartet bleibt ein Agent unangekündigt";
}

TEST(SimApps, NeustartGibtNeuePidUndNeueFensternummernAnDenLetztenRahmen) {
    simtest::Mac mac;
    {
        std::lock_guard lk(sim::Welt::sperre());
        // Moved before quitting, so that the frame found after the relaunch can only be the last
        // one.
        mac.welt.fenster_nr(201)->bounds = {1700, 150, 900, 650};
    }
    ASSERT_TRUE(sim::app_beenden("com.apple.Safari"));
    {
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_FALSE(mac.welt.app_mit_bundle("com.apple.Safari"));
        EXPECT_FALSE(mac.welt.fenster_nr(201));
        ASSERT_TRUE(mac.welt.installiert_mit("com.apple.Safari")) << "eine beendete App bleibt installiert";
    }
    // Another application opens a window meanwhile: it never gets the freed number.
    const auto zwischendurch = mac.bedienung.fenster_oeffnen(501, {10, 40, 400, 300}, "Neu");
    EXPECT_NE(zwischendurch, 201u);
    EXPECT_GT(zwischendurch, 901u);
    ASSERT_TRUE(sim::app_starten("com.apple.Safari"));
    // Asked for by name this time, while the launch by bundle is pending; it counts as success,
    // and the single window found below shows that nothing started twice.
    EXPECT_TRUE(sim::app_starten("Safari")) << "schon unterwegs: nichts doppelt";
    mac.rt->laufe_fuer(3s);

    std::lock_guard lk(sim::Welt::sperre());
    const auto* safari = mac.welt.app_mit_bundle("com.apple.Safari");
    ASSERT_TRUE(safari);
    EXPECT_NE(safari->pid, 502);
    EXPECT_EQ(mac.welt.apps.front().pid, safari->pid) << "vorne";
    std::vector<const sim::Fenster*> eigene;
    for (const auto& f : mac.welt.fenster)
        if (f.pid == safari->pid) eigene.push_back(&f);
    ASSERT_EQ(eigene.size(), 1u);
    EXPECT_NE(eigene[0]->nummer, 201u);
    EXPECT_NE(eigene[0]->nummer, zwischendurch);
    EXPECT_EQ(eigene[0]->titel, "Start");
    EXPECT_EQ(eigene[0]->bounds, (CGRect{1700, 150, 900, 650})) << "an ihrem letzten Rahmen";
    // x = 1700 lies on the right display, which shows desktop 21.
    EXPECT_EQ(eigene[0]->desktop, 21) << "auf der gezeigten Arbeitsfläche seines Displays";
}

TEST(SimApps, OpenStartetInstallierteUndScheitertWieAufDemMac) {
    simtest::Mac mac(testmac::baue(mit_notizen()));
    sim::Prozesse prozesse;
    sim::Prozesse::Aktiv aktiv(prozesse);
    std::vector<std::expected<ffi::prozess::Ergebnis, std::string>> e;
    mac.ausfuehren([&] {
        e.push_back(ffi::prozess::ausfuehren("/usr/bin/open", {"-g", "-b", "com.apple.Notes"}));
        e.push_back(ffi::prozess::ausfuehren("/usr/bin/open", {"-b", "unknown.bundle"}));
        e.push_back(ffi::prozess::ausfuehren("/usr/bin/open", {"-a", "Unbekannt"}));
    });
    ASSERT_EQ(e.size(), 3u);
    // An unknown application is no failure to run the command: all three results hold a value, and
    // the failure shows in `status` and `fehler`.
    ASSERT_TRUE(e[0] && e[1] && e[2]);
    EXPECT_EQ(e[0]->status, 0);
    EXPECT_EQ(e[1]->status, 1);
    EXPECT_EQ(e[1]->fehler, "Unable to find application with bundle identifier unknown.bundle.\n");
    EXPECT_EQ(e[2]->status, 1);
    EXPECT_EQ(e[2]->fehler, "Unable to find application named 'Unbekannt'\n");
    mac.rt->laufe_fuer(3s);
    std::lock_guard lk(sim::Welt::sperre());
    const auto* notizen = app_namens(mac.welt, "Notizen");
    ASSERT_TRUE(notizen);
    EXPECT_NE(mac.welt.apps.front().pid, notizen->pid) << "-g: bleibt im Hintergrund";
}

TEST(SimApps, SzenarioFehlerBeiInstallierten) {
    struct Fall {
        const char* installed;
        const char* fehler;
    };
    const Fall faelle[] = {
        {R"([{"bundle": "com.apple.Safari", "name": "Safari"}])", "installed[0]: Safari läuft schon"},
        {R"([{"bundle": "x", "launch_delay": -1}])", "installed[0]: \"launch_delay\" muss zwischen 0 und 3600"},
        {R"([{"path": "/Applications/X.app"}])", "installed[0]: braucht \"bundle\" oder \"name\""},
        {R"([{"bundle": "x", "windows": [{"size": 3}]}])", "installed[0].windows[0]: \"size\" ist kein Objekt"},
    };
    for (const auto& f : faelle) {
        auto s = testmac::szenario();
        s["installed"] = nlohmann::json::parse(f.installed);
        auto w = sim::Welt::aus_json(s);
        ASSERT_FALSE(w) << f.installed;
        // Only a part of the message has to match, but that part includes the path to the faulty
        // entry, such as "installed[0].windows[0]".
        EXPECT_NE(w.error().find(f.fehler), std::string::npos) << w.error();
    }
}

}  // namespace
