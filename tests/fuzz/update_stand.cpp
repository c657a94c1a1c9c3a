// The updater's state file: whatever it holds gives a state that, saved and loaded again, is
// the same state.
#include <cstdint>

#include "update.h"
#include "umgebung.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using fuzz::verlangt;
    fuzz::leerer_support();
    fuzz::ablegen(update::stand_pfad(), fuzz::als_text(daten, groesse));
    const update::Stand s = update::stand_laden();
    update::stand_sichern(s);
    verlangt(update::stand_laden() == s, "der gesicherte Stand lädt als derselbe Stand");
    return 0;
}
