#include "profile.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "automatik.h"
#include "ax.h"
#include "controller.h"
#include "dialoge.h"
#include "log.h"
#include "restore_job.h"
#include "restore_lesen.h"
#include "snapshot.h"
#include "status.h"
#include "szenen.h"
#include "text.h"
#include "zeit.h"

namespace ui = ffi::appkit;

std::optional<std::string> profile_of(ui::Eintrag sender) {
    if (!sender) return std::nullopt;
    return ui::eintrag_represented_object(sender);
}

void profil_sichern(KavolindController& c, std::string_view name) {
    auto r = layout::save_profile(name);
    if (!r) {
        log(fmt::format("Profil „{}“ nicht gespeichert: {}", name, r.error()));
        set_status(fmt::format("{} Fehler: {}", now_hm(), r.error()));
    } else {
        log(fmt::format("Profil „{}“ gespeichert: {} Fenster | {}", name, r->fenster, snapshot::summary(r->dokument)));
        set_status(fmt::format("{} Profil „{}“ gespeichert ({} Fenster)", now_hm(), name, r->fenster));
    }
    c.refresh();
}

std::string ueberschreiben_text(std::string_view name, const std::vector<layout::ProfileInfo>& profile,
                                const std::vector<std::string>& szenen, std::optional<std::size_t> jetzt) {
    std::string info = "Das Profil wird durch die jetzige Lage aller Fenster ersetzt.";
    bool gefunden = false;
    for (const auto& p : profile) {
        if (p.name != name) continue;
        auto z = zeit::parse_rfc3339(p.ts);
        info += fmt::format("\n\nBisher: {} Fenster, gespeichert am {}.", p.fenster,
                            z ? zeit::im_eigenen_versatz(*z, "%d.%m.%Y um %H:%M") : std::string("unbekannt"));
        gefunden = true;
        break;
    }
    if (jetzt) info += fmt::format("{}Jetzt: {} Fenster.", gefunden ? "\n" : "\n\n", *jetzt);
    if (!szenen.empty()) info += fmt::format("\nDie Szene {} stellt es beim Wechsel her.", fmt::join(szenen, ", "));
    return info;
}

bool profil_ueberschreiben_fragen(std::string_view name, std::optional<std::size_t> jetzt) {
    std::vector<std::string> szenen;
    for (const auto& s : szenen::laden())
        if (s.profil == name) szenen.push_back(s.name);
    return confirm(fmt::format("Profil „{}“ überschreiben?", name),
                   ueberschreiben_text(name, layout::list_profiles(), szenen, jetzt), "Überschreiben");
}

std::size_t fenster_jetzt() { return restore::windows_of(snapshot::take("profil")).size(); }

namespace {

// A profile of no window is never written: it could only replace a useful one or restore
// nothing. Shown like the saving guard's refusals.
bool ohne_fenster(std::size_t n) {
    if (n > 0) return false;
    set_status(fmt::format("{} Nicht gespeichert: keine Fenster erfasst", now_hm()));
    return true;
}

}  // namespace

std::optional<std::string> ask_profile_name(const std::vector<layout::ProfileInfo>& profile) {
    ui::Alert a;
    a.nachricht = "Profil speichern";
    a.info = "Speichert Monitor, Arbeitsfläche, Position und Größe aller Fenster unter einem Namen.";
    if (!profile.empty())
        a.info += " Einen neuen Namen eintippen oder über den Pfeil ein bestehendes Profil zum Überschreiben wählen.";
    a.stil = ui::NSAlertStyleWarning;
    a.knoepfe = {"Speichern", "Abbrechen"};
    ui::ComboBox box;
    box.groesse = {260, 26};
    box.platzhalter = "z. B. Arbeit";
    box.sichtbare_zeilen = 10;
    box.vervollstaendigt = true;
    box.editierbar = true;
    for (const auto& p : profile) box.eintraege.push_back(p.name);
    a.zubehoer = std::move(box);
    a.zubehoer_fokus = true;
    auto r = ui::run_modal(a);
    if (r.knopf != ui::NSAlertFirstButtonReturn) return std::nullopt;
    auto name = text::trim(r.text);
    if (name.empty()) return std::nullopt;
    return name;
}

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
    profil_sichern(*this, *name);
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
    if (profil_ueberschreiben_fragen(*name, jetzt)) profil_sichern(*this, *name);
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
