#include "programmstart.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "anmeldung.h"
#include "anordnen.h"
#include "automatik.h"
#include "ax.h"
#include "controller.h"
#include "dialoge.h"
#include "ffi/laufzeit.h"
#include "ffi/notifications.h"
#include "ffi/skylight.h"
#include "ffi/ui.h"
#include "glyphe.h"
#include "hotkeys.h"
#include "layout.h"
#include "log.h"
#include "monitorzuordnung.h"
#include "overlay.h"
#include "restore.h"
#include "sicherungshalt.h"
#include "snapshot.h"
#include "status.h"
#include "szenen.h"
#include "szenenwache.h"
#include "wache.h"
#include "update.h"
#include "updater.h"
#include "zustand.h"

using namespace std::chrono_literals;
namespace ui = ffi::appkit;

namespace {

// The one controller of the process; replaced only when the program starts again in the same
// process (tests).
std::unique_ptr<KavolindController> g_controller;

bool vorhanden(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// The status item's button: the glyph as a template image, or the title when a PNG does not
// decode.
void knopf_bild(ui::StatusItem s) {
    auto klein = ui::bitmap_rep_aus_png(glyphe::png_der_glyphe(1));
    auto gross = ui::bitmap_rep_aus_png(glyphe::png_der_glyphe(2));
    if (!klein || !gross) {
        ui::status_item_set_title(s, "Kavolind");
        return;
    }
    ui::Bild b;
    b.groesse = {18, 18};
    b.reps = {{*klein, {18, 18}}, {*gross, {18, 18}}};
    b.vorlage = true;
    b.beschreibung = "Kavolind";
    ui::status_item_set_image(s, b);
}

// The application's icon on the on-screen label, 64 × 64 points at one and two pixels per point;
// nothing when it does not decode.
std::optional<ui::Bild> hinweis_icon() {
    auto einfach = ui::bitmap_rep_aus_png(glyphe::png_des_icons(64));
    auto doppelt = ui::bitmap_rep_aus_png(glyphe::png_des_icons(128));
    if (!einfach || !doppelt) return std::nullopt;
    ui::Bild b;
    b.groesse = {64, 64};
    b.reps = {{*einfach, {64, 64}}, {*doppelt, {64, 64}}};
    b.beschreibung = "Kavolind";
    return b;
}

}  // namespace

void display_reconfigured(std::uint32_t, std::uint32_t flags, void*) {
    if (flags & ffi::cg::kCGDisplayBeginConfigurationFlag) return;
    LAST_RECONFIG.setzen(ffi::mono_now());
    // One change brings an end call per display; the wait it starts takes them all as one.
    monitore_geaendert();
}

void bildschirm_gesperrt() {
    log("Bildschirm gesperrt");
    GESPERRT = true;
    snapshot::refresh_screen_names();
    // NOTE: saved at once, right after the lock the displays may sleep and macOS gathers their
    // windows; on a worker, as the save reads other applications through accessibility. An
    // unlock that comes first makes the save stand back (the pending restore's wait).
    if (AUTO.load()) ffi::spawn("sperren-sichern", [] { do_save("Sperren"); });
}

void bildschirm_entsperrt() {
    log("Bildschirm entsperrt");
    GESPERRT = false;
    after_unlock();
}

void ausschalten() {
    log("Ausschalten, Neustart oder Abmelden");
    if (AUTO.load() && !GESPERRT.load()) do_save("Ausschalten");
}

bool namen_auffrischen(TimerZustand& z) {
    auto t = LAST_RECONFIG.lesen();
    if (!t) return false;
    const auto ns = t->time_since_epoch().count();
    const bool alt = std::chrono::duration_cast<std::chrono::seconds>(ffi::mono_now() - *t).count() >= 2;
    if (z.gesehen == ns && (!alt || z.beruhigt)) return false;
    z.gesehen = ns;
    z.beruhigt = alt;
    return true;
}

void tick(KavolindController& c, TimerZustand& z) {
    if (namen_auffrischen(z)) snapshot::refresh_screen_names();
    update_meldungen();
    c.refresh();
    if (z.label) z.label->update(overlay_view());
    z.szenen.pruefen();
}

namespace programmstart {

int starten(const std::vector<std::string>& argumente) {
    START.setzen(ffi::mono_now());
    const bool anmeldung = std::find(argumente.begin(), argumente.end(), "--anmeldung") != argumente.end();
    ui::set_activation_policy(ui::NSApplicationActivationPolicyAccessory);
    snapshot::refresh_screen_names();

    AUTO = !vorhanden(layout::support_dir() / "auto-disabled");
    APPS_STARTEN = vorhanden(layout::support_dir() / "apps-starten");
    UPDATE_AUTO = !update::stand_laden().auto_aus;

    if (auto s = letzte_sicherung(); !s.empty()) LAST_SAVE.setzen(std::move(s));
    log(fmt::format("Gestartet{}, Automatik {}", anmeldung ? " beim Anmelden" : "", AUTO.load() ? "an" : "aus"));
    // The hold on the automatic saves outlasts the process: an update, a crash or a quit does not
    // free the saver to overwrite the good layout.
    halt_laden();

    const auto kopie = verlagert();
    if (kopie) {
        log(fmt::format("Läuft aus einem vorübergehenden Ordner von macOS: {}", *kopie));
        set_status("Bitte nach „Programme“ verschieben");
    }
    anmeldung::erneuern();

    if (!ax::is_trusted(true)) {
        set_status("Bitte Bedienungshilfen-Berechtigung erteilen");
        log("Bedienungshilfen-Berechtigung fehlt");
    }

    g_controller = std::make_unique<KavolindController>();
    auto& c = *g_controller;
    auto menue = c.menue_bauen();
    auto item = ui::status_item_create(ui::NSVariableStatusItemLength);
    knopf_bild(item);
    ui::menue_set_delegate(menue, [&c](ui::Menue m) { c.menu_needs_update(m); });
    ui::status_item_set_menu(item, menue);
    c.felder.status_item = item;
    c.refresh();

    anordner_starten();
    c.felder.failed_hotkeys = hotkeys_anmelden();
    wache_starten();
    if (alle_monitore_wach()) szene_wechseln(true);
    apps_abgleichen(false);

    if (kopie) hinweis(VERSCHIEBEN_TITEL, VERSCHIEBEN_TEXT);

    namespace n = ffi::notifications;
    // NOTE: AppKit holds distributed notifications back while the application is not active,
    // which a menu-bar application almost never is; lock and unlock must come at once.
    n::distributed_observe("com.apple.screenIsLocked", n::Unterdrueckung::SofortZustellen, bildschirm_gesperrt);
    n::distributed_observe("com.apple.screenIsUnlocked", n::Unterdrueckung::SofortZustellen, bildschirm_entsperrt);
    n::workspace_observe(n::NSWorkspaceScreensDidSleepNotification, [] { log("Displays aus"); });
    n::workspace_observe(n::NSWorkspaceWillPowerOffNotification, ausschalten);
    // NOTE: the workspace announces launches of regular applications only; the list of running
    // applications also follows agent and background ones. A process new to the list is a launch.
    n::running_applications_observe([] { apps_abgleichen(true); });
    ffi::cg::display_register_reconfiguration_callback(display_reconfigured, nullptr);

    auto zustand = std::make_shared<TimerZustand>();
    zustand->label = std::make_shared<overlay::Overlay>(hinweis_icon());
    ffi::add_timer(200ms, [&c, zustand] { tick(c, *zustand); });

    ffi::spawn("regelmaessig-speichern", periodischer_speicherer);
    starte_update_suche();
    if (anmeldung && AUTO.load()) anmeldung_starten();

    ffi::run_main_loop();
    return 0;
}

void zuruecksetzen() {
    zustand_zuruecksetzen();
    monitorwechsel_zuruecksetzen();
    restore::zuruecksetzen();
    monitorzuordnung::zuruecksetzen();
    ax::zuruecksetzen();
    szenen::zuruecksetzen();
    SZENE_TEXT.setzen("");
    UPDATE_LAEUFT = false;
    UPDATE_NEU.setzen(std::nullopt);
    (void)UPDATE_MELDUNG.nehmen(true);
    update::zuruecksetzen();
    snapshot::zuruecksetzen();
    hotkeys::zuruecksetzen();
    anordnen_zuruecksetzen();
    wache_zuruecksetzen();
    g_controller.reset();
    log_zuruecksetzen();
    ffi::skylight::vergessen();
}

}  // namespace programmstart
