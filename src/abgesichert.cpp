/*
 * Logs the failures `abgesichert` catches, keeping fmt out of its header.
 */
#include "abgesichert.h"

#include <fmt/format.h>

#include "log.h"

namespace detail {
// An empty `meldung` is logged as "unbekannt".
void melde_internen_fehler(std::string_view was, std::string_view meldung) {
    log(fmt::format("Interner Fehler bei {}: {}", was, meldung.empty() ? "unbekannt" : meldung));
}
}  // namespace detail
