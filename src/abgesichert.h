// The safeguard around background jobs: the one place that catches. An internal failure inside
// the job is logged as "Interner Fehler bei {was}: {message}" instead of ending the program,
// and the caller gets no result.
#pragma once

#include <exception>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include "ffi/laufzeit.h"

namespace detail {
void melde_internen_fehler(std::string_view was, std::string_view meldung);
}

template <class F>
auto abgesichert(std::string_view was, F&& job) {
    using R = std::invoke_result_t<F&>;
    using Ergebnis = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    try {
        if constexpr (std::is_void_v<R>) {
            job();
            return std::optional<Ergebnis>(std::monostate{});
        } else {
            return std::optional<Ergebnis>(job());
        }
    } catch (const ffi::Abbruch&) {
        throw;  // the runtime is shutting down; not a failure of the job
    } catch (const std::exception& e) {
        detail::melde_internen_fehler(was, e.what());
    } catch (...) {
        detail::melde_internen_fehler(was, "unbekannt");
    }
    return std::optional<Ergebnis>();
}
