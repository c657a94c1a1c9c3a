#include "sim/ui_aktionen.h"

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "sim/bedienung.h"
#include "sim/ui.h"
#include "sim/welt.h"

namespace sim::handlung {

namespace {

void sitzung_gesperrt(bool an) {
    if (auto* b = Bedienung::aktiv()) {
        std::lock_guard lk(Welt::sperre());
        b->stoerungen.bildschirm_gesperrt = an;
    }
}

// Changes one display and reports it the way the window server does: the begin call, then the
// end call for the display.
std::expected<void, std::string> display_aendern(std::string_view uuid, std::uint32_t flags,
                                                 const std::function<void(Display&)>& f) {
    std::uint32_t id = 0;
    bool alle_schlafen = false;
    {
        std::lock_guard lk(Welt::sperre());
        auto* w = Welt::aktiv();
        Display* d = w ? w->display_mit_uuid(uuid) : nullptr;
        if (!d) return std::unexpected(fmt::format("kein Display mit UUID {}", uuid));
        id = d->id;
        f(*d);
        alle_schlafen = std::all_of(w->displays.begin(), w->displays.end(),
                                    [](const Display& x) { return x.schlaeft || !x.online; });
    }
    if (auto* u = Ui::aktiv()) {
        u->rekonfiguration(id, ffi::cg::kCGDisplayBeginConfigurationFlag);
        u->rekonfiguration(id, flags);
        if (alle_schlafen && flags == ffi::cg::kCGDisplayDisabledFlag)
            u->melde_workspace(ffi::notifications::NSWorkspaceScreensDidSleepNotification);
    }
    return {};
}

}  // namespace

void sperren() {
    sitzung_gesperrt(true);
    if (auto* u = Ui::aktiv()) u->melde_distributed("com.apple.screenIsLocked");
}

void entsperren() {
    sitzung_gesperrt(false);
    if (auto* u = Ui::aktiv()) u->melde_distributed("com.apple.screenIsUnlocked");
}

void ausschalten() {
    if (auto* u = Ui::aktiv()) u->melde_workspace(ffi::notifications::NSWorkspaceWillPowerOffNotification);
}

std::expected<void, std::string> display_schlaf(std::string_view uuid) {
    return display_aendern(uuid, ffi::cg::kCGDisplayDisabledFlag, [](Display& d) { d.schlaeft = true; });
}

std::expected<void, std::string> display_wach(std::string_view uuid) {
    {
        // A display that stays asleep neither wakes nor tells anyone it was asked to.
        std::lock_guard lk(Welt::sperre());
        auto* w = Welt::aktiv();
        auto* b = Bedienung::aktiv();
        const Display* d = w ? w->display_mit_uuid(uuid) : nullptr;
        if (d && b && b->stoerungen.bleibt_schlafend.contains(d->id)) return {};
    }
    return display_aendern(uuid, ffi::cg::kCGDisplayEnabledFlag, [](Display& d) { d.schlaeft = false; });
}

std::expected<void, std::string> display_ab(std::string_view uuid) {
    return display_aendern(uuid, ffi::cg::kCGDisplayRemoveFlag, [](Display& d) {
        d.online = false;
        d.aktiv = false;
    });
}

std::expected<void, std::string> display_an(std::string_view uuid) {
    return display_aendern(uuid, ffi::cg::kCGDisplayAddFlag, [](Display& d) {
        d.online = true;
        d.aktiv = true;
    });
}

void verwuerfeln(std::uint64_t seed) {
    std::lock_guard lk(Welt::sperre());
    auto* w = Welt::aktiv();
    if (!w) return;
    std::mt19937_64 rng(seed);
    const Display* haupt = w->main_display();
    if (!haupt) return;
    const CGRect ziel = w->visible_frame(*haupt);
    const std::int64_t haupt_desktop = w->gezeigt_auf(*haupt);
    for (auto& f : w->fenster) {
        if (f.ebene != EBENE_NORMAL || f.minimiert) continue;
        const Display* d = w->display_von(f);
        if (!d || d == haupt || !(d->schlaeft || !d->online)) continue;
        // Kept at its offset within its display, pushed inside the main display's visible area.
        const double dx = f.bounds.x - d->bounds.x, dy = f.bounds.y - d->bounds.y;
        f.bounds.w = std::min(f.bounds.w, ziel.w);
        f.bounds.h = std::min(f.bounds.h, ziel.h);
        f.bounds.x = ziel.x + std::clamp(dx, 0.0, ziel.w - f.bounds.w);
        f.bounds.y = ziel.y + std::clamp(dy, 0.0, ziel.h - f.bounds.h);
        if (!f.alle && w->getrennte_spaces) f.desktop = haupt_desktop;
    }
    for (auto& d : w->displays) {
        if (!w->getrennte_spaces && !d.main) continue;
        std::vector<std::int64_t> normale;
        for (const auto& s : d.desktops)
            if (!s.vollbild) normale.push_back(s.id);
        if (normale.empty()) continue;
        d.gezeigt = normale[std::uniform_int_distribution<std::size_t>(0, normale.size() - 1)(rng)];
    }
}

}  // namespace sim::handlung
