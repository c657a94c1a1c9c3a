/*
 * Builds the status menu, keeps it current and carries out part of its commands. A chosen entry
 * comes back through ziel() to senden(), which looks up the method for its selector in methoden();
 * a command's argument travels on the entry as represented object or tag. menue_bauen() keeps
 * handles in `felder`. refresh() rewrites titles, check marks and enabled states from shared
 * values such as AUTO and BUSY, while menu_needs_update() refills the submenus from stored
 * profiles, rules, scenes and history. Both skip fields that are still empty.
 */
#include "controller.h"

#include <cctype>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "anmeldung.h"
#include "anordnen.h"
#include "ax.h"
#include "dateifehler.h"
#include "dialoge.h"
#include "ffi/datei.h"
#include "ffi/sitzung.h"
#include "layout.h"
#include "log.h"
#include "overlay.h"
#include "restore.h"
#include "regeln.h"
#include "restore_job.h"
#include "status.h"
#include "szenen.h"
#include "szenenwache.h"
#include "text.h"
#include "update.h"
#include "updater.h"
#include "verlauf.h"
#include "zeit.h"
#include "zustand.h"

namespace ui = ffi::appkit;

const std::vector<std::pair<std::string_view, KavolindController::Methode>>& KavolindController::methoden() {
    using K = KavolindController;
    // Built at the first call and then shared by reference. A selector passed to add() must appear
    // here in the same spelling, colon included; otherwise senden() finds no match and choosing
    // the entry does nothing.
    static const std::vector<std::pair<std::string_view, Methode>> tabelle = {
        {"saveProfile:", &K::save_profile},
        {"overwriteProfile:", &K::overwrite_profile},
        {"saveRule:", &K::save_rule},
        {"deleteRule:", &K::delete_rule},
        {"newScene:", &K::new_scene},
        {"sceneProfile:", &K::scene_profile},
        {"deleteScene:", &K::delete_scene},
        {"arrange:", &K::arrange},
        {"restoreLast:", &K::restore_last},
        {"restoreHistory:", &K::restore_history},
        {"restoreProfile:", &K::restore_profile},
        {"deleteProfile:", &K::delete_profile},
        {"demoOverlay:", &K::demo_overlay},
        {"toggleAuto:", &K::toggle_auto},
        {"toggleAppsStarten:", &K::toggle_apps_starten},
        {"toggleLogin:", &K::toggle_login},
        {"checkUpdate:", &K::check_update},
        {"toggleUpdateAuto:", &K::toggle_update_auto},
        {"showAbout:", &K::show_about},
        {"showHelp:", &K::show_help},
        {"openLog:", &K::open_log},
        {"quit:", &K::quit},
    };
    return tabelle;
}

// Searches from the front and stops at the first match. An unknown selector is ignored without a
// message.
void KavolindController::senden(std::string_view selektor, ui::Eintrag sender) {
    for (const auto& [name, methode] : methoden())
        if (name == selektor) return (this->*methode)(sender);
}

// The function holds a plain pointer to this controller, so the controller must stay alive and in
// place as long as an entry can still call it.
ui::Ziel KavolindController::ziel() {
    return [this](std::string_view selektor, ui::Eintrag sender) { senden(selektor, sender); };
}

namespace {

// An item with an action targeting the controller, or a disabled one without.
ui::Eintrag add(KavolindController& c, ui::Menue m, std::string_view titel, std::string_view aktion) {
    auto e = ui::eintrag_neu(titel, aktion, "");
    if (aktion.empty()) ui::eintrag_set_enabled(e, false);
    else ui::eintrag_set_target(e, c.ziel());
    ui::menue_add_item(m, e);
    return e;
}

// Returns the submenu rather than its entry, because callers go on to fill it. The entry has no
// action, and add() would disable such an entry, so it is created and enabled here.
ui::Menue add_submenu(ui::Menue m, std::string_view titel) {
    auto e = ui::eintrag_neu(titel, "", "");
    ui::eintrag_set_enabled(e, true);
    auto sub = ui::menue_neu(titel);
    // Automatic enabling is a property of each menu and is not inherited from the parent, so it
    // has to be switched off for every submenu as well.
    ui::menue_set_autoenables_items(sub, false);
    ui::eintrag_set_submenu(e, sub);
    ui::menue_add_item(m, e);
    return sub;
}

// The menu lists at most this many scenes or rules; a name is shown with at most this many
// characters (the entry keeps the whole name).
constexpr std::size_t MENUE_HOECHSTENS = 50;
constexpr std::size_t TITEL_ZEICHEN = 60;

// A text of exactly 60 characters stays whole. A longer one is cut with a limit of 59, which
// leaves room for the ellipsis within the 60.
std::string kurz(std::string_view t) {
    if (text::zeichen(t) <= TITEL_ZEICHEN) return std::string(t);
    return text::kuerzen(t, TITEL_ZEICHEN - 1) + "…";
}

// "… und {} weitere" after the first `MENUE_HOECHSTENS` of `n` entries.
void weitere(KavolindController& c, ui::Menue m, std::size_t n) {
    // `n` is the full count, not the number shown: 53 gives "… und 3 weitere", while 50 or fewer
    // adds nothing.
    if (n > MENUE_HOECHSTENS) add(c, m, fmt::format("… und {} weitere", n - MENUE_HOECHSTENS), "");
}

// A disabled entry saying why the scene file cannot be read, with the file's name instead of
// its path; the whole text as its tool tip.
void szenen_fehler(KavolindController& c, ui::Menue m, const std::string& fehler) {
    const std::string pfad = szenen::datei().string();
    // Only a leading path is replaced: a message made of the path and ": reason" becomes
    // "szenen.json: reason". The prefix test also keeps substr() within the string. Other messages
    // are shown unchanged.
    const std::string titel = fehler.starts_with(pfad) ? "szenen.json" + fehler.substr(pfad.size()) : fehler;
    auto e = add(c, m, titel, "");
    ui::eintrag_set_tool_tip(e, fehler);
}

}  // namespace

// The order of the calls is the order in the menu. Entries that change later are kept in `felder`;
// the others stay as built. Apart from "Fenster anordnen", the submenus remain empty until
// menu_needs_update() fills them.
ui::Menue KavolindController::menue_bauen() {
    auto m = ui::menue_neu("Kavolind");
    // With automatic enabling AppKit would set the enabled states itself and override those chosen
    // in add(), refresh() and menu_needs_update().
    ui::menue_set_autoenables_items(m, false);
    auto& f = felder;
    // The first three entries are plain text lines: without an action add() disables them, and
    // refresh() supplies their titles.
    f.status_line = add(*this, m, "", "");
    f.scene_line = add(*this, m, "", "");
    f.saved_line = add(*this, m, "", "");
    ui::menue_add_separator(m);
    // The submenu's entries get the same target, so their actions arrive in senden() too. The
    // returned entries are kept for monitor_eintraege(), which menu_needs_update() calls.
    f.monitor_items = anordnen_menue(add_submenu(m, "Fenster anordnen"), ziel());
    ui::menue_add_separator(m);
    f.save_rule_item = add(*this, m, "Position und Größe für diese App speichern", "saveRule:");
    f.delete_rule_menu = add_submenu(m, "App-Regel löschen");
    f.scenes_menu = add_submenu(m, "Szenen");
    ui::menue_add_separator(m);
    add(*this, m, "Letztes Layout wiederherstellen", "restoreLast:");
    f.history_menu = add_submenu(m, "Frühere Layouts");
    ui::menue_add_separator(m);
    add(*this, m, "Profil speichern …", "saveProfile:");
    f.overwrite_profile_menu = add_submenu(m, "Profil überschreiben");
    f.restore_profile_menu = add_submenu(m, "Profil wiederherstellen");
    f.delete_profile_menu = add_submenu(m, "Profil löschen");
    ui::menue_add_separator(m);
    f.auto_item = add(*this, m, "Automatik (Sperren/Aufwachen)", "toggleAuto:");
    f.login_item = add(*this, m, "Beim Anmelden starten", "toggleLogin:");
    f.apps_item = add(*this, m, "Fehlende Apps starten", "toggleAppsStarten:");
    ui::menue_add_separator(m);
    f.update_item = add(*this, m, "Nach Updates suchen …", "checkUpdate:");
    f.update_auto_item = add(*this, m, "Automatisch nach Updates suchen", "toggleUpdateAuto:");
    ui::menue_add_separator(m);
    f.demo_item = add(*this, m, "Hinweis vorführen", "demoOverlay:");
    add(*this, m, "Anleitung und Tastenkürzel …", "showHelp:");
    add(*this, m, "Protokoll öffnen", "openLog:");
    ui::menue_add_separator(m);
    add(*this, m, fmt::format("Über Kavolind {} …", VERSION), "showAbout:");
    add(*this, m, "Kavolind beenden", "quit:");
    return m;
}

// Changes existing entries in place and never adds or removes one, so it can be repeated at will.
// The toggle commands call it after a failure as well as after a success, so that the check mark
// shows the state that really holds.
void KavolindController::refresh() {
    const auto zuletzt = LAST_SAVE.lesen();
    auto& f = felder;
    if (f.status_line) ui::eintrag_set_title(*f.status_line, status_zeile(&restore::WARTEN));
    if (f.scene_line) {
        auto text = SZENE_TEXT.lesen();
        ui::eintrag_set_title(*f.scene_line, text.empty() ? std::string("Szene wird erkannt …") : kurz(text));
    }
    if (f.saved_line)
        ui::eintrag_set_title(*f.saved_line, zuletzt.empty() ? std::string("Noch kein Layout gespeichert")
                                                             : fmt::format("Zuletzt gespeichert: {}", zuletzt));
    auto haken = [](const std::optional<ui::Eintrag>& e, bool an) {
        if (e) ui::eintrag_set_state(*e, an ? ui::NSControlStateValueOn : ui::NSControlStateValueOff);
    };
    haken(f.auto_item, AUTO.load());
    haken(f.apps_item, APPS_STARTEN.load());
    // The check mark follows the launch agent file itself, not a flag in memory, so a file created
    // or removed elsewhere shows too. With the error code a failed lookup counts as "not there"
    // instead of throwing.
    std::error_code ec;
    haken(f.login_item, std::filesystem::exists(anmeldung::launch_agent_path(), ec));
    if (f.update_item) {
        ui::eintrag_set_title(*f.update_item, update_titel());
        // While UPDATE_LAEUFT is set the entry is greyed, so the search cannot be chosen from the
        // menu again.
        ui::eintrag_set_enabled(*f.update_item, !UPDATE_LAEUFT.load());
    }
    haken(f.update_auto_item, UPDATE_AUTO.load());
    if (f.demo_item) ui::eintrag_set_enabled(*f.demo_item, !wiederherstellung_am_werk());
    if (f.status_item) ui::status_item_set_appears_disabled(*f.status_item, BUSY.load());
}

namespace {

// "%d.%m.%Y %H:%M" in the stored offset; empty when the time stamp cannot be read.
std::string datum(const std::string& ts) {
    auto z = zeit::parse_rfc3339(ts);
    return z ? zeit::im_eigenen_versatz(*z, "%d.%m.%Y %H:%M") : std::string();
}

}  // namespace

// The argument is ignored: whichever menu asks, all dynamic submenus are rebuilt. They are emptied
// first, otherwise each call would append the same entries once more.
void KavolindController::menu_needs_update(ui::Menue) {
    auto& f = felder;
    if (f.overwrite_profile_menu && f.restore_profile_menu && f.delete_profile_menu) {
        // Read once for all three submenus, so that they show the same profiles.
        const auto profile = layout::list_profiles();
        const std::pair<ui::Menue, std::string_view> menues[] = {
            {*f.overwrite_profile_menu, "overwriteProfile:"},
            {*f.restore_profile_menu, "restoreProfile:"},
            {*f.delete_profile_menu, "deleteProfile:"},
        };
        for (auto [m, aktion] : menues) {
            ui::menue_remove_all_items(m);
            if (profile.empty()) {
                add(*this, m, "Noch keine Profile", "");
                continue;
            }
            for (const auto& p : profile) {
                auto e = add(*this, m, p.name, aktion);
                // senden() hands a method nothing but the entry, so the name has to travel on it.
                ui::eintrag_set_represented_object(e, p.name);
                ui::eintrag_set_tool_tip(e, fmt::format("{} Fenster, gespeichert {}", p.fenster, datum(p.ts)));
            }
        }
    }
    if (f.monitor_items) monitor_eintraege(*f.monitor_items);
    if (f.save_rule_item) {
        // The frontmost application is looked up now and decides the title: none leaves the entry
        // greyed with the general wording, one with an existing rule offers to replace it, and any
        // other offers to save one.
        auto app = aktive_app();
        ui::eintrag_set_enabled(*f.save_rule_item, app.has_value());
        ui::eintrag_set_title(*f.save_rule_item,
                              !app ? std::string("Position und Größe für diese App speichern")
                              : regeln::vorhanden(app->bundle)
                                  ? fmt::format("App-Regel für „{}“ ersetzen …", app->name)
                                  : fmt::format("Position und Größe für „{}“ speichern", app->name));
    }
    if (f.delete_rule_menu) {
        ui::menue_remove_all_items(*f.delete_rule_menu);
        // The checked load is used here only for its error text; the entries come from
        // regeln::laden(). The placeholder for an empty list appears only when the file could be
        // read, so an error is not mistaken for "no rules".
        const auto geprueft = szenen::laden_geprueft();
        const auto liste = regeln::laden();
        if (!geprueft) szenen_fehler(*this, *f.delete_rule_menu, geprueft.error());
        else if (liste.empty()) add(*this, *f.delete_rule_menu, "Noch keine App-Regeln in dieser Szene", "");
        for (std::size_t i = 0; i < liste.size() && i < MENUE_HOECHSTENS; ++i) {
            auto e = add(*this, *f.delete_rule_menu, kurz(liste[i].beschreibung()), "deleteRule:");
            // The rule is identified by its bundle identifier, since the title is a description
            // that may have been shortened.
            ui::eintrag_set_represented_object(e, liste[i].bundle);
        }
        weitere(*this, *f.delete_rule_menu, liste.size());
    }
    if (f.scenes_menu) szenen_menue(*f.scenes_menu);
    if (f.history_menu) verlauf_menue(*f.history_menu);
}

void KavolindController::verlauf_menue(ui::Menue m) {
    ui::menue_remove_all_items(m);
    const auto eintraege = verlauf::liste();
    if (eintraege.empty()) add(*this, m, "Noch keine früheren Layouts", "");
    for (const auto& e : eintraege) {
        // An entry that cannot be read is named, not offered.
        auto item = add(*this, m, kurz(e.titel), e.fehler ? "" : "restoreHistory:");
        // Its empty action has already made add() disable the entry. The tool tip gives the
        // reason, and no file is attached because nothing can be chosen.
        if (e.fehler) {
            ui::eintrag_set_tool_tip(item, *e.fehler);
            continue;
        }
        // restore_history() reads this value back and passes it to do_restore_frueher().
        ui::eintrag_set_represented_object(item, e.datei);
        ui::eintrag_set_tool_tip(item, e.datei);
    }
}

// Works from two sources: `alle`, the checked contents of the scene file, and `passend`, the scene
// that szenen::gueltige() returns. `passend` decides whether a new scene may be added, whether the
// profile submenu appears and which scene is ticked. If the file cannot be read, `alle` is empty,
// so the error entry stands in place of the list and the submenu for deleting is left out.
void KavolindController::szenen_menue(ui::Menue m) {
    ui::menue_remove_all_items(m);
    const auto geprueft = szenen::laden_geprueft();
    const std::vector<Szene> alle = geprueft ? *geprueft : std::vector<Szene>{};
    const auto passend = szenen::gueltige();
    auto neu = add(*this, m, "Neue Szene für diese Monitore …", "newScene:");
    // A file that cannot be read is never written: no scene can be added to it.
    ui::eintrag_set_enabled(neu, !passend && geprueft.has_value());
    if (passend) {
        auto sub = add_submenu(m, fmt::format("Profil beim Wechsel in „{}“", kurz(passend->name)));
        auto keins = add(*this, sub, "Keins", "sceneProfile:");
        ui::eintrag_set_represented_object(keins, std::string());
        ui::eintrag_set_state(keins, passend->profil ? ui::NSControlStateValueOff : ui::NSControlStateValueOn);
        for (const auto& p : layout::list_profiles()) {
            auto e = add(*this, sub, p.name, "sceneProfile:");
            ui::eintrag_set_represented_object(e, p.name);
            // The ticks act like radio buttons. An optional without a value never equals a name,
            // so without a profile only "Keins" is ticked.
            ui::eintrag_set_state(e, passend->profil == p.name ? ui::NSControlStateValueOn : ui::NSControlStateValueOff);
        }
    }
    ui::menue_add_separator(m);
    if (!geprueft) szenen_fehler(*this, m, geprueft.error());
    else if (alle.empty()) add(*this, m, "Noch keine Szenen", "");
    for (std::size_t i = 0; i < alle.size() && i < MENUE_HOECHSTENS; ++i) {
        const Szene& s = alle[i];
        // These entries only inform: without an action they are disabled, but can still carry a
        // tick and a tool tip.
        auto e = add(*this, m, fmt::format("{}: {}", kurz(s.name), kurz(s.monitore_text())), "");
        ui::eintrag_set_state(e, passend && passend->name == s.name ? ui::NSControlStateValueOn
                                                                    : ui::NSControlStateValueOff);
        // Three rules and the profile "Büro" give "3 App-Regeln, Profil „Büro“"; without a profile
        // the text ends after "App-Regeln".
        ui::eintrag_set_tool_tip(e, fmt::format("{} App-Regeln{}", s.regeln.size(),
                                                s.profil ? fmt::format(", Profil „{}“", *s.profil) : std::string()));
    }
    weitere(*this, m, alle.size());
    if (!alle.empty()) {
        auto sub = add_submenu(m, "Szene löschen");
        for (std::size_t i = 0; i < alle.size() && i < MENUE_HOECHSTENS; ++i) {
            auto e = add(*this, sub, kurz(alle[i].name), "deleteScene:");
            // The whole name is attached, because the title may have been cut to 60 characters.
            ui::eintrag_set_represented_object(e, alle[i].name);
        }
        weitere(*this, sub, alle.size());
    }
}

std::optional<AktiveApp> aktive_app() {
    auto a = ui::frontmost_application();
    // The order matters: `a` has to be present before its members are read, and bundle and name
    // are optional themselves and are dereferenced only below. Leaving out the own process keeps
    // this program from being offered as the target of a rule.
    if (!a || a->pid == ffi::sitzung::eigene_pid() || !a->bundle || !a->name) return std::nullopt;
    return AktiveApp{*a->bundle, a->pid, *a->name};
}

void KavolindController::restore_last(ui::Eintrag) {
    // macOS lets a program move the windows of others only with the accessibility permission, so
    // the command stops here with a hint in the status line.
    if (!ax::is_trusted(true)) {
        set_status("Bitte Bedienungshilfen-Berechtigung erteilen");
        return;
    }
    do_restore("manuell", std::nullopt, true);
}

void KavolindController::restore_history(ui::Eintrag sender) {
    // An entry without a file ends the command silently, before the permission is even checked.
    if (!sender) return;
    auto datei = ui::eintrag_represented_object(sender);
    if (!datei) return;
    if (!ax::is_trusted(true)) {
        set_status("Bitte Bedienungshilfen-Berechtigung erteilen");
        return;
    }
    do_restore_frueher(*datei);
}

namespace {

// Creates or removes an empty marker file in the support folder; why it failed, in German and
// without the folder's path.
std::optional<std::string> marker(std::string_view name, bool vorhanden) {
    // The setting lies in the file's existence alone. The result is the reason for a failure, so
    // an empty optional means success and a caller's `if` on it is the error branch.
    const auto pfad = layout::support_dir() / name;
    if (vorhanden) {
        if (auto r = layout::atomar_schreiben(pfad, ""); !r) return dateifehler::ohne_pfad(r.error(), pfad);
        return std::nullopt;
    }
    // Gone already is what was wanted.
    if (auto r = ffi::datei::loeschen(pfad); !r && r.error() != ENOENT)
        return fmt::format("{}: {}", name, dateifehler::deutsch(ffi::datei::fehlertext(r.error())));
    return std::nullopt;
}

// A setting that could not be written keeps its old state; the log and the status line say why:
// "{} {} bleibt {}: nicht gespeichert ({})".
void nicht_umgestellt(std::string_view einstellung, bool bisher, const std::string& warum) {
    // `bisher` is the state that stays in force, so callers pass the opposite of what they wanted.
    // A failed attempt to switch off gives "Automatik bleibt an: nicht gespeichert (…)". Only the
    // status line gets the time in front.
    const auto text = fmt::format("{} bleibt {}: nicht gespeichert ({})", einstellung, bisher ? "an" : "aus", warum);
    log(text);
    set_status(fmt::format("{} {}", now_hm(), text));
}

}  // namespace

void KavolindController::toggle_auto(ui::Eintrag) {
    const bool an = !AUTO.load();
    // The marker stands for "off", hence the negation: with AUTO true, `an` becomes false and the
    // file is created; switching on removes it. AUTO changes only after that has succeeded, so
    // memory and disk do not drift apart.
    if (auto warum = marker("auto-disabled", !an)) {
        nicht_umgestellt("Automatik", !an, *warum);
        refresh();
        return;
    }
    AUTO = an;
    log(fmt::format("Automatik {}", an ? "an" : "aus"));
    refresh();
}

void KavolindController::toggle_login(ui::Eintrag) {
    const auto pfad = anmeldung::launch_agent_path();
    std::error_code ec;
    if (std::filesystem::exists(pfad, ec)) {
        // A file that stays would still start the program at login: say so instead of "aus".
        if (auto r = ffi::datei::loeschen(pfad); r || !std::filesystem::exists(pfad, ec))
            log("Start beim Anmelden: aus");
        else
            log(fmt::format("Start beim Anmelden nicht ausgetragen: {}", ffi::datei::fehlertext(r.error())));
        refresh();
        return;
    }
    // Has to come before the writing below, which would enter the path the program is running from
    // now. If verlagert() returns a path, nothing is entered and the user gets a notice instead.
    if (auto kopie = verlagert()) {
        log(fmt::format("Start beim Anmelden nicht eingetragen: läuft aus {}", *kopie));
        hinweis(VERSCHIEBEN_TITEL, VERSCHIEBEN_TEXT);
        refresh();
        return;
    }
    if (auto programm = ui::executable_path()) {
        if (auto r = anmeldung::anmeldung_schreiben(*programm))
            log(fmt::format("Start beim Anmelden: an ({})", *programm));
        else
            log(fmt::format("Start beim Anmelden nicht eingetragen: {}", r.error()));
    }
    refresh();
}

// The leading `::` picks the free function; without it the name would find this method.
void KavolindController::check_update(ui::Eintrag) { ::check_update(); }

// The settings file is written here, checked, rather than by the updater's own toggle, which
// does not report a failed write.
void KavolindController::toggle_update_auto(ui::Eintrag) {
    const bool an = !UPDATE_AUTO.load();
    // The stored state is loaded first and only one member changed, so that writing it back keeps
    // the others. The setting is stored negated: `auto_aus` is true when the search is off.
    auto stand = update::stand_laden();
    stand.auto_aus = !an;
    if (auto r = layout::atomar_schreiben(update::stand_pfad(), update::stand_text(stand)); !r) {
        nicht_umgestellt("Automatische Update-Suche", !an, dateifehler::ohne_pfad(r.error(), update::stand_pfad()));
        refresh();
        return;
    }
    UPDATE_AUTO = an;
    log(fmt::format("Automatische Update-Suche {}", an ? "an" : "aus"));
    refresh();
}

void KavolindController::toggle_apps_starten(ui::Eintrag) {
    const bool an = !APPS_STARTEN.load();
    // Here the marker stands for "on", the reverse of the one in toggle_auto(), so `an` is passed
    // without negation.
    if (auto warum = marker("apps-starten", an)) {
        nicht_umgestellt("Fehlende Apps starten", !an, *warum);
        refresh();
        return;
    }
    APPS_STARTEN = an;
    log(fmt::format("Fehlende Apps starten: {}", an ? "an" : "aus"));
    refresh();
}

namespace {

// A file URL of the path, with every byte outside the unreserved characters and "/" escaped.
std::string datei_url(std::string_view pfad) {
    std::string url = "file://";
    for (unsigned char c : pfad) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') url += static_cast<char>(c);
        else url += fmt::format("%{:02X}", c);
    }
    return url;
}

}  // namespace

// Opens the file the log is written to: without HOME that is below the current folder, not
// below the root.
void KavolindController::open_log(ui::Eintrag) {
    std::error_code ec;
    auto pfad = std::filesystem::absolute(log_pfad(), ec);
    if (ec) return;
    (void)ui::workspace_open_url(datei_url(pfad.string()));
}

// The index is the chosen item's tag.
void KavolindController::arrange(ui::Eintrag sender) {
    if (!sender) return;
    const auto tag = ui::eintrag_tag(sender);
    // The tag is signed and may be wider than the index. Without this check the cast would wrap,
    // turning -1 into 4294967295.
    if (tag < 0 || tag > UINT32_MAX) return;
    anordnen(static_cast<std::uint32_t>(tag));
}

void KavolindController::demo_overlay(ui::Eintrag) { demo_overlay_starten(); }

void KavolindController::quit(ui::Eintrag) {
    // Logged first, because terminating the application normally does not return here.
    log("Beendet");
    ui::terminate();
}
