// The help and about commands of the status menu.
#include "controller.h"
#include "hilfe.h"
#include "tiling.h"

namespace ui = ffi::appkit;

// The page is rebuilt at every opening from the displays connected now and the hotkeys that
// start-up could not register.
void KavolindController::show_help(ui::Eintrag) {
    std::vector<std::string> namen;
    for (const auto& b : tiling::bildschirme()) namen.push_back(b.name);
    const auto seite = hilfe::seite(VERSION, namen, felder.failed_hotkeys.value_or(std::vector<std::size_t>{}));
    if (!felder.hilfe) felder.hilfe.emplace();
    felder.hilfe->zeigen(seite);
}

// An accessory application is not in front by itself: without activating it the panel would open
// behind the front application's windows.
void KavolindController::show_about(ui::Eintrag) {
    ui::activate_ignoring_other_apps();
    ui::order_front_standard_about_panel(hilfe::ueber_optionen(VERSION, KAVOLIND_RELEASE_HOST));
}
