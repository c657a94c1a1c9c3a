// Executing a restore plan window by window, with the report and the frame and desktop checks.
#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <map>
#include <ranges>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ax.h"
#include "ffi/eingabe.h"
#include "ffi/laufzeit.h"
#include "json_zahl.h"
#include "monitorliste.h"
#include "rahmen.h"
#include "restore.h"
#include "restore_lesen.h"
#include "snapshot.h"
#include "spaces.h"
#include "spaces_wechsel.h"

namespace restore {

using json = nlohmann::json;
using namespace std::chrono_literals;

Geteilt<std::optional<Progress>> PROGRESS;
Geteilt<std::optional<Warten>> WARTEN;

// The two values are emptied one after the other under separate locks, so a reader may briefly see
// one gone and the other still set.
void zuruecksetzen() {
    PROGRESS.setzen(std::nullopt);
    WARTEN.setzen(std::nullopt);
}

namespace {

// The pause before each check. Twelve frame checks thus take at least 1.8 s and fifteen desktop
// checks 2.25 s before they give up.
constexpr auto TAKT = 150ms;
// The longest wait for a window to come on screen after a desktop switch. It is a limit, not a
// failure: when it runs out, the step goes on and finds out by itself.
constexpr auto BILDWECHSEL = 1s;
constexpr auto ABFRAGE_BILD = 50ms;
constexpr int FRAME_PRUEFUNGEN = 12;
constexpr int SPACE_PRUEFUNGEN = 15;
constexpr int PLATZ_VERSUCHE = 3;
// Stands in when a window to be parked reports no frame.
constexpr CGSize ERSATZGROESSE{800, 600};

// The shortest decimal form that reads back as the same number, never in exponent notation
// (a window at 1e-05 is shown as 0.00001); integral values have no fractional part.
std::string zahl(double v) {
    // The longest fixed notation of a double stays below 350 characters, even for the smallest
    // values, so the conversion cannot run out of room and its error code need not be looked at.
    char puffer[400];
    const auto r = std::to_chars(std::begin(puffer), std::end(puffer), v, std::chars_format::fixed);
    return std::string(puffer, r.ptr);
}

std::string pos_text(double x, double y) { return fmt::format("{},{}", zahl(x), zahl(y)); }
std::string groesse_text(double w, double h) { return fmt::format("{}×{}", zahl(w), zahl(h)); }

// Keeps `done` and `total` and starts a fresh record if none is present. Reading and setting are
// two separate steps, so writers have to stay on one thread; an update made in between would be
// lost.
void progress_label(const std::string& label) {
    auto p = PROGRESS.lesen().value_or(Progress{});
    p.label = label;
    PROGRESS.setzen(p);
}

// The frames of a snapshot's active displays by UUID (byte order); a later duplicate wins.
std::map<std::string, CGRect> aktive_rahmen(const json& snap) {
    std::map<std::string, CGRect> r;
    for (const monitorliste::Monitor& m : monitorliste::oder_leer(snap))
        if (m.aktiv_mit_uuid()) r[*m.uuid] = m.rahmen;
    return r;
}

// The window's size for parking, limited to the park display less 80 × 120.
CGSize park_groesse(const AxWindow& w, const CGRect& park) {
    CGSize g = ERSATZGROESSE;
    if (auto f = w.frame()) g = CGSize{f->w, f->h};
    // Leaves room for the offset at which windows are parked: on a park display of 1440 × 900, a
    // window of 1600 × 1000 is shrunk to 1360 × 780, while a smaller one keeps its size.
    double b = std::min(g.w, park.w - 80);
    double h = std::min(g.h, park.h - 120);
    return CGSize{std::isnan(b) ? g.w : b, std::isnan(h) ? g.h : h};
}

}  // namespace

// ---- Report ----

void ausgeben(std::string_view text) {
    // Written by length, because a string view need not end in a null character; flushed so that
    // the line appears while the restore is still running.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// `execute` tells how a step ended by comparing the counters before and after it, so a step should
// report one outcome through `ok`, `fail` or a skip. The sink is tested first because calling an
// empty `std::function` throws.
void Report::ok(const std::string& text) {
    ++n_ok;
    ausgeben(fmt::format("  ✓ {}\n", text));
    if (sink) sink(fmt::format("OK  {}", text));
}

void Report::fail(const std::string& text) {
    ++n_fail;
    ausgeben(fmt::format("  ✗ {}\n", text));
    if (sink) sink(fmt::format("ERR {}", text));
}

// Changes no counter, so it suits remarks that must not affect a step's outcome.
void Report::info(const std::string& text) {
    ausgeben(fmt::format("    {}\n", text));
    if (sink) sink(fmt::format("    {}", text));
}

void Report::skip(const std::string& text) {
    ++n_skip;
    ausgeben(fmt::format("  – {}\n", text));
    if (sink) sink(fmt::format("--- {}", text));
}

// Raises both counters through `skip`. `execute` therefore has to look at this one before it calls
// a step merely skipped.
void Report::unbrauchbar(const std::string& text) {
    ++n_unbrauchbar;
    skip(text);
}

void Report::nicht_sichtbar(const std::string& label) {
    unsichtbar.push_back(label);
    skip(fmt::format("{}: unsichtbares Fenster, übersprungen", label));
}

// The failed step itself has already been counted by the caller's `fail`. If the fourth of ten
// steps gets no reaction, `rest` is 6 and the failures grow by 7 in all. Other switch errors
// return false, and the next step is tried.
bool Report::abort(const spaces::SwitchError& e, std::size_t rest) {
    if (e.art != spaces::SwitchError::KeineReaktion) return false;
    n_fail += rest;
    info(fmt::format("Abbruch, {} weitere Fenster nicht versucht: {}", rest, e.meldung));
    abort_reason = e.meldung;
    return true;
}

// Runs however the step ended, so skipped and failed steps move the progress on too.
Done::~Done() {
    auto p = PROGRESS.lesen().value_or(Progress{});
    ++p.done;
    PROGRESS.setzen(p);
}

// ---- Window primitives ----

std::expected<void, std::string> apply_frame(const AxWindow& w, const CGRect& z) {
    auto ax_fehler = [](std::int32_t code) {
        return std::unexpected(fmt::format("Position/Größe setzen fehlgeschlagen (AX {})", code));
    };
    // NOTE: size, position, size, as in `AxWindow::set_frame`: the first size lets the move
    // through unclamped, the second undoes the clamp of the display the window came from.
    (void)w.set_size(z.w, z.h);
    if (auto r = w.set_position(z.x, z.y); !r) return ax_fehler(r.error());
    // Each round sets the size, waits and compares; a mismatch sets size and position again before
    // the next round. An accessibility error from the move or from the size at the top of a round
    // ends the attempt at once, whereas a frame that does not match is given twelve checks.
    for (int pruefung = 1;; ++pruefung) {
        if (auto r = w.set_size(z.w, z.h); !r) return ax_fehler(r.error());
        ffi::sleep(TAKT);
        const auto f = w.frame();
        // Position and size are judged separately so that the error can name the part that failed.
        // A wanted x of 100 is met by 103 but not by 103.5.
        const bool pos_ok = f && rahmen::nahe(f->x, z.x) && rahmen::nahe(f->y, z.y);
        const bool groesse_ok = f && rahmen::nahe(f->w, z.w) && rahmen::nahe(f->h, z.h);
        if (pos_ok && groesse_ok) return {};
        if (pruefung == FRAME_PRUEFUNGEN) {
            // Must come before the other messages, which read the frame through `f`.
            if (!f) return std::unexpected(std::string("Position/Größe nicht übernommen: Fenster meldet keinen Rahmen"));
            if (groesse_ok)
                return std::unexpected(fmt::format("Position nicht übernommen: Soll {}, Ist {} (Größe stimmt)",
                                                   pos_text(z.x, z.y), pos_text(f->x, f->y)));
            if (pos_ok)
                return std::unexpected(fmt::format("Größe nicht übernommen: Soll {}, Ist {} (Position stimmt)",
                                                   groesse_text(z.w, z.h), groesse_text(f->w, f->h)));
            return std::unexpected(fmt::format(
                "Position und Größe nicht übernommen: Soll {} bei {}, Ist {} bei {}", groesse_text(z.w, z.h),
                pos_text(z.x, z.y), groesse_text(f->w, f->h), pos_text(f->x, f->y)));
        }
        (void)w.set_size(z.w, z.h);
        if (auto r = w.set_position(z.x, z.y); !r) return ax_fehler(r.error());
    }
}

// Reads the desktops afresh on each call. An unknown display, an index past the end or a window on
// several desktops all give false, so a caller that polls simply tries again.
bool on_space(std::uint32_t nummer, const std::string& uuid, std::size_t index) {
    const auto ds = spaces::current();
    auto d = std::ranges::find(ds, uuid, &spaces::DisplaySpaces::uuid);
    if (d == ds.end() || index >= d->ids.size()) return false;
    const json sp = snapshot::spaces_for_window(nummer);
    if (!sp.is_array() || sp.size() != 1) return false;
    return json_zahl::als_i64(sp.front()) == d->ids[index];
}

bool wait_on_space(std::uint32_t nummer, const std::string& uuid, std::size_t index) {
    for (int i = 0; i < SPACE_PRUEFUNGEN; ++i) {
        // Waits before the first look too, as the window server needs a moment to assign the
        // window; even a success takes at least 150 ms.
        ffi::sleep(TAKT);
        if (on_space(nummer, uuid, index)) return true;
    }
    return false;
}

bool wait_on_current(std::uint32_t nummer, const std::string& uuid) {
    for (int i = 0; i < SPACE_PRUEFUNGEN; ++i) {
        ffi::sleep(TAKT);
        // The shown desktop is looked up again in each round, because it can change while the
        // window is on its way. A display missing from the list uses up a round but does not end
        // the wait.
        const auto ds = spaces::current();
        auto d = std::ranges::find(ds, uuid, &spaces::DisplaySpaces::uuid);
        if (d == ds.end()) continue;
        const auto gezeigt = spaces::gezeigter_index(*d);
        if (gezeigt && on_space(nummer, uuid, *gezeigt)) return true;
    }
    return false;
}

std::expected<void, std::int32_t> park(const AxWindow& w, const CGRect& pf, std::size_t k) {
    const CGSize g = park_groesse(w, pf);
    (void)w.set_size(g.w, g.h);
    // Ten places, each 30 points further right and down: slot 0 lies at 20,60 from the display's
    // corner, slot 3 at 110,150, and slot 10 is back at 20,60.
    const double versatz = 30.0 * static_cast<double>(k % 10);
    if (auto r = w.set_position(pf.x + 20 + versatz, pf.y + 60 + versatz); !r) return std::unexpected(r.error());
    // The size is set a second time because the first attempt may have been limited by the display
    // the window came from; this one counts as an error if it fails.
    if (auto r = w.set_size(g.w, g.h); !r) return std::unexpected(r.error());
    return {};
}

// ---- Executing a plan ----

namespace {

enum class Weiter { Ja, Halt };

// One step; `rest` is the number of steps after it.
Weiter schritt(const Step& s, std::size_t rest, const std::map<std::string, CGRect>& aktiv, const json& saved,
               Report& rep, Versteckt* versteckt) {
    const std::string label = s.target.label();
    progress_label(label);
    // Tested before any switch, so a saved frame that cannot be used costs no desktop change and
    // leaves the window where it is.
    if (auto warum = rahmen::unbrauchbar(s.target.rect, aktiv | std::views::values)) {
        rep.unbrauchbar(fmt::format("{}: gespeicherter Rahmen unbrauchbar ({}), nicht gesetzt", label, *warum));
        return Weiter::Ja;
    }
    // `aktiv` dates from the start of `execute`. The source display is needed to reach the window,
    // the target display to place it.
    const auto quelle = aktiv.find(s.current.display);
    const auto ziel = aktiv.find(s.target.display);
    if (quelle == aktiv.end() || ziel == aktiv.end()) {
        rep.fail(fmt::format("{}: {}", label, "Quell- oder Zielmonitor ist nicht aktiv"));
        return Weiter::Ja;
    }
    // The window's present desktop has to be shown first, because accessibility reaches the window
    // there. `rest` is handed to `abort` so that steps no longer tried are counted.
    if (auto r = spaces::switch_to(s.current.display, quelle->second, s.current.index); !r) {
        rep.fail(fmt::format("{}: Quell-Arbeitsfläche nicht erreichbar: {}", label, r.error().meldung));
        return rep.abort(r.error(), rest) ? Weiter::Halt : Weiter::Ja;
    }
    ffi::sleep(TAKT);
    // The window server names the new desktop current before the switch animation ends; its
    // windows come on screen, and within reach, a little later.
    for (auto bis = ffi::mono_now() + BILDWECHSEL; snapshot::window_onscreen(s.current.id) == false &&
                                                   ffi::mono_now() < bis;)
        ffi::sleep(ABFRAGE_BILD);
    const auto fenster = ax::find_window(s.current.pid, s.current.id);
    if (!fenster) {
        // Tells two cases apart: a window that is not on screen is skipped and remembered, so that
        // it is not moved again in this restore; one that is on screen but cannot be reached
        // counts as failed.
        if (snapshot::window_onscreen(s.current.id) == false) {
            if (versteckt) versteckt->hinzu(s.current.id);
            rep.nicht_sichtbar(label);
        } else {
            rep.fail(fmt::format("{}: per Bedienungshilfen nicht erreichbar", label));
        }
        return Weiter::Ja;
    }
    const AxWindow& w = *fenster;
    // A window that reports no subrole gets the empty text and is skipped as well, since it
    // matches none of the three kinds.
    const std::string subrole = w.subrole().value_or("");
    if (subrole != "AXDialog" && subrole != "AXStandardWindow" && subrole != "AXFloatingWindow") {
        rep.skip(fmt::format("{}: Begleitfenster ({}), folgt seinem Hauptfenster", label, subrole));
        return Weiter::Ja;
    }
    // The window is already on the right desktop, which the switch above has shown, so just its
    // frame is set and checked.
    if (s.kind == Step::Rahmen) {
        if (auto r = apply_frame(w, s.target.rect))
            rep.ok(fmt::format("{}: Position/Größe korrigiert", label));
        else
            rep.fail(fmt::format("{}: {}", label, r.error()));
        return Weiter::Ja;
    }

    // Between two displays none of this is needed: once the target desktop is shown, setting the
    // frame takes the window across. Within one display a new frame does not change the desktop,
    // so the window has to leave it first.
    if (s.target.display == s.current.display) {
        // The window has to leave this display's desktop: park it on another display, or carry it.
        auto park_it = std::ranges::find_if(aktiv, [&](const auto& e) { return e.first != s.target.display; });
        if (park_it != aktiv.end() && !spaces::immer_tragen()) {
            const CGRect& pf = park_it->second;
            const CGSize g = park_groesse(w, pf);
            if (auto r = w.set_frame(CGRect{pf.x + 20, pf.y + 60, g.w, g.h}); !r) {
                rep.fail(fmt::format("{}: Parken fehlgeschlagen (AX {})", label, r.error()));
                return Weiter::Ja;
            }
            // Switching before the window has arrived on the park display could leave it behind on
            // its old desktop.
            if (!wait_on_current(s.current.id, park_it->first)) {
                rep.fail(fmt::format("{}: Parken auf {} hat nicht gegriffen", label,
                                     display_name(saved, park_it->first)));
                return Weiter::Ja;
            }
        } else {
            auto punkt = w.griff(s.current.pid);
            if (!punkt) {
                rep.fail(fmt::format("{}: Tragen nicht möglich: {}", label, punkt.error()));
                return Weiter::Ja;
            }
            // A carry switches desktops too, so it can also fail for lack of reaction and then
            // ends the whole plan.
            if (auto r = spaces::tragen(s.target.display, s.target.index, punkt->x, punkt->y, s.current.id); !r) {
                rep.fail(fmt::format("{}: Tragen fehlgeschlagen: {}", label, r.error().meldung));
                return rep.abort(r.error(), rest) ? Weiter::Halt : Weiter::Ja;
            }
        }
    }

    // From here on the target desktop is the one shown, which is what makes a window moved onto
    // this display land on it.
    if (auto r = spaces::switch_to(s.target.display, ziel->second, s.target.index); !r) {
        rep.fail(fmt::format("{}: {}", label, r.error().meldung));
        return rep.abort(r.error(), rest) ? Weiter::Halt : Weiter::Ja;
    }
    bool angekommen = false;
    for (int i = 0; i < PLATZ_VERSUCHE && !angekommen; ++i) {
        (void)w.set_frame(s.target.rect);
        // The result of setting the frame is ignored, because where the window ends up decides.
        // Three tries of up to 2.25 s each give it almost 7 s.
        angekommen = wait_on_space(s.current.id, s.target.display, s.target.index);
    }
    const std::string ziel_name = display_name(saved, s.target.display);
    // On the target desktop while its switch animation still runs, the window is not yet within
    // reach: its frame is set once it is on screen.
    for (auto bis = ffi::mono_now() + BILDWECHSEL;
         angekommen && snapshot::window_onscreen(s.current.id) == false && ffi::mono_now() < bis;)
        ffi::sleep(ABFRAGE_BILD);
    if (!angekommen) {
        rep.fail(fmt::format("{}: liegt nicht auf {} #{} (jetzt auf Space [{}])", label, ziel_name,
                             s.target.index + 1, fmt::join(spaces::window_spaces(s.current.id), ", ")));
        // The message above lists the desktop ids the window is really on, which shows whether it
        // stayed at its source or on the park display.
        return Weiter::Ja;
    }
    // The frame set in the loop was not compared with the wanted one; this call does so, and its
    // result decides the outcome.
    if (auto r = apply_frame(w, s.target.rect))
        rep.ok(fmt::format("{} → {} #{}", label, ziel_name, s.target.index + 1));
    else
        rep.fail(fmt::format("{}: {}", label, r.error()));
    return Weiter::Ja;
}

}  // namespace

Report execute(const Plan& p, const json& saved, Zeilen sink, Versteckt* versteckt) {
    Report rep;
    rep.sink = std::move(sink);
    const json snap = snapshot::take("restore-start");
    // One set of display frames is used for all steps and for the final switches.
    const auto aktiv = aktive_rahmen(snap);
    const CGPoint zeiger = ffi::cg::pointer_position();

    // Desktop by desktop, so that each is shown once.
    std::vector<const Step*> reihe;
    // The pointers refer into `p.steps`, so the plan must not change or go away while this runs.
    for (const auto& s : p.steps) reihe.push_back(&s);
    // Sorted by where the windows are now, not by their targets. Stable, so that windows on the
    // same desktop keep the plan's front-most-first order.
    std::ranges::stable_sort(reihe, [](const Step* a, const Step* b) {
        if (a->current.display != b->current.display) return a->current.display < b->current.display;
        return a->current.index < b->current.index;
    });

    bool gestoppt = false;
    for (std::size_t i = 0; i < reihe.size() && !gestoppt; ++i) {
        // Declared first in the loop body, so it counts the step after everything else in the
        // round, including the entry in `je_fenster`.
        Done fertig;
        const std::size_t ok_vorher = rep.n_ok, fail_vorher = rep.n_fail, unbrauchbar_vorher = rep.n_unbrauchbar,
                          unsichtbar_vorher = rep.unsichtbar.size();
        gestoppt = schritt(*reihe[i], reihe.size() - i - 1, aktiv, saved, rep, versteckt) == Weiter::Halt;
        using A = Report::Ausgang;
        if (gestoppt) {
            // Starts at `i`, so the step that stopped the run is recorded as failed together with
            // those never tried.
            for (std::size_t k = i; k < reihe.size(); ++k) rep.je_fenster[reihe[k]->target.id] = A::Fehler;
        } else {
            // The order of the tests matters: unusable and invisible windows have raised `n_skip`
            // as well, and plain `Ausgelassen` is what remains when none of the four has grown.
            rep.je_fenster[reihe[i]->target.id] =
                rep.n_ok > ok_vorher                       ? A::Ok
                : rep.n_fail > fail_vorher                 ? A::Fehler
                : rep.n_unbrauchbar > unbrauchbar_vorher   ? A::Unbrauchbar
                : rep.unsichtbar.size() > unsichtbar_vorher ? A::Unsichtbar
                                                            : A::Ausgelassen;
        }
    }

    // After a stop, desktop switches do not react, so further ones are not attempted.
    if (!gestoppt) {
        for (const auto& o : visible_desktops(saved)) {
            auto d = aktiv.find(o.display);
            // A display that was in the saved layout but is not active now has no desktop to show
            // and is passed over.
            if (d == aktiv.end()) continue;
            if (auto r = spaces::switch_to(o.display, d->second, o.index); !r)
                rep.info(fmt::format("{}: sichtbare Arbeitsfläche nicht zurückgesetzt: {}",
                                     display_name(saved, o.display), r.error().meldung));
        }
    }
    // Also reached after a stop, so the pointer returns to where it was in either case.
    spaces::move_mouse(zeiger.x, zeiger.y);
    return rep;
}

}  // namespace restore
