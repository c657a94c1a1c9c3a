/*
 * Derives the label's text and progress from shared state and brings the panels on the screens in
 * line with it. `overlay_view` takes a copy of the phase and `sicht` turns it into a view without
 * touching shared state; `Overlay::update` takes such a view to build, refill or remove panels. A
 * finished phase returns to rest through `zur_ruhe`, applied inside `aendern` to the current
 * value, because that may have changed since the copy was read.
 */
#include "overlay.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "ffi/bildschirme.h"
#include "zustand.h"

using namespace std::chrono_literals;
namespace ui = ffi::appkit;

namespace overlay {

namespace {

constexpr std::string_view NICHT_BENUTZEN = "bitte Maus und Tastatur nicht benutzen";

// A total of 0 counts as no progress, so the panel shows the animated bar instead of a fraction
// without a denominator.
std::optional<std::pair<std::uint64_t, std::uint64_t>> anteil(const std::optional<restore::Progress>& p) {
    if (!p || p->total == 0) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>(p->done, p->total);
}

}  // namespace

Sicht sicht(const Phase& p, const std::optional<restore::Progress>& fortschritt,
            const std::optional<Warten>& warten, ffi::Instant jetzt) {
    return std::visit(
        [&](const auto& w) -> Sicht {
            using T = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<T, Phase::Ruhe>) {
                // No view and `ruhe` false: the panels go away and there is no phase to reset.
                return {};
            } else if constexpr (std::is_same_v<T, Phase::Vorbereiten>) {
                return {View{std::nullopt, "Monitore werden erkannt …", "Gleich werden die Fenster zurückgesetzt"}};
            } else if constexpr (std::is_same_v<T, Phase::TastaturGesperrt>) {
                return {View{std::nullopt, fmt::format("Warte auf {} … {}", w.app, rest_sekunden(w.bis, jetzt)),
                             "Ein Passwortfeld sperrt die Tastatur – bitte entsperren"}};
            } else if constexpr (std::is_same_v<T, Phase::Wiederherstellen>) {
                // A wait takes precedence over the step label, since the user has to act on it,
                // but the progress reached so far stays on the bar. An empty `was` is replaced by
                // a general wording for the desktop switch.
                if (warten)
                    return {View{anteil(fortschritt),
                                 fmt::format("Warte auf {} … {}",
                                             warten->was.empty() ? std::string("den Arbeitsflächen-Wechsel") : warten->was,
                                             rest_sekunden(warten->bis, jetzt)),
                                 "Wechsel blockiert – offenen Dialog schließen"}};
                const std::string label = fortschritt ? fortschritt->label : std::string();
                return {View{anteil(fortschritt), "Fenster werden zurückgesetzt",
                             label.empty() ? std::string(NICHT_BENUTZEN)
                                           : fmt::format("{} – {}", label, NICHT_BENUTZEN)}};
            } else if constexpr (std::is_same_v<T, Phase::AppsStarten>) {
                // One app reads "1 App", any other count takes the plural: three give "3 Apps",
                // with their names joined by commas on the second line.
                const std::string anzahl =
                    w.apps.size() == 1 ? std::string("1 App") : fmt::format("{} Apps", w.apps.size());
                return {View{std::nullopt, fmt::format("Starte {} … {}", anzahl, rest_sekunden(w.bis, jetzt)),
                             fmt::format("{}", fmt::join(w.apps, ", "))}};
            } else {
                // Takes whatever phase the branches above did not, so a new kind of phase needs
                // its own branch before this one. With `seit` at 10 s, a call at 12.9 s still
                // shows "Fertig" with a full bar (1 of 1); at 13 s the view is empty and `ruhe` is
                // set.
                if (jetzt - w.seit < 3s) return {View{std::pair<std::uint64_t, std::uint64_t>(1, 1), "Fertig", w.text}};
                return {std::nullopt, true};
            }
        },
        p.wert);
}

// Start time and text together identify a finished phase, so a later finish with the same text is
// not taken for the one seen.
bool zur_ruhe(Phase& jetzt, const Phase& gesehen) {
    const auto* a = std::get_if<Phase::Fertig>(&jetzt.wert);
    const auto* b = std::get_if<Phase::Fertig>(&gesehen.wert);
    if (!a || !b || a->seit != b->seit || a->text != b->text) return false;
    // The assignment destroys the alternative `a` points to, so the comparisons have to be done
    // before it.
    jetzt = Phase::Ruhe{};
    return true;
}

// Adding the display's origin makes this work for displays beside the main one: a 1920 by 1080
// display at (1440, 0) gives x = 1440 + 720 = 2160 and y = 470.
CGRect panel_rahmen(const CGRect& d) {
    return {d.x + (d.w - GROESSE.w) / 2, d.y + (d.h - GROESSE.h) / 2, GROESSE.w, GROESSE.h};
}

ui::Ansicht label(CGRect frame, ui::Schrift schrift, bool sekundaer) { return ui::label_neu(frame, schrift, sekundaer); }

namespace {

Hud bauen(const CGRect& display, const std::optional<ui::Bild>& icon) {
    auto p = ui::panel_neu(panel_rahmen(display), ui::NSWindowStyleMaskNonactivatingPanel, ui::NSBackingStoreBuffered,
                           false);
    // Closing must not release the panel, because its `Hud` still holds it when `hide` closes it.
    ui::panel_set_released_when_closed(p, false);
    ui::panel_set_level(p, ui::NSStatusWindowLevel);
    ui::panel_set_opaque(p, false);
    ui::panel_set_background_clear(p);
    ui::panel_set_has_shadow(p, true);
    // Clicks go through to the windows beneath, so the label does not block a dialog the user is
    // asked to close.
    ui::panel_set_ignores_mouse_events(p, true);
    // The panel does not activate the program, so it has to stay visible while another app is
    // active.
    ui::panel_set_hides_on_deactivate(p, false);
    ui::panel_set_collection_behavior(p, VERHALTEN);
    (void)ui::panel_set_appearance(p, "NSAppearanceNameVibrantDark");

    auto grund = ui::effekt_ansicht_neu({0, 0, GROESSE.w, GROESSE.h}, ui::NSVisualEffectMaterialHUDWindow,
                                        ui::NSVisualEffectBlendingModeBehindWindow, ui::NSVisualEffectStateActive, 18);
    ui::panel_set_content_view(p, grund);
    if (icon) {
        if (auto v = ui::bild_ansicht_neu(ICON, *icon)) ui::ansicht_add_subview(grund, v);
    }
    // y grows upwards here: the bar spans 22 to 36, the text 54 to 74 and the title 82 to 110, so
    // the title is on top.
    Hud h{p, label(TITEL, {20, true}, false), label(TEXT, {13, false}, true), ui::fortschritt_neu(BALKEN)};
    ui::ansicht_add_subview(grund, h.titel);
    ui::ansicht_add_subview(grund, h.text);
    ui::ansicht_add_subview(grund, h.balken);
    return h;
}

}  // namespace

// Forgetting the view matters as much as closing the panels: otherwise `update` would take the
// same view as already shown and leave newly built panels blank.
void Overlay::hide() {
    for (const auto& h : huds_) ui::panel_schliessen(h.panel);
    huds_.clear();
    gezeigt_.reset();
}

void Overlay::update(const std::optional<View>& v) {
    if (!v) {
        if (!huds_.empty()) hide();
        return;
    }
    const auto screens = ui::screens();
    // Also covers the first view: no panels against, say, two screens differ in count, so two are
    // built.
    if (huds_.size() != screens.size()) {
        hide();
        for (const auto& s : screens) {
            huds_.push_back(bauen(s.frame, icon_));
            ui::panel_order_front_regardless(huds_.back().panel);
        }
    }
    // Skips all label and bar calls on ticks where nothing changed. It must follow the rebuild
    // above, whose `hide` clears `gezeigt_` so that new panels get filled.
    if (gezeigt_ == v) return;
    for (const auto& h : huds_) {
        ui::label_set_text(h.titel, v->titel);
        ui::label_set_text(h.text, v->text);
        if (v->fortschritt) {
            const auto [done, total] = *v->fortschritt;
            // Only a bar that was animated needs switching over; later steps of the same progress
            // just move its value.
            if (ui::fortschritt_indeterminate(h.balken)) {
                ui::fortschritt_stop_animation(h.balken);
                ui::fortschritt_set_indeterminate(h.balken, false);
            }
            // A view built elsewhere may carry a total of 0, so the maximum falls back to 1;
            // `done` is capped below, so 7 of 5 shows as 5 of 5.
            ui::fortschritt_set_max(h.balken, total == 0 ? 1.0 : static_cast<double>(total));
            ui::fortschritt_set_value(h.balken, static_cast<double>(std::min(done, total)));
        } else {
            ui::fortschritt_set_indeterminate(h.balken, true);
            ui::fortschritt_start_animation(h.balken);
        }
    }
    gezeigt_ = v;
}

}  // namespace overlay

Geteilt<std::optional<Vorfuehrung>> VORFUEHRUNG;

bool wiederherstellung_am_werk() { return BUSY.load() || ENTSPERR_WARTEN.load() || restore_phase(); }

std::optional<overlay::View> overlay_view() {
    const Phase p = PHASE.lesen();
    if (auto d = VORFUEHRUNG.lesen()) {
        // A restore at work ends the demonstration; a restore's "Fertig" is shown out first.
        if (wiederherstellung_am_werk()) {
            // Control then falls through to the real phase, so this same tick already shows the
            // restore.
            VORFUEHRUNG.setzen(std::nullopt);
        } else if (p.ist<Phase::Ruhe>()) {
            // In any phase other than rest neither branch applies: the real phase is shown and the
            // demonstration stays stored for a later tick.
            auto s = overlay::sicht(d->phase, d->fortschritt, d->warten, ffi::mono_now());
            if (s.ruhe)
                VORFUEHRUNG.aendern([&](std::optional<Vorfuehrung>& v) {
                    // `d` is a copy, and the demonstration may have been ended or replaced since;
                    // only the one whose finish was just evaluated is removed.
                    if (v && overlay::zur_ruhe(v->phase, d->phase)) v.reset();
                });
            return s.view;
        }
    }
    const auto fortschritt = restore::PROGRESS.lesen();
    const auto warten = restore::WARTEN.lesen();
    auto s = overlay::sicht(p, fortschritt, warten, ffi::mono_now());
    // Only the finished phase that was read goes to rest: a restore may have begun meanwhile.
    if (s.ruhe) PHASE.aendern([&](Phase& jetzt) { return overlay::zur_ruhe(jetzt, p); });
    return s.view;
}
