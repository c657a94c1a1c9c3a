// The simulated toolkit (see ui.h) and the port functions of src/ffi/ui.h and
// src/ffi/notifications.h that it backs.
#include "sim/ui.h"

#include <algorithm>
#include <atomic>
#include <deque>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/aktiv_noetig.h"
#include "ffi/sitzung.h"
#include "sim/eigene_fenster.h"
#include "sim/laufzeit.h"
#include "sim/welt.h"

namespace sim {

namespace {
// The toolkit the port functions act on, null while no Ui::Aktiv is alive. Atomic because the
// driver and the program's threads both read it.
std::atomic<Ui*> g_ui{nullptr};
}

struct Ui::Innen {
    // One counter for menus, entries and bitmaps, so no two of them share a handle. It starts at 1
    // because a handle of 0 means "none" throughout.
    std::uint64_t naechster = 1;
    // Answers given but not yet taken, as button name and optional text, oldest first. An empty
    // button name picks the alert's last button.
    std::deque<std::pair<std::string, std::optional<std::string>>> antworten;
    bool wartet = false;  // an alert waits in the nested main loop for an answer
    std::size_t offen = 0;  // alerts currently shown
};

Ui::Ui() : innen(new Innen) {}
Ui::~Ui() { delete innen; }

Ui* Ui::aktiv() { return g_ui.load(); }
// Remembers the toolkit that was active before, so these guards can be nested; they have to be
// destroyed in the reverse order of their creation for the right one to come back.
Ui::Aktiv::Aktiv(Ui& u) : vorher_(g_ui.exchange(&u)) {}
Ui::Aktiv::~Aktiv() { g_ui.store(vorher_); }

namespace {

// The endings are tried with and without the blank before them. For "Profil speichern …" the first
// one leaves "Profil speichern", which matches; for a title without that blank the second does.
// Only the menu's title may carry the extra ellipsis, not the wanted text.
bool titel_passt(const std::string& titel, const std::string& gesucht) {
    if (titel == gesucht) return true;
    // "Profil speichern …" may be written without its ellipsis.
    for (std::string_view ende : {" …", "…", " ...", "..."}) {
        if (titel.size() > ende.size() && titel.ends_with(ende) &&
            titel.substr(0, titel.size() - ende.size()) == gesucht)
            return true;
    }
    return false;
}

// Calls the menu's delegate, outside the lock.
void delegat_fragen(Ui& u, std::uint64_t menue) {
    std::function<void(ffi::appkit::Menue)> d;
    {
        // The delegate is copied out because it usually changes the very menu it hangs on through
        // the port functions, and other threads must be able to take the lock while it runs.
        std::lock_guard lk(u.sperre());
        auto it = u.menues.find(menue);
        if (it != u.menues.end()) d = it->second.delegat;
    }
    if (d) d(ffi::appkit::Menue{menue});
}

// Handle of the status item's menu, 0 when there is no status item.
std::uint64_t wurzel(const Ui& u) {
    std::lock_guard lk(u.sperre());
    return u.status_item ? u.status_item->menue : 0;
}

// The caller holds the toolkit's lock. Hidden entries are listed as well and marked as such,
// unlike in menue_zeilen; an unknown menu gives an empty array.
void menue_json(const Ui& u, std::uint64_t menue, nlohmann::json& aus) {
    aus = nlohmann::json::array();
    auto it = u.menues.find(menue);
    if (it == u.menues.end()) return;
    for (auto h : it->second.items) {
        const auto& e = u.eintraege.at(h);
        if (e.trenner) {
            aus.push_back({{"trenner", true}});
            continue;
        }
        nlohmann::json j = {{"titel", e.titel},     {"an", e.an},        {"versteckt", e.versteckt},
                            {"haken", e.zustand == 1}, {"aktion", e.selektor}, {"tag", e.tag}};
        if (!e.tipp.empty()) j["tipp"] = e.tipp;
        if (e.objekt) j["objekt"] = *e.objekt;
        if (!e.taste.empty()) {
            j["taste"] = e.taste;
            j["maske"] = e.maske;
        }
        // The subscript creates the key with null, which the recursive call turns into an array
        // before filling it.
        if (e.untermenue) menue_json(u, e.untermenue, j["untermenue"]);
        aus.push_back(std::move(j));
    }
}

// The caller holds the lock. Lines are indented by two blanks plus four per level, then two
// columns for the tick: a ticked entry one level down starts with six blanks and "✓ ". A disabled
// title stands in brackets, and submenus are followed only if tief is set.
void menue_zeilen(const Ui& u, std::uint64_t menue, bool tief, int ebene, std::string& aus) {
    auto it = u.menues.find(menue);
    if (it == u.menues.end()) return;
    const std::string einzug(static_cast<std::size_t>(2 + 4 * ebene), ' ');
    for (auto h : it->second.items) {
        const auto& e = u.eintraege.at(h);
        if (e.trenner) {
            aus += einzug + "  ――――――――\n";
            continue;
        }
        if (e.versteckt) continue;
        std::string t = e.an ? e.titel : "[" + e.titel + "]";
        if (e.untermenue) t += " ▸";
        aus += einzug + (e.zustand == 1 ? "✓ " : "  ") + t + "\n";
        if (tief && e.untermenue) menue_zeilen(u, e.untermenue, tief, ebene + 1, aus);
    }
}

}  // namespace

// Returns at once; the click itself runs later on the main thread, and the caller follows it
// through the shared Auswahl. An error is reported there with fertig set, never by an exception.
std::shared_ptr<Auswahl> Ui::waehle(std::vector<std::string> titel) {
    auto a = std::make_shared<Auswahl>();
    // The posted block would otherwise run inside the alert's nested main loop and start an action
    // while the alert is still open.
    if (alert_offen()) {
        a->fehler = "ein Hinweis ist offen und muss erst beantwortet werden";
        a->fertig = true;
        return a;
    }
    if (std::lock_guard lk(m_); beendet) {
        a->fehler = "Kavolind läuft nicht mehr";
        a->fertig = true;
        return a;
    }
    ffi::run_on_main([a, titel = std::move(titel)] {
        // Also when the action ends the program and its thread is unwound.
        struct Fertig {
            // terminate leaves the action by throwing ffi::Abbruch, which skips the assignment
            // after the call. The destructor still sets fertig, so whoever waits for the result
            // does not wait forever.
            std::shared_ptr<Auswahl> a;
            ~Fertig() { a->fertig = true; }
        } fertig_am_ende{a};
        Ui* u = Ui::aktiv();
        auto fehler = [&](std::string f) {
            a->fehler = std::move(f);
            a->fertig = true;
        };
        if (!u) return fehler("keine Oberfläche aktiv");
        std::uint64_t menue = wurzel(*u);
        if (!menue) return fehler("kein Statusmenü");
        // As when a user opens the menu, the delegate gets the chance to rebuild the entries
        // before they are searched. The same happens below for each submenu on the path.
        delegat_fragen(*u, menue);
        std::string pfad;
        for (std::size_t i = 0; i < titel.size(); ++i) {
            std::optional<UiEintrag> gefunden;
            std::uint64_t handle = 0;
            {
                std::lock_guard lk(u->sperre());
                for (auto h : u->menues[menue].items) {
                    const auto& e = u->eintraege.at(h);
                    if (!e.trenner && !e.versteckt && titel_passt(e.titel, titel[i])) {
                        // A copy, because the action may rebuild the menu and erase the entry
                        // while its own target is still running. Of several entries with the same
                        // title the first visible one is taken.
                        gefunden = e;
                        handle = h;
                        break;
                    }
                }
            }
            // The path so far, used in the error texts: for the titles "Profile" and "Büro" a
            // failure in the second step names "Profile ▸ Büro".
            pfad += (pfad.empty() ? "" : " ▸ ") + titel[i];
            if (!gefunden) return fehler(fmt::format("Menüeintrag „{}“ gibt es nicht", pfad));
            if (!gefunden->an) return fehler(fmt::format("Menüeintrag „{}“ ist ausgegraut", pfad));
            // Every title but the last has to lead into a submenu; the last has to be an entry
            // with an action of its own.
            if (i + 1 < titel.size()) {
                if (!gefunden->untermenue)
                    return fehler(fmt::format("Menüeintrag „{}“ hat kein Untermenü", pfad));
                menue = gefunden->untermenue;
                delegat_fragen(*u, menue);
                continue;
            }
            if (gefunden->untermenue)
                return fehler(fmt::format("„{}“ öffnet nur ein Untermenü", pfad));
            if (gefunden->selektor.empty() || !gefunden->ziel)
                return fehler(fmt::format("Menüeintrag „{}“ hat keine Aktion", pfad));
            // Set before the call because an action that shows an alert does not return until that
            // alert is answered. Until then the caller sees begonnen without fertig and knows that
            // it may have to answer.
            a->begonnen = true;
            // Called without the lock: the action uses the port itself and may enter a nested main
            // loop, in which other threads need the toolkit.
            gefunden->ziel(gefunden->selektor, ffi::appkit::Eintrag{handle});
            a->fertig = true;
            return;
        }
        // Reached only for an empty list of titles, since the last title returns from inside the
        // loop in every case.
        fehler("kein Menüeintrag genannt");
    });
    return a;
}

// Runs the root menu's delegate without choosing anything, so that a following menue_text or
// als_json shows fresh entries. Submenu delegates are not asked. After the program has quit it
// counts as done at once.
std::shared_ptr<Auswahl> Ui::oeffne() {
    auto a = std::make_shared<Auswahl>();
    if (std::lock_guard lk(m_); beendet) {
        a->begonnen = a->fertig = true;
        return a;
    }
    ffi::run_on_main([a] {
        if (Ui* u = Ui::aktiv()) {
            if (auto m = wurzel(*u)) delegat_fragen(*u, m);
        }
        a->begonnen = a->fertig = true;
    });
    return a;
}

// An answer may come before its alert: it then stays in the queue, and run_modal takes it without
// waiting.
void Ui::antworten(std::string knopf, std::optional<std::string> text) {
    std::lock_guard lk(m_);
    innen->antworten.emplace_back(std::move(knopf), std::move(text));
    if (innen->wartet) {
        // The nested loop must be stopped from the main thread, hence the posted block. It looks
        // up the active toolkit anew when it runs instead of holding on to this one.
        ffi::run_on_main([] {
            Ui* u = Ui::aktiv();
            if (!u) return;
            bool stop = false;
            {
                std::lock_guard lk(u->sperre());
                // Checked again because things may have changed since posting. Two quick answers
                // to one alert post two blocks: the first clears wartet and stops the loop, the
                // second finds nothing waiting. Without the check it would stop the program's own
                // main loop.
                if (u->innen->wartet && !u->innen->antworten.empty()) {
                    u->innen->wartet = false;
                    stop = true;
                }
            }
            if (stop) ffi::stop_main_loop();  // ends the alert's nested loop
        });
    }
}

bool Ui::alert_offen() const {
    std::lock_guard lk(m_);
    return innen->offen > 0;
}

std::size_t Ui::offene_antworten() const {
    std::lock_guard lk(m_);
    return innen->antworten.size();
}

// Hands a distributed notification to its observers as the system would: at once if the program is
// in front or the observer asked for immediate delivery, otherwise dropped or held back until
// zurueckgehaltene_zustellen, depending on the observer's choice.
void Ui::melde_distributed(std::string_view name) {
    using ffi::notifications::Unterdrueckung;
    // Asked before m_ is taken, because programm_vorn takes the world's lock and prozess_weg takes
    // the world's lock first and m_ second. The opposite order here could deadlock.
    const bool aktiv = programm_vorn();
    std::vector<ffi::notifications::Handler> hs;
    {
        std::lock_guard lk(m_);
        auto it = distributed.find(name);
        if (it == distributed.end()) return;
        for (std::size_t i = 0; i < it->second.size(); ++i) {
            const VerteilterBeobachter& b = it->second[i];
            if (aktiv || b.unterdrueckung == Unterdrueckung::SofortZustellen) {
                hs.push_back(b.handler);
                continue;
            }
            if (b.unterdrueckung == Unterdrueckung::Verwerfen) continue;
            // Name and position identify the observer. This holds because observers are only
            // appended, and prozess_weg clears both lists together.
            const std::pair<std::string, std::size_t> eintrag{std::string(name), i};
            // Three posts while the program is in the background leave one entry for a coalescing
            // observer, but three for one whose notifications are merely held.
            if (b.unterdrueckung == Unterdrueckung::Zusammenfassen &&
                std::ranges::find(zurueckgehalten, eintrag) != zurueckgehalten.end())
                continue;
            zurueckgehalten.push_back(eintrag);
        }
    }
    // Posted after the lock is released, and to the main thread, where the program's handlers run.
    for (auto& h : hs) ffi::run_on_main(h);
}

// Delivers what was held back in the order of arrival. The list is emptied under the same lock
// that reads it, so a notification arriving meanwhile is kept for the next activation and none is
// delivered twice.
void Ui::zurueckgehaltene_zustellen() {
    std::vector<ffi::notifications::Handler> hs;
    {
        std::lock_guard lk(m_);
        for (const auto& [name, i] : zurueckgehalten)
            if (auto it = distributed.find(name); it != distributed.end() && i < it->second.size())
                hs.push_back(it->second[i].handler);
        zurueckgehalten.clear();
    }
    for (auto& h : hs) ffi::run_on_main(h);
}

// The frontmost application is the first one in the world's list that takes part in the workspace;
// entries before it without im_workspace are passed over. Only that one is compared with the
// program's pid.
bool Ui::programm_vorn() {
    std::lock_guard lk(Welt::sperre());
    Welt* w = Welt::aktiv();
    if (!w) return false;
    for (const App& a : w->apps)
        if (a.im_workspace) return a.pid == ffi::sitzung::eigene_pid();
    return false;
}

void Ui::melde_workspace(std::string_view name) {
    std::vector<ffi::notifications::Handler> hs;
    {
        std::lock_guard lk(m_);
        if (auto it = workspace.find(name); it != workspace.end()) hs = it->second;
    }
    for (auto& h : hs) ffi::run_on_main(h);
}

void Ui::melde_laufende_apps() {
    std::vector<ffi::notifications::Handler> hs;
    {
        std::lock_guard lk(m_);
        hs = laufende_apps_beobachter;
    }
    for (auto& h : hs) ffi::run_on_main(h);
}

// The list is copied under the lock, while the callbacks run later on the main thread, each with
// the user pointer it was registered with. That pointer has to stay valid until then.
void Ui::rekonfiguration(std::uint32_t display, std::uint32_t flags) {
    std::vector<std::pair<ffi::cg::ReconfigurationCallback, void*>> cbs;
    {
        std::lock_guard lk(m_);
        cbs = rekonfig;
    }
    for (auto [cb, user] : cbs) ffi::run_on_main([cb, user, display, flags] { cb(display, flags, user); });
}

// Clears what ends with a process, so that the program can be started again on the same Ui. The
// records for the test (alerts, opened URLs, failures) and answers not yet used stay.
void Ui::prozess_weg() {
    // World first, toolkit second: other code that needs both locks has to keep to this order.
    std::lock_guard welt_lk(Welt::sperre());
    std::lock_guard lk(m_);
    if (Welt* w = Welt::aktiv()) {
        const auto pid = ffi::sitzung::eigene_pid();
        std::erase_if(w->fenster, [&](const Fenster& f) { return f.pid == pid; });
    }
    beendet = false;
    aktivierungsrichtlinie = 0;
    menues.clear();
    eintraege.clear();
    bitmaps.clear();
    status_item.reset();
    distributed.clear();
    // Must go together with distributed, since its entries are positions in those lists and would
    // point at the next process's observers.
    zurueckgehalten.clear();
    workspace.clear();
    laufende_apps_beobachter.clear();
    rekonfig.clear();
    hotkeys.handler.clear();
    hotkeys.registriert.clear();
    hotkeys.ereignisse.clear();
    // Handles stay unique across processes: the counters go on.
    const auto fenster_naechster = fenster.naechster;
    fenster = Programmfenster{};
    fenster.naechster = fenster_naechster;
    panels.panels.clear();
    panels.ansichten.clear();
    // Counted up rather than reset, so that a reader comparing it with an earlier value notices
    // that the panels are gone.
    ++panels.aenderungen;
    innen->wartet = false;
    // An alert that was open when the program ended was unwound inside run_modal and did not reach
    // its decrement. Left as it was, the count would make waehle refuse every choice in the next
    // process.
    innen->offen = 0;
}

std::string Ui::menue_text(bool tief) const {
    // menueleiste takes m_ again on the same thread, so m_ has to be a recursive mutex; als_json
    // relies on that too. No delegate is asked here: the text shows the entries as last built.
    std::lock_guard lk(m_);
    std::string aus = menueleiste() + "\n";
    if (status_item) menue_zeilen(*this, status_item->menue, tief, 0, aus);
    return aus;
}

// A handle of 0 means the status item's menu. Hidden entries are included, and a separator gives
// "―", so positions match those in the menu.
std::vector<std::string> Ui::titel(std::uint64_t menue) const {
    std::lock_guard lk(m_);
    if (!menue && status_item) menue = status_item->menue;
    std::vector<std::string> aus;
    auto it = menues.find(menue);
    if (it == menues.end()) return aus;
    for (auto h : it->second.items) {
        const auto& e = eintraege.at(h);
        aus.push_back(e.trenner ? "―" : e.titel);
    }
    return aus;
}

// Follows the titles like waehle, but asks no delegate and also finds hidden and greyed-out
// entries. Null for an empty path. The result points into eintraege and is valid only as long as
// that entry exists, so it must not be kept across a rebuild of the menu.
const UiEintrag* Ui::finde(const std::vector<std::string>& titel) const {
    std::lock_guard lk(m_);
    std::uint64_t menue = status_item ? status_item->menue : 0;
    const UiEintrag* treffer = nullptr;
    for (std::size_t i = 0; i < titel.size(); ++i) {
        auto it = menues.find(menue);
        if (it == menues.end()) return nullptr;
        treffer = nullptr;
        for (auto h : it->second.items) {
            const auto& e = eintraege.at(h);
            if (!e.trenner && titel_passt(e.titel, titel[i])) {
                treffer = &e;
                break;
            }
        }
        if (!treffer) return nullptr;
        // 0 for an entry without a submenu. No menu has that handle, so a longer path ends with
        // null in the next round.
        menue = treffer->untermenue;
    }
    return treffer;
}

nlohmann::json Ui::als_json() const {
    std::lock_guard lk(m_);
    nlohmann::json j;
    j["menueleiste"] = menueleiste();
    if (status_item) menue_json(*this, status_item->menue, j["menue"]);
    j["alerts"] = nlohmann::json::array();
    for (const auto& a : alerts) {
        nlohmann::json x = {{"nachricht", a.alert.nachricht}, {"info", a.alert.info},
                            {"knoepfe", a.alert.knoepfe}, {"gewaehlt", a.gewaehlt}};
        // An alert still open has no answer yet: its text is missing and gewaehlt is empty.
        if (a.antwort) x["text"] = a.antwort->text;
        j["alerts"].push_back(std::move(x));
    }
    j["geoeffnet"] = geoeffnet;
    j["beendet"] = beendet;
    return j;
}

std::string Ui::menueleiste() const {
    std::lock_guard lk(m_);
    if (!status_item) return "(kein Statussymbol)";
    // A picture takes precedence over the title, which then does not show at all.
    std::string t = status_item->bild ? "[Glyphe]" : status_item->titel;
    if (status_item->gedimmt) t += " (gedimmt)";
    return t;
}

}  // namespace sim

// ---------------------------------------------------------------------------------------------
// The port.

namespace ffi::appkit {

namespace {

constexpr CGSize ALERT_GROESSE{420, 180};

// A toolkit call: needs the active toolkit (sim/aktiv_noetig.h).
template <class F>
void mit_ui(F&& f, std::source_location ort = std::source_location::current()) {
    // The default argument for ort is evaluated where the caller stands, so the name recorded
    // below is that of the port function and not of this helper.
    sim::Ui& u = sim::aktive_ui(ort);
    // Only the program's threads count: a test's driver sets the stage from outside.
    const bool falsch = sim::Laufzeit::im_simulierten_thread() && !ffi::is_main_thread();
    std::lock_guard lk(u.sperre());
    // The call is only noted, and still carried out. The function runs under the lock, so it must
    // not call delegates, targets or handlers.
    if (falsch) u.nicht_auf_hauptthread.emplace_back(ort.function_name());
    f(u);
}

// A Foundation call that any thread may make (NSBundle is thread-safe): no main-thread check.
template <class F>
void mit_ui_jeder_faden(F&& f, std::source_location ort = std::source_location::current()) {
    sim::Ui& u = sim::aktive_ui(ort);
    std::lock_guard lk(u.sperre());
    f(u);
}

// Null for an unknown handle, as in menue below. The pointer is good only while the caller holds
// the lock.
sim::UiEintrag* eintrag(sim::Ui& u, Eintrag e) {
    auto it = u.eintraege.find(e.handle);
    return it == u.eintraege.end() ? nullptr : &it->second;
}
sim::UiMenue* menue(sim::Ui& u, Menue m) {
    auto it = u.menues.find(m.handle);
    return it == u.menues.end() ? nullptr : &it->second;
}

template <class F>
void mit_eintrag(Eintrag e, F&& f, std::source_location ort = std::source_location::current()) {
    // A handle without an entry makes the call do nothing, so the getters below then return 0 or
    // no value. ort is passed on so that a call from the wrong thread is recorded under the
    // setter's name.
    mit_ui(
        [&](sim::Ui& u) {
            if (auto* x = eintrag(u, e)) f(*x);
        },
        ort);
}

}  // namespace

void set_activation_policy(int policy) {
    mit_ui([&](sim::Ui& u) { u.aktivierungsrichtlinie = policy; });
}

// The program becomes active: distributed notifications held back for it arrive now.
void activate_ignoring_other_apps() {
    mit_ui([&](sim::Ui& u) { ++u.aktivierungen; });
    // Outside mit_ui, so that the lock is free again when the handlers are posted.
    if (auto* u = sim::Ui::aktiv()) u->zurueckgehaltene_zustellen();
}

// On a Mac the process exits: its status item goes away and none of its threads runs again.
// The simulated runtime unwinds every thread of the program, this one included.
void terminate() {
    bool haengt = false;
    mit_ui([&](sim::Ui& u) {
        haengt = u.beenden_haengt;
        // Leaves before anything is changed: a program that hangs while quitting keeps its status
        // item and does not count as ended.
        if (haengt) return;
        u.beendet = true;
        u.status_item.reset();
    });
    if (haengt) {
        while (true) ffi::sleep(std::chrono::hours(1));
    }
    ffi::stop_main_loop();
    if (sim::Laufzeit* rt = sim::Laufzeit::aktiv()) {
        rt->programm_beenden();
        // Unwinds the calling thread, so code after terminate does not run there. A test that
        // calls from its own thread gets a normal return instead.
        if (sim::Laufzeit::im_simulierten_thread()) throw ffi::Abbruch{};
    }
}

Menue menue_neu(std::string_view titel) {
    Menue m;
    mit_ui([&](sim::Ui& u) {
        m.handle = u.innen->naechster++;
        u.menues[m.handle].titel = std::string(titel);
    });
    return m;
}

void menue_set_autoenables_items(Menue m, bool an) {
    mit_ui([&](sim::Ui& u) {
        if (auto* x = menue(u, m)) x->autoenables = an;
    });
}

void menue_set_delegate(Menue m, std::function<void(Menue)> d) {
    mit_ui([&](sim::Ui& u) {
        if (auto* x = menue(u, m)) x->delegat = std::move(d);
    });
}

void menue_add_item(Menue m, Eintrag e) {
    mit_ui([&](sim::Ui& u) {
        // Only the handle is stored, and the same entry may stand in several menus. Both sides
        // must exist; otherwise nothing is added, which keeps each stored handle resolvable when
        // the menu is read.
        if (auto* x = menue(u, m); x && eintrag(u, e)) x->items.push_back(e.handle);
    });
}

void menue_add_separator(Menue m) {
    mit_ui([&](sim::Ui& u) {
        auto* x = menue(u, m);
        if (!x) return;
        auto h = u.innen->naechster++;
        u.eintraege[h].trenner = true;
        u.eintraege[h].an = false;
        x->items.push_back(h);
    });
}

void menue_remove_all_items(Menue m) {
    mit_ui([&](sim::Ui& u) {
        auto* x = menue(u, m);
        if (!x) return;
        // The items are released with the menu's hold on them, and with them the submenus only
        // they held: a menu rebuilt each time it opens keeps the same number of them.
        auto weg = std::move(x->items);
        // The menu has to be empty before the search below, or its own old list would count as
        // still holding the entries.
        x->items.clear();
        // A work list instead of recursion. If the menu held entry 5 with submenu 7, and 7 holds 8
        // and 9, then 5 is erased first; nothing else opens 7, so 8 and 9 join the list and menu 7
        // goes. They are erased in the next two rounds.
        while (!weg.empty()) {
            const auto h = weg.back();
            weg.pop_back();
            auto e = u.eintraege.find(h);
            if (e == u.eintraege.end()) continue;
            const auto gehalten = [&](auto&& passt) {
                return std::ranges::any_of(u.menues, [&](const auto& mm) { return std::ranges::any_of(mm.second.items, passt); });
            };
            // Another menu, or this one's submenu still waiting to be removed, may hold the same
            // entry; it is then kept.
            if (gehalten([&](std::uint64_t i) { return i == h; })) continue;
            const auto sub = e->second.untermenue;
            u.eintraege.erase(e);
            // The status item holds its menu directly, without an entry, so the search below would
            // not find that hold.
            if (!sub || (u.status_item && u.status_item->menue == sub)) continue;
            if (gehalten([&](std::uint64_t i) {
                    auto o = u.eintraege.find(i);
                    return o != u.eintraege.end() && o->second.untermenue == sub;
                }))
                continue;
            if (auto sm = u.menues.find(sub); sm != u.menues.end()) {
                // The submenu's handles are saved before it is erased; once it is gone, its
                // entries no longer count as held.
                weg.insert(weg.end(), sm->second.items.begin(), sm->second.items.end());
                u.menues.erase(sm);
            }
        }
    });
}


// The new entry belongs to no menu until menue_add_item. Clearing a menu releases only what that
// menu held, so an entry that was never added stays in eintraege until the process goes.
Eintrag eintrag_neu(std::string_view titel, std::string_view selektor, std::string_view taste) {
    Eintrag e;
    mit_ui([&](sim::Ui& u) {
        e.handle = u.innen->naechster++;
        auto& x = u.eintraege[e.handle];
        x.titel = std::string(titel);
        x.selektor = std::string(selektor);
        x.taste = std::string(taste);
    });
    return e;
}

// Called by waehle with the entry's selector. An entry needs both a selector and a target to be
// chosen.
void eintrag_set_target(Eintrag e, Ziel ziel) {
    mit_eintrag(e, [&](sim::UiEintrag& x) { x.ziel = std::move(ziel); });
}
void eintrag_set_title(Eintrag e, std::string_view titel) {
    mit_eintrag(e, [&](sim::UiEintrag& x) { x.titel = std::string(titel); });
}
void eintrag_set_tag(Eintrag e, std::int64_t tag) {
    mit_eintrag(e, [&](sim::UiEintrag& x) { x.tag = tag; });
}
std::int64_t eintrag_tag(Eintrag e) {
    std::int64_t t = 0;
    mit_eintrag(e, [&](sim::UiEintrag& x) { t = x.tag; });
    return t;
}
void eintrag_set_represented_object(Eintrag e, std::optional<std::string> objekt) {
    mit_eintrag(e, [&](sim::UiEintrag& x) { x.objekt = std::move(objekt); });
}
std::optional<std::string> eintrag_represented_object(Eintrag e) {
    std::optional<std::string> o;
    mit_eintrag(e, [&](sim::UiEintrag& x) { o = x.objekt; });
    return o;
}
void eintrag_set_key_equivalent_modifier_mask(Eintrag e, std::uint64_t maske) {
    mit_eintrag(e, [&](sim::UiEintrag& x) { x.maske = maske; });
}
void eintrag_set_state(Eintrag e, int zustand) {
    mit_eintrag(e, [&](sim::UiEintrag& x) { x.zustand = zustand; });
}
void eintrag_set_enabled(Eintrag e, bool an) {
    mit_eintrag(e, [&](sim::UiEintrag& x) { x.an = an; });
}
void eintrag_set_hidden(Eintrag e, bool versteckt) {
    mit_eintrag(e, [&](sim::UiEintrag& x) { x.versteckt = versteckt; });
}
void eintrag_set_tool_tip(Eintrag e, std::string_view text) {
    mit_eintrag(e, [&](sim::UiEintrag& x) { x.tipp = std::string(text); });
}
void eintrag_set_submenu(Eintrag e, Menue m) {
    mit_eintrag(e, [&](sim::UiEintrag& x) { x.untermenue = m.handle; });
}

std::optional<BildRep> bitmap_rep_aus_png(std::string_view png) {
    auto* u = &sim::aktive_ui();
    // Simulated failure: the program sees the same empty result as for data that cannot be
    // decoded.
    if (u->bilder_unlesbar) return std::nullopt;
    auto b = sim::png_lesen(png);
    if (!b) return std::nullopt;
    // Taken only after decoding, so that other threads are not held up by it.
    std::lock_guard lk(u->sperre());
    BildRep r{u->innen->naechster++};
    u->bitmaps[r.handle] = std::move(*b);
    return r;
}

StatusItem status_item_create(double laenge) {
    StatusItem s;
    mit_ui([&](sim::Ui& u) {
        // There is one status item at a time: creating another replaces it with a fresh one
        // without picture, title or menu. Its handle is therefore a fixed 1.
        u.status_item = sim::UiStatusItem{};
        u.status_item->laenge = laenge;
        s.handle = 1;
    });
    return s;
}

void status_item_set_image(StatusItem s, const Bild& bild) {
    if (!s) return;
    mit_ui([&](sim::Ui& u) {
        if (!u.status_item) return;
        // One unknown representation is enough to refuse the whole picture; the previous one then
        // stays.
        for (auto& [rep, _] : bild.reps)
            if (!u.bitmaps.contains(rep.handle)) return;  // not one of ours: not drawable
        u.status_item->bild = bild;
    });
}

void status_item_set_title(StatusItem s, std::string_view titel) {
    if (!s) return;
    mit_ui([&](sim::Ui& u) {
        if (u.status_item) u.status_item->titel = std::string(titel);
    });
}

void status_item_set_menu(StatusItem s, Menue m) {
    if (!s) return;
    mit_ui([&](sim::Ui& u) {
        if (u.status_item) u.status_item->menue = m.handle;
    });
}

void status_item_set_appears_disabled(StatusItem s, bool gedimmt) {
    if (!s) return;
    mit_ui([&](sim::Ui& u) {
        if (u.status_item) u.status_item->gedimmt = gedimmt;
    });
}

// Shows the alert and blocks until an answer is there, while a nested main loop keeps the
// program's other main-thread work going. The result carries the button's code and the accessory's
// text.
AlertAntwort run_modal(const Alert& a) {
    auto zubehoer_text = [&] {
        if (auto* t = std::get_if<TextFeld>(&a.zubehoer)) return t->wert;
        if (auto* c = std::get_if<ComboBox>(&a.zubehoer)) return c->wert;
        return std::string();
    };
    // The code of the last button, used when the answer names none or an unknown one. Codes count
    // up from NSAlertFirstButtonReturn, which is 1000: three buttons give 1002, an alert without
    // buttons gives 1000.
    const long letzter = NSAlertFirstButtonReturn + static_cast<long>(a.knoepfe.empty() ? 0 : a.knoepfe.size() - 1);
    auto* u = &sim::aktive_ui();
    std::size_t nr;
    // While open the alert is a window of the program at the modal panels' level.
    const std::uint32_t fenster =
        sim::eigenes_fenster_zeigen(0, sim::mittig_auf_hauptdisplay(ALERT_GROESSE), sim::EBENE_MODAL, "");
    {
        std::lock_guard lk(u->sperre());
        u->alerts.push_back({ffi::mono_now(), a, std::nullopt, ""});
        // An index and not a reference, because another alert opened during the nested loop
        // appends to the list and may move its elements.
        nr = u->alerts.size() - 1;
        ++u->innen->offen;
    }
    std::pair<std::string, std::optional<std::string>> antwort;
    for (;;) {
        {
            std::lock_guard lk(u->sperre());
            if (!u->innen->antworten.empty()) {
                antwort = std::move(u->innen->antworten.front());
                u->innen->antworten.pop_front();
                u->innen->wartet = false;
                break;
            }
            // Set under the same lock as the look at the queue. An answer thus either is already
            // found above or sees wartet and posts the block that ends the loop; none can slip in
            // between.
            u->innen->wartet = true;
        }
        // Coming back does not prove that an answer is there, so the queue is examined again each
        // time.
        ffi::run_main_loop();  // the alert's nested loop, ended by an answer
    }
    sim::eigenes_fenster_weg(fenster);
    std::lock_guard lk(u->sperre());
    // Without a text in the answer the accessory keeps what the program had put into it, as if the
    // user had left the field alone.
    AlertAntwort aus{letzter, antwort.second ? *antwort.second : zubehoer_text()};
    if (std::holds_alternative<std::monostate>(a.zubehoer)) aus.text.clear();
    std::string gewaehlt = a.knoepfe.empty() ? "" : a.knoepfe.back();
    // An unknown button name is recorded as a failure, yet the alert still closes with its last
    // button, so the program can go on.
    if (!antwort.first.empty()) {
        auto it = std::find(a.knoepfe.begin(), a.knoepfe.end(), antwort.first);
        if (it == a.knoepfe.end()) {
            u->fehler.push_back(fmt::format("Knopf „{}“ gibt es im Hinweis „{}“ nicht", antwort.first,
                                            a.nachricht));
        } else {
            // With the buttons "Speichern" and "Abbrechen", the answer "Abbrechen" is at position
            // 1 and gives 1001.
            aus.knopf = NSAlertFirstButtonReturn + (it - a.knoepfe.begin());
            gewaehlt = *it;
        }
    }
    u->alerts[nr].antwort = aus;
    u->alerts[nr].gewaehlt = gewaehlt;
    --u->innen->offen;
    return aus;
}

bool workspace_open_url(std::string_view url) {
    bool ok = false;
    mit_ui([&](sim::Ui& u) {
        // The address is only recorded for the test to look at; nothing is opened, and the program
        // is told that it worked.
        u.geoeffnet.emplace_back(url);
        ok = true;
    });
    return ok;
}

std::optional<std::string> executable_path() {
    std::optional<std::string> p;
    mit_ui_jeder_faden([&](sim::Ui& u) { p = u.programmpfad; });
    return p;
}

}  // namespace ffi::appkit

namespace ffi::notifications {

void distributed_observe(std::string_view name, Unterdrueckung unterdrueckung, Handler h) {
    sim::Ui& u = sim::aktive_ui();
    std::lock_guard lk(u.sperre());
    // Appending keeps the positions of earlier observers, on which the held-back notifications
    // depend.
    u.distributed[std::string(name)].push_back({unterdrueckung, std::move(h)});
}

void workspace_observe(std::string_view name, Handler h) {
    sim::Ui& u = sim::aktive_ui();
    std::lock_guard lk(u.sperre());
    u.workspace[std::string(name)].push_back(std::move(h));
}

void running_applications_observe(Handler h) {
    sim::Ui& u = sim::aktive_ui();
    std::lock_guard lk(u.sperre());
    u.laufende_apps_beobachter.push_back(std::move(h));
}

}  // namespace ffi::notifications

namespace ffi::cg {

std::int32_t display_register_reconfiguration_callback(ReconfigurationCallback cb, void* user) {
    sim::Ui& u = sim::aktive_ui();
    std::lock_guard lk(u.sperre());
    // The user pointer is stored as it is and handed back with each change, so the registering
    // side must keep its target alive as long as the callback is registered. 0 is the success
    // code.
    u.rekonfig.emplace_back(cb, user);
    return 0;
}

}  // namespace ffi::cg

// The frontmost application is the world's first application.
#include "sim/welt.h"

namespace ffi::appkit {

std::optional<VorderApp> frontmost_application() {
    std::lock_guard lk(sim::Welt::sperre());
    // Applications outside the workspace are skipped, by the same rule as in programm_vorn; the
    // two must agree on which application is in front.
    for (const auto& a : sim::aktive_welt().apps)
        if (a.im_workspace) return VorderApp{a.pid, a.bundle, a.name};
    return std::nullopt;
}

}  // namespace ffi::appkit
