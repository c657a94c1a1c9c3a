// The restore job: the one entry into the restore engine for the menu, the automation, the
// profile commands and the scene switch.
#pragma once

#include <optional>
#include <string>

// Takes `BUSY` and starts a thread that loads the layout (or the profile `profil`), adds
// missing desktops, starts missing applications (only with `apps_erlaubt` and the setting on),
// plans and restores, and ends with one result line in the log and the status. A request while
// `BUSY` is held is dropped silently. Returns at once; any thread.
// An `automatisch` restore (after unlock or login) that does not bring every window back holds
// the periodic saver (`sichern_anhalten`), one that does releases it; any other restore is the
// user acting and releases it.
void do_restore(std::string grund, std::optional<std::string> profil, bool apps_erlaubt,
                bool automatisch = false);
