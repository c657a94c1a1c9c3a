// The accessibility side of the port answered from the active world and operating side:
// application, window, title-bar button and Mission Control elements, their attributes and
// actions, hit-testing, the trust check and observers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "sim/aktiv_noetig.h"
#include "sim/bedienung_innen.h"
#include "ffi/ax.h"
#include "sim/laufzeit.h"

namespace sim {

namespace {
// Counts for the whole process and is never reset, not even by `prozess_weg`. A handle kept from
// an earlier stage therefore finds nothing in a later one's table instead of hitting a foreign
// element.
std::atomic<std::uint64_t> NAECHSTER_HANDLE{1};
}

// Stores a copy of `d` under a fresh handle with one reference, whatever count `d` brought along.
// That reference belongs to the caller, who ends it with `ffi::ax::release`. Two queries for the
// same window give two handles, so equal targets cannot be recognised by comparing handles. The
// caller holds the lock.
ffi::ax::Element neues_element(Bedienung& b, ElementDaten d) {
    std::uint64_t h = NAECHSTER_HANDLE++;
    d.referenzen = 1;
    b.innen->elemente[h] = d;
    return ffi::ax::Element{h};
}

// Returns a pointer into `w.fenster`, valid only until that list changes, so it must not outlive
// the lock.
const Fenster* fenster_bei(const Welt& w, CGPoint p) {
    const Fenster* best = nullptr;
    for (const Fenster& f : w.fenster) {
        if (f.schreibtisch_element || f.maus_durchlaessig || f.alpha <= 0 || !w.auf_bildschirm(f)) continue;
        const CGRect& r = f.bounds;
        // The right and bottom edges are outside: a window at x 100 with width 800 is hit from 100
        // up to but not including 900. Two windows side by side thus never both claim the shared
        // edge.
        if (p.x < r.x || p.x >= r.x + r.w || p.y < r.y || p.y >= r.y + r.h) continue;
        // The comparison is strict, so among windows of the same level the first in the list wins.
        // The list runs from front to back, as `fenster_oeffnen` inserts at its beginning.
        if (!best || f.ebene > best->ebene) best = &f;
    }
    return best;
}

}  // namespace sim

namespace {

using namespace sim;
namespace ax = ffi::ax;
using ax::AXError;

constexpr const char* DOCK = "com.apple.dock";
constexpr const char* WINDOW_MANAGER = "com.apple.WindowManager";

// Windows the application's accessibility tree lists: on a shown desktop, or minimised.
bool zugaenglich(const Welt& w, const Fenster& f) {
    if (f.schreibtisch_element) return false;
    // Minimised windows and those on all desktops are reachable whatever desktop is shown, so the
    // desktop test below must not see them.
    if (f.minimiert || f.alle) return true;
    // An application reaches the windows on screen: during a desktop switch, those of the
    // desktop it leaves until the on-screen flags follow.
    const Display* d = f.desktop ? w.display_von_desktop(*f.desktop) : nullptr;
    // `d` is only set if the window has a desktop, which makes the dereference on the right valid.
    return d && w.im_bild_auf(*d) == *f.desktop;
}

// What a port function works on once `ziel` has let it through. The pointers lead into shared
// state and hold only while the lock is held. `lies` goes on using the element's entry while
// `neues_element` adds others, so the table has to keep references valid across insertions.
struct Ziel {
    Welt* w = nullptr;
    Bedienung* b = nullptr;
    ElementDaten* e = nullptr;
};

// An element's own time-out, else the one set on the system-wide element (process-wide), else
// the platform's default. An element copied from another does not take over its time-out.
ffi::Dauer timeout_von(const Bedienung& b, const ElementDaten& e) {
    // Zero means "not set" on both levels. With 0 on the element and 0.5 on the system-wide one,
    // the result is 500 ms; with 2 on the element, its own 2 s win.
    const float s = e.timeout > 0 ? e.timeout : b.innen->systemweiter_timeout;
    if (s > 0) return std::chrono::duration_cast<ffi::Dauer>(std::chrono::duration<double>(s));
    return b.zeiten.standard_timeout;
}

// Checks the call's preconditions under the lock. An application that does not answer keeps the
// caller waiting for the time-out (without the lock) and fails then. Without an active world or
// operating side the process stops, naming `ort`: the port function that was called.
std::expected<Ziel, AXError> ziel(Sperre& lk, ax::Element el,
                                  std::source_location ort = std::source_location::current()) {
    // The world is asked for before the operating side, so with neither active the message names
    // the world.
    Welt* w = &aktive_welt(ort);
    Bedienung* b = &aktive_bedienung(ort);
    // Recorded before any check, so calls on the main thread that fail afterwards are in the
    // protocol too.
    if (ffi::is_main_thread()) b->protokoll.auf_hauptthread.emplace_back(ort.function_name());
    // Comes before the handle lookup: without trust even an unknown handle yields this error. With
    // `vertrauen_veraltet` the calls fail here although `is_process_trusted_with_options` still
    // answers true.
    if (b->stoerungen.nicht_vertraut || b->stoerungen.vertrauen_veraltet) return std::unexpected(ax::kAXErrorAPIDisabled);
    auto it = b->innen->elemente.find(el.handle);
    // Reached by handles whose last reference was released and by those from before `prozess_weg`.
    if (it == b->innen->elemente.end()) return std::unexpected(ax::kAXErrorIllegalArgument);
    ElementDaten& e = it->second;
    // The system-wide element belongs to no process, so neither an application's behaviour nor its
    // existence applies to it.
    if (e.art != ElementArt::SystemWeit) {
        const AppVerhalten* v = b->verhalten_von(*w, e.pid);
        if (v && v->wirft) throw std::runtime_error(*v->wirft);
        if (v && v->haengt) {
            // Read before the lock is given up, because another thread may release the element
            // during the wait. After the sleep nothing behind `w`, `b` or `e` is touched any more;
            // the lock is only taken again because the caller expects to hold it.
            ffi::Dauer warte = timeout_von(*b, e);
            lk.unlock();
            ffi::sleep(warte);
            lk.lock();
            return std::unexpected(ax::kAXErrorCannotComplete);
        }
        // `lies` relies on this check: it uses the application of an `App` element without testing
        // for null.
        if (!w->app(e.pid)) return std::unexpected(ax::kAXErrorInvalidUIElement);
    }
    return Ziel{w, b, &e};
}

// Gives null if the world has no Dock; `copy_element_at_position` then looks for ordinary windows
// even while Mission Control is open.
const App* dock_app(const Welt& w) {
    for (const App& a : w.apps)
        if (a.bundle && *a.bundle == DOCK) return &a;
    return nullptr;
}

// Null as soon as Mission Control is closed or the display goes offline. Elements obtained earlier
// stay in the table but answer `kAXErrorInvalidUIElement` from then on.
const Display* mc_display(const Welt& w, const Bedienung& b, std::uint32_t id) {
    if (!b.mc_offen) return nullptr;
    const Display* d = w.display(id);
    return d && d->online ? d : nullptr;
}

// Only the process carries over from the parent. What `nummer` means depends on the kind: the
// window's number for windows and parts of their title bar, the display's id for the Mission
// Control elements below the root, 0 for the root itself.
ElementDaten abgeleitet(const ElementDaten& von, ElementArt art, std::uint32_t nummer) {
    ElementDaten d;
    d.art = art;
    d.pid = von.pid;
    d.nummer = nummer;
    return d;
}

// One "mc.display" group per online display, while Mission Control is open.
std::vector<ax::Element> mc_gruppen(const Welt& w, Bedienung& b, const ElementDaten& von) {
    std::vector<ax::Element> r;
    if (!b.mc_offen) return r;
    for (const Display& d : w.displays)
        if (d.online) r.push_back(neues_element(b, abgeleitet(von, ElementArt::McGruppe, d.id)));
    return r;
}

// Must agree with the ranges in `teil_der_leiste`. For a window at (100, 100) the button covers x
// 147 to 161 and y 106 to 122, which are the offsets 47 to 61 and 6 to 22 tested there.
CGRect zoom_rahmen(const Fenster& f) { return CGRect{f.bounds.x + 47, f.bounds.y + 6, 14, 16}; }

// What a point of a window lies on: in the title bar, its three buttons (close, minimise, zoom),
// a tab from `tabs_from` on, a toolbar button outside the drag ranges; elsewhere the window.
ElementArt teil_der_leiste(const Fenster& f, CGPoint p) {
    // Expects a point inside the window, as `fenster_bei` guarantees. Only windows of the normal
    // level have a title bar with parts.
    if (f.ebene != EBENE_NORMAL || p.y >= f.bounds.y + TITELLEISTE) return ElementArt::Fenster;
    const double x = p.x - f.bounds.x;
    // The three buttons form one strip, gaps included, and take precedence over tabs and toolbar.
    // In a window at x 100, a point at x 150 has offset 50 and is the zoom button; at x 120 the
    // offset is 20 and it is one of the other two.
    if (f.zoom_knopf && x >= 7 && x < 61 && p.y >= f.bounds.y + 6 && p.y < f.bounds.y + 22)
        return x >= 47 ? ElementArt::ZoomKnopf : ElementArt::LeistenKnopf;
    if (f.tabs_ab && x >= *f.tabs_ab) return ElementArt::LeistenTab;
    // Without any drag ranges the bar has no toolbar buttons and counts as the window. With the
    // single range 70 to 200, offset 199 is still the window and offset 200 a button.
    if (!f.zieh_bereiche.empty() &&
        std::ranges::none_of(f.zieh_bereiche, [x](const auto& r) { return x >= r.first && x < r.second; }))
        return ElementArt::LeistenKnopf;
    return ElementArt::Fenster;
}

// Origin of a display's group in Mission Control. The group, its spaces bar and the add button all
// start from it, so a displaced group moves as a whole: a display at (1512, 0) then reports (1549,
// 40).
CGPoint mc_ort(const Bedienung& b, const Display& d) {
    CGPoint p{d.bounds.x, d.bounds.y};
    if (b.stoerungen.mc_gruppe_versetzt.contains(d.id)) {
        p.x += 37;
        p.y += 40;
    }
    return p;
}

// Answers one attribute for a target checked by `ziel`, under the same lock. Each element inside
// the returned value is a new table entry with one reference that the caller has to release, also
// when it asks for the same attribute again.
std::expected<ax::Wert, AXError> lies(Ziel z, std::string_view a) {
    Welt& w = *z.w;
    Bedienung& b = *z.b;
    ElementDaten& e = *z.e;
    const std::string attr(a);
    switch (e.art) {
    case ElementArt::App: {
        const App* app = w.app(e.pid);
        bool ist_dock = app->bundle && *app->bundle == DOCK;
        bool ist_wm = app->bundle && *app->bundle == WINDOW_MANAGER;
        if (attr == "AXRole") return ax::Wert{std::string("AXApplication")};
        if (attr == "AXTitle") return ax::Wert{app->name};
        // The order of `w.apps` is the activation order: its first entry is the frontmost
        // application, which is why writing `AXFrontmost` rearranges the list.
        if (attr == "AXFrontmost") return ax::Wert{!w.apps.empty() && w.apps.front().pid == e.pid};
        if (attr == "AXWindows" || attr == "AXChildren") {
            std::vector<ax::Element> r;
            // Open Mission Control: the Dock holds the group "mc" (empty from macOS 26 on), the
            // WindowManager process of macOS 26 the display groups themselves.
            if (ist_dock && attr == "AXChildren") {
                if (b.mc_offen) r.push_back(neues_element(b, abgeleitet(e, ElementArt::McStamm, 0)));
                return ax::Wert{std::move(r)};
            }
            if (ist_wm && attr == "AXChildren") {
                if (w.macos >= 26) r = mc_gruppen(w, b, e);
                return ax::Wert{std::move(r)};
            }
            for (const Fenster& f : w.fenster)
                if (f.pid == e.pid && zugaenglich(w, f))
                    r.push_back(neues_element(b, abgeleitet(e, ElementArt::Fenster, f.nummer)));
            return ax::Wert{std::move(r)};
        }
        if (attr == "AXFocusedWindow") {
            // The focus is not stored anywhere; it follows from the order of the windows. The
            // frontmost reachable window of the process that is not minimised has it, so `AXRaise`
            // on another window moves the focus as well.
            for (const Fenster& f : w.fenster)
                if (f.pid == e.pid && zugaenglich(w, f) && !f.minimiert)
                    return ax::Wert{neues_element(b, abgeleitet(e, ElementArt::Fenster, f.nummer))};
            return std::unexpected(ax::kAXErrorNoValue);
        }
        return std::unexpected(ax::kAXErrorAttributeUnsupported);
    }
    case ElementArt::Fenster: {
        // Elements hold only the number, and the window is looked up on each call. A window closed
        // in the meantime is thus noticed here.
        const Fenster* f = w.fenster_nr(e.nummer);
        if (!f) return std::unexpected(ax::kAXErrorInvalidUIElement);
        if (attr == "AXRole") return ax::Wert{std::string("AXWindow")};
        if (attr == "AXSubrole") return ax::Wert{f->subrole};
        if (attr == "AXTitle") return ax::Wert{f->titel.value_or("")};
        // Role, subrole and title above are answered for a window on a hidden desktop too;
        // everything from here on, such as its frame, is not.
        if (!zugaenglich(w, *f)) return std::unexpected(ax::kAXErrorCannotComplete);
        const AppVerhalten* v = b.verhalten_von(w, e.pid);
        if (attr == "AXSize" && v && v->groesse_lesbar) {
            // A budget of size reads, used up by each one: with 2 left, two reads succeed and the
            // third fails. Position reads do not count. `v` is read-only, so the counter is
            // changed through `b.apps`.
            std::uint32_t& rest = *b.apps[verhaltens_schluessel(*w.app(e.pid))].groesse_lesbar;
            if (rest == 0) return std::unexpected(ax::kAXErrorCannotComplete);
            --rest;
        }
        // A reported frame replaces only what `AXPosition` and `AXSize` say. The window keeps its
        // real bounds, and hit-testing and the zoom button's frame go by those.
        const CGRect gemeldet = v && v->meldet_rahmen ? *v->meldet_rahmen : f->bounds;
        if (attr == "AXPosition") return ax::Wert{ax::PunktWert{{gemeldet.x, gemeldet.y}}};
        if (attr == "AXSize") return ax::Wert{ax::GroessenWert{{gemeldet.w, gemeldet.h}}};
        if (attr == "AXFullScreen") return ax::Wert{w.vollbild(*f)};
        if (attr == "AXMinimized") return ax::Wert{f->minimiert};
        if (attr == "AXZoomButton") {
            if (!f->zoom_knopf) return std::unexpected(ax::kAXErrorNoValue);
            return ax::Wert{neues_element(b, abgeleitet(e, ElementArt::ZoomKnopf, f->nummer))};
        }
        if (attr == "AXChildren") return ax::Wert{std::vector<ax::Element>{}};
        return std::unexpected(ax::kAXErrorAttributeUnsupported);
    }
    case ElementArt::ZoomKnopf: {
        const Fenster* f = w.fenster_nr(e.nummer);
        // Unlike the window itself, its button becomes invalid as soon as the window is on a
        // desktop that is not shown.
        if (!f || !zugaenglich(w, *f)) return std::unexpected(ax::kAXErrorInvalidUIElement);
        CGRect r = zoom_rahmen(*f);
        if (attr == "AXRole") return ax::Wert{std::string("AXButton")};
        if (attr == "AXSubrole") return ax::Wert{std::string("AXZoomButton")};
        if (attr == "AXWindow") return ax::Wert{neues_element(b, abgeleitet(e, ElementArt::Fenster, f->nummer))};
        if (attr == "AXPosition") return ax::Wert{ax::PunktWert{{r.x, r.y}}};
        if (attr == "AXSize") return ax::Wert{ax::GroessenWert{{r.w, r.h}}};
        return std::unexpected(ax::kAXErrorAttributeUnsupported);
    }
    case ElementArt::McStamm: {
        if (!b.mc_offen) return std::unexpected(ax::kAXErrorInvalidUIElement);
        if (attr == "AXIdentifier") return ax::Wert{std::string("mc")};
        if (attr == "AXRole") return ax::Wert{std::string("AXGroup")};
        if (attr == "AXChildren")
            return ax::Wert{w.macos >= 26 ? std::vector<ax::Element>{} : mc_gruppen(w, b, e)};
        return std::unexpected(ax::kAXErrorAttributeUnsupported);
    }
    case ElementArt::McGruppe:
    case ElementArt::McSpaces:
    case ElementArt::McAdd: {
        const Display* d = mc_display(w, b, e.nummer);
        if (!d) return std::unexpected(ax::kAXErrorInvalidUIElement);
        CGPoint o = mc_ort(b, *d);
        // The three kinds form a chain: the group's only child is the spaces bar, whose only child
        // is the add button. Each passes the display's id on, so a press on the button knows its
        // display.
        if (e.art == ElementArt::McGruppe) {
            if (attr == "AXIdentifier") return ax::Wert{std::string("mc.display")};
            if (attr == "AXDisplayID") return ax::Wert{static_cast<std::int64_t>(d->id)};
            if (attr == "AXPosition") return ax::Wert{ax::PunktWert{o}};
            if (attr == "AXSize") return ax::Wert{ax::GroessenWert{{d->bounds.w, d->bounds.h}}};
            if (attr == "AXChildren")
                return ax::Wert{std::vector<ax::Element>{
                    neues_element(b, abgeleitet(e, ElementArt::McSpaces, d->id))}};
        } else if (e.art == ElementArt::McSpaces) {
            if (attr == "AXIdentifier") return ax::Wert{std::string("mc.spaces")};
            if (attr == "AXPosition") return ax::Wert{ax::PunktWert{{o.x, o.y}}};
            if (attr == "AXChildren")
                return ax::Wert{std::vector<ax::Element>{
                    neues_element(b, abgeleitet(e, ElementArt::McAdd, d->id))}};
        } else {
            if (attr == "AXIdentifier") return ax::Wert{std::string("mc.spaces.add")};
            if (attr == "AXRole") return ax::Wert{std::string("AXButton")};
            // Measured from the right edge: on a display 1512 wide at the origin the button is at
            // (1452, 20), or at (1489, 60) if the group is displaced.
            if (attr == "AXPosition") return ax::Wert{ax::PunktWert{{o.x + d->bounds.w - 60, o.y + 20}}};
        }
        return std::unexpected(ax::kAXErrorAttributeUnsupported);
    }
    case ElementArt::SystemWeit:
        if (attr == "AXFocusedApplication" && !w.apps.empty()) {
            ElementDaten d;
            d.art = ElementArt::App;
            d.pid = w.apps.front().pid;
            return ax::Wert{neues_element(b, d)};
        }
        return std::unexpected(ax::kAXErrorNoValue);
    case ElementArt::Sonstiges:
        if (attr == "AXRole") return ax::Wert{std::string("AXUnknown")};
        return std::unexpected(ax::kAXErrorAttributeUnsupported);
    case ElementArt::LeistenKnopf:
    case ElementArt::LeistenTab: {
        const Fenster* f = w.fenster_nr(e.nummer);
        if (!f || !zugaenglich(w, *f)) return std::unexpected(ax::kAXErrorInvalidUIElement);
        const bool tab = e.art == ElementArt::LeistenTab;
        if (attr == "AXRole") return ax::Wert{std::string(tab ? "AXRadioButton" : "AXButton")};
        if (attr == "AXSubrole" && tab) return ax::Wert{std::string("AXTabButton")};
        if (attr == "AXWindow" || attr == "AXParent")
            return ax::Wert{neues_element(b, abgeleitet(e, ElementArt::Fenster, f->nummer))};
        return std::unexpected(ax::kAXErrorAttributeUnsupported);
    }
    }
    // Every case above returns; this line only serves a value outside the enumeration.
    return std::unexpected(ax::kAXErrorFailure);
}

// Window frames as an application applies them.
// macOS keeps a moved window reachable: its title bar stays below the menu bar of the display
// it lands on, and at least a strip of it stays on that display.
CGPoint eingeschraenkt(const Welt& w, CGRect r) {
    constexpr double STREIFEN = 40;
    // A frame that belongs to no display is left where it was asked for.
    const Display* d = w.display_fuer(r);
    if (!d) return {r.x, r.y};
    const CGRect& b = d->bounds;
    // On a display from 0 to 1512, a window 800 wide may have its left edge between -760 and 1472:
    // 40 points stay visible on either side.
    const double x = std::clamp(r.x, b.x - r.w + STREIFEN, b.x + b.w - STREIFEN);
    // With a menu bar of 25 and a height of 982, y stays between 25 and 942. The inner maximum
    // keeps the upper bound from falling below the lower one, which `std::clamp` requires.
    const double y = std::clamp(r.y, b.y + d->menueleiste, std::max(b.y + d->menueleiste, b.y + b.h - STREIFEN));
    return {x, y};
}

// Takes the window's number, not a pointer, since it may run delayed, when the window can be gone;
// it then does nothing. The caller holds the lock.
void setze_position(Welt& w, std::uint32_t nummer, CGPoint p) {
    Fenster* f = w.fenster_nr(nummer);
    if (!f) return;
    // Has to be determined before the bounds change, as the comparison further down needs the
    // display the window came from.
    const Display* vorher = w.display_von(*f);
    p = eingeschraenkt(w, CGRect{p.x, p.y, f->bounds.w, f->bounds.h});
    // With Stage Manager a window on stage keeps clear of the strip.
    if (w.stage_manager && w.auf_buehne(*f))
        if (const Display* d = w.display_fuer(CGRect{p.x, p.y, f->bounds.w, f->bounds.h})) {
            const CGRect v = w.visible_frame(*d);
            // Only ever pushes to the right; a window already clear of the strip keeps its x.
            p.x = std::max(p.x, v.x + STREIFEN_BREITE + STREIFEN_RAND);
        }
    f->bounds.x = p.x;
    f->bounds.y = p.y;
    // A window moved onto another display joins the desktop that display shows.
    if (w.getrennte_spaces && !f->alle && !f->minimiert && f->desktop) {
        const Display* nachher = w.display_fuer(f->bounds);
        if (nachher && nachher != vorher && !w.desktops_von(*nachher).empty()) {
            // Never onto a full-screen desktop: then the display's first ordinary one.
            f->desktop = w.gezeigt_auf(*nachher);
            if (const Desktop* s = w.desktop(*f->desktop); s && s->vollbild)
                for (const Desktop& x : w.desktops_von(*nachher))
                    if (!x.vollbild) {
                        f->desktop = x.id;
                        break;
                    }
        }
    }
}

// A window of fixed size ignores the request silently, and `schreibe` still reports success. The
// origin stays as it is, and the frame is not fitted to the display again.
void setze_groesse(Welt& w, const AppVerhalten& v, std::uint32_t nummer, CGSize s) {
    Fenster* f = w.fenster_nr(nummer);
    if (!f || f->feste_groesse) return;
    if (f->min_groesse) {
        s.w = std::max(s.w, f->min_groesse->w);
        s.h = std::max(s.h, f->min_groesse->h);
    }
    // The application's maximum is applied after the window's minimum and so wins: with a minimum
    // of 500 and a maximum of 400, a request for 300 becomes 500 and then 400.
    if (v.max_groesse) {
        s.w = std::min(s.w, v.max_groesse->w);
        s.h = std::min(s.h, v.max_groesse->h);
    }
    f->bounds.w = std::max(s.w, 0.0);
    f->bounds.h = std::max(s.h, 0.0);
}

// Success means the application accepted the request, not that it carried it out as asked: limits,
// fixed sizes and delays all hide behind it. A caller that needs the actual frame has to read it
// back.
AXError schreibe(Ziel z, std::string_view a, const ax::Wert& wert) {
    Welt& w = *z.w;
    Bedienung& b = *z.b;
    ElementDaten& e = *z.e;
    const std::string attr(a);
    if (e.art == ElementArt::App) {
        if (attr == "AXFrontmost") {
            const bool* an = std::get_if<bool>(&wert);
            if (!an) return ax::kAXErrorIllegalArgument;
            // The rotation brings the application to the front and keeps the order of the others:
            // A, B, C with C activated becomes C, A, B. Writing false is accepted and changes
            // nothing.
            if (*an) {
                auto it = std::ranges::find_if(w.apps, [&](const App& x) { return x.pid == e.pid; });
                if (it != w.apps.end()) std::rotate(w.apps.begin(), it, it + 1);
            }
            return ax::kAXErrorSuccess;
        }
        return ax::kAXErrorAttributeUnsupported;
    }
    if (e.art != ElementArt::Fenster) return ax::kAXErrorAttributeUnsupported;
    Fenster* f = w.fenster_nr(e.nummer);
    if (!f) return ax::kAXErrorInvalidUIElement;
    if (!zugaenglich(w, *f)) return ax::kAXErrorCannotComplete;
    const AppVerhalten* gegeben = b.verhalten_von(w, e.pid);
    AppVerhalten v = gegeben ? *gegeben : AppVerhalten{};
    std::uint32_t nummer = e.nummer;
    if (attr == "AXPosition") {
        const auto* p = std::get_if<ax::PunktWert>(&wert);
        if (!p) return ax::kAXErrorIllegalArgument;
        // Recorded before a possible refusal, so the protocol shows refused attempts too, but not
        // values of the wrong type.
        b.protokoll.ax_setzen.push_back("AXPosition " + std::to_string(nummer));
        if (v.verweigert_position) return ax::kAXErrorFailure;
        CGPoint ziel = p->p;
        // With a delay the call succeeds at once and the frame changes later. The task keeps the
        // number and looks up the active world again under the lock, because window and stage may
        // be gone by then.
        if (v.verzoegerung > ffi::Dauer::zero())
            spaeter(v.verzoegerung, [nummer, ziel] {
                Sperre lk(Welt::sperre());
                if (Welt* w2 = Welt::aktiv()) setze_position(*w2, nummer, ziel);
            }, "position-spaet");
        else
            setze_position(w, nummer, ziel);
        return ax::kAXErrorSuccess;
    }
    if (attr == "AXSize") {
        const auto* s = std::get_if<ax::GroessenWert>(&wert);
        if (!s) return ax::kAXErrorIllegalArgument;
        b.protokoll.ax_setzen.push_back("AXSize " + std::to_string(nummer));
        if (v.verweigert_groesse) return ax::kAXErrorFailure;
        CGSize ziel = s->s;
        // The task carries a copy of the behaviour, so the limits in force at the time of the
        // request apply even if they change before it runs.
        if (v.verzoegerung > ffi::Dauer::zero())
            spaeter(v.verzoegerung, [nummer, ziel, v] {
                Sperre lk(Welt::sperre());
                if (Welt* w2 = Welt::aktiv()) setze_groesse(*w2, v, nummer, ziel);
            }, "groesse-spaet");
        else
            setze_groesse(w, v, nummer, ziel);
        return ax::kAXErrorSuccess;
    }
    // Accepted without effect: neither the window order nor the active application changes.
    if (attr == "AXMain" || attr == "AXFocused") return ax::kAXErrorSuccess;
    if (attr == "AXMinimized") {
        const bool* an = std::get_if<bool>(&wert);
        if (!an) return ax::kAXErrorIllegalArgument;
        // Takes effect immediately, even for applications with a delay. As minimised windows stay
        // reachable, the same attribute can bring them back.
        f->minimiert = *an;
        return ax::kAXErrorSuccess;
    }
    return ax::kAXErrorAttributeUnsupported;
}

// Runs some time after the button was pressed and takes the lock itself, so world and display are
// checked afresh.
void neue_flaeche(std::uint32_t display_id) {
    Sperre lk(Welt::sperre());
    Welt* w = Welt::aktiv();
    if (!w) return;
    Display* d = w->display(display_id);
    if (!d || !d->online) return;
    // Without separate spaces the main display holds the desktops for all displays, whichever
    // group's button was pressed.
    Display* traeger = w->getrennte_spaces ? d : w->main_display();
    if (!traeger) return;
    if (static_cast<std::size_t>(std::ranges::count_if(traeger->desktops, [](const Desktop& x) { return !x.vollbild; })) >= HOECHSTENS_DESKTOPS) return;  // Mission Control adds no more
    // The new desktop is ordinary and goes to the end; the display keeps showing the one it
    // showed.
    traeger->desktops.push_back(Desktop{w->neue_desktop_id(), false});
}

AXError handle(Ziel z, std::string_view a) {
    Welt& w = *z.w;
    Bedienung& b = *z.b;
    ElementDaten& e = *z.e;
    const std::string aktion(a);
    if (e.art == ElementArt::Fenster && aktion == "AXRaise") {
        // Raising does not ask whether the window is reachable, so it also works for one on a
        // hidden desktop.
        if (!w.fenster_nr(e.nummer)) return ax::kAXErrorInvalidUIElement;
        w.nach_vorne(e.nummer);
        return ax::kAXErrorSuccess;
    }
    if (e.art == ElementArt::McAdd && aktion == "AXPress") {
        const Display* d = mc_display(w, b, e.nummer);
        if (!d) return ax::kAXErrorInvalidUIElement;
        // Counts presses, not new desktops: a button that does nothing still counts. Success is
        // returned before the desktop exists, so callers have to wait for it to appear.
        ++b.protokoll.mc_druecke[d->id];
        if (!b.stoerungen.mc_knopf_tut_nichts) {
            std::uint32_t id = d->id;
            spaeter(b.zeiten.neue_flaeche, [id] { neue_flaeche(id); }, "neue-flaeche");
        }
        return ax::kAXErrorSuccess;
    }
    if (e.art == ElementArt::ZoomKnopf && aktion == "AXPress") return ax::kAXErrorSuccess;
    return ax::kAXErrorActionUnsupported;
}

// The number matters only for windows. `AXWindowCreated` is registered on the application and has
// to match whichever window is new.
bool passt(const Registrierung& r, ElementArt art, std::uint32_t nummer, std::string_view meldung) {
    return r.art == art && r.meldung == meldung && (art != ElementArt::Fenster || r.nummer == nummer);
}

}  // namespace

namespace ffi::ax {

// Whether the process exists is not checked here; an element for a missing one is created and
// fails with `kAXErrorInvalidUIElement` on first use. A pid of 0 or below gives an empty element
// without an entry.
Element create_application(std::int32_t pid) {
    Sperre lk(Welt::sperre());
    Bedienung& b = aktive_bedienung();
    if (pid <= 0) return {};
    ElementDaten d;
    d.art = ElementArt::App;
    d.pid = pid;
    return neues_element(b, d);
}

Element create_system_wide() {
    Sperre lk(Welt::sperre());
    ElementDaten d;
    d.art = ElementArt::SystemWeit;
    return neues_element(aktive_bedienung(), d);
}

// Unknown handles are ignored, but unlike `release` this needs an active operating side.
void retain(Element e) {
    Sperre lk(Welt::sperre());
    Bedienung& b = aktive_bedienung();
    auto it = b.innen->elemente.find(e.handle);
    if (it != b.innen->elemente.end()) ++it->second.referenzen;
}

// Tolerant without an operating side: the program's holders release their elements when they
// are destroyed, which may come after the stage is gone.
void release(Element e) {
    if (!e) return;
    Sperre lk(Welt::sperre());
    Bedienung* b = Bedienung::aktiv();
    if (!b) return;
    auto it = b->innen->elemente.find(e.handle);
    // With the last reference the entry disappears, and any further use of the handle is an
    // illegal argument.
    if (it != b->innen->elemente.end() && --it->second.referenzen <= 0) b->innen->elemente.erase(it);
}

std::expected<Wert, AXError> copy_attribute_value(Element e, std::string_view attribut) {
    Sperre lk(Welt::sperre());
    auto z = ziel(lk, e);
    if (!z) return std::unexpected(z.error());
    return lies(*z, attribut);
}

AXError set_attribute_value(Element e, std::string_view attribut, const Wert& wert) {
    Sperre lk(Welt::sperre());
    auto z = ziel(lk, e);
    if (!z) return z.error();
    return schreibe(*z, attribut, wert);
}

AXError perform_action(Element e, std::string_view aktion) {
    Sperre lk(Welt::sperre());
    auto z = ziel(lk, e);
    if (!z) return z.error();
    return handle(*z, aktion);
}

std::optional<Wert> value_create(const CGPoint& p) { return Wert{PunktWert{p}}; }
std::optional<Wert> value_create(const CGSize& s) { return Wert{GroessenWert{s}}; }

std::expected<Element, AXError> copy_element_at_position(Element e, float x, float y) {
    Sperre lk(Welt::sperre());
    auto z = ziel(lk, e);
    if (!z) return std::unexpected(z.error());
    Welt& w = *z->w;
    Bedienung& b = *z->b;
    CGPoint p{x, y};
    // While Mission Control is open the Dock covers everything: its application element is the
    // answer at any point, whichever element was asked.
    if (b.mc_offen) {
        if (const App* dock = dock_app(w)) {
            ElementDaten d;
            d.art = ElementArt::App;
            d.pid = dock->pid;
            return neues_element(b, d);
        }
    }
    const Fenster* f = fenster_bei(w, p);
    if (!f) return std::unexpected(kAXErrorNoValue);
    // Asked through an application, only the topmost window counts. If it belongs to another
    // process there is no result, even if one of the application's own windows lies beneath.
    if (z->e->art == ElementArt::App && z->e->pid != f->pid) return std::unexpected(kAXErrorNoValue);
    // The window's application is asked too: one that hangs lets the caller wait for the time-out.
    if (const AppVerhalten* v = b.verhalten_von(w, f->pid); v && v->haengt) {
        // The time-out is that of the element asked through. If that belongs to the hanging
        // application itself, `ziel` has already waited and failed, so the wait does not happen
        // twice.
        const ffi::Dauer warte = timeout_von(b, *z->e);
        lk.unlock();
        ffi::sleep(warte);
        lk.lock();
        return std::unexpected(kAXErrorCannotComplete);
    }
    ElementDaten d;
    d.art = teil_der_leiste(*f, p);
    d.pid = f->pid;
    // Title-bar parts carry the number of their window too, which is how `AXWindow` leads back to
    // it.
    d.nummer = f->nummer;
    return neues_element(b, d);
}

AXError set_messaging_timeout(Element e, float sekunden) {
    Sperre lk(Welt::sperre());
    Bedienung& b = aktive_bedienung();
    auto it = b.innen->elemente.find(e.handle);
    // Zero is allowed and removes the element's own time-out, so that the system-wide one or the
    // default applies again. The call does not go through `ziel` and thus works for a hanging
    // application.
    if (it == b.innen->elemente.end() || sekunden < 0) return kAXErrorIllegalArgument;
    it->second.timeout = sekunden;
    if (it->second.art == ElementArt::SystemWeit) b.innen->systemweiter_timeout = sekunden;
    return kAXErrorSuccess;
}

// Answered from the table alone, so it neither waits for a hanging application nor notices one
// that has ended.
std::expected<std::int32_t, AXError> get_pid(Element e) {
    Sperre lk(Welt::sperre());
    Bedienung& b = aktive_bedienung();
    auto it = b.innen->elemente.find(e.handle);
    if (it == b.innen->elemente.end()) return std::unexpected(kAXErrorIllegalArgument);
    if (it->second.art == ElementArt::SystemWeit) return std::unexpected(kAXErrorFailure);
    return it->second.pid;
}

std::expected<std::uint32_t, AXError> get_window(Element e) {
    Sperre lk(Welt::sperre());
    Welt& w = aktive_welt();
    Bedienung& b = aktive_bedienung();
    auto it = b.innen->elemente.find(e.handle);
    if (it == b.innen->elemente.end()) return std::unexpected(kAXErrorIllegalArgument);
    // Buttons and tabs fail here although their entries hold a window number; callers have to go
    // through `AXWindow` first.
    if (it->second.art != ElementArt::Fenster) return std::unexpected(kAXErrorFailure);
    if (!w.fenster_nr(it->second.nummer)) return std::unexpected(kAXErrorInvalidUIElement);
    return it->second.nummer;
}

bool is_process_trusted_with_options(const nlohmann::json& optionen) {
    Sperre lk(Welt::sperre());
    Bedienung& b = aktive_bedienung();
    if (!b.stoerungen.nicht_vertraut) return true;
    // On a value that is not an object `find` returns `end()`, so any JSON may be passed. Only an
    // explicit true counts as a prompt, and only while trust is missing.
    auto it = optionen.find("AXTrustedCheckOptionPrompt");
    if (optionen.is_object() && it != optionen.end() && it->is_boolean() && it->get<bool>())
        ++b.protokoll.vertrauens_fragen;
    return false;
}

namespace {
std::atomic<std::uint64_t> NAECHSTER_BEOBACHTER{1};
}

std::expected<Observer, AXError> observer_create(std::int32_t pid, ObserverCallback callback) {
    Sperre lk(Welt::sperre());
    Bedienung& b = aktive_bedienung();
    if (b.stoerungen.nicht_vertraut || b.stoerungen.vertrauen_veraltet) return std::unexpected(kAXErrorAPIDisabled);
    if (!callback || pid <= 0) return std::unexpected(kAXErrorIllegalArgument);
    std::uint64_t h = NAECHSTER_BEOBACHTER++;
    // A new observer is detached and has no registrations. It delivers only after both
    // `observer_add_notification` and `observer_add_to_main_run_loop`, in either order.
    b.innen->beobachter[h] = BeobachterDaten{pid, callback, false, {}};
    return Observer{h};
}

AXError observer_add_notification(Observer o, Element e, std::string_view meldung,
                                  std::uint64_t referenz) {
    Sperre lk(Welt::sperre());
    auto z = ziel(lk, e);
    if (!z) return z.error();
    auto it = z->b->innen->beobachter.find(o.handle);
    if (it == z->b->innen->beobachter.end()) return kAXErrorIllegalArgument;
    const ElementDaten& d = *z->e;
    if (d.pid != it->second.pid) return kAXErrorIllegalArgument;
    // Just these two pairs are supported: new windows on the application, destruction on the
    // single window.
    bool erlaubt = (d.art == ElementArt::App && meldung == "AXWindowCreated") ||
                   (d.art == ElementArt::Fenster && meldung == "AXUIElementDestroyed");
    if (!erlaubt) return kAXErrorNotImplemented;
    if (d.art == ElementArt::Fenster && !z->w->fenster_nr(d.nummer)) return kAXErrorInvalidUIElement;
    // The reference is not compared: registering the same notification again with another one is
    // refused, so an observer gets each event once.
    for (const Registrierung& r : it->second.registrierungen)
        if (passt(r, d.art, d.nummer, meldung)) return -25209;  // kAXErrorNotificationAlreadyRegistered
    // Keeps kind and number instead of the handle, so the registration outlives the release of the
    // element it was made with.
    it->second.registrierungen.push_back(Registrierung{d.art, d.nummer, std::string(meldung), referenz});
    return kAXErrorSuccess;
}


void observer_add_to_main_run_loop(Observer o) {
    Sperre lk(Welt::sperre());
    Bedienung& b = aktive_bedienung();
    auto it = b.innen->beobachter.find(o.handle);
    if (it != b.innen->beobachter.end()) it->second.im_runloop = true;
}

// Removing an observer and releasing it are tolerant without an operating side: the program's
// holder does both when it is destroyed, which may come after the stage is gone.
void observer_remove_from_main_run_loop(Observer o) {
    Sperre lk(Welt::sperre());
    Bedienung* b = Bedienung::aktiv();
    if (!b) return;
    auto it = b->innen->beobachter.find(o.handle);
    // The registrations stay, and attaching again resumes delivery. Notifications already queued
    // are dropped if the observer is still detached when they run.
    if (it != b->innen->beobachter.end()) it->second.im_runloop = false;
}

void observer_release(Observer o) {
    if (!o) return;
    Sperre lk(Welt::sperre());
    Bedienung* b = Bedienung::aktiv();
    if (!b) return;
    b->innen->beobachter.erase(o.handle);
}

}  // namespace ffi::ax

namespace sim {

namespace {

// Hands one notification to every observer of the process registered for it; delivery happens
// on the main run loop, and only to observers still attached there.
void melde(Bedienung& b, std::int32_t pid, ElementArt art, std::uint32_t nummer,
           const std::string& meldung, ElementDaten element) {
    for (auto& [h, o] : b.innen->beobachter) {
        if (o.pid != pid || !o.im_runloop) continue;
        for (const Registrierung& r : o.registrierungen) {
            if (!passt(r, art, nummer, meldung)) continue;
            // Each delivery gets an element of its own, released after the callback. A callback
            // that wants to keep it has to call `retain`.
            ffi::ax::Element el = neues_element(b, element);
            std::uint64_t handle = h;
            std::uint64_t referenz = r.referenz;
            ffi::run_on_main([handle, el, meldung, referenz] {
                ffi::ax::ObserverCallback cb = nullptr;
                {
                    // The lock is held only for the lookup. The callback runs without it, since it
                    // may call port functions that take the lock themselves.
                    Sperre lk(Welt::sperre());
                    Bedienung* b2 = Bedienung::aktiv();
                    if (b2) {
                        auto it = b2->innen->beobachter.find(handle);
                        if (it != b2->innen->beobachter.end() && it->second.im_runloop)
                            cb = it->second.callback;
                    }
                }
                if (cb) cb(ffi::ax::Observer{handle}, el, meldung, referenz);
                ffi::ax::release(el);
            });
        }
    }
}

}  // namespace

// Stands for an application opening a window: it takes the bounds as given, without the limits of
// `setze_position`, and returns 0 if no world is active. A frame on no display leaves the window
// without a desktop and so unreachable.
std::uint32_t Bedienung::fenster_oeffnen(std::int32_t pid, const CGRect& bounds, std::string titel) {
    Sperre lk(Welt::sperre());
    Welt* w = Welt::aktiv();
    if (!w) return 0;
    Fenster f;
    f.nummer = w->neue_fensternummer();
    f.pid = pid;
    f.bounds = bounds;
    f.titel = std::move(titel);
    if (const Display* d = w->display_fuer(bounds); d && !w->desktops_von(*d).empty())
        f.desktop = w->gezeigt_auf(*d);
    // Inserted before the notification is queued, so the observer finds the window when it is told
    // of it.
    w->fenster.insert(w->fenster.begin(), f);
    ElementDaten e;
    e.art = ElementArt::Fenster;
    e.pid = pid;
    e.nummer = f.nummer;
    melde(*this, pid, ElementArt::App, 0, "AXWindowCreated", e);
    return f.nummer;
}

void Bedienung::fenster_schliessen(std::uint32_t nummer) {
    Sperre lk(Welt::sperre());
    Welt* w = Welt::aktiv();
    if (!w) return;
    const Fenster* f = w->fenster_nr(nummer);
    if (!f) return;
    // Copied first, because erasing the window makes `f` invalid.
    std::int32_t pid = f->pid;
    std::erase_if(w->fenster, [&](const Fenster& x) { return x.nummer == nummer; });
    if (gehalten == nummer) gehalten.reset();
    ElementDaten e;
    e.art = ElementArt::Fenster;
    e.pid = pid;
    e.nummer = nummer;
    // The element handed over names a window that no longer exists: `get_window` and attribute
    // reads on it fail, so an observer has to recognise the window by its reference.
    melde(*this, pid, ElementArt::Fenster, nummer, "AXUIElementDestroyed", e);
}

// Reports a new window with an element that is none: `get_window` fails on it and its role is
// `AXUnknown`.
void Bedienung::melde_element_ohne_nummer(std::int32_t pid) {
    Sperre lk(Welt::sperre());
    ElementDaten e;
    e.art = ElementArt::Sonstiges;
    e.pid = pid;
    melde(*this, pid, ElementArt::App, 0, "AXWindowCreated", e);
}

std::size_t Bedienung::beobachter_im_runloop() const {
    Sperre lk(Welt::sperre());
    return static_cast<std::size_t>(std::ranges::count_if(
        innen->beobachter, [](const auto& kv) { return kv.second.im_runloop; }));
}

std::size_t Bedienung::lebende_elemente() const {
    Sperre lk(Welt::sperre());
    // Counts handles, not references, and includes elements of notifications still waiting for
    // delivery.
    return innen->elemente.size();
}

// Forgets what the accessibility side held for the program, while windows and applications stay.
// Releasing an old handle afterwards does nothing, and other calls with it fail as an illegal
// argument.
void Bedienung::prozess_weg() {
    Sperre lk(Welt::sperre());
    innen->elemente.clear();
    innen->beobachter.clear();
    innen->systemweiter_timeout = 0;
}

}  // namespace sim
