#include "sim/prozess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include <fmt/format.h>

#include "sim/bedienung.h"
#include "sim/echt.h"
#include "ffi/notifications.h"
#include "sim/laufzeit.h"
#include "sim/ui.h"
#include "sim/welt.h"

namespace sim {

namespace {

// Not owned: Prozesse::Aktiv sets it and puts the previous value back.
Prozesse* g_aktiv = nullptr;

// Runs `fn` as a world event after `d`, or at once without a simulated runtime.
void spaeter(ffi::Dauer d, std::function<void()> fn, std::string name) {
    // Without a runtime a whole chain runs inside the call, so the application is up and its
    // windows are open before the launching function returns. Callers must therefore finish their
    // own bookkeeping and release `m_` before they come here.
    if (Laufzeit* rt = Laufzeit::aktiv())
        rt->planen_in(d, std::move(fn), std::move(name));
    else
        fn();
}

bool laeuft(const Welt& w, const std::string& bundle, const std::string& name) {
    return std::ranges::any_of(w.apps, [&](const App& a) {
        // With a bundle id only that counts; the name decides just when no id was given.
        return bundle.empty() ? a.name == name : a.bundle == bundle;
    });
}

void fenster_oeffnen(std::int32_t pid, const NeuesFenster& nf, bool ohne_titel = false) {
    std::lock_guard lk(Welt::sperre());
    Welt* w = Welt::aktiv();
    if (!w || !w->app(pid)) return;  // quit meanwhile
    std::uint32_t nr = 0;
    // With an active Bedienung the window is made there, so that observers hear of it; otherwise
    // it is entered in the world directly. Both ways yield a number, through which the remaining
    // attributes are set below.
    if (Bedienung* b = Bedienung::aktiv()) {
        nr = b->fenster_oeffnen(pid, nf.bounds, nf.titel);
    } else {
        Fenster f;
        f.nummer = nr = w->neue_fensternummer();
        f.pid = pid;
        f.bounds = nf.bounds;
        f.titel = nf.titel;
        // The desktop is filled in only when a display is found for the bounds and that display
        // has desktops.
        if (const Display* d = w->display_fuer(nf.bounds); d && !w->desktops_von(*d).empty())
            f.desktop = w->gezeigt_auf(*d);
        w->fenster.insert(w->fenster.begin(), f);
    }
    if (Fenster* f = w->fenster_nr(nr)) {
        f->subrole = nf.subrole;
        // NeuesFenster can only carry an empty title, so a window with no title at all needs this
        // extra flag.
        if (ohne_titel) f->titel.reset();
    }
}

// Where a launched application opens its windows, in order.
std::vector<std::pair<NeuesFenster, bool>> startfenster(const Welt& w, const Installiert& i) {
    std::vector<std::pair<NeuesFenster, bool>> r;
    // The windows kept at the last quit win. The scenario's own are used when nothing was kept,
    // also after a quit without any normal window.
    const auto& quelle = i.zuletzt.empty() ? i.fenster : i.zuletzt;
    const Display* m = w.main_display();
    const CGRect sichtbar = m ? w.visible_frame(*m) : CGRect{};
    int gestaffelt = 0;
    for (const StartFenster& sf : quelle) {
        NeuesFenster nf;
        nf.titel = sf.titel.value_or("");
        if (sf.bounds) {
            nf.bounds = *sf.bounds;
        } else {
            // Cascaded as the system places new windows: each one a title bar lower and right.
            const double versatz = 22.0 * gestaffelt++;
            // With the visible area starting at (0, 25), three windows without bounds open at (0,
            // 25), (22, 47) and (44, 69). Windows with their own bounds do not advance the
            // cascade, and without a main display it starts at (0, 0).
            nf.bounds = {sichtbar.x + versatz, sichtbar.y + versatz, sf.groesse.w, sf.groesse.h};
        }
        r.emplace_back(std::move(nf), !sf.titel);
    }
    return r;
}

}  // namespace

Prozesse* Prozesse::aktiv() { return g_aktiv; }
// Remembers the previous instance, so scopes may nest but have to end in reverse order. The
// Prozesse given must outlive its scope.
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
    // Waits before any lock is taken, so other simulated threads can go on meanwhile.
    ffi::sleep(open_dauer);
    std::string bundle, name;
    // A "-b" or "-a" with nothing after it falls through to the last branch, so a lone "-b" gives
    // "The file -b does not exist."
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-b" && i + 1 < args.size()) bundle = args[++i];
        else if (args[i] == "-a" && i + 1 < args.size()) name = args[++i];
        else if (args[i] != "-g") return ffi::prozess::Ergebnis{1, "", "The file " + args[i] + " does not exist.\n"};
    }
    if (bundle.empty() && name.empty()) return ffi::prozess::Ergebnis{1, "", "Usage: open [-g] [-b bundle | -a app]\n"};

    // Held until the function returns. The check for a pending start and the entry in `startend_`
    // lock `m_` separately, and this lock keeps a second "open" from slipping in between.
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
    const bool hintergrund = std::ranges::find(args, std::string("-g")) != args.end();
    // `programme` is asked first; the world's installed applications only serve what it does not
    // contain.
    if (it == programme.end() && w->installiert_mit(key)) {
        const Installiert* i = w->installiert_mit(key);
        // Checks the hit against the option used, so "-b" with a text that equals only an
        // application's name launches nothing.
        if (bundle.empty() ? i->name == name : i->bundle == bundle) {
            if (auto r = app_starten(key, hintergrund); !r) return ffi::prozess::Ergebnis{1, "", r.error() + "\n"};
            return ffi::prozess::Ergebnis{};
        }
    }
    if (it == programme.end())
        return ffi::prozess::Ergebnis{
            1, "",
            bundle.empty() ? "Unable to find application named '" + name + "'\n"
                           : "Unable to find application with bundle identifier " + bundle + ".\n"};
    if (it->defekt) return ffi::prozess::Ergebnis{1, "", ""};
    {
        // The key must be entered before the start is planned: without a runtime the start runs at
        // once, and its erase would come before the entry. The block also has to end first,
        // because the start locks `m_` itself and a std::mutex cannot be taken twice by one
        // thread.
        std::lock_guard lk(m_);
        startend_.push_back(key);
    }
    Programm p = *it;
    // The program and key are copied, so later changes to `programme` do not matter, but `this` is
    // a plain pointer: the Prozesse must live until the start has run. With the default times, the
    // application runs 2.1 s after the call to "open" and its windows appear at 3.1 s.
    spaeter(p.startdauer, [this, p, key] {
        std::int32_t pid = 0;
        {
            std::lock_guard lk(Welt::sperre());
            Welt* w = Welt::aktiv();
            if (!w) return;
            App a;
            a.pid = pid = w->neue_pid();
            if (!p.bundle.empty()) a.bundle = p.bundle;
            a.name = p.name;
            w->apps.push_back(a);  // launched with -g: stays in the background
        }
        {
            // Removed only after the application is in the world. In the opposite order there
            // would be a moment in which it is neither running nor starting, and another "open"
            // could launch it twice.
            std::lock_guard lk(m_);
            std::erase(startend_, key);
        }
        if (Ui* ui = Ui::aktiv()) {
            ui->melde_workspace(ffi::notifications::NSWorkspaceDidLaunchApplicationNotification);
            ui->melde_laufende_apps();
        }
        for (const NeuesFenster& nf : p.fenster)
            spaeter(p.fenster_nach, [pid, nf] { fenster_oeffnen(pid, nf); }, "fenster:" + p.name);
    }, "start:" + p.name);
    // Success means the launch is under way, not that the application already runs.
    return ffi::prozess::Ergebnis{};
}

std::expected<void, std::string> app_starten(std::string_view bundle_oder_name, bool hintergrund) {
    std::lock_guard lk(Welt::sperre());
    Welt* w = Welt::aktiv();
    if (!w) return std::unexpected(std::string("keine Welt aktiv"));
    Installiert* i = w->installiert_mit(bundle_oder_name);
    if (!i) return std::unexpected(fmt::format("Unable to find application named '{}'", bundle_oder_name));
    if (i->startet || laeuft(*w, i->bundle, i->name)) return {};
    // Set before planning, since the event clears it and may run at once. Until then further
    // launches return success without doing anything.
    i->startet = true;
    // The event carries this key rather than the pointer, as the entry may have moved or gone by
    // the time it fires. If it is gone, nothing is launched.
    const std::string schluessel = i->bundle.empty() ? i->name : i->bundle;
    spaeter(i->startdauer, [schluessel, hintergrund] {
        std::int32_t pid = 0;
        bool regulaer = true;
        std::vector<std::pair<NeuesFenster, bool>> fenster;
        {
            std::lock_guard lk2(Welt::sperre());
            Welt* w2 = Welt::aktiv();
            Installiert* i2 = w2 ? w2->installiert_mit(schluessel) : nullptr;
            if (!i2) return;
            i2->startet = false;
            App a;
            a.pid = pid = w2->neue_pid();
            if (!i2->bundle.empty()) a.bundle = i2->bundle;
            a.name = i2->name;
            a.regulaer = regulaer = i2->regulaer;
            // The front of the list is the frontmost application, so a background launch goes to
            // the end.
            if (hintergrund) w2->apps.push_back(a);
            else w2->apps.insert(w2->apps.begin(), a);
            // Positions are worked out now, under the lock, from the main display as it is at this
            // moment; the window events carry finished values.
            fenster = startfenster(*w2, *i2);
        }
        // The workspace announces only regular applications; its list changes for every one.
        if (Ui* ui = Ui::aktiv()) {
            if (regulaer) ui->melde_workspace(ffi::notifications::NSWorkspaceDidLaunchApplicationNotification);
            ui->melde_laufende_apps();
        }
        // Counting from k + 1 puts the first window 100 ms after the launch and the third 300 ms
        // after it.
        for (std::size_t k = 0; k < fenster.size(); ++k)
            spaeter(std::chrono::milliseconds(100) * static_cast<int>(k + 1),
                    [pid, f = fenster[k]] { fenster_oeffnen(pid, f.first, f.second); }, "fenster:" + schluessel);
    }, "start:" + schluessel);
    return {};
}

std::expected<void, std::string> app_beenden(std::string_view bundle) {
    bool regulaer = true;
    {
        std::lock_guard lk(Welt::sperre());
        Welt* w = Welt::aktiv();
        App* a = w ? w->app_mit_bundle(bundle) : nullptr;
        if (!a) return std::unexpected(fmt::format("keine laufende App {}", bundle));
        Installiert* i = w->installiert_mit(bundle);
        // An application that was only running gets an installed entry now, so app_starten can
        // find it again later.
        if (!i) {
            w->installiert.push_back(Installiert{std::string(bundle), a->name, "/Applications/" + a->name + ".app"});
            i = &w->installiert.back();
        }
        // Process id and kind are copied out because `a` points into the list that is erased from
        // below.
        const std::int32_t pid = a->pid;
        regulaer = i->regulaer = a->regulaer;
        // Old frames are dropped first, so the entry describes just this quit. Only windows on the
        // normal level are kept, each with its title, or the lack of one, and its bounds.
        i->zuletzt.clear();
        for (const Fenster& f : w->fenster)
            if (f.pid == pid && f.ebene == EBENE_NORMAL) i->zuletzt.push_back(StartFenster{f.titel, f.bounds, {f.bounds.w, f.bounds.h}});
        // A held window of this application is let go before the windows are erased; afterwards
        // its number could no longer be traced to a process id.
        if (Bedienung* b = Bedienung::aktiv()) {
            if (b->gehalten) {
                const Fenster* g = w->fenster_nr(*b->gehalten);
                if (g && g->pid == pid) b->gehalten.reset();
            }
        }
        std::erase_if(w->fenster, [&](const Fenster& f) { return f.pid == pid; });
        std::erase_if(w->apps, [&](const App& x) { return x.pid == pid; });
    }
    if (Ui* ui = Ui::aktiv()) {
        if (regulaer) ui->melde_workspace(ffi::notifications::NSWorkspaceDidTerminateApplicationNotification);
        ui->melde_laufende_apps();
    }
    return {};
}

}  // namespace sim

namespace ffi::prozess {

namespace {

// A stand-in's whole answer, bounded and delivered as the real runner would: cut at the bound
// (the flag set), and into the file when one is asked for.
std::expected<Ergebnis, std::string> abliefern(std::expected<Ergebnis, std::string> r, const Grenzen& g) {
    if (!r) return r;
    // With a bound of 4, an output of 10 bytes keeps its first 4 and sets the flag, while exactly
    // 4 bytes pass unchanged.
    if (g.ausgabe_max && r->ausgabe.size() > *g.ausgabe_max) {
        r->ausgabe.resize(*g.ausgabe_max);
        r->ausgabe_ueberschritten = true;
    }
    if (g.ausgabe_datei) {
        // A new file only, never through a link (as the real runner opens it).
        const int fd = ::open(g.ausgabe_datei->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // A file that already exists ends here as an error, because of O_EXCL.
        if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
        std::size_t geschrieben = 0;
        // write may accept fewer bytes than offered, so the loop goes on from the bytes already
        // written. An interrupted call is simply repeated.
        while (geschrieben < r->ausgabe.size()) {
            const ssize_t n = ::write(fd, r->ausgabe.data() + geschrieben, r->ausgabe.size() - geschrieben);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Saved first, because close may overwrite errno.
                const int e = errno;
                ::close(fd);
                return std::unexpected(std::string(std::strerror(e)));
            }
            geschrieben += static_cast<std::size_t>(n);
        }
        ::close(fd);
        // Output delivered to the file is not returned a second time in the result.
        r->ausgabe.clear();
    }
    return r;
}

std::expected<Ergebnis, std::string> starte(const std::string& programm, const std::vector<std::string>& argumente,
                                          const Grenzen& grenzen) {
    sim::Prozesse* p = sim::Prozesse::aktiv();
    if (!p) return std::unexpected(std::string("No such file or directory"));
    // Logged before the path is looked at, so calls that cannot be started show up in `aufrufe`
    // too.
    p->protokollieren(sim::Aufruf{programm, argumente});
    if (p->echte.contains(programm)) return sim::echt_ausfuehren(programm, argumente, grenzen);
    if (programm == "/usr/bin/open") return abliefern(p->open(argumente), grenzen);
    if (auto it = p->werkzeuge.find(programm); it != p->werkzeuge.end())
        return abliefern(it->second(argumente, grenzen.zeitlimit), grenzen);
    return std::unexpected(std::string("No such file or directory"));
}

}  // namespace

std::expected<Ergebnis, std::string> ausfuehren(const std::string& programm,
                                                const std::vector<std::string>& argumente) {
    return starte(programm, argumente, {});
}

std::expected<Ergebnis, std::string> ausfuehren(const std::string& programm,
                                                const std::vector<std::string>& argumente,
                                                std::chrono::nanoseconds zeitlimit) {
    return starte(programm, argumente, Grenzen{zeitlimit, std::nullopt, std::nullopt});
}

std::expected<Ergebnis, std::string> ausfuehren(const std::string& programm,
                                                const std::vector<std::string>& argumente,
                                                const Grenzen& grenzen) {
    return starte(programm, argumente, grenzen);
}

std::expected<std::int32_t, std::string> starten_abgeloest(const std::string& programm,
                                                           const std::vector<std::string>& argumente) {
    sim::Prozesse* p = sim::Prozesse::aktiv();
    if (!p) return std::unexpected(std::string("No such file or directory"));
    p->protokollieren(sim::Aufruf{programm, argumente});
    if (p->echte.contains(programm)) {
        auto pid = sim::echt_abgeloest(programm, argumente);
        // Only a start that succeeded is noted, since a failed one leaves no process to reap.
        if (pid) p->abgeloest(*pid);
        return pid;
    }
    // Only `werkzeuge` is asked here; the built-in "open" is not available for detached starts.
    if (auto it = p->werkzeuge.find(programm); it != p->werkzeuge.end()) {
        // A stand-in runs to its end at once; its outcome is not the caller's business.
        (void)it->second(argumente, std::nullopt);
        // A fixed id that is not entered in `abgeloeste`, as there is no real process behind it.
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
    // The flag is copied under the toolkit's lock, which is free again before stop_main_loop is
    // called.
    if (sim::Ui* u = sim::Ui::aktiv()) {
        std::lock_guard lk(u->sperre());
        beendet = u->beendet;
    }
    // Has to come before the throw, which leaves this function for good: callers never get control
    // back in the normal way.
    if (!beendet) ffi::stop_main_loop();
    // The simulated program ends; its thread is unwound as at the runtime's shutdown.
    throw ffi::Abbruch{};
}

}  // namespace ffi::prozess
