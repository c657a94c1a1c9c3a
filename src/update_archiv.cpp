// The package's directory, read with libarchive before ditto unpacks it: what the archive would
// write must stay inside the new bundle, and its size is bounded before it reaches the disk.
#include <memory>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "text.h"
#include "update.h"

namespace update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view BUNDLE = "Kavolind.app";

struct Schliessen {
    void operator()(archive* a) const { archive_read_free(a); }
};

std::string fehler_von(archive* a) {
    const char* t = archive_error_string(a);
    return text::utf8_ersetzt(t ? t : "unbekannter Fehler");
}

// The path's parts without empty and "." parts; nothing when a part is "..".
std::optional<std::vector<std::string>> teile(std::string_view pfad) {
    std::vector<std::string> r;
    std::size_t start = 0;
    while (start <= pfad.size()) {
        auto ende = pfad.find('/', start);
        if (ende == std::string_view::npos) ende = pfad.size();
        const std::string_view t = pfad.substr(start, ende - start);
        if (t == "..") return std::nullopt;
        if (!t.empty() && t != ".") r.emplace_back(t);
        start = ende + 1;
    }
    return r;
}

// True when the link at `eintrag` (its parts) with `ziel` resolves inside the bundle.
bool verweis_innen(const std::vector<std::string>& eintrag, std::string_view ziel) {
    if (ziel.empty() || ziel.starts_with('/')) return false;
    std::vector<std::string> ort(eintrag.begin(), eintrag.end() - 1);
    std::size_t start = 0;
    while (start <= ziel.size()) {
        auto ende = ziel.find('/', start);
        if (ende == std::string_view::npos) ende = ziel.size();
        const std::string_view t = ziel.substr(start, ende - start);
        if (t == "..") {
            // Leaving the bundle's own folder, even to come back, is outside.
            if (ort.size() <= 1) return false;
            ort.pop_back();
        } else if (!t.empty() && t != ".") {
            ort.emplace_back(t);
        }
        start = ende + 1;
    }
    return !ort.empty() && ort.front() == BUNDLE;
}

}  // namespace

std::expected<void, std::string> archiv_pruefen(const fs::path& paket, ArchivGrenzen grenzen) {
    std::unique_ptr<archive, Schliessen> a(archive_read_new());
    if (!a) return std::unexpected(std::string("Paket unlesbar (kein Speicher)"));
    // The central directory decides, as it does for the unpacking tool.
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_filename(a.get(), paket.c_str(), 64 * 1024) != ARCHIVE_OK)
        return std::unexpected(fmt::format("Paket unlesbar ({})", fehler_von(a.get())));
    std::size_t anzahl = 0;
    std::uint64_t bytes = 0;
    std::vector<char> puffer(64 * 1024);
    while (true) {
        archive_entry* e = nullptr;
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return std::unexpected(fmt::format("Paket unlesbar ({})", fehler_von(a.get())));
        if (++anzahl > grenzen.eintraege)
            return std::unexpected(fmt::format("Paket hat mehr als {} Einträge", grenzen.eintraege));
        const char* roh = archive_entry_pathname(e);
        const std::string name = text::utf8_ersetzt(roh ? roh : "");
        const auto unerlaubt = [&] { return std::unexpected(fmt::format("Paket enthält unerlaubten Eintrag „{}“", name)); };
        const auto p = teile(roh ? roh : "");
        if (!roh || std::string_view(roh).starts_with('/') || !p || p->empty() || p->front() != BUNDLE)
            return unerlaubt();
        if (archive_entry_hardlink(e)) return unerlaubt();
        const auto art = archive_entry_filetype(e);
        if (art == AE_IFLNK) {
            const char* ziel = archive_entry_symlink(e);
            if (p->size() < 2 || !ziel || !verweis_innen(*p, ziel))
                return std::unexpected(fmt::format("Paket enthält Verweis aus der App heraus „{}“", name));
            continue;
        }
        if (art == AE_IFDIR) continue;
        if (art != AE_IFREG || p->size() < 2) return unerlaubt();
        // The size the directory states first, then the bytes as they inflate: a directory
        // that understates its sizes is caught while reading.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0 &&
            static_cast<std::uint64_t>(archive_entry_size(e)) > grenzen.bytes - bytes)
            return std::unexpected(fmt::format("Paket entpackt größer als {} Bytes", grenzen.bytes));
        while (true) {
            const la_ssize_t n = archive_read_data(a.get(), puffer.data(), puffer.size());
            if (n == 0) break;
            if (n < 0) return std::unexpected(fmt::format("Paket unlesbar ({})", fehler_von(a.get())));
            bytes += static_cast<std::uint64_t>(n);
            if (bytes > grenzen.bytes)
                return std::unexpected(fmt::format("Paket entpackt größer als {} Bytes", grenzen.bytes));
        }
    }
    return {};
}

}  // namespace update
