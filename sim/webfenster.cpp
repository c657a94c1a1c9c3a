// The simulated windows with a web view, the main menu and the about panel (see webfenster.h),
// and the port functions of src/ffi/fenster.h and src/ffi/ueber.h that they back.
#include "sim/webfenster.h"

#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/aktiv_noetig.h"
#include "sim/eigene_fenster.h"
#include "sim/ui.h"
#include "sim/welt.h"

namespace sim {

namespace {

// The window that shows a page now: the key window when it is on screen, else the newest one on
// screen.
WebFenster* vorderes(Programmfenster& p) {
    // Handles come from `naechster`, which starts at 1, so a `key` of 0 finds nothing and falls
    // through to the search below. A key window that is off screen is passed over in the same way.
    if (auto it = p.fenster.find(p.key); it != p.fenster.end() && it->second.sichtbar) return &it->second;
    // Handles grow with every new window, so walking the map backwards meets the latest created
    // one first. Creation counts here, not the last ordering to the front: with windows 1 and 3
    // visible and no key window, 3 is taken.
    for (auto it = p.fenster.rbegin(); it != p.fenster.rend(); ++it)
        if (it->second.sichtbar) return &it->second;
    return nullptr;
}

// Expects the caller to hold `Welt::sperre()` and then `Ui::sperre()`, since it changes both the
// window list and the records. An unknown or already released handle is ignored. The record stays
// in the map after closing, so that `mit_fenster` can still recognise a later use of a released
// window and report it.
void schliessen(Ui& u, std::uint64_t h) {
    auto& p = u.fenster;
    auto it = p.fenster.find(h);
    if (it == p.fenster.end() || it->second.freigegeben) return;
    it->second.sichtbar = false;
    // The stored number is set to 0 as it is handed over, so that showing the window again starts
    // without a number from the list entry that is gone.
    eigenes_fenster_weg(std::exchange(it->second.nummer, 0));
    // Closing a window in the background leaves the key window as it is. After the key window
    // closes none is key, and `vorderes` falls back to the newest visible one.
    if (p.key == h) p.key = 0;
    // A window released when closed is gone: a later message to it would crash the program.
    if (it->second.freigeben_beim_schliessen) it->second.freigegeben = true;
}

// The item with this key equivalent in the menu or its submenus (depth first, in order).
const UiEintrag* mit_taste(const Ui& u, std::uint64_t menue, std::string_view taste, std::uint64_t& handle) {
    // `handle` is written only on a hit, so the caller must look at the returned pointer first. An
    // unknown menu handle counts as a menu without a match.
    auto it = u.menues.find(menue);
    if (it == u.menues.end()) return nullptr;
    for (auto h : it->second.items) {
        const auto& e = u.eintraege.at(h);
        // Skipping happens before the submenu is looked at, so a disabled or hidden item also
        // takes the keys of everything below it out of reach.
        if (e.trenner || e.versteckt || !e.an) continue;
        // Items without a key equivalent are excluded explicitly; otherwise an empty `taste` would
        // match the first of them.
        if (!e.taste.empty() && e.taste == taste) {
            handle = h;
            return &e;
        }
        if (e.untermenue)
            if (auto* x = mit_taste(u, e.untermenue, taste, handle)) return x;
    }
    return nullptr;
}

}  // namespace

// Returns a copy, so the text stays valid after the lock is released. A window without a content
// view has `ansicht` 0, which is no view's handle, and so ends in the same error as a view that
// was given no page.
std::expected<std::string, std::string> gezeigte_seite(Ui& u) {
    std::lock_guard lk(u.sperre());
    auto* f = vorderes(u.fenster);
    if (!f) return std::unexpected("kein Fenster von Kavolind ist offen");
    auto it = u.fenster.ansichten.find(f->ansicht);
    if (it == u.fenster.ansichten.end() || it->second.geladen.empty())
        return std::unexpected(fmt::format("das Fenster „{}“ zeigt keine Seite", f->titel));
    return it->second.geladen.back();
}

// The world's lock comes before the toolkit's because `performClose:` goes on to `schliessen`,
// which takes the window out of the world's list. Taking them the other way round could deadlock
// with `fenster_make_key_and_order_front`, which uses this order.
std::expected<void, std::string> befehlstaste(Ui& u, std::string_view taste) {
    std::lock_guard welt_lk(Welt::sperre());
    std::lock_guard lk(u.sperre());
    auto& p = u.fenster;
    if (!p.hauptmenue) return std::unexpected("Kavolind hat kein Hauptmenü: ⌘ mit einer Taste bewirkt nichts");
    std::uint64_t handle = 0;
    const auto* e = mit_taste(u, *p.hauptmenue, taste, handle);
    if (!e) return std::unexpected(fmt::format("kein Eintrag des Hauptmenüs hat die Taste ⌘{}", taste));
    // A window target takes precedence over the first responder. Only `performClose:` has an
    // effect on it; another selector is accepted and changes nothing.
    if (auto z = p.fenster_ziele.find(handle); z != p.fenster_ziele.end()) {
        if (e->selektor == "performClose:") schliessen(u, z->second);
        return {};
    }
    // Without a target the action goes to the first responder: the key window's web view.
    if (auto* f = vorderes(p); f && f->ansicht) p.ansichten[f->ansicht].aktionen.push_back(e->selektor);
    // Finding the item is what counts as success: with no window on screen, or one without a web
    // view, the action is dropped and no error is returned.
    return {};
}

void fenster_schliessen(Ui& u, ffi::appkit::Fenster f) {
    std::lock_guard welt_lk(Welt::sperre());
    std::lock_guard lk(u.sperre());
    schliessen(u, f.handle);
}

std::expected<void, std::string> ueber_schliessen(Ui& u) {
    std::lock_guard lk(u.sperre());
    auto& panel = u.fenster.ueber;
    if (!panel || !panel->offen) return std::unexpected("das Fenster „Über Kavolind“ ist nicht offen");
    panel->offen = false;
    return {};
}

// Compares `text` with whole segments of the credits, not with parts of them. The first segment
// with that text decides: if it carries no link the call fails, even when a later segment with the
// same text has one.
std::expected<std::string, std::string> klick_link(Ui& u, std::string_view text) {
    std::lock_guard lk(u.sperre());
    const auto& panel = u.fenster.ueber;
    if (!panel || !panel->offen) return std::unexpected("das Fenster „Über Kavolind“ ist nicht offen");
    for (const auto& [schluessel, wert] : panel->optionen) {
        if (schluessel != ffi::appkit::NSAboutPanelOptionCredits) continue;
        const auto* text_mit_attributen = std::get_if<ffi::appkit::AttributierterText>(&wert);
        // Credits given as a plain string have no segments to click, so they are passed over and
        // the call ends with the "kein Link" error.
        if (!text_mit_attributen) continue;
        for (const auto& s : *text_mit_attributen) {
            if (s.text != text) continue;
            if (!s.attribute.link) return std::unexpected(fmt::format("„{}“ ist kein Link", text));
            // Recording the address in `geoeffnet` is the whole effect of the click; the panel
            // stays open.
            u.geoeffnet.push_back(*s.attribute.link);
            return *s.attribute.link;
        }
    }
    return std::unexpected(fmt::format("kein Link „{}“ im Fenster „Über Kavolind“", text));
}

nlohmann::json programmfenster_json(Ui& u) {
    std::lock_guard lk(u.sperre());
    const auto& p = u.fenster;
    nlohmann::json j;
    j["fenster"] = nlohmann::json::array();
    for (const auto& [h, f] : p.fenster) {
        nlohmann::json x = {{"titel", f.titel},
                            {"sichtbar", f.sichtbar},
                            {"key", p.key == h},
                            {"inhalt", {f.inhalt.x, f.inhalt.y, f.inhalt.w, f.inhalt.h}},
                            {"mindestgroesse", {f.mindestgroesse.w, f.mindestgroesse.h}},
                            {"stil", f.stil}};
        // A window without a content view gets neither page field. A view that has loaded nothing
        // gets `seiten_geladen` 0 and no `seite_bytes`, which is the size of the last page alone.
        if (auto it = p.ansichten.find(f.ansicht); it != p.ansichten.end()) {
            x["seiten_geladen"] = it->second.geladen.size();
            if (!it->second.geladen.empty()) x["seite_bytes"] = it->second.geladen.back().size();
        }
        j["fenster"].push_back(std::move(x));
    }
    j["hauptmenue"] = p.hauptmenue ? nlohmann::json(u.titel(*p.hauptmenue)) : nlohmann::json(nullptr);
    // `ueber` is missing until the panel has been ordered to the front once. After that it stays,
    // with `offen` telling whether the panel is still up.
    if (p.ueber) {
        nlohmann::json o = nlohmann::json::object();
        for (const auto& [schluessel, wert] : p.ueber->optionen) {
            if (const auto* s = std::get_if<std::string>(&wert)) {
                o[schluessel] = *s;
                continue;
            }
            // An option that is not a plain string is taken to be attributed text and becomes a
            // list with one object per segment; `std::get` would throw for anything else.
            auto& liste = o[schluessel] = nlohmann::json::array();
            for (const auto& t : std::get<ffi::appkit::AttributierterText>(wert)) {
                nlohmann::json seg = {{"text", t.text},
                                      {"farbe", t.attribute.farbe},
                                      {"ausrichtung", t.attribute.ausrichtung},
                                      {"schrift", t.attribute.schrift.groesse}};
                if (t.attribute.link) seg["link"] = *t.attribute.link;
                liste.push_back(std::move(seg));
            }
        }
        j["ueber"] = {{"offen", p.ueber->offen}, {"optionen", std::move(o)}};
    }
    return j;
}

}  // namespace sim

// ---------------------------------------------------------------------------------------------
// The port.

namespace ffi::appkit {

namespace {

// Added to the content height for the window's frame: content 800 by 600 gives a frame of 800 by
// 628.
constexpr double TITELLEISTE = 28;
constexpr CGSize UEBER_GROESSE{284, 300};

// A call on the program's windows: needs the active toolkit (sim/aktiv_noetig.h).
template <class F>
void mit_fenstern(F&& f, std::source_location ort = std::source_location::current()) {
    // `f` runs with the toolkit's lock held, so it must not take `Welt::sperre()` itself; a caller
    // that needs both takes the world's lock before coming here. `ort` defaults to the place of
    // the call and is passed on by `mit_fenster`.
    sim::Ui& u = sim::aktive_ui(ort);
    std::lock_guard lk(u.sperre());
    f(u, u.fenster);
}

// The live window behind a handle; a released one is reported as the crash it would be.
template <class F>
void mit_fenster(Fenster h, F&& f, std::source_location ort = std::source_location::current()) {
    mit_fenstern(
        [&](sim::Ui& u, sim::Programmfenster& p) {
            auto it = p.fenster.find(h.handle);
            // An unknown handle, 0 included, is ignored without a report. In both early returns
            // `f` does not run, which callers with a result must notice themselves.
            if (it == p.fenster.end()) return;
            if (it->second.freigegeben) {
                u.fehler.push_back(fmt::format("Fenster „{}“ nach dem Schließen benutzt, aber schon freigegeben",
                                               it->second.titel));
                return;
            }
            f(it->second);
        },
        ort);
}

}  // namespace

Fenster fenster_neu(CGRect inhalt, std::uint64_t stil, int puffer, bool verzoegert) {
    Fenster h;
    mit_fenstern([&](sim::Ui&, sim::Programmfenster& p) {
        // Windows and web views draw from one counter, so their handles never coincide: the first
        // window gets 1, its web view 2. The new window stays off screen until it is ordered to
        // the front.
        h.handle = p.naechster++;
        auto& f = p.fenster[h.handle];
        f.inhalt = inhalt;
        f.stil = stil;
        f.puffer = puffer;
        f.verzoegert = verzoegert;
    });
    return h;
}

// A window that is to be shown again after closing needs this set to false; with the default,
// `schliessen` marks it released and further calls end up in `fehler`.
void fenster_set_released_when_closed(Fenster f, bool freigeben) {
    mit_fenster(f, [&](sim::WebFenster& x) { x.freigeben_beim_schliessen = freigeben; });
}
void fenster_set_title(Fenster f, std::string_view titel) {
    mit_fenster(f, [&](sim::WebFenster& x) { x.titel = std::string(titel); });
}
void fenster_set_min_size(Fenster f, CGSize groesse) {
    mit_fenster(f, [&](sim::WebFenster& x) { x.mindestgroesse = groesse; });
}
// Sets a flag only. The centred position is worked out when the window is ordered to the front,
// and `inhalt` keeps the rectangle the program gave.
void fenster_center(Fenster f) {
    mit_fenster(f, [&](sim::WebFenster& x) { x.zentriert = true; });
}
void fenster_set_content_view(Fenster f, WebView v) {
    mit_fenster(f, [&](sim::WebFenster& x) { x.ansicht = v.handle; });
}
// Works in three steps under the world's lock: mark the window visible and copy its values, enter
// it in the world's list, store the number. The toolkit's lock is free during the middle step,
// which is why the values are copied out.
void fenster_make_key_and_order_front(Fenster f) {
    std::lock_guard welt_lk(sim::Welt::sperre());
    bool ok = false;
    CGRect inhalt;
    bool zentriert = false;
    std::string titel;
    std::uint32_t nummer = 0;
    mit_fenster(f, [&](sim::WebFenster& x) {
        x.sichtbar = true;
        ++x.nach_vorne;
        ok = true;
        inhalt = x.inhalt, zentriert = x.zentriert, titel = x.titel, nummer = x.nummer;
    });
    // Stays false for an unknown or released handle, which must not appear in the window list.
    if (!ok) return;
    // The frame holds the content and the title bar above it.
    const CGSize groesse{inhalt.w, inhalt.h + TITELLEISTE};
    const CGRect rahmen = zentriert ? sim::mittig_auf_hauptdisplay(groesse) : CGRect{inhalt.x, inhalt.y, groesse.w, groesse.h};
    // Passes the number the window already has, 0 when it is not in the list, and gets back the
    // one to remember; `schliessen` needs it to take the entry out again.
    nummer = sim::eigenes_fenster_zeigen(nummer, rahmen, 0, titel);
    mit_fenstern([&](sim::Ui&, sim::Programmfenster& p) {
        p.key = f.handle;
        if (auto it = p.fenster.find(f.handle); it != p.fenster.end()) it->second.nummer = nummer;
    });
}
void eintrag_set_target_fenster(Eintrag e, Fenster f) {
    mit_fenstern([&](sim::Ui& u, sim::Programmfenster& p) {
        // An item unknown to the toolkit gets no target. The window's handle is not looked up
        // here; `schliessen` does that when the key is pressed.
        if (e && f && u.eintraege.contains(e.handle)) p.fenster_ziele[e.handle] = f.handle;
    });
}

WebView webview_neu(CGRect rahmen) {
    WebView v;
    mit_fenstern([&](sim::Ui&, sim::Programmfenster& p) {
        v.handle = p.naechster++;
        p.ansichten[v.handle].rahmen = rahmen;
    });
    return v;
}

// Appends instead of replacing, so the earlier pages remain countable in `programmfenster_json`.
// An unknown view is ignored.
void webview_load_html(WebView v, std::string_view html) {
    mit_fenstern([&](sim::Ui&, sim::Programmfenster& p) {
        if (auto it = p.ansichten.find(v.handle); it != p.ansichten.end()) it->second.geladen.emplace_back(html);
    });
}

std::optional<Menue> main_menu() {
    std::optional<Menue> m;
    mit_fenstern([&](sim::Ui&, sim::Programmfenster& p) {
        if (p.hauptmenue) m = Menue{*p.hauptmenue};
    });
    return m;
}

void set_main_menu(Menue m) {
    mit_fenstern([&](sim::Ui& u, sim::Programmfenster& p) {
        // A null or unknown menu leaves the main menu set before in place.
        if (m && u.menues.contains(m.handle)) p.hauptmenue = m.handle;
    });
}

double small_system_font_size() { return 11; }

// Follows the locking pattern of `fenster_make_key_and_order_front`: the world's lock throughout,
// the toolkit's only around the two accesses to the records. A repeated call reuses the panel,
// replaces all its options and hands its known number back in.
void order_front_standard_about_panel(const PanelOptionen& optionen) {
    std::lock_guard welt_lk(sim::Welt::sperre());
    std::uint32_t nummer = 0;
    bool da = false;
    mit_fenstern([&](sim::Ui&, sim::Programmfenster& p) {
        if (!p.ueber) p.ueber.emplace();
        p.ueber->optionen = optionen;
        p.ueber->offen = true;
        ++p.ueber->nach_vorne;
        nummer = p.ueber->nummer;
        da = true;
    });
    if (!da) return;
    // The standard panel: untitled, at the normal level, in the middle of the main display.
    nummer = sim::eigenes_fenster_zeigen(nummer, sim::mittig_auf_hauptdisplay(UEBER_GROESSE), 0, "");
    mit_fenstern([&](sim::Ui&, sim::Programmfenster& p) { p.ueber->nummer = nummer; });
}

}  // namespace ffi::appkit
