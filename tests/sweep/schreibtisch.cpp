/*
 * Draws a whole simulated desk from pseudo-random streams that depend only on the seed, so a run
 * can be repeated from its number. The main stream builds in a fixed order: displays with their
 * desktops, applications, windows on those desktops, the events during the lock, and planned
 * faults. Later steps pick from what earlier ones stored. Each draw moves its stream on, so
 * adding, removing or reordering one changes everything drawn after it. The Mac's settings and the
 * everyday life therefore use separate streams, and the latter is applied last to the finished
 * desk.
 */
#include "schreibtisch.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "sim/zufall.h"

namespace sweep {

namespace {

using sim::Zufall;

// Both bounds count as possible results: callers pass size - 1 to pick an index.
int zahl(Zufall& z, int von, int bis) { return z.zahl(von, bis); }
double gleich(Zufall& z, double von, double bis) { return z.gleich(von, bis); }
bool chance(Zufall& z, double p) { return z.chance(p); }

constexpr std::array<CGSize, 7> GROESSEN{{{1440, 900}, {1512, 982}, {1920, 1080}, {2560, 1440},
                                          {1680, 1050}, {1280, 800}, {1728, 1117}}};
constexpr std::array<const char*, 12> APPS{"Mail",     "Safari", "Pages",  "Notizen", "Terminal", "Xcode",
                                           "Vorschau", "Musik",  "Kalender", "Numbers", "Karten",  "Fotos"};
// Indexed by the display's number, so it needs at least as many entries as the largest display
// count drawn below (3).
constexpr std::array<const char*, 4> MONITORNAMEN{"Eingebaut", "Studio", "Beamer", "Dell"};

// Displays side by side, above or below one another, edges touching and never overlapping.
void displays_anlegen(Zufall& z, sim::Welt& w) {
    const int anzahl = zahl(z, 1, 3);
    // The box around all displays placed so far. The first display sits at 0,0, so starting from
    // zero is right for it too.
    double links = 0, rechts = 0, oben = 0, unten = 0;
    // Counts on across displays, so a desktop id is unique on the whole desk.
    std::int64_t naechste_flaeche = 1;
    for (int i = 0; i < anzahl; ++i) {
        sim::Display d;
        d.id = static_cast<std::uint32_t>(i + 1);
        d.uuid = fmt::format("UUID-{}-{}", MONITORNAMEN[static_cast<std::size_t>(i)], i + 1);
        d.name = MONITORNAMEN[static_cast<std::size_t>(i)];
        const CGSize g = GROESSEN[static_cast<std::size_t>(zahl(z, 0, GROESSEN.size() - 1))];
        double x = 0, y = 0;
        if (i > 0) {
            // Right, left, above or below the whole box, which rules out overlap with any earlier
            // display. The other coordinate keeps the new display's centre within the box's
            // extent: a 1920x1080 display to the right of a 1440x900 one gets x = 1440 and y from
            // -540 to 360.
            switch (zahl(z, 0, 3)) {
                case 0: x = rechts, y = std::round(gleich(z, oben - g.h / 2, unten - g.h / 2)); break;
                case 1: x = links - g.w, y = std::round(gleich(z, oben - g.h / 2, unten - g.h / 2)); break;
                case 2: x = std::round(gleich(z, links - g.w / 2, rechts - g.w / 2)), y = oben - g.h; break;
                default: x = std::round(gleich(z, links - g.w / 2, rechts - g.w / 2)), y = unten; break;
            }
        }
        d.bounds = {x, y, g.w, g.h};
        d.pixel_breit = static_cast<std::uint64_t>(g.w * 2);
        d.pixel_hoch = static_cast<std::uint64_t>(g.h * 2);
        d.main = i == 0;
        d.menueleiste = 25;
        d.eingebaut = i == 0;
        // The chance is drawn for the first display only; the others skip it and use up no number.
        d.dock = i == 0 && chance(z, 0.5) ? 70 : 0;
        d.vendor = 0x610, d.model = static_cast<std::uint32_t>(0xa000 + i), d.serial = static_cast<std::uint32_t>(i + 1);
        const int flaechen = zahl(z, 1, 6);
        // The first desktop of a display is never full-screen (k > 0), so each display has at
        // least one ordinary desktop.
        for (int k = 0; k < flaechen; ++k)
            d.desktops.push_back({naechste_flaeche++, k > 0 && chance(z, 0.18)});
        d.gezeigt = d.desktops[static_cast<std::size_t>(zahl(z, 0, flaechen - 1))].id;
        // Grown only after placement, because the switch above needs the box without the new
        // display.
        links = std::min(links, x), rechts = std::max(rechts, x + g.w);
        oben = std::min(oben, y), unten = std::max(unten, y + g.h);
        w.displays.push_back(d);
    }
}

}  // namespace

std::string name(Stoerung s) {
    switch (s) {
        case Stoerung::WechselBlockiert: return "Wechsel blockiert";
        case Stoerung::SichereEingabe: return "sichere Eingabe";
        case Stoerung::AppHaengt: return "App hängt";
        case Stoerung::GroesseVerweigert: return "Größe verweigert";
        case Stoerung::BleibtSchlafend: return "Monitor bleibt schlafend";
        case Stoerung::McOeffnetNicht: return "Mission Control öffnet nicht";
        case Stoerung::SupportGesperrt: return "Support-Ordner schreibgeschützt";
        case Stoerung::WiederGesperrt: return "wieder gesperrt";
        case Stoerung::VertrauenVeraltet: return "Berechtigung veraltet";
    }
    // Reached only by a value outside the enumerators; without a default label the compiler can
    // warn when a new one has no text.
    return "?";
}

namespace {

// The display's everyday life on this desk (see `Alltag`).
void alltag_anlegen(std::uint64_t seed, bool mit_stoerungen, Schreibtisch& s) {
    Zufall z(seed * 0x94d049bb133111ebULL + 0xd15b);
    sim::Welt& w = s.welt;
    Alltag& a = s.alltag;
    a.an = true;
    std::vector<std::string> externe;
    // Index 0 is the built-in main display; all later ones count as external.
    for (std::size_t i = 1; i < w.displays.size(); ++i) externe.push_back(*w.displays[i].uuid);
    for (std::size_t i = 1; i < w.displays.size(); ++i) {
        sim::Display& d = w.displays[i];
        if (!chance(z, 0.4)) continue;
        d.schlaf_trennt = true;
        d.wach_verzoegerung = std::chrono::milliseconds(zahl(z, 2000, 20000));
    }
    if (!externe.empty()) {
        // At most one change of the arrangement: the lid, a moved display, another main display.
        switch (zahl(z, 0, 5)) {
            case 0: case 1: a.deckel = true; break;
            case 2: a.neuer_ort = externe[static_cast<std::size_t>(zahl(z, 0, static_cast<int>(externe.size()) - 1))]; break;
            case 3: a.neues_haupt = externe[static_cast<std::size_t>(zahl(z, 0, static_cast<int>(externe.size()) - 1))]; break;
            default: break;
        }
        if (chance(z, 0.15)) a.spiegelt = externe[static_cast<std::size_t>(zahl(z, 0, static_cast<int>(externe.size()) - 1))];
    }
    // Only a display that is already unplugged during the lock can return under a new UUID, so
    // this list must be complete before the call.
    const auto& ab = s.verwuerfelung.neu_angesteckt;
    if (!ab.empty() && chance(z, 0.3)) a.neue_uuid_von = ab[static_cast<std::size_t>(zahl(z, 0, static_cast<int>(ab.size()) - 1))];
    if (externe.size() == 2 && chance(z, 0.5) && w.displays[1].bounds.w == w.displays[2].bounds.w &&
        w.displays[1].bounds.h == w.displays[2].bounds.h) {
        // Two monitors of one make and size without serial numbers.
        a.tausch = true;
        // The second monitor takes over the first one's name, vendor and model, and both lose
        // their serial number; then only UUID and position tell them apart.
        sim::Display& x = w.displays[1];
        sim::Display& y = w.displays[2];
        y.name = x.name, y.vendor = x.vendor, y.model = x.model, x.serial = 0, y.serial = 0;
    }
    // The built-in display is listed only when the lid closes, an external one when sleep
    // disconnects it.
    for (const sim::Display& d : w.displays)
        if (d.schlaf_trennt || (a.deckel && d.eingebaut)) a.neue_flaechen.push_back(*d.uuid);
    if (!a.spiegelt.empty()) a.neue_flaechen.push_back(a.spiegelt);
    if (mit_stoerungen && chance(z, 0.15)) {
        GeplanteStoerung g;
        g.art = Stoerung::VertrauenVeraltet;
        // Rounded to tenths of a second: 12.34 becomes 12.3.
        g.ab_s = std::round(gleich(z, 0, 40) * 10) / 10;
        if (chance(z, 0.5)) g.bis_s = g.ab_s + std::round(gleich(z, 1, 90));
        s.stoerungen.push_back(g);
    }
}

}  // namespace

Schreibtisch erzeuge(std::uint64_t seed, bool mit_stoerungen, bool alltag) {
    Zufall z(seed * 0x9e3779b97f4a7c15ULL + 0x5eed);
    Schreibtisch s;
    s.seed = seed;
    sim::Welt& w = s.welt;
    displays_anlegen(z, w);

    // Applications: some hidden, some clamp sizes, some apply frames late.
    const int fensterzahl = zahl(z, 5, 60);
    // Never more applications than windows, nor more than APPS has names: five windows allow at
    // most five.
    const int appzahl = zahl(z, 1, std::min(12, fensterzahl));
    struct AppPlan {
        std::int32_t pid;
        std::string name;
        std::optional<CGSize> hoechstens;
        int titel;  // how many different titles its windows have
    };
    std::vector<AppPlan> apps;
    for (int a = 0; a < appzahl; ++a) {
        const std::string n = APPS[static_cast<std::size_t>(a)];
        // Pids run from 501 to at most 512, clear of the Dock's 600.
        AppPlan p{501 + a, n, std::nullopt, zahl(z, 1, 4)};
        sim::App app{p.pid, "com.example." + n, n, chance(z, 0.08), true};
        sim::AppVerhalten v;
        if (chance(z, 0.2)) p.hoechstens = CGSize{std::round(gleich(z, 700, 1200)), std::round(gleich(z, 500, 800))};
        v.max_groesse = p.hoechstens;
        if (chance(z, 0.2)) v.verzoegerung = std::chrono::milliseconds(zahl(z, 100, 900));
        // Only applications that deviate get an entry, under the bundle id that a planned fault
        // also carries.
        if (v.max_groesse || v.verzoegerung.count() > 0) s.verhalten[*app.bundle] = v;
        w.apps.push_back(app);
        w.installiert.push_back(sim::Installiert{*app.bundle, n, "/Applications/" + n + ".app"});
        apps.push_back(p);
    }
    // Not in `apps`, so it is never given a window or chosen for a fault.
    w.apps.push_back(sim::App{600, "com.apple.dock", "Dock", false, true});

    // Windows, front to back. A full-screen desktop holds one window covering its display.
    std::set<std::int64_t> vollbild_belegt;
    std::uint32_t nummer = 1000;
    for (int i = 0; i < fensterzahl; ++i) {
        const AppPlan& a = apps[static_cast<std::size_t>(zahl(z, 0, appzahl - 1))];
        const sim::Display& d = w.displays[static_cast<std::size_t>(zahl(z, 0, static_cast<int>(w.displays.size()) - 1))];
        const sim::Desktop& ds = d.desktops[static_cast<std::size_t>(zahl(z, 0, static_cast<int>(d.desktops.size()) - 1))];
        sim::Fenster f;
        f.nummer = nummer++;
        f.pid = a.pid;
        // With one title all windows of the application share it; otherwise the number is drawn
        // from 1 to a.titel, so equal titles still occur.
        f.titel = a.titel == 1 ? "Ohne Titel" : fmt::format("Dokument {}", zahl(z, 1, a.titel));
        if (ds.vollbild) {
            // A second window for the same full-screen desktop is dropped. Its number is already
            // used up, so numbers can have gaps and the desk can hold fewer than fensterzahl
            // windows.
            if (!vollbild_belegt.insert(ds.id).second) continue;
            f.bounds = d.bounds;
            f.desktop = ds.id;
            w.fenster.push_back(f);
            continue;
        }
        const CGRect v = w.visible_frame(d);
        double bmax = v.w - 20, hmax = v.h - 10;
        // A window starts no larger than its application allows.
        if (a.hoechstens) bmax = std::min(bmax, a.hoechstens->w), hmax = std::min(hmax, a.hoechstens->h);
        f.bounds.w = std::round(gleich(z, 250, bmax));
        f.bounds.h = std::round(gleich(z, 160, hmax));
        // The margins taken off above keep this range from being empty: at a visible width of 1440
        // a window is at most 1420 wide, leaving x at least 20 points of play.
        f.bounds.x = std::round(gleich(z, v.x, v.x + v.w - f.bounds.w));
        f.bounds.y = std::round(gleich(z, v.y, v.y + v.h - f.bounds.h));
        f.desktop = ds.id;
        // Out of 100: 7 minimised, 4 on all desktops, 4 palettes, 85 ordinary.
        const int art = zahl(z, 0, 99);
        if (art < 7) {
            f.minimiert = true;
        } else if (art < 11) {
            f.alle = true;
            // A window on all desktops belongs to no single one.
            f.desktop.reset();
        } else if (art < 15) {
            // A palette: a small floating strip, or an inspector on the floating layer. Above every
            // normal window, the inspector may cover the title bar that carrying a window needs:
            // a fault the program can only name, so only the fault sweep has it.
            f.subrole = "AXFloatingWindow";
            f.titel = "Werkzeuge";
            const bool schmal = chance(z, 0.5);
            // Without faults a palette is always the small strip. That can take two draws the
            // inspector does not, so one seed may give different later windows with and without
            // faults.
            if (schmal || !mit_stoerungen) f.bounds.w = zahl(z, 40, 100), f.bounds.h = zahl(z, 60, 300);
            else f.ebene = 3;
        }
        w.fenster.push_back(f);
    }

    // What the system does while the screen is locked.
    s.verwuerfelung.seed = z();
    for (std::size_t i = 1; i < w.displays.size(); ++i)
        if (chance(z, 0.15)) s.verwuerfelung.neu_angesteckt.push_back(*w.displays[i].uuid);
    // The Dock and hidden applications are passed over before the chance is drawn.
    for (const sim::App& a : w.apps)
        if (a.pid != 600 && !a.versteckt && chance(z, 0.08)) s.verwuerfelung.neu_gestartet.push_back(*a.bundle);

    // How this Mac behaves where Macs differ, from a stream of its own so that the desk above
    // stays what the seed gave before: the switch animation's time, which desktops merge when a
    // display is unplugged and whether windows go back when it returns, reconfiguration bursts,
    // and on a few desks the rearranging of desktops by use. Displays are unplugged more often.
    Zufall mac(seed * 0xbf58476d1ce4e5b9ULL + 0xa11e);
    s.animation = std::chrono::milliseconds(zahl(mac, 250, 900));
    w.abstecken_vereint = chance(mac, 0.5) ? sim::Vereinen::Erster : sim::Vereinen::Gezeigter;
    w.anstecken_holt_zurueck = chance(mac, 0.25);
    w.rekonfiguration_in_schueben = chance(mac, 0.8);
    w.spaces_neu_anordnen = chance(mac, 0.1);
    // A second chance for displays not yet listed, without duplicates: together 0.15 + 0.85 * 0.2
    // = 0.32 per external display.
    for (std::size_t i = 1; i < w.displays.size(); ++i)
        if (chance(mac, 0.2) && std::ranges::find(s.verwuerfelung.neu_angesteckt, *w.displays[i].uuid) ==
                                    s.verwuerfelung.neu_angesteckt.end())
            s.verwuerfelung.neu_angesteckt.push_back(*w.displays[i].uuid);

    if (mit_stoerungen) {
        const int anzahl = zahl(z, 1, 3);
        for (int k = 0; k < anzahl; ++k) {
            GeplanteStoerung g;
            // 0 to 7 covers every fault but VertrauenVeraltet, the last enumerator, which only
            // alltag_anlegen plans. The range depends on the order of the enum.
            g.art = static_cast<Stoerung>(zahl(z, 0, 7));
            g.ab_s = std::round(gleich(z, 0, 40) * 10) / 10;
            if (chance(z, 0.5)) g.bis_s = g.ab_s + std::round(gleich(z, 1, 90));
            // Application and display are filled in for every kind of fault, so the number of
            // draws does not depend on the kind.
            const AppPlan& betroffen = apps[static_cast<std::size_t>(zahl(z, 0, appzahl - 1))];
            g.pid = betroffen.pid;
            g.bundle = "com.example." + betroffen.name;
            g.uuid = *w.displays[static_cast<std::size_t>(zahl(z, 0, static_cast<int>(w.displays.size()) - 1))].uuid;
            s.stoerungen.push_back(g);
        }
    }
    // Some desks run without the Screen Recording permission: the window list has no titles.
    w.bildschirmaufnahme = !chance(z, 0.25);
    // Comes last because it reads the finished list of unplugged displays and alters displays
    // whose windows are already placed.
    if (alltag) alltag_anlegen(seed, mit_stoerungen, s);
    return s;
}

}  // namespace sweep
