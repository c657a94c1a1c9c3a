#include "layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "ffi/datei.h"
#include "json_zahl.h"
#include "monitorliste.h"
#include "restore_lesen.h"
#include "snapshot.h"
#include "text.h"
#include "verlauf.h"

namespace layout {

namespace fs = std::filesystem;
using json = nlohmann::json;
using json_zahl::feld;

namespace {

// Larger files are refused instead of being read into memory: no layout comes near it.
constexpr std::uint64_t HOECHSTENS_BYTES = 64ull << 20;
// Deeper nesting is refused as a parse error: copying, comparing or writing such a value
// recurses once per level and would overflow the stack. A layout is about six levels deep.
constexpr int HOECHSTENS_EBENEN = 128;

std::string systemtext(int fehler) { return std::error_code(fehler, std::generic_category()).message(); }

std::string fehler(const fs::path& pfad, const std::string& text) {
    return fmt::format("{}: {}", pfad.string(), text);
}

// The file's name for messages (invalid UTF-8 replaced).
std::string name_von(const fs::path& pfad) { return text::utf8_ersetzt(pfad.filename().string()); }

LeseFehler lesefehler(const fs::path& pfad, int fehler) {
    const std::string grund = systemtext(fehler);
    if (fehler == ENOENT) return {LeseFehler::Art::Lesen, fmt::format("{} fehlt", name_von(pfad)), grund};
    if (fehler == EISDIR) return {LeseFehler::Art::Lesen, fmt::format("{} ist ein Ordner", name_von(pfad)), grund};
    return {LeseFehler::Art::Lesen, fmt::format("{} lässt sich nicht lesen: {}", name_von(pfad), grund), grund};
}

// "{name} ist {was}" as a failure to read the file's text.
LeseFehler nicht_lesbar(const fs::path& pfad, std::string was) {
    return {LeseFehler::Art::Lesen, fmt::format("{} ist {}", name_von(pfad), was), std::move(was)};
}

// "{name} ist beschädigt ({grund})" as a failure to parse the file's text.
LeseFehler zerlegt(const fs::path& pfad, std::string grund) {
    return {LeseFehler::Art::Zerlegen, fmt::format("{} ist beschädigt ({})", name_von(pfad), grund), std::move(grund)};
}

}  // namespace

// Only regular files are read: the file is opened without blocking, so a named pipe or a device
// in its place cannot hang the caller, and refused once its kind is known.
std::expected<std::string, LeseFehler> bytes_lesen(const fs::path& pfad) {
    auto fd = ffi::datei::oeffnen_lesen(pfad);
    if (!fd) return std::unexpected(lesefehler(pfad, fd.error()));
    const auto aufgeben = [&](LeseFehler f) {
        ffi::datei::schliessen(*fd);
        return std::unexpected(std::move(f));
    };
    auto angaben = ffi::datei::angaben(*fd);
    if (!angaben) return aufgeben(lesefehler(pfad, angaben.error()));
    using Art = ffi::datei::Angaben::Art;
    if (angaben->art != Art::Datei)
        return aufgeben(angaben->art == Art::Ordner ? lesefehler(pfad, EISDIR) : nicht_lesbar(pfad, "keine normale Datei"));
    if (angaben->groesse > HOECHSTENS_BYTES)
        return aufgeben(nicht_lesbar(pfad, fmt::format("zu groß ({} Bytes)", angaben->groesse)));
    std::string inhalt;
    char puffer[65536];
    for (;;) {
        auto n = ffi::datei::lesen(*fd, puffer, sizeof puffer);
        if (!n && n.error() == EINTR) continue;
        if (!n) return aufgeben(lesefehler(pfad, n.error()));
        if (*n == 0) break;
        inhalt.append(puffer, *n);
        if (inhalt.size() > HOECHSTENS_BYTES)
            return aufgeben(nicht_lesbar(pfad, fmt::format("zu groß (über {} Bytes)", HOECHSTENS_BYTES)));
    }
    ffi::datei::schliessen(*fd);
    return inhalt;
}

namespace {

std::expected<std::string, LeseFehler> lies_datei(const fs::path& pfad) {
    auto inhalt = bytes_lesen(pfad);
    if (inhalt && !text::gueltiges_utf8(*inhalt)) return std::unexpected(nicht_lesbar(pfad, "kein gültiges UTF-8"));
    return inhalt;
}

// The place of the damage from the reader's message, which names it as "line {}, column {}".
std::optional<std::string> stelle(std::string_view meldung) {
    unsigned long zeile = 0, spalte = 0;
    const auto pos = meldung.find("line ");
    if (pos != std::string_view::npos &&
        std::sscanf(std::string(meldung.substr(pos)).c_str(), "line %lu, column %lu", &zeile, &spalte) == 2)
        return fmt::format("Zeile {}, Spalte {}", zeile, spalte);
    return std::nullopt;
}

// The position of the first bracket that opens level `HOECHSTENS_EBENEN` + 1, outside strings;
// the parser judges everything else.
std::optional<std::string> zu_tief(std::string_view text) {
    int tiefe = 0;
    bool im_text = false, maskiert = false;
    std::size_t zeile = 1, spalte = 0;
    for (char c : text) {
        ++spalte;
        if (c == '\n') {
            ++zeile;
            spalte = 0;
        }
        if (im_text) {
            if (maskiert) maskiert = false;
            else if (c == '\\') maskiert = true;
            else if (c == '"') im_text = false;
        } else if (c == '"') {
            im_text = true;
        } else if (c == '[' || c == '{') {
            if (++tiefe > HOECHSTENS_EBENEN)
                return fmt::format("Zeile {}, Spalte {}", zeile, spalte);
        } else if (c == ']' || c == '}') {
            --tiefe;
        }
    }
    return std::nullopt;
}

std::string dateiname(std::string_view name) {
    std::string n = text::trim(name);
    for (char& c : n)
        if (c == '/' || c == ':' || c == '\\') c = '-';
    if (!n.empty() && n.front() == '.') n.front() = '_';
    return n + ".json";
}

std::size_t fensterzahl(const json& dokument) { return restore::window_count(dokument); }

// The name a profile file is listed under: its "profile" when that is a string with visible
// characters, else the file stem (nothing when the stem is not valid UTF-8).
std::optional<std::string> gelisteter_name(const json& dok, const fs::path& p) {
    if (const json& n = feld(dok, "profile"); n.is_string() && !text::trim(n.get<std::string>()).empty())
        return n.get<std::string>();
    std::string stamm = p.stem().string();
    if (!text::gueltiges_utf8(stamm)) return std::nullopt;
    return stamm;
}

// A snapshot that records windows but no display: the online display list could not be read.
bool ohne_monitore(const json& snap) {
    const json& w = feld(snap, "windows");
    return monitorliste::oder_leer(snap).empty() && w.is_array() && !w.empty();
}

}  // namespace

std::string zufallsname() {
    // 64 bits of the system's random source in 11 characters of [0-9A-Za-z_-].
    static constexpr char ZEICHEN[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_-";
    std::random_device quelle;
    std::uint64_t z = (static_cast<std::uint64_t>(quelle()) << 32) ^ quelle();
    std::string r;
    for (int i = 0; i < 11; ++i, z >>= 6) r += ZEICHEN[z & 63];
    return r;
}

fs::path support_dir() {
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : ".") / "Library" / "Application Support" / "Kavolind";
}

fs::path layout_path() { return support_dir() / "layout.json"; }

fs::path profile_path(std::string_view name) { return support_dir() / "profiles" / dateiname(name); }

std::expected<json, LeseFehler> lesen_mit_art(const fs::path& pfad) {
    auto inhalt = lies_datei(pfad);
    if (!inhalt) return std::unexpected(std::move(inhalt.error()));
    if (text::trim(*inhalt).empty()) {
        return std::unexpected(LeseFehler{LeseFehler::Art::Zerlegen, fmt::format("{} ist leer", name_von(pfad)), "leer"});
    }
    if (auto ort = zu_tief(*inhalt)) {
        return std::unexpected(LeseFehler{
            LeseFehler::Art::Zerlegen,
            fmt::format("{} ist beschädigt ({}): mehr als {} Ebenen verschachtelt", name_von(pfad), *ort,
                        HOECHSTENS_EBENEN),
            fmt::format("{}: mehr als {} Ebenen verschachtelt", *ort, HOECHSTENS_EBENEN)});
    }
    auto r = json_zahl::parse(*inhalt);
    if (!r) {
        if (auto ort = stelle(r.error())) return std::unexpected(zerlegt(pfad, *ort));
        return std::unexpected(LeseFehler{LeseFehler::Art::Zerlegen, fmt::format("{} ist beschädigt", name_von(pfad)),
                                          "ungültiges JSON"});
    }
    return std::move(*r);
}

std::expected<json, std::string> read(const fs::path& pfad) {
    auto r = lesen_mit_art(pfad);
    if (!r) return std::unexpected(std::move(r.error().text));
    return std::move(*r);
}

bool ist_layout(const json& d) {
    if (!d.is_object()) return false;
    auto w = d.find("windows");
    if (w == d.end() || !w->is_array()) return false;
    if (d.contains("displays") && !monitorliste::lesen(d)) return false;
    auto sp = d.find("spaces");
    return sp == d.end() || sp->is_array() || sp->is_string();
}

std::expected<void, std::string> write(const fs::path& pfad, const json& wert) {
    return atomar_schreiben(pfad, json_zahl::dump_sicher(wert));
}

std::expected<void, std::string> atomar_schreiben(const fs::path& pfad, std::string_view bytes) {
    const fs::path ordner = pfad.parent_path();
    if (!ordner.empty()) {
        if (auto r = ffi::datei::ordner_anlegen(ordner); !r)
            return std::unexpected(fehler(pfad, r.error() == ELOOP
                                                    ? fmt::format("{} ist ein Verweis, kein Ordner", ordner.string())
                                                    : ffi::datei::fehlertext(r.error())));
    }
    const std::string name = text::utf8_ersetzt(pfad.filename().string());
    // The temporary file has a name nobody can know beforehand and is created new: a link or a
    // file planted at a name the writer might use is never followed, truncated or removed.
    fs::path tmp;
    std::expected<int, ffi::datei::Fehler> fd;
    for (int versuch = 0; versuch < 16; ++versuch) {
        tmp = ordner / fmt::format(".{}.{}.tmp", name, zufallsname());
        fd = ffi::datei::oeffnen_neu(tmp);
        if (fd || fd.error() != EEXIST) break;
    }
    if (!fd) return std::unexpected(fehler(pfad, ffi::datei::fehlertext(fd.error())));
    auto aufgeben = [&](const std::string& text) {
        ffi::datei::schliessen(*fd);
        (void)ffi::datei::loeschen(tmp);
        return std::unexpected(fehler(pfad, text));
    };
    std::size_t geschrieben = 0;
    while (geschrieben < bytes.size()) {
        auto n = ffi::datei::schreiben(*fd, bytes.data() + geschrieben, bytes.size() - geschrieben);
        if (!n) {
            if (n.error() == EINTR) continue;
            return aufgeben(ffi::datei::fehlertext(n.error()));
        }
        if (*n == 0) return aufgeben("failed to write whole buffer");
        geschrieben += *n;
    }
    if (auto r = ffi::datei::voll_sichern(*fd); !r) return aufgeben(ffi::datei::fehlertext(r.error()));
    if (auto r = ffi::datei::umbenennen(tmp, pfad); !r) return aufgeben(ffi::datei::fehlertext(r.error()));
    ffi::datei::schliessen(*fd);
    // The new name should reach the disk too, or a power loss could bring back the old file.
    // The target is already the complete new file here, so a folder that cannot be flushed
    // (some file systems refuse it) is no failure of the write: at worst the old, equally
    // complete file returns.
    (void)ffi::datei::ordner_sichern(ordner);
    return {};
}

std::expected<json, std::string> load() { return read(layout_path()); }

std::expected<json, std::string> load_profile(std::string_view name) {
    auto datei = profil_datei(name);
    if (!datei) return std::unexpected(fmt::format("Profil „{}“ nicht gefunden", name));
    return read(*datei);
}

bool profile_exists(std::string_view name) { return profil_datei(name).has_value(); }

std::optional<fs::path> profil_datei(std::string_view name) {
    const std::string gesucht = text::trim(name);
    const fs::path eigene = profile_path(name);
    if (auto dok = read(eigene); dok && text::trim(gelisteter_name(*dok, eigene).value_or("")) == gesucht)
        return eigene;
    std::error_code ec;
    fs::directory_iterator it(support_dir() / "profiles", ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::path p = it->path();
            if (p.extension() != ".json" || p == eigene) continue;
            auto dok = read(p);
            if (dok && text::trim(gelisteter_name(*dok, p).value_or("")) == gesucht) return p;
        }
    }
    struct stat st {};
    if (::lstat(eigene.c_str(), &st) == 0) return eigene;
    return std::nullopt;
}

std::vector<ProfileInfo> list_profiles() {
    std::vector<ProfileInfo> r;
    std::error_code ec;
    fs::directory_iterator it(support_dir() / "profiles", ec);
    if (ec) return r;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path p = it->path();
        if (p.extension() != ".json") continue;
        auto dok = read(p);
        if (!dok) continue;
        ProfileInfo info;
        auto name = gelisteter_name(*dok, p);
        if (!name) continue;
        info.name = std::move(*name);
        if (const json& t = feld(*dok, "ts"); t.is_string()) info.ts = t.get<std::string>();
        info.fenster = fensterzahl(*dok);
        r.push_back(std::move(info));
    }
    std::vector<std::pair<std::string, ProfileInfo>> sortiert;
    sortiert.reserve(r.size());
    for (auto& i : r) sortiert.emplace_back(text::klein(i.name), std::move(i));
    std::ranges::stable_sort(sortiert, {}, &std::pair<std::string, ProfileInfo>::first);
    r.clear();
    for (auto& [_, i] : sortiert) r.push_back(std::move(i));
    return r;
}

std::expected<void, std::string> delete_profile(std::string_view name) {
    auto datei = profil_datei(name);
    if (!datei) return std::unexpected(fmt::format("Profil „{}“ nicht gefunden", name));
    if (auto r = ffi::datei::loeschen(*datei); !r)
        return std::unexpected(
            fmt::format("Profil „{}“ lässt sich nicht löschen: {}", name, ffi::datei::fehlertext(r.error())));
    return {};
}

std::optional<std::string> gleiche_datei_wie(std::string_view name) {
    auto dok = read(profile_path(name));
    if (!dok) return std::nullopt;
    const json& n = feld(*dok, "profile");
    if (!n.is_string()) return std::nullopt;
    std::string gespeichert = n.get<std::string>();
    if (gespeichert == text::trim(name)) return std::nullopt;
    return gespeichert;
}

std::optional<std::string> profilname_fehler(std::string_view name) {
    const std::string getrimmt = text::trim(name);
    if (getrimmt.empty()) return std::string("Profilname fehlt");
    if (getrimmt.size() > PROFILNAME_BYTES)
        return fmt::format("Profilname zu lang: höchstens {} Bytes, dieser hat {} (ä, ö, ü und ß zählen doppelt)",
                           PROFILNAME_BYTES, getrimmt.size());
    return std::nullopt;
}

std::expected<Gespeichert, std::string> save_profile(std::string_view name) {
    const std::string getrimmt = text::trim(name);
    if (auto f = profilname_fehler(getrimmt)) return std::unexpected(*f);
    // A profile listed under this name is overwritten in its own file, whatever that is called.
    fs::path ziel = profile_path(getrimmt);
    std::optional<std::size_t> bisher;
    if (auto datei = profil_datei(getrimmt); datei && *datei != ziel) {
        ziel = *datei;
    } else if (auto anderer = gleiche_datei_wie(getrimmt)) {
        return std::unexpected(fmt::format("„{}“ ergäbe dieselbe Datei wie das Profil „{}“", getrimmt, *anderer));
    }
    if (auto alt = read(ziel)) bisher = fensterzahl(*alt);
    json snap = snapshot::take("profil");
    const std::size_t n = fensterzahl(snap);
    if (ohne_monitore(snap)) return std::unexpected(std::string("Monitorliste nicht lesbar"));
    if (n == 0)
        return std::unexpected(bisher && *bisher > 0
                                   ? fmt::format("keine Fenster erfasst, das Profil mit {} Fenstern bleibt", *bisher)
                                   : std::string("keine Fenster erfasst"));
    snap["profile"] = getrimmt;
    if (auto r = write(ziel, snap); !r) return std::unexpected(r.error());
    return Gespeichert{std::move(snap), n};
}

std::vector<std::string> monitorsatz(const json& dokument) {
    std::vector<std::string> r;
    for (const auto& m : monitorliste::oder_leer(dokument))
        if (m.aktiv == true && m.uuid) r.push_back(*m.uuid);
    std::ranges::sort(r);
    const auto [anfang, ende] = std::ranges::unique(r);
    r.erase(anfang, ende);
    return r;
}

std::string satz_schluessel(const std::vector<std::string>& satz) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mische = [&h](unsigned char c) {
        h ^= c;
        h *= 0x100000001b3ull;
    };
    for (const auto& uuid : satz) {
        for (unsigned char c : uuid) mische(c);
        mische('\n');
    }
    return fmt::format("{:016x}", h);
}

fs::path saetze_ordner() { return support_dir() / "Monitorsaetze"; }

fs::path satz_pfad(const std::vector<std::string>& satz) {
    return saetze_ordner() / (satz_schluessel(satz) + ".json");
}

namespace {

// layout.json's bytes and document, when it reads as a layout.
struct Aktuelles {
    std::string bytes;
    json dokument;
};
std::optional<Aktuelles> aktuelles_layout() {
    auto b = lies_datei(layout_path());
    if (!b) return std::nullopt;
    auto d = json_zahl::parse(*b);
    if (!d || !ist_layout(*d)) return std::nullopt;
    return Aktuelles{std::move(*b), std::move(*d)};
}

// Before layout.json gets the layout of `neu`: the layout of another set in it goes to that
// set's file, byte for byte.
std::expected<void, std::string> beiseitelegen(const std::vector<std::string>& neu) {
    if (neu.empty()) return {};
    auto a = aktuelles_layout();
    if (!a) return {};
    const auto alt = monitorsatz(a->dokument);
    if (alt.empty() || alt == neu) return {};
    if (auto r = atomar_schreiben(satz_pfad(alt), a->bytes); !r)
        return std::unexpected(fmt::format("layout.json nicht für seine Monitore aufbewahrt: {}", r.error()));
    return {};
}

}  // namespace

std::expected<json, std::string> layout_des_satzes(const std::vector<std::string>& satz) {
    auto l = load();
    if (satz.empty() || (l && ist_layout(*l) && [&] {
            const auto s = monitorsatz(*l);
            return s.empty() || s == satz;
        }()))
        return l;
    return read(satz_pfad(satz));
}

std::expected<Satzwechsel, std::string> satz_uebernehmen(const std::vector<std::string>& satz) {
    if (satz.empty()) return Satzwechsel::Passt;
    if (auto a = aktuelles_layout()) {
        const auto s = monitorsatz(a->dokument);
        if (s.empty() || s == satz) return Satzwechsel::Passt;
    }
    auto b = lies_datei(satz_pfad(satz));
    if (!b) {
        if (b.error().grund == systemtext(ENOENT)) return Satzwechsel::Keins;
        return std::unexpected(b.error().text);
    }
    if (auto d = json_zahl::parse(*b); !d || !ist_layout(*d))
        return std::unexpected(fmt::format("{} ist kein gespeichertes Layout", satz_pfad(satz).filename().string()));
    if (auto r = beiseitelegen(satz); !r) return std::unexpected(r.error());
    if (auto r = atomar_schreiben(layout_path(), *b); !r) return std::unexpected(r.error());
    return Satzwechsel::Uebernommen;
}

namespace {

// Why the stored layout stays instead of a new snapshot with `neu` windows, if it does: the
// layout of the same set of monitors is the one compared with.
std::optional<std::string> grund_zu_behalten(const json& snap, std::size_t neu, bool schrumpf_pruefung) {
    // The stored layout matters only when the new one is empty or may have shrunk.
    if (neu > 0 && !schrumpf_pruefung) return std::nullopt;
    const auto alt = layout_des_satzes(monitorsatz(snap));
    const std::size_t vorher = alt ? fensterzahl(*alt) : 0;
    if (vorher == 0) return std::nullopt;
    if (neu == 0) return fmt::format("keine Fenster erfasst, der Stand mit {} Fenstern bleibt", vorher);
    if (2 * neu < vorher)
        return fmt::format("nur {} von {} Fenstern erfasst, die Apps schließen wohl schon", neu, vorher);
    return std::nullopt;
}

}  // namespace

std::expected<Sicherung, std::string> save_geprueft(std::string_view reason, bool schrumpf_pruefung) {
    json snap = snapshot::take(reason);
    const std::size_t neu = fensterzahl(snap);
    if (ohne_monitore(snap))
        return Sicherung{Sicherung::Behalten{"Monitorliste nicht lesbar, der gespeicherte Stand bleibt"}};
    if (auto grund = grund_zu_behalten(snap, neu, schrumpf_pruefung)) return Sicherung{Sicherung::Behalten{*grund}};
    // The layout it replaces goes into the history first, and the layout of another set of
    // monitors to that set's file; what cannot be kept is not replaced.
    if (auto r = verlauf::bewahren(); !r) return std::unexpected(r.error());
    if (auto r = beiseitelegen(monitorsatz(snap)); !r) return std::unexpected(r.error());
    if (auto r = write(layout_path(), snap); !r) return std::unexpected(r.error());
    return Sicherung{Sicherung::Gesichert{std::move(snap), neu}};
}

}  // namespace layout
