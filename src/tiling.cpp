/*
 * Turns a window command into a target frame and applies it to the focused window of a process.
 * Screens are first converted to coordinates with the origin at the top left; `planen` then
 * computes the target without touching the window, and `setzen` moves it and reads back what the
 * application accepted. `Anordner` keeps one record per window with that read-back frame, the
 * frame before it and the state of the halves. The next command builds on the record only while
 * the window is still near the recorded frame, and "Zurück" uses it up.
 */
#include "tiling.h"

#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>

#include "ffi/laufzeit.h"
#include "rahmen.h"

using namespace std::chrono_literals;

namespace tiling {

std::vector<Bildschirm> bildschirme_aus(const std::vector<ffi::appkit::Bildschirm>& screens) {
    // AppKit measures upwards from the bottom left of the first screen, so that screen's height
    // flips all of them. It must be read before sorting. With height 1000, a visible area at y 80
    // and 895 high starts at 1000 - 80 - 895 = 25 from the top.
    const double hoehe = screens.empty() ? 0 : screens.front().frame.h;
    auto oben_links = [hoehe](CGRect r) {
        r.y = hoehe - r.y - r.h;
        return r;
    };
    std::vector<Bildschirm> r;
    r.reserve(screens.size());
    for (const auto& s : screens) r.push_back(Bildschirm{s.name, oben_links(s.frame), oben_links(s.visible)});
    // Monitor numbers follow this order from left to right. `strong_order` ranks every double, NaN
    // included, so the sort always has a valid ordering.
    std::stable_sort(r.begin(), r.end(), [](const Bildschirm& a, const Bildschirm& b) {
        return std::strong_order(a.frame.x, b.frame.x) < 0;
    });
    return r;
}

std::vector<Bildschirm> bildschirme() { return bildschirme_aus(ffi::appkit::screens()); }

double rnd(double v) { return std::round(v); }

// Rounds the edges instead of the extents, so neighbouring parts meet without gap or overlap. At x
// 0 and width 1001 the left half is 0 to 501 and the right half 501 to 1001, 500 wide.
CGRect bereich(const CGRect& v, double l, double r, double t, double b) {
    const double links = rnd(v.x + l * v.w), oben = rnd(v.y + t * v.h);
    const double rechts = rnd(v.x + r * v.w), unten = rnd(v.y + b * v.h);
    return {links, oben, rechts - links, unten - oben};
}

namespace {

// One axis of `uebertragen`: position and extent of the window, source and target ranges.
std::pair<double, double> achse(double pos, double ext, double s_pos, double s_ext, double d_pos, double d_ext) {
    // Written as a negation so that NaN is caught along with zero and negative extents; the axis
    // then stays as it was.
    if (!(s_ext > 0) || !(d_ext > 0)) return {pos, ext};
    const double neu = std::min(rnd(ext * d_ext / s_ext), d_ext);
    double versatz = (pos - s_pos) / s_ext * d_ext;
    const double platz = std::max(d_ext - neu, 0.0);
    // Keeps the window inside the target range. Position 300 and extent 600 in a source of 1200
    // become offset 450 and extent 900 in a target of 1800, where up to 900 is free.
    versatz = std::isfinite(versatz) ? std::clamp(versatz, 0.0, platz) : 0.0;
    return {rnd(d_pos + versatz), neu};
}

}  // namespace

CGRect uebertragen(const CGRect& f, const CGRect& s, const CGRect& d) {
    auto [x, w] = achse(f.x, f.w, s.x, s.w, d.x, d.w);
    auto [y, h] = achse(f.y, f.h, s.y, s.h, d.y, d.h);
    return {x, y, w, h};
}

// The window belongs to the screen that holds its centre. Right and lower edges are excluded, so a
// centre on a shared edge matches just one of the two neighbours. A centre outside every screen
// falls back to the first in the list.
std::optional<std::size_t> quelle(const CGRect& f, const std::vector<Bildschirm>& ds) {
    if (ds.empty()) return std::nullopt;
    const double cx = f.x + f.w / 2, cy = f.y + f.h / 2;
    for (std::size_t i = 0; i < ds.size(); ++i) {
        const auto& r = ds[i].frame;
        if (cx >= r.x && cx < r.x + r.w && cy >= r.y && cy < r.y + r.h) return i;
    }
    return 0;
}

bool zaehlt(const Merkzettel& m, const CGRect& f) {
    return rahmen::nahe(m.aktuell, f);
}

namespace {

// The fraction range of one axis state.
std::pair<double, double> spanne(Stand s) {
    if (s == Stand::erste) return {0, 0.5};
    if (s == Stand::zweite) return {0.5, 1};
    return {0, 1};
}

}  // namespace

// Has three outcomes: an error, an empty optional when the window is already on the wanted
// monitor, or a target. `gemerkt` may be null.
std::expected<std::optional<Ziel>, std::string> planen(const Befehl& b, const CGRect& f,
                                                       const std::vector<Bildschirm>& ds,
                                                       const Merkzettel* gemerkt) {
    const auto q = quelle(f, ds);
    if (!q) return std::unexpected(std::string("Kein Monitor gefunden"));
    const Bildschirm& src = ds[*q];
    const bool zaehlt_ = gemerkt && zaehlt(*gemerkt, f);

    if (auto* r = std::get_if<Befehl::Bereich>(&b.wert))
        return Ziel{bereich(src.visible, r->links, r->rechts, r->oben, r->unten)};

    if (auto* h = std::get_if<Befehl::Haelfte>(&b.wert)) {
        Stand quer = zaehlt_ ? gemerkt->quer : Stand::keine;
        Stand hoch = zaehlt_ ? gemerkt->hoch : Stand::keine;
        // An unset horizontal state clears both axes, so the halves start afresh.
        if (quer == Stand::ungesetzt) quer = hoch = Stand::keine;
        const bool waagerecht = h->seite < 2;
        const Stand s = (h->seite % 2 == 0) ? Stand::erste : Stand::zweite;
        Stand& a = waagerecht ? quer : hoch;
        Stand& o = waagerecht ? hoch : quer;
        // A new side is taken on its own axis and keeps the other; repeating a side drops the
        // other axis. From nothing, side 0 gives the left half, then side 2 the top left quarter,
        // side 2 again the top half, and a further side 2 changes nothing.
        if (a != s || o == Stand::keine) a = s;
        else o = Stand::keine;
        const auto [l, r] = spanne(quer);
        const auto [t, u] = spanne(hoch);
        return Ziel{bereich(src.visible, l, r, t, u), quer, hoch};
    }

    if (auto* m = std::get_if<Befehl::Monitor>(&b.wert)) {
        if (m->n >= ds.size()) return std::unexpected(fmt::format("Monitor {} gibt es nicht", m->n + 1));
        const Bildschirm& dst = ds[m->n];
        if (dst.frame.x == src.frame.x && dst.frame.y == src.frame.y) return std::optional<Ziel>();
        Ziel z{uebertragen(f, src.visible, dst.visible)};
        // The state of the halves travels along, so a left half moved to another monitor can still
        // become a quarter there with the next command.
        if (zaehlt_) z.quer = gemerkt->quer, z.hoch = gemerkt->hoch;
        return z;
    }
    return std::unexpected(std::string("Zurück wird nicht geplant"));
}

std::expected<CGRect, std::string> setzen(const AxWindow& w, const CGRect& t) {
    for (int versuch = 0; versuch < 3; ++versuch) {
        (void)w.set_size(t.w, t.h);
        // The size is set again after the move, because the application may have limited it to
        // what fitted at the old position.
        if (w.set_position(t.x, t.y)) (void)w.set_size(t.w, t.h);
        ffi::sleep(40ms);
        if (auto r = w.frame(); r && rahmen::nahe(*r, t)) return *r;
    }
    (void)w.set_size(t.w, t.h);
    // After three tries the errors count for the first time. If the calls succeed, the frame is
    // returned even when it is far from `t`, for instance with a minimum window size, so callers
    // must go by the result.
    if (auto p = w.set_position(t.x, t.y); !p)
        return std::unexpected(fmt::format("Fenster nicht verschiebbar (AX {})", p.error()));
    if (auto s = w.set_size(t.w, t.h); !s)
        return std::unexpected(fmt::format("Fenster nicht verschiebbar (AX {})", s.error()));
    if (auto r = w.frame()) return *r;
    return std::unexpected(std::string("Fenstergröße nicht lesbar"));
}

namespace {

std::vector<CGRect> rahmen_von(const std::vector<Bildschirm>& ds) {
    std::vector<CGRect> r;
    for (const auto& d : ds) r.push_back(d.frame);
    return r;
}

}  // namespace

std::expected<void, std::string> Anordner::ausfuehren(const Befehl& b, std::int32_t pid,
                                                      const std::vector<Bildschirm>& ds) {
    auto w = ax::focused_window(pid);
    if (!w) return std::unexpected(std::string("Kein aktives Fenster gefunden"));
    if (w->is_fullscreen()) return std::unexpected(std::string("Vollbild-Fenster lassen sich nicht anordnen"));
    auto f = w->frame();
    if (!f) return std::unexpected(std::string("Fenstergröße nicht lesbar"));

    if (std::holds_alternative<Befehl::Zurueck>(b.wert)) {
        auto it = karte_.find(w->id);
        if (it == karte_.end())
            return std::unexpected(std::string("Für dieses Fenster gibt es nichts zurückzunehmen"));
        const CGRect vorher = it->second.vorher;
        // Removed before the check and the move, so each record serves one attempt to go back,
        // even a failed one. `vorher` is a copy because erasing invalidates `it`.
        karte_.erase(it);
        // The monitors may have changed since the frame was recorded, so it is checked against the
        // present ones.
        if (auto warum = rahmen::unbrauchbar(vorher, rahmen_von(ds)))
            return std::unexpected(fmt::format("Früherer Rahmen unbrauchbar ({}), nicht gesetzt", *warum));
        auto r = setzen(*w, vorher);
        if (!r) return std::unexpected(r.error());
        return {};
    }

    auto it = karte_.find(w->id);
    auto ziel = planen(b, *f, ds, it == karte_.end() ? nullptr : &it->second);
    if (!ziel) return std::unexpected(ziel.error());
    if (!*ziel) return {};
    const auto monitore = rahmen_von(ds);
    if (auto warum = rahmen::unbrauchbar((*ziel)->rahmen, monitore))
        return std::unexpected(fmt::format("Zielrahmen unbrauchbar ({}), nicht gesetzt", *warum));
    auto gelesen = setzen(*w, (*ziel)->rahmen);
    // Returning here leaves an existing record untouched. On success the read-back frame is stored
    // rather than the target, so a window that settled on another size is still recognised by the
    // next command.
    if (!gelesen) return std::unexpected(gelesen.error());
    // A frame "Zurück" could not set again (a broken application's answer) is not remembered.
    if (rahmen::unbrauchbar(*f, monitore)) karte_.erase(w->id);
    else karte_[w->id] = Merkzettel{*gelesen, *f, (*ziel)->quer, (*ziel)->hoch};
    return {};
}

}  // namespace tiling
