// The package, read and unpacked in process from the bytes that were checked: libarchive reads
// the archive from memory, first its whole directory (every entry is judged before anything
// reaches the disk), then once more to write the entries into a folder held open, through
// calls that never follow a link.
#include <clocale>
#include <locale.h>
#include <map>
#include <memory>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include "ffi/datei.h"
#include "text.h"
#include "update.h"

namespace update {

namespace {

constexpr std::string_view BUNDLE = "Kavolind.app";
// Links followed one after the other while a link's target is resolved; a real bundle needs two
// or three (`Current` and a framework's top-level links).
constexpr int SPRUENGE_MAX = 40;

// libarchive converts a package's names between UTF-8 and the locale of the calling thread. In
// the "C" locale a process has until it sets one, a name outside ASCII ("Über.html") cannot be
// converted and reads as no name at all. While a package is read, this thread uses a UTF-8
// locale ("C.UTF-8" on Linux, "en_US.UTF-8" or "UTF-8" on macOS); the process's stays as it is.
class Utf8Gebietsschema {
public:
    Utf8Gebietsschema() {
        for (const char* name : {"C.UTF-8", "en_US.UTF-8", "UTF-8"})
            if ((neu_ = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr)))) break;
        if (neu_) alt_ = ::uselocale(neu_);
    }
    ~Utf8Gebietsschema() {
        if (!neu_) return;
        ::uselocale(alt_);
        ::freelocale(neu_);
    }
    Utf8Gebietsschema(const Utf8Gebietsschema&) = delete;
    Utf8Gebietsschema& operator=(const Utf8Gebietsschema&) = delete;

private:
    locale_t neu_ = nullptr;
    locale_t alt_ = nullptr;
};

struct Schliessen {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Archiv = std::unique_ptr<archive, Schliessen>;

std::string fehler_von(archive* a) {
    const char* t = archive_error_string(a);
    return text::utf8_ersetzt(t ? t : "unbekannter Fehler");
}

std::expected<Archiv, std::string> oeffnen(std::string_view paket) {
    Archiv a(archive_read_new());
    if (!a) return std::unexpected(std::string("Paket unlesbar (kein Speicher)"));
    // The central directory decides, as it does for every unpacking tool of the platform.
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_memory(a.get(), paket.data(), paket.size()) != ARCHIVE_OK)
        return std::unexpected(fmt::format("Paket unlesbar ({})", fehler_von(a.get())));
    return a;
}

// The next entry and its name as UTF-8, whatever the process's locale: names are stored as
// UTF-8 in the package, and a warning about converting them to the locale is no failure.
struct Kopf {
    archive_entry* e = nullptr;
    std::string name;
};
std::expected<std::optional<Kopf>, std::string> naechster(archive* a) {
    Kopf k;
    const int r = archive_read_next_header(a, &k.e);
    if (r == ARCHIVE_EOF) return std::nullopt;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return std::unexpected(fmt::format("Paket unlesbar ({})", fehler_von(a)));
    const char* roh = archive_entry_pathname_utf8(k.e);
    if (!roh) roh = archive_entry_pathname(k.e);
    if (!roh) return std::unexpected(std::string("Paket unlesbar (Eintrag ohne Namen)"));
    k.name = roh;
    return k;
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

std::string verbunden(const std::vector<std::string>& teile, std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) r += '/';
        r += teile[i];
    }
    return r;
}

using Verweise = std::map<std::string, std::string>;  // a link's path, its target

// Where a link's target leads: from the link's folder `ort`, part by part, every link already
// in the tree taken as the disk will take it. Nothing when the way leaves the bundle (even to
// come back) or needs more than `SPRUENGE_MAX` links.
std::optional<std::vector<std::string>> aufloesen(const Verweise& verweise, std::vector<std::string> ort,
                                                  std::string_view ziel, int& spruenge) {
    if (ziel.empty() || ziel.starts_with('/')) return std::nullopt;
    std::size_t start = 0;
    while (start <= ziel.size()) {
        auto ende = ziel.find('/', start);
        if (ende == std::string_view::npos) ende = ziel.size();
        const std::string_view t = ziel.substr(start, ende - start);
        start = ende + 1;
        if (t.empty() || t == ".") continue;
        if (t == "..") {
            if (ort.size() <= 1) return std::nullopt;
            ort.pop_back();
            continue;
        }
        ort.emplace_back(t);
        const auto it = verweise.find(verbunden(ort, ort.size()));
        if (it == verweise.end()) continue;
        if (++spruenge > SPRUENGE_MAX) return std::nullopt;
        ort.pop_back();
        auto weiter = aufloesen(verweise, ort, it->second, spruenge);
        if (!weiter) return std::nullopt;
        ort = std::move(*weiter);
    }
    return ort;
}

// The mode a file or folder gets: folders 0755, files 0755 when any execute bit is set, else
// 0644. Nothing of the owner's, group's or others' write bits is taken from the package.
unsigned modus_fuer(ArchivEintrag::Art art, unsigned roh) {
    if (art == ArchivEintrag::Art::Ordner) return 0755;
    return (roh & 0111) ? 0755 : 0644;
}

}  // namespace

std::expected<std::vector<ArchivEintrag>, std::string> archiv_pruefen(std::string_view paket, ArchivGrenzen grenzen) {
    const Utf8Gebietsschema utf8;
    auto geoeffnet = oeffnen(paket);
    if (!geoeffnet) return std::unexpected(geoeffnet.error());
    archive* a = geoeffnet->get();
    std::vector<ArchivEintrag> eintraege;
    std::map<std::string, ArchivEintrag::Art> arten;  // every path of the tree, folders made on the way too
    Verweise verweise;
    // Where the link at `pfad` leads, through the links known so far; nothing when outside.
    const auto drinnen = [&](const std::string& pfad, const std::string& ziel) {
        auto ort = *teile(pfad);
        ort.pop_back();
        int spruenge = 0;
        return aufloesen(verweise, ort, ziel, spruenge).has_value();
    };
    std::uint64_t bytes = 0;
    std::vector<char> puffer(64 * 1024);
    while (true) {
        auto kopf = naechster(a);
        if (!kopf) return std::unexpected(kopf.error());
        if (!*kopf) break;
        archive_entry* e = (*kopf)->e;
        const std::string& roh = (*kopf)->name;
        const std::string name = text::utf8_ersetzt(roh);
        if (eintraege.size() >= grenzen.eintraege)
            return std::unexpected(fmt::format("Paket hat mehr als {} Einträge", grenzen.eintraege));
        const auto unerlaubt = [&] { return std::unexpected(fmt::format("Paket enthält unerlaubten Eintrag „{}“", name)); };
        const auto p = teile(roh);
        if (!text::gueltiges_utf8(roh) || roh.starts_with('/') || !p || p->empty() || p->front() != BUNDLE)
            return unerlaubt();
        if (archive_entry_hardlink(e)) return unerlaubt();
        const auto ae_art = archive_entry_filetype(e);
        ArchivEintrag neu;
        neu.pfad = verbunden(*p, p->size());
        if (ae_art == AE_IFDIR) neu.art = ArchivEintrag::Art::Ordner;
        else if (ae_art == AE_IFREG) neu.art = ArchivEintrag::Art::Datei;
        else if (ae_art == AE_IFLNK) neu.art = ArchivEintrag::Art::Verweis;
        else return unerlaubt();
        if (neu.art != ArchivEintrag::Art::Ordner && p->size() < 2) return unerlaubt();
        const unsigned roh_modus = static_cast<unsigned>(archive_entry_perm(e));
        if (neu.art != ArchivEintrag::Art::Verweis && (roh_modus & 07000))
            return std::unexpected(fmt::format("Paket enthält unerlaubte Rechte „{}“", name));
        neu.modus = modus_fuer(neu.art, roh_modus);

        // Nothing lies behind a file or a link: every part above the entry is a folder, made
        // on the way when the package does not list it. A name is taken once (a folder may be
        // listed again).
        for (std::size_t n = 1; n < p->size(); ++n) {
            const auto [it, frisch] = arten.emplace(verbunden(*p, n), ArchivEintrag::Art::Ordner);
            if (it->second == ArchivEintrag::Art::Verweis)
                return std::unexpected(fmt::format("Paket enthält Eintrag hinter einem Verweis „{}“", name));
            if (it->second != ArchivEintrag::Art::Ordner) return unerlaubt();
        }
        const auto [it, frisch] = arten.emplace(neu.pfad, neu.art);
        if (!frisch && !(it->second == ArchivEintrag::Art::Ordner && neu.art == ArchivEintrag::Art::Ordner))
            return std::unexpected(fmt::format("Paket enthält „{}“ mehrfach", name));

        if (neu.art == ArchivEintrag::Art::Verweis) {
            const char* ziel = archive_entry_symlink_utf8(e);
            if (!ziel) ziel = archive_entry_symlink(e);
            if (!ziel || !text::gueltiges_utf8(ziel) || !drinnen(neu.pfad, ziel))
                return std::unexpected(fmt::format("Paket enthält Verweis aus der App heraus „{}“", name));
            neu.ziel = ziel;
            verweise.emplace(neu.pfad, neu.ziel);
        }
        if (neu.art == ArchivEintrag::Art::Datei) {
            // The size the directory states first, then the bytes as they inflate: a directory
            // that understates its sizes is caught while reading.
            if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0 &&
                static_cast<std::uint64_t>(archive_entry_size(e)) > grenzen.bytes - bytes)
                return std::unexpected(fmt::format("Paket entpackt größer als {} Bytes", grenzen.bytes));
            while (true) {
                const la_ssize_t n = archive_read_data(a, puffer.data(), puffer.size());
                if (n == 0) break;
                if (n < 0) return std::unexpected(fmt::format("Paket unlesbar ({})", fehler_von(a)));
                bytes += static_cast<std::uint64_t>(n);
                if (bytes > grenzen.bytes)
                    return std::unexpected(fmt::format("Paket entpackt größer als {} Bytes", grenzen.bytes));
            }
        }
        eintraege.push_back(std::move(neu));
    }

    // Each link was judged against the links before it; once more against all of them, so that
    // their order in the package changes nothing: a link whose way passes through a link that
    // comes later is followed as the disk would follow it.
    for (const auto& [pfad, ziel] : verweise)
        if (!drinnen(pfad, ziel))
            return std::unexpected(fmt::format("Paket enthält Verweis aus der App heraus „{}“", text::utf8_ersetzt(pfad)));
    return eintraege;
}

namespace {

// Folders held open while unpacking, each opened from its parent without following a link.
class Ordner {
public:
    explicit Ordner(int wurzel) : wurzel_(wurzel) {}
    ~Ordner() {
        for (auto& [pfad, fd] : offen_) ffi::datei::schliessen(fd);
    }
    Ordner(const Ordner&) = delete;
    Ordner& operator=(const Ordner&) = delete;

    // The folder of the path's first `n` parts, made (0755) when missing.
    std::expected<int, int> holen(const std::vector<std::string>& teile, std::size_t n) {
        if (n == 0) return wurzel_;
        const std::string schluessel = verbunden(teile, n);
        if (auto it = offen_.find(schluessel); it != offen_.end()) return it->second;
        auto eltern = holen(teile, n - 1);
        if (!eltern) return eltern;
        const std::string& name = teile[n - 1];
        auto fd = ffi::datei::ordner_oeffnen_in(*eltern, name);
        if (!fd && fd.error() == ENOENT) {
            if (auto r = ffi::datei::ordner_anlegen_in(*eltern, name); !r) return std::unexpected(r.error());
            fd = ffi::datei::ordner_oeffnen_in(*eltern, name);
            if (fd)
                if (auto r = ffi::datei::modus_setzen(*fd, 0755); !r) {
                    ffi::datei::schliessen(*fd);
                    return std::unexpected(r.error());
                }
        }
        if (!fd) return std::unexpected(fd.error());
        offen_.emplace(schluessel, *fd);
        return *fd;
    }

private:
    int wurzel_;
    std::map<std::string, int> offen_;
};

std::expected<void, int> datei_schreiben(archive* a, int ordner, const std::string& name, unsigned modus) {
    auto fd = ffi::datei::datei_anlegen_in(ordner, name);
    if (!fd) return std::unexpected(fd.error());
    const auto fertig = [&](std::expected<void, int> r) {
        ffi::datei::schliessen(*fd);
        return r;
    };
    std::vector<char> puffer(64 * 1024);
    while (true) {
        const la_ssize_t n = archive_read_data(a, puffer.data(), puffer.size());
        if (n == 0) break;
        if (n < 0) return fertig(std::unexpected(EIO));
        std::size_t geschrieben = 0;
        while (geschrieben < static_cast<std::size_t>(n)) {
            auto w = ffi::datei::schreiben(*fd, puffer.data() + geschrieben, static_cast<std::size_t>(n) - geschrieben);
            if (!w && w.error() == EINTR) continue;
            if (!w) return fertig(std::unexpected(w.error()));
            if (*w == 0) return fertig(std::unexpected(EIO));
            geschrieben += *w;
        }
    }
    // The mode exactly, whatever the file-creation mask.
    return fertig(ffi::datei::modus_setzen(*fd, modus));
}

}  // namespace

std::expected<void, std::string> entpacken(std::string_view paket, int ordner, ArchivGrenzen grenzen) {
    const Utf8Gebietsschema utf8;
    auto verzeichnis = archiv_pruefen(paket, grenzen);
    if (!verzeichnis) return std::unexpected(verzeichnis.error());
    auto geoeffnet = oeffnen(paket);
    if (!geoeffnet) return std::unexpected(geoeffnet.error());
    archive* a = geoeffnet->get();
    Ordner ordner_offen(ordner);
    for (const ArchivEintrag& soll : *verzeichnis) {
        auto kopf = naechster(a);
        if (!kopf) return std::unexpected(kopf.error());
        // The same bytes give the same directory; anything else is no package to unpack.
        if (!*kopf || *teile((*kopf)->name) != *teile(soll.pfad))
            return std::unexpected(std::string("Paket unlesbar (Verzeichnis verändert)"));
        const auto p = *teile(soll.pfad);
        const auto nicht_entpackbar = [&](int f) {
            return std::unexpected(fmt::format("Paket nicht entpackbar ({}: {})", text::utf8_ersetzt(soll.pfad),
                                               ffi::datei::fehlertext(f)));
        };
        if (soll.art == ArchivEintrag::Art::Ordner) {
            auto o = ordner_offen.holen(p, p.size());
            if (!o) return nicht_entpackbar(o.error());
            if (auto r = ffi::datei::modus_setzen(*o, soll.modus); !r) return nicht_entpackbar(r.error());
            continue;
        }
        auto eltern = ordner_offen.holen(p, p.size() - 1);
        if (!eltern) return nicht_entpackbar(eltern.error());
        if (soll.art == ArchivEintrag::Art::Verweis) {
            if (auto r = ffi::datei::verweis_anlegen_in(*eltern, p.back(), soll.ziel); !r)
                return nicht_entpackbar(r.error());
            continue;
        }
        if (auto r = datei_schreiben(a, *eltern, p.back(), soll.modus); !r) return nicht_entpackbar(r.error());
    }
    return {};
}

namespace {

std::expected<void, std::string> angleichen(int ordner, int tiefe) {
    const auto fehler = [](const std::string& name, int f) {
        return std::unexpected(fmt::format("Rechte nicht angleichbar ({}: {})", text::utf8_ersetzt(name),
                                           ffi::datei::fehlertext(f)));
    };
    if (tiefe > 256) return std::unexpected(std::string("Rechte nicht angleichbar (zu tief verschachtelt)"));
    auto namen = ffi::datei::eintraege(ordner);
    if (!namen) return fehler(".", namen.error());
    for (const auto& name : *namen) {
        auto a = ffi::datei::angaben_in(ordner, name);
        if (!a) return fehler(name, a.error());
        using Art = ffi::datei::Angaben::Art;
        if (a->art == Art::Verweis) continue;
        if (a->art == Art::Anderes) return fehler(name, EINVAL);
        auto fd = a->art == Art::Ordner ? ffi::datei::ordner_oeffnen_in(ordner, name)
                                        : ffi::datei::datei_oeffnen_in(ordner, name);
        if (!fd) return fehler(name, fd.error());
        const auto art = a->art == Art::Ordner ? ArchivEintrag::Art::Ordner : ArchivEintrag::Art::Datei;
        auto r = ffi::datei::modus_setzen(*fd, modus_fuer(art, a->modus));
        std::expected<void, std::string> innen;
        if (r && art == ArchivEintrag::Art::Ordner) innen = angleichen(*fd, tiefe + 1);
        ffi::datei::schliessen(*fd);
        if (!r) return fehler(name, r.error());
        if (!innen) return innen;
    }
    return {};
}

}  // namespace

std::expected<void, std::string> modi_angleichen(int ordner) { return angleichen(ordner, 0); }

}  // namespace update
