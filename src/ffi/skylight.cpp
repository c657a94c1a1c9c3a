/*
 * Resolves window-server functions by name and publishes them as one table behind an atomic
 * pointer. Once that pointer is set, readers need a single load; filling and resetting it take the
 * same mutex. A published table is not modified again, and a reset only unlinks it.
 */
#include "ffi/skylight.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "ffi/dl.h"

namespace ffi::skylight {

namespace {

std::atomic<const Tabelle*> TABELLE{nullptr};
std::mutex INIT;
// Every table ever filled; kept so that references handed out stay valid after `vergessen`.
std::vector<std::unique_ptr<Tabelle>> ALLE;

void* finde(void* lib, const char* erst, const char* dann) {
    if (void* p = dl::suchen(lib, erst)) return p;
    return dl::suchen(lib, dann);
}

}  // namespace

Tabelle nachschlagen() {
    Tabelle t;
    void* lib = dl::oeffnen(PFAD, dl::RTLD_LAZY);
    if (!lib) return t;
    t.main_connection = reinterpret_cast<MainConnectionID>(
        finde(lib, "SLSMainConnectionID", "CGSMainConnectionID"));
    t.managed_display_spaces = reinterpret_cast<CopyManagedDisplaySpaces>(
        finde(lib, "SLSCopyManagedDisplaySpaces", "CGSCopyManagedDisplaySpaces"));
    t.spaces_for_windows = reinterpret_cast<CopySpacesForWindows>(
        finde(lib, "SLSCopySpacesForWindows", "CGSCopySpacesForWindows"));
    return t;
}

const Tabelle& SL() {
    if (const Tabelle* t = TABELLE.load(std::memory_order_acquire)) return *t;
    std::lock_guard lk(INIT);
    // Of two threads that both saw null above, the second finds the first one's table here.
    if (const Tabelle* t = TABELLE.load(std::memory_order_acquire)) return *t;
    // Null entries are kept too, so a failed lookup is not retried before `vergessen`.
    const Tabelle* neu = ALLE.emplace_back(std::make_unique<Tabelle>(nachschlagen())).get();
    // Pairs with the acquire loads: whoever sees the pointer sees the filled entries.
    TABELLE.store(neu, std::memory_order_release);
    return *neu;
}

void vergessen() {
    std::lock_guard lk(INIT);
    TABELLE.store(nullptr, std::memory_order_release);
}

}  // namespace ffi::skylight
