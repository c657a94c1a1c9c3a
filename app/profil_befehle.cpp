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

// The refusals of a profile save, shown in the status line as "{} Nicht gespeichert: {}".
bool nicht_gespeichert(const std::optional<std::string>& grund) {
    if (!grund) return false;
    set_status(fmt::format("{} Nicht gespeichert: {}", now_hm(), *grund));
    return true;
}

// A profile of no window is never written: it could only replace a useful one or restore
// nothing.
bool ohne_fenster(std::size_t n) {
    return nicht_gespeichert(n > 0 ? std::nullopt : std::optional<std::string>("keine Fenster erfasst"));
}

// The saving guard, asked before a dialog and again after its answer: a restore may have begun
// while the dialog was open, and the desk it leaves half done is no profile.
bool gesperrt() { return nicht_gespeichert(cannot_save()); }

}  // namespace

void KavolindController::save_profile(ui::Eintrag) {
    if (gesperrt()) return;
    ui::activate_ignoring_other_apps();
    auto name = ask_profile_name(layout::list_profiles());
    if (!name || nicht_gespeichert(layout::profilname_fehler(*name)) || gesperrt()) return;
    if (auto anderer = layout::gleiche_datei_wie(*name)) {
        hinweis("Name schon vergeben",
                fmt::format("„{}“ ergäbe dieselbe Datei wie das Profil „{}“. Bitte einen anderen Namen wählen.",
                            *name, *anderer));
        return;
    }
    const std::size_t jetzt = fenster_jetzt();
    if (ohne_fenster(jetzt)) return;
    if (layout::profile_exists(*name) && (!profil_ueberschreiben_fragen(*name, jetzt) || gesperrt())) return;
    profil_sichern(*name);
    refresh();
}

void KavolindController::overwrite_profile(ui::Eintrag sender) {
    auto name = profile_of(sender);
    if (!name || gesperrt()) return;
    const std::size_t jetzt = fenster_jetzt();
    if (ohne_fenster(jetzt)) return;
    if (!profil_ueberschreiben_fragen(*name, jetzt) || gesperrt()) return;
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
