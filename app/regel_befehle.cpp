// The rule and scene commands of the status menu.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ax.h"
#include "controller.h"
#include "dialoge.h"
#include "ffi/laufzeit.h"
#include "log.h"
#include "regeln.h"
#include "snapshot.h"
#include "status.h"
#include "szenen.h"
#include "szenenwache.h"
#include "wache.h"

namespace ui = ffi::appkit;

namespace {

// Main thread: asks before replacing a rule, saves and tells.
void regel_sichern(KavolindController& c, const AktiveApp& app, const std::expected<Regel, std::string>& neu) {
    // Both failures end here, a window that could not be captured and a rule that could not be
    // written; the log names the application, the status line only the reason.
    auto fehler = [&](const std::string& text) {
        log(fmt::format("App-Regel für {} nicht gespeichert: {}", app.name, text));
        set_status(fmt::format("{} Fehler: {}", now_hm(), text));
    };
    if (!neu) {
        fehler(neu.error());
    } else {
        // Looked up after the capture, just before the question, so that a rule saved while the
        // worker was reading is still noticed.
        const auto alt = regeln::vorhanden(app.bundle);
        // Without an earlier rule the short circuit skips the dialog and `alt` is never
        // dereferenced. Declining leaves the old rule in place and writes neither log nor status.
        const bool weiter =
            !alt || confirm(fmt::format("App-Regel für „{}“ ersetzen?", app.name),
                            fmt::format("Für {} gibt es in dieser Szene schon eine Regel. Sie wird durch die jetzige "
                                        "Lage des aktiven Fensters ersetzt.\n\nBisher: {}\nNeu: {}",
                                        app.name, alt->ort(), neu->ort()),
                            "Ersetzen");
        if (weiter) {
            if (auto r = regeln::speichern(*neu); !r) {
                fehler(r.error());
            } else {
                const char* verb = alt ? "ersetzt" : "gespeichert";
                log(fmt::format("App-Regel {}: {}", verb, neu->beschreibung()));
                set_status(fmt::format("{} App-Regel {}: {}", now_hm(), verb, neu->beschreibung()));
                szene_text_auffrischen();
                // `false` as at start-up; `true` is passed where a change in the list of running
                // applications is to count as a launch.
                apps_abgleichen(false);
            }
        }
    }
    c.refresh();
}

}  // namespace

// Runs in three steps: the checks here on the main thread, the capture on a worker, then
// `regel_sichern` back on the main thread, since it opens a dialog and refreshes the menu. The
// method returns before the rule exists, so the refresh belongs to the last step.
void KavolindController::save_rule(ui::Eintrag) {
    auto app = aktive_app();
    if (!app) return;
    if (!ax::is_trusted(true)) {
        set_status("Bitte Bedienungshilfen-Berechtigung erteilen");
        return;
    }
    snapshot::refresh_screen_names();
    // The window is read through accessibility, which waits for an application that does not
    // answer: a worker reads it, the main thread asks and saves.
    ffi::spawn("regel-erfassen", [this, app = *app] {
        // `app` is held by value because `save_rule` has long returned by now, while `this` is a
        // bare pointer: the controller must live until the queued main-thread step has run. An
        // error travels inside `neu` and is reported there.
        auto neu = regeln::erfassen(app.pid, app.bundle, app.name);
        ffi::run_on_main([this, app, neu = std::move(neu)] { regel_sichern(*this, app, neu); });
    });
}

// The item carries only the bundle identifier; the rule is loaded first because the question and
// the messages need the application's name.
void KavolindController::delete_rule(ui::Eintrag sender) {
    auto bundle = ui::eintrag_represented_object(sender);
    if (!bundle) return;
    std::optional<Regel> regel;
    for (auto& r : regeln::laden())
        if (r.bundle == *bundle) {
            regel = std::move(r);
            break;
        }
    // The rule may have gone since the menu was built; then nothing is asked or reported.
    if (!regel) return;
    if (!confirm(fmt::format("App-Regel für „{}“ löschen?", regel->app),
                 "Die App öffnet ihre Fenster dann wieder wie gewohnt. Offene Fenster werden nicht verändert.",
                 "Löschen"))
        return;
    if (auto r = regeln::loeschen(*bundle); !r) {
        set_status(fmt::format("{} Fehler: {}", now_hm(), r.error()));
    } else {
        log(fmt::format("App-Regel für {} gelöscht", regel->app));
        set_status(fmt::format("{} App-Regel für {} gelöscht", now_hm(), regel->app));
    }
    refresh();
}

void KavolindController::new_scene(ui::Eintrag) {
    snapshot::refresh_screen_names();
    // Taken once, before the dialog: the scene is created for the very displays the question
    // lists, even if one is connected or removed while it is open.
    const Satz s = szenen::gueltiger_satz();
    const std::string namen = fmt::format("{}", fmt::join(s.namen, ", "));
    auto name = ask_name("Neue Szene",
                         fmt::format("Gilt, solange genau diese Monitore angeschlossen sind: {}. App-Regeln, die du "
                                     "danach speicherst, gehören zu dieser Szene.",
                                     namen),
                         "Anlegen", s.standardname(), "z. B. Schreibtisch");
    if (!name) return;
    // On success the messages use the name that `anlegen` returns, not the typed one, so they show
    // what it reports as created.
    if (auto r = szenen::anlegen(s, *name); !r) {
        set_status(fmt::format("{} Fehler: {}", now_hm(), r.error()));
    } else {
        log(fmt::format("Szene „{}“ angelegt: {}", *r, namen));
        set_status(fmt::format("{} Szene „{}“ angelegt", now_hm(), *r));
    }
    szene_text_auffrischen();
    refresh();
}

// The rules belong to the scene and go with it, hence their number in the question. That number,
// and the one in the log, come from the copy loaded before the dialog.
void KavolindController::delete_scene(ui::Eintrag sender) {
    auto name = ui::eintrag_represented_object(sender);
    if (!name) return;
    std::optional<Szene> szene;
    for (auto& s : szenen::laden())
        if (s.name == *name) {
            szene = std::move(s);
            break;
        }
    if (!szene) return;
    if (!confirm(fmt::format("Szene „{}“ löschen?", *name),
                 fmt::format("Die Szene und ihre {} App-Regeln werden entfernt. Fenster und Profile bleiben, wie sie sind.",
                             szene->regeln.size()),
                 "Löschen"))
        return;
    if (auto r = szenen::loeschen(*name); !r) {
        set_status(fmt::format("{} Fehler: {}", now_hm(), r.error()));
    } else {
        log(fmt::format("Szene „{}“ gelöscht ({} App-Regeln)", *name, szene->regeln.size()));
        set_status(fmt::format("{} Szene „{}“ gelöscht", now_hm(), *name));
    }
    szene_text_auffrischen();
    refresh();
}

// The item names only the profile; the scene changed is the one in force at the click, and without
// one nothing happens. The choice is merely stored for later changes of scene: no window moves
// now.
void KavolindController::scene_profile(ui::Eintrag sender) {
    auto szene = szenen::gueltige();
    if (!szene) return;
    std::optional<std::string> profil = ui::eintrag_represented_object(sender);
    // An empty string and a missing object mean the same, no profile, and both clear the scene's
    // entry.
    if (profil && profil->empty()) profil.reset();
    if (auto r = szenen::profil_setzen(szene->name, profil); !r) {
        set_status(fmt::format("{} Fehler: {}", now_hm(), r.error()));
        return;
    }
    const std::string beschreibung = profil ? fmt::format("Profil „{}“", *profil) : std::string("kein Profil");
    log(fmt::format("Szene „{}“: beim Wechsel {}", szene->name, beschreibung));
    set_status(fmt::format("{} Szene „{}“: {}", now_hm(), szene->name, beschreibung));
}
