/*
 * Applies an app's rule to a window that opens while none of the app's other known windows is
 * open. `apps_abgleichen` and `fenster_gemeldet` send events through the channel in `WACHE`; one
 * thread takes them in turn, `verarbeiten` updates the bookkeeping and may return a job, and
 * `job_ausfuehren` runs it on the same thread. For a newly covered process a separate thread
 * attaches the observer and reports back through the same channel. So `beobachtet`, `wartend` and
 * `gesehen` are touched by one thread only and need no lock.
 */
#include "wache.h"

#include <algorithm>

#include <fmt/format.h>

#include "abgesichert.h"
#include "automatik.h"
#include "ffi/laufzeit.h"
#include "ffi/workspace.h"
#include "log.h"
#include "status.h"
#include "szenen.h"
#include "zustand.h"

using namespace std::chrono_literals;

namespace {

// Empty before `wache_starten` and after `wache_zuruecksetzen`; events reported then are dropped.
Geteilt<std::optional<ffi::Sender<Ereignis>>> WACHE;

// The observer threads try every 250 ms for the first 120 attempts, then every 5 s, and give
// up after 180.
constexpr int SCHNELLE_VERSUCHE = 120;
constexpr int HOECHSTENS_VERSUCHE = 180;

// Looked up for each new window, so a changed rule or scene applies without attaching the observer
// again.
std::optional<Regel> regel_fuer(std::string_view bundle) {
    for (auto& r : szenen::gueltige_regeln())
        if (r.bundle == bundle) return std::move(r);
    return std::nullopt;
}

}  // namespace

Wache Wache::neu(ffi::Sender<Ereignis> sender, LogFn log) { return Wache{std::move(sender), {}, {}, std::move(log)}; }

std::optional<RegelJob> Wache::verarbeiten(Ereignis e) {
    return std::visit(
        [this](auto&& m) -> std::optional<RegelJob> {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ereignis::Apps>) {
                abgleichen(m.apps, m.gestartet);
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, ereignis::Bereit>) {
                return einrichten(std::move(m));
            } else if constexpr (std::is_same_v<T, ereignis::Aufgegeben>) {
                wartend.erase(m.pid);
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, ereignis::Neu>) {
                return neues_fenster(m.pid, m.nummer);
            } else {
                // The remaining event is a closed window. Forgetting it matters: once the last
                // known window is gone, the next one gets the rule again.
                if (auto it = beobachtet.find(m.pid); it != beobachtet.end()) it->second.fenster.erase(m.nummer);
                return std::nullopt;
            }
        },
        std::move(e));
}

void Wache::abgleichen(const std::vector<std::pair<std::int32_t, std::string>>& apps, bool gestartet) {
    std::erase_if(beobachtet, [&](const auto& kv) {
        return std::ranges::none_of(apps, [&](const auto& a) { return a.first == kv.first; });
    });
    const auto regeln = szenen::gueltige_regeln();
    std::set<std::int32_t> jetzt;
    for (const auto& [pid, bundle] : apps) {
        // Recorded before the checks, so apps without a rule are in `gesehen` too and do not pass
        // for launched when a rule covers them later.
        jetzt.insert(pid);
        // Such a process already has an observer or a thread trying to attach one; without this
        // test each new list would start another.
        if (beobachtet.contains(pid) || wartend.contains(pid)) continue;
        if (std::ranges::none_of(regeln, [&](const Regel& r) { return r.bundle == bundle; })) continue;
        wartend.insert(pid);
        // Only a process the last list did not have was just launched.
        const bool neu = gestartet && !gesehen.contains(pid);
        ffi::spawn("app-beobachter", [s = sender, l = log, pid, bundle, neu] {
            beobachter_faden(s, l, pid, bundle, neu);
        });
    }
    // Replaced only after the loop, which compares with the previous list.
    gesehen = std::move(jetzt);
}

// An app that was already running has its open windows noted as known, so they stay where they
// are. For one just launched, the windows go through `neues_fenster` as if they had been reported.
std::optional<RegelJob> Wache::einrichten(ereignis::Bereit b) {
    wartend.erase(b.pid);
    const auto fenster = ax::app_windows(b.pid);
    std::set<std::uint32_t> bekannt;
    if (!b.gestartet) {
        for (const auto& w : fenster) {
            (void)b.beobachter.fenster_verfolgen(w);
            bekannt.insert(w.id);
        }
    }
    // Must precede the loop below: `neues_fenster` ignores a process that is not in `beobachtet`.
    beobachtet.insert_or_assign(b.pid, Beobachtet{b.bundle, std::move(bekannt), std::move(b.beobachter)});
    if (!b.gestartet) return std::nullopt;
    for (const auto& w : fenster)
        if (auto job = neues_fenster(b.pid, w.id)) return job;
    return std::nullopt;
}

std::optional<RegelJob> Wache::neues_fenster(std::int32_t pid, std::uint32_t nummer) {
    auto it = beobachtet.find(pid);
    if (it == beobachtet.end()) return std::nullopt;
    Beobachtet& b = it->second;
    // The same window can arrive twice, from the set-up and from a notification; the second is
    // ignored.
    if (b.fenster.contains(nummer)) return std::nullopt;
    auto regel = regel_fuer(b.bundle);
    if (!regel) return std::nullopt;
    std::optional<AxWindow> w;
    // A reported window may not be found yet. Ten tries with 100 ms before each add up to one
    // second of pauses at most, during which this thread handles no other event.
    for (int i = 0; i < 10 && !w; ++i) {
        ffi::sleep(100ms);
        w = ax::find_window(pid, nummer);
    }
    if (!w) return std::nullopt;
    // Other kinds, such as dialogs, are not noted, so they do not use up the place of the first
    // window.
    if (w->subrole() != std::optional<std::string>("AXStandardWindow")) return std::nullopt;
    (void)b.beobachter.fenster_verfolgen(*w);
    // Read before the insert, after which the set is never empty. With window 7 known, a new
    // window 9 is noted but gets no job.
    const bool andere = !b.fenster.empty();
    b.fenster.insert(nummer);
    if (andere) return std::nullopt;
    // A full-screen window is left alone but stays noted, so a second window beside it gets no job
    // either.
    if (w->is_fullscreen()) return std::nullopt;
    return RegelJob{std::move(*regel), pid, nummer};
}

void fenster_gemeldet(std::int32_t pid, std::uint32_t nummer, bool erzeugt) {
    auto s = WACHE.lesen();
    if (!s) return;
    if (erzeugt) s->sende(ereignis::Neu{pid, nummer});
    else s->sende(ereignis::Weg{pid, nummer});
}

void apps_abgleichen(bool gestartet) {
    ereignis::Apps m;
    m.gestartet = gestartet;
    // Rules are matched by bundle, so processes without one are left out.
    for (const auto& a : ffi::workspace::laufende_apps())
        if (a.bundle) m.apps.emplace_back(a.pid, *a.bundle);
    auto s = WACHE.lesen();
    if (!s) return;
    s->sende(std::move(m));
}

// Sums the pauses before attempt `k`, not the time the attempts took: for 125 it is 120 × 250 ms +
// 5 × 5,000 ms = 55 seconds.
std::int64_t gewartete_sekunden(int k) {
    const std::int64_t schnell = std::min(k, SCHNELLE_VERSUCHE);
    const std::int64_t langsam = std::max(0, k - SCHNELLE_VERSUCHE);
    return (schnell * 250 + langsam * 5000) / 1000;
}

// Each way out sends exactly one event, `Bereit` or `Aufgegeben`. The watch needs it to remove the
// process from `wartend`; otherwise the app would not be tried again.
void beobachter_faden(ffi::Sender<Ereignis> sender, LogFn log, std::int32_t pid, std::string bundle, bool gestartet) {
    for (int k = 0;; ++k) {
        // Checked before the attempt, so attempts 0 to 179 are made and the thread gives up after
        // 330 seconds of pauses.
        if (k == HOECHSTENS_VERSUCHE) {
            log(fmt::format("App-Regel: {} antwortet nicht, Fenster werden nicht beobachtet", bundle));
            sender.sende(ereignis::Aufgegeben{pid});
            return;
        }
        if (auto b = Beobachter::neu(pid)) {
            if (k >= SCHNELLE_VERSUCHE)
                log(fmt::format("App-Regel: {} antwortet nach {} Sekunden", bundle, gewartete_sekunden(k)));
            sender.sende(ereignis::Bereit{bundle, std::move(*b), pid, gestartet});
            return;
        }
        auto app = ffi::workspace::app_mit_pid(pid);
        // The process has ended, so further attempts are pointless; this is not logged.
        if (!app || app->beendet) {
            sender.sende(ereignis::Aufgegeben{pid});
            return;
        }
        if (k == SCHNELLE_VERSUCHE) log(fmt::format("App-Regel: {} antwortet noch nicht, Kavolind wartet weiter", bundle));
        ffi::sleep(k < SCHNELLE_VERSUCHE ? ffi::Dauer(250ms) : ffi::Dauer(5s));
    }
}

void job_ausfuehren(const RegelJob& j) {
    const std::string& app = j.regel.app;
    if (restore_phase() || GESPERRT.load() || !alle_monitore_wach()) {
        log(fmt::format("App-Regel {} übersprungen: Bildschirm gesperrt oder Monitore nicht bereit", app));
        return;
    }
    const auto aktiv = szenen::aktiv();
    // Until `Szenenwache` has switched, the active scene still belongs to the previous monitors,
    // and so does the rule.
    if (!aktiv || !(*aktiv == Satz::aktuell())) {
        log(fmt::format("App-Regel {} übersprungen: Monitore haben sich geändert, Szene wechselt noch", app));
        return;
    }
    // A restore and a rule must not move windows at the same time; a restore requested while this
    // is held is dropped.
    const BusyHalter busy(60, 500ms);
    if (!busy) {
        log(fmt::format("App-Regel {} übersprungen: Wiederherstellung läuft", app));
        return;
    }
    auto r = regeln::anwenden(j.regel, j.pid, j.nummer);
    const std::string zeile = fmt::format("App-Regel {}: {}", app, r ? *r : r.error());
    log(zeile);
    set_status(fmt::format("{} {}", now_hm(), zeile));
}

void wache_zuruecksetzen() { WACHE.setzen(std::nullopt); }

void wache_starten() {
    auto [sender, empfaenger] = ffi::kanal<Ereignis>();
    WACHE.setzen(sender);
    // Registered after `WACHE` is set, so the first report already finds a sender.
    ax::bei_fenster_aenderung(fenster_gemeldet);
    ffi::spawn("wache", [s = std::move(sender), e = std::move(empfaenger)]() mutable {
        Wache w = Wache::neu(std::move(s), [](std::string_view t) { log(t); });
        while (auto m = e.empfange()) {
            abgesichert("App-Regel", [&] {
                if (auto job = w.verarbeiten(std::move(*m))) job_ausfuehren(*job);
            });
        }
    });
}
