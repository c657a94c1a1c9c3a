/*
 * Turns a menu choice or a typed name into a written profile. The commands in profil_befehle.cpp
 * get the name from `profile_of` or `ask_profile_name`, count the desk with `fenster_jetzt`, put
 * that count into the overwrite question and end in `profil_sichern`. No state is kept between
 * these steps: the profile list and the scenes are read again for each question.
 */
#include "profile.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "dateifehler.h"
#include "dialoge.h"
#include "log.h"
#include "restore_lesen.h"
#include "sicherungshalt.h"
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

// Asks and checks nothing itself: the name, the hold on saving, an empty desk and the overwriting
// must be settled by the caller first.
void profil_sichern(std::string_view name) {
    auto r = layout::save_profile(name);
    if (!r) {
        // The status line names the file without its folder, the reason in German
        // ("Büro.json: keine Berechtigung"); the log keeps the whole text.
        const std::string warum = dateifehler::ohne_pfad(r.error(), layout::profile_path(name));
        log(fmt::format("Profil „{}“ nicht gespeichert: {}", name, r.error()));
        set_status(fmt::format("{} Fehler: {}", now_hm(), warum));
    } else {
        // The count is the save's own result, not the one the question showed: windows may have
        // opened or closed while the dialog was up.
        log(fmt::format("Profil „{}“ gespeichert: {} Fenster | {}", name, r->fenster, snapshot::summary(r->dokument)));
        // The user has saved the desk as it is: it is good again, and the automatic saves may
        // follow it.
        set_status(sichern_freigeben(fmt::format("{} Profil „{}“ gespeichert ({} Fenster)", now_hm(), name, r->fenster)));
    }
}

std::string ueberschreiben_text(std::string_view name, const std::vector<layout::ProfileInfo>& profile,
                                const std::vector<std::string>& szenen, std::optional<std::size_t> jetzt) {
    std::string info = "Das Profil wird durch die jetzige Lage aller Fenster ersetzt.";
    bool gefunden = false;
    for (const auto& p : profile) {
        if (p.name != name) continue;
        // A timestamp that does not parse gives "unbekannt" and does not stop the question.
        auto z = zeit::parse_rfc3339(p.ts);
        info += fmt::format("\n\nBisher: {} Fenster, gespeichert am {}.", p.fenster,
                            z ? zeit::im_eigenen_versatz(*z, "%d.%m.%Y um %H:%M") : std::string("unbekannt"));
        gefunden = true;
        break;
    }
    // With an old count of 12 and `jetzt` 9, "Jetzt: 9 Fenster." stands directly under the
    // "Bisher" line; for a name not in the list it opens its own paragraph.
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

std::size_t fenster_jetzt() { return restore::window_count(snapshot::take("profil")); }

std::optional<std::string> ask_profile_name(const std::vector<layout::ProfileInfo>& profile) {
    ui::Alert a;
    a.nachricht = "Profil speichern";
    a.info = "Speichert Monitor, Arbeitsfläche, Position und Größe aller Fenster unter einem Namen.";
    if (!profile.empty())
        a.info += " Einen neuen Namen eintippen oder über den Pfeil ein bestehendes Profil zum Überschreiben wählen.";
    a.stil = ui::NSAlertStyleWarning;
    // "Speichern" must stay first: the answer below is recognised by its position, not by its
    // title.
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
    // An empty string still means "Speichern" was chosen; the caller's name check judges it.
    return text::trim(r.text);
}
