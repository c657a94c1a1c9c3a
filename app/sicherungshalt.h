// The hold on the automatic saves, kept in `SICHERN_ANGEHALTEN` and in the program's state
// file (`zustandsdatei`), so that it outlasts a quit, a crash, an update and a login: set by the
// automation and the restore job, read by the periodic saver, the lock and power-off saves.
#pragma once

#include <optional>
#include <string>

// Holds the periodic saver and the lock and power-off saves after an automatic restore that did
// not bring every window back, or after an unlock or login without all monitors: the stored
// layout is then the good one and the windows on screen are not. The hold ends only when a
// restore of a whole layout brings every window back, or the user saves a profile of the desk as
// it is. Each says so once, in the log and in the status line: both take the status text of the
// event (`zeile`, the time in front) and return it with " · Speichern angehalten, das
// gespeicherte Layout bleibt" or " · Speichern wieder frei" added when the hold begins or ends
// now (unchanged otherwise); an empty `zeile` gives a line of its own. Any thread.
std::string sichern_anhalten(const std::string& grund, const std::string& zeile);
std::string sichern_freigeben(const std::string& zeile);
// Why the automatic saves are held, or nothing.
std::optional<std::string> sichern_angehalten();

// At start: takes the hold over from the state file, says so once (log and status); an
// unreadable state file holds as well.
void halt_laden();

// "{dd.mm. HH:MM} ({n} Fenster)" from the stored layout's time stamp in its own offset; empty
// without a stored layout with a time stamp.
std::string letzte_sicherung();
