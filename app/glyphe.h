// The status item's glyph: four window outlines in a 2×2 grid, drawn by the program and encoded
// as PNG (RGBA, black on transparent, for a template image); and the application's icon, the
// same four windows, light, on a blue tile with rounded corners.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glyphe {

// The glyph at 18 × 18 pixels (`faktor` 1) or 36 × 36 (`faktor` 2): row-major RGBA.
std::vector<std::uint8_t> pixel(int faktor);

// PNG bytes of an RGBA image (`breite` × `hoehe` × 4 bytes); empty when it cannot be encoded.
std::string png(std::uint32_t breite, std::uint32_t hoehe, const std::vector<std::uint8_t>& rgba);

// The glyph's PNG at 18 or 36 pixels.
std::string png_der_glyphe(int faktor);

// The application's icon at `kante` × `kante` pixels: row-major RGBA with straight alpha,
// transparent outside the tile, edges smoothed.
std::vector<std::uint8_t> icon_pixel(int kante);
// Its PNG; empty for a size of 0.
std::string png_des_icons(int kante);

}  // namespace glyphe
