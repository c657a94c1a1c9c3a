// The updater: which release is the newest, its change notes, the state file "update.json",
// the one runner of external commands, and (update_installieren.cpp) download, verification,
// installation with a way back and the relaunch.
//
// Everything that runs a command blocks and belongs on a worker thread; the state file may be
// read and written from any thread (each write replaces it atomically). Errors are German texts.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/laufzeit.h"

namespace update {

// One published release.
struct Version {
    std::string version;         // as published, possibly with a leading "v"
    std::string notizen;         // prepared by `aenderungen`; may be empty
    std::string paket_url;       // the package "Kavolind.macos-x86_64.zip"
    std::string pruefsumme_url;  // its checksum file
    bool operator==(const Version&) const = default;
};

// The content of "update.json".
struct Stand {
    bool auto_aus = false;
    std::int64_t letzte_pruefung = 0;  // seconds since 1970 (UTC) of the last successful search
    std::optional<std::string> uebersprungen;
    bool operator==(const Stand&) const = default;
};

inline constexpr std::string_view PAKET = "Kavolind.macos-x86_64.zip";
inline constexpr std::size_t NOTIZEN_MAX = 1500;

// Host names of the download server and of the release server (with its port). They come
// from the build; tests point them at a server on loopback. Set them before any search starts.
extern std::string DOWNLOAD_HOST;
extern std::string RELEASE_HOST;

// "https://{DOWNLOAD_HOST}/kavolind/" and the release API's latest-release address.
std::string basis_adresse();
std::string api_adresse();

// Bounds against a hostile server or package. The package of this program is a few MiB; the
// bounds leave room for growth and stop a server or an archive from filling the disk or memory.
inline constexpr std::uint64_t PAKET_MAX_BYTES = 256ull << 20;        // the downloaded package
inline constexpr std::uint64_t JSON_MAX_BYTES = 1ull << 20;           // latest.json, the API's answer
inline constexpr std::uint64_t PRUEFSUMME_MAX_BYTES = 4096;           // the checksum file
inline constexpr std::uint64_t ENTPACKT_MAX_BYTES = 512ull << 20;     // all files of the package unpacked
inline constexpr std::size_t EINTRAEGE_MAX = 10'000;                  // entries of the package
inline constexpr int UMLEITUNGEN_MAX = 5;                              // redirects of one request

// curl's limit of a whole request in seconds ("300"); tests shorten it.
extern std::string CURL_MAX_ZEIT;
// The hosts and curl's time limit back to the built-in values.
void zuruecksetzen();

// Every address handed to curl: "https://" and nothing that could read as more than one
// argument or header; else "unerwartete Adresse „{}“".
std::expected<void, std::string> adresse_pruefen(std::string_view adresse);

// The common curl arguments of every request, in their fixed order: "-q" first (curl reads the
// user's configuration unless its first argument says not to), HTTPS only also after a
// redirect, at most `UMLEITUNGEN_MAX` redirects, the time limits and the size bound.
std::vector<std::string> curl_argumente(std::uint64_t max_bytes);

// A prepared command: program path and argument list, never a shell command line. A command
// still running after `zeitlimit` is ended and fails with "{tool}: Zeitüberschreitung nach {} s";
// one whose standard output grows past `ausgabe_max` is ended as soon as it does and fails with
// "{tool}: Ausgabe größer als {} Bytes". With `ausgabe_datei` the output goes into that file.
struct Befehl {
    std::string programm;
    std::vector<std::string> argumente;
    ffi::Dauer zeitlimit = std::chrono::seconds(600);
    std::optional<std::uint64_t> ausgabe_max = {};
    std::optional<std::filesystem::path> ausgabe_datei = {};
};
// Runs the command and waits for it; its standard output, or "{short name}: {text}" with the
// system's error, the trimmed standard error or "exit status: {code}".
std::expected<std::string, std::string> ausfuehren(const Befehl& b);

// The newest release, nothing when the release API reports a draft or pre-release, or an error.
std::expected<std::optional<Version>, std::string> neueste();
std::expected<Version, std::string> aus_latest(const nlohmann::json& j);
std::expected<std::optional<Version>, std::string> aus_release(const nlohmann::json& j);

std::optional<std::vector<std::uint64_t>> zerlegen(std::string_view text);
bool neuer(std::string_view a, std::string_view b);
std::string aenderungen(std::string_view notizen);

std::filesystem::path stand_pfad();
// Never fails: a missing or broken file gives the defaults.
Stand stand_laden();
// Pretty-printed with two spaces, keys "auto_aus", "letzte_pruefung", "uebersprungen".
std::string stand_text(const Stand& s);
// A failed write is ignored.
void stand_sichern(const Stand& s);

// ---- download, verification and installation (update_installieren.cpp) ----

inline constexpr std::string_view BUNDLE_ID = "de.orvensk.kavolind";
// The organisational unit of the publisher's signing certificate (from the build).
extern const std::string_view HERAUSGEBER;
// The signature requirement codesign checks.
std::string anforderung();

std::filesystem::path arbeitsordner();

// The first word of a text, lower-cased: the checksum of a checksum file and of shasum's answer.
std::string erstes_wort_klein(std::string_view s);

// The package, read and unpacked in process from the bytes in memory (update_archiv.cpp).
// `archiv_pruefen` reads its whole directory before anything reaches the disk: every entry lies
// inside "Kavolind.app" (no absolute path, no ".."), its name is UTF-8, it is a folder, a file
// or a link (no device, pipe or hard link), no name is taken twice, nothing lies behind a file or
// a link, no setuid, setgid or sticky bit; every link, followed through the links of the whole
// package as the disk would follow it, stays inside the bundle; at most `eintraege` entries
// with at most `bytes` unpacked, counted as they inflate. Its answer is the entries in order,
// with the modes they get (folders 0755, files 0755 or 0644).
struct ArchivGrenzen {
    std::size_t eintraege = EINTRAEGE_MAX;
    std::uint64_t bytes = ENTPACKT_MAX_BYTES;
};
struct ArchivEintrag {
    enum class Art { Ordner, Datei, Verweis };
    std::string pfad;  // the parts joined by "/", without empty or "." parts
    Art art = Art::Datei;
    unsigned modus = 0;
    std::string ziel;  // a link's target
};
std::expected<std::vector<ArchivEintrag>, std::string> archiv_pruefen(std::string_view paket, ArchivGrenzen grenzen = {});
// Checks the package as `archiv_pruefen` does, then writes its entries into the open folder
// `ordner` (which the caller made and owns), each folder opened from its parent without
// following a link and each file created new: nothing can be written outside `ordner`.
std::expected<void, std::string> entpacken(std::string_view paket, int ordner, ArchivGrenzen grenzen = {});

// Sets the modes of the tree below the open folder `ordner` as unpacking does (folders 0755,
// files 0755 or 0644), without following a link: what a copy brought along is not kept.
std::expected<void, std::string> modi_angleichen(int ordner);

std::expected<std::filesystem::path, std::string> eigenes_paket();
std::expected<std::filesystem::path, std::string> laden(const Version& v);
std::expected<void, std::string> pruefen(const std::filesystem::path& bundle, std::string_view version);
std::expected<std::string, std::string> plist_wert(const std::filesystem::path& bundle, std::string_view key);
// Copies the new bundle beside the installed one, checks the copy, then exchanges the two in one
// step (two renames where the file system cannot exchange) and removes the old bundle and the
// work folder. Any failure leaves the installed bundle as it
// was, or says where the old one lies when putting it back failed too.
std::expected<void, std::string> installieren(const std::filesystem::path& neu,
                                              const std::filesystem::path& installiert,
                                              std::string_view version);

// The steps of `laden` and `installieren` in order. `weiter_vor` (a test's stand-in for a crash,
// or for another process acting between two steps) is asked before each; false ends
// `installieren` there at once, leaving everything as it lies, and `laden` with "Update
// abgebrochen". `Geladen`: the package and its checksum are in; `Geprueft`: the package's bytes
// are read and their checksum holds; `Entpackt`: the bundle is unpacked, not yet checked.
// `AltBeiseite` and `NeuEinsetzen` are the two renames of a file system that cannot exchange.
enum class Schritt {
    Geladen, Geprueft, Entpackt,
    AlteResteWeg, Kopieren, KopiePruefen, Tauschen, AltBeiseite, NeuEinsetzen, AltEntfernen, ArbeitsordnerEntfernen
};
extern std::function<bool(Schritt)> weiter_vor;

// At start-up, beside the installed bundle: removes a half-made copy, and for a kept old bundle
// either removes it (the installed one passes the check) or puts it back (the installed one is
// missing or fails the check while the old one passes). The log lines of what it did.
std::vector<std::string> nach_abbruch_aufraeumen(const std::filesystem::path& installiert);
// The same for the running program's own bundle; nothing when it does not run from one.
std::vector<std::string> nach_abbruch_aufraeumen();

// The relaunch script: arguments are the process id, the bundle and the log file.
std::string neustart_skript();
std::expected<void, std::string> neu_starten_nach_ende(const std::filesystem::path& bundle,
                                                       const std::filesystem::path& log_datei);

}  // namespace update
