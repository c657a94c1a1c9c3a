// kavolind-sim: the program on a simulated Mac. (First form: the runtime alone.)
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "ffi/kanal.h"
#include "laufzeit.h"
#include "log.h"
#include "status.h"

using namespace std::chrono_literals;

int main() {
    sim::Laufzeit rt;
    auto [tx, rx] = ffi::kanal<std::string>();
    rt.starte("main", [rx = std::move(rx)]() mutable {
        ffi::add_timer(200ms, [] {});
        ffi::run_main_loop();
    });
    rt.starte("sichern", [tx = std::move(tx)] {
        for (int i = 0; i < 3; ++i) {
            ffi::sleep(10min);
            log(fmt::format("Periodisches Sichern {} nach {} min virtueller Zeit", i + 1, (i + 1) * 10));
        }
    });
    rt.laufe_fuer(31min);
    set_status("Bereit");
    std::printf("Statuszeile: %s\n", status_zeile().c_str());
    return 0;
}
