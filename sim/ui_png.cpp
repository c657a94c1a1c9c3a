// The toolkit's PNG reading (see ui.h): what NSBitmapImageRep would accept, decoded by libpng
// into 8-bit RGBA.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "sim/ui.h"

namespace sim {

namespace {

struct Quelle {
    const png_byte* daten;
    std::size_t groesse;
    std::size_t stelle;
};

void lesen(png_structp png, png_bytep ziel, std::size_t n) {
    auto* q = static_cast<Quelle*>(png_get_io_ptr(png));
    if (n > q->groesse - q->stelle) png_error(png, "zu kurz");
    std::memcpy(ziel, q->daten + q->stelle, n);
    q->stelle += n;
}

void fehler(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void warnung(png_structp, png_const_charp) {}

// Reads the whole file into `bild`, up to and including IEND, so that every chunk's CRC and
// the zlib stream with its checksum are checked. libpng leaves by longjmp on any error: this
// frame holds nothing that needs a destructor.
bool dekodieren(png_structp png, png_infop info, UiBitmap& bild) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, 4096, 4096);  // larger images are beyond the simulated menu bar
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int durchgaenge = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    bild.breite = png_get_image_width(png, info);
    bild.hoehe = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(bild.breite) * 4) return false;
    bild.rgba.assign(std::size_t(bild.breite) * bild.hoehe * 4, 0);
    for (int d = 0; d < durchgaenge; ++d)
        for (std::uint32_t y = 0; y < bild.hoehe; ++y)
            png_read_row(png, bild.rgba.data() + std::size_t(y) * bild.breite * 4, nullptr);
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

std::string png_schreiben(const UiBitmap& bild) {
    if (bild.breite == 0 || bild.hoehe == 0 || bild.rgba.size() != std::size_t(bild.breite) * bild.hoehe * 4) return {};
    png_image b{};
    b.version = PNG_IMAGE_VERSION;
    b.width = bild.breite;
    b.height = bild.hoehe;
    b.format = PNG_FORMAT_RGBA;
    png_alloc_size_t groesse = 0;
    if (!png_image_write_to_memory(&b, nullptr, &groesse, 0, bild.rgba.data(), 0, nullptr)) return {};
    std::string aus(groesse, '\0');
    if (!png_image_write_to_memory(&b, aus.data(), &groesse, 0, bild.rgba.data(), 0, nullptr)) return {};
    aus.resize(groesse);
    return aus;
}

std::optional<UiBitmap> png_lesen(std::string_view png) {
    Quelle q{reinterpret_cast<const png_byte*>(png.data()), png.size(), 0};
    if (png.size() < 8 || png_sig_cmp(q.daten, 0, 8) != 0) return std::nullopt;
    png_structp leser = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fehler, warnung);
    if (!leser) return std::nullopt;
    png_infop info = png_create_info_struct(leser);
    if (!info) {
        png_destroy_read_struct(&leser, nullptr, nullptr);
        return std::nullopt;
    }
    png_set_read_fn(leser, &q, lesen);
    UiBitmap bild;
    const bool gelesen = dekodieren(leser, info, bild);
    png_destroy_read_struct(&leser, &info, nullptr);
    if (!gelesen) return std::nullopt;
    return bild;
}

}  // namespace sim
