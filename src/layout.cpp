#include "layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "ffi/datei.h"
#include "json_zahl.h"
#include "restore_lesen.h"
#include "snapshot.h"
#include "text.h"

namespace layout {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::atomic<std::uint64_t> ZAEHLER{0};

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

std::expected<std::string, std::string> lies_datei(const fs::path& pfad) {
    int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(fehler(pfad, systemtext(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return std::unexpected(fehler(pfad, systemtext(e)));
    }
    if (static_cast<std::uint64_t>(st.st_size) > HOECHSTENS_BYTES) {
        ::close(fd);
        return std::unexpected(fehler(pfad, fmt::format("Datei zu groß ({} Bytes)", st.st_size)));
    }
    std::string inhalt;
    char puffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, puffer, sizeof puffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return std::unexpected(fehler(pfad, systemtext(e)));
        }
        if (n == 0) break;
        inhalt.append(puffer, static_cast<std::size_t>(n));
        if (inhalt.size() > HOECHSTENS_BYTES) {
            ::close(fd);
            return std::unexpected(fehler(pfad, fmt::format("Datei zu groß (über {} Bytes)", HOECHSTENS_BYTES)));
        }
    }
    ::close(fd);
    if (!text::gueltiges_utf8(inhalt)) return std::unexpected(fehler(pfad, "stream did not contain valid UTF-8"));
    return inhalt;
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
                return fmt::format("[json.exception.parse_error.101] parse error at line {}, column {}: "
                                   "syntax error while parsing value - nesting deeper than {} levels",
                                   zeile, spalte, HOECHSTENS_EBENEN);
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

const json* feld(const json& o, const char* key) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

std::size_t fensterzahl(const json& dokument) { return restore::windows_of(dokument).size(); }

}  // namespace

fs::path support_dir() {
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : ".") / "Library" / "Application Support" / "Kavolind";
}

fs::path layout_path() { return support_dir() / "layout.json"; }

fs::path profile_path(std::string_view name) { return support_dir() / "profiles" / dateiname(name); }

std::expected<json, std::string> read(const fs::path& pfad) {
    auto inhalt = lies_datei(pfad);
    if (!inhalt) return std::unexpected(inhalt.error());
    if (auto fehler = zu_tief(*inhalt)) return std::unexpected(std::move(*fehler));
    return json_zahl::parse(*inhalt);
}

std::expected<void, std::string> write(const fs::path& pfad, const json& wert) {
    return atomar_schreiben(pfad, json_zahl::dump_sicher(wert));
}

std::expected<void, std::string> atomar_schreiben(const fs::path& pfad, std::string_view bytes) {
    const fs::path ordner = pfad.parent_path();
    if (!ordner.empty()) {
        if (auto r = ffi::datei::ordner_anlegen(ordner); !r)
            return std::unexpected(fehler(pfad, ffi::datei::fehlertext(r.error())));
    }
    const std::string name = text::utf8_ersetzt(pfad.filename().string());
    const fs::path tmp =
        ordner / fmt::format(".{}.{}-{}.tmp", name, static_cast<long>(::getpid()), ZAEHLER.fetch_add(1));

    auto fd = ffi::datei::oeffnen_neu(tmp);
    if (!fd) {
        (void)ffi::datei::loeschen(tmp);
        return std::unexpected(fehler(pfad, ffi::datei::fehlertext(fd.error())));
    }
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
    auto r = read(profile_path(name));
    if (!r) return std::unexpected(fmt::format("Profil „{}“ nicht gefunden", name));
    return r;
}

bool profile_exists(std::string_view name) {
    struct stat st {};
    return ::stat(profile_path(name).c_str(), &st) == 0;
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
        if (const json* n = feld(*dok, "profile"); n && n->is_string()) {
            info.name = n->get<std::string>();
        } else {
            std::string stamm = p.stem().string();
            if (!text::gueltiges_utf8(stamm)) continue;
            info.name = std::move(stamm);
        }
        if (const json* t = feld(*dok, "ts"); t && t->is_string()) info.ts = t->get<std::string>();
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
    if (auto r = ffi::datei::loeschen(profile_path(name)); !r)
        return std::unexpected(fmt::format("Profil „{}“: {}", name, ffi::datei::fehlertext(r.error())));
    return {};
}

std::optional<std::string> gleiche_datei_wie(std::string_view name) {
    auto dok = read(profile_path(name));
    if (!dok) return std::nullopt;
    const json* n = feld(*dok, "profile");
    if (!n || !n->is_string()) return std::nullopt;
    std::string gespeichert = n->get<std::string>();
    if (gespeichert == text::trim(name)) return std::nullopt;
    return gespeichert;
}

std::expected<Gespeichert, std::string> save_profile(std::string_view name) {
    const std::string getrimmt = text::trim(name);
    if (getrimmt.empty()) return std::unexpected("Profilname fehlt");
    if (auto anderer = gleiche_datei_wie(getrimmt))
        return std::unexpected(fmt::format("„{}“ ergäbe dieselbe Datei wie das Profil „{}“", getrimmt, *anderer));
    json snap = snapshot::take("profil");
    snap["profile"] = getrimmt;
    if (auto r = write(profile_path(getrimmt), snap); !r) return std::unexpected(r.error());
    const std::size_t n = fensterzahl(snap);
    return Gespeichert{std::move(snap), n};
}

std::expected<Sicherung, std::string> save_geprueft(std::string_view reason, bool schrumpf_pruefung) {
    json snap = snapshot::take(reason);
    const std::size_t neu = fensterzahl(snap);
    if (auto alt = load()) {
        const std::size_t vorher = fensterzahl(*alt);
        if (vorher > 0) {
            if (neu == 0)
                return Sicherung{Sicherung::Behalten{
                    fmt::format("keine Fenster erfasst, der Stand mit {} Fenstern bleibt", vorher)}};
            if (schrumpf_pruefung && 2 * neu < vorher)
                return Sicherung{Sicherung::Behalten{
                    fmt::format("nur {} von {} Fenstern erfasst, die Apps schließen wohl schon", neu, vorher)}};
        }
    }
    if (auto r = write(layout_path(), snap); !r) return std::unexpected(r.error());
    return Sicherung{Sicherung::Gesichert{std::move(snap), neu}};
}

}  // namespace layout
