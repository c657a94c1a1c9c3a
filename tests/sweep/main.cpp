// kavolind-sweep: seeded desks saved, scrambled and restored by the whole program.
//
//   kavolind-sweep [--stoerungen] [--alltag] [--ausfuehrlich] N [FIRST]
//   kavolind-sweep [--stoerungen] [--alltag] --seed S
//
// `--alltag` adds a display's everyday life while the screen is locked: displays that drop off
// the bus when they sleep and come back late, the lid, a changed arrangement or main display, new
// identities and traded UUIDs, mirroring, and in the fault sweep a stale permission.
//
// Runs N desks from seed FIRST (default 1) and prints a table; a failing desk prints its seed
// and the command that replays it. Exit status 0 when every desk passed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "lauf.h"

namespace {

volatile std::sig_atomic_t AKTUELL = 0;
bool STOERUNGEN = false;
bool ALLTAG = false;

// A crash names the desk it happened on.
void beim_absturz(int sig) {
    char text[96];
    const int n = std::snprintf(text, sizeof text, "\nAbsturz (Signal %d) bei Seed %ld\n", sig, static_cast<long>(AKTUELL));
    if (n > 0) (void)!::write(2, text, static_cast<std::size_t>(n));
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

std::string nachspielen(std::uint64_t seed) {
    return fmt::format("scripts/sweep {}{}--seed {}", STOERUNGEN ? "--stoerungen " : "", ALLTAG ? "--alltag " : "", seed);
}

// The reason of a miss, without the names of windows and displays.
std::string art(const std::string& grund) {
    for (const char* a : {"auf allen Arbeitsflächen", "Vollbild-Fläche verloren", "Vollbild-Arbeitsfläche", "nicht aktiv", "im Bericht genannt",
                          "Lauf endete", "ausgelassen", "wieder gesperrt"})
        if (grund.find(a) != std::string::npos) return a;
    return grund;
}

}  // namespace

extern "C" void kavolind_sweep_tod() {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "\nAbbruch bei Seed %ld\n", static_cast<long>(AKTUELL));
    if (n > 0) (void)!::write(2, text, static_cast<std::size_t>(n));
}
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    bool ausfuehrlich = false;
    std::optional<std::uint64_t> einzeln;
    std::vector<std::uint64_t> zahlen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--stoerungen") STOERUNGEN = true;
        else if (args[i] == "--alltag") ALLTAG = true;
        else if (args[i] == "--ausfuehrlich") ausfuehrlich = true;
        else if (args[i] == "--seed" && i + 1 < args.size()) einzeln = std::strtoull(std::string(args[++i]).c_str(), nullptr, 10);
        else if (!args[i].empty() && args[i][0] != '-') zahlen.push_back(std::strtoull(std::string(args[i]).c_str(), nullptr, 10));
        else {
            std::fprintf(stderr, "Aufruf: kavolind-sweep [--stoerungen] [--alltag] [--ausfuehrlich] N [FIRST] | --seed S\n");
            return 2;
        }
    }
    std::uint64_t anzahl = zahlen.empty() ? 1 : zahlen[0];
    std::uint64_t erster = zahlen.size() > 1 ? zahlen[1] : 1;
    if (einzeln) anzahl = 1, erster = *einzeln, ausfuehrlich = true;
    std::signal(SIGSEGV, beim_absturz);
    std::signal(SIGABRT, beim_absturz);
    std::signal(SIGBUS, beim_absturz);
    std::signal(SIGFPE, beim_absturz);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(kavolind_sweep_tod);

    // The program's own report goes to standard output; the table needs it only in detail.
    std::fflush(stdout);
    const int tabelle = ::dup(1);
    if (!ausfuehrlich) {
        if (const int leer = ::open("/dev/null", O_WRONLY); leer >= 0) ::dup2(leer, 1), ::close(leer);
    }
    FILE* aus = ::fdopen(tabelle, "w");
    if (!aus) aus = stdout;

    std::uint64_t fenster = 0, an_ort = 0, nicht = 0;
    double sekunden = 0, hoechstens = 0, virtuell = 0;
    std::map<std::string, std::uint64_t> gruende;
    std::vector<std::uint64_t> gescheitert;
    struct {
        std::uint64_t schreibtische = 0, fenster = 0, an_ort = 0, nicht = 0, gescheitert = 0;
    } ohne_titel;  // the desks without the Screen Recording permission
    for (std::uint64_t seed = erster; seed < erster + anzahl; ++seed) {
        AKTUELL = static_cast<std::sig_atomic_t>(seed);
        const sweep::Ergebnis e = sweep::durchlaufe(seed, STOERUNGEN, ausfuehrlich, ALLTAG);
        if (!sweep::erzeuge(seed, STOERUNGEN).welt.bildschirmaufnahme) {
            ohne_titel.schreibtische += 1, ohne_titel.fenster += e.fenster, ohne_titel.an_ort += e.an_ort;
            ohne_titel.nicht += e.nicht_wiederherstellbar.size(), ohne_titel.gescheitert += !e.fehler.empty();
        }
        fenster += e.fenster;
        an_ort += e.an_ort;
        nicht += e.nicht_wiederherstellbar.size();
        sekunden += e.sekunden;
        virtuell += e.virtuell_s;
        hoechstens = std::max(hoechstens, e.sekunden);
        for (const auto& v : e.nicht_wiederherstellbar) ++gruende[art(v.grund)];
        if (ausfuehrlich) {
            std::fprintf(aus, "Seed %lu: %zu Fenster, %zu an ihrem Platz, %.2f s (virtuell %.0f s); %s\n",
                        static_cast<unsigned long>(seed), e.fenster, e.an_ort, e.sekunden, e.virtuell_s, e.status.c_str());
            std::fprintf(aus, "  Mac: %s\n", e.mac.c_str());
            for (const auto& s : e.stoerungen) std::fprintf(aus, "  Störung: %s\n", s.c_str());
            for (const auto& v : e.nicht_wiederherstellbar)
                std::fprintf(aus, "  nicht wiederhergestellt: %s: %s\n", v.fenster.c_str(), v.grund.c_str());
        }
        if (!e.fehler.empty()) {
            gescheitert.push_back(seed);
            std::fprintf(aus, "FEHLER Seed %lu (%s):\n", static_cast<unsigned long>(seed), nachspielen(seed).c_str());
            for (const auto& f : e.fehler) std::fprintf(aus, "  %s\n", f.c_str());
        }
        std::fflush(aus);
    }

    std::fprintf(aus, "\n%s%s\n", STOERUNGEN ? "Störungs-Sweep" : "Schreibtisch-Sweep", ALLTAG ? " mit Display-Alltag" : "");
    std::fprintf(aus, "| Seeds | Schreibtische | Fenster | an ihrem Platz | nicht wiederherstellbar | gescheitert | Zeit je Schreibtisch | höchstens | virtuell je Schreibtisch |\n");
    std::fprintf(aus, "|---|---|---|---|---|---|---|---|---|\n");
    std::fprintf(aus, "| %lu–%lu | %lu | %lu | %lu | %lu | %zu | %.3f s | %.3f s | %.0f s |\n", static_cast<unsigned long>(erster),
                static_cast<unsigned long>(erster + anzahl - 1), static_cast<unsigned long>(anzahl),
                static_cast<unsigned long>(fenster), static_cast<unsigned long>(an_ort), static_cast<unsigned long>(nicht),
                gescheitert.size(), sekunden / static_cast<double>(anzahl), hoechstens, virtuell / static_cast<double>(anzahl));
    std::fprintf(aus, "Davon ohne Bildschirmaufnahme (keine Titel in der Fensterliste): %lu Schreibtische, %lu Fenster, %lu an ihrem Platz, %lu nicht wiederherstellbar, %lu gescheitert\n",
                static_cast<unsigned long>(ohne_titel.schreibtische), static_cast<unsigned long>(ohne_titel.fenster),
                static_cast<unsigned long>(ohne_titel.an_ort), static_cast<unsigned long>(ohne_titel.nicht),
                static_cast<unsigned long>(ohne_titel.gescheitert));
    if (!gruende.empty()) {
        std::fprintf(aus, "Nicht wiederhergestellt, nach Grund:\n");
        for (const auto& [g, n] : gruende) std::fprintf(aus, "  %6lu  %s\n", static_cast<unsigned long>(n), g.c_str());
    }
    if (!gescheitert.empty()) {
        std::fprintf(aus, "Gescheiterte Seeds:\n");
        for (auto s : gescheitert) std::fprintf(aus, "  %lu   %s\n", static_cast<unsigned long>(s), nachspielen(s).c_str());
        std::fflush(aus);
        return 1;
    }
    std::fflush(aus);
    return 0;
}
