/*
 * Keeps the program's own windows in the active world's window list. Showing a window converts its
 * frame from bottom-left to top-left origin, creates or updates the entry and brings it to the
 * front; closing erases the entry by number. Each entry point holds Welt::sperre() throughout.
 */
#include "sim/eigene_fenster.h"

#include <algorithm>
#include <mutex>

#include "ffi/sitzung.h"
#include "sim/welt.h"

namespace sim {

namespace {

double hauptdisplay_hoehe(const Welt& w) {
    const Display* m = w.main_display();
    return m ? m->bounds.h : 0;
}

}  // namespace

std::uint32_t eigenes_fenster_zeigen(std::uint32_t nummer, const CGRect& unten_links, int ebene,
                                     const std::string& titel, bool alle_desktops, bool maus_durchlaessig) {
    std::lock_guard lk(Welt::sperre());
    Welt* w = Welt::aktiv();
    if (!w) return 0;
    const double h = hauptdisplay_hoehe(*w);
    // With a main display 900 high, a window at y 100 and 200 high gets the top edge 900 - 100 -
    // 200 = 600.
    const CGRect oben_links{unten_links.x, h - unten_links.y - unten_links.h, unten_links.w, unten_links.h};
    Fenster* f = nummer ? w->fenster_nr(nummer) : nullptr;
    // A number no longer listed also gets a new window under a new number, so the caller must keep
    // the returned one.
    if (!f) {
        Fenster neu;
        neu.nummer = w->neue_fensternummer();
        // eigene_pid takes Welt::sperre() again, so this relies on a lock its holder may re-enter.
        neu.pid = ffi::sitzung::eigene_pid();
        w->fenster.insert(w->fenster.begin(), neu);
        // Fetched after the insertion, which invalidates earlier pointers into the list.
        f = &w->fenster.front();
        if (alle_desktops) {
            f->alle = true;
        } else if (const Display* d = w->display_fuer(oben_links); d && !w->desktops_von(*d).empty()) {
            f->desktop = w->gezeigt_auf(*d);
        }
    }
    f->bounds = oben_links;
    f->ebene = ebene;
    f->titel = titel;
    f->minimiert = false;
    f->maus_durchlaessig = maus_durchlaessig;
    // Copied first, so the result does not depend on f after the list is reordered.
    const std::uint32_t n = f->nummer;
    w->nach_vorne(n);
    return n;
}

void eigenes_fenster_weg(std::uint32_t nummer) {
    if (nummer == 0) return;
    std::lock_guard lk(Welt::sperre());
    if (Welt* w = Welt::aktiv()) std::erase_if(w->fenster, [&](const Fenster& f) { return f.nummer == nummer; });
}

CGRect mittig_auf_hauptdisplay(CGSize groesse) {
    std::lock_guard lk(Welt::sperre());
    const Welt* w = Welt::aktiv();
    const Display* m = w ? w->main_display() : nullptr;
    if (!m) return {0, 0, groesse.w, groesse.h};
    const CGRect v = w->bildschirm_visible(*m);
    return {v.x + (v.w - groesse.w) / 2, v.y + (v.h - groesse.h) / 2, groesse.w, groesse.h};
}

}  // namespace sim
