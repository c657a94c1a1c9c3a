/*
 * Keeps earlier versions of layout.json as files whose names are the only index: order, age and
 * reason are read back from the name, and every operation lists the folder afresh. `bewahren`
 * decides whether the current file is copied (`aufnehmen`) or moved (`beschaedigt_verschieben`);
 * both pick a free name, store the entry and then apply the bounds to the list including the new
 * name. `liste`, `laden` and `uebernehmen` work on entries already there. Failures come back as
 * German text for the user, except that a failed clean-up is only logged, because the entry itself
 * is already stored.
 */
#include "verlauf.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dateifehler.h"
#include "ffi/datei.h"
#include "ffi/laufzeit.h"
#include "json_zahl.h"
#include "layout.h"
#include "log.h"
#include "monitorliste.h"
#include "restore_lesen.h"
#include "text.h"
#include "zustandsdatei.h"

namespace verlauf {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::string_view ENDUNG = ".json";
constexpr std::size_t STEMPEL_LAENGE = 19;  // "2024-05-03T12-00-04"
// Entries of one stamp and reason at most (a name beyond is refused rather than overwriting).
constexpr unsigned HOECHSTE_NUMMER = 99;

bool ziffer(char c) { return c >= '0' && c <= '9'; }

// "DDDD-DD-DDTDD-DD-DD" with digits where the D stand.
bool stempel_form(std::string_view s) {
    constexpr std::string_view MUSTER = "DDDD-DD-DDTDD-DD-DD";
    if (s.size() != MUSTER.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (MUSTER[i] == 'D' ? !ziffer(s[i]) : s[i] != MUSTER[i]) return false;
    return true;
}

// Does no checking: callers pass only digits that were tested before, at most four of them, so the
// sum fits an int.
int zahl(std::string_view s) {
    int n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n;
}

// The local clock time now as a stamp.
std::string jetzt_stempel() { return zeit::lokal(ffi::wall_now(), "%Y-%m-%dT%H-%M-%S"); }

// The folder's entries; an absent folder has none. Other failures are the reader's text.
std::expected<std::vector<std::string>, std::string> namen_im_ordner() {
    auto n = ffi::datei::eintraege(ordner());
    if (!n) {
        // Before the first entry the folder does not exist yet, and that must not stop a save.
        if (n.error() == ENOENT) return std::vector<std::string>{};
        return std::unexpected(fmt::format("Verlauf: {}", dateifehler::deutsch(ffi::datei::fehlertext(n.error()))));
    }
    return std::move(*n);
}

// The entry's layout, when it reads as one.
std::optional<json> layout_von(const std::string& datei) {
    auto d = layout::read(ordner() / datei);
    // Unreadable and "not a layout" both become nothing, so callers comparing fingerprints treat
    // such an entry as different from any layout.
    if (!d || !layout::ist_layout(*d)) return std::nullopt;
    return std::move(*d);
}

// The first name of `n`'s stamp and reason that is free in `namen`; an entry of that name with
// the fingerprint `fp` already is the copy itself (nothing to write: the answer is empty).
std::expected<std::optional<std::string>, std::string> freier_name(Name n, const std::vector<std::string>& namen,
                                                                    const std::optional<std::string>& fp) {
    const std::set<std::string> da(namen.begin(), namen.end());
    // The number restarts at 1 whatever the caller set. With "… Sperren.json" and "… Sperren
    // (2).json" taken by other layouts, the answer is "… Sperren (3).json".
    for (n.nummer = 1; n.nummer <= HOECHSTE_NUMMER; ++n.nummer) {
        const std::string name = dateiname(n);
        if (!da.contains(name)) return std::optional<std::string>(name);
        // Without a fingerprint a taken name just leads to the next number, so the inner optional
        // is then never empty; `beschaedigt_verschieben` relies on this when it dereferences
        // twice.
        if (fp) {
            if (auto d = layout_von(name); d && fingerabdruck(*d) == *fp) return std::optional<std::string>();
        }
    }
    return std::unexpected(fmt::format("Verlauf: zu viele Einträge „{} {}“", n.stempel, n.grund));
}

// Applies the bounds to a folder that holds `namen`. Removal failures are logged; the layout that
// last came back completely stays, and nothing goes while the state file cannot say which it is.
void aufraeumen(const std::vector<std::string>& namen) {
    const auto weg = zu_loeschen(namen, jetzt_stempel());
    // The state file is read only when something would really be removed.
    if (weg.empty()) return;
    const auto zustand = zustandsdatei::laden();
    if (!zustand) {
        log(fmt::format("Verlauf nicht aufgeräumt: {}", zustand.error()));
        return;
    }
    for (const auto& name : weg) {
        if (zustand->vollstaendig) {
            // The fingerprint is taken from the entry's content, so every entry holding that
            // layout stays, whatever its name. An entry that cannot be read never matches and is
            // removed.
            if (auto d = layout_von(name); d && fingerabdruck(*d) == *zustand->vollstaendig) continue;
        }
        // ENOENT means the entry is already gone, which is the wanted result and not worth a log
        // line.
        if (auto r = ffi::datei::loeschen(ordner() / name); !r && r.error() != ENOENT)
            log(fmt::format("Verlauf: „{}“ nicht gelöscht: {}", name,
                            dateifehler::deutsch(ffi::datei::fehlertext(r.error()))));
    }
}

// Moves the unreadable layout.json into the history; `warum` says what is wrong with it.
std::expected<void, std::string> beschaedigt_verschieben(const std::string& warum) {
    const fs::path lp = layout::layout_path();
    // Joins both causes in one text: why layout.json is unreadable and why it could not be moved.
    // The error reaches the caller of `bewahren`, which must then leave layout.json alone.
    const auto nicht = [&](const std::string& grund) {
        return std::unexpected(fmt::format(
            "layout.json ist nicht lesbar ({}) und lässt sich nicht in den Verlauf legen: {}", warum, grund));
    };
    auto namen = namen_im_ordner();
    if (!namen) return nicht(namen.error());
    // The save's own time and reason cannot be read from a damaged file, so the stamp is the time
    // of the move.
    auto name = freier_name(Name{jetzt_stempel(), std::string(BESCHAEDIGT)}, *namen, std::nullopt);
    if (!name) return nicht(name.error());
    // `namen_im_ordner` reports an absent folder as empty, so the folder may still have to be made
    // before the rename.
    if (auto r = ffi::datei::ordner_anlegen(ordner()); !r)
        return nicht(dateifehler::deutsch(ffi::datei::fehlertext(r.error())));
    if (auto r = ffi::datei::umbenennen(lp, ordner() / **name); !r)
        return nicht(dateifehler::deutsch(ffi::datei::fehlertext(r.error())));
    log(fmt::format("layout.json war nicht lesbar ({}) und liegt jetzt im Verlauf: „{}“", warum, **name));
    // The list was read before the move; adding the name lets the bounds count the new entry
    // without listing the folder again.
    namen->push_back(**name);
    aufraeumen(*namen);
    return {};
}

// Copies the readable layout `dok` (the bytes `bytes` of layout.json) into the history.
std::expected<void, std::string> aufnehmen(const json& dok, const std::string& bytes) {
    auto namen = namen_im_ordner();
    if (!namen) return std::unexpected(namen.error());
    const std::string fp = fingerabdruck(dok);
    // A run of saves of the same desk is kept once, by its first save.
    if (const auto neu = neueste_zuerst(*namen); !neu.empty()) {
        // Only the newest entry is compared. Layouts A, A, B, A replaced one after the other leave
        // A, B, A: the second A is dropped, the last one is kept because B lies between.
        if (auto d = layout_von(neu.front()); d && fingerabdruck(*d) == fp) return {};
    }
    const json& ts = json_zahl::feld(dok, "ts");
    // The empty error only marks a "ts" that is not a string; its text is never shown. Both this
    // and a time that does not parse lead to the current time as the stamp.
    const auto z = ts.is_string() ? zeit::parse_rfc3339(ts.get<std::string>())
                                  : std::expected<zeit::Zeitpunkt, std::string>(std::unexpected(std::string()));
    const json& grund = json_zahl::feld(dok, "reason");
    // "2024-05-03T12:00:04+02:00" gives the stamp "2024-05-03T12-00-04", in the offset of the
    // save. A reason that is not a string is passed on as empty and becomes "unbekannt".
    const Name n{z ? stempel(*z) : jetzt_stempel(), grund_im_namen(grund.is_string() ? grund.get<std::string>() : "")};
    auto name = freier_name(n, *namen, fp);
    if (!name) return std::unexpected(name.error());
    // The entry of this name already holds the layout. This happens after `uebernehmen` of an
    // older entry: layout.json then carries that entry's time and reason, so its name comes up
    // again although it is not the newest.
    if (!*name) return {};
    // Writes the bytes as read, not the parsed document, so number formats and key order survive.
    if (auto r = layout::atomar_schreiben(ordner() / **name, bytes); !r)
        return std::unexpected(fmt::format("Verlauf: {}", dateifehler::ohne_pfad(r.error(), ordner() / **name)));
    namen->push_back(**name);
    aufraeumen(*namen);
    return {};
}

// Today and yesterday as local dates "YYYY-MM-DD".
std::pair<std::string, std::string> heute_gestern() {
    // Read once, so that both dates derive from the same instant even around midnight.
    const auto jetzt = ffi::wall_now();
    return {zeit::lokal(jetzt, "%Y-%m-%d"), zeit::lokal(jetzt - std::chrono::hours(24), "%Y-%m-%d")};
}

}  // namespace

fs::path ordner() { return layout::support_dir() / "Verlauf"; }

// ---- Names, bounds, fingerprint and titles ----

std::string dateiname(const Name& n) {
    // The first entry carries no number, and `name_lesen` refuses "(1)", so each entry has exactly
    // one spelling.
    if (n.nummer <= 1) return fmt::format("{} {}{}", n.stempel, n.grund, ENDUNG);
    return fmt::format("{} {} ({}){}", n.stempel, n.grund, n.nummer, ENDUNG);
}

// Takes the name apart from both ends: "2024-05-03T12-00-04 Sperren (2).json" loses the ending,
// gives the first 19 characters as stamp, then "2" from the brackets, and "Sperren" remains as the
// reason.
std::optional<Name> name_lesen(std::string_view d) {
    if (!d.ends_with(ENDUNG)) return std::nullopt;
    d.remove_suffix(ENDUNG.size());
    // Stamp, space and at least one character of reason; the size test comes first so that the
    // index is within the text.
    if (d.size() < STEMPEL_LAENGE + 2 || d[STEMPEL_LAENGE] != ' ') return std::nullopt;
    Name n;
    n.stempel = std::string(d.substr(0, STEMPEL_LAENGE));
    if (!stempel_form(n.stempel) || !sekunden(n.stempel)) return std::nullopt;
    std::string_view rest = d.substr(STEMPEL_LAENGE + 1);
    // A reason cannot end in ")" itself, since `grund_im_namen` turns brackets into "-"; a closing
    // bracket therefore must belong to a number.
    if (rest.ends_with(')')) {
        const auto auf = rest.rfind(" (");
        if (auf == std::string_view::npos) return std::nullopt;
        const std::string_view ziffern = rest.substr(auf + 2, rest.size() - auf - 3);
        // Two digits cover everything up to `HOECHSTE_NUMMER`. A leading zero is refused because
        // `dateiname` never writes one.
        if (ziffern.empty() || ziffern.size() > 2 || ziffern.front() == '0' || !std::ranges::all_of(ziffern, ziffer))
            return std::nullopt;
        n.nummer = static_cast<unsigned>(zahl(ziffern));
        if (n.nummer < 2) return std::nullopt;
        rest = rest.substr(0, auf);
    }
    n.grund = std::string(rest);
    // The reason must come out of `grund_im_namen` unchanged. Files that fail here are neither
    // listed nor removed by the bounds.
    if (n.grund.empty() || grund_im_namen(n.grund) != n.grund) return std::nullopt;
    return n;
}

std::string stempel(const zeit::Zeitpunkt& z) { return zeit::im_eigenen_versatz(z, "%Y-%m-%dT%H-%M-%S"); }

std::string grund_im_namen(std::string_view grund) {
    // Example: "Sperren: Büro (Nord)" becomes "Sperren- Büro -Nord-". The replacement goes byte by
    // byte, which leaves "ü" intact because the bytes of a multi-byte UTF-8 character are never
    // ASCII.
    std::string s = text::einzeilig(text::trim(grund));
    for (char& c : s)
        if (std::string_view("/\\:()\"*?<>|{}").find(c) != std::string_view::npos) c = '-';
    // Trimmed a second time because the cut can fall right behind a space.
    s = text::trim(text::kuerzen(s, GRUND_ZEICHEN));
    return s.empty() ? std::string("unbekannt") : s;
}

std::optional<std::int64_t> sekunden(std::string_view s) {
    if (!stempel_form(s)) return std::nullopt;
    using namespace std::chrono;
    const year_month_day tag{year{zahl(s.substr(0, 4))}, month{static_cast<unsigned>(zahl(s.substr(5, 2)))},
                             day{static_cast<unsigned>(zahl(s.substr(8, 2)))}};
    const int h = zahl(s.substr(11, 2)), m = zahl(s.substr(14, 2)), sek = zahl(s.substr(17, 2));
    // `stempel_form` checks digits only; here "2024-02-30" or an hour of 24 is refused.
    if (!tag.ok() || h > 23 || m > 59 || sek > 59) return std::nullopt;
    // "2024-05-03T12-00-04" is day 19846, so 19846 * 86400 + 43204 = 1714737604.
    return sys_days(tag).time_since_epoch().count() * 86400 + h * 3600 + m * 60 + sek;
}

std::vector<std::string> neueste_zuerst(const std::vector<std::string>& namen) {
    std::vector<std::pair<Name, std::string>> r;
    for (const auto& d : namen)
        if (auto n = name_lesen(d)) r.emplace_back(std::move(*n), d);
    // Stamps have a fixed width with leading zeros, so text order is time order. The number is
    // compared as a number, which puts (10) before (2); the full name settles equal stamps and
    // numbers so that the order is always the same.
    std::ranges::sort(r, [](const auto& a, const auto& b) {
        return std::tie(a.first.stempel, a.first.nummer, a.second) > std::tie(b.first.stempel, b.first.nummer, b.second);
    });
    std::vector<std::string> aus;
    aus.reserve(r.size());
    for (auto& [_, d] : r) aus.push_back(std::move(d));
    return aus;
}

std::vector<std::string> zu_loeschen(const std::vector<std::string>& namen, std::string_view jetzt) {
    const auto sortiert = neueste_zuerst(namen);
    const auto j = sekunden(jetzt);
    std::vector<std::string> weg;
    // With 53 entries, positions 0 to 9 are never looked at, 10 to 49 go only by age, and 50 to 52
    // go whatever their age.
    for (std::size_t i = MINDESTENS; i < sortiert.size(); ++i) {
        if (i >= HOECHSTENS) {
            weg.push_back(sortiert[i]);
            continue;
        }
        // Dereferenced without a test because `neueste_zuerst` returns only names that
        // `name_lesen` accepts.
        const auto s = sekunden(name_lesen(sortiert[i])->stempel);
        // Exactly 30 days (2592000 seconds) still stays. A stamp in the future gives a negative
        // age and stays too, and if `jetzt` is no valid stamp the age rule removes nothing.
        if (j && s && *j - *s > HOECHSTENS_TAGE * 86400) weg.push_back(sortiert[i]);
    }
    return weg;
}

std::string fingerabdruck(const json& layout) {
    json ohne = layout;
    // Erasing by key throws on anything but an object, so other documents are hashed as they are.
    // Key order in the source text has no influence, since nlohmann::json keeps object keys
    // sorted.
    if (ohne.is_object()) {
        ohne.erase("ts");
        ohne.erase("reason");
    }
    // FNV-1a, 64 bits: the same on every machine and in every version of the program.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : json_zahl::dump_sicher(ohne)) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // The state file stores this text and `aufraeumen` compares it, so a change to the hash or to
    // the dumped text would make the kept layout unrecognisable.
    return fmt::format("{:016x}", h);
}

// Cuts at fixed positions, so the stamp must have the full form; names from `name_lesen` do.
std::string zeit_titel(const Name& n, std::string_view heute, std::string_view gestern) {
    const std::string_view s = n.stempel;
    const std::string_view tag = s.substr(0, 10);
    const std::string uhr = fmt::format("{}:{}", s.substr(11, 2), s.substr(14, 2));
    if (tag == heute) return "Heute " + uhr;
    if (tag == gestern) return "Gestern " + uhr;
    return fmt::format("{}.{}.{} {}", s.substr(8, 2), s.substr(5, 2), s.substr(0, 4), uhr);
}

std::string menue_titel(const Name& n, std::size_t fenster, std::size_t monitore, std::string_view heute,
                        std::string_view gestern) {
    std::string t = fmt::format("{} · {} · {} Fenster", zeit_titel(n, heute, gestern), n.grund, fenster);
    if (monitore > 0) t += fmt::format(" auf {} Monitor{}", monitore, monitore == 1 ? "" : "en");
    return t;
}

// ---- Effects ----

std::expected<void, std::string> bewahren() {
    const fs::path lp = layout::layout_path();
    auto fd = ffi::datei::oeffnen_lesen(lp);
    if (!fd) {
        if (fd.error() == ENOENT) return {};
        return beschaedigt_verschieben(dateifehler::deutsch(ffi::datei::fehlertext(fd.error())));
    }
    const auto angaben = ffi::datei::angaben(*fd);
    // The descriptor serves only to learn the kind of file; the readers below open the path
    // themselves.
    ffi::datei::schliessen(*fd);
    // A folder or a pipe in its place holds no layout; the writer meets it.
    if (angaben && angaben->art != ffi::datei::Angaben::Art::Datei) return {};
    // Read twice on purpose: the bytes are what gets stored, the document supplies fingerprint,
    // time and reason. A failure of either moves the file away with that reader's reason.
    auto bytes = layout::bytes_lesen(lp);
    if (!bytes) return beschaedigt_verschieben(bytes.error().grund);
    auto dok = layout::lesen_mit_art(lp);
    if (!dok) return beschaedigt_verschieben(dok.error().grund);
    if (!layout::ist_layout(*dok)) return beschaedigt_verschieben("kein gespeichertes Layout");
    return aufnehmen(*dok, *bytes);
}

std::vector<Eintrag> liste(std::size_t hoechstens) {
    auto namen = namen_im_ordner();
    // The menu still gets one line: an entry without a file name whose title and error are the
    // failure text.
    if (!namen) return {Eintrag{"", namen.error(), namen.error()}};
    const auto [heute, gestern] = heute_gestern();
    std::vector<Eintrag> r;
    for (const auto& d : neueste_zuerst(*namen)) {
        // Tested before reading, so no more files are opened than the menu shows. Unreadable
        // entries count towards the limit as well.
        if (r.size() == hoechstens) break;
        const Name n = *name_lesen(d);
        auto dok = layout::read(ordner() / d);
        if (dok && !layout::ist_layout(*dok)) dok = std::unexpected(fmt::format("{} ist kein gespeichertes Layout", d));
        if (!dok) {
            r.push_back({d, fmt::format("{} · {}: nicht lesbar, übersprungen", zeit_titel(n, heute, gestern), n.grund),
                         dok.error()});
            continue;
        }
        const auto monitore = std::ranges::count(monitorliste::oder_leer(*dok), std::optional<bool>(true),
                                                 &monitorliste::Monitor::aktiv);
        r.push_back({d, menue_titel(n, restore::window_count(*dok), static_cast<std::size_t>(monitore), heute, gestern),
                     std::nullopt});
    }
    return r;
}

std::expected<json, std::string> laden(std::string_view datei) {
    auto n = name_lesen(datei);
    // The name must read and write back identically. As a reason cannot contain "/", the name can
    // only denote a file directly in `ordner()`.
    if (!n || dateiname(*n) != datei)
        return std::unexpected(fmt::format("„{}“ ist kein Eintrag des Verlaufs", text::einzeilig(datei)));
    auto d = layout::read(ordner() / std::string(datei));
    if (!d) return std::unexpected(d.error());
    if (!layout::ist_layout(*d)) return std::unexpected(fmt::format("{} ist kein gespeichertes Layout", datei));
    return std::move(*d);
}

std::expected<void, std::string> uebernehmen(std::string_view datei) {
    auto n = name_lesen(datei);
    if (!n || dateiname(*n) != datei)
        return std::unexpected(fmt::format("„{}“ ist kein Eintrag des Verlaufs", text::einzeilig(datei)));
    // Read before `bewahren`, because its clean-up may remove this very entry when the new one
    // pushes it over the bounds. An unreadable entry also ends here with layout.json untouched.
    auto bytes = layout::bytes_lesen(ordner() / std::string(datei));
    if (!bytes) return std::unexpected(bytes.error().text);
    // If the current layout.json could not be kept, it is not overwritten.
    if (auto r = bewahren(); !r) return r;
    if (auto r = layout::atomar_schreiben(layout::layout_path(), *bytes); !r)
        return std::unexpected(dateifehler::ohne_pfad(r.error(), layout::layout_path()));
    return {};
}

}  // namespace verlauf
