// Synthetic input, the session dictionary and Mission Control's toggle, answered by the active
// world and operating side: the desktop shortcut, holding a window by its title bar and
// carrying it along with a desktop switch.
#include <algorithm>
#include <map>
#include <memory>
#include <vector>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "sim/aktiv_noetig.h"
#include "sim/bedienung_innen.h"
#include "ffi/dock.h"
#include "ffi/eingabe.h"
#include "ffi/sitzung.h"
#include "sim/laufzeit.h"
#include "sim/objekte.h"

namespace sim {

namespace {
Bedienung* AKTIV = nullptr;
}

Bedienung::Bedienung() : innen(new Innen) {}
Bedienung::~Bedienung() { delete innen; }

Bedienung* Bedienung::aktiv() { return AKTIV; }

Bedienung::Aktiv::Aktiv(Bedienung& b) : vorher_(AKTIV) {
    Sperre lk(Welt::sperre());
    AKTIV = &b;
}
Bedienung::Aktiv::~Aktiv() {
    Sperre lk(Welt::sperre());
    AKTIV = vorher_;
}

std::size_t BedienProtokoll::tasten(std::uint16_t code) const {
    return static_cast<std::size_t>(std::ranges::count_if(ereignisse, [&](const GepostetesEreignis& e) {
        return e.ereignis.typ == ffi::cg::kCGEventKeyDown && e.ereignis.taste == code;
    }));
}

void spaeter(ffi::Dauer in, std::function<void()> fn, std::string name) {
    if (Laufzeit* rt = Laufzeit::aktiv())
        rt->planen_in(in, std::move(fn), std::move(name));
    else
        fn();
}

std::optional<Desktopwechsel> wechsle_desktop(Welt& w, Bedienung& b, std::uint32_t display_id, int richtung) {
    Display* d = w.display(display_id);
    if (!d || !d->online) return std::nullopt;
    Display* traeger = w.getrennte_spaces ? d : w.main_display();
    if (!traeger || traeger->desktops.empty()) return std::nullopt;
    const auto& liste = traeger->desktops;
    auto it = std::ranges::find_if(liste, [&](const Desktop& s) { return s.id == traeger->gezeigt; });
    if (it == liste.end()) return std::nullopt;
    auto i = static_cast<long>(it - liste.begin()) + richtung;
    if (i < 0 || i >= static_cast<long>(liste.size())) return std::nullopt;  // never past either end
    const std::int64_t alt = traeger->gezeigt;
    (void)w.zeige(*traeger, liste[static_cast<std::size_t>(i)].id);
    ++b.protokoll.wechsel;
    return Desktopwechsel{traeger->id, alt, traeger->gezeigt};
}

void desktop_wechsel_bild(Welt& w, const Desktopwechsel& x, bool beginnt) {
    Display* d = w.display(x.display);
    if (!d) return;
    if (beginnt) {
        if (!d->bild_von) d->bild_von = x.alt;
        ++d->animationen;
    } else if (d->animationen > 0 && --d->animationen == 0) {
        d->bild_von.reset();
    }
}

void desktop_wechsel_tragen(Welt& w, Bedienung& b, const Desktopwechsel& x) {
    // The window hanging on the pointer travels to the new desktop; released during the
    // animation, it stayed behind.
    if (!b.gehalten) return;
    Fenster* f = w.fenster_nr(*b.gehalten);
    if (f && f->desktop == x.alt && !f->alle) {
        f->desktop = x.neu;
        ++b.protokoll.getragen;
    }
}

}  // namespace sim

namespace {

using namespace sim;
namespace cg = ffi::cg;

constexpr std::uint64_t ANDERE_MODIFIER =
    cg::kCGEventFlagMaskShift | cg::kCGEventFlagMaskAlternate | cg::kCGEventFlagMaskCommand;
// The flags the keyboard sets with Control on an arrow key: arrows count as keypad keys with Fn.
constexpr std::uint64_t CTRL_PFEIL =
    cg::kCGEventFlagMaskControl | cg::kCGEventFlagMaskNumericPad | cg::kCGEventFlagMaskSecondaryFn;

// The system's desktop shortcut: Control+Left/Right with exactly the keyboard's arrow flags.
bool ist_desktop_kurzbefehl(std::uint16_t code, std::uint64_t flags) {
    return (code == 123 || code == 124) && (flags & CTRL_PFEIL) == CTRL_PFEIL && !(flags & ANDERE_MODIFIER);
}

// Switches the desktop of the display under the pointer when the shortcut may act now.
bool desktop_kurzbefehl(Welt& w, Bedienung& b, std::uint16_t code, std::uint64_t flags) {
    if (!ist_desktop_kurzbefehl(code, flags)) return false;
    if (b.stoerungen.kurzbefehl_aus || b.stoerungen.sichere_eingabe || b.mc_offen ||
        b.stoerungen.bildschirm_gesperrt)
        return true;  // taken by the system, without effect
    const Display* d = w.display_bei(w.treffer_zeiger());
    if (!d) d = w.main_display();
    if (!d) return true;
    std::uint32_t id = d->id;
    int richtung = code == 124 ? 1 : -1;
    // The animation's steps: a third in, the window server reports the new desktop as current
    // (the old one's windows still on screen); two thirds in, the on-screen flags follow; at
    // the end the held window lands on the new desktop.
    const ffi::Dauer a = b.zeiten.animation;
    auto wechsel = std::make_shared<std::optional<Desktopwechsel>>();
    spaeter(a / 3, [id, richtung, wechsel] {
        Sperre lk(Welt::sperre());
        Welt* w2 = Welt::aktiv();
        Bedienung* b2 = Bedienung::aktiv();
        if (!w2 || !b2) return;
        *wechsel = wechsle_desktop(*w2, *b2, id, richtung);
        if (*wechsel) desktop_wechsel_bild(*w2, **wechsel, true);
    }, "desktop-wechsel");
    spaeter(a * 2 / 3, [wechsel] {
        Sperre lk(Welt::sperre());
        if (Welt* w2 = Welt::aktiv(); w2 && *wechsel) desktop_wechsel_bild(*w2, **wechsel, false);
    }, "desktop-wechsel:bild");
    spaeter(a, [wechsel] {
        Sperre lk(Welt::sperre());
        Welt* w2 = Welt::aktiv();
        Bedienung* b2 = Bedienung::aktiv();
        if (w2 && b2 && *wechsel) desktop_wechsel_tragen(*w2, *b2, **wechsel);
    }, "desktop-wechsel:ende");
    return true;
}

void taste(Welt& w, Bedienung& b, const cg::Ereignis& e) {
    if (e.typ != cg::kCGEventKeyDown) return;
    (void)desktop_kurzbefehl(w, b, e.taste, e.flags);
}

void maus(Welt& w, Bedienung& b, const cg::Ereignis& e) {
    CGPoint vorher = w.zeiger;
    w.zeiger = e.ort;
    switch (e.typ) {
    case cg::kCGEventLeftMouseDown: {
        b.knopf_unten = true;
        b.innen->kandidat.reset();
        // The lock screen covers every window: nothing is taken by its title bar.
        const Fenster* f = b.stoerungen.bildschirm_gesperrt ? nullptr : fenster_bei(w, e.ort);
        if (f && f->ebene == EBENE_NORMAL && e.ort.y < f->bounds.y + TITELLEISTE) {
            // Only the title bar's drag ranges take the window; a press on a tab takes the tab.
            const double x = e.ort.x - f->bounds.x;
            const bool tab = f->tabs_ab && x >= *f->tabs_ab;
            const bool ziehbar = f->zieh_bereiche.empty() ||
                                 std::ranges::any_of(f->zieh_bereiche, [x](const auto& r) { return x >= r.first && x < r.second; });
            if (tab || ziehbar) {
                b.innen->kandidat = f->nummer;
                b.innen->kandidat_tab = tab;
            }
            w.nach_vorne(f->nummer);
        }
        break;
    }
    case cg::kCGEventLeftMouseDragged:
        if (b.knopf_unten && b.innen->kandidat && b.innen->kandidat_tab) {
            // The tab comes out as a window of its own under the pointer; the window stays.
            b.innen->kandidat_tab = false;
            if (const Fenster* von = w.fenster_nr(*b.innen->kandidat)) {
                Fenster neu = *von;
                neu.nummer = w.neue_fensternummer();
                neu.bounds.x = e.ort.x - 100, neu.bounds.y = e.ort.y - TITELLEISTE / 2;
                neu.tab_aus = von->nummer;
                neu.tabs_ab.reset();
                neu.zieh_bereiche.clear();
                w.fenster.insert(w.fenster.begin(), neu);
                b.innen->kandidat = neu.nummer;
                b.gehalten = neu.nummer;
            }
            break;
        }
        if (b.knopf_unten && b.innen->kandidat) {
            b.gehalten = b.innen->kandidat;
            if (Fenster* f = w.fenster_nr(*b.gehalten)) {
                f->bounds.x += e.ort.x - vorher.x;
                f->bounds.y += e.ort.y - vorher.y;
            }
        }
        break;
    case cg::kCGEventLeftMouseUp:
        b.knopf_unten = false;
        b.innen->kandidat.reset();
        b.innen->kandidat_tab = false;
        b.gehalten.reset();
        break;
    default:
        break;
    }
}

void dock_send_notification(const std::string& meldung, std::int32_t) {
    Sperre lk(Welt::sperre());
    Bedienung& b = aktive_bedienung();
    ++b.protokoll.dock_meldungen;
    if (meldung != "com.apple.expose.awake") return;
    // Mission Control toggles later; the stage may be gone by then, and the toggle does nothing.
    spaeter(b.zeiten.mc_umschalten, [] {
        Sperre lk2(Welt::sperre());
        Bedienung* b2 = Bedienung::aktiv();
        if (!b2) return;
        if (b2->mc_offen) {
            if (!b2->stoerungen.mc_schliesst_nicht) b2->mc_offen = false;
        } else if (!b2->stoerungen.mc_oeffnet_nicht) {
            b2->mc_offen = true;
        }
    }, "mission-control");
}

}  // namespace

namespace sim {

std::expected<Tastendruck, std::string> taste_aus_text(std::string_view text) {
    static const std::map<std::string, std::uint16_t, std::less<>> TASTEN = {
        {"a", 0},   {"s", 1},   {"d", 2},   {"f", 3},   {"h", 4},   {"g", 5},   {"z", 6},    {"x", 7},
        {"c", 8},   {"v", 9},   {"b", 11},  {"q", 12},  {"w", 13},  {"e", 14},  {"r", 15},   {"y", 16},
        {"t", 17},  {"1", 18},  {"2", 19},  {"3", 20},  {"4", 21},  {"6", 22},  {"5", 23},   {"9", 25},
        {"7", 26},  {"8", 28},  {"0", 29},  {"o", 31},  {"u", 32},  {"i", 34},  {"p", 35},   {"return", 36},
        {"l", 37},  {"j", 38},  {"k", 40},  {"n", 45},  {"m", 46},  {"tab", 48}, {"space", 49}, {"delete", 51},
        {"escape", 53}, {"f5", 96}, {"f6", 97}, {"f7", 98}, {"f3", 99}, {"f8", 100}, {"f9", 101},
        {"f11", 103}, {"f10", 109}, {"f12", 111}, {"f4", 118}, {"f2", 120}, {"f1", 122},
        {"left", 123}, {"right", 124}, {"down", 125}, {"up", 126}};
    static const std::map<std::string, std::uint64_t, std::less<>> MODIFIER = {
        {"ctrl", cg::kCGEventFlagMaskControl}, {"opt", cg::kCGEventFlagMaskAlternate},
        {"alt", cg::kCGEventFlagMaskAlternate}, {"cmd", cg::kCGEventFlagMaskCommand},
        {"shift", cg::kCGEventFlagMaskShift},   {"fn", cg::kCGEventFlagMaskSecondaryFn}};
    Tastendruck t;
    t.text = std::string(text);
    std::vector<std::string> teile;
    std::size_t start = 0;
    for (;;) {
        const auto plus = text.find('+', start);
        teile.emplace_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    for (std::size_t i = 0; i + 1 < teile.size(); ++i) {
        auto m = MODIFIER.find(teile[i]);
        if (m == MODIFIER.end())
            return std::unexpected("unbekannte Umschalttaste „" + teile[i] + "“ in „" + t.text +
                                   "“ (bekannt: ctrl, opt, alt, cmd, shift, fn)");
        t.flags |= m->second;
    }
    auto k = TASTEN.find(teile.back());
    if (k == TASTEN.end())
        return std::unexpected("unbekannte Taste „" + teile.back() + "“ in „" + t.text +
                               "“ (bekannt: a–z, 0–9, left, right, up, down, return, tab, space, escape, delete, f1–f12)");
    t.taste = k->second;
    if (t.taste >= 123 && t.taste <= 126) t.flags |= cg::kCGEventFlagMaskNumericPad | cg::kCGEventFlagMaskSecondaryFn;
    return t;
}

std::string Bedienung::druecke(const Tastendruck& t) {
    if (tastenfaenger && tastenfaenger(t)) return "Kurzbefehl";
    Sperre lk(Welt::sperre());
    Welt* w = Welt::aktiv();
    if (!w) return "niemand";
    if (desktop_kurzbefehl(*w, *this, t.taste, t.flags)) return "System";
    for (const App& a : w->apps)
        if (a.im_workspace) {
            protokoll.app_tasten.emplace_back(a.pid, t.text);
            return a.name;
        }
    return "niemand";
}

void Bedienung::maus(std::uint32_t typ, CGPoint ort) {
    Sperre lk(Welt::sperre());
    Welt* w = Welt::aktiv();
    if (!w) return;
    w->zeiger_vor_warp.reset();
    cg::Ereignis e;
    e.typ = typ;
    e.ort = ort;
    ::maus(*w, *this, e);
}

void* dock_funktion() {
    ffi::dock::SendNotification f = &dock_send_notification;
    return reinterpret_cast<void*>(f);
}
}  // namespace sim

namespace ffi::cg {

void post(std::uint32_t tap, const Ereignis& e) {
    Sperre lk(Welt::sperre());
    Welt* w = &aktive_welt();
    Bedienung* b = &aktive_bedienung();
    // Without the Accessibility permission (or with a stale one) the system drops posted events.
    if (b->stoerungen.nicht_vertraut || b->stoerungen.vertrauen_veraltet) return;
    b->protokoll.ereignisse.push_back(GepostetesEreignis{ffi::mono_now(), tap, e});
    // A mouse event carries its own place; a key event is hit-tested where the pointer was at
    // the last event. Either way a warp before it counts from now on.
    if (e.typ == kCGEventKeyDown || e.typ == kCGEventKeyUp) {
        taste(*w, *b, e);
        w->zeiger_vor_warp.reset();
    } else {
        w->zeiger_vor_warp.reset();
        maus(*w, *b, e);
    }
}

void warp_mouse_cursor_position(const CGPoint& p) {
    Sperre lk(Welt::sperre());
    Welt* w = &aktive_welt();
    Bedienung* b = Bedienung::aktiv();  // records the warp when there is one
    if (!w->zeiger_vor_warp) w->zeiger_vor_warp = w->zeiger;
    w->zeiger = p;
    if (b) b->protokoll.warps.push_back(p);
}

CGPoint pointer_position() {
    Sperre lk(Welt::sperre());
    return aktive_welt().zeiger;
}

}  // namespace ffi::cg

namespace ffi::sitzung {

cf::Objekt copy_current_dictionary() {
    Sperre lk(Welt::sperre());
    (void)aktive_welt();
    Bedienung* b = &aktive_bedienung();
    nlohmann::json d = {{"kCGSSessionOnConsoleKey", true},
                        {"kCGSSessionUserIDKey", 501},
                        {"kCGSSessionUserNameKey", "nutzer"},
                        {"kCGSessionLoginDoneKey", true}};
    if (b->stoerungen.sichere_eingabe) d["kCGSSessionSecureInputPID"] = *b->stoerungen.sichere_eingabe;
    if (b->stoerungen.bildschirm_gesperrt) d["CGSSessionScreenIsLocked"] = true;
    return sim::objekte::neu(std::move(d));
}

std::optional<bool> einstellung(const std::string& domain, const std::string& schluessel) {
    Sperre lk(Welt::sperre());
    Welt* w = &aktive_welt();
    // The simulated Mac has two such preferences: the scenario's "rearrange_spaces" and
    // "stage_manager".
    if (domain == "com.apple.dock" && schluessel == "mru-spaces") return w->spaces_neu_anordnen;
    if (domain == "com.apple.WindowManager" && schluessel == "GloballyEnabled") return w->stage_manager;
    return std::nullopt;
}

std::int32_t eigene_pid() {
    Sperre lk(Welt::sperre());
    Bedienung* b = Bedienung::aktiv();
    return b ? b->eigene_pid : static_cast<std::int32_t>(::getpid());
}

}  // namespace ffi::sitzung
