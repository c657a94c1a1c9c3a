// The login item: a per-user launch agent that starts the program at login with "--anmeldung".
// The file is the only state; its existence is the menu's checkmark. Main thread only.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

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
