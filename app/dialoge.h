// The modal alerts every command uses. Main thread only; each first brings the application to
// the front, then runs an alert of the warning style. Closing an alert by any other means than
// its first button counts as "Abbrechen".
#pragma once

#include <optional>
#include <string>
#include <string_view>

// True when the first button (`knopf`) was chosen; the second is "Abbrechen".
bool confirm(std::string_view nachricht, std::string_view info, std::string_view knopf);

// A notice with the single button "OK".
void hinweis(std::string_view nachricht, std::string_view info);

// Asks for a name in a single-line text field (260 × 24 points, preset with `wert`, showing
// `platzhalter` when empty, focused). The trimmed text when `knopf` was chosen and it is not
// empty; nothing otherwise.
std::optional<std::string> ask_name(std::string_view nachricht, std::string_view info,
                                    std::string_view knopf, std::string_view wert,
                                    std::string_view platzhalter);
