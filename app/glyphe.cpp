#include "glyphe.h"

#include <algorithm>
#include <cmath>

#include <png.h>

namespace glyphe {

std::vector<std::uint8_t> pixel(int faktor) {
    const int n = 18 * faktor;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(n * n * 4), 0);
    auto setze = [&](int x, int y) {
        // One pixel of the 18-pixel drawing becomes a faktor × faktor block.
        for (int dy = 0; dy < faktor; ++dy)
            for (int dx = 0; dx < faktor; ++dx) {
                auto i = static_cast<std::size_t>(((y * faktor + dy) * n + x * faktor + dx) * 4);
                rgba[i + 3] = 255;  // black, opaque
            }
    };
    // Outlines of 7 × 7 pixels at 1 and 10 (1 from the edge, 2 apart); border 1, title bar 2.
    for (int ox : {1, 10})
        for (int oy : {1, 10})
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 7; ++x)
                    if (y < 2 || y == 6 || x == 0 || x == 6) setze(ox + x, oy + y);
    return rgba;
}

std::string png(std::uint32_t breite, std::uint32_t hoehe, const std::vector<std::uint8_t>& rgba) {
    if (breite == 0 || hoehe == 0 || rgba.size() != std::size_t(breite) * hoehe * 4) return {};
    png_image bild{};
    bild.version = PNG_IMAGE_VERSION;
    bild.width = breite;
    bild.height = hoehe;
    bild.format = PNG_FORMAT_RGBA;
    png_alloc_size_t groesse = 0;
    // The first call only measures, the second writes.
    if (!png_image_write_to_memory(&bild, nullptr, &groesse, 0, rgba.data(), 0, nullptr)) return {};
    std::string aus(groesse, '\0');
    if (!png_image_write_to_memory(&bild, aus.data(), &groesse, 0, rgba.data(), 0, nullptr)) return {};
    aus.resize(groesse);
    return aus;
}

std::string png_der_glyphe(int faktor) {
    const auto n = static_cast<std::uint32_t>(18 * faktor);
    return png(n, n, pixel(faktor));
}

namespace {

struct Farbe {
    double r, g, b, a;
};

// Whether (x, y) lies in the rectangle [x0, x1) × [y0, y1) with corners rounded by `radius`.
bool im_abgerundeten(double x, double y, double x0, double y0, double x1, double y1, double radius) {
    if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
    const double cx = std::clamp(x, x0 + radius, x1 - radius);
    const double cy = std::clamp(y, y0 + radius, y1 - radius);
    const double dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

// The icon's colour at (x, y), both from 0 to 1 from the top left: a blue tile with rounded
// corners and four light windows in a 2×2 grid, the top-left one with an amber title bar.
Farbe icon_farbe(double x, double y) {
    if (!im_abgerundeten(x, y, 0.04, 0.04, 0.96, 0.96, 0.2)) return {0, 0, 0, 0};
    // Top to bottom from a light to a deep blue.
    const double t = (y - 0.04) / 0.92;
    Farbe f{0.25 + (0.08 - 0.25) * t, 0.56 + (0.27 - 0.56) * t, 0.95 + (0.62 - 0.95) * t, 1};
    const double rand = 0.2, luecke = 0.06, seite = (1 - 2 * rand - luecke) / 2;
    for (int zeile = 0; zeile < 2; ++zeile)
        for (int spalte = 0; spalte < 2; ++spalte) {
            const double x0 = rand + spalte * (seite + luecke), y0 = rand + zeile * (seite + luecke);
            if (!im_abgerundeten(x, y, x0, y0, x0 + seite, y0 + seite, 0.035)) continue;
            if (y < y0 + seite * 0.26)
                return zeile == 0 && spalte == 0 ? Farbe{1.0, 0.76, 0.25, 1} : Farbe{0.80, 0.87, 0.98, 1};
            return {0.97, 0.98, 1.0, 1};
        }
    return f;
}

}  // namespace

std::vector<std::uint8_t> icon_pixel(int kante) {
    const auto n = static_cast<std::size_t>(std::max(kante, 0));
    std::vector<std::uint8_t> rgba(n * n * 4, 0);
    // 4 × 4 samples per pixel smooth the edges; colours are averaged weighted by their cover.
    constexpr int PROBEN = 4;
    for (std::size_t py = 0; py < n; ++py)
        for (std::size_t px = 0; px < n; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < PROBEN; ++sy)
                for (int sx = 0; sx < PROBEN; ++sx) {
                    const Farbe f = icon_farbe((px + (sx + 0.5) / PROBEN) / n, (py + (sy + 0.5) / PROBEN) / n);
                    r += f.r * f.a, g += f.g * f.a, b += f.b * f.a, a += f.a;
                }
            const std::size_t i = (py * n + px) * 4;
            if (a <= 0) continue;
            auto kanal = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
            rgba[i] = kanal(r / a);
            rgba[i + 1] = kanal(g / a);
            rgba[i + 2] = kanal(b / a);
            rgba[i + 3] = kanal(a / (PROBEN * PROBEN));
        }
    return rgba;
}

std::string png_des_icons(int kante) {
    const auto n = static_cast<std::uint32_t>(std::max(kante, 0));
    return png(n, n, icon_pixel(kante));
}

}  // namespace glyphe
