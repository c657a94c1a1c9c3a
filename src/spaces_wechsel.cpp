// Switching desktops and carrying windows: the part of the spaces module that acts.
#include "spaces_wechsel.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "freigabe.h"
#include "ffi/eingabe.h"
#include "ffi/laufzeit.h"
#include "ffi/sitzung.h"
#include "ffi/workspace.h"
#include "json_zahl.h"
#include "snapshot.h"
#include "spaces.h"

namespace spaces {

namespace {

using namespace std::chrono_literals;
namespace cg = ffi::cg;

// Events come from a source in this state and go in at the hardware tap.
constexpr std::int32_t QUELLE = 1;
constexpr std::uint64_t NICHT_ZUSAMMENGEFASST = 0x100;
constexpr std::int64_t KLICK_EINFACH = 1;
constexpr std::uint32_t FELD_KLICKZAHL = 1;

constexpr auto TASTE_PAUSE = 20ms;
constexpr auto ZEIGER_PAUSE = 15ms;
constexpr auto VOR_TASTE = 30ms;
constexpr auto VOR_GRIFF = 50ms;
constexpr auto NACH_ZIEHEN = 15ms;
constexpr auto VOR_LOSLASSEN = 400ms;
constexpr auto NACH_LOSLASSEN = 150ms;
constexpr auto ABFRAGE = 50ms;
constexpr auto REAKTIONSZEIT = 2s;
constexpr int HOECHSTENS = 24;

constexpr std::uint32_t KNOPF_UNTEN = 1;
constexpr std::uint32_t KNOPF_OBEN = 2;
constexpr std::uint32_t ZEIGER_BEWEGT = 5;
constexpr std::uint32_t GEZOGEN = 6;

SwitchError fehler(std::string text) { return SwitchError{SwitchError::Fehler, std::move(text)}; }

std::optional<DisplaySpaces> record(const std::string& uuid) {
    for (DisplaySpaces& d : current())
        if (d.uuid == uuid) return std::move(d);
    return std::nullopt;
}

// Presses the arrow towards `ziel` until the display shows it. With `mitte`, the pointer goes
// to that point before each press, so that the shortcut acts on this display.
Wechsel schalten(const std::string& uuid, std::size_t ziel, std::optional<CGPoint> mitte) {
    for (int versuch = 1;; ++versuch) {
        auto d = record(uuid);
        if (!d) return std::unexpected(fehler("Monitor nicht gefunden"));
        auto i = gezeigter_index(*d);
        if (!i) return std::unexpected(fehler("aktuelle Arbeitsfläche unbekannt"));
        if (*i == ziel) return {};
        if (ziel >= d->ids.size())
            return std::unexpected(fehler(
                fmt::format("Arbeitsfläche {} existiert nicht (nur {})", ziel + 1, d->ids.size())));
        if (mitte) {
            move_mouse(mitte->x, mitte->y);
            ffi::sleep(VOR_TASTE);
        }
        press_ctrl_arrow(*i < ziel ? PFEIL_RECHTS : PFEIL_LINKS);
        if (auto w = wait_for_switch(uuid, *i); !w) return w;
        if (versuch == HOECHSTENS) return std::unexpected(fehler("zu viele Wechsel"));
    }
}

void senden(cg::Ereignis e) {
    e.quelle = QUELLE;
    cg::post(cg::kCGHIDEventTap, e);
}

}  // namespace

void press_ctrl_arrow(std::uint16_t code) {
    // NOTE: the flags are 0xA40000, Control plus the numeric-pad and function bits a hardware arrow
    // key carries; with Control alone the system's desktop shortcut does not match the event.
    senden(cg::Ereignis{.typ = cg::kCGEventKeyDown, .taste = code, .flags = CTRL_PFEIL_FLAGS});
    ffi::sleep(TASTE_PAUSE);
    senden(cg::Ereignis{.typ = cg::kCGEventKeyUp, .taste = code, .flags = CTRL_PFEIL_FLAGS});
    ffi::sleep(TASTE_PAUSE);
}

void move_mouse(double x, double y) {
    cg::warp_mouse_cursor_position(CGPoint{x, y});
    // NOTE: a warp posts no event, so the window server does not yet count (x, y) as under the
    // pointer; a move to where the pointer already is may be dropped, so go one point off and back.
    senden(cg::Ereignis{.typ = ZEIGER_BEWEGT, .ort = {x + 1, y}});
    ffi::sleep(ZEIGER_PAUSE);
    senden(cg::Ereignis{.typ = ZEIGER_BEWEGT, .ort = {x, y}});
    ffi::sleep(ZEIGER_PAUSE);
}

void mouse_event(std::uint32_t typ, double x, double y) {
    cg::Ereignis e{.typ = typ, .ort = {x, y}, .knopf = cg::kCGMouseButtonLeft};
    e.felder[FELD_KLICKZAHL] = KLICK_EINFACH;
    e.flags = NICHT_ZUSAMMENGEFASST;
    senden(std::move(e));
}

Wechsel switch_to(const std::string& uuid, const CGRect& frame, std::size_t ziel) {
    return schalten(uuid, ziel, CGPoint{frame.x + frame.w * 0.5, frame.y + frame.h * 0.5});
}

Wechsel tragen(const std::string& uuid, std::size_t ziel, double x, double y, std::optional<std::uint32_t> fenster) {
    move_mouse(x, y);
    ffi::sleep(VOR_GRIFF);
    mouse_event(KNOPF_UNTEN, x, y);
    // NOTE: a press alone does not pick the window up; only a drag with the button held hangs it
    // on the pointer, and one point is enough without moving it visibly.
    mouse_event(GEZOGEN, x + 1, y);
    ffi::sleep(NACH_ZIEHEN);
    Wechsel ergebnis = schalten(uuid, ziel, std::nullopt);
    // NOTE: the window lands on the desktop shown when the button comes up; released during the
    // switch animation it drops back on the old one, so hold 400 ms past the last switch.
    ffi::sleep(VOR_LOSLASSEN);
    if (ergebnis && fenster) {
        if (auto d = record(uuid); d && ziel < d->ids.size()) {
            const std::int64_t id = d->ids[ziel];
            const ffi::Instant start = ffi::mono_now();
            auto gelandet = [&] {
                const auto ids = window_spaces(*fenster);
                return std::ranges::find(ids, id) != ids.end();
            };
            while (!gelandet() && ffi::mono_now() - start <= REAKTIONSZEIT) ffi::sleep(ABFRAGE);
        }
    }
    mouse_event(KNOPF_OBEN, x + 1, y);
    ffi::sleep(NACH_LOSLASSEN);
    return ergebnis;
}

Wechsel wait_for_switch(const std::string& uuid, std::size_t vorher) {
    const ffi::Instant start = ffi::mono_now();
    for (;;) {
        ffi::sleep(ABFRAGE);
        auto d = record(uuid);
        if (!d) return {};
        auto i = gezeigter_index(*d);
        if (!i || *i != vorher) return {};
        if (ffi::mono_now() - start > REAKTIONSZEIT) break;
    }
    if (auto app = secure_input_app())
        return std::unexpected(SwitchError{
            SwitchError::KeineReaktion,
            tastatur_blockiert(*app)});
    // A stale permission drops the posted keys: not the shortcut's fault.
    if (ax::freigabe_veraltet())
        return std::unexpected(SwitchError{SwitchError::KeineReaktion, std::string(ax::FREIGABE_ERNEUERN)});
    return std::unexpected(SwitchError{
        SwitchError::KeineReaktion,
        fmt::format("Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt {})", vorher + 1)});
}

std::vector<std::int64_t> window_spaces(std::uint32_t nummer) {
    nlohmann::json r = snapshot::spaces_for_window(nummer);
    std::vector<std::int64_t> ids;
    if (!r.is_array()) return ids;
    for (const nlohmann::json& v : r)
        if (auto id = json_zahl::als_i64(v)) ids.push_back(*id);
    return ids;
}

std::optional<std::string> secure_input_app() {
    nlohmann::json d = snapshot::cf_to_json_owned(ffi::sitzung::copy_current_dictionary());
    if (!d.is_object()) return std::nullopt;
    auto it = d.find("kCGSSessionSecureInputPID");
    if (it == d.end()) return std::nullopt;
    auto pid = json_zahl::als_i64(*it);
    if (!pid || *pid < 1) return std::nullopt;
    auto app = ffi::workspace::app_mit_pid(static_cast<std::int32_t>(*pid));
    if (app && app->name && !app->name->empty()) return *app->name;
    return fmt::format("Prozess {}", *pid);
}

std::string tastatur_blockiert(std::string_view app) {
    return fmt::format("Tastatureingaben blockiert: {} hält die sichere Texteingabe (z. B. Passwortfeld)", app);
}

bool immer_tragen() { return std::getenv("KAVOLIND_TRAGEN") != nullptr; }

}  // namespace spaces
