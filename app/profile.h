// The profile commands of the status menu: save under a new or existing name, overwrite,
// restore and delete: the dialogs and the writing. Main thread only; the controller methods
// `save_profile`, `overwrite_profile`, `restore_profile` and `delete_profile` are in
// profil_befehle.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/ui.h"
#include "layout.h"

// The sender's represented object when it is a string.
std::optional<std::string> profile_of(ffi::appkit::Eintrag sender);

// Writes the profile, logs and shows the outcome (the caller refreshes the menu).
void profil_sichern(std::string_view name);

// The informative text of the overwrite question for `name`; with `jetzt`, the number of
// windows the new profile would hold follows the old count.
std::string ueberschreiben_text(std::string_view name, const std::vector<layout::ProfileInfo>& profile,
                                const std::vector<std::string>& szenen,
                                std::optional<std::size_t> jetzt = std::nullopt);
// Asks whether the profile may be overwritten by `jetzt` windows.
bool profil_ueberschreiben_fragen(std::string_view name, std::optional<std::size_t> jetzt = std::nullopt);

// The restorable windows a profile saved now would hold.
std::size_t fenster_jetzt();

// The naming dialog of "Profil speichern …": the trimmed name (maybe empty) when "Speichern"
// was chosen, nothing otherwise.
std::optional<std::string> ask_profile_name(const std::vector<layout::ProfileInfo>& profile);
