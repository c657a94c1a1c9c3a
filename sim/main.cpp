// kavolind-sim: the program on a simulated Mac.
//
//   kavolind-sim --szenario FILE --home DIR [--skript FILE | --konsole] [--seed N]
//                [--echtzeit[=FACTOR]] [--zustand FILE] [--bild FILE] [--anmeldung]
//
// Without a script or the console it takes a snapshot, stores it through the checked save,
// logs the summary line and ends. With a script or the console it runs the whole program, from
// start-up to its main loop, on the simulated Mac and carries out one command a line
// (docs/szenario-skript.md): user and system actions, menu choices, alert answers, waits and
// checks. It shows the menu bar's status line as it changes and every alert the program opens.
// `--zustand` and `--bild` write the world's state and a picture when the run ends. Exit status
// 0 when the script ran to its end and every check in it held.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bedienung.h"
#include "datei.h"
#include "laufzeit.h"
#include "layout.h"
#include "log.h"
#include "prozess.h"
#include "restore.h"
#include "restore_lesen.h"
#include "snapshot.h"
#include "start.h"
#include "ui.h"
#include "ui_aktionen.h"
#include "ui_bild.h"
#include "welt.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* AUFRUF =
    "Aufruf: kavolind-sim --szenario DATEI --home ORDNER [--skript DATEI | --konsole] [--seed N]\n"
    "                    [--echtzeit[=FAKTOR]] [--zustand DATEI] [--bild DATEI] [--anmeldung]\n";

struct Optionen {
    std::string szenario;
    std::string home;
    std::uint64_t seed = 1;
    std::optional<std::string> zustand;
    std::optional<std::string> bild;
    std::optional<std::string> skript;
    bool konsole = false;
    bool anmeldung = false;
    std::optional<double> echtzeit;
};

std::optional<Optionen> lies_optionen(int argc, char** argv, std::string& fehler) {
    Optionen o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto wert = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                fehler = fmt::format("{} braucht einen Wert", a);
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (a == "--szenario" || a == "--home" || a == "--seed" || a == "--zustand" || a == "--skript" ||
            a == "--bild") {
            auto w = wert();
            if (!w) return std::nullopt;
            if (a == "--szenario") o.szenario = *w;
            else if (a == "--home") o.home = *w;
            else if (a == "--zustand") o.zustand = *w;
            else if (a == "--bild") o.bild = *w;
            else if (a == "--skript") o.skript = *w;
            else {
                char* ende = nullptr;
                o.seed = std::strtoull(w->c_str(), &ende, 10);
                if (w->empty() || *ende != '\0') {
                    fehler = fmt::format("--seed: keine Zahl: {}", *w);
                    return std::nullopt;
                }
            }
        } else if (a == "--konsole") {
            o.konsole = true;
        } else if (a == "--anmeldung") {
            o.anmeldung = true;
        } else if (a == "--echtzeit") {
            o.echtzeit = 1.0;
        } else if (a.starts_with("--echtzeit=")) {
            char* ende = nullptr;
            std::string w(a.substr(11));
            double f = std::strtod(w.c_str(), &ende);
            if (w.empty() || *ende != '\0' || !(f > 0)) {
                fehler = fmt::format("--echtzeit: kein positiver Faktor: {}", w);
                return std::nullopt;
            }
            o.echtzeit = f;
        } else {
            fehler = fmt::format("unbekannte Option {}", a);
            return std::nullopt;
        }
    }
    if (o.szenario.empty() || o.home.empty()) {
        fehler = "--szenario und --home sind nötig";
        return std::nullopt;
    }
    if (o.skript && o.konsole) {
        fehler = "--skript und --konsole schließen sich aus";
        return std::nullopt;
    }
    return o;
}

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

std::optional<ffi::Dauer> dauer(std::string_view t) {
    double zahl = 0;
    std::string s(t);
    char* ende = nullptr;
    zahl = std::strtod(s.c_str(), &ende);
    if (ende == s.c_str() || zahl < 0) return std::nullopt;
    std::string_view e(ende);
    double faktor = 1;
    if (e.empty() || e == "s") faktor = 1;
    else if (e == "ms") faktor = 0.001;
    else if (e == "m" || e == "min") faktor = 60;
    else if (e == "h") faktor = 3600;
    else return std::nullopt;
    return std::chrono::duration_cast<ffi::Dauer>(std::chrono::duration<double>(zahl * faktor));
}

std::optional<double> zahl(std::string_view t) {
    std::string s(t);
    char* ende = nullptr;
    double z = std::strtod(s.c_str(), &ende);
    if (s.empty() || *ende != '\0') return std::nullopt;
    return z;
}

class Lauf {
public:
    Lauf(const Optionen& o, sim::Welt& w, sim::Ui& ui, sim::Bedienung& b, sim::Laufzeit& rt)
        : opt_(o), welt_(w), ui_(ui), bed_(b), rt_(rt) {}

    void start() {
        std::vector<std::string> args = {"kavolind-sim"};
        if (opt_.anmeldung) args.push_back("--anmeldung");
        rt_.starte("main", [args] { starten(args); });
        rt_.laufe_fuer(1s);
        zeige();
    }

    // Carries out one line; false when a check failed or the command was wrong.
    bool zeile(const std::string& text) {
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

    void ende() {
        std::lock_guard lk(ui_.sperre());
        for (auto& f : ui_.fehler) fehler_.push_back(f);
    }
    const std::vector<std::string>& fehler() const { return fehler_; }

    void schreibe_zustand(const std::string& pfad) {
        nlohmann::json j;
        {
            std::lock_guard lk(sim::Welt::sperre());
            j = welt_.zustand();
        }
        j["programm"] = ui_.als_json();
        if (!schreibe_datei(pfad, j.dump(2) + "\n")) fehler_.push_back(pfad + ": nicht schreibbar");
    }
    void schreibe_bild(const std::string& pfad, const std::string& titel) {
        std::string svg;
        {
            std::lock_guard lk(sim::Welt::sperre());
            svg = sim::bild_svg(welt_, titel);
        }
        if (!schreibe_datei(pfad, svg)) fehler_.push_back(pfad + ": nicht schreibbar");
    }

private:
    // The status line and the menu bar when they changed; alerts that opened.
    void zeige() {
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

    std::string protokoll() const {
        std::ifstream f(log_pfad());
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    sim::Display* display(const std::string& uuid, std::string& fehler) {
        auto* d = welt_.display_mit_uuid(uuid);
        if (!d) fehler = fmt::format("kein Display mit UUID {}", uuid);
        return d;
    }

    void befehl(const std::vector<std::string>& w, std::string& fehler) {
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
            auto d = dauer(w[1]);
            if (!d) return void(fehler = "warte: Dauer wie 5s, 500ms, 2m, 1h");
            rt_.laufe_fuer(*d);
        } else if (b == "warte-auf") {
            // Runs until the log holds the text (at most the given time, default 10 minutes).
            if (!argumente(1, 2)) return;
            auto d = w.size() > 2 ? dauer(w[2]) : std::optional<ffi::Dauer>(10min);
            if (!d) return void(fehler = "warte-auf: Dauer wie 5s, 2m");
            const auto ziel = rt_.jetzt() + *d;
            while (protokoll().find(w[1]) == std::string::npos && rt_.jetzt() < ziel)
                rt_.laufe_bis(std::min(ziel, rt_.jetzt() + 500ms));
            if (protokoll().find(w[1]) == std::string::npos)
                fehler = fmt::format("„{}“ stand nach {} nicht im Protokoll", w[1], w[2 % w.size()]);
        } else if (b == "sperren") {
            sim::handlung::sperren();
        } else if (b == "entsperren") {
            sim::handlung::entsperren();
        } else if (b == "ausschalten") {
            sim::handlung::ausschalten();
        } else if (b == "display-schlaf" || b == "display-wach" || b == "display-ab" || b == "display-an") {
            if (!argumente(1, 1)) return;
            if (b == "display-schlaf") ergebnis(sim::handlung::display_schlaf(w[1]));
            else if (b == "display-wach") ergebnis(sim::handlung::display_wach(w[1]));
            else if (b == "display-ab") ergebnis(sim::handlung::display_ab(w[1]));
            else ergebnis(sim::handlung::display_an(w[1]));
        } else if (b == "verwuerfeln") {
            if (!argumente(0, 1)) return;
            sim::handlung::verwuerfeln(w.size() > 1 ? std::strtoull(w[1].c_str(), nullptr, 10) : 1);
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
            std::lock_guard lk(sim::Welt::sperre());
            auto it = std::find_if(welt_.apps.begin(), welt_.apps.end(), [&](auto& a) { return a.bundle == w[1]; });
            if (it == welt_.apps.end()) return void(fehler = fmt::format("keine App {}", w[1]));
            std::rotate(welt_.apps.begin(), it, it + 1);
        } else if (b == "app-ende") {
            if (!argumente(1, 1)) return;
            {
                std::lock_guard lk(sim::Welt::sperre());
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
                std::lock_guard lk(sim::Welt::sperre());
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
                std::lock_guard lk(sim::Welt::sperre());
                auto* a = welt_.app_mit_bundle(w[1]);
                if (!a) return void(fehler = fmt::format("keine laufende App {}", w[1]));
                pid = a->pid;
            }
            auto x = zahl(w[3]), y = zahl(w[4]), bw = zahl(w[5]), bh = zahl(w[6]);
            if (!x || !y || !bw || !bh) return void(fehler = "fenster-neu: X Y W H sind Zahlen");
            bed_.fenster_oeffnen(pid, {*x, *y, *bw, *bh}, w[2]);
        } else if (b == "fenster") {
            if (!argumente(5, 6)) return;
            std::lock_guard lk(sim::Welt::sperre());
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
            std::lock_guard lk(sim::Welt::sperre());
            auto* d = display(w[1], fehler);
            if (!d) return;
            const auto id = std::strtoll(w[2].c_str(), nullptr, 10);
            const auto& ds = welt_.desktops_von(*d);
            if (std::none_of(ds.begin(), ds.end(), [&](auto& s) { return s.id == id; }))
                return void(fehler = fmt::format("{} hat keine Arbeitsfläche {}", w[1], w[2]));
            if (welt_.getrennte_spaces) d->gezeigt = id;
            else if (auto* m = welt_.main_display()) m->gezeigt = id;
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
    void pruefe_zurueck(std::string& fehler) {
        auto l = layout::load();
        if (!l) return void(fehler = "kein gespeichertes Layout: " + l.error());
        std::size_t gut = 0, schlecht = 0;
        std::lock_guard lk(sim::Welt::sperre());
        for (const auto& s : restore::windows_of(*l)) {
            const auto* f = welt_.fenster_nr(s.id);
            std::string grund;
            if (!f) {
                grund = "nicht mehr offen";
            } else {
                const auto ds = welt_.desktops_von(*f);
                const sim::Display* d = ds.size() == 1 ? welt_.display_von_desktop(ds[0]) : nullptr;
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

    const Optionen& opt_;
    sim::Welt& welt_;
    sim::Ui& ui_;
    sim::Bedienung& bed_;
    sim::Laufzeit& rt_;
    std::vector<std::string> fehler_;
    std::string letzte_zeile_;
    std::size_t alerts_ = 0;
    bool beendet_gemeldet_ = false;
    std::map<std::string, std::pair<sim::App, std::vector<sim::Fenster>>> beendet_;
};

// The first form: snapshot, checked save, summary.
int nur_speichern(sim::Laufzeit& rt) {
    int status = 0;
    auto lauf = rt.ausfuehren([&] {
        snapshot::refresh_screen_names();
        const std::string grund = "manuell";
        auto s = layout::save_geprueft(grund, false);
        if (!s) {
            log(fmt::format("Speichern fehlgeschlagen: {}", s.error()));
            status = 1;
        } else if (auto* g = std::get_if<layout::Sicherung::Gesichert>(&s->ergebnis)) {
            log(fmt::format("Gespeichert ({}): {} Fenster | {}", grund, g->fenster, snapshot::summary(g->snapshot)));
        } else {
            log(fmt::format("Speichern ({}) übersprungen: {}", grund,
                            std::get<layout::Sicherung::Behalten>(s->ergebnis).meldung));
        }
    });
    if (!lauf) {
        std::fprintf(stderr, "kavolind-sim: %s\n", lauf.error().c_str());
        return 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::string fehler;
    auto opt = lies_optionen(argc, argv, fehler);
    if (!opt) {
        std::fprintf(stderr, "kavolind-sim: %s\n%s", fehler.c_str(), AUFRUF);
        return 2;
    }
    auto welt = sim::Welt::laden(opt->szenario);
    if (!welt) {
        std::fprintf(stderr, "kavolind-sim: %s\n", welt.error().c_str());
        return 2;
    }
    std::ifstream skript;
    if (opt->skript) {
        skript.open(*opt->skript);
        if (!skript) {
            std::fprintf(stderr, "kavolind-sim: %s: nicht lesbar\n", opt->skript->c_str());
            return 2;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(opt->home, ec);
    const std::string home = std::filesystem::absolute(opt->home, ec).string();
    ::setenv("HOME", home.c_str(), 1);

    sim::Ui ui;
    sim::Ui::Aktiv ui_aktiv(ui);
    sim::Welt::Aktiv aktiv(*welt);
    sim::Bedienung bedienung;
    sim::Bedienung::Aktiv bedienung_aktiv(bedienung);
    sim::Prozesse prozesse;
    sim::Prozesse::Aktiv prozesse_aktiv(prozesse);
    if (welt->stoerungen.support_schreibgeschuetzt) {
        sim::datei::Fehlerplan plan;
        plan.schreibgeschuetzt = layout::support_dir();
        sim::datei::setzen(plan);
    }

    sim::Laufzeit::Optionen lo;
    lo.seed = opt->seed;
    lo.echtzeit = opt->echtzeit;
    auto rt = std::make_unique<sim::Laufzeit>(lo);

    int status = 0;
    std::optional<Lauf> lauf;
    if (!opt->skript && !opt->konsole) {
        status = nur_speichern(*rt);
    } else {
        lauf.emplace(*opt, *welt, ui, bedienung, *rt);
        lauf->start();
        if (opt->skript) {
            std::string zeile;
            while (std::getline(skript, zeile)) lauf->zeile(zeile);
        } else if (!opt->echtzeit) {
            std::string zeile;
            std::printf("Befehle wie im Skript (docs/szenario-skript.md); Ende mit Strg-D.\n> ");
            std::fflush(stdout);
            while (std::getline(std::cin, zeile)) {
                lauf->zeile(zeile);
                std::printf("> ");
                std::fflush(stdout);
            }
        } else {
            // Wall-clock mode: the simulation follows the clock while a reader hands in lines.
            std::mutex m;
            std::deque<std::string> zeilen;
            bool eof = false;
            sim::Laufzeit* r = rt.get();
            std::thread leser([&] {
                std::string zeile;
                while (std::getline(std::cin, zeile)) {
                    std::lock_guard lk(m);
                    zeilen.push_back(zeile);
                    r->einspeisen([] {});
                }
                std::lock_guard lk(m);
                eof = true;
                r->einspeisen([] {});
            });
            for (;;) {
                rt->laufe_fuer(200ms);
                std::optional<std::string> z;
                {
                    std::lock_guard lk(m);
                    if (!zeilen.empty()) {
                        z = std::move(zeilen.front());
                        zeilen.pop_front();
                    } else if (eof) {
                        break;
                    }
                }
                if (z) lauf->zeile(*z);
            }
            leser.join();
        }
        lauf->ende();
        for (const auto& f : lauf->fehler()) std::fprintf(stderr, "kavolind-sim: %s\n", f.c_str());
        if (!lauf->fehler().empty()) status = 1;
    }

    // The state file and the picture are the simulator's own output, not files of the program.
    sim::datei::zuruecksetzen();
    if (opt->zustand || opt->bild) {
        if (!lauf) lauf.emplace(*opt, *welt, ui, bedienung, *rt);
        if (opt->zustand) lauf->schreibe_zustand(*opt->zustand);
        if (opt->bild) lauf->schreibe_bild(*opt->bild, "Ende");
        lauf->ende();
        if (!lauf->fehler().empty()) status = 1;
    }
    rt.reset();
    return status;
}
