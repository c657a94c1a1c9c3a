/*
 * Interprets the simulator's script language: a line of text becomes words, the first word picks
 * an entry in a command table, and the entry's function acts on the simulated Mac, its user
 * interface or the program under test. Failures travel back as text in std::expected, are printed
 * below the echoed line and are kept in a bounded list for the end of the run. Time is virtual, so
 * commands that must wait drive the runtime until a condition holds or a limit passes. World data
 * is read and changed under Welt::sperre(), user interface data under ui_.sperre(), and the locks
 * are held in short scopes. start() has to run before script lines, because it notes where this
 * run's log begins and launches the program.
 */
#include "sim/skript.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <climits>
#include <limits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/bedienung.h"
#include "sim/datei.h"
#include "sim/gesichert.h"
#include "sim/hotkeys.h"
#include "sim/stoerungsarten.h"
#include "sim/laufzeit.h"
#include "sim/prozess.h"
#include "ffi/prozess.h"
#include "sim/ui.h"
#include "sim/ui_aktionen.h"
#include "sim/ui_bild.h"
#include "sim/panels.h"
#include "sim/release_server.h"
#include "sim/webfenster.h"

using namespace std::chrono_literals;

namespace sim {

namespace {

// The simulator's own output files (not files of the program).
std::expected<void, std::string> schreibe_datei(const std::string& pfad, const std::string& bytes) {
    // An open that fails leaves the stream in a failed state and the later write does nothing, so
    // the one check after close() covers opening, writing and flushing alike.
    std::ofstream f(pfad, std::ios::binary);
    f << bytes;
    // A full device refuses only when the buffer is written out.
    f.close();
    if (!f) return std::unexpected(pfad + ": nicht schreibbar");
    return {};
}

// Splits a script line into words; "…" quotes keep spaces; # starts a comment.
std::vector<std::string> woerter(std::string_view zeile) {
    // Two flags carry the state: in says that a quote is open, hat that a word has begun. hat is
    // needed beside akt because "" is a word with no characters. Quotes may sit inside a word, so
    // a"b c"d gives the single word ab cd. There is no escape for a quote character, and a quote
    // left open runs to the end of the line.
    std::vector<std::string> w;
    std::string akt;
    bool in = false, hat = false;
    for (char c : zeile) {
        if (c == '"') {
            in = !in;
            hat = true;
        } else if (!in && c == '#') {
            // Outside quotes a # ends the line even in the middle of a word: a#b gives the word a,
            // which is still pushed after the loop. A # that belongs to a title has to be quoted.
            break;
        } else if (!in && (c == ' ' || c == '\t' || c == '\r')) {
            if (hat) w.push_back(std::move(akt));
            // After the move akt holds an unspecified value; clear() makes it a defined empty
            // string for the next word.
            akt.clear();
            hat = false;
        } else {
            akt += c;
            hat = true;
        }
    }
    // The last word has no blank behind it to trigger the push in the loop.
    if (hat) w.push_back(std::move(akt));
    return w;
}

// A whole number in decimal; none for anything else.
std::optional<std::int64_t> ganzzahl(std::string_view t) {
    // strtoll needs a terminated string, which a string_view does not promise, hence the copy.
    // errno is set to 0 first because strtoll touches it only on failure and an old ERANGE would
    // otherwise reject a good number.
    std::string s(t);
    char* ende = nullptr;
    errno = 0;
    const long long z = std::strtoll(s.c_str(), &ende, 10);
    // For an empty string strtoll converts nothing and *ende is already the terminator, so
    // emptiness needs its own test. For 12x, *ende is x and the word is refused; a value outside
    // long long is refused through ERANGE rather than clamped.
    if (s.empty() || *ende != '\0' || errno == ERANGE) return std::nullopt;
    return z;
}

// A decimal number as a person types it: optional sign, digits with an optional point and
// exponent. strtod alone would also take hexadecimal ("0x10"), "inf", "nan" and leading blanks.
bool dezimal(std::string_view t) {
    // A filter in front of strtod, not a full parser. It looks at the first character after the
    // sign and then at the character set, so 1-2, 1e and a lone point pass here. The callers
    // refuse them afterwards, because strtod stops before the end of such a text.
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    if (i >= t.size() || !(std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.')) return false;
    return t.find_first_not_of("0123456789.eE+-") == std::string_view::npos;
}

// Gives a finite number or nothing, so callers can compare and convert the result without thinking
// of NaN. A text such as 1e999 passes the filter but overflows to infinity in strtod and is
// refused by isfinite.
std::optional<double> zahl(std::string_view t) {
    std::string s(t);
    char* ende = nullptr;
    if (!dezimal(s)) return std::nullopt;
    double z = std::strtod(s.c_str(), &ende);
    if (s.empty() || *ende != '\0' || !std::isfinite(z)) return std::nullopt;
    return z;
}

// A window's frame from four words: finite numbers, width and height at least one point (a
// frame a broken application reports belongs in `app-verhalten … meldet-rahmen`).
std::expected<CGRect, std::string> fensterrahmen(std::string_view befehl, const std::vector<std::string>& w,
                                                 std::size_t ab) {
    // Reads the words ab to ab + 3 without a bounds check. The command table guarantees them:
    // fenster-neu has exactly six arguments and passes 3, fenster has at least five and passes 2.
    auto x = zahl(w[ab]), y = zahl(w[ab + 1]), bw = zahl(w[ab + 2]), bh = zahl(w[ab + 3]);
    if (!x || !y || !bw || !bh) return std::unexpected(fmt::format("{}: X Y B H sind endliche Zahlen", befehl));
    if (*bw < 1 || *bh < 1)
        return std::unexpected(fmt::format("{}: Breite und Höhe mindestens 1, nicht {} × {}", befehl, w[ab + 2], w[ab + 3]));
    return CGRect{*x, *y, *bw, *bh};
}

}  // namespace

// Splits the text at the first character that cannot belong to a number and scales by the unit
// behind it. For 500ms the split is at 3, the number 500 and the factor 0.001, which gives half a
// second. A number without a unit means seconds; an unknown unit or a negative value gives
// nothing.
std::optional<ffi::Dauer> dauer_aus_text(std::string_view t) {
    std::string s(t);
    char* ende = nullptr;
    // find_first_not_of returns npos when no unit follows. min turns that into the length of the
    // text, so the substr for the unit below yields an empty view instead of throwing.
    const auto einheit = std::min(s.find_first_not_of("0123456789.eE+-"), s.size());
    const std::string zahlteil = s.substr(0, einheit);
    if (!dezimal(zahlteil)) return std::nullopt;
    const double z = std::strtod(zahlteil.c_str(), &ende);
    if (*ende != '\0' || !std::isfinite(z) || z < 0) return std::nullopt;
    std::string_view e = std::string_view(s).substr(einheit);
    double faktor = 1;
    if (e.empty() || e == "s") faktor = 1;
    else if (e == "ms") faktor = 0.001;
    else if (e == "m" || e == "min") faktor = 60;
    else if (e == "h") faktor = 3600;
    else return std::nullopt;
    // Tested before the conversion, so duration_cast sees a bounded value; a product that
    // overflows to infinity is caught here too. Exactly 365 days, such as 8760h, still passes.
    if (z * faktor > 365.0 * 24 * 3600) return std::nullopt;  // beyond a year: a typing error
    return std::chrono::duration_cast<ffi::Dauer>(std::chrono::duration<double>(z * faktor));
}



namespace {

using Ergebnis = std::expected<void, std::string>;

// "an" (or nothing) / "aus".
std::expected<bool, std::string> an_aus(std::string_view name, std::optional<std::string_view> wert) {
    // A missing word counts as switching on, which lets a script write just the name of the fault.
    if (!wert || *wert == "an") return true;
    if (*wert == "aus") return false;
    return std::unexpected(fmt::format("{}: „an“ oder „aus“ erwartet, nicht „{}“", name, *wert));
}

// "a,b,c" as a list of words; "aus" is the empty list.
std::vector<std::string> liste(std::string_view wert) {
    // Empty parts are dropped, so a,,b and a,b, both give a and b. Callers that need a fixed
    // number of parts have to check the size themselves.
    std::vector<std::string> r;
    if (wert == "aus") return r;
    std::size_t start = 0;
    for (;;) {
        const auto komma = wert.find(',', start);
        auto teil = wert.substr(start, komma == std::string_view::npos ? std::string_view::npos : komma - start);
        if (!teil.empty()) r.emplace_back(teil);
        if (komma == std::string_view::npos) return r;
        // At most the length of the text, even when the comma is the last character, so the next
        // substr stays in range and produces an empty part.
        start = komma + 1;
    }
}

// The plain on/off faults by their script names.
bool* flagge(Welt& w, Bedienung& b, std::string_view name) {
    // Returns the address of the switch inside w or b, so the pointer lives as long as they do and
    // writing through it changes the simulation directly. Faults that take a value, such as
    // sichere-eingabe, end in nullptr and are handled by stoerung_setzen. A new on/off fault needs
    // a line here as well as its row in STOERUNGSARTEN.
    if (name == "kurzbefehl-aus") return &b.stoerungen.kurzbefehl_aus;
    if (name == "bildschirm-gesperrt") return &b.stoerungen.bildschirm_gesperrt;
    if (name == "nicht-vertraut") return &b.stoerungen.nicht_vertraut;
    if (name == "vertrauen-veraltet") return &b.stoerungen.vertrauen_veraltet;
    if (name == "mc-oeffnet-nicht") return &b.stoerungen.mc_oeffnet_nicht;
    if (name == "mc-schliesst-nicht") return &b.stoerungen.mc_schliesst_nicht;
    if (name == "mc-knopf-tut-nichts") return &b.stoerungen.mc_knopf_tut_nichts;
    if (name == "skylight-fehlt") return &w.stoerungen.skylight_fehlt;
    if (name == "fensterliste-fehlt") return &w.stoerungen.fensterliste_fehlt;
    if (name == "online-liste-fehlt") return &w.stoerungen.online_liste_fehlt;
    if (name == "aktive-liste-fehlt") return &w.stoerungen.aktive_liste_fehlt;
    if (name == "spaces-unserialisierbar") return &w.stoerungen.spaces_unserialisierbar;
    if (name == "support-schreibgeschuetzt") return &w.stoerungen.support_schreibgeschuetzt;
    if (name == "spaces-neu-anordnen") return &w.spaces_neu_anordnen;
    if (name == "rekonfiguration-in-schueben") return &w.rekonfiguration_in_schueben;
    if (name == "bildschirmaufnahme") return &w.bildschirmaufnahme;
    return nullptr;
}

// The names of the fault table, for the message on an unknown one.
std::string bekannte_stoerungen() {
    std::string r;
    for (const auto& a : STOERUNGSARTEN) r += (r.empty() ? "" : ", ") + std::string(a.name);
    return r;
}

}  // namespace

// Gives code outside this file the same lookup. Null means that the name is unknown or belongs to
// a fault with a value, so test the result before writing through it.
bool* stoerungs_schalter(Welt& w, Bedienung& b, std::string_view name) { return flagge(w, b, name); }

// Works in three stages: the name must be in STOERUNGSARTEN, then the plain switches are tried
// through flagge, then the faults that carry a value. Values are checked completely before
// anything is stored, so an error leaves the earlier setting in force. No lock is taken here; the
// script command holds Welt::sperre() around the call.
std::expected<void, std::string> stoerung_setzen(Welt& w, Bedienung& b, std::string_view name,
                                                 std::optional<std::string_view> wert) {
    if (std::ranges::find(STOERUNGSARTEN, name, &Stoerungsart::name) == STOERUNGSARTEN.end())
        return std::unexpected(fmt::format("unbekannte Störung {} (bekannt: {})", name, bekannte_stoerungen()));
    if (bool* f = flagge(w, b, name)) {
        auto an = an_aus(name, wert);
        if (!an) return std::unexpected(an.error());
        *f = *an;
        return {};
    }
    if (name == "sichere-eingabe") {
        // The holder: a bundle id or a pid; "aus" releases it.
        if (!wert) return std::unexpected("sichere-eingabe: BUNDLE, pid oder „aus“ erwartet");
        if (*wert == "aus") {
            b.stoerungen.sichere_eingabe.reset();
            return {};
        }
        // A running application's bundle id is tried before the text is read as a number. Its pid
        // is stored, not the bundle, so the fault does not follow the application to a new pid by
        // itself.
        if (auto* a = w.app_mit_bundle(*wert)) {
            b.stoerungen.sichere_eingabe = a->pid;
            return {};
        }
        auto pid = zahl(*wert);
        // zahl yields a double, so the range and the whole-number test come before the cast: 12.5
        // is refused, 1e3 is taken as 1000. Whether a process with this pid exists is not asked.
        if (!pid || *pid < 0 || *pid > INT32_MAX || *pid != std::floor(*pid))
            return std::unexpected(fmt::format("sichere-eingabe: keine App und keine pid: {}", *wert));
        b.stoerungen.sichere_eingabe = static_cast<std::int32_t>(*pid);
        return {};
    }
    if (name == "display-schlaeft-weiter") {
        if (!wert) return std::unexpected("display-schlaeft-weiter: UUID[,UUID…] oder „aus“ erwartet");
        // The ids are gathered in a local set and moved over at the end, so one unknown UUID
        // leaves the old set untouched. The word aus becomes an empty list and thereby an empty
        // set, which needs no branch of its own.
        std::set<std::uint32_t> ids;
        for (const auto& uuid : liste(*wert)) {
            const Display* d = w.display_mit_uuid(uuid);
            if (!d) return std::unexpected(fmt::format("display-schlaeft-weiter: kein Display mit UUID {}", uuid));
            ids.insert(d->id);
        }
        b.stoerungen.bleibt_schlafend = std::move(ids);
        return {};
    }
    if (name == "display-tausch") {
        // Two displays trade their UUIDs at the next plug or wake of either.
        if (!wert) return std::unexpected("display-tausch: UUID,UUID oder „aus“ erwartet");
        if (*wert == "aus") {
            w.uuid_tausch.reset();
            return {};
        }
        const auto uuids = liste(*wert);
        // The size test must come first, since it is what makes uuids[0] and uuids[1] valid. A
        // display cannot be swapped with itself.
        if (uuids.size() != 2 || uuids[0] == uuids[1])
            return std::unexpected(fmt::format("display-tausch: zwei verschiedene UUIDs erwartet: {}", *wert));
        for (const auto& u : uuids)
            if (!w.display_mit_uuid(u)) return std::unexpected(fmt::format("display-tausch: kein Display mit UUID {}", u));
        w.uuid_tausch = std::pair{uuids[0], uuids[1]};
        return {};
    }
    if (name == "fehlende-funktionen") {
        if (!wert) return std::unexpected("fehlende-funktionen: NAME[,NAME…] oder „aus“ erwartet");
        auto namen = liste(*wert);
        // Replaces the whole set, so names from an earlier call are gone unless they are repeated.
        // The names are stored as typed; a misspelled one is not reported.
        w.stoerungen.fehlende_funktionen = {namen.begin(), namen.end()};
        return {};
    }
    // Reached by a name that is in the table but has no branch in this function, so a newly added
    // fault fails visibly instead of being ignored.
    return std::unexpected(fmt::format("unbekannte Störung {} (bekannt: {})", name, bekannte_stoerungen()));
}

// Changes one trait of how an application answers. The application must be running, because its
// record in b.apps is found through verhaltens_schluessel of the App. Like stoerung_setzen it
// relies on the caller for the lock.
std::expected<void, std::string> verhalten_setzen(Welt& w, Bedienung& b, std::string_view bundle,
                                                  std::string_view name, std::optional<std::string_view> wert) {
    const App* a = w.app_mit_bundle(bundle);
    if (!a) return std::unexpected(fmt::format("keine laufende App {}", bundle));
    // A copy is edited and written back at the very end. The error returns in between therefore
    // leave the stored traits as they were.
    AppVerhalten v = b.apps[verhaltens_schluessel(*a)];
    if (name == "haengt" || name == "verweigert-groesse" || name == "verweigert-position") {
        // The three on/off traits share one path; the conditional expression below yields a
        // reference to the matching field, which then receives the value.
        auto an = an_aus(name, wert);
        if (!an) return std::unexpected(an.error());
        (name == "haengt" ? v.haengt : name == "verweigert-groesse" ? v.verweigert_groesse : v.verweigert_position) = *an;
    } else if (name == "max-groesse") {
        // "900x700" (or with ×); "aus" lifts the limit.
        if (!wert) return std::unexpected("max-groesse: BREITExHOEHE oder „aus“ erwartet");
        if (*wert == "aus") {
            v.max_groesse.reset();
        } else {
            const std::string t(*wert);
            // The sign × takes more than one byte in UTF-8, so its byte length is kept to skip it
            // correctly. In 900×700 it is found at 3 and is two bytes long, so the height starts
            // at 5; with a plain x the height starts at 4.
            std::size_t p = t.find("×"), breite = std::string_view("×").size();
            if (p == std::string::npos) p = t.find('x'), breite = 1;
            std::optional<double> bw, bh;
            if (p != std::string::npos) bw = zahl(t.substr(0, p)), bh = zahl(t.substr(p + breite));
            // Without a separator both optionals are still empty and end here too. Zero is
            // refused: 0x10 is read as width 0 and height 10, not as a hexadecimal number.
            if (!bw || !bh || !std::isfinite(*bw) || !std::isfinite(*bh) || !(*bw > 0) || !(*bh > 0))
                return std::unexpected(fmt::format("max-groesse: keine Größe: {}", *wert));
            v.max_groesse = CGSize{*bw, *bh};
        }
    } else if (name == "verzoegerung") {
        // A duration; "aus" or 0 applies frames at once.
        if (!wert) return std::unexpected("verzoegerung: Dauer wie 2s, 500ms oder „aus“ erwartet");
        // The explicit std::optional gives both branches of the conditional the same type, and aus
        // becomes a duration of zero.
        auto d = *wert == "aus" ? std::optional<ffi::Dauer>(ffi::Dauer::zero()) : dauer_aus_text(*wert);
        if (!d) return std::unexpected(fmt::format("verzoegerung: keine Dauer: {}", *wert));
        v.verzoegerung = *d;
    } else if (name == "meldet-rahmen") {
        // "X,Y,W,H" with any numbers, nan and inf among them: what a broken application
        // answers; "aus" reports the real frames again.
        if (!wert) return std::unexpected("meldet-rahmen: X,Y,B,H oder „aus“ erwartet");
        if (*wert == "aus") {
            v.meldet_rahmen.reset();
        } else {
            // Because liste drops empty parts, a frame with a gap such as 1,,2,3 arrives with
            // three parts and is refused instead of being shifted silently.
            const auto teile = liste(*wert);
            std::array<double, 4> z{};
            bool ok = teile.size() == 4;
            for (std::size_t i = 0; ok && i < 4; ++i) {
                const std::string& x = teile[i];
                // zahl refuses nan and inf, so these spellings are matched here first, exactly as
                // written. The loop ends at the first bad part because ok is part of its
                // condition.
                auto t = x == "nan"    ? std::optional(std::numeric_limits<double>::quiet_NaN())
                         : x == "inf"  ? std::optional(std::numeric_limits<double>::infinity())
                         : x == "-inf" ? std::optional(-std::numeric_limits<double>::infinity())
                                       : zahl(x);
                ok = t.has_value();
                if (ok) z[i] = *t;
            }
            if (!ok) return std::unexpected(fmt::format("meldet-rahmen: kein Rahmen X,Y,B,H: {}", *wert));
            v.meldet_rahmen = CGRect{z[0], z[1], z[2], z[3]};
        }
    } else if (name == "groesse-lesbar") {
        // How many more reads of a window's size the application answers; "aus": every one.
        if (!wert) return std::unexpected("groesse-lesbar: Anzahl oder „aus“ erwartet");
        if (*wert == "aus") {
            v.groesse_lesbar.reset();
        } else {
            const auto n = ganzzahl(*wert);
            // Zero is a valid count and differs from aus, which empties the optional and so
            // removes the limit. The upper bound is tested before the cast to 32 bits, which would
            // otherwise wrap.
            if (!n || *n < 0 || *n > UINT32_MAX)
                return std::unexpected(fmt::format("groesse-lesbar: keine Anzahl: {}", *wert));
            v.groesse_lesbar = static_cast<std::uint32_t>(*n);
        }
    } else {
        return std::unexpected(fmt::format(
            "unbekanntes Verhalten {} (bekannt: haengt, max-groesse, verweigert-groesse, verweigert-position, "
            "verzoegerung, meldet-rahmen, groesse-lesbar)",
            name));
    }
    // The single place where the edited copy takes effect. The key is computed from the same App
    // as for the read, so the same record is replaced.
    b.apps[verhaltens_schluessel(*a)] = v;
    return {};
}

// Hands the file layer a newly made plan on each call. With the fault switched off the plan names
// no protected folder, so the same call both sets and lifts the protection. It has to be called
// after the flag changes, since the flag alone does not reach the file layer.
void support_schutz_anwenden(const Welt& w) {
    datei::Fehlerplan plan;
    if (w.stoerungen.support_schreibgeschuetzt) plan.schreibgeschuetzt = support_ordner();
    datei::setzen(plan);
}

// Many entries of the table capture this, so the object must stay at its address for as long as
// the table is used. programm_ is kept rather than run once, because neu_starten launches it
// again.
Skript::Skript(Welt& w, Ui& ui, Bedienung& b, Laufzeit& rt, std::function<void()> programm)
    : welt_(w), ui_(ui), bed_(b), rt_(rt), programm_(std::move(programm)), tabelle_(befehle()) {
    // The program's global hotkeys get the user's key presses first.
    anschliessen(bed_, ui_);
}

// The size of the log is taken before the program is launched, so whatever it writes from its
// first moment counts as this run. If there is no log yet, file_size reports an error and the run
// begins at 0. One virtual second then lets the program start up before the first status is
// printed.
void Skript::start() {
    std::error_code ec;
    const auto groesse = std::filesystem::file_size(protokoll_datei(), ec);
    protokoll_anfang_ = ec ? 0 : static_cast<std::size_t>(groesse);
    rt_.starte("main", programm_);
    rt_.laufe_fuer(1s);
    zeige();
}

// Launches the program again inside the same simulated Mac; world and settings stay as they are.
// The runtime refuses while the old program is still running, and that refusal must come before
// the clean-up, which would otherwise take the windows and hooks from a live program.
std::expected<void, std::string> Skript::neu_starten() {
    if (!rt_.programm_neu_starten()) return std::unexpected("Kavolind läuft noch");
    // A new process: nothing of the old one is left in the toolkit or the operating side.
    ui_.prozess_weg();
    bed_.prozess_weg();
    // Lets zeige report the end of the new process too. protokoll_anfang_ is left alone, so log
    // checks still see what the earlier process wrote in this run.
    beendet_gemeldet_ = false;
    rt_.starte("main", programm_);
    rt_.laufe_fuer(1s);
    return {};
}

std::vector<std::string> skript_woerter(std::string_view zeile) { return woerter(zeile); }

// Carries out one line; false when a check failed or the command was wrong.
bool Skript::zeile(const std::string& text) { return ausfuehren(text).has_value(); }

// The path of each script line: split, echo, run, settle, show, report. An empty line or a pure
// comment succeeds without output. Errors are both recorded and returned, so a caller may carry on
// with the next line and still find the failure in the list.
std::expected<void, std::string> Skript::ausfuehren(const std::string& text) {
    auto w = woerter(text);
    if (w.empty()) return {};
    std::printf("» %s\n", text.c_str());
    std::fflush(stdout);
    auto r = befehl(w);
    // Gives the runtime a turn without letting virtual time pass, so that zeige prints the state
    // after the command's immediate effects. Scripts that need more than that use warte or
    // warte-auf.
    rt_.laufe_fuer(0s);
    zeige();
    if (!r) {
        std::printf("  ✗ %s\n", r.error().c_str());
        fehler_merken(r.error());
    }
    std::fflush(stdout);
    return r;
}

void Skript::fehler_merken(std::string f) {
    // Keeps the list bounded when a script fails over and over: after MAX_FEHLER messages one
    // closing note is added, so the size ends at MAX_FEHLER + 1 and further messages are dropped.
    if (fehler_.size() < MAX_FEHLER) fehler_.push_back(std::move(f));
    else if (fehler_.size() == MAX_FEHLER) fehler_.push_back(fmt::format("weitere Fehler (nur die ersten {} sind aufgeführt)", MAX_FEHLER));
}

// Adds the errors the user interface collected to those of the script. Meant to be called once,
// when the script is through: a second call would append the same messages again.
void Skript::ende() {
    std::lock_guard lk(ui_.sperre());
    for (auto& f : ui_.fehler) fehler_merken(f);
}

// This variant records the failure itself, for callers outside the command table. The zustand
// command uses zustand_schreiben instead and returns the error, which ausfuehren then records;
// calling this one there would hide the failure from the command's result. schreibe_bild and
// bild_schreiben are paired the same way.
void Skript::schreibe_zustand(const std::string& pfad) {
    if (auto r = zustand_schreiben(pfad); !r) fehler_merken(r.error());
}

void Skript::schreibe_bild(const std::string& pfad, const std::string& titel) {
    if (auto r = bild_schreiben(pfad, titel); !r) fehler_merken(r.error());
}

std::expected<void, std::string> Skript::zustand_schreiben(const std::string& pfad) {
    return schreibe_datei(pfad, zustand_json().dump(2) + "\n");
}

// Joins the world, the program's interface and the visible panels in one JSON object.
// Welt::sperre() is taken twice for the parts that read the world and is not held while the
// interface describes itself.
nlohmann::json Skript::zustand_json() {
    nlohmann::json j;
    {
        std::lock_guard lk(Welt::sperre());
        j = welt_.zustand();
    }
    j["programm"] = ui_.als_json();
    j["fenster"] = programmfenster_json(ui_);
    {
        std::lock_guard lk(Welt::sperre());
        j["panels"] = panels_json(gezeigte_panels(ui_, welt_));
    }
    // The scene in force as the status menu's scene line shows it ("Szene: {name}"), else null.
    const auto titel = ui_.titel();
    // Set to null first, so the key exists even when no scene is in force. The scene is read from
    // the second line of the menu: Szene: Kino gives Kino. A change to that prefix in the
    // program's menu would make this field null without an error.
    j["scene"] = nullptr;
    if (titel.size() > 1 && titel[1].starts_with("Szene: ")) j["scene"] = titel[1].substr(std::string_view("Szene: ").size());
    return j;
}

// The picture is composed as a string under the lock and written after its release, so a slow disk
// does not hold up code that waits for the world.
std::expected<void, std::string> Skript::bild_schreiben(const std::string& pfad, const std::string& titel) {
    std::string svg;
    {
        std::lock_guard lk(Welt::sperre());
        svg = bild_svg(welt_, titel, gezeigte_panels(ui_, welt_));
    }
    return schreibe_datei(pfad, svg);
}

// The status line and the menu bar when they changed; alerts that opened.
void Skript::zeige() {
    // Called after each command, so it prints differences only: the menu bar and the first status
    // line are joined and compared with what was printed last.
    auto t = ui_.titel();
    std::string zeile = ui_.menueleiste() + " │ " + (t.empty() ? "" : t[0]);
    if (zeile != letzte_zeile_) {
        std::printf("  [Menüleiste] %s\n", zeile.c_str());
        letzte_zeile_ = zeile;
    }
    std::lock_guard lk(ui_.sperre());
    // alerts_ persists between calls and counts the alerts already printed, so each one appears
    // once. This depends on ui_.alerts growing at its end; removing entries would make the index
    // skip later ones.
    for (; alerts_ < ui_.alerts.size(); ++alerts_) {
        const auto& a = ui_.alerts[alerts_].alert;
        std::string knoepfe;
        for (auto& k : a.knoepfe) knoepfe += " [" + k + "]";
        std::printf("  ┌ Hinweis: %s\n  │ %s\n  └%s\n", a.nachricht.c_str(), a.info.c_str(), knoepfe.c_str());
    }
    // The end of the program is announced once. beendet_gemeldet_ holds the message back on later
    // calls until neu_starten clears it.
    if (!ui_.beendet) return;
    if (!beendet_gemeldet_) std::printf("  (Kavolind wurde beendet)\n");
    beendet_gemeldet_ = true;
}

// The log as written during this run (a log kept from earlier runs is left out).
std::string Skript::protokoll() const {
    // Reads the whole file on each call, so the text is current but a long log makes repeated
    // checks slower. With a mark of 5000 and a file of 5300 bytes the last 300 are returned; a
    // file of 200 bytes is shorter than the mark and is returned whole. A missing file gives an
    // empty text.
    std::ifstream f(protokoll_datei(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::string t = s.str();
    return t.size() >= protokoll_anfang_ ? t.substr(protokoll_anfang_) : t;  // shorter: rotated
}

// The pointer leads into welt_, so the caller must hold Welt::sperre() for the call and for as
// long as it uses the result, as display-an and zeige do.
std::expected<Display*, std::string> Skript::display(const std::string& uuid) {
    auto* d = welt_.display_mit_uuid(uuid);
    if (!d) return std::unexpected(fmt::format("kein Display mit UUID {}", uuid));
    return d;
}

namespace {
// Characters, not bytes (for columns).
std::size_t text_breite(std::string_view t) {
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx. Leaving them out
    // counts characters: ö has two bytes and … has three, and both count as one.
    return static_cast<std::size_t>(std::ranges::count_if(t, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}
}  // namespace

// The commands: name, how it is called, how many arguments, one line of help, what it does.
std::vector<Skript::Befehl> Skript::befehle() {
    using W = std::vector<std::string>;
    // The two numbers of an entry are the least and the greatest count of arguments, without the
    // command's own name. befehl checks them before it calls the function, so a function may use
    // w[1] up to w[min] unchecked and must test w.size() for the optional rest. The order of the
    // entries is the order in which hilfe prints them.
    return {
        {"warte", "warte DAUER", 1, 1, "virtuelle Zeit vergeht (500ms, 5s, 2m, 1h)",
            [this](const W& w) -> Ergebnis {
                auto d = dauer_aus_text(w[1]);
                if (!d) return std::unexpected("warte: Dauer wie 5s, 500ms, 2m, 1h");
                rt_.laufe_fuer(*d);
                return {};
            }},
        {"warte-auf", "warte-auf \"TEXT\" [DAUER]", 1, 2, "wartet, bis das Protokoll dieses Laufs den Text enthält (höchstens 10m)",
            [this](const W& w) -> Ergebnis {
                // Runs until the log holds the text (at most the given time, default 10 minutes).
                auto d = w.size() > 2 ? dauer_aus_text(w[2]) : std::optional<ffi::Dauer>(10min);
                if (!d) return std::unexpected("warte-auf: Dauer wie 5s, 2m");
                // The log is a file that has to be read again to notice new text, so time advances
                // in steps of 500ms with a look in between. min cuts the last step at the
                // deadline: a limit of 1200ms gives steps of 500, 500 and 200.
                const auto ziel = rt_.jetzt() + *d;
                while (protokoll().find(w[1]) == std::string::npos && rt_.jetzt() < ziel)
                    rt_.laufe_bis(std::min(ziel, rt_.jetzt() + 500ms));
                // Looks once more, because the loop also ends at the deadline and the text may
                // have arrived in its last step.
                if (protokoll().find(w[1]) == std::string::npos)
                    return std::unexpected(
                        fmt::format("„{}“ stand nach {} nicht im Protokoll", w[1], w.size() > 2 ? w[2] : "10m"));
                return {};
            }},
        {"sperren", "sperren", 0, 0, "der Bildschirm wird gesperrt",
            [this](const W&) -> Ergebnis {
                handlung::sperren();
                return {};
            }},
        {"entsperren", "entsperren", 0, 0, "der Bildschirm wird entsperrt",
            [this](const W&) -> Ergebnis {
                handlung::entsperren();
                return {};
            }},
        {"ausschalten", "ausschalten", 0, 0, "der Mac wird ausgeschaltet (Mitteilung vor dem Ausschalten)",
            [this](const W&) -> Ergebnis {
                handlung::ausschalten();
                return {};
            }},
        {"display-schlaf", "display-schlaf UUID", 1, 1, "das Display schläft ein",
            [this](const W& w) -> Ergebnis {
                return handlung::display_schlaf(w[1]);
            }},
        {"display-wach", "display-wach UUID", 1, 1, "das Display wacht auf",
            [this](const W& w) -> Ergebnis {
                return handlung::display_wach(w[1]);
            }},
        {"display-ab", "display-ab UUID", 1, 1, "das Display wird abgezogen; seine Fenster ziehen aufs Haupt-Display",
            [this](const W& w) -> Ergebnis {
                return handlung::display_ab(w[1]);
            }},
        {"display-an", "display-an UUID [NEUE-UUID]", 1, 2,
            "das Display wird angesteckt, mit einer neuen, leeren Arbeitsfläche (mit NEUE-UUID als neues Display)",
            [this](const W& w) -> Ergebnis {
                {
                    // The lock ends with this block, before handlung::display_an is called; the
                    // other handlung calls in this table are made without it as well.
                    std::lock_guard lk(Welt::sperre());
                    auto d = display(w[1]);
                    if (!d) return std::unexpected(d.error());
                    // A mirroring display also counts as plugged in. It is left out here so that
                    // the next test can answer with the command that ends the mirroring.
                    if ((*d)->online && !(*d)->spiegelt)
                        return std::unexpected(fmt::format("display-an: {} ist schon angesteckt", w[1]));
                    if ((*d)->spiegelt) return std::unexpected(fmt::format("display-an: {} spiegelt (display-spiegeln {} aus)", w[1], w[1]));
                }
                return handlung::display_an(w[1], w.size() > 2 ? std::optional(w[2]) : std::nullopt);
            }},
        {"stage-manager", "stage-manager an|aus", 1, 1, "Stage Manager wird ein- oder ausgeschaltet",
            [this](const W& w) -> Ergebnis {
                if (w[1] != "an" && w[1] != "aus") return std::unexpected("stage-manager: „an“ oder „aus“ erwartet");
                std::lock_guard lk(Welt::sperre());
                welt_.stage_manager = w[1] == "an";
                return {};
            }},
        {"deckel", "deckel zu|auf", 1, 1, "der Deckel wird zugeklappt oder aufgeklappt",
            [](const W& w) -> Ergebnis {
                if (w[1] != "zu" && w[1] != "auf") return std::unexpected("deckel: „zu“ oder „auf“ erwartet");
                return handlung::deckel(w[1] == "zu");
            }},
        {"display-ort", "display-ort UUID X Y", 3, 3, "das Display wird in der Anordnung verschoben, mit seinen Fenstern",
            [](const W& w) -> Ergebnis {
                auto x = zahl(w[2]), y = zahl(w[3]);
                if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::unexpected("display-ort: X Y sind Zahlen");
                return handlung::display_ort(w[1], *x, *y);
            }},
        {"haupt-display", "haupt-display UUID", 1, 1, "das Display wird Haupt-Display; alle Koordinaten beziehen sich auf seine linke obere Ecke",
            [](const W& w) -> Ergebnis { return handlung::haupt_display(w[1]); }},
        {"display-spiegeln", "display-spiegeln UUID ZIEL|aus", 2, 2,
            "das Display spiegelt ZIEL (bleibt angesteckt, ist aber nicht aktiv); „aus“ beendet es",
            [](const W& w) -> Ergebnis {
                return handlung::display_spiegeln(w[1], w[2] == "aus" ? std::nullopt : std::optional<std::string_view>(w[2]));
            }},
        {"verwuerfeln", "verwuerfeln [SEED]", 0, 1, "macOS mischt nach dem Aufwachen Fenster und Arbeitsflächen",
            [this](const W& w) -> Ergebnis {
                // Without an argument the seed is the fixed value 1, so a script shuffles the same
                // way on each run. That default passes the test below, so the message reads w[1]
                // only when the word exists.
                const auto seed = w.size() > 1 ? ganzzahl(w[1]) : std::optional<std::int64_t>(1);
                if (!seed || *seed < 0) return std::unexpected(fmt::format("verwuerfeln: kein Seed (ganze Zahl ≥ 0): {}", w[1]));
                handlung::verwuerfeln(static_cast<std::uint64_t>(*seed));
                return {};
            }},
        {"menue", "menue [\"TITEL\" …]", 0, 4, "wählt einen Eintrag des Statusmenüs; ohne Titel: zeigt das Menü",
            [this](const W& w) -> Ergebnis {
                if (w.size() == 1) {
                    zeige_menue();
                    return {};
                }
                auto a = ui_.waehle({w.begin() + 1, w.end()});
                // Stops at an open alert as well, since the chosen entry may be waiting for an
                // answer that a later line of the script gives. In that case the action is not
                // finished yet and the command succeeds; an error is reported only if the action
                // has already set one.
                auto r = rt_.laufe_bis([&] { return a->fertig || ui_.alert_offen(); }, 1h);
                if (!r) return r;
                if (a->fehler) return std::unexpected(*a->fehler);
                return {};
            }},
        {"menue-zeigen", "menue-zeigen", 0, 0, "zeigt das Statusmenü mit allen Untermenüs",
            [this](const W&) -> Ergebnis {
                zeige_menue();
                return {};
            }},
        {"fenster-liste", "fenster-liste", 0, 0, "zeigt jedes Fenster: Nummer, App, Titel, Display, Arbeitsfläche, Rahmen",
            [this](const W&) -> Ergebnis {
                fenster_liste();
                return {};
            }},
        {"antwort", "antwort \"KNOPF\" [\"TEXT\"]", 1, 2, "beantwortet den offenen oder nächsten Hinweis",
            [this](const W& w) -> Ergebnis {
                // Read before the answer is handed over, because it decides whether there is
                // something to wait for. With no alert open the answer stays queued for the next
                // one and no time passes here.
                const bool offen = ui_.alert_offen();
                ui_.antworten(w[1], w.size() > 2 ? std::optional(w[2]) : std::nullopt);
                // The second condition is needed when another alert opens right after the answered
                // one: alert_offen() then stays true, but the queue is empty and the answer has
                // been used.
                if (offen) (void)rt_.laufe_bis([&] { return !ui_.alert_offen() || ui_.offene_antworten() == 0; }, 1min);
                return {};
            }},
        {"taste", "taste MODS+TASTE", 1, 1, "drückt eine Taste, z. B. ctrl+opt+left, cmd+w",
            [this](const W& w) -> Ergebnis {
                auto t = taste_aus_text(w[1]);
                if (!t) return std::unexpected("taste: " + t.error());
                // The program brought itself to the front (its help window, its about panel)
                // after the user last chose an application: Command keys go to its main menu.
                const bool programm_vorne = [&] {
                    // Compares the program's count of activations with the count noted by the last
                    // vorne command. A higher count means that the program came forward since
                    // then. The lock covers just this comparison.
                    std::lock_guard lk(ui_.sperre());
                    return ui_.aktivierungen > aktivierungen_bei_vorne_;
                }();
                if (programm_vorne && (t->flags & ffi::cg::kCGEventFlagMaskCommand)) {
                    // Takes what follows the last plus sign, so cmd+w gives w. If there is no plus
                    // sign, rfind returns npos, adding 1 wraps to 0, and the whole word is used.
                    const auto taste = w[1].substr(w[1].rfind('+') + 1);
                    if (auto r = befehlstaste(ui_, taste); !r) return std::unexpected("taste: " + r.error());
                    std::printf("  (Kavolind bekommt %s)\n", w[1].c_str());
                    return {};
                }
                // druecke performs the key press and returns who received it, so the press happens
                // while the arguments of printf are evaluated. Removing the output would remove
                // the press.
                std::printf("  (%s bekommt %s)\n", bed_.druecke(*t).c_str(), w[1].c_str());
                return {};
            }},
        {"zeiger", "zeiger X Y", 2, 2, "der Benutzer bewegt den Mauszeiger (Control+Pfeil wirkt auf das Display darunter)",
            [this](const W& w) -> Ergebnis {
                auto x = zahl(w[1]), y = zahl(w[2]);
                if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::unexpected("zeiger: X Y sind Zahlen");
                std::lock_guard lk(Welt::sperre());
                welt_.zeiger = {*x, *y};
                return {};
            }},
        {"maus-runter", "maus-runter X Y", 2, 2,
            "der Benutzer drückt die Maustaste (auf einer Titelleiste: er fasst das Fenster)",
            [this](const W& w) -> Ergebnis { return maus("maus-runter", ffi::cg::kCGEventLeftMouseDown, w); }},
        {"maus-ziehen", "maus-ziehen X Y", 2, 2,
            "der Benutzer zieht mit gedrückter Maustaste (ein gefasstes Fenster geht mit, auch beim Wechsel der Arbeitsfläche)",
            [this](const W& w) -> Ergebnis { return maus("maus-ziehen", ffi::cg::kCGEventLeftMouseDragged, w); }},
        {"maus-hoch", "maus-hoch X Y", 2, 2, "der Benutzer lässt die Maustaste los",
            [this](const W& w) -> Ergebnis { return maus("maus-hoch", ffi::cg::kCGEventLeftMouseUp, w); }},
        {"taste-belegt", "taste-belegt MODS+TASTE [an|aus]", 1, 2,
            "eine andere App belegt ein Tastenkürzel (oder gibt es frei); spätere Registrierungen scheitern",
            [this](const W& w) -> Ergebnis {
                auto k = kombination_lesen(w[1]);
                if (!k) return std::unexpected("taste-belegt: " + k.error());
                auto an = an_aus("taste-belegt", w.size() > 2 ? std::optional<std::string_view>(w[2]) : std::nullopt);
                if (!an) return std::unexpected(an.error());
                belegen(ui_, *k, *an);
                return {};
            }},
        {"vorne", "vorne BUNDLE", 1, 1, "die App kommt nach vorne",
            [this](const W& w) -> Ergebnis {
                {
                    // Notes the current count of activations, which makes taste treat the program
                    // as no longer in front. The scope releases the interface lock before the
                    // world lock is taken, so the two are not nested.
                    std::lock_guard lk(ui_.sperre());
                    aktivierungen_bei_vorne_ = ui_.aktivierungen;
                }
                std::lock_guard lk(Welt::sperre());
                auto it = std::find_if(welt_.apps.begin(), welt_.apps.end(), [&](auto& a) { return a.bundle == w[1]; });
                if (it == welt_.apps.end()) return std::unexpected(fmt::format("keine App {}", w[1]));
                // The application in front is the first of the vector. rotate moves the chosen one
                // there and shifts those before it by one, keeping their order: A, B, C becomes C,
                // A, B.
                std::rotate(welt_.apps.begin(), it, it + 1);
                return {};
            }},
        {"app-ende", "app-ende BUNDLE", 1, 1, "die App wird beendet",
            [this](const W& w) -> Ergebnis {
                return app_beenden(w[1]);
            }},
        {"kavolind-start", "kavolind-start", 0, 0, "Kavolind wird nach dem Beenden wieder geöffnet",
            [this](const W&) -> Ergebnis { return neu_starten(); }},
        {"app-start", "app-start BUNDLE", 1, 1, "eine installierte App wird gestartet",
            [this](const W& w) -> Ergebnis {
                return app_starten(w[1]);
            }},
        {"open", "open [-g] (-b BUNDLE | -a NAME)", 1, 3, "das simulierte „/usr/bin/open“",
            [this](const W& w) -> Ergebnis {
                // The simulated "/usr/bin/open" as a person calls it in Terminal.
                std::vector<std::string> args(w.begin() + 1, w.end());
                std::expected<ffi::prozess::Ergebnis, std::string> r;
                // Runs the call inside the simulated runtime with a limit of one virtual minute.
                // lauf has to be tested before r, because r has no meaningful content if the run
                // did not complete.
                auto lauf = rt_.ausfuehren([&] { r = ffi::prozess::ausfuehren("/usr/bin/open", args); }, 1min);
                if (!lauf) return std::unexpected(lauf.error());
                if (!r) return std::unexpected("open: " + r.error());
                if (r->status != 0)
                    return std::unexpected(fmt::format("open: Status {}: {}", r->status,
                                                       r->fehler.substr(0, r->fehler.find_last_not_of('\n') + 1)));
                return {};
            }},
        {"fenster-neu", "fenster-neu BUNDLE \"TITEL\" X Y W H", 6, 6, "die App öffnet ein Fenster",
            [this](const W& w) -> Ergebnis {
                // The pid is copied out so that the lock can be released before fenster_oeffnen is
                // called; the App pointer must not be used after that block.
                std::int32_t pid = 0;
                {
                    std::lock_guard lk(Welt::sperre());
                    auto* a = welt_.app_mit_bundle(w[1]);
                    if (!a) return std::unexpected(fmt::format("keine laufende App {}", w[1]));
                    pid = a->pid;
                }
                auto r = fensterrahmen("fenster-neu", w, 3);
                if (!r) return std::unexpected(r.error());
                bed_.fenster_oeffnen(pid, *r, w[2]);
                return {};
            }},
        {"fenster", "fenster ID X Y W H [DESKTOP]", 5, 6, "ein Fenster wird verschoben",
            [this](const W& w) -> Ergebnis {
                std::lock_guard lk(Welt::sperre());
                const auto nr = ganzzahl(w[1]);
                if (!nr || *nr < 0 || *nr > UINT32_MAX) return std::unexpected(fmt::format("fenster: keine Fensternummer: {}", w[1]));
                auto* f = welt_.fenster_nr(static_cast<std::uint32_t>(*nr));
                if (!f) return std::unexpected(fmt::format("kein Fenster {}", w[1]));
                auto r = fensterrahmen("fenster", w, 2);
                if (!r) return std::unexpected(r.error());
                // Stays empty when no DESKTOP is given, and the window then keeps its desktop and
                // its state on all of them.
                std::optional<std::int64_t> id;
                if (w.size() > 6) {
                    id = ganzzahl(w[6]);
                    if (!id) return std::unexpected(fmt::format("fenster: keine Arbeitsflächen-Id: {}", w[6]));
                    if (!welt_.desktop(*id)) return std::unexpected(fmt::format("keine Arbeitsfläche {}", w[6]));
                }
                // Checked first, so that a wrong argument changes nothing.
                f->bounds = *r;
                if (id) {
                    f->desktop = *id;
                    // A window given one particular desktop stops being shown on all of them;
                    // without this, alle would still mark it as present everywhere.
                    f->alle = false;
                }
                return {};
            }},
        {"zeige", "zeige UUID DESKTOP", 2, 2, "das Display zeigt die Arbeitsfläche",
            [this](const W& w) -> Ergebnis {
                std::lock_guard lk(Welt::sperre());
                auto gefunden = display(w[1]);
                if (!gefunden) return std::unexpected(gefunden.error());
                Display* d = *gefunden;
                const auto id = ganzzahl(w[2]);
                if (!id) return std::unexpected(fmt::format("zeige: keine Arbeitsflächen-Id: {}", w[2]));
                const auto& ds = welt_.desktops_von(*d);
                // The desktop must belong to this display, not merely exist. The check gives the
                // script a precise message, and the result of welt_.zeige below can then be
                // ignored.
                if (std::none_of(ds.begin(), ds.end(), [&](auto& s) { return s.id == *id; }))
                    return std::unexpected(fmt::format("{} hat keine Arbeitsfläche {}", w[1], w[2]));
                (void)welt_.zeige(*d, *id);
                return {};
            }},
        {"stoerung", "stoerung NAME [an|aus|WERT]", 1, 2, "schaltet eine Störung",
            [this](const W& w) -> Ergebnis {
                Ergebnis r;
                {
                    std::lock_guard lk(Welt::sperre());
                    r = stoerung_setzen(welt_, bed_, w[1], w.size() > 2 ? std::optional<std::string_view>(w[2]) : std::nullopt);
                }
                // Runs after the lock is released and also when the setting failed. In that case
                // the flag is unchanged and the same plan is simply applied again.
                if (w[1] == "support-schreibgeschuetzt") support_schutz_anwenden(welt_);
                return r;
            }},
        {"app-verhalten", "app-verhalten BUNDLE NAME [WERT]", 2, 3, "ändert, wie eine App auf Bedienungshilfen antwortet",
            [this](const W& w) -> Ergebnis {
                std::lock_guard lk(Welt::sperre());
                return verhalten_setzen(welt_, bed_, w[1], w[2], w.size() > 3 ? std::optional<std::string_view>(w[3]) : std::nullopt);
            }},
        {"zustand", "zustand DATEI", 1, 1, "schreibt den Zustand der Welt",
            [this](const W& w) -> Ergebnis {
                // Tested in advance so the script is told that the folder is missing rather than
                // just that the file cannot be written. A bare file name has an empty parent and
                // means the current folder.
                const auto ordner = std::filesystem::path(w[1]).parent_path();
                if (!ordner.empty() && !std::filesystem::is_directory(ordner))
                    return std::unexpected(fmt::format("zustand: Ordner {} gibt es nicht", ordner.string()));
                if (auto r = zustand_schreiben(w[1]); !r) return std::unexpected("zustand: " + r.error());
                return {};
            }},
        {"bild", "bild DATEI [\"TITEL\"]", 1, 2, "schreibt ein Bild des Schreibtischs (SVG)",
            [this](const W& w) -> Ergebnis {
                if (auto r = bild_schreiben(w[1], w.size() > 2 ? w[2] : w[1]); !r)
                    return std::unexpected("bild: " + r.error());
                return {};
            }},
        {"erwarte-protokoll", "erwarte-protokoll \"TEXT\"", 1, 1, "Prüfung: das Protokoll dieses Laufs enthält den Text",
            [this](const W& w) -> Ergebnis {
                // Looks at the log as it stands and lets no time pass, unlike warte-auf. Use it
                // for text that must already be there.
                if (protokoll().find(w[1]) == std::string::npos)
                    return std::unexpected(fmt::format("„{}“ steht nicht im Protokoll", w[1]));
                return {};
            }},
        {"erwarte-status", "erwarte-status \"TEXT\"", 1, 1, "Prüfung: die Statuszeile enthält den Text",
            [this](const W& w) -> Ergebnis {
                auto t = ui_.titel();
                if (t.empty() || t[0].find(w[1]) == std::string::npos)
                    return std::unexpected(
                        fmt::format("Statuszeile „{}“ enthält nicht „{}“", t.empty() ? "" : t[0], w[1]));
                return {};
            }},
        {"pruefe-zurueck", "pruefe-zurueck", 0, 0, "Prüfung: jedes Fenster aus layout.json ist an seinem Platz",
            [this](const W&) -> Ergebnis { return pruefe_zurueck(); }},
        {"release-server", "release-server VERSION [VARIANTE]", 1, 2,
            "der Release-Server auf loopback bietet VERSION an (ok, kaputt, fremd, nicht-notarisiert, falsche-version, falsche-app, aus)",
            [](const W& w) -> Ergebnis { return release_server_befehl({w.begin() + 1, w.end()}); }},
        {"webseite", "webseite DATEI", 1, 1, "schreibt die Seite, die das Hilfefenster gerade zeigt",
            [this](const W& w) -> Ergebnis {
                auto seite = gezeigte_seite(ui_);
                if (!seite) return std::unexpected("webseite: " + seite.error());
                return schreibe_datei(w[1], *seite);
            }},
        {"fenster-zu", "fenster-zu \"TITEL\"", 1, 1, "klickt den Schließknopf eines Fensters von Kavolind",
            [this](const W& w) -> Ergebnis {
                // Zero stands for no match. The search runs under the lock and closing happens
                // after its release. If several visible windows share the title, the last one in
                // the container's order is closed.
                std::uint64_t handle = 0;
                {
                    std::lock_guard lk(ui_.sperre());
                    for (const auto& [h, f] : ui_.fenster.fenster)
                        if (f.sichtbar && f.titel == w[1]) handle = h;
                }
                if (!handle) return std::unexpected(fmt::format("fenster-zu: kein offenes Fenster „{}“ von Kavolind", w[1]));
                fenster_schliessen(ui_, ffi::appkit::Fenster{handle});
                return {};
            }},
        {"ueber-zu", "ueber-zu", 0, 0, "klickt den Schließknopf des Fensters „Über Kavolind“",
            [this](const W&) -> Ergebnis {
                if (auto r = ueber_schliessen(ui_); !r) return std::unexpected("ueber-zu: " + r.error());
                return {};
            }},
        {"klick-link", "klick-link \"TEXT\"", 1, 1, "klickt einen Link im Fenster „Über Kavolind“",
            [this](const W& w) -> Ergebnis {
                auto adresse = klick_link(ui_, w[1]);
                if (!adresse) return std::unexpected("klick-link: " + adresse.error());
                std::printf("  (im Browser geöffnet: %s)\n", adresse->c_str());
                return {};
            }},
    };
}

// Expects at least one word, which ausfuehren ensures by returning early on an empty line; with
// none, w.size() - 1 would wrap to a huge number. hilfe is answered here rather than from the
// table that it prints, which is why hilfe() adds its own row.
std::expected<void, std::string> Skript::befehl(const std::vector<std::string>& w) {
    if (w[0] == "hilfe") {
        if (w.size() > 1) return std::unexpected("hilfe: 0 Angaben erwartet: hilfe");
        hilfe();
        return {};
    }
    auto it = std::ranges::find_if(tabelle_, [&](const Befehl& b) { return w[0] == b.name; });
    if (it == tabelle_.end()) return std::unexpected(fmt::format("unbekannter Befehl {} (hilfe zeigt alle)", w[0]));
    if (w.size() - 1 < it->min || w.size() - 1 > it->max)
        return std::unexpected(it->min == it->max
                                   ? fmt::format("{}: {} Angaben erwartet: {}", it->name, it->min, it->aufruf)
                                   : fmt::format("{}: {} bis {} Angaben erwartet: {}", it->name, it->min, it->max,
                                                 it->aufruf));
    return it->ausfuehren(w);
}

// Shared by the three mouse commands, which differ in the event type alone. The name is passed
// along so that an error names the command the script used.
std::expected<void, std::string> Skript::maus(std::string_view name, std::uint32_t typ,
                                              const std::vector<std::string>& w) {
    auto x = zahl(w[1]), y = zahl(w[2]);
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::unexpected(fmt::format("{}: X Y sind Zahlen", name));
    bed_.maus(typ, CGPoint{*x, *y});
    return {};
}

void Skript::zeige_menue() {
    // The menu is built by work in the runtime, so virtual time has to run until that is done. The
    // outcome of the wait is ignored, and after a minute the menu text is printed as it stands.
    auto a = ui_.oeffne();
    (void)rt_.laufe_bis([&] { return a->fertig; }, 1min);
    std::printf("%s", ui_.menue_text(true).c_str());
}

// Every window of the applications, front to back: number, application, title, display,
// desktop (position from 1, "alle", "–" when on none), frame, on screen.
void Skript::fenster_liste() {
    std::lock_guard lk(Welt::sperre());
    for (const Fenster& f : welt_.fenster) {
        // Leaves out windows on other levels and elements of the desktop itself, which a user
        // would not think of as windows.
        if (f.ebene != EBENE_NORMAL || f.schreibtisch_element) continue;
        const App* a = welt_.app(f.pid);
        const Display* d = welt_.display_von(f);
        // The dash remains for a minimised window, for one without a desktop or display, and for
        // one whose desktop is not among those of its display.
        std::string desktop = "–";
        if (f.alle) desktop = "alle";
        else if (f.desktop && d && !f.minimiert)
            for (std::size_t i = 0; i < welt_.desktops_von(*d).size(); ++i)
                if (welt_.desktops_von(*d)[i].id == *f.desktop) desktop = std::to_string(i + 1);
        std::printf("  %u  %s  „%s“  %s #%s  %g,%g %g×%g  %s\n", f.nummer, a ? a->name.c_str() : "?",
                    f.titel.value_or("").c_str(), d ? d->name.c_str() : "?", desktop.c_str(), f.bounds.x, f.bounds.y,
                    f.bounds.w, f.bounds.h, welt_.auf_bildschirm(f) ? "sichtbar" : "verdeckt");
    }
}

void Skript::hilfe() const {
    // The widest call sets the column. The padding is built from text_breite because a printf
    // field width counts bytes and would shift rows that contain ö or ….
    std::size_t breite = 0;
    for (const Befehl& b : tabelle_) breite = std::max(breite, text_breite(b.aufruf));
    for (const Befehl& b : tabelle_)
        std::printf("  %s%s  %s\n", b.aufruf.c_str(), std::string(breite - text_breite(b.aufruf), ' ').c_str(), b.hilfe.c_str());
    // The 5 is the length of the word hilfe. The subtraction cannot wrap, because the table
    // contains calls longer than that.
    std::printf("  %s%s  %s\n", "hilfe", std::string(breite - 5, ' ').c_str(), "zeigt diese Liste");
}

// How far a restored frame may lie from the saved one, in points. The simulator keeps its own
// figure (it includes nothing of the program), so its check does not move with the program's.
constexpr double RAHMEN_SPIEL = 3.0;

// Every restorable window of layout.json is open, on its display and desktop, with its frame
// (within `RAHMEN_SPIEL`). A window is found by its number while its application holds it, else
// (its application was started again) by application and title.
std::expected<void, std::string> Skript::pruefe_zurueck() {
    // The file is read before the world is locked. The check then keeps the lock to its end, so
    // the window pointers it collects stay valid and the windows do not change between two
    // comparisons.
    auto l = gesichertes_layout(support_ordner() / "layout.json");
    if (!l) return std::unexpected("kein gespeichertes Layout: " + l.error());
    std::size_t gut = 0, schlecht = 0;
    std::lock_guard lk(Welt::sperre());
    // A number stands for the stored window only while the same application holds it (numbers
    // of an earlier session may belong to another application now).
    auto gleiche_app = [&](const GesichertesFenster& s, const Fenster& k) {
        const App* a = welt_.app(k.pid);
        // The bundle id decides if one was saved; the name of the application is compared only
        // when the saved bundle is empty.
        return a && (s.bundle.empty() ? a->name == s.app : a->bundle == s.bundle);
    };
    auto nach_nummer = [&](const GesichertesFenster& s) -> const Fenster* {
        const Fenster* f = welt_.fenster_nr(s.id);
        return f && gleiche_app(s, *f) ? f : nullptr;
    };
    // Numbers of windows already matched. The first pass reserves those still held by the right
    // application, before any search by title. Otherwise, with two saved windows of the same
    // title, 7 still open and 9 gone, the search for 9 could take window 7 and count it twice.
    std::set<std::uint32_t> vergeben;
    for (const auto& s : *l)
        if (nach_nummer(s)) vergeben.insert(s.id);
    for (const auto& s : *l) {
        const std::string name = s.titel.empty() ? s.app : s.app + " – " + s.titel;
        const Fenster* f = nach_nummer(s);
        if (!f) {
            for (const Fenster& k : welt_.fenster) {
                if (vergeben.contains(k.nummer) || k.ebene != EBENE_NORMAL) continue;
                if (gleiche_app(s, k) && k.titel.value_or("") == s.titel) {
                    f = &k;
                    // Reserving the match as well makes two saved windows with equal titles claim
                    // two different open windows.
                    vergeben.insert(k.nummer);
                    std::printf("  ↻ %s: neu gestartet, über den Titel gefunden (Fenster %u statt %u)\n",
                                name.c_str(), k.nummer, s.id);
                    break;
                }
            }
        }
        std::string grund;
        if (!f) {
            grund = "nicht mehr offen";
        } else {
            const auto ds = welt_.desktops_von(*f);
            // Only a window on exactly one desktop has a place to compare. On none or on several,
            // d stays null and the window counts as misplaced.
            const Display* d = ds.size() == 1 ? welt_.display_von_desktop(ds[0]) : nullptr;
            std::optional<std::size_t> index;
            if (d) {
                const auto& liste = welt_.desktops_von(*d);
                for (std::size_t i = 0; i < liste.size(); ++i)
                    if (liste[i].id == ds[0]) index = i;
            }
            auto nah = [](double a, double b) { return std::abs(a - b) <= RAHMEN_SPIEL; };
            // Display and desktop are judged before the frame, so one reason is reported per
            // window. An empty index differs from any saved index. Indices count from 0 and are
            // printed from 1, so a 0 in the message means that no position was found. For the
            // frame, a saved x of 100 accepts 103 but not 103.5.
            if (!d || d->uuid != s.display || index != s.index)
                grund = fmt::format("auf {} #{} statt {} #{}", d ? d->name : "?", index ? *index + 1 : 0,
                                    s.display_name, s.index + 1);
            else if (!nah(f->bounds.x, s.rect.x) || !nah(f->bounds.y, s.rect.y) || !nah(f->bounds.w, s.rect.w) ||
                     !nah(f->bounds.h, s.rect.h))
                grund = fmt::format("Rahmen {},{} {}×{} statt {},{} {}×{}", f->bounds.x, f->bounds.y, f->bounds.w,
                                    f->bounds.h, s.rect.x, s.rect.y, s.rect.w, s.rect.h);
        }
        if (grund.empty()) {
            ++gut;
        } else {
            ++schlecht;
            std::printf("  ✗ %s: %s\n", name.c_str(), grund.c_str());
        }
    }
    std::printf("  %zu von %zu Fenstern an ihrem Platz\n", gut, gut + schlecht);
    // One misplaced window is enough to fail the check. A layout without saved windows prints 0
    // von 0 and succeeds, so a script that expects windows should make sure that some were saved.
    if (schlecht) return std::unexpected(fmt::format("{} Fenster nicht an ihrem Platz", schlecht));
    return {};
}

}  // namespace sim
