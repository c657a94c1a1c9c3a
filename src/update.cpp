/*
 * Finds the newest published release, tidies its change notes and keeps the updater's state file.
 * A search tries the download server's latest.json first and asks the release API when fetching,
 * parsing or judging that answer fails; both answers end up as the same `Version`. Addresses pass
 * `adresse_pruefen` before they reach curl or a `Version`, and commands go through `ausfuehren`,
 * which turns every failure into one error text. The host names and curl's time limit are
 * unguarded globals read anew at each call, so they must be set before a search starts.
 */
#include "update.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ffi/prozess.h"
#include "json_zahl.h"
#include "layout.h"
#include "text.h"

#ifndef KAVOLIND_DOWNLOAD_HOST
// A definition passed in by the build wins over this default.
#define KAVOLIND_DOWNLOAD_HOST "downloads.orvensk.de"
#endif
#ifndef KAVOLIND_RELEASE_HOST
#define KAVOLIND_RELEASE_HOST "git.orvensk.de:3443"
#endif

namespace update {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string DOWNLOAD_HOST = KAVOLIND_DOWNLOAD_HOST;
std::string RELEASE_HOST = KAVOLIND_RELEASE_HOST;

std::string basis_adresse() { return fmt::format("https://{}/kavolind/", DOWNLOAD_HOST); }

std::string api_adresse() {
    return fmt::format("https://{}/api/v1/repos/tolmar/Kavolind-Releases/releases/latest", RELEASE_HOST);
}

std::string CURL_MAX_ZEIT = "300";

// The time limit is written out a second time here; it has to stay equal to the initial value of
// `CURL_MAX_ZEIT` above.
void zuruecksetzen() {
    DOWNLOAD_HOST = KAVOLIND_DOWNLOAD_HOST;
    RELEASE_HOST = KAVOLIND_RELEASE_HOST;
    CURL_MAX_ZEIT = "300";
}

std::expected<void, std::string> adresse_pruefen(std::string_view adresse) {
    // Control characters, spaces and quotes never belong in an address: curl would send them
    // on or split at them. Everything else that is not plain ASCII is refused too.
    const bool sauber = std::ranges::all_of(adresse, [](char c) {
        // `char` may be signed, which would make the bytes of a UTF-8 letter negative. As unsigned
        // values they are 0x80 or more and fail the upper bound.
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && c != '"' && c != '\\';
    });
    if (!adresse.starts_with("https://") || adresse.size() == 8 || !sauber)
        return std::unexpected(fmt::format("unerwartete Adresse „{}“", adresse));
    return {};
}

// "-f" turns an HTTP error status into a failed exit, so an error page is not taken for an answer.
// "-sS" drops the progress display but keeps the error message, which `ausfuehren` reads from
// standard error. Callers append their own options and the address behind these.
std::vector<std::string> curl_argumente(std::uint64_t max_bytes) {
    return {"-q", "-fsSL", "--proto", "=https", "--proto-redir", "=https",
            "--max-redirs", std::to_string(UMLEITUNGEN_MAX), "--connect-timeout", "15",
            "--max-time", CURL_MAX_ZEIT, "--max-filesize", std::to_string(max_bytes)};
}

namespace {

std::string kurzname(std::string_view programm) {
    auto p = programm.rfind('/');
    return std::string(p == std::string_view::npos ? programm : programm.substr(p + 1));
}

// curl ends on its own after 300 s; the runner's own limit only catches a hung tool.
constexpr auto CURL_LIMIT = std::chrono::seconds(330);

}  // namespace

std::expected<std::string, std::string> ausfuehren(const Befehl& b) {
    const std::string name = kurzname(b.programm);
    auto r = ffi::prozess::ausfuehren(b.programm, b.argumente,
                                      ffi::prozess::Grenzen{b.zeitlimit, b.ausgabe_max, b.ausgabe_datei});
    if (!r) return std::unexpected(fmt::format("{}: {}", name, r.error()));
    // Both limits are looked at before the exit status, so a command ended for passing one is
    // reported with that reason. Dereferencing `ausgabe_max` relies on the runner raising this
    // flag only when a bound was given.
    if (r->ausgabe_ueberschritten)
        return std::unexpected(fmt::format("{}: Ausgabe größer als {} Bytes", name, *b.ausgabe_max));
    if (r->zeit_ueberschritten)
        return std::unexpected(fmt::format(
            "{}: Zeitüberschreitung nach {:g} s", name,
            std::chrono::duration<double>(b.zeitlimit).count()));
    if (r->status != 0) {
        std::string fehler = text::trim(text::utf8_ersetzt(r->fehler));
        // With nothing on standard error the status has to explain the failure: a negative one
        // becomes "signal", 22 becomes "exit status: 22".
        if (fehler.empty())
            fehler = r->status < 0 ? std::string("signal") : fmt::format("exit status: {}", r->status);
        // curl and others already name themselves in their messages ("curl: (7) …"): once is enough.
        if (fehler.starts_with(name + ": ")) return std::unexpected(std::move(fehler));
        return std::unexpected(fmt::format("{}: {}", name, fehler));
    }
    return std::move(r->ausgabe);
}

namespace {

std::expected<std::string, std::string> json_holen(const std::string& adresse) {
    if (auto a = adresse_pruefen(adresse); !a) return std::unexpected(a.error());
    // curl bounds a body whose length the server announces; the runner bounds every other one.
    Befehl b{"/usr/bin/curl", curl_argumente(JSON_MAX_BYTES), CURL_LIMIT, JSON_MAX_BYTES};
    // The address stands directly behind "--url", so curl takes it as that option's value.
    b.argumente.insert(b.argumente.end(), {"-H", "Accept: application/json", "--url", adresse});
    return ausfuehren(b);
}

std::expected<json, std::string> lesbar(const std::string& body) {
    auto j = json_zahl::parse(body);
    if (!j) return std::unexpected(fmt::format("Antwort unlesbar: {}", j.error()));
    return j;
}

// The pointer refers into `j` and is valid only while that value lives unchanged. A missing key
// and a value of another type both give null, so callers treat them alike.
const std::string* als_text(const json& j, std::string_view key) {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// A missing key or a non-boolean such as the text "true" counts as false.
bool ist_wahr(const json& j, std::string_view key) {
    if (!j.is_object()) return false;
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

// `zerlegen` serves only as a format test here; the text is returned as published, so a leading
// "v" survives.
std::expected<std::string, std::string> version_lesen(const json& j, std::string_view key) {
    const std::string* v = als_text(j, key);
    if (!v) return std::unexpected(std::string("Antwort ohne Version"));
    if (!zerlegen(*v)) return std::unexpected(fmt::format("unbekanntes Versionsformat „{}“", *v));
    return *v;
}

}  // namespace

std::expected<Version, std::string> aus_latest(const json& j) {
    auto version = version_lesen(j, "version");
    if (!version) return std::unexpected(version.error());
    const std::string* b = als_text(j, "basis");
    const std::string basis = b ? *b : basis_adresse();
    // The path is appended to `basis` without a separator, hence the required slash at its end.
    if (!adresse_pruefen(basis) || !basis.ends_with("/"))
        return std::unexpected(fmt::format("unerwartete Adresse „{}“", basis));
    const json* eintrag = nullptr;
    if (auto it = j.find("dateien"); it != j.end() && it->is_array())
        for (const json& d : *it)
            if (const std::string* n = als_text(d, "name"); n && *n == PAKET) {
                // The first entry with the package's name decides; a later duplicate is not looked
                // at.
                eintrag = &d;
                break;
            }
    const std::string* pfad = eintrag ? als_text(*eintrag, "pfad") : nullptr;
    if (!pfad) return std::unexpected(fmt::format("Version {} enthält keine Datei {}", *version, PAKET));
    // The path must stay relative to `basis`. ".." is refused anywhere, even inside a name such as
    // "a..b", and checking the joined address also catches spaces and quotes in the path.
    if (pfad->starts_with("/") || pfad->find("..") != std::string::npos ||
        pfad->find("://") != std::string::npos || !adresse_pruefen(basis + *pfad))
        return std::unexpected(fmt::format("unerwarteter Pfad „{}“", *pfad));
    const std::string* notizen = als_text(j, "aenderungen");
    // The checksum's address is derived from the package's by its suffix, whereas `aus_release`
    // looks it up as an asset of its own.
    return Version{*version, aenderungen(notizen ? *notizen : ""), basis + *pfad, basis + *pfad + ".sha256"};
}

std::expected<std::optional<Version>, std::string> aus_release(const json& j) {
    // An empty optional is a success without a release, so `neueste` passes it on as no update and
    // not as an error.
    if (ist_wahr(j, "draft") || ist_wahr(j, "prerelease")) return std::optional<Version>{};
    auto tag = version_lesen(j, "tag_name");
    if (!tag) return std::unexpected(tag.error());
    auto adresse = [&](const std::string& name) -> std::expected<std::string, std::string> {
        if (auto it = j.find("assets"); it != j.end() && it->is_array())
            for (const json& a : *it)
                if (const std::string* n = als_text(a, "name"); n && *n == name) {
                    const std::string* u = als_text(a, "browser_download_url");
                    // An asset without a text address ends the search and is reported like a
                    // missing file.
                    if (!u) break;
                    if (auto ok = adresse_pruefen(*u); !ok) return std::unexpected(ok.error());
                    return *u;
                }
        return std::unexpected(fmt::format("Version {} enthält keine Datei {}", *tag, name));
    };
    auto paket = adresse(std::string(PAKET));
    if (!paket) return std::unexpected(paket.error());
    auto summe = adresse(std::string(PAKET) + ".sha256");
    if (!summe) return std::unexpected(summe.error());
    const std::string* body = als_text(j, "body");
    return std::optional<Version>{Version{*tag, aenderungen(body ? *body : ""), *paket, *summe}};
}

std::expected<std::optional<Version>, std::string> neueste() {
    std::string e1;
    // Names declared in these conditions stay in scope in the later branches, so each step uses
    // the result of the one before. Whichever step fails first leaves its text in `e1`.
    if (auto body = json_holen(basis_adresse() + "latest.json"); !body) {
        e1 = body.error();
    } else if (auto j = lesbar(*body); !j) {
        e1 = j.error();
    } else if (auto v = aus_latest(*j); !v) {
        e1 = v.error();
    } else {
        return std::optional<Version>{std::move(*v)};
    }
    auto body = json_holen(api_adresse());
    // Only when the second request fails too are both reasons shown; once the API has answered,
    // `e1` is dropped.
    if (!body) return std::unexpected(fmt::format("Update-Server nicht erreichbar ({}; Gitea: {})", e1, body.error()));
    auto j = lesbar(*body);
    if (!j) return std::unexpected(j.error());
    return aus_release(*j);
}

std::optional<std::vector<std::uint64_t>> zerlegen(std::string_view eingabe) {
    std::string t = text::trim(eingabe);
    std::string_view s = t;
    while (s.starts_with('v')) s.remove_prefix(1);
    // Everything from the first "-" or "+" is cut off: "v1.2.3-beta" gives 1, 2, 3 and so compares
    // equal to "1.2.3".
    s = s.substr(0, s.find_first_of("-+"));
    std::vector<std::uint64_t> zahlen;
    while (true) {
        auto punkt = s.find('.');
        std::string_view teil = s.substr(0, punkt);
        // An empty part refuses the whole text, which covers "", "1..2" and "1.".
        if (teil.empty() || !std::ranges::all_of(teil, [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::uint64_t n = 0;
        auto [ende, ec] = std::from_chars(teil.data(), teil.data() + teil.size(), n);
        // A number too large for 64 bits is reported through `ec` and makes the version unreadable
        // instead of wrapping round.
        if (ec != std::errc() || ende != teil.data() + teil.size()) return std::nullopt;
        zahlen.push_back(n);
        if (punkt == std::string_view::npos) break;
        s.remove_prefix(punkt + 1);
    }
    return zahlen;
}

bool neuer(std::string_view a, std::string_view b) {
    auto x = zerlegen(a);
    auto y = zerlegen(b);
    // An unreadable version on either side means not newer. Otherwise parts compare as numbers:
    // 1.10 is newer than 1.9, and 1.2.0 is newer than 1.2.
    if (!x || !y) return false;
    // Lexicographic order with a longer list after its own prefix: exactly the rule wanted.
    return *x > *y;
}

namespace {

bool neue_zeile(std::string_view zeile) {
    if (zeile.starts_with("- ") || zeile.starts_with("* ") || zeile.starts_with("#")) return true;
    std::size_t i = 0;
    while (i < zeile.size() && zeile[i] >= '0' && zeile[i] <= '9') ++i;
    return i > 0 && zeile.substr(i).starts_with(". ");
}

}  // namespace

std::string aenderungen(std::string_view notizen) {
    // The heading is cut off with all that follows. The search includes the line break before it,
    // so notes that begin with this heading are not cut.
    if (auto p = notizen.find("\n## Enthaltene Dateien"); p != std::string_view::npos)
        notizen = notizen.substr(0, p);
    std::string t = text::trim(notizen);
    std::string ohne;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '`') continue;
        // Only pairs of asterisks are dropped; a single one stays because it may mark a list item.
        // "**Neu:** `x`" becomes "Neu: x".
        if (t[i] == '*' && i + 1 < t.size() && t[i + 1] == '*') {
            ++i;
            continue;
        }
        ohne += t[i];
    }
    std::string aus;
    bool erste = true;
    bool vorige_leer = false;
    std::size_t start = 0;
    // Joins wrapped lines again and keeps paragraphs and list items apart: "- a", "  b", "- c"
    // become "- a b" and "- c". Empty notes still pass through once and give an empty text.
    while (start <= ohne.size()) {
        auto ende = ohne.find('\n', start);
        if (ende == std::string::npos) ende = ohne.size();
        std::string zeile = text::trim(std::string_view(ohne).substr(start, ende - start));
        start = ende + 1;
        const bool leer = zeile.empty();
        if (erste) {
            aus = zeile;
        } else if (leer || vorige_leer || neue_zeile(zeile)) {
            aus += '\n';
            aus += zeile;
        } else {
            aus += ' ';
            aus += zeile;
        }
        erste = false;
        // Remembered so that the text after a blank line opens a new paragraph instead of being
        // joined on with a space.
        vorige_leer = leer;
        if (ende == ohne.size()) break;
    }
    // Measured after the tidying, so removed marks do not use up the limit; the ellipsis is added
    // on top of the shortened text.
    if (text::zeichen(aus) > NOTIZEN_MAX) return fmt::format("{} …", text::kuerzen(aus, NOTIZEN_MAX));
    return aus;
}

fs::path stand_pfad() { return layout::support_dir() / "update.json"; }

Stand stand_laden() {
    Stand s;
    auto j = layout::read(stand_pfad());
    if (!j || !j->is_object()) return s;
    // Each field is read on its own, so one with a wrong type falls back to its default without
    // losing the others.
    if (auto it = j->find("auto_aus"); it != j->end() && it->is_boolean()) s.auto_aus = it->get<bool>();
    if (auto it = j->find("letzte_pruefung"); it != j->end())
        s.letzte_pruefung = json_zahl::als_i64(*it).value_or(0);
    if (const std::string* u = als_text(*j, "uebersprungen")) s.uebersprungen = *u;
    return s;
}

// The skipped version goes through the JSON writer for its quotes and escapes. An unset one is
// written as null, which `stand_laden` reads back as unset because it is not a text.
std::string stand_text(const Stand& s) {
    // Written by hand: the key order is fixed and not the sorted order of the JSON value.
    return fmt::format("{{\n  \"auto_aus\": {},\n  \"letzte_pruefung\": {},\n  \"uebersprungen\": {}\n}}",
                       s.auto_aus, s.letzte_pruefung,
                       s.uebersprungen ? json_zahl::dump_sicher(json(*s.uebersprungen)) : std::string("null"));
}

void stand_sichern(const Stand& s) {
    // The overload with an error code reports failure without throwing; if the folder cannot be
    // made, the write below is still tried.
    std::error_code ec;
    fs::create_directories(layout::support_dir(), ec);  // 0777 before the file-creation mask
    (void)layout::atomar_schreiben(stand_pfad(), stand_text(s));
}

}  // namespace update
