// File errors as a person reads them: the system's text of the errors a user can act on in
// German, and a writer's "{path}: {system text}" without the path.
//
// Pure apart from asking the file port for the system's texts; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace dateifehler {

// The German text of a system error text that the file port gives (`ffi::datei::fehlertext`):
// no permission, a full disk, a read-only volume, a name too long, a missing folder, … Texts
// it does not know are returned as they are.
std::string deutsch(std::string_view systemtext);

// A writer's or reader's error about `pfad` ("{path}: {system text}") as "{file name}: {German
// text}"; an error about another file of the same folder likewise with that file's name; any
// other error is only translated.
std::string ohne_pfad(std::string_view fehler, const std::filesystem::path& pfad);

}  // namespace dateifehler
