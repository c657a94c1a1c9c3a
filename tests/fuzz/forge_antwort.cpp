// The release server's answer about its latest release: drafts and pre-releases give nothing,
// an accepted release has its package and checksum addresses from its own assets.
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
    const auto v = update::aus_release(*j);
    if (!v) {
        verlangt(!v.error().empty(), "ein Fehler hat einen Text");
        return 0;
    }
    auto wahr = [&](const char* k) { return j->is_object() && j->contains(k) && (*j)[k] == true; };
    verlangt(v->has_value() == !(wahr("draft") || wahr("prerelease")), "nur eine veröffentlichte Version zählt");
    if (!*v) return 0;
    fuzz::pruefe_version(**v);
    bool paket = false, summe = false;
    for (const auto& a : (*j)["assets"]) {
        if (!a.is_object() || !a.contains("browser_download_url")) continue;
        paket = paket || a["browser_download_url"] == (*v)->paket_url;
        summe = summe || a["browser_download_url"] == (*v)->pruefsumme_url;
    }
    verlangt(paket && summe, "beide Adressen stammen aus den Dateien der Version");
    return 0;
}
