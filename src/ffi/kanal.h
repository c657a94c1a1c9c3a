// Unbounded multi-sender queues of the runtime. A queue closes when its last sender is gone;
// the receiver then drains what is left and `empfange` returns nothing.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "ffi/laufzeit.h"

namespace ffi {

namespace detail {
template <class T>
struct KanalKern {
    std::mutex m;
    std::deque<T> werte;
    int sender = 0;
    Warter warter;
};
}  // namespace detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::KanalKern<T>> k) : k_(std::move(k)) { anmelden(); }
    Sender(const Sender& o) : k_(o.k_) { anmelden(); }
    Sender(Sender&& o) noexcept : k_(std::move(o.k_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(k_, o.k_);
        return *this;
    }
    ~Sender() {
        if (!k_) return;
        std::lock_guard lk(k_->m);
        if (--k_->sender == 0) k_->warter.wecke_alle();
    }

    // Never blocks; a value sent after the receiver is gone is dropped with the queue.
    void sende(T wert) const {
        std::lock_guard lk(k_->m);
        k_->werte.push_back(std::move(wert));
        k_->warter.wecke_alle();
    }

private:
    void anmelden() {
        if (!k_) return;
        std::lock_guard lk(k_->m);
        ++k_->sender;
    }
    std::shared_ptr<detail::KanalKern<T>> k_;
};

template <class T>
class Empfaenger {
public:
    explicit Empfaenger(std::shared_ptr<detail::KanalKern<T>> k) : k_(std::move(k)) {}

    // Waits for the next value; nothing once the queue is closed and empty.
    std::optional<T> empfange() { return warte_bis(std::nullopt); }

    // As `empfange`, but gives up after `d`.
    std::optional<T> empfange_fuer(Dauer d) { return warte_bis(mono_now() + d); }

    std::optional<T> versuche() {
        std::lock_guard lk(k_->m);
        return nimm();
    }

    bool geschlossen() const {
        std::lock_guard lk(k_->m);
        return k_->sender == 0 && k_->werte.empty();
    }

private:
    std::optional<T> warte_bis(std::optional<Instant> bis) {
        std::unique_lock lk(k_->m);
        for (;;) {
            if (auto w = nimm()) return w;
            if (k_->sender == 0) return std::nullopt;
            if (bis && mono_now() >= *bis) return std::nullopt;
            k_->warter.warte(lk, bis);
        }
    }
    std::optional<T> nimm() {
        if (k_->werte.empty()) return std::nullopt;
        T w = std::move(k_->werte.front());
        k_->werte.pop_front();
        return w;
    }
    std::shared_ptr<detail::KanalKern<T>> k_;
};

template <class T>
std::pair<Sender<T>, Empfaenger<T>> kanal() {
    auto k = std::make_shared<detail::KanalKern<T>>();
    return {Sender<T>(k), Empfaenger<T>(k)};
}

}  // namespace ffi
