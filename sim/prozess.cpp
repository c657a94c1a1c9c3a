#include "sim/prozess.h"

#include <algorithm>
#include <unistd.h>

#include "sim/bedienung.h"
#include "sim/echt.h"
#include "ffi/notifications.h"
#include "sim/laufzeit.h"
#include "sim/ui.h"
#include "sim/welt.h"

namespace sim {

namespace {

Prozesse* g_aktiv = nullptr;

// Runs `fn` as a world event after `d`, or at once without a simulated runtime.
void spaeter(ffi::Dauer d, std::function<void()> fn, std::string name) {
    if (Laufzeit* rt = Laufzeit::aktiv())
        rt->planen_in(d, std::move(fn), std::move(name));
    else
        fn();
}

bool laeuft(const Welt& w, const std::string& bundle, const std::string& name) {
    return std::ranges::any_of(w.apps, [&](const App& a) {
        return bundle.empty() ? a.name == name : a.bundle == bundle;
    });
}

void fenster_oeffnen(std::int32_t pid, const NeuesFenster& nf) {
    std::lock_guard lk(Welt::sperre());
    Welt* w = Welt::aktiv();
    if (!w || !w->app(pid)) return;  // quit meanwhile
    std::uint32_t nr = 0;
    if (Bedienung* b = Bedienung::aktiv()) {
        nr = b->fenster_oeffnen(pid, nf.bounds, nf.titel);
    } else {
        Fenster f;
        f.nummer = nr = w->neue_fensternummer();
        f.pid = pid;
        f.bounds = nf.bounds;
        f.titel = nf.titel;
        if (const Display* d = w->display_fuer(nf.bounds); d && !w->desktops_von(*d).empty())
            f.desktop = w->gezeigt_auf(*d);
        w->fenster.insert(w->fenster.begin(), f);
    }
    if (Fenster* f = w->fenster_nr(nr)) f->subrole = nf.subrole;
}

}  // namespace

Prozesse* Prozesse::aktiv() { return g_aktiv; }
Prozesse::Aktiv::Aktiv(Prozesse& p) : vorher_(g_aktiv) { g_aktiv = &p; }
Prozesse::Aktiv::~Aktiv() { g_aktiv = vorher_; }

std::vector<Aufruf> Prozesse::aufrufe() const {
    std::lock_guard lk(m_);
    return aufrufe_;
}

std::vector<std::int32_t> Prozesse::abgeloeste() const {
    std::lock_guard lk(m_);
    return abgeloeste_;
}

void Prozesse::abgeloest(std::int32_t pid) {
    std::lock_guard lk(m_);
    abgeloeste_.push_back(pid);
}

void Prozesse::protokollieren(Aufruf a) {
    std::lock_guard lk(m_);
    aufrufe_.push_back(std::move(a));
}

std::expected<ffi::prozess::Ergebnis, std::string> Prozesse::open(const std::vector<std::string>& args) {
    ffi::sleep(open_dauer);
    std::string bundle, name;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-b" && i + 1 < args.size()) bundle = args[++i];
        else if (args[i] == "-a" && i + 1 < args.size()) name = args[++i];
        else if (args[i] != "-g") return ffi::prozess::Ergebnis{1, "", "The file " + args[i] + " does not exist.\n"};
    }
    if (bundle.empty() && name.empty()) return ffi::prozess::Ergebnis{1, "", "Usage: open [-g] [-b bundle | -a app]\n"};

    std::lock_guard welt_lk(Welt::sperre());
    Welt* w = Welt::aktiv();
    if (!w) return std::unexpected(std::string("No such file or directory"));
    const std::string key = bundle.empty() ? name : bundle;
    {
        std::lock_guard lk(m_);
        // Already running or on its way: "open" only brings it forward (not with -g).
        if (laeuft(*w, bundle, name) || std::ranges::find(startend_, key) != startend_.end())
            return ffi::prozess::Ergebnis{};
    }
    auto it = std::ranges::find_if(programme, [&](const Programm& p) {
        return bundle.empty() ? p.name == name : p.bundle == bundle;
    });
    if (it == programme.end())
        return ffi::prozess::Ergebnis{
            1, "",
            bundle.empty() ? "Unable to find application named '" + name + "'\n"
                           : "Unable to find application with bundle identifier " + bundle + ".\n"};
    if (it->defekt) return ffi::prozess::Ergebnis{1, "", ""};
    {
        std::lock_guard lk(m_);
        startend_.push_back(key);
    }
    Programm p = *it;
    spaeter(p.startdauer, [this, p, key] {
        std::int32_t pid = 0;
        {
            std::lock_guard lk(Welt::sperre());
            Welt* w = Welt::aktiv();
            if (!w) return;
            pid = 1000;
            for (const App& a : w->apps) pid = std::max(pid, a.pid + 1);
            App a;
            a.pid = pid;
            if (!p.bundle.empty()) a.bundle = p.bundle;
            a.name = p.name;
            w->apps.push_back(a);  // launched with -g: stays in the background
        }
        {
            std::lock_guard lk(m_);
            std::erase(startend_, key);
        }
        if (Ui* ui = Ui::aktiv())
            ui->melde_workspace(ffi::notifications::NSWorkspaceDidLaunchApplicationNotification);
        for (const NeuesFenster& nf : p.fenster)
            spaeter(p.fenster_nach, [pid, nf] { fenster_oeffnen(pid, nf); }, "fenster:" + p.name);
    }, "start:" + p.name);
    return ffi::prozess::Ergebnis{};
}

}  // namespace sim

namespace ffi::prozess {

namespace {

std::expected<Ergebnis, std::string> starte(const std::string& programm, const std::vector<std::string>& argumente,
                                          std::optional<std::chrono::nanoseconds> zeitlimit) {
    sim::Prozesse* p = sim::Prozesse::aktiv();
    if (!p) return std::unexpected(std::string("No such file or directory"));
    p->protokollieren(sim::Aufruf{programm, argumente});
    if (p->echte.contains(programm)) return sim::echt_ausfuehren(programm, argumente, zeitlimit);
    if (programm == "/usr/bin/open") return p->open(argumente);
    if (auto it = p->werkzeuge.find(programm); it != p->werkzeuge.end()) return it->second(argumente);
    return std::unexpected(std::string("No such file or directory"));
}

}  // namespace

std::expected<Ergebnis, std::string> ausfuehren(const std::string& programm,
                                                const std::vector<std::string>& argumente) {
    return starte(programm, argumente, std::nullopt);
}

std::expected<Ergebnis, std::string> ausfuehren(const std::string& programm,
                                                const std::vector<std::string>& argumente,
                                                std::chrono::nanoseconds zeitlimit) {
    return starte(programm, argumente, zeitlimit);
}

std::expected<std::int32_t, std::string> starten_abgeloest(const std::string& programm,
                                                           const std::vector<std::string>& argumente) {
    sim::Prozesse* p = sim::Prozesse::aktiv();
    if (!p) return std::unexpected(std::string("No such file or directory"));
    p->protokollieren(sim::Aufruf{programm, argumente});
    if (p->echte.contains(programm)) {
        auto pid = sim::echt_abgeloest(programm, argumente);
        if (pid) p->abgeloest(*pid);
        return pid;
    }
    if (auto it = p->werkzeuge.find(programm); it != p->werkzeuge.end()) {
        // A stand-in runs to its end at once; its outcome is not the caller's business.
        (void)it->second(argumente);
        return 4000;
    }
    return std::unexpected(std::string("No such file or directory"));
}

std::int32_t eigene_pid() {
    sim::Prozesse* p = sim::Prozesse::aktiv();
    if (p && p->eigene_pid) return *p->eigene_pid;
    return static_cast<std::int32_t>(::getpid());
}

void sofort_beenden(int status) {
    if (sim::Prozesse* p = sim::Prozesse::aktiv()) p->beendet_mit = status;
    // A main loop that has already ended is not stopped again.
    bool beendet = false;
    if (sim::Ui* u = sim::Ui::aktiv()) {
        std::lock_guard lk(u->sperre());
        beendet = u->beendet;
    }
    if (!beendet) ffi::stop_main_loop();
    // The simulated program ends; its thread is unwound as at the runtime's shutdown.
    throw ffi::Abbruch{};
}

}  // namespace ffi::prozess
