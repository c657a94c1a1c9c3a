/*
 * Builds the HTML page of the user guide and the contents of the about panel, and shows the page
 * in a window with a web view. seite copies the template and fills its placeholders; for the table
 * it takes the command list from kuerzel and has zeile turn each command into a row, matching
 * commands to occupied hotkeys by their position in that list. The finished text goes to
 * Hilfe::zeigen, which creates window and view once and loads the text on each call, so the
 * display names are as current as the text passed in. The options for the about panel are only
 * returned here; showing them is up to the caller.
 */
#include "hilfe.h"

#include <algorithm>

#include <fmt/format.h>

#include "ffi/panel.h"

namespace ui = ffi::appkit;

namespace hilfe {

namespace {

// Replaces each occurrence of was in place, from left to right. was must not be empty: an empty
// string is found at any position, so the loop would not end. If was does not occur, the text
// stays as it is.
void ersetzen(std::string& text, std::string_view was, std::string_view womit) {
    // The search goes on behind the inserted text, so a replacement that contains the search text
    // is not replaced again. In "a&b" the "&" is found at 1 and becomes "&amp;", and the search
    // resumes at 1 + 5 = 6, on the "b". Resuming at 1 would find the new "&" over and over.
    for (auto i = text.find(was); i != std::string::npos; i = text.find(was, i + womit.size()))
        text.replace(i, was.size(), womit);
}

}  // namespace

// Quotes stay as they are, so the result fits between tags but not inside an attribute value.
std::string html_escape(std::string_view text) {
    std::string aus(text);
    // The ampersand has to go first, because the two later replacements insert ampersands of their
    // own. Done last, it would turn "<" into "&lt;" and then into "&amp;lt;", and the page would
    // show the entity instead of the character.
    ersetzen(aus, "&", "&amp;");
    ersetzen(aus, "<", "&lt;");
    ersetzen(aus, ">", "&gt;");
    return aus;
}

// The special keys are compared as whole strings and come first, since their characters have no
// readable glyph of their own to print on a key cap.
std::string tasten_label(std::string_view taste) {
    if (taste == "\r") return "↩ Return";
    if (taste == "\b") return "⌫ Rücktaste";
    // The arrow function keys (U+F700 to U+F703).
    if (taste == "\uF700") return "↑";
    if (taste == "\uF701") return "↓";
    if (taste == "\uF702") return "←";
    if (taste == "\uF703") return "→";
    std::string aus(taste);
    // Only the ASCII letters a to z are changed, independent of the locale: "d" becomes 100 - 97 +
    // 65 = 68, "D". The bytes of a multi-byte UTF-8 character lie outside that range and pass
    // through, so such a character is not broken apart, but it also keeps its case.
    std::ranges::transform(aus, aus.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return aus;
}

std::string belegt_warnung(std::size_t anzahl) {
    // With nothing to report the placeholder is replaced by an empty text, so the page has no
    // empty warning paragraph.
    if (anzahl == 0) return "";
    const auto wer = anzahl == 1 ? std::string("1 Kürzel ist") : fmt::format("{} Kürzel sind", anzahl);
    return fmt::format("<p class=\"warnung\">{} von einer anderen App belegt und wirkt hier nicht.</p>", wer);
}

// The kind of command decides the text: a display command comes first, then undo, and only the
// remaining commands show their own title. Display names and titles are escaped here because the
// row is inserted into the page as finished HTML.
std::string zeile(const Kuerzel& k, std::size_t index, const std::vector<std::string>& namen,
                  const std::vector<std::size_t>& belegt) {
    // The row's CSS classes are collected in one string; it may stay empty, which gives a harmless
    // class="" in the row.
    std::string klasse = k.gruppe ? "gruppe" : "";
    std::string text;
    if (k.monitor) {
        // The index counts from zero and the label from one. With two displays connected, n = 1
        // gives "Auf Monitor 2 legen" with the name in brackets, while n = 2 is no longer below
        // the size and gives "Auf Monitor 3 legen, nicht angeschlossen".
        const auto n = *k.monitor;
        if (n < namen.size()) {
            text = fmt::format("Auf Monitor {} legen ({})", n + 1, html_escape(namen[n]));
        } else {
            text = fmt::format("Auf Monitor {} legen, nicht angeschlossen", n + 1);
            // The space is needed only behind an earlier class: a row that also starts a group
            // gets "gruppe aus", any other gets "aus".
            klasse += klasse.empty() ? "aus" : " aus";
        }
    } else if (k.zurueck) {
        text = "Letzten Befehl zurücknehmen";
    } else {
        text = html_escape(k.titel);
    }
    // A linear search, so belegt may be in any order. The mark does not depend on the display: a
    // row for a display that is not connected can carry it too.
    const bool markiert = std::ranges::find(belegt, index) != belegt.end();
    return fmt::format(
        "<tr class=\"{}\"><td class=\"taste\"><kbd>⌃</kbd> <kbd>⌥</kbd> <kbd>{}</kbd></td><td>{}{}</td></tr>\n", klasse,
        tasten_label(k.taste), text, markiert ? " <span class=\"warnung\">Von einer anderen App belegt</span>" : "");
}

// The entries of belegt are positions in the list that kuerzel returns. Their number goes into the
// warning above the table and their values mark the rows, so a duplicate entry would raise the
// number without marking another row.
std::string seite(std::string_view version, const std::vector<std::string>& namen,
                  const std::vector<std::size_t>& belegt) {
    // A copy, since the template itself is constant and serves again for the next page.
    std::string s(VORLAGE);
    ersetzen(s, "{{VERSION}}", version);
    ersetzen(s, "{{BELEGT}}", belegt_warnung(belegt.size()));
    std::string zeilen;
    // The list is fetched once, so that the loop's bound and the index given to zeile refer to the
    // same list.
    const auto liste = kuerzel();
    for (std::size_t i = 0; i < liste.size(); ++i) zeilen += zeile(liste[i], i, namen, belegt);
    // The rows go in last. They contain display names from outside the program, and as no further
    // replacement follows, a name that happens to look like a placeholder stays plain text.
    ersetzen(s, "{{KUERZEL}}", zeilen);
    return s;
}

// Window and view are created together and kept as a pair, so the window's handle alone tells
// whether both exist. Later calls reuse them and keep the size and position the user gave the
// window.
void Hilfe::zeigen(std::string_view seite) {
    if (!fenster_) {
        fenster_ = ui::fenster_neu({0, 0, 760, 760},
                                   ui::NSWindowStyleMaskTitled | ui::NSWindowStyleMaskClosable |
                                       ui::NSWindowStyleMaskMiniaturizable | ui::NSWindowStyleMaskResizable,
                                   ui::NSBackingStoreBuffered, false);
        // By default AppKit releases a window made in code when it is closed. The handle in
        // fenster_ would then refer to a dead window at the next call, as would the target of the
        // close item in the menu.
        ui::fenster_set_released_when_closed(fenster_, false);
        ui::fenster_set_title(fenster_, FENSTERTITEL);
        ui::fenster_set_min_size(fenster_, {520, 400});
        // Centring comes only at creation; on later calls it would move a window the user has
        // placed elsewhere.
        ui::fenster_center(fenster_);
        ansicht_ = ui::webview_neu({0, 0, 760, 760});
        ui::fenster_set_content_view(fenster_, ansicht_);
    }
    // An accessory application has no main menu, and without one Command-W, -C and -A do nothing.
    if (!ui::main_menu()) ui::set_main_menu(hauptmenue(fenster_));
    // Loaded on each call, also when the window is already open, because displays and occupied
    // hotkeys may have changed since the last page.
    ui::webview_load_html(ansicht_, seite);
    ui::fenster_make_key_and_order_front(fenster_);
    // Bringing the window to the front orders it within this application only. The program has to
    // be made active as well, or the window could stay behind those of other applications and get
    // no keystrokes.
    ui::activate_ignoring_other_apps();
}

// Builds the menu but does not install it; zeigen does that, and only if the application has no
// main menu yet.
ui::Menue hauptmenue(ui::Fenster fenster) {
    auto haupt = ui::menue_neu("");
    // AppKit expects the main menu to hold items that do nothing themselves and carry a submenu,
    // the first being the application menu. Hence the empty selector and the detour through
    // untermenue.
    auto app = ui::eintrag_neu("Kavolind", "", "");
    auto untermenue = ui::menue_neu("Kavolind");
    // No modifier mask is set, so AppKit's default for key equivalents applies, Command. The
    // letters must be lower case: an upper-case one would ask for Shift too.
    auto schliessen = ui::eintrag_neu("Schließen", "performClose:", "w");
    // performClose: works like a click on the window's close button. It is bound to this one
    // window, which suits the menu because zeigen keeps the same window for later openings.
    ui::eintrag_set_target_fenster(schliessen, fenster);
    ui::menue_add_item(untermenue, schliessen);
    ui::menue_add_item(untermenue, ui::eintrag_neu("Kopieren", "copy:", "c"));
    ui::menue_add_item(untermenue, ui::eintrag_neu("Alles auswählen", "selectAll:", "a"));
    ui::eintrag_set_submenu(app, untermenue);
    ui::menue_add_item(haupt, app);
    return haupt;
}

// Puts together the options for order_front_standard_about_panel. The texts are copied into the
// result, so it does not depend on the arguments after the return.
ui::PanelOptionen ueber_optionen(std::string_view version, std::string_view release_host) {
    const ui::Schrift schrift{ui::small_system_font_size(), false};
    // Makes one segment of the credits. All share font and centring; the presence of a link alone
    // decides the colour.
    auto stueck = [&](std::string text, std::optional<std::string> link) {
        // The colour is chosen before link is moved from, because a braced initialiser evaluates
        // its parts from left to right. This relies on farbe standing before link in
        // TextAttribute.
        ui::TextAttribute a{schrift, ui::NSTextAlignmentCenter, link ? "linkColor" : "labelColor", std::move(link)};
        return ui::TextStueck{std::move(text), std::move(a)};
    };
    // The scheme and the slashes are added here, so release_host must be the bare host, with a
    // port if needed, and pfad must not begin with a slash.
    const auto adresse = [&](std::string_view pfad) {
        return fmt::format("https://{}/tolmar/Kavolind-Releases/{}", release_host, pfad);
    };
    // The segments are joined without anything between them, so the line breaks have to be part of
    // the texts. The break between the two links is a segment of its own without a link, which
    // puts them on separate lines and keeps the break itself from being clickable.
    ui::AttributierterText credits = {
        stueck("Stellt Fenster nach dem Sperren und nach einem Neustart wieder her\n"
               "und ordnet sie per Tastenkürzel an.\n\n",
               std::nullopt),
        stueck("Anleitung im Wiki", adresse("wiki")),
        stueck("\n", std::nullopt),
        stueck("Versionen und Downloads", adresse("releases")),
    };
    // The standard panel shows the application version first and the other version, here the
    // build, in brackets behind it.
    return {
        {std::string(ui::NSAboutPanelOptionApplicationName), std::string("Kavolind")},
        {std::string(ui::NSAboutPanelOptionApplicationVersion), std::string(version)},
        {std::string(ui::NSAboutPanelOptionVersion), std::string(BUILD)},
        {std::string(ui::NSAboutPanelOptionCredits), std::move(credits)},
    };
}

}  // namespace hilfe
