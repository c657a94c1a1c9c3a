// Other applications' windows through the accessibility interface: element and window handles,
// look-ups by process id and window number, frames, the grab point for carrying a window, the
// permission check, and the observer that reports new and vanished windows.
//
// Every function may run on any thread except `fenster_gemeldet` (main thread, as the
// observer's callback). Nothing throws: missing attributes, dead processes and a refused
// permission give empty lists, nothing, false or an accessibility error code.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/ax.h"
#include "ffi/geometrie.h"

// Success, or the platform's accessibility error code (−1: a value or the application element
// could not be created). Callers show a code as "(AX {})".
using AxErgebnis = std::expected<void, ffi::ax::AXError>;

// One retained accessibility element; copying retains, destruction releases. A messaging
// time-out set on it is set on every element read through it as well (the platform keeps a
// time-out per element).
class AxElement {
public:
    AxElement() = default;
    // Takes over an owned reference.
    static AxElement uebernehmen(ffi::ax::Element e);
    AxElement(const AxElement& o);
    AxElement(AxElement&& o) noexcept;
    AxElement& operator=(AxElement o) noexcept;
    ~AxElement();

    // The application element of a process; nothing when it cannot be made.
    static std::optional<AxElement> app(std::int32_t pid);
    static std::optional<AxElement> system_wide();

    explicit operator bool() const { return bool(e_); }
    ffi::ax::Element roh() const { return e_; }

    // The attribute's value if it is a string, else empty text.
    std::string text(std::string_view attribut) const;
    // The elements of "AXChildren" in order; empty when unavailable.
    std::vector<AxElement> kinder() const;
    // An attribute whose value is one element ("AXFocusedWindow", "AXZoomButton").
    std::optional<AxElement> element(std::string_view attribut) const;
    // An attribute whose value is a list of elements ("AXWindows").
    std::optional<std::vector<AxElement>> elemente(std::string_view attribut) const;
    // "AXPosition" and "AXSize" together; nothing if either cannot be read.
    std::optional<CGRect> frame() const;
    std::optional<CGPoint> position() const;
    // An attribute that is a number or boolean, as a flag.
    std::optional<bool> flag(std::string_view attribut) const;
    // An attribute that is a whole number ("AXDisplayID").
    std::optional<std::int64_t> zahl(std::string_view attribut) const;

    ffi::ax::AXError aktion(std::string_view name) const;
    ffi::ax::AXError setze_flag(std::string_view attribut, bool wert) const;
    void setze_timeout(float sekunden);
    std::optional<std::int32_t> pid() const;
    // The window-server number (`_AXUIElementGetWindow`); nothing when unreadable or zero.
    std::optional<std::uint32_t> fensternummer() const;

private:
    // Takes over `e` with this element's time-out.
    AxElement abgeleitet(ffi::ax::Element e) const;

    ffi::ax::Element e_;
    float frist_ = 0;  // seconds; 0 = the platform's
};

// A window's element together with its (non-zero) window-server number.
struct AxWindow {
    AxElement element;
    std::uint32_t id = 0;

    std::optional<CGRect> frame() const;
    AxErgebnis set_position(double x, double y) const;
    AxErgebnis set_size(double w, double h) const;
    // Size, position, size again: an error of the first size call is ignored, a position error
    // is returned at once, otherwise the second size call's result.
    AxErgebnis set_frame(const CGRect& r) const;
    bool is_fullscreen() const;
    std::optional<std::string> subrole() const;
    // A point at which the window can be held by the mouse: raises it and its application, waits
    // 250 ms, hit-tests places of the title bar (right of the zoom button, then from the middle
    // out) for the bar itself or bare toolbar of this window, never a button, tab or field (or this
    // program's own panel); another window of the application there: raised and checked once more.
    // Errors: "Fensterrahmen nicht lesbar", "Titelleiste ist verdeckt", "Titelleiste nicht greifbar".
    std::expected<CGPoint, std::string> griff(std::int32_t owner) const;
};

namespace ax {

// Whether this program has the Accessibility permission; with `prompt` the platform asks the
// user when it is missing.
bool is_trusted(bool prompt);

// The process's "AXWindows" that have a readable non-zero number, in the application's order;
// empty when the application cannot be asked (after at most 1 s for one that does not answer).
std::vector<AxWindow> app_windows(std::int32_t pid);
std::optional<AxWindow> find_window(std::int32_t pid, std::uint32_t nummer);
std::optional<AxWindow> focused_window(std::int32_t pid);

// The process-wide window-event handler: (process id, window number, created). Created is true
// for a new window, false for one that went away.
using FensterMeldung = std::function<void(std::int32_t, std::uint32_t, bool)>;

// Sets the handler if none is set yet; later calls change nothing. Any thread.
void bei_fenster_aenderung(FensterMeldung handler);
// Forgets the handler (a driver that starts the program again in one process; no thread may be
// reporting a window then).
void zuruecksetzen();

// The observer callback (main thread). The reference value holds the process id in its upper
// 32 bits and, for a vanished window, the window number in its lower 32 bits.
void fenster_gemeldet(ffi::ax::Observer beobachter, ffi::ax::Element element,
                      const std::string& meldung, std::uint64_t referenz);

}  // namespace ax

// One accessibility observer for one process, attached to the main run loop; it reports the
// process's new windows ("AXWindowCreated") through `ax::fenster_gemeldet`. Destroying it
// detaches it from the main run loop and releases it. Move-only.
class Beobachter {
public:
    static std::expected<Beobachter, ffi::ax::AXError> neu(std::int32_t pid);

    Beobachter(Beobachter&& o) noexcept;
    Beobachter& operator=(Beobachter&& o) noexcept;
    Beobachter(const Beobachter&) = delete;
    Beobachter& operator=(const Beobachter&) = delete;
    ~Beobachter();

    std::int32_t pid() const { return pid_; }
    // Also reports when this window goes away ("AXUIElementDestroyed", reference value
    // pid × 2^32 + window number).
    AxErgebnis fenster_verfolgen(const AxWindow& w) const;

private:
    Beobachter(ffi::ax::Observer o, std::int32_t pid, AxElement app)
        : o_(o), pid_(pid), app_(std::move(app)) {}
    void freigeben();

    ffi::ax::Observer o_;
    std::int32_t pid_ = 0;
    AxElement app_;
};
