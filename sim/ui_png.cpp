// The toolkit's PNG reading (see ui.h): what NSBitmapImageRep would accept, within the
// simulator's limits (8-bit RGBA, non-interlaced, stored deflate blocks).
#include <array>
#include <cstdlib>
#include <cstring>

#include "sim/ui.h"

namespace sim {

namespace {

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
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
    for (std::size_t i = 0; i < n; ++i) c = tabelle[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The zlib stream's content; nothing when it is not a valid stream of stored blocks.
std::optional<std::vector<std::uint8_t>> entpacken(const std::vector<std::uint8_t>& z) {
    if (z.size() < 6) return std::nullopt;
    if ((z[0] & 0x0F) != 8 || ((z[0] << 8) | z[1]) % 31 != 0 || (z[1] & 0x20)) return std::nullopt;
    std::vector<std::uint8_t> aus;
    std::size_t i = 2;
    for (bool letzter = false; !letzter;) {
        if (i + 5 > z.size()) return std::nullopt;
        letzter = z[i] & 1;
        if (((z[i] >> 1) & 3) != 0) return std::nullopt;  // compressed blocks: beyond the simulator
        std::uint16_t len = z[i + 1] | (z[i + 2] << 8);
        std::uint16_t nlen = z[i + 3] | (z[i + 4] << 8);
        if (static_cast<std::uint16_t>(~nlen) != len) return std::nullopt;
        i += 5;
        if (i + len > z.size()) return std::nullopt;
        aus.insert(aus.end(), z.begin() + static_cast<long>(i), z.begin() + static_cast<long>(i + len));
        i += len;
    }
    if (i + 4 != z.size()) return std::nullopt;
    std::uint32_t a = 1, b = 0;
    for (auto c : aus) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    if (((b << 16) | a) != be32(&z[i])) return std::nullopt;
    return aus;
}

}  // namespace

std::optional<UiBitmap> png_lesen(std::string_view png) {
    static const std::uint8_t signatur[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto* p = reinterpret_cast<const std::uint8_t*>(png.data());
    const std::size_t n = png.size();
    if (n < 8 || std::memcmp(p, signatur, 8) != 0) return std::nullopt;
    UiBitmap bild;
    bool kopf = false, ende = false;
    std::vector<std::uint8_t> idat;
    for (std::size_t i = 8; i < n && !ende;) {
        if (i + 12 > n) return std::nullopt;
        std::uint32_t laenge = be32(p + i);
        if (laenge > n || i + 12 + laenge > n) return std::nullopt;
        const std::uint8_t* typ = p + i + 4;
        const std::uint8_t* daten = p + i + 8;
        if (crc32(typ, laenge + 4) != be32(daten + laenge)) return std::nullopt;
        std::string_view t(reinterpret_cast<const char*>(typ), 4);
        if (t == "IHDR") {
            if (laenge != 13 || kopf) return std::nullopt;
            bild.breite = be32(daten);
            bild.hoehe = be32(daten + 4);
            if (bild.breite == 0 || bild.hoehe == 0 || bild.breite > 4096 || bild.hoehe > 4096) return std::nullopt;
            if (daten[8] != 8 || daten[9] != 6 || daten[10] != 0 || daten[11] != 0 || daten[12] != 0)
                return std::nullopt;
            kopf = true;
        } else if (t == "IDAT") {
            if (!kopf) return std::nullopt;
            idat.insert(idat.end(), daten, daten + laenge);
        } else if (t == "IEND") {
            ende = true;
        } else if (!(typ[0] & 0x20)) {
            return std::nullopt;  // an unknown critical chunk
        }
        i += 12 + laenge;
    }
    if (!kopf || !ende) return std::nullopt;
    auto roh = entpacken(idat);
    const std::size_t zeile = std::size_t(bild.breite) * 4;
    if (!roh || roh->size() != bild.hoehe * (zeile + 1)) return std::nullopt;
    bild.rgba.resize(bild.hoehe * zeile);
    for (std::size_t y = 0; y < bild.hoehe; ++y) {
        const std::uint8_t filter = (*roh)[y * (zeile + 1)];
        const std::uint8_t* ein = roh->data() + y * (zeile + 1) + 1;
        std::uint8_t* z = bild.rgba.data() + y * zeile;
        const std::uint8_t* oben = y ? z - zeile : nullptr;
        for (std::size_t x = 0; x < zeile; ++x) {
            int a = x >= 4 ? z[x - 4] : 0, b = oben ? oben[x] : 0, c = (oben && x >= 4) ? oben[x - 4] : 0;
            int v;
            switch (filter) {
                case 0: v = 0; break;
                case 1: v = a; break;
                case 2: v = b; break;
                case 3: v = (a + b) / 2; break;
                case 4: {
                    int pp = a + b - c, pa = std::abs(pp - a), pb = std::abs(pp - b), pc = std::abs(pp - c);
                    v = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default: return std::nullopt;
            }
            z[x] = static_cast<std::uint8_t>(ein[x] + v);
        }
    }
    return bild;
}

}  // namespace sim
