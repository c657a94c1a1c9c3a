// The simulated panels (see panels.h) and the port functions of src/ffi/panel.h.
#include "sim/panels.h"

#include <cmath>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "sim/aktiv_noetig.h"
#include "sim/eigene_fenster.h"
#include "sim/ui.h"
#include "sim/welt.h"

namespace sim {

namespace {

// The first label's and second label's texts, the bar and the image below a view, depth first.
void lesen(const Ui& u, std::uint64_t h, PanelBild& aus, int& labels) {
    // A handle not in the map ends the walk. A panel without a content view holds 0, and handles
    // are counted from 1, so its PanelBild keeps empty texts and no image.
    const Panels& p = u.panels;
    auto it = p.ansichten.find(h);
    if (it == p.ansichten.end()) return;
    const auto& a = it->second;
    if (a.art == SimAnsicht::Art::Bild) {
        if (auto b = u.bitmaps.find(a.bitmap); b != u.bitmaps.end() && aus.icon_png.empty())
            aus.icon_png = png_schreiben(b->second);
    } else if (a.art == SimAnsicht::Art::Label) {
        (labels++ == 0 ? aus.titel : aus.text) = a.text;
    } else if (a.art == SimAnsicht::Art::Balken) {
        // A running, indeterminate bar leaves `fortschritt` unset, which panels_json turns into
        // "indeterminate".
        if (!a.unbestimmt) aus.fortschritt = std::pair(a.wert, a.max);
    }
    // `labels` is shared by reference over the whole walk, so labels in different subviews are
    // numbered together and the order of `kinder` decides which one is the title.
    for (auto k : a.kinder) lesen(u, k, aus, labels);
}

}  // namespace

std::vector<PanelBild> gezeigte_panels(const Ui& u, const Welt& w) {
    const Display* m = w.main_display();
    // Panels have a bottom-left origin and displays a top-left one, so the main display's height
    // is needed to convert between them.
    const double hoehe = m ? m->bounds.h : 0;
    std::vector<PanelBild> r;
    std::lock_guard lk(u.sperre());
    // The map is sorted by handle and handles only grow, so this order is the order of creation.
    for (const auto& [h, p] : u.panels.panels) {
        if (!p.vorne || p.geschlossen) continue;
        PanelBild b;
        b.handle = h;
        // On a main display 900 high, a panel at y 100 with height 50 gets 900 - 100 - 50 = 750 as
        // its top edge.
        b.frame = {p.frame.x, hoehe - p.frame.y - p.frame.h, p.frame.w, p.frame.h};
        const double cx = b.frame.x + b.frame.w / 2, cy = b.frame.y + b.frame.h / 2;
        // The far edges are excluded, so a centre exactly on the border of two adjoining displays
        // belongs to one of them. A centre outside every online display leaves `display` empty.
        for (const auto& d : w.displays)
            if (d.online && cx >= d.bounds.x && cx < d.bounds.x + d.bounds.w && cy >= d.bounds.y &&
                cy < d.bounds.y + d.bounds.h)
                b.display = d.id;
        int labels = 0;
        lesen(u, p.inhalt, b, labels);
        r.push_back(std::move(b));
    }
    return r;
}

nlohmann::json panels_json(const std::vector<PanelBild>& ps) {
    auto r = nlohmann::json::array();
    for (const auto& p : ps) {
        nlohmann::json j = {{"display", p.display ? nlohmann::json(*p.display) : nlohmann::json(nullptr)},
                            {"frame", {{"x", p.frame.x}, {"y", p.frame.y}, {"w", p.frame.w}, {"h", p.frame.h}}},
                            {"title", p.titel},
                            {"text", p.text}};
        // Whole numbers as integers, as the bar's done and total are counts.
        auto zahl = [](double v) {
            // 3.0 becomes 3, while 2.5 stays a floating-point number. Below 9e15 a double holds
            // whole numbers exactly, so the cast loses nothing. NaN fails the first comparison and
            // infinity the second, so neither reaches the cast.
            return v == std::floor(v) && std::abs(v) < 9e15 ? nlohmann::json(static_cast<std::int64_t>(v))
                                                           : nlohmann::json(v);
        };
        if (p.fortschritt) j["progress"] = {zahl(p.fortschritt->first), zahl(p.fortschritt->second)};
        else j["progress"] = "indeterminate";
        r.push_back(std::move(j));
    }
    return r;
}

}  // namespace sim

namespace ffi::appkit {

namespace {

// Runs `fn` on the toolkit's panels under its lock and counts the change; `ort` is the port
// function (it needs the active toolkit, sim/aktiv_noetig.h).
template <class F>
auto mit_panels(F&& fn, std::source_location ort = std::source_location::current()) {
    // The count goes up before `fn` runs and once per call, so a call with an unknown handle is
    // counted too.
    sim::Ui& u = sim::aktive_ui(ort);
    std::lock_guard lk(u.sperre());
    ++u.panels.aenderungen;
    return fn(u.panels);
}

// Runs `fn` on the entry `handle` of one of the toolkit's maps (panels or views); an unknown
// handle changes nothing.
template <class Karte, class F>
void mit_eintrag(Karte sim::Panels::*karte, std::uint64_t handle, F&& fn, std::source_location ort) {
    mit_panels(
        [&](sim::Panels& ps) {
            // The member pointer picks the map, and the lookup runs under the lock that mit_panels
            // holds, so the entry cannot vanish while `fn` works on it.
            auto& k = ps.*karte;
            if (auto it = k.find(handle); it != k.end()) fn(it->second);
            return 0;
        },
        ort);
}

// The default for `ort` is evaluated where this helper is called, which is inside the port
// function. It has to be handed on, or mit_panels would take a location within the helpers
// instead.
template <class F>
void mit_panel(Panel p, F&& fn, std::source_location ort = std::source_location::current()) {
    mit_eintrag(&sim::Panels::panels, p.handle, std::forward<F>(fn), ort);
}

template <class F>
void mit_ansicht(Ansicht a, F&& fn, std::source_location ort = std::source_location::current()) {
    mit_eintrag(&sim::Panels::ansichten, a.handle, std::forward<F>(fn), ort);
}

Ansicht neue_ansicht(sim::SimAnsicht a, std::source_location ort = std::source_location::current()) {
    return mit_panels(
        [&](sim::Panels& ps) {
            // Views and panels draw from the same counter, so one number never names both: on a
            // fresh toolkit the first panel gets 1 and a view made next gets 2.
            const auto h = ps.naechster++;
            ps.ansichten[h] = std::move(a);
            return Ansicht{h};
        },
        ort);
}

}  // namespace

Panel panel_neu(CGRect frame, std::uint64_t stil, int backing, bool defer) {
    return mit_panels([&](sim::Panels& ps) {
        const auto h = ps.naechster++;
        // What the caller does not pass keeps the defaults of SimPanel until a setter changes it.
        sim::SimPanel p;
        p.frame = frame;
        p.stil = stil;
        p.backing = backing;
        p.defer = defer;
        ps.panels[h] = p;
        return Panel{h};
    });
}
void panel_set_released_when_closed(Panel p, bool an) { mit_panel(p, [&](auto& x) { x.freigeben_beim_schliessen = an; }); }
// Changes only the recorded panel. The window list is handed level, frame and flags in
// panel_order_front_regardless, so a later change reaches it with the next such call.
void panel_set_level(Panel p, int ebene) { mit_panel(p, [&](auto& x) { x.ebene = ebene; }); }
void panel_set_opaque(Panel p, bool an) { mit_panel(p, [&](auto& x) { x.opak = an; }); }
void panel_set_background_clear(Panel p) { mit_panel(p, [&](auto& x) { x.hintergrund_klar = true; }); }
void panel_set_has_shadow(Panel p, bool an) { mit_panel(p, [&](auto& x) { x.schatten = an; }); }
void panel_set_ignores_mouse_events(Panel p, bool an) { mit_panel(p, [&](auto& x) { x.maus_ignoriert = an; }); }
void panel_set_hides_on_deactivate(Panel p, bool an) { mit_panel(p, [&](auto& x) { x.versteckt_wenn_inaktiv = an; }); }
void panel_set_collection_behavior(Panel p, std::uint64_t v) { mit_panel(p, [&](auto& x) { x.verhalten = v; }); }
bool panel_set_appearance(Panel p, std::string_view name) {
    bool ok = false;
    // Uses mit_panels directly because the decision also needs `ohne_vibrant`, which belongs to
    // all panels. On a refusal the earlier appearance stays and the result is false.
    mit_panels([&](sim::Panels& ps) {
        auto it = ps.panels.find(p.handle);
        if (it == ps.panels.end() || (ps.ohne_vibrant && name == "NSAppearanceNameVibrantDark")) return 0;
        it->second.aussehen = name;
        ok = true;
        return 0;
    });
    return ok;
}
// Only the handle is stored, unchecked. An earlier content view is replaced here but stays in
// `ansichten`.
void panel_set_content_view(Panel p, Ansicht inhalt) { mit_panel(p, [&](auto& x) { x.inhalt = inhalt.handle; }); }
void panel_order_front_regardless(Panel p) {
    // A panel in front is a window of the program in the window list. The world's lock comes
    // before the toolkit's.
    std::lock_guard welt_lk(sim::Welt::sperre());
    bool da = false;
    CGRect frame;
    int ebene = 0;
    bool alle = false, durchlaessig = false;
    std::uint32_t nummer = 0;
    // Copies what the window list needs, so that the toolkit's lock is free again before
    // eigenes_fenster_zeigen is called. `nummer` is 0 the first time and the existing window's
    // number later.
    mit_panel(p, [&](auto& x) {
        x.vorne = true;
        da = true, frame = x.frame, ebene = x.ebene, nummer = x.fenster, durchlaessig = x.maus_ignoriert;
        alle = (x.verhalten & NSWindowCollectionBehaviorCanJoinAllSpaces) != 0;
    });
    if (!da) return;
    nummer = sim::eigenes_fenster_zeigen(nummer, frame, ebene, "", alle, durchlaessig);
    // The toolkit's lock was released in between, so the panel is looked up afresh. Keeping the
    // number lets the next call name the same window and panel_schliessen remove it. Going past
    // mit_panel keeps this at one counted change.
    if (auto* u = sim::Ui::aktiv()) {
        std::lock_guard lk(u->sperre());
        if (auto it = u->panels.panels.find(p.handle); it != u->panels.panels.end()) it->second.fenster = nummer;
    }
}
void panel_schliessen(Panel p) {
    std::lock_guard welt_lk(sim::Welt::sperre());
    std::uint32_t nummer = 0;
    mit_panel(p, [&](auto& x) {
        x.vorne = false;
        x.geschlossen = true;
        // Taking the number out and leaving 0 means a second close cannot name the old window
        // again. The entry itself stays in `panels`, marked as closed.
        nummer = std::exchange(x.fenster, 0);
    });
    sim::eigenes_fenster_weg(nummer);
}

// Such a view adds nothing to a PanelBild itself; lesen just passes through it to its children.
Ansicht effekt_ansicht_neu(CGRect frame, int material, int blending, int zustand, double eckradius) {
    sim::SimAnsicht a;
    a.art = sim::SimAnsicht::Art::Effekt;
    a.frame = frame;
    a.material = material;
    a.mischung = blending;
    a.zustand = zustand;
    a.eckradius = eckradius;
    return neue_ansicht(std::move(a));
}

Ansicht bild_ansicht_neu(CGRect frame, const Bild& bild) {
    // An image without representations, or with even one whose bitmap the toolkit does not know,
    // yields an empty Ansicht. No handle is used up and no change is counted then.
    bool lesbar = !bild.reps.empty();
    if (auto* u = sim::Ui::aktiv()) {
        std::lock_guard lk(u->sperre());
        for (const auto& [rep, groesse] : bild.reps)
            if (!u->bitmaps.contains(rep.handle)) lesbar = false;
    } else {
        lesbar = false;
    }
    if (!lesbar) return {};
    sim::SimAnsicht a;
    a.art = sim::SimAnsicht::Art::Bild;
    a.frame = frame;
    if (auto* u = sim::Ui::aktiv()) {
        std::lock_guard lk(u->sperre());
        std::uint32_t breiteste = 0;
        // Only a strictly wider bitmap replaces the current choice, so of the widths 16, 32 and 32
        // the second one is kept.
        for (const auto& [rep, groesse] : bild.reps)
            if (const auto& b = u->bitmaps.at(rep.handle); b.breite > breiteste) {
                breiteste = b.breite;
                a.bitmap = rep.handle;
            }
    }
    return neue_ansicht(std::move(a));
}

void ansicht_add_subview(Ansicht eltern, Ansicht kind) {
    // An image view that could not be made arrives here as an empty handle. Returning early keeps
    // it out of `kinder` and out of the change count.
    if (!kind) return;
    mit_ansicht(eltern, [&](auto& x) { x.kinder.push_back(kind.handle); });
}

// The text starts empty, but lesen counts the label even so: an untouched first label still takes
// the title's place.
Ansicht label_neu(CGRect frame, Schrift schrift, bool sekundaer) {
    sim::SimAnsicht a;
    a.art = sim::SimAnsicht::Art::Label;
    a.frame = frame;
    a.schrift = schrift;
    a.sekundaer = sekundaer;
    return neue_ansicht(std::move(a));
}
void label_set_text(Ansicht l, std::string_view text) { mit_ansicht(l, [&](auto& x) { x.text = text; }); }

// A new bar is indeterminate, with value 0 and maximum 100, so it reports no progress until
// fortschritt_set_indeterminate turns that off.
Ansicht fortschritt_neu(CGRect frame) {
    sim::SimAnsicht a;
    a.art = sim::SimAnsicht::Art::Balken;
    a.frame = frame;
    return neue_ansicht(std::move(a));
}
// Reads under the lock without mit_ansicht, because a question must not raise `aenderungen`. An
// unknown handle gives false.
bool fortschritt_indeterminate(Ansicht bar) {
    auto* u = &sim::aktive_ui();
    std::lock_guard lk(u->sperre());
    auto it = u->panels.ansichten.find(bar.handle);
    return it != u->panels.ansichten.end() && it->second.unbestimmt;
}
void fortschritt_set_indeterminate(Ansicht bar, bool an) { mit_ansicht(bar, [&](auto& x) { x.unbestimmt = an; }); }
void fortschritt_start_animation(Ansicht bar) { mit_ansicht(bar, [&](auto& x) { x.animiert = true; }); }
void fortschritt_stop_animation(Ansicht bar) { mit_ansicht(bar, [&](auto& x) { x.animiert = false; }); }
void fortschritt_set_max(Ansicht bar, double max) { mit_ansicht(bar, [&](auto& x) { x.max = max; }); }
// The value is stored as given and not limited to the maximum.
void fortschritt_set_value(Ansicht bar, double wert) { mit_ansicht(bar, [&](auto& x) { x.wert = wert; }); }

}  // namespace ffi::appkit
