// The simulated Mac on one stage: the world, the toolkit, the operating side, the process table,
// the runtime on virtual time and a file system without faults, made active together for the
// stage's lifetime. Every driver (the tests, the desk sweep, the benchmarks) stands on it; what
// the program needs around it (a temporary HOME, its process-wide state anew, its start) is the
// program stage on top (tests/programmbuehne.h).
//
// Members come up in the order listed and go down the other way round; the runtime goes first
// (`beenden`), so that every simulated thread unwinds while world and toolkit still stand.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ffi/laufzeit.h"
#include "sim/bedienung.h"
#include "sim/laufzeit.h"
#include "sim/prozess.h"
#include "sim/ui.h"
#include "sim/welt.h"

namespace sim {

class Buehne {
public:
    explicit Buehne(Welt w = {}, Laufzeit::Optionen o = {});
    ~Buehne();
    Buehne(const Buehne&) = delete;
    Buehne& operator=(const Buehne&) = delete;

    // A bare main loop on the thread "main", for drivers that do not start the program.
    void hauptschleife();
    // Tears the runtime down: every simulated thread unwinds; world, toolkit and processes stay
    // to be read. Once only; the destructor does it otherwise.
    void beenden();

    // Virtual time since the start.
    ffi::Dauer zeit() const { return rt->seit_start(); }
    // The desktop a display shows; the desktop of a window (none on every desktop). Under the
    // world's lock.
    std::int64_t gezeigt(std::uint32_t display);
    std::optional<std::int64_t> desktop_von(std::uint32_t fenster);

private:
    // Clears the file system's faults when the stage comes up and when it goes down.
    struct OhneDateifehler {
        OhneDateifehler();
        ~OhneDateifehler();
    };
    OhneDateifehler dateien_;

public:
    Welt welt;
    Ui ui;
    Bedienung bedienung;
    Prozesse prozesse;

private:
    Welt::Aktiv welt_aktiv_;
    Ui::Aktiv ui_aktiv_;
    Bedienung::Aktiv bedienung_aktiv_;
    Prozesse::Aktiv prozesse_aktiv_;

public:
    std::unique_ptr<Laufzeit> rt;
};

}  // namespace sim
