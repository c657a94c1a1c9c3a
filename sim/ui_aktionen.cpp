#include "sim/ui_aktionen.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "sim/bedienung_innen.h"
#include "sim/ui.h"
#include "sim/welt.h"
#include "sim/zufall.h"

namespace sim::handlung {

namespace {

// Where a display that comes back is placed.
enum class Platz { Alt, Standard };

void weg(Welt& w, Display& d, Display* ziel, bool spiegeln);
void zurueck(Welt& w, Display& d, Platz platz, const std::optional<std::string>& neue_uuid);

// The window server's flag for the displays a change leaves as they are: their desktop's shape
// changed (the platform's value).
constexpr std::uint32_t FLAG_FORM = 1u << 12;  // kCGDisplayDesktopShapeChangedFlag

std::vector<std::uint32_t> online_ids(const Welt& w) {
    std::vector<std::uint32_t> r;
    for (const Display& d : w.displays)
        if (d.online) r.push_back(d.id);
    return r;
}

// Reports a change of display `id` as the window server does: a begin call for every display
// online before it, then an end call for every display added, removed or online after it (the
// changed one with `flags`, the others with `andere`).
void melden(std::uint32_t id, std::uint32_t flags, const std::vector<std::uint32_t>& vorher,
            const std::vector<std::uint32_t>& nachher, std::uint32_t andere = FLAG_FORM) {
    auto* u = Ui::aktiv();
    if (!u) return;
    std::vector<std::uint32_t> alle = vorher;
    if (alle.empty()) alle.push_back(id);
    for (std::uint32_t x : alle) u->rekonfiguration(x, ffi::cg::kCGDisplayBeginConfigurationFlag);
    for (std::uint32_t x : nachher)
        if (std::ranges::find(alle, x) == alle.end()) alle.push_back(x);
    if (std::ranges::find(alle, id) == alle.end()) alle.push_back(id);
    for (std::uint32_t x : alle) u->rekonfiguration(x, x == id ? flags : andere);
}

void sitzung_gesperrt(bool an) {
    if (auto* b = Bedienung::aktiv()) {
        std::lock_guard lk(Welt::sperre());
        b->stoerungen.bildschirm_gesperrt = an;
    }
}

// After a wake or a plug with `Welt::rekonfiguration_in_schueben`: more begin/end pairs over
// about three seconds, and once the display is gone (asleep, for a wake) for 300 ms and back.
void schub(std::uint32_t id, bool anstecken) {
    using namespace std::chrono_literals;
    const std::uint32_t fort = anstecken ? ffi::cg::kCGDisplayRemoveFlag : ffi::cg::kCGDisplayDisabledFlag;
    const std::uint32_t da = anstecken ? ffi::cg::kCGDisplayAddFlag : ffi::cg::kCGDisplayEnabledFlag;
    auto paar = [id](std::uint32_t flags, std::function<bool(Welt&, Display&)> aendern) {
        return [id, flags, aendern] {
            std::vector<std::uint32_t> vorher, nachher;
            {
                std::lock_guard lk(Welt::sperre());
                Welt* w = Welt::aktiv();
                Display* d = w ? w->display(id) : nullptr;
                if (!d) return;
                vorher = online_ids(*w);
                if (!aendern(*w, *d)) return;
                nachher = online_ids(*w);
            }
            melden(id, flags, vorher, nachher);
        };
    };
    auto bleibt = [anstecken](Welt&, Display& d) { return anstecken ? d.online : !d.schlaeft; };
    spaeter(400ms, paar(ffi::cg::kCGDisplaySetModeFlag, bleibt), "rekonfiguration:modus");
    spaeter(1200ms, paar(fort, [anstecken](Welt& w, Display& d) {
        if (anstecken ? !d.online : d.schlaeft) return false;
        // A display that drops off the bus is unplugged for the moment: its windows move.
        if (anstecken && d.schlaf_trennt) weg(w, d, nullptr, false);
        else if (anstecken) d.online = false, d.aktiv = false;
        else d.schlaeft = true;
        d.flattert = true;
        return true;
    }), "rekonfiguration:weg");
    spaeter(1500ms, paar(da, [anstecken](Welt& w, Display& d) {
        if (!d.flattert) return false;
        d.flattert = false;
        if (anstecken && d.schlaf_trennt) zurueck(w, d, Platz::Alt, std::nullopt);
        else if (anstecken) d.online = true, d.aktiv = true;
        else d.schlaeft = false;
        return true;
    }), "rekonfiguration:zurueck");
    spaeter(2800ms, paar(ffi::cg::kCGDisplayMovedFlag, bleibt), "rekonfiguration:verschoben");
}

// Changes one display and reports it the way the window server does: the begin call, then the
// end call for the display (for a wake or a plug with bursts, more of them afterwards). `f` may
// give the display a new id (a new identity); the calls name the id it has afterwards. When
// `einschlafen` and every display sleeps or is gone, the workspace says the screens slept.
std::expected<void, std::string> display_aendern_id(std::uint32_t id, std::uint32_t flags, bool einschlafen,
                                                    const std::function<void(Display&)>& f,
                                                    std::uint32_t andere = FLAG_FORM) {
    bool alle_schlafen = false, schuebe = false;
    std::vector<std::uint32_t> vorher, nachher;
    {
        std::lock_guard lk(Welt::sperre());
        auto* w = Welt::aktiv();
        Display* d = w ? w->display(id) : nullptr;
        if (!d) return std::unexpected(fmt::format("kein Display {}", id));
        d->flattert = false;
        vorher = online_ids(*w);
        f(*d);
        id = d->id;
        nachher = online_ids(*w);
        alle_schlafen = std::all_of(w->displays.begin(), w->displays.end(),
                                    [](const Display& x) { return x.schlaeft || !x.online; });
        schuebe = w->rekonfiguration_in_schueben;
    }
    melden(id, flags, vorher, nachher, andere);
    if (auto* u = Ui::aktiv()) {
        if (alle_schlafen && einschlafen)
            u->melde_workspace(ffi::notifications::NSWorkspaceScreensDidSleepNotification);
    }
    if (schuebe && (flags == ffi::cg::kCGDisplayAddFlag || flags == ffi::cg::kCGDisplayEnabledFlag))
        schub(id, flags == ffi::cg::kCGDisplayAddFlag);
    return {};
}

std::expected<std::uint32_t, std::string> display_id(std::string_view uuid) {
    std::lock_guard lk(Welt::sperre());
    auto* w = Welt::aktiv();
    const Display* d = w ? w->display_mit_uuid(uuid) : nullptr;
    if (!d) return std::unexpected(fmt::format("kein Display mit UUID {}", uuid));
    return d->id;
}

std::expected<void, std::string> display_aendern(std::string_view uuid, std::uint32_t flags,
                                                 const std::function<void(Display&)>& f,
                                                 std::uint32_t andere = FLAG_FORM) {
    auto id = display_id(uuid);
    if (!id) return std::unexpected(id.error());
    return display_aendern_id(*id, flags, flags == ffi::cg::kCGDisplayDisabledFlag, f, andere);
}

// A pending trade of UUIDs (`Welt::uuid_tausch`) happens when one of the two displays is plugged
// in or wakes.
void uuid_tauschen(Welt& w, const Display& d) {
    if (!w.uuid_tausch || !d.uuid || (*d.uuid != w.uuid_tausch->first && *d.uuid != w.uuid_tausch->second)) return;
    Display* a = w.display_mit_uuid(w.uuid_tausch->first);
    Display* b = w.display_mit_uuid(w.uuid_tausch->second);
    w.uuid_tausch.reset();
    if (a && b) std::swap(a->uuid, b->uuid);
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

namespace {

// Global coordinates start at the main display's top left: everything moves along when another
// display becomes main.
void verschiebe_alles(Welt& w, double dx, double dy) {
    if (dx == 0 && dy == 0) return;
    for (Display& d : w.displays) d.bounds.x += dx, d.bounds.y += dy;
    for (Fenster& f : w.fenster) f.bounds.x += dx, f.bounds.y += dy;
    w.zeiger.x += dx;
    w.zeiger.y += dy;
}

// The first ordinary desktop the display shows or has (never a full-screen one).
std::optional<std::int64_t> gewoehnlicher_desktop(const Welt& w, const Display& d) {
    const auto& liste = w.desktops_von(d);
    const std::int64_t gezeigt = w.gezeigt_auf(d);
    for (const Desktop& s : liste)
        if (s.id == gezeigt && !s.vollbild) return s.id;
    for (const Desktop& s : liste)
        if (!s.vollbild) return s.id;
    return std::nullopt;
}

// The ordinary desktop of `d` that takes part in a merge: its first, or (`Vereinen::Gezeigter`)
// the shown one when that is ordinary.
std::optional<std::int64_t> vereinter_desktop(const Welt& w, const Display& d) {
    if (w.abstecken_vereint == Vereinen::Gezeigter) return gewoehnlicher_desktop(w, d);
    for (const Desktop& s : w.desktops_von(d))
        if (!s.vollbild) return s.id;
    return std::nullopt;
}

// Moves a window's frame from `von` to `ziel`, kept at its offset and inside the visible frame.
void rahmen_umziehen(const Welt& w, Fenster& f, const Display& von, const Display& ziel) {
    const CGRect v = w.visible_frame(ziel);
    const double dx = f.bounds.x - von.bounds.x, dy = f.bounds.y - von.bounds.y;
    f.bounds.w = std::min(f.bounds.w, v.w);
    f.bounds.h = std::min(f.bounds.h, v.h);
    f.bounds.x = v.x + std::clamp(dx, 0.0, v.w - f.bounds.w);
    f.bounds.y = v.y + std::clamp(dy, 0.0, v.h - f.bounds.h);
}

// Moves a window onto `ziel`'s desktop, kept at its offset and inside the visible frame.
void umziehen(Welt& w, Fenster& f, const Display& von, const Display& ziel) {
    rahmen_umziehen(w, f, von, ziel);
    if (!f.alle && w.getrennte_spaces)
        if (auto ds = gewoehnlicher_desktop(w, ziel)) f.desktop = *ds;
}

// The unplugged display's desktops go to the main display as macOS moves them: one ordinary
// desktop is merged into one of the main display (its windows join that desktop), every other
// one moves to the end of the main display's list with its windows and id, up to the limit of
// ordinary desktops per display; one that does not fit is merged too. Frames move inside the main
// display; a full-screen window covers it.
void desktops_abgeben(Welt& w, Display& d, const Display& von, Display& haupt, const std::vector<std::uint32_t>& darauf) {
    const auto liste = std::move(d.desktops);
    d.desktops.clear();
    d.gezeigt = 0;
    d.bild_von.reset();
    d.animationen = 0;
    const auto weg = vereinter_desktop(w, von);
    const auto hin = vereinter_desktop(w, haupt);
    std::set<std::int64_t> vereint;
    for (const Desktop& s : liste) {
        if (hin && (s.id == weg || (!s.vollbild && static_cast<std::size_t>(std::ranges::count_if(haupt.desktops, [](const Desktop& x) { return !x.vollbild; })) >= HOECHSTENS_DESKTOPS)))
            vereint.insert(s.id);
        else haupt.desktops.push_back(s);
    }
    for (std::uint32_t nr : darauf) {
        Fenster* f = w.fenster_nr(nr);
        if (!f) continue;
        if (f->desktop && vereint.contains(*f->desktop)) {
            rahmen_umziehen(w, *f, von, haupt);
            f->desktop = *hin;
            f->abgesteckt_von = d.uuid;
        } else if (f->desktop && w.vollbild(*f)) {
            f->bounds = haupt.bounds;
        } else {
            rahmen_umziehen(w, *f, von, haupt);
        }
    }
}


// The place macOS gives a display it places anew: left of the main display, tops aligned
// (further left past a display that is there already).
CGPoint standard_platz(const Welt& w, const Display& d) {
    const Display* m = w.main_display();
    if (!m || m == &d) return {d.bounds.x, d.bounds.y};
    CGRect r{m->bounds.x - d.bounds.w, m->bounds.y, d.bounds.w, d.bounds.h};
    for (bool weiter = true; weiter;) {
        weiter = false;
        for (const Display& x : w.displays)
            if (&x != &d && x.online && !x.spiegelt && Welt::ueberlappung(x.bounds, r) > 0) {
                r.x = x.bounds.x - r.w;
                weiter = true;
            }
    }
    return {r.x, r.y};
}

// Takes the display out of the arrangement as on an unplug (or, `spiegeln`, as it starts
// mirroring `ziel`: online but not active). Its windows and desktops go to `ziel`, by default the
// main display; when it was main, `ziel` or the first other display in use becomes main and
// global coordinates follow.
void weg(Welt& w, Display& d, Display* ziel, bool spiegeln) {
    if (!d.online || d.spiegelt) return;
    // Which windows are on it, decided before it goes.
    std::vector<std::uint32_t> darauf;
    for (const Fenster& f : w.fenster)
        if (f.ebene == EBENE_NORMAL && !f.schreibtisch_element && w.display_von(f) == &d) darauf.push_back(f.nummer);
    const Display alt = d;
    if (spiegeln) d.spiegelt = ziel ? ziel->id : 0;
    else d.online = false;
    d.aktiv = false;
    if (d.main) {
        Display* neu = ziel;
        for (Display& x : w.displays)
            if (x.online && !x.spiegelt && !neu) neu = &x;
        if (neu) {
            d.main = false;
            d.war_main = true;
            neu->main = true;
            // Without separate Spaces the shared desktops go with the main display.
            if (!w.getrennte_spaces) std::swap(neu->desktops, d.desktops), std::swap(neu->gezeigt, d.gezeigt);
            verschiebe_alles(w, -neu->bounds.x, -neu->bounds.y);
        }
    }
    Display* haupt = ziel ? ziel : w.main_display();
    // With no other display in use there is nowhere for them to go: the display keeps its
    // desktops and windows and has them again when it comes back.
    if (!haupt || !haupt->online || haupt == &d) {
        d.behielt_desktops = true;
        return;
    }
    Display von = alt;
    von.bounds.x = d.bounds.x, von.bounds.y = d.bounds.y;  // moved along
    if (w.getrennte_spaces) {
        desktops_abgeben(w, d, von, *haupt, darauf);
    } else {
        for (std::uint32_t nr : darauf)
            if (Fenster* f = w.fenster_nr(nr)) umziehen(w, *f, von, *haupt);
    }
    if (Bedienung* b = Bedienung::aktiv()) {
        if (b->gehalten && std::ranges::find(darauf, *b->gehalten) != darauf.end()) b->gehalten.reset();
    }
}

// Brings a display that was unplugged (or mirrored) back as macOS does: one new, empty desktop,
// its former desktops stay where they went; at its old place or (`Platz::Standard`, or the
// display's `neu_platzieren`) the default one; main again if it was. With `neue_uuid` it comes
// back as a new display: another UUID and a new display id.
void zurueck(Welt& w, Display& d, Platz platz, const std::optional<std::string>& neue_uuid) {
    if (d.online && !d.spiegelt) return;
    uuid_tauschen(w, d);
    if (neue_uuid) {
        d.uuid = *neue_uuid;
        d.id = w.neue_display_id();
        d.war_main = false;
    }
    d.online = true;
    d.aktiv = true;
    d.spiegelt.reset();
    d.schlaeft = false;
    d.schlaeft_getrennt = false;
    const bool behielt = std::exchange(d.behielt_desktops, false);
    // macOS gives a display that comes back one new, empty desktop; its former desktops stay on
    // the main display.
    if (w.getrennte_spaces && !behielt) {
        const std::int64_t id = w.neue_desktop_id();
        d.desktops = {Desktop{id, false}};
        d.gezeigt = id;
    }
    if (d.war_main) {
        d.war_main = false;
        if (Display* m = w.main_display(); m && m != &d && !w.getrennte_spaces)
            std::swap(m->desktops, d.desktops), std::swap(m->gezeigt, d.gezeigt);
        for (Display& x : w.displays) x.main = false;
        d.main = true;
        verschiebe_alles(w, -d.bounds.x, -d.bounds.y);
    } else if (platz == Platz::Standard || d.neu_platzieren) {
        const CGPoint p = standard_platz(w, d);
        d.bounds.x = p.x, d.bounds.y = p.y;
    }
    for (Fenster& f : w.fenster) {
        if (!f.abgesteckt_von || f.abgesteckt_von != d.uuid) continue;
        f.abgesteckt_von.reset();
        if (!w.anstecken_holt_zurueck || !w.getrennte_spaces || f.alle || !f.desktop) continue;
        const Display* jetzt = w.display_von_desktop(*f.desktop);
        if (!jetzt || jetzt == &d) continue;
        const Display von = *jetzt;
        rahmen_umziehen(w, f, von, d);
        f.desktop = d.gezeigt;
    }
}

// The window server's flags for a new main display and for mirroring (the platform's values).
constexpr std::uint32_t FLAG_HAUPT = 1u << 2;         // kCGDisplaySetMainFlag
constexpr std::uint32_t FLAG_SPIEGELN = 1u << 10;     // kCGDisplayMirrorFlag
constexpr std::uint32_t FLAG_ENTSPIEGELN = 1u << 11;  // kCGDisplayUnMirrorFlag

}  // namespace

std::expected<void, std::string> display_schlaf(std::string_view uuid) {
    auto id = display_id(uuid);
    if (!id) return std::unexpected(id.error());
    bool trennt = false;
    {
        std::lock_guard lk(Welt::sperre());
        const Welt& w = *Welt::aktiv();
        const Display* d = w.display(*id);
        // The last display in use just sleeps: there is nowhere for its windows to go.
        const bool andere = std::ranges::any_of(w.displays, [d](const Display& x) {
            return &x != d && x.online && !x.spiegelt;
        });
        trennt = d->schlaf_trennt && d->online && !d->schlaeft_getrennt && andere;
    }
    // A display that drops off the bus when it sleeps is unplugged.
    if (trennt)
        return display_aendern_id(*id, ffi::cg::kCGDisplayRemoveFlag, true, [](Display& d) {
            weg(*Welt::aktiv(), d, nullptr, false);
            d.schlaeft_getrennt = true;
        });
    return display_aendern(uuid, ffi::cg::kCGDisplayDisabledFlag, [](Display& d) { d.schlaeft = true; });
}

std::expected<void, std::string> display_wach(std::string_view uuid) {
    std::optional<std::uint32_t> getrennt;
    ffi::Dauer verzoegerung{0};
    {
        // A display that stays asleep neither wakes nor tells anyone it was asked to.
        std::lock_guard lk(Welt::sperre());
        auto* w = Welt::aktiv();
        auto* b = Bedienung::aktiv();
        const Display* d = w ? w->display_mit_uuid(uuid) : nullptr;
        if (d && b && b->stoerungen.bleibt_schlafend.contains(d->id)) return {};
        if (d && d->schlaeft_getrennt)
            getrennt = d->id, verzoegerung = std::chrono::duration_cast<ffi::Dauer>(d->wach_verzoegerung);
    }
    if (!getrennt)
        return display_aendern(uuid, ffi::cg::kCGDisplayEnabledFlag, [](Display& d) {
            d.schlaeft = false;
            uuid_tauschen(*Welt::aktiv(), d);
        });
    // Back on the bus only after its wake delay: then it is plugged in again (unless it was
    // plugged in otherwise meanwhile).
    const std::uint32_t id = *getrennt;
    auto anstecken = [id] {
        {
            std::lock_guard lk(Welt::sperre());
            auto* w = Welt::aktiv();
            const Display* d = w ? w->display(id) : nullptr;
            if (!d || !d->schlaeft_getrennt) return;
        }
        (void)display_aendern_id(id, ffi::cg::kCGDisplayAddFlag, false,
                                 [](Display& x) { zurueck(*Welt::aktiv(), x, Platz::Alt, std::nullopt); });
    };
    if (verzoegerung.count() > 0) spaeter(verzoegerung, anstecken, "display:wach");
    else anstecken();
    return {};
}

std::expected<void, std::string> display_ab(std::string_view uuid) {
    return display_aendern(uuid, ffi::cg::kCGDisplayRemoveFlag,
                           [](Display& d) { weg(*Welt::aktiv(), d, nullptr, false); });
}

std::expected<void, std::string> display_an(std::string_view uuid, std::optional<std::string> neue_uuid) {
    if (neue_uuid) {
        std::lock_guard lk(Welt::sperre());
        if (auto* w = Welt::aktiv(); w && w->display_mit_uuid(*neue_uuid))
            return std::unexpected(fmt::format("display-an: UUID {} ist schon vergeben", *neue_uuid));
    }
    return display_aendern(uuid, ffi::cg::kCGDisplayAddFlag, [neue_uuid](Display& d) {
        zurueck(*Welt::aktiv(), d, Platz::Alt, neue_uuid);
    });
}

std::expected<void, std::string> deckel(bool zu) {
    std::uint32_t id = 0;
    bool extern_da = false, geschlossen = false, schlaeft = false;
    {
        std::lock_guard lk(Welt::sperre());
        auto* w = Welt::aktiv();
        const Display* d = nullptr;
        if (w)
            for (const Display& x : w->displays)
                if (x.eingebaut) d = &x;
        if (!d) return std::unexpected("deckel: kein eingebautes Display");
        id = d->id;
        geschlossen = d->deckel_zu;
        schlaeft = d->schlaeft;
        extern_da = std::ranges::any_of(w->displays, [d](const Display& x) {
            return &x != d && x.online && !x.spiegelt && !x.schlaeft;
        });
    }
    if (zu) {
        if (geschlossen) return {};
        // Without an external display in use the Mac goes to sleep: its display sleeps.
        if (!extern_da)
            return display_aendern_id(id, ffi::cg::kCGDisplayDisabledFlag, true, [](Display& d) { d.schlaeft = true; d.deckel_zu = true; });
        return display_aendern_id(id, ffi::cg::kCGDisplayRemoveFlag, false, [](Display& d) {
            weg(*Welt::aktiv(), d, nullptr, false);
            d.deckel_zu = true;
            d.war_main = false;  // the external display stays main when the lid opens
        });
    }
    if (!geschlossen) return {};
    if (schlaeft)
        return display_aendern_id(id, ffi::cg::kCGDisplayEnabledFlag, false, [](Display& d) { d.schlaeft = false; d.deckel_zu = false; });
    return display_aendern_id(id, ffi::cg::kCGDisplayAddFlag, false, [](Display& d) {
        d.deckel_zu = false;
        zurueck(*Welt::aktiv(), d, Platz::Standard, std::nullopt);
    });
}

std::expected<void, std::string> display_ort(std::string_view uuid, double x, double y) {
    {
        std::lock_guard lk(Welt::sperre());
        auto* w = Welt::aktiv();
        const Display* d = w ? w->display_mit_uuid(uuid) : nullptr;
        if (!d) return std::unexpected(fmt::format("kein Display mit UUID {}", uuid));
        if (!d->online || d->spiegelt) return std::unexpected(fmt::format("display-ort: {} ist nicht in Gebrauch", uuid));
        const CGRect neu{x, y, d->bounds.w, d->bounds.h};
        for (const Display& o : w->displays)
            if (&o != d && o.online && !o.spiegelt && Welt::ueberlappung(o.bounds, neu) > 0)
                return std::unexpected(fmt::format("display-ort: {} läge über {}", uuid, o.name));
    }
    return display_aendern(uuid, ffi::cg::kCGDisplayMovedFlag, [x, y](Display& d) {
        Welt& w = *Welt::aktiv();
        // Its windows travel with it; the others keep their places.
        const double dx = x - d.bounds.x, dy = y - d.bounds.y;
        for (Fenster& f : w.fenster)
            if (w.display_von(f) == &d) f.bounds.x += dx, f.bounds.y += dy;
        d.bounds.x = x, d.bounds.y = y;
        if (d.main) verschiebe_alles(w, -d.bounds.x, -d.bounds.y);
    });
}

std::expected<void, std::string> haupt_display(std::string_view uuid) {
    {
        std::lock_guard lk(Welt::sperre());
        auto* w = Welt::aktiv();
        const Display* d = w ? w->display_mit_uuid(uuid) : nullptr;
        if (!d) return std::unexpected(fmt::format("kein Display mit UUID {}", uuid));
        if (!d->online || d->spiegelt) return std::unexpected(fmt::format("haupt-display: {} ist nicht in Gebrauch", uuid));
        if (d->main) return {};
    }
    // A new main display re-bases every coordinate: the other displays in use hear that they moved.
    return display_aendern(uuid, FLAG_HAUPT, [](Display& d) {
        Welt& w = *Welt::aktiv();
        Display* alt = w.main_display();
        for (Display& x : w.displays) x.main = false, x.war_main = false;
        d.main = true;
        // Without separate Spaces the shared desktops belong to the main display.
        if (alt && alt != &d && !w.getrennte_spaces) std::swap(alt->desktops, d.desktops), std::swap(alt->gezeigt, d.gezeigt);
        verschiebe_alles(w, -d.bounds.x, -d.bounds.y);
        // The menu bar's owner window goes to the new main display.
        for (Fenster& f : w.fenster)
            if (f.ebene == EBENE_MENUBAR) f.bounds = CGRect{0, 0, d.bounds.w, d.menueleiste};
    }, ffi::cg::kCGDisplayMovedFlag);
}

std::expected<void, std::string> display_spiegeln(std::string_view uuid, std::optional<std::string_view> ziel) {
    std::uint32_t ziel_id = 0;
    {
        std::lock_guard lk(Welt::sperre());
        auto* w = Welt::aktiv();
        const Display* d = w ? w->display_mit_uuid(uuid) : nullptr;
        if (!d) return std::unexpected(fmt::format("kein Display mit UUID {}", uuid));
        if (!ziel) {
            if (!d->spiegelt) return std::unexpected(fmt::format("display-spiegeln: {} spiegelt nicht", uuid));
        } else {
            const Display* z = w->display_mit_uuid(*ziel);
            if (!z) return std::unexpected(fmt::format("kein Display mit UUID {}", *ziel));
            if (z == d || !d->online || d->spiegelt || !z->online || z->spiegelt)
                return std::unexpected(fmt::format("display-spiegeln: {} kann {} nicht spiegeln", uuid, *ziel));
            ziel_id = z->id;
        }
    }
    if (!ziel)
        return display_aendern(uuid, FLAG_ENTSPIEGELN, [](Display& d) { zurueck(*Welt::aktiv(), d, Platz::Alt, std::nullopt); });
    return display_aendern(uuid, FLAG_SPIEGELN, [ziel_id](Display& d) {
        Welt& w = *Welt::aktiv();
        weg(w, d, w.display(ziel_id), true);
    });
}

void verwuerfeln(std::uint64_t seed) {
    std::lock_guard lk(Welt::sperre());
    auto* w = Welt::aktiv();
    if (!w) return;
    Zufall rng(seed);
    const Display* haupt = w->main_display();
    if (!haupt) return;
    const Display haupt_vorher = *haupt;
    // The windows of sleeping or unplugged displays gather on the main display's shown desktop.
    for (auto& f : w->fenster) {
        if (f.ebene != EBENE_NORMAL || f.minimiert) continue;
        const Display* d = w->display_von(f);
        if (!d || d == haupt || !(d->schlaeft || !d->online)) continue;
        umziehen(*w, f, *d, haupt_vorher);
    }
    for (auto& d : w->displays) {
        if (!w->getrennte_spaces && !d.main) continue;
        std::vector<std::int64_t> normale;
        for (const auto& s : d.desktops)
            if (!s.vollbild) normale.push_back(s.id);
        if (normale.empty()) continue;
        (void)w->zeige(d, normale[rng.unter(normale.size())]);
    }
    // The window order comes back shuffled, and now and then a window of an awake display
    // wakes up on another awake display (its own stream, so the desktops above stay as they were).
    Zufall rng2(seed ^ 0x5eed5eed5eedULL);
    std::vector<std::size_t> stellen;
    std::vector<Fenster> normale;
    for (std::size_t i = 0; i < w->fenster.size(); ++i)
        if (w->fenster[i].ebene == EBENE_NORMAL) stellen.push_back(i), normale.push_back(w->fenster[i]);
    rng2.mischen(normale.begin(), normale.end());
    for (std::size_t k = 0; k < stellen.size(); ++k) w->fenster[stellen[k]] = normale[k];
    std::vector<const Display*> wach;
    for (const Display& d : w->displays)
        if (d.online && !d.schlaeft && d.aktiv) wach.push_back(&d);
    if (wach.size() < 2 || !w->getrennte_spaces) return;
    for (auto& f : w->fenster) {
        if (f.ebene != EBENE_NORMAL || f.minimiert || f.alle || w->vollbild(f)) continue;
        if (rng2.unter(5) != 0) continue;
        const Display* d = w->display_von(f);
        if (!d || std::ranges::find(wach, d) == wach.end()) continue;
        const Display* ziel = wach[rng2.unter(wach.size() - 1)];
        if (ziel == d) ziel = wach.back();
        const Display von = *d;
        umziehen(*w, f, von, *ziel);
    }
}

}  // namespace sim::handlung
