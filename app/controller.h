// The controller behind the status menu (`KavolindController`): its fields, the menu it builds,
// the refresh five times a second, the rebuild of the dynamic submenus when the menu opens, and
// the command handlers, one method per selector. Main thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ffi/ui.h"
#include "hilfe.h"
#include "version.h"

// The controller's fields: references to the items and submenus, set once while the menu is
// built.
struct Controller {
    std::optional<::hilfe::Hilfe> hilfe;  // created at the first "Anleitung und Tastenkürzel …"
    std::optional<ffi::appkit::Eintrag> status_line;
    std::optional<ffi::appkit::Eintrag> scene_line;
    std::optional<ffi::appkit::Menue> scenes_menu;
    std::optional<ffi::appkit::Eintrag> saved_line;
    std::optional<ffi::appkit::Eintrag> auto_item;
    std::optional<ffi::appkit::Eintrag> login_item;
    std::optional<ffi::appkit::Eintrag> apps_item;
    std::optional<ffi::appkit::StatusItem> status_item;
    std::optional<ffi::appkit::Menue> restore_profile_menu;
    std::optional<ffi::appkit::Menue> overwrite_profile_menu;
    std::optional<ffi::appkit::Menue> delete_profile_menu;
    std::optional<std::vector<ffi::appkit::Eintrag>> monitor_items;
    std::optional<ffi::appkit::Eintrag> save_rule_item;
    std::optional<ffi::appkit::Menue> delete_rule_menu;
    std::optional<std::vector<std::size_t>> failed_hotkeys;
    std::optional<ffi::appkit::Eintrag> update_item;
    std::optional<ffi::appkit::Eintrag> update_auto_item;
    std::optional<ffi::appkit::Menue> history_menu;  // submenu of "Frühere Layouts"
    std::optional<ffi::appkit::Eintrag> demo_item;   // "Hinweis vorführen", greyed while a restore is at work
};

class KavolindController {
public:
    using Methode = void (KavolindController::*)(ffi::appkit::Eintrag sender);

    // The action methods by selector, in registration order.
    static const std::vector<std::pair<std::string_view, Methode>>& methoden();

    // The target of every menu item: sends the selector's method with the item as sender.
    void senden(std::string_view selektor, ffi::appkit::Eintrag sender);
    ffi::appkit::Ziel ziel();

    // Builds the status menu with its fixed items and stores them in the fields.
    ffi::appkit::Menue menue_bauen();

    void refresh();
    void menu_needs_update(ffi::appkit::Menue menue);
    // Rebuilds the "Szenen" submenu from the scene file.
    void szenen_menue(ffi::appkit::Menue m);
    // Rebuilds the "Frühere Layouts" submenu from the history's newest entries.
    void verlauf_menue(ffi::appkit::Menue m);

    // Shell commands.
    void restore_last(ffi::appkit::Eintrag sender);
    // An entry of "Frühere Layouts": restores that layout of the history.
    void restore_history(ffi::appkit::Eintrag sender);
    void toggle_auto(ffi::appkit::Eintrag sender);
    void open_log(ffi::appkit::Eintrag sender);
    void quit(ffi::appkit::Eintrag sender);
    // Arrangement and the label demonstration.
    void arrange(ffi::appkit::Eintrag sender);
    void demo_overlay(ffi::appkit::Eintrag sender);
    // Profile commands (profil_befehle.cpp).
    void save_profile(ffi::appkit::Eintrag sender);
    void overwrite_profile(ffi::appkit::Eintrag sender);
    void restore_profile(ffi::appkit::Eintrag sender);
    void delete_profile(ffi::appkit::Eintrag sender);
    // Login item.
    void toggle_login(ffi::appkit::Eintrag sender);
    // Rule and scene commands (regel_befehle.cpp).
    void save_rule(ffi::appkit::Eintrag sender);
    void delete_rule(ffi::appkit::Eintrag sender);
    void new_scene(ffi::appkit::Eintrag sender);
    void delete_scene(ffi::appkit::Eintrag sender);
    void scene_profile(ffi::appkit::Eintrag sender);
    // Missing-application launching on or off.
    void toggle_apps_starten(ffi::appkit::Eintrag sender);
    // Help window and about panel (hilfe_befehle.cpp).
    void show_help(ffi::appkit::Eintrag sender);
    void show_about(ffi::appkit::Eintrag sender);
    // Updates (the jobs are in updater.cpp).
    void check_update(ffi::appkit::Eintrag sender);
    void toggle_update_auto(ffi::appkit::Eintrag sender);

    Controller felder;
};

// The frontmost application other than this program: bundle identifier, process id and name;
// nothing when none is frontmost, it is this program, or it lacks a bundle identifier or name.
struct AktiveApp {
    std::string bundle;
    std::int32_t pid = 0;
    std::string name;
};
std::optional<AktiveApp> aktive_app();
