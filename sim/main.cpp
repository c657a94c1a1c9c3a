// kavolind-sim: the program on a simulated Mac.
//
//   kavolind-sim --szenario FILE --home DIR [--skript FILE | --konsole] [--seed N]
//                [--echtzeit[=FACTOR]] [--zustand FILE] [--bild FILE] [--anmeldung]
//   kavolind-sim --web [PORT] [--web-adresse ADRESSE] [--szenario FILE] [--home DIR] [--seed N]
//
// Without a script or the console it takes a snapshot, stores it through the checked save,
// logs the summary line and ends. With a script or the console it runs the whole program, from
// start-up to its main loop, on the simulated Mac and carries out one command a line
// (docs/szenario-skript.md): user and system actions, menu choices, alert answers, waits and
// checks. It shows the menu bar's status line as it changes and every alert the program opens.
// With `--web` it runs in wall-clock mode and serves the desk as a live page (sim/web.h) whose
// actions are script commands; by default on 127.0.0.1, with the demo's three-display desk and a
// fresh HOME.
// `--zustand` and `--bild` write the world's state and a picture when the run ends. Exit status
// 0 when the script ran to its end and every check in it held.
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/bedienung.h"
#include "sim/datei.h"
#include "sim/hotkeys.h"
#include "sim/laufzeit.h"
#include "layout.h"
#include "log.h"
#include "sim/prozess.h"
#include "sim/release_server.h"
#include "sim/skript.h"
#include "snapshot.h"
#include "programmstart.h"
#include "update.h"
#include "sim/ui.h"
#include "sim/web.h"
#include "sim/welt.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* AUFRUF =
    "Aufruf: kavolind-sim --szenario DATEI --home ORDNER [--skript DATEI | --konsole] [--seed N]\n"
    "                    [--echtzeit[=FAKTOR]] [--zustand DATEI] [--bild DATEI] [--anmeldung]\n"
    "       kavolind-sim --web [PORT] [--web-adresse ADRESSE] [--szenario DATEI] [--home ORDNER] [--seed N]\n";

// The live page's default desk: the demo's.
constexpr const char* WEB_SZENARIO = KAVOLIND_QUELLEN "/sim/szenarien/drei-monitore.json";
constexpr int WEB_PORT = 8470;

std::atomic<bool> g_ende{false};
extern "C" void bei_signal(int) { g_ende.store(true); }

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
    std::optional<int> web;  // port of the live page (0: any free one)
    std::string web_adresse = "127.0.0.1";
};

std::expected<Optionen, std::string> lies_optionen(int argc, char** argv) {
    Optionen o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto wert = [&]() -> std::expected<std::string, std::string> {
            if (i + 1 >= argc) return std::unexpected(fmt::format("{} braucht einen Wert", a));
            return std::string(argv[++i]);
        };
        if (a == "--szenario" || a == "--home" || a == "--seed" || a == "--zustand" || a == "--skript" ||
            a == "--bild") {
            auto w = wert();
            if (!w) return std::unexpected(w.error());
            if (a == "--szenario") o.szenario = *w;
            else if (a == "--home") o.home = *w;
            else if (a == "--zustand") o.zustand = *w;
            else if (a == "--bild") o.bild = *w;
            else if (a == "--skript") o.skript = *w;
            else {
                char* ende = nullptr;
                o.seed = std::strtoull(w->c_str(), &ende, 10);
                if (w->empty() || *ende != '\0' || !std::isdigit(static_cast<unsigned char>((*w)[0])))
                    return std::unexpected(fmt::format("--seed: keine Zahl: {}", *w));
            }
        } else if (a == "--web") {
            o.web = WEB_PORT;
            if (i + 1 < argc && std::isdigit(static_cast<unsigned char>(argv[i + 1][0]))) {
                char* ende = nullptr;
                const long p = std::strtol(argv[++i], &ende, 10);
                if (*ende != '\0' || p < 0 || p > 65535) return std::unexpected(fmt::format("--web: kein Port: {}", argv[i]));
                o.web = static_cast<int>(p);
            }
        } else if (a == "--web-adresse") {
            auto w = wert();
            if (!w) return std::unexpected(w.error());
            o.web_adresse = *w;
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
            if (w.empty() || *ende != '\0' || !(f > 0))
                return std::unexpected(fmt::format("--echtzeit: kein positiver Faktor: {}", w));
            o.echtzeit = f;
        } else {
            return std::unexpected(fmt::format("unbekannte Option {}", a));
        }
    }
    if (o.web) {
        if (o.skript || o.konsole) return std::unexpected("--web schließt --skript und --konsole aus");
        if (o.szenario.empty()) o.szenario = WEB_SZENARIO;
        if (o.home.empty()) {
            // A fresh machine: an empty HOME of its own.
            std::string muster = (std::filesystem::temp_directory_path() / "kavolind-web-XXXXXX").string();
            if (!::mkdtemp(muster.data())) return std::unexpected("kein temporärer Ordner für HOME");
            o.home = muster;
        }
        if (!o.echtzeit) o.echtzeit = 1.0;
    }
    if (o.szenario.empty() || o.home.empty()) return std::unexpected("--szenario und --home sind nötig");
    if (o.skript && o.konsole) return std::unexpected("--skript und --konsole schließen sich aus");
    return o;
}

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
    // One simulated thread runs at a time, each on an OS thread of its own: one allocator arena
    // serves them without contention, where one per thread would keep freed memory in each
    // (a long live session's memory grew by that).
    ::mallopt(M_ARENA_MAX, 1);
    auto opt = lies_optionen(argc, argv);
    if (!opt) {
        std::fprintf(stderr, "kavolind-sim: %s\n%s", opt.error().c_str(), AUFRUF);
        return 2;
    }
    // A release server started by the script is where the program looks for updates.
    static std::string release_host;
    sim::release_server_gestartet = [](const std::string& host) {
        release_host = host;
        update::DOWNLOAD_HOST = host;
        update::RELEASE_HOST = host;
    };
    // The world and the operating side's faults and application behaviour come from one file.
    nlohmann::json szenario;
    {
        std::ifstream in(opt->szenario, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "kavolind-sim: %s: nicht lesbar\n", opt->szenario.c_str());
            return 2;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        szenario = nlohmann::json::parse(ss.str(), nullptr, false);
        if (szenario.is_discarded()) {
            std::fprintf(stderr, "kavolind-sim: %s: kein gültiges JSON\n", opt->szenario.c_str());
            return 2;
        }
    }
    auto welt = sim::Welt::aus_json(szenario);
    if (!welt) {
        std::fprintf(stderr, "kavolind-sim: %s: %s\n", opt->szenario.c_str(), welt.error().c_str());
        return 2;
    }
    sim::Bedienung bedienung;
    if (auto b = bedienung.aus_json(szenario, *welt); !b) {
        std::fprintf(stderr, "kavolind-sim: %s: %s\n", opt->szenario.c_str(), b.error().c_str());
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
    if (auto h = sim::belegte_aus_json(szenario, ui.hotkeys); !h) {
        std::fprintf(stderr, "kavolind-sim: %s: %s\n", opt->szenario.c_str(), h.error().c_str());
        return 2;
    }
    sim::Welt::Aktiv aktiv(*welt);
    sim::Bedienung::Aktiv bedienung_aktiv(bedienung);
    sim::Prozesse prozesse;
    sim::Prozesse::Aktiv prozesse_aktiv(prozesse);
    sim::support_schutz_anwenden(*welt);

    sim::Laufzeit::Optionen lo;
    lo.seed = opt->seed;
    lo.echtzeit = opt->echtzeit;
    // Following the wall clock, the simulated one starts at the real time.
    if (opt->echtzeit) lo.wand_start = std::chrono::system_clock::now();
    auto rt = std::make_unique<sim::Laufzeit>(lo);

    std::vector<std::string> args = {"kavolind-sim"};
    if (opt->anmeldung) args.push_back("--anmeldung");
    // The program's start; after it quit (`kavolind-start`) a new process: every process-wide
    // value of the program back as a new process has it, the release server's address again.
    auto programm = [args, gestartet = std::make_shared<bool>(false)] {
        if (std::exchange(*gestartet, true)) {
            programmstart::zuruecksetzen();
            if (!release_host.empty()) sim::release_server_gestartet(release_host);
        }
        programmstart::starten(args);
    };

    int status = 0;
    std::optional<sim::Skript> lauf;
    if (opt->web) {
        // The simulated Mac reaches no network: the automatic update search would fail three
        // minutes in and say so. On a machine that never searched it is switched off through
        // the program's menu before the page's script begins, and the script does the same
        // (the page says so; the menu switches it on again).
        bool update_aus = false;
        (void)rt->ausfuehren([&] {
            const auto stand = update::stand_laden();
            update_aus = !stand.auto_aus && stand.letzte_pruefung == 0;
        });
        lauf.emplace(*welt, ui, bedienung, *rt, programm);
        lauf->start();
        const std::string update_zeile = "menue \"Automatisch nach Updates suchen\"";
        if (update_aus) {
            if (auto r = lauf->ausfuehren(update_zeile); !r) {
                std::fprintf(stderr, "kavolind-sim: --web: %s\n", r.error().c_str());
                update_aus = false;
            }
        }
        const std::string kopf = fmt::format(
            "# Auf der Seite von kavolind-sim --web getan (Seed {}).\n"
            "# Wiederholen: kavolind-sim --szenario {} --home ORDNER --seed {} --skript DIESE-DATEI\n{}",
            opt->seed, std::filesystem::path(opt->szenario).filename().string(), opt->seed,
            update_aus ? "# Die automatische Update-Suche ist aus (der simulierte Mac hat kein Netz):\n" + update_zeile + "\n"
                       : std::string());
        sim::web::Server server(*rt, kopf);
        auto port = server.starten(opt->web_adresse, *opt->web);
        if (!port) {
            std::fprintf(stderr, "kavolind-sim: --web: %s\n", port.error().c_str());
            return 2;
        }
        std::signal(SIGINT, bei_signal);
        std::signal(SIGTERM, bei_signal);
        std::printf("Kavolind im Browser: http://%s:%d/\n(HOME %s; Ende mit Strg-C)\n",
                    opt->web_adresse == "127.0.0.1" ? "127.0.0.1" : opt->web_adresse.c_str(), *port, home.c_str());
        std::fflush(stdout);
        sim::web::treiben(server, *lauf, ui, *welt, *rt, [] { return !g_ende.load(); });
        server.stoppen();
    } else if (!opt->skript && !opt->konsole) {
        status = nur_speichern(*rt);
    } else {
        lauf.emplace(*welt, ui, bedienung, *rt, programm);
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
        if (!lauf->fehler().empty()) {
            status = 1;
            // The seed fixes the run: the same line replays it exactly.
            std::string aufruf;
            for (int i = 0; i < argc; ++i)
                if (std::string_view(argv[i]) != "--seed" && (i == 0 || std::string_view(argv[i - 1]) != "--seed"))
                    aufruf += std::string(i ? " " : "") + argv[i];
            std::fprintf(stderr, "kavolind-sim: fehlgeschlagen mit Seed %llu; wiederholen mit:\n  %s --seed %llu\n",
                         static_cast<unsigned long long>(opt->seed), aufruf.c_str(),
                         static_cast<unsigned long long>(opt->seed));
        }
    }

    // The state file and the picture are the simulator's own output, not files of the program.
    sim::datei::zuruecksetzen();
    if (opt->zustand || opt->bild) {
        if (!lauf) lauf.emplace(*welt, ui, bedienung, *rt, programm);
        if (opt->zustand) lauf->schreibe_zustand(*opt->zustand);
        if (opt->bild) lauf->schreibe_bild(*opt->bild, "Ende");
        lauf->ende();
        if (!lauf->fehler().empty()) status = 1;
    }
    rt.reset();
    return status;
}
