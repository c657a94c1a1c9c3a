// The profile commands of the status menu: save under a new or existing name, overwrite,
// restore and delete.
#include <fmt/format.h>

#include "automatik.h"
#include "ax.h"
#include "controller.h"
#include "dialoge.h"
#include "layout.h"
#include "log.h"
#include "profile.h"
#include "restore_job.h"
#include "status.h"

namespace ui = ffi::appkit;

namespace {

// A profile of no window is never written: it could only replace a useful one or restore
// nothing. Shown like the saving guard's refusals.
bool ohne_fenster(std::size_t n) {
    if (n > 0) return false;
    set_status(fmt::format("{} Nicht gespeichert: keine Fenster erfasst", now_hm()));
    return true;
}

}  // namespace

void KavolindController::save_profile(ui::Eintrag) {
    if (auto grund = cannot_save()) {
        set_status(fmt::format("{} Nicht gespeichert: {}", now_hm(), *grund));
        return;
    }
    ui::activate_ignoring_other_apps();
    auto name = ask_profile_name(layout::list_profiles());
    if (!name) return;
    if (auto anderer = layout::gleiche_datei_wie(*name)) {
        hinweis("Name schon vergeben",
                fmt::format("„{}“ ergäbe dieselbe Datei wie das Profil „{}“. Bitte einen anderen Namen wählen.",
                            *name, *anderer));
        return;
    }
    const std::size_t jetzt = fenster_jetzt();
    if (ohne_fenster(jetzt)) return;
    if (layout::profile_exists(*name) && !profil_ueberschreiben_fragen(*name, jetzt)) return;
    profil_sichern(*name);
    refresh();
}

void KavolindController::overwrite_profile(ui::Eintrag sender) {
    auto name = profile_of(sender);
    if (!name) return;
    if (auto grund = cannot_save()) {
        set_status(fmt::format("{} Nicht gespeichert: {}", now_hm(), *grund));
        return;
    }
    const std::size_t jetzt = fenster_jetzt();
    if (ohne_fenster(jetzt)) return;
    if (!profil_ueberschreiben_fragen(*name, jetzt)) return;
    profil_sichern(*name);
    refresh();
}

void KavolindController::restore_profile(ui::Eintrag sender) {
    auto name = profile_of(sender);
    if (!name) return;
    if (!ax::is_trusted(true)) {
        set_status("Bitte Bedienungshilfen-Berechtigung erteilen");
        return;
    }
    do_restore(fmt::format("Profil „{}“", *name), *name, true);
}

void KavolindController::delete_profile(ui::Eintrag sender) {
    auto name = profile_of(sender);
    if (!name) return;
    if (!confirm(fmt::format("Profil „{}“ löschen?", *name),
                 "Das Profil wird endgültig entfernt. Fenster werden nicht verändert.", "Löschen"))
        return;
    if (auto r = layout::delete_profile(*name)) {
        log(fmt::format("Profil „{}“ gelöscht", *name));
        set_status(fmt::format("{} Profil „{}“ gelöscht", now_hm(), *name));
    } else {
        set_status(fmt::format("{} Fehler: {}", now_hm(), r.error()));
    }
    refresh();
}
