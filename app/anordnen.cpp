/*
 * Takes arrange commands from the menu and the hotkeys on the main thread and carries them out on
 * one worker thread, in the order they were sent. The index into tiling::BEFEHLE ties it together:
 * it is the menu item's tag, the hotkey's id and the argument of anordnen. Until anordner_starten
 * has stored a sender, anordnen drops commands silently. The label demonstration runs apart from
 * this, on a thread of its own.
 */
#include "anordnen.h"

#include <atomic>
#include <expected>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "abgesichert.h"
#include "ax.h"
#include "ffi/kanal.h"
#include "ffi/laufzeit.h"
#include "hotkeys.h"
#include "log.h"
#include "overlay.h"
#include "restore.h"
#include "status.h"
#include "tiling.h"
#include "zustand.h"

using namespace std::chrono_literals;
namespace ui = ffi::appkit;

namespace {

// One command with the process and displays as they were when it was given, so a change of the
// frontmost application while it waits in the queue does not redirect it.
struct Nachricht {
    tiling::Befehl befehl;
    std::int32_t pid = 0;
    std::vector<tiling::Bildschirm> bildschirme;
};

// ANORDNER: the sending end of the arranger's queue, set at start.
Geteilt<std::optional<ffi::Sender<Nachricht>>> ANORDNER;

// The demonstration running now; an older one ends at its next step.
std::atomic<std::uint64_t> VORFUEHRUNG_GEN{0};

void arbeiter(ffi::Empfaenger<Nachricht> e) {
    // One instance serves every command, so whatever it keeps lasts from one command to the next.
    tiling::Anordner a;
    while (auto n = e.empfange()) {
        auto r = abgesichert("Anordnen", [&] { return a.ausfuehren(n->befehl, n->pid, n->bildschirme); });
        // Two layers: an empty r means the guarded call gave no result, and the user gets a
        // general text; otherwise *r holds the command's own success or error.
        const std::expected<void, std::string> ergebnis =
            r ? *r : std::unexpected(std::string("interner Fehler, Einzelheiten im Protokoll"));
        if (ergebnis) continue;
        log(fmt::format("Anordnen: {}", ergebnis.error()));
        set_status(fmt::format("{} {}", now_hm(), ergebnis.error()));
    }
}

}  // namespace

void anordner_starten() {
    auto [sender, empfaenger] = ffi::kanal<Nachricht>();
    ANORDNER.setzen(std::move(sender));
    // The lambda is mutable because the receiver is moved out of its capture into the worker.
    ffi::spawn("anordner", [e = std::move(empfaenger)]() mutable { arbeiter(std::move(e)); });
}

void anordnen_zuruecksetzen() {
    ANORDNER.setzen(std::nullopt);
    VORFUEHRUNG.setzen(std::nullopt);
}

void anordnen(std::uint32_t index) {
    // The range check comes before the table access below, as the index arrives from outside as a
    // plain number.
    if (!ffi::is_main_thread() || BUSY.load() || index >= tiling::BEFEHLE.size()) return;
    if (!ax::is_trusted(false)) {
        set_status("Bitte Bedienungshilfen-Berechtigung erteilen");
        return;
    }
    const auto vorne = ui::frontmost_application();
    if (!vorne) return;
    auto sender = ANORDNER.lesen();
    if (!sender) return;
    sender->sende(Nachricht{tiling::BEFEHLE[index].befehl, vorne->pid, tiling::bildschirme()});
}

std::vector<ui::Eintrag> anordnen_menue(ui::Menue sub, const ui::Ziel& ziel) {
    std::vector<ui::Eintrag> monitore;
    for (std::size_t i = 0; i < tiling::BEFEHLE.size(); ++i) {
        const auto& z = tiling::BEFEHLE[i];
        if (z.trenner) ui::menue_add_separator(sub);
        auto e = ui::eintrag_neu(z.titel, "arrange:", z.taste);
        ui::eintrag_set_target(e, ziel);
        // The table index, not the position in the menu: separators shift the positions.
        ui::eintrag_set_tag(e, static_cast<std::int64_t>(i));
        ui::eintrag_set_key_equivalent_modifier_mask(e, ui::NSEventModifierFlagControl | ui::NSEventModifierFlagOption);
        ui::menue_add_item(sub, e);
        if (std::holds_alternative<tiling::Befehl::Monitor>(z.befehl.wert)) monitore.push_back(e);
    }
    return monitore;
}

// Pairs item i with display i. With three items and two displays, the first two become "Auf
// Monitor 1" and "Auf Monitor 2" with the display's name, and the third is hidden.
void monitor_eintraege(const std::vector<ui::Eintrag>& items) {
    const auto ds = tiling::bildschirme();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i >= ds.size()) {
            ui::eintrag_set_hidden(items[i], true);
            continue;
        }
        // Undoes the hiding of an earlier call, made when fewer displays were connected.
        ui::eintrag_set_hidden(items[i], false);
        ui::eintrag_set_title(items[i], fmt::format("Auf Monitor {} ({})", i + 1, ds[i].name));
    }
}

std::vector<std::size_t> hotkeys_anmelden() {
    std::vector<std::uint32_t> codes;
    // Every row is pushed, in table order: the id passed to anordnen and the failed indices are
    // both used as table indices, so skipping a row here would shift them.
    for (const auto& z : tiling::BEFEHLE) codes.push_back(z.code);
    auto fehlgeschlagen = hotkeys::registrieren(codes, [](std::uint32_t id) { anordnen(id); });
    for (auto i : fehlgeschlagen) log(hotkeys::belegt_text(tiling::BEFEHLE[i].titel));
    return fehlgeschlagen;
}

void demo_overlay_starten() {
    if (wiederherstellung_am_werk()) {
        set_status(fmt::format("{} Hinweis nicht vorgeführt: eine Wiederherstellung läuft", now_hm()));
        return;
    }
    // The new value belongs to this thread alone; an older demonstration sees the mismatch in
    // zeigen.
    const auto gen = ++VORFUEHRUNG_GEN;
    ffi::spawn("hinweis-vorfuehrung", [gen] {
        Vorfuehrung v;
        // Shows the next state, unless a restore is at work now or a newer demonstration began:
        // then the demonstration ends (the label drops it too).
        auto zeigen = [&] {
            // Must come first: an outdated thread leaves without clearing the state, which by now
            // belongs to the newer demonstration.
            if (VORFUEHRUNG_GEN.load() != gen) return false;
            if (wiederherstellung_am_werk()) {
                VORFUEHRUNG.setzen(std::nullopt);
                return false;
            }
            VORFUEHRUNG.setzen(v);
            return true;
        };
        v.phase = Phase::Vorbereiten{};
        if (!zeigen()) return;
        ffi::sleep(1800ms);
        v.phase = Phase::Wiederherstellen{};
        const char* namen[] = {"Mail", "Kalender", "Signal", "Nachrichten", "Proton Pass"};
        for (std::size_t i = 0; i < 5; ++i) {
            // Counts finished applications, from 0 of 5 to 4 of 5. The pauses add up to 1.8 + 5 ×
            // 0.7 + 6 = 11.3 s.
            v.fortschritt = restore::Progress{namen[i], i, 5};
            if (!zeigen()) return;
            ffi::sleep(700ms);
            if (std::string_view(namen[i]) == "Signal") {
                // The deadline matches the sleep below; change both together.
                v.warten = Warten{"Signal", ffi::mono_now() + 6s};
                if (!zeigen()) return;
                ffi::sleep(6s);
                // Takes effect on the label with the next zeigen, one round later.
                v.warten.reset();
            }
        }
        v.fortschritt.reset();
        v.phase = Phase::Fertig{ffi::mono_now(), "5 Fenster zurückgesetzt (Vorführung)"};
        (void)zeigen();
    });
}
