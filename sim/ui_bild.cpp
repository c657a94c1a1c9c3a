/*
 * Builds one SVG string in which later elements cover earlier ones, so the order of appending is
 * the stacking order. A first pass over the online displays finds their common bounding box and
 * the largest desktop count, which together fix the canvas size. A second pass draws each display
 * once per desktop, one row lower each time, then its windows, then its panels. Outlines, windows
 * and panels share one mapping from global coordinates to pixels, so a change to it must be made
 * in all three places.
 */
#include "sim/ui_bild.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "sim/eigene_fenster.h"
#include "sim/welt.h"

namespace sim {

namespace {

// Works character by character, so an ampersand it has just written is not escaped again.
// Apostrophes stay as they are, so attributes holding such text must use double quotes.
std::string esc(std::string_view s) {
    std::string r;
    for (char c : s) {
        if (c == '&') r += "&amp;";
        else if (c == '<') r += "&lt;";
        else if (c == '>') r += "&gt;";
        else if (c == '"') r += "&quot;";
        else r += c;
    }
    return r;
}

// Takes three bytes at a time and pads a short last group with '='. The single byte "M" (0x4D)
// gives n = 0x4D0000, indices 19 and 16, and so "TQ==".
std::string base64(std::string_view d) {
    static constexpr char Z[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    for (std::size_t i = 0; i < d.size(); i += 3) {
        // The cast to an unsigned byte comes first: where char is signed, a byte above 0x7F would
        // otherwise spill ones into the higher bits.
        const std::uint32_t n = std::uint32_t(std::uint8_t(d[i])) << 16 |
                                (i + 1 < d.size() ? std::uint32_t(std::uint8_t(d[i + 1])) << 8 : 0) |
                                (i + 2 < d.size() ? std::uint32_t(std::uint8_t(d[i + 2])) : 0);
        r += Z[n >> 18 & 63];
        r += Z[n >> 12 & 63];
        r += i + 1 < d.size() ? Z[n >> 6 & 63] : '=';
        r += i + 2 < d.size() ? Z[n & 63] : '=';
    }
    return r;
}

// Windows of one process share a colour, and so do pids whose remainders match. The unsigned cast
// keeps the index in range for a negative pid: -1 becomes 4294967295 and picks index 5.
const char* farbe(std::int32_t pid) {
    static const char* farben[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                   "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};
    return farben[static_cast<std::uint32_t>(pid) % 10];
}

}  // namespace

std::string bild_svg(const Welt& w, const std::string& titel, const std::vector<PanelBild>& panels) {
    constexpr double S = 0.1;     // points to pixels
    constexpr double RAND = 20;
    // The box starts inside out, so the first online display replaces all four limits.
    double minx = std::numeric_limits<double>::max(), miny = minx, maxx = -minx, maxy = -minx;
    std::size_t zeilen = 1;
    for (const auto& d : w.displays) {
        if (!d.online) continue;
        minx = std::min(minx, d.bounds.x);
        miny = std::min(miny, d.bounds.y);
        maxx = std::max(maxx, d.bounds.x + d.bounds.w);
        maxy = std::max(maxy, d.bounds.y + d.bounds.h);
        zeilen = std::max(zeilen, w.desktops_von(d).size());
    }
    // The box is still inside out only if no display is online. Without this reset the height
    // would become minus infinity.
    if (minx > maxx) minx = miny = maxx = maxy = 0;
    // The extra 36 pixels separate the rows and hold the labels. Displays spanning 900 points give
    // rows of 126 pixels.
    const double zeile_h = (maxy - miny) * S + 36;
    const double breite = (maxx - minx) * S + 2 * RAND;
    std::string minimiert;
    // Titles are escaped here, so the finished list goes into the SVG as it is.
    for (const auto& f : w.fenster)
        if (f.ebene == EBENE_NORMAL && f.minimiert) minimiert += (minimiert.empty() ? "" : ", ") + esc(f.titel.value_or("?"));
    const double hoehe = 40 + zeilen * zeile_h + (minimiert.empty() ? 0 : 24);

    std::string s = fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{:.0f}\" height=\"{:.0f}\" font-family=\"sans-serif\" "
        "font-size=\"10\">\n<rect width=\"100%\" height=\"100%\" fill=\"#fafafa\"/>\n"
        "<text x=\"{}\" y=\"20\" font-size=\"14\" font-weight=\"bold\">{}</text>\n",
        std::max(breite, 320.0), hoehe, RAND, esc(titel));
    for (const auto& d : w.displays) {
        if (!d.online) continue;
        const auto& desks = w.desktops_von(d);
        const auto gezeigt = w.gezeigt_auf(d);
        // Runs at least once, so a display without desktops is still drawn, as shown and with desk
        // 0 as a placeholder.
        for (std::size_t i = 0; i < std::max<std::size_t>(desks.size(), 1); ++i) {
            const std::int64_t desk = desks.empty() ? 0 : desks[i].id;
            const bool sichtbar = desks.empty() || desk == gezeigt;
            // With minx 0 and rows of 126 pixels, a top-aligned display at x 1440 has its second
            // desktop at (164, 180): 20 + 144 and 40 + 126 + 14.
            const double ox = RAND + (d.bounds.x - minx) * S, oy = 40 + i * zeile_h + (d.bounds.y - miny) * S + 14;
            s += fmt::format(
                "<g><rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" fill=\"{}\" stroke=\"{}\" "
                "stroke-width=\"{}\"/>\n<text x=\"{:.1f}\" y=\"{:.1f}\">{} #{}{}{}{}</text>\n",
                ox, oy, d.bounds.w * S, d.bounds.h * S, d.schlaeft ? "#cccccc" : (sichtbar ? "#ffffff" : "#f0f0f0"),
                sichtbar ? "#222" : "#aaa", sichtbar ? 2 : 1, ox, oy - 3, esc(d.name), i + 1,
                (!desks.empty() && desks[i].vollbild) ? " (Vollbild)" : "", sichtbar ? " ●" : "",
                d.schlaeft ? " (schläft)" : "");
            // Back to front, so the frontmost window is drawn last.
            for (auto it = w.fenster.rbegin(); it != w.fenster.rend(); ++it) {
                const auto& f = *it;
                // Normal windows and the program's alerts (its panels are drawn below).
                if ((f.ebene != EBENE_NORMAL && f.ebene != EBENE_MODAL) || f.minimiert || f.schreibtisch_element) continue;
                // A window that belongs to several desktops is drawn in each of their rows. On a
                // display without desktops, the window's display decides instead.
                const auto fd = w.desktops_von(f);
                const bool hier = desks.empty() ? w.display_von(f) == &d
                                                : std::find(fd.begin(), fd.end(), desk) != fd.end();
                if (!hier) continue;
                const double fx = RAND + (f.bounds.x - minx) * S, fy = 40 + i * zeile_h + (f.bounds.y - miny) * S + 14;
                s += fmt::format(
                    "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" fill=\"{}\" fill-opacity=\"{}\" "
                    "stroke=\"#333\" stroke-width=\"0.5\"><title>{} (Fenster {})</title></rect>\n"
                    "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"8\">{}</text>\n",
                    fx, fy, f.bounds.w * S, f.bounds.h * S, farbe(f.pid), sichtbar ? 0.85 : 0.35,
                    esc(f.titel.value_or("?")), f.nummer, fx + 2, fy + 9, esc(f.titel.value_or("?")));
            }
            // The program's panels, on the shown desktop of their display.
            for (const auto& p : panels) {
                if (!sichtbar || p.display != d.id) continue;
                const double px = RAND + (p.frame.x - minx) * S, py = 40 + i * zeile_h + (p.frame.y - miny) * S + 14;
                s += fmt::format(
                    "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" rx=\"1.8\" fill=\"#2b2b2e\" "
                    "fill-opacity=\"0.92\"><title>{} – {}</title></rect>\n"
                    "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"3\" fill=\"#fff\" font-weight=\"bold\">{}</text>\n"
                    "<text x=\"{:.1f}\" y=\"{:.1f}\" font-size=\"2\" fill=\"#ccc\">{}</text>\n",
                    px, py, p.frame.w * S, p.frame.h * S, esc(p.titel), esc(p.text), px + 9.2, py + 4.8,
                    esc(p.titel), px + 9.2, py + 8.0, esc(p.text));
                // The icon's frame in the panel: 64 × 64 at (18, 56) from the bottom left.
                if (!p.icon_png.empty())
                    s += fmt::format("<image x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" "
                                     "href=\"data:image/png;base64,{}\"/>\n",
                                     px + 18 * S, py + (p.frame.h - 56 - 64) * S, 64 * S, 64 * S, base64(p.icon_png));
                // These offsets are already pixels and do not follow `S`.
                const double bx = px + 2.6, by = py + 10.4, bw = 42.8;
                // The grey track is drawn even without progress. The blue bar needs a total above
                // zero, which also avoids dividing by zero, and is clamped to the track: 3 of 4
                // gives 32.1 of 42.8 pixels.
                s += fmt::format("<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"1.4\" fill=\"#555\"/>\n", bx, by, bw);
                if (p.fortschritt && p.fortschritt->second > 0)
                    s += fmt::format("<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"1.4\" fill=\"#4e9af1\"/>\n", bx,
                                     by, bw * std::clamp(p.fortschritt->first / p.fortschritt->second, 0.0, 1.0));
            }
            s += "</g>\n";
        }
    }
    // Uses the 24 pixels added to `hoehe` under the same condition.
    if (!minimiert.empty())
        s += fmt::format("<text x=\"{}\" y=\"{:.0f}\">Minimiert: {}</text>\n", RAND, hoehe - 8, minimiert);
    s += "</svg>\n";
    return s;
}

}  // namespace sim
