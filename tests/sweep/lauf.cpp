#include "lauf.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "layout.h"
#include "log.h"
#include "restore.h"
#include "sim/bedienung.h"
#include "sim/datei.h"
#include "sim/laufzeit.h"
#include "sim/prozess.h"
#include "sim/ui.h"
#include "sim/ui_aktionen.h"
#include "sim/welt.h"
#include "programmstart.h"
#include "status.h"
#include "szenenwache.h"
#include "fenster_ort.h"
#include "programmbuehne.h"
#include "zustand.h"

namespace sweep {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

std::string lies(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool nahe(const CGRect& a, const CGRect& b) {
    return std::abs(a.x - b.x) <= 3 && std::abs(a.y - b.y) <= 3 && std::abs(a.w - b.w) <= 3 && std::abs(a.h - b.h) <= 3;
}

std::string rahmen(const CGRect& r) { return fmt::format("({}, {}, {}×{})", r.x, r.y, r.w, r.h); }

// A window of the saved desk that the program is to bring back, read from the world the way
// the window server shows it: on the normal layer, larger than 100 × 100, on exactly one desktop.
struct Soll {
    std::uint32_t nummer = 0;
    std::string bundle;
    std::string app;
    std::string titel;
    std::string uuid;
    std::size_t index = 0;
    std::int64_t kennung = 0;  // the desktop's id
    CGRect rahmen;
    bool vollbild = false;
    CGPoint ursprung;  // its display's top left then: frames count from it when the arrangement changes

    std::string name() const { return fmt::format("{} – {} ({})", app, titel, nummer); }
    std::string label() const { return titel.empty() ? app : fmt::format("{} – {}", app, titel); }
};

using testwelt::Ort;
using testwelt::ort;

std::vector<Soll> gesichert(const sim::Welt& w) {
    std::vector<Soll> r;
    for (const sim::Fenster& f : w.fenster) {
        if (f.ebene != sim::EBENE_NORMAL || f.schreibtisch_element) continue;
        if (!(f.bounds.w > 100 && f.bounds.h > 100)) continue;
        const sim::App* a = w.app(f.pid);
        if (!a) continue;
        auto o = ort(w, f);
        if (!o) continue;
        const auto ds = w.desktops_von(f);
        const sim::Desktop* d = w.desktop(ds[0]);
        const sim::Display* auf = w.display_von_desktop(ds[0]);
        r.push_back({f.nummer, a->bundle.value_or(""), a->name, f.titel.value_or(""), o->uuid, o->index, ds[0], f.bounds,
                     d && d->vollbild, CGPoint{auf->bounds.x, auf->bounds.y}});
    }
    return r;
}

std::size_t gewoehnliche(const std::vector<sim::Desktop>& liste) {
    return static_cast<std::size_t>(std::ranges::count_if(liste, [](const sim::Desktop& d) { return !d.vollbild; }));
}

// The position the saved window belongs at now: while macOS rearranges desktops by use, that of
// its desktop when the display still has it (the id says which desktop it is), else the saved one.
std::size_t soll_index(const Soll& s, const sim::Welt& w) {
    if (!w.spaces_neu_anordnen) return s.index;
    for (const auto& d : w.displays) {
        if (d.uuid != s.uuid) continue;
        const auto& liste = w.desktops_von(d);
        for (std::size_t i = 0; i < liste.size(); ++i)
            if (liste[i].id == s.kennung) return i;
    }
    return s.index;
}

// The saved frame where it belongs now: at the same place on its display, which may have moved in
// the arrangement (or global coordinates re-based on another main display) since.
CGRect soll_rahmen(const Soll& s, const sim::Welt& w) {
    CGRect r = s.rahmen;
    for (const auto& d : w.displays)
        if (d.uuid == s.uuid) r.x += d.bounds.x - s.ursprung.x, r.y += d.bounds.y - s.ursprung.y;
    return r;
}

// Why a saved window cannot be in place in the world `w` whatever the program does, or nothing.
std::optional<std::string> unerreichbar(const Soll& s, const sim::Welt& w) {
    if (s.vollbild) return std::string("lag auf einer Vollbild-Arbeitsfläche");
    const sim::Display* d = nullptr;
    for (const auto& x : w.displays)
        if (x.uuid == s.uuid) d = &x;
    if (!d || !d->online || !d->aktiv || d->schlaeft) return fmt::format("Monitor {} nicht aktiv", s.uuid);
    const auto& liste = w.desktops_von(*d);
    const std::size_t index = soll_index(s, w);
    if (index >= liste.size())
        return fmt::format("{} hat keine Arbeitsfläche #{} mehr (Vollbild-Fläche verloren)", d->name, index + 1);
    if (liste[index].vollbild)
        return fmt::format("{} #{} ist jetzt eine Vollbild-Arbeitsfläche", d->name, index + 1);
    return std::nullopt;
}

void stoerung_schalten(const GeplanteStoerung& g, bool an, sim::Bedienung& b, const fs::path& support) {
    std::lock_guard lk(sim::Welt::sperre());
    switch (g.art) {
        case Stoerung::WechselBlockiert: b.stoerungen.kurzbefehl_aus = an; break;
        case Stoerung::SichereEingabe:
            if (an) b.stoerungen.sichere_eingabe = g.pid;
            else b.stoerungen.sichere_eingabe.reset();
            break;
        case Stoerung::AppHaengt: b.apps[g.bundle].haengt = an; break;
        case Stoerung::GroesseVerweigert: b.apps[g.bundle].verweigert_groesse = an; break;
        case Stoerung::McOeffnetNicht: b.stoerungen.mc_oeffnet_nicht = an; break;
        case Stoerung::SupportGesperrt:
            if (an) {
                sim::datei::Fehlerplan p;
                p.schreibgeschuetzt = support;
                sim::datei::setzen(p);
            } else {
                sim::datei::zuruecksetzen();
            }
            break;
        case Stoerung::VertrauenVeraltet: b.stoerungen.vertrauen_veraltet = an; break;
        case Stoerung::WiederGesperrt: break;  // below, without the world's lock
        case Stoerung::BleibtSchlafend: break;  // before the displays wake
    }
}

// A stored layout document: whole, valid JSON with its windows.
std::optional<std::string> datei_kaputt(const fs::path& p, const std::string& vorher) {
    if (!fs::exists(p)) return vorher.empty() ? std::nullopt : std::optional<std::string>(p.filename().string() + " verloren");
    const std::string b = lies(p);
    const json j = json::parse(b, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("windows") || !j["windows"].is_array())
        return p.filename().string() + " beschädigt";
    return std::nullopt;
}

// The layout saved before the first fault, byte for byte: still layout.json, or in the history.
std::optional<std::string> nicht_bewahrt(const std::string& vorher) {
    if (vorher.empty() || lies(layout::layout_path()) == vorher) return std::nullopt;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(layout::support_dir() / "Verlauf", ec))
        if (lies(e.path()) == vorher) return std::nullopt;
    return std::string("das vor der ersten Störung gespeicherte Layout ist weder layout.json noch im Verlauf");
}

}  // namespace

namespace {

// What the run leaves for the verdict: the windows saved at the lock, the desktops each display
// had then, the log since the unlock, the status line.
struct Verlauf {
    std::vector<Soll> soll;
    std::map<std::string, std::size_t> flaechen_vorher;
    std::string layout_vorher, profil_vorher;  // the fault sweep's files saved before the faults
    std::string protokoll;                     // the whole log at the end of the restore
    std::string status;
};

std::string mac_beschreibung(const Schreibtisch& st) {
    std::string mac = fmt::format(
        "Animation {} ms, abgezogen vereint {}, {}Schübe{}{}",
        std::chrono::duration_cast<std::chrono::milliseconds>(st.animation).count(),
        st.welt.abstecken_vereint == sim::Vereinen::Erster ? "erste in erste" : "gezeigte in gezeigte",
        st.welt.rekonfiguration_in_schueben ? "" : "keine ", st.welt.anstecken_holt_zurueck ? ", holt beim Anstecken zurück" : "",
        st.welt.spaces_neu_anordnen ? ", Spaces neu anordnen" : "");
    for (const auto& u : st.verwuerfelung.neu_angesteckt) mac += ", abgezogen: " + u;
    for (const auto& b : st.verwuerfelung.neu_gestartet) mac += ", neu gestartet: " + b;
    if (!st.welt.bildschirmaufnahme) mac += ", ohne Bildschirmaufnahme";
    for (const auto& d : st.welt.displays)
        if (d.schlaf_trennt)
            mac += fmt::format(", trennt beim Schlafen: {} (wach nach {} ms)", *d.uuid,
                               std::chrono::duration_cast<std::chrono::milliseconds>(d.wach_verzoegerung).count());
    const Alltag& a = st.alltag;
    if (a.deckel) mac += ", Deckel zu und auf";
    if (!a.neuer_ort.empty()) mac += ", verschoben: " + a.neuer_ort;
    if (!a.neues_haupt.empty()) mac += ", neues Haupt-Display: " + a.neues_haupt;
    if (!a.neue_uuid_von.empty()) mac += ", neue UUID: " + a.neue_uuid_von;
    if (a.tausch) mac += ", UUIDs vertauscht";
    if (!a.spiegelt.empty()) mac += ", spiegelt: " + a.spiegelt;
    return mac;
}

constexpr double ENTSPERREN_S = 62;

// Plans the desk's faults at their times, counted from the lock at `gesperrt_ab`; returns their
// descriptions.
std::vector<std::string> stoerungen_planen(const Schreibtisch& st, testwelt::Programmbuehne& b, ffi::Instant gesperrt_ab,
                                           const fs::path& support) {
    std::vector<std::string> namen;
    sim::Bedienung& bed = b.bedienung;
    bool wieder_gesperrt = false;
    for (const auto& g : st.stoerungen) {
        namen.push_back(g.art == Stoerung::BleibtSchlafend ? fmt::format("{} ({})", name(g.art), g.uuid)
                        : g.art == Stoerung::WiederGesperrt
                            ? fmt::format("{} ab {} s nach dem Entsperren{}", name(g.art), 4 + g.ab_s,
                                          g.bis_s < 0 ? "" : fmt::format(", entsperrt nach {} s", g.bis_s - g.ab_s))
                            : fmt::format("{} (pid {}) ab {} s nach dem Sperren{}", name(g.art), g.pid, g.ab_s * 2.5,
                                          g.bis_s < 0 ? "" : fmt::format(" für {} s", g.bis_s - g.ab_s)));
        if (g.art == Stoerung::BleibtSchlafend) {
            std::lock_guard lk(sim::Welt::sperre());
            if (auto* d = b.welt.display_mit_uuid(g.uuid); d && !d->main) bed.stoerungen.bleibt_schlafend.insert(d->id);
            continue;
        }
        auto in = [&](double s) { return gesperrt_ab + std::chrono::duration_cast<ffi::Dauer>(std::chrono::duration<double>(s)); };
        if (g.art == Stoerung::WiederGesperrt) {
            // One lock during the restore (a later one is the user acting again, and saves what is
            // there); a screen that is locked already is not locked a second time.
            if (wieder_gesperrt) continue;
            wieder_gesperrt = true;
            auto gesperrt = [&bed] {
                std::lock_guard lk(sim::Welt::sperre());
                return bed.stoerungen.bildschirm_gesperrt;
            };
            const double ab = ENTSPERREN_S + 4 + g.ab_s;
            b.rt->planen(in(ab), [gesperrt] { if (!gesperrt()) sim::handlung::sperren(); }, "stoerung:gesperrt");
            if (g.bis_s >= 0)
                b.rt->planen(in(ab + (g.bis_s - g.ab_s)), [gesperrt] { if (gesperrt()) sim::handlung::entsperren(); },
                             "stoerung:entsperrt");
            continue;
        }
        if (g.art == Stoerung::SupportGesperrt && g.ab_s < 16) {
            // Already unwritable when the screen locks: the lock's save meets it.
            stoerung_schalten(g, true, bed, support);
            if (g.bis_s >= 0)
                b.rt->planen(in(g.bis_s - g.ab_s), [&bed, g, support] { stoerung_schalten(g, false, bed, support); },
                             "stoerung:aus");
            continue;
        }
        const double ab = g.ab_s * 2.5;  // up to 100 s: the save at the lock, the wait, the restore
        b.rt->planen(in(ab), [&bed, g, support] { stoerung_schalten(g, true, bed, support); }, "stoerung:an");
        if (g.bis_s >= 0)
            b.rt->planen(in(ab + (g.bis_s - g.ab_s)), [&bed, g, support] { stoerung_schalten(g, false, bed, support); },
                         "stoerung:aus");
    }
    return namen;
}

// The run: (with faults, a layout and a profile saved first,) the faults planned, the lock that
// saves the desk, the locked screen's shuffle, the unlock and the restore. False when the run
// cannot go on to a verdict (the reason is in `e.fehler`).
bool laufen(const Schreibtisch& st, testwelt::Programmbuehne& b, bool mit_stoerungen, Verlauf& v, Ergebnis& e) {
    auto& rt = *b.rt;
    const fs::path support = layout::support_dir();
    b.starte();

    if (mit_stoerungen) {
        // A layout and a profile exist before anything goes wrong.
        // A desk without a window to record (its only applications hidden) has no profile: the
        // program refuses an empty one.
        bool ohne_fenster = false;
        auto r = rt.ausfuehren([&ohne_fenster] {
            (void)layout::save_geprueft("Sperren", false);
            auto p = layout::save_profile("Sweep");
            ohne_fenster = !p && p.error() == "keine Fenster erfasst";
        });
        if (!r) e.fehler.push_back("Speichern vorab: " + r.error());
        v.layout_vorher = lies(layout::layout_path());
        v.profil_vorher = lies(layout::profile_path("Sweep"));
        if (v.layout_vorher.empty() || (v.profil_vorher.empty() && !ohne_fenster)) e.fehler.push_back("vorab nichts gespeichert");
    }

    const auto gesperrt_ab = rt.jetzt();
    e.stoerungen = stoerungen_planen(st, b, gesperrt_ab, support);

    // The lock saves the desk.
    sim::handlung::sperren();
    rt.laufe_fuer(2s);
    const std::string nach_sperren = b.protokoll();
    {
        std::lock_guard lk(sim::Welt::sperre());
        v.soll = gesichert(b.welt);
        for (const auto& d : b.welt.displays) v.flaechen_vorher[*d.uuid] = gewoehnliche(d.desktops);
    }
    if (nach_sperren.find("Gespeichert (Sperren)") == std::string::npos) {
        if (!mit_stoerungen) {
            e.fehler.push_back("beim Sperren nicht gespeichert");
            return false;
        }
        // The fault kept the lock's save away: the layout saved before is the one to restore.
        // Its windows are those of the desk as it was then, which is the same desk.
    }

    // While locked: the other displays sleep, some are unplugged and plugged back, the system
    // shuffles the windows, and some applications quit and start again.
    // With the display's everyday life: the lid closes, a display mirrors the main one, one comes
    // back under a new UUID, the arrangement or the main display changes, two identical monitors
    // trade UUIDs as they wake; displays that drop off the bus are unplugged while they sleep.
    const Alltag& a = st.alltag;
    std::vector<std::string> andere;
    std::string haupt_uuid;
    for (const auto& d : b.welt.displays) {
        if (!d.main) andere.push_back(*d.uuid);
        else haupt_uuid = *d.uuid;
    }
    if (a.deckel) (void)sim::handlung::deckel(true);
    if (a.tausch && andere.size() == 2) {
        std::lock_guard lk(sim::Welt::sperre());
        b.welt.uuid_tausch = std::pair{andere[0], andere[1]};
    }
    for (const auto& u : andere) (void)sim::handlung::display_schlaf(u);
    rt.laufe_fuer(5s);
    for (const auto& u : st.verwuerfelung.neu_angesteckt) (void)sim::handlung::display_ab(u);
    if (!a.spiegelt.empty()) (void)sim::handlung::display_spiegeln(a.spiegelt, haupt_uuid);
    rt.laufe_fuer(3s);
    sim::handlung::verwuerfeln(st.verwuerfelung.seed);
    for (const auto& u : st.verwuerfelung.neu_angesteckt)
        (void)sim::handlung::display_an(u, u == a.neue_uuid_von ? std::optional<std::string>(u + "-NEU") : std::nullopt);
    if (!a.spiegelt.empty()) (void)sim::handlung::display_spiegeln(a.spiegelt, std::nullopt);
    rt.laufe_fuer(3s);
    if (a.deckel) (void)sim::handlung::deckel(false);
    for (const auto& u : andere) (void)sim::handlung::display_wach(u);
    rt.laufe_fuer(3s);
    if (!a.neues_haupt.empty()) (void)sim::handlung::haupt_display(a.neues_haupt);
    if (!a.neuer_ort.empty()) {
        // Left of every other display in use, tops aligned with the main display.
        double links = 0;
        {
            std::lock_guard lk(sim::Welt::sperre());
            for (const auto& d : b.welt.displays)
                if (d.online && d.uuid != a.neuer_ort) links = std::min(links, d.bounds.x);
            if (const auto* d = b.welt.display_mit_uuid(a.neuer_ort)) links -= d->bounds.w;
        }
        (void)sim::handlung::display_ort(a.neuer_ort, links, 0);
    }
    rt.laufe_fuer(1s);
    for (const auto& bundle : st.verwuerfelung.neu_gestartet) {
        (void)sim::app_beenden(bundle);
        rt.laufe_fuer(500ms);
        (void)sim::app_starten(bundle, true);
    }
    rt.laufe_bis(gesperrt_ab + std::chrono::seconds(static_cast<int>(ENTSPERREN_S)));

    const auto gen = UNLOCK_GEN.load();
    const auto entsperrt = rt.jetzt();
    sim::handlung::entsperren();
    if (mit_stoerungen) rt.laufe_bis(gesperrt_ab + 300s);
    auto fertig = rt.laufe_bis([&] { return UNLOCK_GEN.load() > gen && !ENTSPERR_WARTEN.load() && !BUSY.load(); }, 30min);
    if (!fertig) {
        e.fehler.push_back("hängt: " + fertig.error());
        return false;
    }
    rt.laufe_fuer(2s);
    e.virtuell_s = std::chrono::duration<double>(rt.jetzt() - entsperrt).count();
    // A display back under a new UUID is the display it was, and of two identical monitors that
    // traded UUIDs each is the one at its saved place: the windows belong there, under the UUID
    // it has now.
    {
        std::lock_guard lk(sim::Welt::sperre());
        std::map<std::string, std::string> jetzt_unter;
        if (!a.neue_uuid_von.empty() && b.welt.display_mit_uuid(a.neue_uuid_von + "-NEU"))
            jetzt_unter[a.neue_uuid_von] = a.neue_uuid_von + "-NEU";
        if (a.tausch && andere.size() == 2 && !b.welt.uuid_tausch) {
            jetzt_unter[andere[0]] = andere[1];
            jetzt_unter[andere[1]] = andere[0];
        }
        for (Soll& s : v.soll)
            if (auto it = jetzt_unter.find(s.uuid); it != jetzt_unter.end()) s.uuid = it->second;
    }
    v.protokoll = b.protokoll();
    v.status = STATUS.lesen();
    return true;
}

// The verdict on the saved windows, from the world: which are in place, which cannot be, which
// are missing (with where they are instead).
struct Vergleich {
    std::vector<const Soll*> verfehlt;
    std::map<const Soll*, std::string> wo;
};

Vergleich vergleichen(const Schreibtisch& st, sim::Welt& welt, const Verlauf& v, Ergebnis& e) {
    Vergleich r;
    std::map<std::string, std::int32_t> neue_pid;
    for (const auto& b : st.verwuerfelung.neu_gestartet)
        if (const auto* a = welt.app_mit_bundle(b)) neue_pid[b] = a->pid;
    std::set<std::uint32_t> vergeben;
    for (const Soll& s : v.soll) {
        if (auto grund = unerreichbar(s, welt)) {
            e.nicht_wiederherstellbar.push_back({s.name(), *grund});
            continue;
        }
        ++e.fenster;
        const sim::Fenster* f = nullptr;
        if (auto it = neue_pid.find(s.bundle); it != neue_pid.end()) {
            // A new process with new window numbers: any window of it with the same title that
            // sits in the saved place counts, each once.
            for (const auto& x : welt.fenster) {
                if (x.pid != it->second || vergeben.contains(x.nummer) || x.titel.value_or("") != s.titel) continue;
                auto o = ort(welt, x);
                if (o && o->uuid == s.uuid && o->index == soll_index(s, welt) && nahe(x.bounds, soll_rahmen(s, welt))) {
                    f = &x;
                    break;
                }
            }
            if (f) vergeben.insert(f->nummer);
        } else {
            f = welt.fenster_nr(s.nummer);
            if (f && f->alle && welt.desktops_von(*f).size() != 1) {
                // On all desktops of a display that had one, now of one that has several: the
                // window server lists it on each of them, and no single desktop is its own.
                --e.fenster;
                e.nicht_wiederherstellbar.push_back({s.name(), "auf allen Arbeitsflächen eines Monitors mit mehreren"});
                continue;
            }
            if (f) {
                auto o = ort(welt, *f);
                if (!o || o->uuid != s.uuid || o->index != soll_index(s, welt) || !nahe(f->bounds, soll_rahmen(s, welt))) {
                    r.wo[&s] = fmt::format("liegt auf {} #{} bei {} statt {} #{} bei {} (Arbeitsflächen {}{}{})",
                                           o ? o->uuid : "?", o ? o->index + 1 : 0, rahmen(f->bounds), s.uuid,
                                           soll_index(s, welt) + 1, rahmen(soll_rahmen(s, welt)), welt.desktops_von(*f),
                                           f->minimiert ? ", minimiert" : "", f->alle ? ", auf allen" : "");
                    f = nullptr;
                }
            }
        }
        if (f) ++e.an_ort;
        else r.verfehlt.push_back(&s);
    }
    return r;
}

// The desk sweep's verdict: every restorable window in place, lost desktops added again.
void urteilen(const Schreibtisch& st, testwelt::Programmbuehne& b, const Verlauf& v, bool ausfuehrlich, Ergebnis& e) {
    const std::string seit_entsperren = v.protokoll.substr(std::min(v.protokoll.size(), v.protokoll.rfind("Bildschirm entsperrt")));
    std::lock_guard lk(sim::Welt::sperre());
    auto vg = vergleichen(st, b.welt, v, e);
    for (const Soll* s : vg.verfehlt)
        e.fehler.push_back(s->name() + " nicht an seinem Platz" + (vg.wo.contains(s) ? ": " + vg.wo[s] : std::string()));
    // Displays that came back with one new desktop: unplugged and plugged in, dropped off the bus
    // while asleep, the built-in one under the lid, a mirroring one.
    std::vector<std::string> neu_angesteckt = st.verwuerfelung.neu_angesteckt;
    neu_angesteckt.insert(neu_angesteckt.end(), st.alltag.neue_flaechen.begin(), st.alltag.neue_flaechen.end());
    for (const auto& u : neu_angesteckt) {
        auto* d = b.welt.display_mit_uuid(u);
        const auto vorher = v.flaechen_vorher.find(u);
        const std::size_t soll_flaechen = vorher == v.flaechen_vorher.end() ? 0 : vorher->second;
        if (d && gewoehnliche(d->desktops) < soll_flaechen)
            e.fehler.push_back(fmt::format("{}: {} statt {} Arbeitsflächen", d->name, gewoehnliche(d->desktops), soll_flaechen));
    }
    if (!vg.verfehlt.empty() && ausfuehrlich) e.fehler.push_back("Protokoll:\n" + seit_entsperren);
}

// The fault sweep's verdict: files whole, every miss named, the status line truthful. The
// periodic save and a profile save come first, faults still in force.
void urteilen_mit_stoerungen(const Schreibtisch& st, testwelt::Programmbuehne& b, const Verlauf& v, bool ausfuehrlich,
                             Ergebnis& e) {
    const std::string seit_entsperren = v.protokoll.substr(std::min(v.protokoll.size(), v.protokoll.rfind("Bildschirm entsperrt")));
    const std::string& status = v.status;
    Vergleich vg;
    {
        std::lock_guard lk(sim::Welt::sperre());
        vg = vergleichen(st, b.welt, v, e);
    }
    b.rt->laufe_fuer(11min);
    if (auto r = b.rt->ausfuehren([] { (void)layout::save_profile("Sweep"); }, 5min); !r)
        e.fehler.push_back("Profil speichern hängt: " + r.error());
    std::lock_guard lk(sim::Welt::sperre());
    if (auto k = datei_kaputt(layout::layout_path(), v.layout_vorher)) e.fehler.push_back(*k);
    if (auto k = datei_kaputt(layout::profile_path("Sweep"), v.profil_vorher)) e.fehler.push_back(*k);
    if (auto k = nicht_bewahrt(v.layout_vorher)) e.fehler.push_back(*k);
    const bool gesperrt = b.bedienung.stoerungen.bildschirm_gesperrt;
    const bool ohne_erfolg = status.find("Fehler:") != std::string::npos || status.find("Abgebrochen") != std::string::npos;
    const bool erfolg_gemeldet = status.find("Wiederhergestellt:") != std::string::npos;
    if (!vg.verfehlt.empty() && erfolg_gemeldet && status.find("fehlgeschlagen") == std::string::npos &&
        status.find("ausgelassen") == std::string::npos && status.find("nicht offen") == std::string::npos &&
        status.find("übersprungen") == std::string::npos)
        e.fehler.push_back(fmt::format("Status „{}“, aber {} Fenster nicht an ihrem Platz", status, vg.verfehlt.size()));
    for (const Soll* s : vg.verfehlt) {
        std::string grund;
        // Without the Screen Recording permission a window saved on a desktop not shown has no
        // title in the layout: the report names it by its application alone.
        const bool ohne_titel_genannt =
            !b.welt.bildschirmaufnahme && seit_entsperren.find("ERR " + s->app + ":") != std::string::npos;
        if (seit_entsperren.find(s->label()) != std::string::npos || ohne_titel_genannt) grund = "im Bericht genannt";
        else if (ohne_erfolg) grund = "Lauf endete mit „" + status + "“";
        else if (status.find("ausgelassen") != std::string::npos) grund = "für fehlenden Monitor ausgelassen";
        else if (gesperrt) grund = "Bildschirm wieder gesperrt";
        if (grund.empty()) e.fehler.push_back(s->name() + " nicht an seinem Platz und nirgends genannt");
        else e.nicht_wiederherstellbar.push_back({s->name(), grund});
    }
    if (!e.fehler.empty() && ausfuehrlich) e.fehler.push_back("Protokoll:\n" + v.protokoll);
}

}  // namespace

Ergebnis durchlaufe(std::uint64_t seed, bool mit_stoerungen, bool ausfuehrlich, bool alltag) {
    const auto wand_start = std::chrono::steady_clock::now();
    Schreibtisch st = erzeuge(seed, mit_stoerungen, alltag);
    Ergebnis e;
    e.seed = seed;
    e.mac = mac_beschreibung(st);

    // The stage: the desk's world, its applications' behaviour and the switch animation.
    testwelt::Programmbuehne b(std::move(st.welt), seed, "kavolind-sweep");
    b.bedienung.apps = st.verhalten;
    b.bedienung.zeiten.animation = st.animation;

    Verlauf v;
    if (laufen(st, b, mit_stoerungen, v, e)) {
        if (v.protokoll.find("Interner Fehler") != std::string::npos) e.fehler.push_back("interner Fehler im Protokoll");
        if (mit_stoerungen) urteilen_mit_stoerungen(st, b, v, ausfuehrlich, e);
        else urteilen(st, b, v, ausfuehrlich, e);
    }
    b.beenden();
    e.status = STATUS.lesen();
    e.sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - wand_start).count();
    return e;
}

}  // namespace sweep
