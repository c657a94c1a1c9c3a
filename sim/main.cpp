// kavolind-sim: the program on a simulated Mac.
//
//   kavolind-sim --szenario FILE --home DIR [--skript FILE | --konsole] [--seed N]
//                [--echtzeit[=FACTOR]] [--zustand FILE] [--bild FILE]
//
// This form loads the scenario, points HOME at DIR, takes a snapshot, stores it through the
// checked save, logs the summary line and, with --zustand, writes the world's state. Scripts,
// the console, wall-clock mode and pictures are accepted and not yet acted on.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "datei.h"
#include "laufzeit.h"
#include "layout.h"
#include "log.h"
#include "snapshot.h"
#include "welt.h"

namespace {

constexpr const char* AUFRUF =
    "Aufruf: kavolind-sim --szenario DATEI --home ORDNER [--skript DATEI | --konsole] [--seed N]\n"
    "                    [--echtzeit[=FAKTOR]] [--zustand DATEI] [--bild DATEI]\n";

struct Optionen {
    std::string szenario;
    std::string home;
    std::uint64_t seed = 1;
    std::optional<std::string> zustand;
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
            else if (a == "--seed") {
                char* ende = nullptr;
                o.seed = std::strtoull(w->c_str(), &ende, 10);
                if (w->empty() || *ende != '\0') {
                    fehler = fmt::format("--seed: keine Zahl: {}", *w);
                    return std::nullopt;
                }
            }
        } else if (a == "--konsole" || a == "--echtzeit" || a.starts_with("--echtzeit=")) {
            // accepted; not acted on in this form
        } else {
            fehler = fmt::format("unbekannte Option {}", a);
            return std::nullopt;
        }
    }
    if (o.szenario.empty() || o.home.empty()) {
        fehler = "--szenario und --home sind nötig";
        return std::nullopt;
    }
    return o;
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
    std::error_code ec;
    std::filesystem::create_directories(opt->home, ec);
    const std::string home = std::filesystem::absolute(opt->home, ec).string();
    ::setenv("HOME", home.c_str(), 1);

    sim::Laufzeit::Optionen lo;
    lo.seed = opt->seed;
    sim::Laufzeit rt(lo);
    sim::Welt::Aktiv aktiv(*welt);
    if (welt->stoerungen.support_schreibgeschuetzt) {
        sim::datei::Fehlerplan plan;
        plan.schreibgeschuetzt = layout::support_dir();
        sim::datei::setzen(plan);
    }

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
    if (opt->zustand) {
        std::string bytes;
        {
            std::lock_guard lk(sim::Welt::sperre());
            bytes = welt->zustand().dump(2) + "\n";
        }
        // The state file is the simulator's own output, not a file of the program.
        sim::datei::zuruecksetzen();
        if (std::FILE* f = std::fopen(opt->zustand->c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        } else {
            std::fprintf(stderr, "kavolind-sim: %s: nicht schreibbar\n", opt->zustand->c_str());
            return 1;
        }
    }
    return status;
}
