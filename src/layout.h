// The layout files: the support folder, the current layout `layout.json`, the named profiles,
// and the atomic writer through which every file of the program reaches the disk.
//
// All functions may run on any thread and hold no locks; errors are German texts. Two writes of
// the same file at once are safe (each has its own temporary file; the last rename wins).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace layout {

// $HOME/Library/Application Support/Kavolind ("." in place of an unset HOME). Not created here.
// A name part nobody can know beforehand (11 characters of [0-9A-Za-z_-], from the system's
// random source), for the files and folders the program creates new.
std::string zufallsname();

std::filesystem::path support_dir();
std::filesystem::path layout_path();
// support folder/profiles/<name trimmed, "/", ":" and "\" as "-", a leading "." as "_">.json
std::filesystem::path profile_path(std::string_view name);

// The whole file as one JSON value. Only regular files are read (opened without blocking).
// Errors name the file: "… fehlt", "… ist ein Ordner", "… ist keine normale Datei", "… ist zu
// groß", "… ist kein gültiges UTF-8", "… ist leer", "… ist beschädigt (Zeile {}, Spalte {})",
// "… lässt sich nicht lesen: {system text}". Values nested deeper than 128 levels are damaged.
std::expected<nlohmann::json, std::string> read(const std::filesystem::path& pfad);

// A failure of `read` with its kind: the file's text could not be had (`Lesen`: missing, a
// folder, no regular file, too large, a system error, invalid UTF-8) or it is no JSON value
// (`Zerlegen`: empty, damaged, nested too deep).
struct LeseFehler {
    enum class Art { Lesen, Zerlegen };
    Art art = Art::Lesen;
    std::string text;   // as `read` gives it, naming the file
    std::string grund;  // without the file: the system's text ("Is a directory", "kein gültiges
                        // UTF-8", …) or the reader's ("Zeile {}, Spalte {}", "leer", …)
    bool operator==(const LeseFehler&) const = default;
};
std::expected<nlohmann::json, LeseFehler> lesen_mit_art(const std::filesystem::path& pfad);
// The bytes of a regular file of at most 64 MiB, read through the file port (a named pipe in
// its place is refused without waiting); failures as `read` words them.
std::expected<std::string, LeseFehler> bytes_lesen(const std::filesystem::path& pfad);
// Whether a document read from a layout file has the shape of a saved layout: an object whose
// "windows" is an array ("displays" an array and "spaces" an array or text where present).
bool ist_layout(const nlohmann::json& dokument);
// Compact, keys sorted, through `atomar_schreiben`.
std::expected<void, std::string> write(const std::filesystem::path& pfad, const nlohmann::json& wert);
// Temporary file in the same folder, full flush, rename, then the folder flushed (best effort:
// the rename has already made the new file the target). On failure "{path}: {system text}";
// the target is then still the old file (or absent) and no temporary file remains.
std::expected<void, std::string> atomar_schreiben(const std::filesystem::path& pfad, std::string_view bytes);

std::expected<nlohmann::json, std::string> load();
// Error: "Profil „{name}“ nicht gefunden" when no file holds it, else the reading error.
std::expected<nlohmann::json, std::string> load_profile(std::string_view name);
bool profile_exists(std::string_view name);
// The file of the profile listed under `name` (trimmed): its own file name when that holds it
// (or holds no name), else the first file in the folder listed under it, else its own file name
// if that exists at all (a collision or a damaged file, which the reader then names).
std::optional<std::filesystem::path> profil_datei(std::string_view name);

struct ProfileInfo {
    std::string name;         // stored "profile" with visible characters, else the file stem
    std::string ts;           // stored "ts", else empty
    std::size_t fenster = 0;  // restorable windows
    bool operator==(const ProfileInfo&) const = default;
};
// Sorted by the lower-cased name (stable).
std::vector<ProfileInfo> list_profiles();
std::expected<void, std::string> delete_profile(std::string_view name);

// The stored name of another profile that already owns this name's file, if any.
std::optional<std::string> gleiche_datei_wie(std::string_view name);

// Bytes a trimmed profile name may have: its file name and the writer's temporary name beside
// it stay within the 255 bytes a file system allows for a name.
inline constexpr std::size_t PROFILNAME_BYTES = 195;
// Why a profile cannot have this name: "Profilname fehlt" (empty after trimming) or "Profilname
// zu lang: höchstens {} Bytes, dieser hat {} (ä, ö, ü und ß zählen doppelt)"; nothing when it can.
std::optional<std::string> profilname_fehler(std::string_view name);

struct Gespeichert {
    nlohmann::json dokument;
    std::size_t fenster = 0;  // restorable windows
};
// Takes a snapshot (reason "profil") with the trimmed name as "profile" and writes it to the
// profile's file (`profil_datei`, else the name's own file). Refuses a name `profilname_fehler`
// refuses, and a snapshot without windows or without a readable display list.
std::expected<Gespeichert, std::string> save_profile(std::string_view name);

// Outcome of the checked save: written, or refused with the stored layout kept.
struct Sicherung {
    struct Gesichert {
        nlohmann::json snapshot;
        std::size_t fenster = 0;
    };
    struct Behalten {
        std::string meldung;
    };
    std::variant<Gesichert, Behalten> ergebnis;

    bool gesichert() const { return std::holds_alternative<Gesichert>(ergebnis); }
};
// Takes a snapshot and writes `layout.json`, unless it has windows but no readable display,
// saw no windows while the stored layout has some, or (with `schrumpf_pruefung`) fewer than
// half of them. The layout it replaces is kept in the history first (`verlauf::bewahren`); when
// that fails, the error is returned and `layout.json` stays.
std::expected<Sicherung, std::string> save_geprueft(std::string_view reason, bool schrumpf_pruefung);

// ---- A layout per monitor set ----
//
// layout.json is the layout of the set of monitors it was saved on; the last layout of every
// other set waits in "Monitorsaetze/{schluessel}.json". Before layout.json is replaced by the
// layout of another set (a save, or the switch after a monitor change), its bytes go to its own
// set's file, so the layouts of two sets never overwrite each other. A layout.json without a
// display list (saved before the sets were kept apart) counts as the layout of any set.

// The set of monitors a layout or snapshot was made on: the UUIDs of its active displays,
// sorted, without duplicates; empty without a readable display list. This is the one place
// where the program decides which displays are the same ones.
std::vector<std::string> monitorsatz(const nlohmann::json& dokument);
// 16 hex digits of the set (FNV-1a, 64 bits, of the UUIDs each ended by a newline): stable
// across versions, as the set files are named by it.
std::string satz_schluessel(const std::vector<std::string>& satz);
// support folder/Monitorsaetze, and the file of one set in it.
std::filesystem::path saetze_ordner();
std::filesystem::path satz_pfad(const std::vector<std::string>& satz);

// The stored layout of `satz`: layout.json when it belongs to that set, else the set's file;
// the reading error otherwise ("… fehlt" when this set has none).
std::expected<nlohmann::json, std::string> layout_des_satzes(const std::vector<std::string>& satz);

// Makes layout.json the layout of `satz` after a monitor change: `Passt` when it already is
// (or there is no other), `Uebernommen` when the set's file became layout.json (the old
// layout.json went to its own set's file first), `Keins` when the set has no layout yet
// (layout.json stays). An error leaves layout.json as it was.
enum class Satzwechsel { Passt, Uebernommen, Keins };
std::expected<Satzwechsel, std::string> satz_uebernehmen(const std::vector<std::string>& satz);

}  // namespace layout
