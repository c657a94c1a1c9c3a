#include "glyphe.h"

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

}  // namespace glyphe
