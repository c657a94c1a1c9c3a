// The process-wide display values (status text, restore phase, last save) and the rule that
// turns them into the first line of the status menu.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ffi/laufzeit.h"

// A shared value behind its own lock; readers copy it out, writers replace it whole.
template <class T>
class Geteilt {
public:
    T lesen() const {
        std::lock_guard lk(m_);
        return wert_;
    }
    void setzen(T neu) {
        std::lock_guard lk(m_);
        wert_ = std::move(neu);
    }
    // Runs `fn` on the value under the lock; for the status-line rule only.
    template <class F>
    auto mit(F&& fn) const {
        std::lock_guard lk(m_);
        return fn(wert_);
    }
    // Runs `fn` on the value under the lock and lets it change the value: for a change that
    // depends on the value found, so that no writer in between is overwritten.
    template <class F>
    auto aendern(F&& fn) {
        std::lock_guard lk(m_);
        return fn(wert_);
    }

private:
    mutable std::mutex m_;
    T wert_{};
};

// The phase of an automatic restore, shown by the status line and the on-screen label.
struct Phase {
    struct Ruhe {};
    struct Vorbereiten {};
    struct TastaturGesperrt {
        ffi::Instant bis;
        std::string app;
    };
    struct Wiederherstellen {};
    struct AppsStarten {
        ffi::Instant bis;
        std::vector<std::string> apps;
    };
    struct Fertig {
        ffi::Instant seit;
        std::string text;
    };
    using Wert = std::variant<Ruhe, Vorbereiten, TastaturGesperrt, Wiederherstellen, AppsStarten,
                              Fertig>;

    Wert wert = Ruhe{};

    Phase() = default;
    template <class V>
        requires std::is_constructible_v<Wert, V&&>
    Phase(V&& v) : wert(std::forward<V>(v)) {}

    // The numeric tag 0 to 5 in the order of the variants.
    std::size_t tag() const { return wert.index(); }
    template <class V>
    bool ist() const {
        return std::holds_alternative<V>(wert);
    }
};

// The restore engine's pending desktop switch: what is waited for, and until when.
struct Warten {
    std::string was;
    ffi::Instant bis;
};

extern Geteilt<std::string> STATUS;
extern Geteilt<Phase> PHASE;
extern Geteilt<std::string> LAST_SAVE;

void set_status(const std::string& text);
void set_status(std::string&& text);
void set_phase(Phase p);
// Whether the automatic restore is at work: preparing, waiting for the keyboard, restoring or
// starting applications.
bool restore_phase();

// "{} s" for the time left until `bis`: whole milliseconds, a started second counts in full.
std::string rest_sekunden(ffi::Instant bis, ffi::Instant jetzt);

// The first line of the status menu. `warten` is the restore engine's desktop-switch wait,
// absent where no engine is linked in.
std::string status_zeile(const Geteilt<std::optional<Warten>>* warten = nullptr);
