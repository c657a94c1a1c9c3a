#include "glyphe.h"

#include <array>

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

namespace {

std::uint32_t crc32(const std::string& s, std::size_t ab) {
    static const auto tabelle = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = ab; i < s.size(); ++i) c = tabelle[(c ^ static_cast<std::uint8_t>(s[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void be32(std::string& s, std::uint32_t v) {
    for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

void chunk(std::string& aus, const char* typ, const std::string& daten) {
    be32(aus, static_cast<std::uint32_t>(daten.size()));
    const std::size_t ab = aus.size();
    aus.append(typ, 4);
    aus += daten;
    be32(aus, crc32(aus, ab));
}

}  // namespace

std::string png(std::uint32_t breite, std::uint32_t hoehe, const std::vector<std::uint8_t>& rgba) {
    std::string roh;  // each row: filter byte 0, then its pixels
    for (std::uint32_t y = 0; y < hoehe; ++y) {
        roh.push_back(0);
        roh.append(reinterpret_cast<const char*>(rgba.data()) + std::size_t(y) * breite * 4, std::size_t(breite) * 4);
    }
    std::string z = {0x78, 0x01};
    for (std::size_t i = 0; i == 0 || i < roh.size(); i += 65535) {
        const std::size_t len = std::min<std::size_t>(65535, roh.size() - i);
        const bool letzter = i + len >= roh.size();
        z.push_back(letzter ? 1 : 0);
        z.push_back(static_cast<char>(len & 0xFF));
        z.push_back(static_cast<char>(len >> 8));
        z.push_back(static_cast<char>(~len & 0xFF));
        z.push_back(static_cast<char>((~len >> 8) & 0xFF));
        z.append(roh, i, len);
    }
    std::uint32_t a = 1, b = 0;
    for (char c : roh) {
        a = (a + static_cast<std::uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    be32(z, (b << 16) | a);

    std::string aus = "\x89PNG\r\n\x1a\n";
    std::string kopf;
    be32(kopf, breite);
    be32(kopf, hoehe);
    kopf += std::string{8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, no filter method, no interlace
    chunk(aus, "IHDR", kopf);
    chunk(aus, "IDAT", z);
    chunk(aus, "IEND", "");
    return aus;
}

std::string png_der_glyphe(int faktor) {
    const auto n = static_cast<std::uint32_t>(18 * faktor);
    return png(n, n, pixel(faktor));
}

}  // namespace glyphe
