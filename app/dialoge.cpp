/*
 * Puts questions and notices to the user in modal alerts and turns the answer into plain values.
 * Each public function fills an alert and passes it to zeige(), which blocks until it is answered.
 * Buttons are told apart by position, so the confirming one has to stay first in `knoepfe`.
 */
#include "dialoge.h"

#include "ffi/ui.h"
#include "text.h"

namespace ui = ffi::appkit;

namespace {

ui::AlertAntwort zeige(ui::Alert a) {
    ui::activate_ignoring_other_apps();
    // Set here for every alert, so a style chosen by a caller would be overwritten.
    a.stil = ui::NSAlertStyleWarning;
    return ui::run_modal(a);
}

}  // namespace

bool confirm(std::string_view nachricht, std::string_view info, std::string_view knopf) {
    ui::Alert a;
    a.nachricht = std::string(nachricht);
    a.info = std::string(info);
    a.knoepfe = {std::string(knopf), "Abbrechen"};
    return zeige(std::move(a)).knopf == ui::NSAlertFirstButtonReturn;
}

void hinweis(std::string_view nachricht, std::string_view info) {
    ui::Alert a;
    a.nachricht = std::string(nachricht);
    a.info = std::string(info);
    a.knoepfe = {"OK"};
    zeige(std::move(a));
}

std::optional<std::string> ask_name(std::string_view nachricht, std::string_view info,
                                    std::string_view knopf, std::string_view wert,
                                    std::string_view platzhalter) {
    ui::Alert a;
    a.nachricht = std::string(nachricht);
    a.info = std::string(info);
    a.knoepfe = {std::string(knopf), "Abbrechen"};
    a.zubehoer = ui::TextFeld{{260, 24}, std::string(wert), std::string(platzhalter)};
    a.zubehoer_fokus = true;
    auto r = zeige(std::move(a));
    if (r.knopf != ui::NSAlertFirstButtonReturn) return std::nullopt;
    // Input of nothing but spaces is empty after trimming and gives the same result as cancelling.
    auto t = text::trim(r.text);
    if (t.empty()) return std::nullopt;
    return t;
}
