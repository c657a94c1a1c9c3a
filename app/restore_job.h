// The restore job: the one entry into the restore engine for the menu, the automation, the
// profile commands and the scene switch.
#pragma once

#include <optional>
#include <string>

// Takes `BUSY` and starts a thread that loads the layout (or the profile `profil`), adds
// missing desktops, starts missing applications (only with `apps_erlaubt` and the setting on),
// plans and restores, and ends with one result line in the log and the status. A request while
// `BUSY` is held is dropped silently. Returns at once; any thread.
// A restore that brings every window back releases the hold on the saves (`sichern_freigeben`);
// an `automatisch` one (after unlock or login) that does not starts it (`sichern_anhalten`);
// any other leaves it as it is.
void do_restore(std::string grund, std::optional<std::string> profil, bool apps_erlaubt,
                bool automatisch = false);
