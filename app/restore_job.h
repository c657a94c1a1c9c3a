// The restore job: the one entry into the restore engine for the menu, the automation, the
// profile commands, the scene switch and the history of layouts.
#pragma once

#include <optional>
#include <string>

// Takes `BUSY` and starts a thread that loads the layout (or the profile `profil`), adds
// missing desktops, starts missing applications (only with `apps_erlaubt` and the setting on),
// plans and restores, and ends with one result line in the log and the status. A request while
// `BUSY` is held is dropped silently. Returns at once; any thread.
//
// What started a restore.
enum class Anlass {
    Benutzer,   // a menu command
    Szene,      // the scene switch after a monitor change restores the scene's profile
    Automatik,  // the automation after an unlock or a login
    Monitorwechsel,  // the automation after a change of the connected displays
};

// The hold on the automatic saves (`sicherungshalt.h`): only a restore of a whole layout
// (layout.json or an earlier one, never a profile) that brings every window back ends it; one
// started by the scene switch or the automation that does not starts it; any other leaves it as
// it is. A restore of the automation (after an unlock, a login or a monitor change) ends as soon as automation is switched off ("abgebrochen:
// Automatik aus").
void do_restore(std::string grund, std::optional<std::string> profil, bool apps_erlaubt,
                Anlass anlass = Anlass::Benutzer);

// Restores the history entry `datei` (a file name of `verlauf::ordner`) as "Letztes Layout
// wiederherstellen" restores layout.json; once every window came back, the entry becomes
// layout.json (the layout it replaces goes into the history).
void do_restore_frueher(std::string datei);
