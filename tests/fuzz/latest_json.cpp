// The download server's "latest.json": an accepted release points below the https base with
// its checksum file beside the package.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "json_zahl.h"
#include "update.h"
#include "update_pruefen.h"
#include "umgebung.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using fuzz::verlangt;
    const auto j = json_zahl::parse(fuzz::als_text(daten, groesse));
    if (!j) return 0;
    const auto v = update::aus_latest(*j);
    // A refused release is a valid outcome here; it only owes a non-empty error text.
    if (!v) {
        verlangt(!v.error().empty(), "ein Fehler hat einen Text");
        return 0;
    }
    fuzz::pruefe_version(*v);
    verlangt(v->paket_url.starts_with("https://"), "nur https");
    verlangt(v->pruefsumme_url == v->paket_url + ".sha256", "die Prüfsumme liegt neben dem Paket");
    // contains() is false for anything but an object, and it guards the const operator[], which
    // must not be given a missing key. A "basis" that is no string counts as absent.
    const std::string basis = j->contains("basis") && (*j)["basis"].is_string() ? (*j)["basis"].get<std::string>()
                                                                               : update::basis_adresse();
    verlangt(v->paket_url.starts_with(basis), "das Paket liegt unter der Basis");
    // Relies on the prefix match above: substr throws when the base is longer than the address.
    const std::string pfad = v->paket_url.substr(basis.size());
    // The base must bring its own final slash: a rest of "a/b.zip" passes, "/b.zip" fails, and so
    // does "a..b.zip", since ".." is refused anywhere.
    verlangt(!pfad.starts_with("/") && pfad.find("..") == std::string::npos && pfad.find("://") == std::string::npos,
             "der Pfad bleibt unter der Basis");
    return 0;
}
