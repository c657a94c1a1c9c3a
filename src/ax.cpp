#include "ax.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>

#include "ffi/laufzeit.h"
#include "ffi/sitzung.h"

namespace fax = ffi::ax;

namespace {

// Releases the element references a copied value holds.
void freigeben(const fax::Wert& w) {
    if (const auto* e = std::get_if<fax::Element>(&w)) fax::release(*e);
    if (const auto* l = std::get_if<std::vector<fax::Element>>(&w))
        for (fax::Element e : *l) fax::release(e);
}

// Reads an attribute; the value's element references are the caller's.
std::optional<fax::Wert> lies(fax::Element e, std::string_view attribut) {
    if (!e) return std::nullopt;
    auto w = fax::copy_attribute_value(e, attribut);
    if (!w) return std::nullopt;
    return std::move(*w);
}

constexpr float APP_TIMEOUT = 1.0f;
constexpr auto GRIFF_PAUSE = std::chrono::milliseconds(250);
constexpr double UNTER_OBERKANTE = 10;
constexpr double NEBEN_ZOOM = 6;

}  // namespace

AxElement AxElement::uebernehmen(fax::Element e) {
    AxElement a;
    a.e_ = e;
    return a;
}

AxElement::AxElement(const AxElement& o) : e_(o.e_), frist_(o.frist_) {
    if (e_) fax::retain(e_);
}
AxElement::AxElement(AxElement&& o) noexcept
    : e_(std::exchange(o.e_, fax::Element{})), frist_(o.frist_) {}
AxElement& AxElement::operator=(AxElement o) noexcept {
    std::swap(e_, o.e_);
    std::swap(frist_, o.frist_);
    return *this;
}

AxElement AxElement::abgeleitet(fax::Element e) const {
    AxElement a = uebernehmen(e);
    // NOTE: a time-out applies only to the element it was set on, not to those read through it.
    if (frist_ > 0) a.setze_timeout(frist_);
    return a;
}
AxElement::~AxElement() {
    if (e_) fax::release(e_);
}

std::optional<AxElement> AxElement::app(std::int32_t pid) {
    fax::Element e = fax::create_application(pid);
    if (!e) return std::nullopt;
    return uebernehmen(e);
}

std::optional<AxElement> AxElement::system_wide() {
    fax::Element e = fax::create_system_wide();
    if (!e) return std::nullopt;
    return uebernehmen(e);
}

std::string AxElement::text(std::string_view attribut) const {
    auto w = lies(e_, attribut);
    if (!w) return {};
    if (auto* s = std::get_if<std::string>(&*w)) return std::move(*s);
    freigeben(*w);
    return {};
}

std::optional<std::vector<AxElement>> AxElement::elemente(std::string_view attribut) const {
    auto w = lies(e_, attribut);
    if (!w) return std::nullopt;
    auto* l = std::get_if<std::vector<fax::Element>>(&*w);
    if (!l) {
        freigeben(*w);
        return std::nullopt;
    }
    std::vector<AxElement> r;
    r.reserve(l->size());
    for (fax::Element e : *l)
        if (e) r.push_back(abgeleitet(e));
    return r;
}

std::vector<AxElement> AxElement::kinder() const {
    return elemente("AXChildren").value_or(std::vector<AxElement>{});
}

std::optional<AxElement> AxElement::element(std::string_view attribut) const {
    auto w = lies(e_, attribut);
    if (!w) return std::nullopt;
    auto* e = std::get_if<fax::Element>(&*w);
    if (!e || !*e) {
        freigeben(*w);
        return std::nullopt;
    }
    return abgeleitet(*e);
}

std::optional<CGPoint> AxElement::position() const {
    auto w = lies(e_, "AXPosition");
    if (!w) return std::nullopt;
    if (auto* p = std::get_if<fax::PunktWert>(&*w)) return p->p;
    freigeben(*w);
    return std::nullopt;
}

std::optional<CGRect> AxElement::frame() const {
    auto p = position();
    if (!p) return std::nullopt;
    auto w = lies(e_, "AXSize");
    if (!w) return std::nullopt;
    auto* s = std::get_if<fax::GroessenWert>(&*w);
    if (!s) {
        freigeben(*w);
        return std::nullopt;
    }
    return CGRect{p->x, p->y, s->s.w, s->s.h};
}

std::optional<bool> AxElement::flag(std::string_view attribut) const {
    auto w = lies(e_, attribut);
    if (!w) return std::nullopt;
    if (auto* b = std::get_if<bool>(&*w)) return *b;
    if (auto* i = std::get_if<std::int64_t>(&*w)) return *i != 0;
    if (auto* d = std::get_if<double>(&*w)) return *d != 0;
    freigeben(*w);
    return std::nullopt;
}

std::optional<std::int64_t> AxElement::zahl(std::string_view attribut) const {
    auto w = lies(e_, attribut);
    if (!w) return std::nullopt;
    if (auto* i = std::get_if<std::int64_t>(&*w)) return *i;
    freigeben(*w);
    return std::nullopt;
}

fax::AXError AxElement::aktion(std::string_view name) const {
    if (!e_) return fax::kAXErrorInvalidUIElement;
    return fax::perform_action(e_, name);
}

fax::AXError AxElement::setze_flag(std::string_view attribut, bool wert) const {
    if (!e_) return fax::kAXErrorInvalidUIElement;
    return fax::set_attribute_value(e_, attribut, fax::Wert{wert});
}

void AxElement::setze_timeout(float sekunden) {
    if (!e_) return;
    fax::set_messaging_timeout(e_, sekunden);
    frist_ = sekunden;
}

std::optional<std::int32_t> AxElement::pid() const {
    if (!e_) return std::nullopt;
    auto p = fax::get_pid(e_);
    if (!p) return std::nullopt;
    return *p;
}

std::optional<std::uint32_t> AxElement::fensternummer() const {
    if (!e_) return std::nullopt;
    auto n = fax::get_window(e_);
    if (!n || *n == 0) return std::nullopt;
    return *n;
}

// ---- AxWindow ----

std::optional<CGRect> AxWindow::frame() const { return element.frame(); }

namespace {
AxErgebnis setze(const AxElement& e, std::string_view attribut, std::optional<fax::Wert> wert) {
    if (!wert) return std::unexpected(-1);
    fax::AXError code = e ? fax::set_attribute_value(e.roh(), attribut, *wert)
                          : fax::kAXErrorInvalidUIElement;
    if (code != fax::kAXErrorSuccess) return std::unexpected(code);
    return {};
}
}  // namespace

AxErgebnis AxWindow::set_position(double x, double y) const {
    return setze(element, "AXPosition", fax::value_create(CGPoint{x, y}));
}

AxErgebnis AxWindow::set_size(double w, double h) const {
    return setze(element, "AXSize", fax::value_create(CGSize{w, h}));
}

AxErgebnis AxWindow::set_frame(const CGRect& r) const {
    // NOTE: applications clamp a move so the window stays on its display at its current size, and
    // clamp a size to the display the window is on: size, position, size lands it whole.
    (void)set_size(r.w, r.h);
    if (auto p = set_position(r.x, r.y); !p) return p;
    return set_size(r.w, r.h);
}

bool AxWindow::is_fullscreen() const { return element.flag("AXFullScreen").value_or(false); }

std::optional<std::string> AxWindow::subrole() const {
    auto w = lies(element.roh(), "AXSubrole");
    if (!w) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&*w)) return std::move(*s);
    freigeben(*w);
    return std::nullopt;
}

namespace {

// Elements of a title bar that a press does not take the window by: only the bar itself (the
// window element) and an empty stretch of a toolbar that shares the bar. Buttons, tabs, text and
// search fields, pop-ups and everything unknown are not pressed.
bool greifbar(const AxElement& e) {
    const std::string rolle = e.text("AXRole");
    return rolle == "AXWindow" || rolle == "AXToolbar";
}

// The places of the title bar to try, on the line `y`: just right of the zoom button first, then
// every `SCHRITT` points across the bar from the middle outwards.
std::vector<CGPoint> griff_orte(const CGRect& f, std::optional<CGRect> zoom) {
    constexpr double SCHRITT = 30;
    const double y = zoom ? zoom->y + zoom->h * 0.5 : f.y + UNTER_OBERKANTE;
    const double links = zoom ? zoom->x + zoom->w + NEBEN_ZOOM : f.x + NEBEN_ZOOM;
    const double rechts = f.x + f.w - NEBEN_ZOOM;
    std::vector<CGPoint> r;
    if (zoom) r.push_back(CGPoint{links, y});
    const double mitte = f.x + f.w * 0.5;
    for (int k = 0; k <= 200; ++k) {
        const double rechts_davon = mitte + SCHRITT * k, links_davon = mitte - SCHRITT * k;
        const bool rein_r = rechts_davon >= links && rechts_davon < rechts;
        const bool rein_l = k > 0 && links_davon >= links && links_davon < rechts;
        if (rechts_davon >= rechts && links_davon < links) break;
        if (rein_r) r.push_back(CGPoint{rechts_davon, y});
        if (rein_l) r.push_back(CGPoint{links_davon, y});
    }
    return r;
}

}  // namespace

std::expected<CGPoint, std::string> AxWindow::griff(std::int32_t owner) const {
    // The application may lay another of its windows over the title bar during the pause (one
    // it opens just then); a drag at that point would carry that window instead. Raised once
    // more, this one is on top again.
    for (int versuch = 0;; ++versuch) {
        (void)element.aktion("AXRaise");
        if (auto app = AxElement::app(owner)) {
            app->setze_timeout(APP_TIMEOUT);
            (void)app->setze_flag("AXFrontmost", true);
        }
        ffi::sleep(GRIFF_PAUSE);

        auto f = frame();
        if (!f) return std::unexpected("Fensterrahmen nicht lesbar");
        std::optional<CGRect> zoom;
        if (auto z = element.element("AXZoomButton")) zoom = z->frame();

        auto sys = AxElement::system_wide();
        if (!sys) return std::unexpected("Titelleiste ist verdeckt");
        // A press takes the window only on a free place of its own title bar: a toolbar button,
        // a tab or a field there would be pressed, or pulled out, instead.
        bool verdeckt = false, eigenes_fenster_darueber = false;
        for (const CGPoint& p : griff_orte(*f, zoom)) {
            auto treffer = fax::copy_element_at_position(sys->roh(), static_cast<float>(p.x), static_cast<float>(p.y));
            // An application that does not answer keeps every place from being checked.
            if (!treffer && treffer.error() == fax::kAXErrorCannotComplete)
                return std::unexpected("Titelleiste ist verdeckt");
            if (!treffer || !*treffer) {
                verdeckt = true;
                continue;
            }
            AxElement oben = AxElement::uebernehmen(*treffer);
            auto pid = oben.pid();
            if (pid && *pid == ffi::sitzung::eigene_pid()) return p;
            if (!pid || *pid != owner) {
                verdeckt = true;
                continue;
            }
            // The element hit is the window itself or a part of it ("AXWindow" names its window);
            // one whose window cannot be told is not pressed.
            const auto nummer = oben.element("AXWindow").value_or(oben).fensternummer();
            if (nummer && *nummer != id) eigenes_fenster_darueber = true;
            if (nummer == id && greifbar(oben)) return p;
        }
        if (eigenes_fenster_darueber && versuch == 0) continue;
        if (verdeckt || eigenes_fenster_darueber) return std::unexpected("Titelleiste ist verdeckt");
        return std::unexpected("Titelleiste nicht greifbar");
    }
}

// ---- look-ups ----

namespace ax {

bool is_trusted(bool prompt) {
    return fax::is_process_trusted_with_options(
        nlohmann::json{{"AXTrustedCheckOptionPrompt", prompt}});
}

std::vector<AxWindow> app_windows(std::int32_t pid) {
    auto app = AxElement::app(pid);
    if (!app) return {};
    app->setze_timeout(APP_TIMEOUT);
    auto liste = app->elemente("AXWindows");
    if (!liste) return {};
    std::vector<AxWindow> r;
    for (AxElement& e : *liste)
        if (auto n = e.fensternummer()) r.push_back(AxWindow{std::move(e), *n});
    return r;
}

std::optional<AxWindow> find_window(std::int32_t pid, std::uint32_t nummer) {
    for (AxWindow& w : app_windows(pid))
        if (w.id == nummer) return std::move(w);
    return std::nullopt;
}

std::optional<AxWindow> focused_window(std::int32_t pid) {
    auto app = AxElement::app(pid);
    if (!app) return std::nullopt;
    app->setze_timeout(APP_TIMEOUT);
    auto e = app->element("AXFocusedWindow");
    if (!e) return std::nullopt;
    auto n = e->fensternummer();
    if (!n) return std::nullopt;
    return AxWindow{std::move(*e), *n};
}

namespace {
std::mutex MELDUNG_SETZEN;
std::atomic<const FensterMeldung*> FENSTER_MELDUNG{nullptr};
}  // namespace

void bei_fenster_aenderung(FensterMeldung handler) {
    std::lock_guard lk(MELDUNG_SETZEN);
    if (FENSTER_MELDUNG.load(std::memory_order_acquire)) return;
    // Lives until the reset: the callback reads it without a lock.
    FENSTER_MELDUNG.store(new FensterMeldung(std::move(handler)), std::memory_order_release);
}

void zuruecksetzen() {
    std::lock_guard lk(MELDUNG_SETZEN);
    delete FENSTER_MELDUNG.exchange(nullptr, std::memory_order_acq_rel);
}

void fenster_gemeldet(fax::Observer, fax::Element element, const std::string&,
                      std::uint64_t referenz) {
    const FensterMeldung* h = FENSTER_MELDUNG.load(std::memory_order_acquire);
    if (!h || !*h) return;
    auto pid = static_cast<std::int32_t>(static_cast<std::uint32_t>(referenz >> 32));
    auto nummer = static_cast<std::uint32_t>(referenz & 0xffffffffu);
    if (nummer != 0) {
        (*h)(pid, nummer, false);
        return;
    }
    auto n = fax::get_window(element);
    if (n && *n != 0) (*h)(pid, *n, true);
}

}  // namespace ax

// ---- Beobachter ----

namespace {
std::uint64_t referenz(std::int32_t pid, std::uint32_t nummer) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pid)) << 32) | nummer;
}
}  // namespace

std::expected<Beobachter, fax::AXError> Beobachter::neu(std::int32_t pid) {
    auto o = fax::observer_create(pid, &ax::fenster_gemeldet);
    if (!o) return std::unexpected(o.error());
    auto weg = [&] {
        fax::observer_remove_from_main_run_loop(*o);
        fax::observer_release(*o);
    };
    auto app = AxElement::app(pid);
    if (!app) {
        weg();
        return std::unexpected(-1);
    }
    fax::AXError code =
        fax::observer_add_notification(*o, app->roh(), "AXWindowCreated", referenz(pid, 0));
    if (code != fax::kAXErrorSuccess) {
        weg();
        return std::unexpected(code);
    }
    fax::observer_add_to_main_run_loop(*o);
    return Beobachter(*o, pid, std::move(*app));
}

Beobachter::Beobachter(Beobachter&& o) noexcept
    : o_(std::exchange(o.o_, fax::Observer{})), pid_(o.pid_), app_(std::move(o.app_)) {}

Beobachter& Beobachter::operator=(Beobachter&& o) noexcept {
    if (this != &o) {
        freigeben();
        o_ = std::exchange(o.o_, fax::Observer{});
        pid_ = o.pid_;
        app_ = std::move(o.app_);
    }
    return *this;
}

Beobachter::~Beobachter() { freigeben(); }

void Beobachter::freigeben() {
    if (!o_) return;
    fax::observer_remove_from_main_run_loop(o_);
    fax::observer_release(o_);
    o_ = fax::Observer{};
}

AxErgebnis Beobachter::fenster_verfolgen(const AxWindow& w) const {
    if (!o_ || !w.element) return std::unexpected(fax::kAXErrorInvalidUIElement);
    fax::AXError code = fax::observer_add_notification(o_, w.element.roh(), "AXUIElementDestroyed",
                                                       referenz(pid_, w.id));
    if (code != fax::kAXErrorSuccess) return std::unexpected(code);
    return {};
}
