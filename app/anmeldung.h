// The login item: a per-user launch agent that starts the program at login with "--anmeldung".
// The file is the only state; its existence is the menu's checkmark. Main thread only.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The notice shown when the program runs from a temporary copy, at start and instead of
// writing the login item.
inline constexpr std::string_view VERSCHIEBEN_TITEL = "Bitte Kavolind in den Ordner Programme verschieben";
inline constexpr std::string_view VERSCHIEBEN_TEXT =
    "macOS führt Kavolind gerade aus einem vorübergehenden Ordner aus, weil die App noch nicht in "
    "„Programme“ liegt. Von dort kann sie nicht beim Anmelden starten, und die "
    "Bedienungshilfen-Berechtigung geht verloren.\n\nKavolind beenden, im Finder in den Ordner "
    "„Programme“ ziehen und von dort neu öffnen. Danach die Bedienungshilfen-Berechtigung erteilen "
    "und „Beim Anmelden starten“ einschalten.";

// The executable's path when the system runs the program from a temporary copy
// ("/AppTranslocation/" in it); nothing otherwise or when the path is unknown.
std::optional<std::string> verlagert();

namespace anmeldung {

// $HOME/Library/LaunchAgents/de.orvensk.kavolind.plist (relative when HOME is not set).
std::filesystem::path launch_agent_path();

// The file's content for the executable, with "&", "<" and ">" of the path escaped.
std::string anmeldung_plist(std::string_view programm);

// Writes the file through the atomic writer; the error text on failure.
std::expected<void, std::string> anmeldung_schreiben(std::string_view programm);

// At start: rewrites an existing file whose content differs from what would be written now,
// unless the program runs from a temporary copy.
void erneuern();

}  // namespace anmeldung
