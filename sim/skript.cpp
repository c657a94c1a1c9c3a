#include "sim/skript.h"
#include "sim/release_server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/bedienung.h"
#include "sim/datei.h"
#include "sim/laufzeit.h"
#include "layout.h"
#include "log.h"
#include "restore.h"
#include "restore_lesen.h"
#include "sim/ui.h"
#include "sim/ui_aktionen.h"
#include "sim/ui_bild.h"

using namespace std::chrono_literals;

namespace sim {

namespace {

// The simulator's own output files (not files of the program).
bool schreibe_datei(const std::string& pfad, const std::string& bytes) {
    std::ofstream f(pfad, std::ios::binary);
    f << bytes;
    return static_cast<bool>(f);
}

// Splits a script line into words; "…" quotes keep spaces; # starts a comment.
std::vector<std::string> woerter(std::string_view zeile) {
    std::vector<std::string> w;
    std::string akt;
    bool in = false, hat = false;
    for (char c : zeile) {
        if (c == '"') {
            in = !in;
            hat = true;
        } else if (!in && c == '#') {
            break;
        } else if (!in && (c == ' ' || c == '\t' || c == '\r')) {
            if (hat) w.push_back(std::move(akt));
            akt.clear();
            hat = false;
        } else {
            akt += c;
            hat = true;
        }
    }
    if (hat) w.push_back(std::move(akt));
    return w;
}

std::optional<double> zahl(std::string_view t) {
    std::string s(t);
    char* ende = nullptr;
    double z = std::strtod(s.c_str(), &ende);
    if (s.empty() || *ende != '\0') return std::nullopt;
    return z;
}

}  // namespace

std::optional<ffi::Dauer> dauer_aus_text(std::string_view t) {
    std::string s(t);
    char* ende = nullptr;
    const double z = std::strtod(s.c_str(), &ende);
    if (ende == s.c_str() || !std::isfinite(z) || z < 0) return std::nullopt;
    std::string_view e(ende);
    double faktor = 1;
    if (e.empty() || e == "s") faktor = 1;
    else if (e == "ms") faktor = 0.001;
    else if (e == "m" || e == "min") faktor = 60;
    else if (e == "h") faktor = 3600;
    else return std::nullopt;
    return std::chrono::duration_cast<ffi::Dauer>(std::chrono::duration<double>(z * faktor));
}



namespace {

using Ergebnis = std::expected<void, std::string>;

// "an" (or nothing) / "aus".
std::expected<bool, std::string> an_aus(std::string_view name, std::optional<std::string_view> wert) {
    if (!wert || *wert == "an") return true;
    if (*wert == "aus") return false;
    return std::unexpected(fmt::format("{}: „an“ oder „aus“ erwartet, nicht „{}“", name, *wert));
}

// "a,b,c" as a list of words; "aus" is the empty list.
std::vector<std::string> liste(std::string_view wert) {
    std::vector<std::string> r;
    if (wert == "aus") return r;
    std::size_t start = 0;
    for (;;) {
        const auto komma = wert.find(',', start);
        auto teil = wert.substr(start, komma == std::string_view::npos ? std::string_view::npos : komma - start);
        if (!teil.empty()) r.emplace_back(teil);
        if (komma == std::string_view::npos) return r;
        start = komma + 1;
    }
}

// The plain on/off faults by their script names.
bool* flagge(Welt& w, Bedienung& b, std::string_view name) {
    if (name == "kurzbefehl-aus") return &b.stoerungen.kurzbefehl_aus;
    if (name == "bildschirm-gesperrt") return &b.stoerungen.bildschirm_gesperrt;
    if (name == "nicht-vertraut") return &b.stoerungen.nicht_vertraut;
    if (name == "mc-oeffnet-nicht") return &b.stoerungen.mc_oeffnet_nicht;
    if (name == "mc-schliesst-nicht") return &b.stoerungen.mc_schliesst_nicht;
    if (name == "mc-knopf-tut-nichts") return &b.stoerungen.mc_knopf_tut_nichts;
    if (name == "skylight-fehlt") return &w.stoerungen.skylight_fehlt;
    if (name == "fensterliste-fehlt") return &w.stoerungen.fensterliste_fehlt;
    if (name == "online-liste-fehlt") return &w.stoerungen.online_liste_fehlt;
    if (name == "aktive-liste-fehlt") return &w.stoerungen.aktive_liste_fehlt;
    if (name == "spaces-unserialisierbar") return &w.stoerungen.spaces_unserialisierbar;
    if (name == "support-schreibgeschuetzt") return &w.stoerungen.support_schreibgeschuetzt;
    return nullptr;
}

constexpr const char* BEKANNT =
    "kurzbefehl-aus, sichere-eingabe, bildschirm-gesperrt, nicht-vertraut, mc-oeffnet-nicht, "
    "mc-schliesst-nicht, mc-knopf-tut-nichts, display-schlaeft-weiter, skylight-fehlt, fehlende-funktionen, "
    "fensterliste-fehlt, online-liste-fehlt, aktive-liste-fehlt, spaces-unserialisierbar, support-schreibgeschuetzt";

}  // namespace

std::expected<void, std::string> stoerung_setzen(Welt& w, Bedienung& b, std::string_view name,
                                                 std::optional<std::string_view> wert) {
    if (bool* f = flagge(w, b, name)) {
        auto an = an_aus(name, wert);
        if (!an) return std::unexpected(an.error());
        *f = *an;
        return {};
    }
    if (name == "sichere-eingabe") {
        // The holder: a bundle id or a pid; "aus" releases it.
        if (!wert) return std::unexpected("sichere-eingabe: BUNDLE, pid oder „aus“ erwartet");
        if (*wert == "aus") {
            b.stoerungen.sichere_eingabe.reset();
            return {};
        }
        if (auto* a = w.app_mit_bundle(*wert)) {
            b.stoerungen.sichere_eingabe = a->pid;
            return {};
        }
        auto pid = zahl(*wert);
        if (!pid || *pid < 0 || *pid > INT32_MAX || *pid != std::floor(*pid))
            return std::unexpected(fmt::format("sichere-eingabe: keine App und keine pid: {}", *wert));
        b.stoerungen.sichere_eingabe = static_cast<std::int32_t>(*pid);
        return {};
    }
    if (name == "display-schlaeft-weiter") {
        if (!wert) return std::unexpected("display-schlaeft-weiter: UUID[,UUID…] oder „aus“ erwartet");
        std::set<std::uint32_t> ids;
        for (const auto& uuid : liste(*wert)) {
            const Display* d = w.display_mit_uuid(uuid);
            if (!d) return std::unexpected(fmt::format("display-schlaeft-weiter: kein Display mit UUID {}", uuid));
            ids.insert(d->id);
        }
        b.stoerungen.bleibt_schlafend = std::move(ids);
        return {};
    }
    if (name == "fehlende-funktionen") {
        if (!wert) return std::unexpected("fehlende-funktionen: NAME[,NAME…] oder „aus“ erwartet");
        auto namen = liste(*wert);
        w.stoerungen.fehlende_funktionen = {namen.begin(), namen.end()};
        return {};
    }
    return std::unexpected(fmt::format("unbekannte Störung {} (bekannt: {})", name, BEKANNT));
}

std::expected<void, std::string> verhalten_setzen(Welt& w, Bedienung& b, std::string_view bundle,
                                                  std::string_view name, std::optional<std::string_view> wert) {
    const App* a = w.app_mit_bundle(bundle);
    if (!a) return std::unexpected(fmt::format("keine laufende App {}", bundle));
    AppVerhalten v = b.apps[a->pid];
    if (name == "haengt" || name == "verweigert-groesse" || name == "verweigert-position") {
        auto an = an_aus(name, wert);
        if (!an) return std::unexpected(an.error());
        (name == "haengt" ? v.haengt : name == "verweigert-groesse" ? v.verweigert_groesse : v.verweigert_position) = *an;
    } else if (name == "max-groesse") {
        // "900x700" (or with ×); "aus" lifts the limit.
        if (!wert) return std::unexpected("max-groesse: BREITExHOEHE oder „aus“ erwartet");
        if (*wert == "aus") {
            v.max_groesse.reset();
        } else {
            const std::string t(*wert);
            std::size_t p = t.find("×"), breite = std::string_view("×").size();
            if (p == std::string::npos) p = t.find('x'), breite = 1;
            std::optional<double> bw, bh;
            if (p != std::string::npos) bw = zahl(t.substr(0, p)), bh = zahl(t.substr(p + breite));
            if (!bw || !bh || !std::isfinite(*bw) || !std::isfinite(*bh) || !(*bw > 0) || !(*bh > 0))
                return std::unexpected(fmt::format("max-groesse: keine Größe: {}", *wert));
            v.max_groesse = CGSize{*bw, *bh};
        }
    } else if (name == "verzoegerung") {
        // A duration; "aus" or 0 applies frames at once.
        if (!wert) return std::unexpected("verzoegerung: Dauer wie 2s, 500ms oder „aus“ erwartet");
        auto d = *wert == "aus" ? std::optional<ffi::Dauer>(ffi::Dauer::zero()) : dauer_aus_text(*wert);
        if (!d) return std::unexpected(fmt::format("verzoegerung: keine Dauer: {}", *wert));
        v.verzoegerung = *d;
    } else {
        return std::unexpected(fmt::format(
            "unbekanntes Verhalten {} (bekannt: haengt, max-groesse, verweigert-groesse, verweigert-position, "
            "verzoegerung)",
            name));
    }
    b.apps[a->pid] = v;
    return {};
}

void support_schutz_anwenden(const Welt& w) {
    datei::Fehlerplan plan;
    if (w.stoerungen.support_schreibgeschuetzt) plan.schreibgeschuetzt = layout::support_dir();
    datei::setzen(plan);
}

Skript::Skript(Welt& w, Ui& ui, Bedienung& b, Laufzeit& rt, std::function<void()> programm)
    : welt_(w), ui_(ui), bed_(b), rt_(rt), programm_(std::move(programm)) {}

void Skript::start() {
    rt_.starte("main", programm_);
    rt_.laufe_fuer(1s);
    zeige();
}

// Carries out one line; false when a check failed or the command was wrong.
bool Skript::zeile(const std::string& text) {
    auto w = woerter(text);
    if (w.empty()) return true;
    std::printf("» %s\n", text.c_str());
    std::fflush(stdout);
    std::string fehler;
    befehl(w, fehler);
    rt_.laufe_fuer(0s);
    zeige();
    if (!fehler.empty()) {
        std::printf("  ✗ %s\n", fehler.c_str());
        fehler_.push_back(fehler);
    }
    std::fflush(stdout);
    return fehler.empty();
}

void Skript::ende() {
    std::lock_guard lk(ui_.sperre());
    for (auto& f : ui_.fehler) fehler_.push_back(f);
}

void Skript::schreibe_zustand(const std::string& pfad) {
    nlohmann::json j;
    {
        std::lock_guard lk(Welt::sperre());
        j = welt_.zustand();
    }
    j["programm"] = ui_.als_json();
    if (!schreibe_datei(pfad, j.dump(2) + "\n")) fehler_.push_back(pfad + ": nicht schreibbar");
}
void Skript::schreibe_bild(const std::string& pfad, const std::string& titel) {
    std::string svg;
    {
        std::lock_guard lk(Welt::sperre());
        svg = bild_svg(welt_, titel);
    }
    if (!schreibe_datei(pfad, svg)) fehler_.push_back(pfad + ": nicht schreibbar");
}

// The status line and the menu bar when they changed; alerts that opened.
void Skript::zeige() {
    auto t = ui_.titel();
    std::string zeile = ui_.menueleiste() + " │ " + (t.empty() ? "" : t[0]);
    if (zeile != letzte_zeile_) {
        std::printf("  [Menüleiste] %s\n", zeile.c_str());
        letzte_zeile_ = zeile;
    }
    std::lock_guard lk(ui_.sperre());
    for (; alerts_ < ui_.alerts.size(); ++alerts_) {
        const auto& a = ui_.alerts[alerts_].alert;
        std::string knoepfe;
        for (auto& k : a.knoepfe) knoepfe += " [" + k + "]";
        std::printf("  ┌ Hinweis: %s\n  │ %s\n  └%s\n", a.nachricht.c_str(), a.info.c_str(), knoepfe.c_str());
    }
    if (!ui_.beendet) return;
    if (!beendet_gemeldet_) std::printf("  (Kavolind wurde beendet)\n");
    beendet_gemeldet_ = true;
}

std::string Skript::protokoll() const {
    std::ifstream f(log_pfad());
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Display* Skript::display(const std::string& uuid, std::string& fehler) {
    auto* d = welt_.display_mit_uuid(uuid);
    if (!d) fehler = fmt::format("kein Display mit UUID {}", uuid);
    return d;
}

void Skript::befehl(const std::vector<std::string>& w, std::string& fehler) {
    const std::string& b = w[0];
    auto argumente = [&](std::size_t min, std::size_t max) {
        if (w.size() - 1 < min || w.size() - 1 > max) {
            fehler = fmt::format("{}: {} bis {} Angaben erwartet", b, min, max);
            return false;
        }
        return true;
    };
    auto ergebnis = [&](std::expected<void, std::string> r) {
        if (!r) fehler = r.error();
    };
    if (b == "warte") {
        if (!argumente(1, 1)) return;
        auto d = dauer_aus_text(w[1]);
        if (!d) return void(fehler = "warte: Dauer wie 5s, 500ms, 2m, 1h");
        rt_.laufe_fuer(*d);
    } else if (b == "warte-auf") {
        // Runs until the log holds the text (at most the given time, default 10 minutes).
        if (!argumente(1, 2)) return;
        auto d = w.size() > 2 ? dauer_aus_text(w[2]) : std::optional<ffi::Dauer>(10min);
        if (!d) return void(fehler = "warte-auf: Dauer wie 5s, 2m");
        const auto ziel = rt_.jetzt() + *d;
        while (protokoll().find(w[1]) == std::string::npos && rt_.jetzt() < ziel)
            rt_.laufe_bis(std::min(ziel, rt_.jetzt() + 500ms));
        if (protokoll().find(w[1]) == std::string::npos)
            fehler = fmt::format("„{}“ stand nach {} nicht im Protokoll", w[1], w.size() > 2 ? w[2] : "10m");
    } else if (b == "sperren") {
        handlung::sperren();
    } else if (b == "entsperren") {
        handlung::entsperren();
    } else if (b == "ausschalten") {
        handlung::ausschalten();
    } else if (b == "display-schlaf" || b == "display-wach" || b == "display-ab" || b == "display-an") {
        if (!argumente(1, 1)) return;
        if (b == "display-schlaf") ergebnis(handlung::display_schlaf(w[1]));
        else if (b == "display-wach") ergebnis(handlung::display_wach(w[1]));
        else if (b == "display-ab") ergebnis(handlung::display_ab(w[1]));
        else ergebnis(handlung::display_an(w[1]));
    } else if (b == "verwuerfeln") {
        if (!argumente(0, 1)) return;
        handlung::verwuerfeln(w.size() > 1 ? std::strtoull(w[1].c_str(), nullptr, 10) : 1);
    } else if (b == "menue") {
        if (!argumente(1, 4)) return;
        auto a = ui_.waehle({w.begin() + 1, w.end()});
        auto r = rt_.laufe_bis([&] { return a->fertig || ui_.alert_offen(); }, 1h);
        if (!r) fehler = r.error();
        else if (a->fehler) fehler = *a->fehler;
    } else if (b == "menue-zeigen") {
        auto a = ui_.oeffne();
        (void)rt_.laufe_bis([&] { return a->fertig; }, 1min);
        std::printf("%s", ui_.menue_text(true).c_str());
    } else if (b == "antwort") {
        if (!argumente(1, 2)) return;
        const bool offen = ui_.alert_offen();
        ui_.antworten(w[1], w.size() > 2 ? std::optional(w[2]) : std::nullopt);
        if (offen) (void)rt_.laufe_bis([&] { return !ui_.alert_offen() || ui_.offene_antworten() == 0; }, 1min);
    } else if (b == "taste") {
        std::printf("  (keine globalen Tastenkürzel registriert)\n");
    } else if (b == "vorne") {
        if (!argumente(1, 1)) return;
        std::lock_guard lk(Welt::sperre());
        auto it = std::find_if(welt_.apps.begin(), welt_.apps.end(), [&](auto& a) { return a.bundle == w[1]; });
        if (it == welt_.apps.end()) return void(fehler = fmt::format("keine App {}", w[1]));
        std::rotate(welt_.apps.begin(), it, it + 1);
    } else if (b == "app-ende") {
        if (!argumente(1, 1)) return;
        {
            std::lock_guard lk(Welt::sperre());
            auto* a = welt_.app_mit_bundle(w[1]);
            if (!a) return void(fehler = fmt::format("keine laufende App {}", w[1]));
            auto& gemerkt = beendet_[w[1]];
            gemerkt.first = *a;
            const auto pid = a->pid;
            for (auto& f : welt_.fenster)
                if (f.pid == pid) gemerkt.second.push_back(f);
            std::erase_if(welt_.fenster, [&](auto& f) { return f.pid == pid; });
            std::erase_if(welt_.apps, [&](auto& x) { return x.pid == pid; });
        }
        ui_.melde_workspace(ffi::notifications::NSWorkspaceDidTerminateApplicationNotification);
    } else if (b == "app-start") {
        if (!argumente(1, 1)) return;
        auto it = beendet_.find(w[1]);
        if (it == beendet_.end()) return void(fehler = fmt::format("{} ist nicht beendet worden", w[1]));
        {
            std::lock_guard lk(Welt::sperre());
            welt_.apps.push_back(it->second.first);
            for (auto f : it->second.second) {
                f.nummer = welt_.neue_fensternummer();
                welt_.fenster.push_back(f);
            }
        }
        beendet_.erase(it);
        ui_.melde_workspace(ffi::notifications::NSWorkspaceDidLaunchApplicationNotification);
    } else if (b == "fenster-neu") {
        if (!argumente(6, 6)) return;
        std::int32_t pid = 0;
        {
            std::lock_guard lk(Welt::sperre());
            auto* a = welt_.app_mit_bundle(w[1]);
            if (!a) return void(fehler = fmt::format("keine laufende App {}", w[1]));
            pid = a->pid;
        }
        auto x = zahl(w[3]), y = zahl(w[4]), bw = zahl(w[5]), bh = zahl(w[6]);
        if (!x || !y || !bw || !bh) return void(fehler = "fenster-neu: X Y W H sind Zahlen");
        bed_.fenster_oeffnen(pid, {*x, *y, *bw, *bh}, w[2]);
    } else if (b == "fenster") {
        if (!argumente(5, 6)) return;
        std::lock_guard lk(Welt::sperre());
        auto* f = welt_.fenster_nr(static_cast<std::uint32_t>(std::strtoul(w[1].c_str(), nullptr, 10)));
        if (!f) return void(fehler = fmt::format("kein Fenster {}", w[1]));
        auto x = zahl(w[2]), y = zahl(w[3]), bw = zahl(w[4]), bh = zahl(w[5]);
        if (!x || !y || !bw || !bh) return void(fehler = "fenster: X Y W H sind Zahlen");
        f->bounds = {*x, *y, *bw, *bh};
        if (w.size() > 6) {
            const auto id = std::strtoll(w[6].c_str(), nullptr, 10);
            if (!welt_.desktop(id)) return void(fehler = fmt::format("keine Arbeitsfläche {}", w[6]));
            f->desktop = id;
            f->alle = false;
        }
    } else if (b == "zeige") {
        if (!argumente(2, 2)) return;
        std::lock_guard lk(Welt::sperre());
        auto* d = display(w[1], fehler);
        if (!d) return;
        const auto id = std::strtoll(w[2].c_str(), nullptr, 10);
        const auto& ds = welt_.desktops_von(*d);
        if (std::none_of(ds.begin(), ds.end(), [&](auto& s) { return s.id == id; }))
            return void(fehler = fmt::format("{} hat keine Arbeitsfläche {}", w[1], w[2]));
        if (welt_.getrennte_spaces) d->gezeigt = id;
        else if (auto* m = welt_.main_display()) m->gezeigt = id;
    } else if (b == "stoerung") {
        if (!argumente(1, 2)) return;
        {
            std::lock_guard lk(Welt::sperre());
            ergebnis(stoerung_setzen(welt_, bed_, w[1], w.size() > 2 ? std::optional<std::string_view>(w[2]) : std::nullopt));
        }
        if (w[1] == "support-schreibgeschuetzt") support_schutz_anwenden(welt_);
    } else if (b == "app-verhalten") {
        if (!argumente(2, 3)) return;
        std::lock_guard lk(Welt::sperre());
        ergebnis(verhalten_setzen(welt_, bed_, w[1], w[2], w.size() > 3 ? std::optional<std::string_view>(w[3]) : std::nullopt));
    } else if (b == "release-server") {
        if (!argumente(1, 2)) return;
        if (auto f = release_server_befehl({w.begin() + 1, w.end()}); !f.empty()) fehler = f;
    } else if (b == "zustand") {
        if (!argumente(1, 1)) return;
        schreibe_zustand(w[1]);
    } else if (b == "bild") {
        if (!argumente(1, 2)) return;
        schreibe_bild(w[1], w.size() > 2 ? w[2] : w[1]);
    } else if (b == "erwarte-protokoll") {
        if (!argumente(1, 1)) return;
        if (protokoll().find(w[1]) == std::string::npos)
            fehler = fmt::format("„{}“ steht nicht im Protokoll", w[1]);
    } else if (b == "erwarte-status") {
        if (!argumente(1, 1)) return;
        auto t = ui_.titel();
        if (t.empty() || t[0].find(w[1]) == std::string::npos)
            fehler = fmt::format("Statuszeile „{}“ enthält nicht „{}“", t.empty() ? "" : t[0], w[1]);
    } else if (b == "pruefe-zurueck") {
        pruefe_zurueck(fehler);
    } else {
        fehler = fmt::format("unbekannter Befehl {}", b);
    }
}

// Every restorable window of layout.json is on its display and desktop with its frame
// (within 3 points).
void Skript::pruefe_zurueck(std::string& fehler) {
    auto l = layout::load();
    if (!l) return void(fehler = "kein gespeichertes Layout: " + l.error());
    std::size_t gut = 0, schlecht = 0;
    std::lock_guard lk(Welt::sperre());
    for (const auto& s : restore::windows_of(*l)) {
        const auto* f = welt_.fenster_nr(s.id);
        std::string grund;
        if (!f) {
            grund = "nicht mehr offen";
        } else {
            const auto ds = welt_.desktops_von(*f);
            const Display* d = ds.size() == 1 ? welt_.display_von_desktop(ds[0]) : nullptr;
            std::optional<std::size_t> index;
            if (d) {
                const auto& liste = welt_.desktops_von(*d);
                for (std::size_t i = 0; i < liste.size(); ++i)
                    if (liste[i].id == ds[0]) index = i;
            }
            auto nah = [](double a, double b) { return std::abs(a - b) <= 3; };
            if (!d || d->uuid != s.display || index != s.index)
                grund = fmt::format("auf {} #{} statt {} #{}", d ? d->name : "?", index ? *index + 1 : 0,
                                    restore::display_name(*l, s.display), s.index + 1);
            else if (!nah(f->bounds.x, s.rect.x) || !nah(f->bounds.y, s.rect.y) || !nah(f->bounds.w, s.rect.w) ||
                     !nah(f->bounds.h, s.rect.h))
                grund = fmt::format("Rahmen {},{} {}×{} statt {},{} {}×{}", f->bounds.x, f->bounds.y, f->bounds.w,
                                    f->bounds.h, s.rect.x, s.rect.y, s.rect.w, s.rect.h);
        }
        if (grund.empty()) {
            ++gut;
        } else {
            ++schlecht;
            std::printf("  ✗ %s: %s\n", s.label().c_str(), grund.c_str());
        }
    }
    std::printf("  %zu von %zu Fenstern an ihrem Platz\n", gut, gut + schlecht);
    if (schlecht) fehler = fmt::format("{} Fenster nicht an ihrem Platz", schlecht);
}


}  // namespace sim
