/*
 * Keeps scenes, each a set of displays with a name, an optional profile and application rules, in
 * one JSON file and finds the scene that fits the connected displays. Changes follow one path:
 * read the whole file strictly, alter the list in memory, then write it back through `schreiben`,
 * which makes a backup first and drops the cached copy. Plain lookups go through that cache
 * instead and treat an unreadable file as having no scenes. The set in effect is the one stored in
 * `AKTIV`, or else the displays found live.
 */
#include "szenen.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <sstream>

#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ffi/datei.h"
#include "ffi/laufzeit.h"
#include "layout.h"
#include "monitorliste.h"
#include "monitorzuordnung.h"
#include "snapshot.h"
#include "text.h"
#include "zeit.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// `sichern` recognises backups by this ending, so files in the folder that end differently are
// neither counted nor deleted.
constexpr std::string_view SICHERUNG_ENDUNG = "-Kavolind-Szenen-Backup.json";
constexpr std::size_t SICHERUNGEN_BEHALTEN = 10;

// The file as last read, with what identifies that version of it: reading 10,000 rules again
// at every menu opening costs seconds, so a version is read once.
struct Gelesen {
    fs::path pfad;
    dev_t geraet = 0;
    ino_t knoten = 0;
    off_t groesse = 0;
    timespec geaendert{};
    // Holds a failure as well, so a damaged file is not parsed again until it changes.
    std::expected<std::vector<Szene>, std::string> inhalt;
};
// Guards `g_gelesen`; it is not held while the file is being read.
std::mutex g_gelesen_sperre;
std::optional<Gelesen> g_gelesen;

// An error during the check counts as not present.
bool vorhanden(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

std::vector<std::string> texte(const json& o, const char* key) {
    std::vector<std::string> v;
    auto it = o.find(key);
    if (it == o.end() || !it->is_array()) return v;
    for (const json& e : *it)
        if (e.is_string()) v.push_back(e.get<std::string>());
    return v;
}

// The fields run from year down to second, so sorting the names as text also sorts them by local
// time; the pruning in `sichern` depends on that.
std::string stempel(std::chrono::system_clock::time_point t) {
    return zeit::lokal(t, "%Y-%m-%d_%H-%M-%S") + std::string(SICHERUNG_ENDUNG);
}

// Copies through the atomic writer, so that a backup is never half written.
void kopieren(const fs::path& von, const fs::path& nach) {
    auto inhalt = layout::bytes_lesen(von);
    if (!inhalt) return;
    (void)layout::atomar_schreiben(nach, *inhalt);
}

// An old "szenen.json.bak" is moved into the backup folder under its modification time.
void bak_einordnen(const fs::path& datei, const fs::path& ordner, std::chrono::system_clock::time_point jetzt) {
    fs::path bak = datei;
    // Replaces only the last extension: "szenen.json" becomes "szenen.json.bak".
    bak.replace_extension("json.bak");
    if (!vorhanden(bak)) return;
    if (!ffi::datei::ordner_anlegen(ordner)) return;
    std::error_code ec;
    auto t = fs::last_write_time(bak, ec);
    // If the modification time cannot be read, the time of this write stands in for it.
    const auto zeit = ec ? jetzt
                         : std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                               std::chrono::file_clock::to_sys(t));
    const fs::path ziel = ordner / stempel(zeit);
    // An existing backup is not overwritten; the old file then stays where it is and the next
    // write tries again.
    if (vorhanden(ziel)) return;
    (void)ffi::datei::umbenennen(bak, ziel);
}

void sichern(const fs::path& datei, const fs::path& ordner, std::chrono::system_clock::time_point jetzt) {
    if (!vorhanden(datei)) return;
    if (!ffi::datei::ordner_anlegen(ordner)) return;
    const fs::path ziel = ordner / stempel(jetzt);
    // Names are exact to the second, so of several writes within one second the first backup is
    // kept, which holds the state before them.
    if (!vorhanden(ziel)) kopieren(datei, ziel);
    std::vector<fs::path> alle;
    std::error_code ec;
    // The error-code overloads keep the scan from throwing; an error ends it with the names
    // gathered so far.
    for (fs::directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec))
        if (text::utf8_ersetzt(it->path().filename().string()).ends_with(SICHERUNG_ENDUNG)) alle.push_back(it->path());
    if (alle.size() <= SICHERUNGEN_BEHALTEN) return;
    std::ranges::sort(alle);
    // The oldest come first after sorting. With 12 backups, i = 0 and 1 are deleted and the newest
    // 10 remain. Adding on the left side avoids an unsigned subtraction that could wrap.
    for (std::size_t i = 0; i + SICHERUNGEN_BEHALTEN < alle.size(); ++i) (void)ffi::datei::loeschen(alle[i]);
}

}  // namespace

// ---- Satz ----

namespace {

// What tells a display of a set apart, as a scene keeps it: UUID, name, frame, vendor, model and
// serial.
monitorliste::Monitor geraet(const monitorliste::Monitor& d) {
    monitorliste::Monitor g;
    g.uuid = d.uuid;
    g.name = d.name;
    g.aktiv = true;
    g.rahmen = d.rahmen;
    g.hersteller = d.hersteller;
    g.modell = d.modell;
    g.seriennummer = d.seriennummer;
    return g;
}

}  // namespace

Satz Satz::aus(const json& displays) {
    Satz s;
    std::vector<std::pair<std::string, std::string>> paare;
    const auto liste = monitorliste::aus(displays).value_or(monitorliste::Liste{});
    for (const monitorliste::Monitor& d : liste) {
        if (!d.aktiv_mit_uuid()) continue;
        std::string name = d.name ? *d.name : text::kuerzen(*d.uuid, 8);
        paare.emplace_back(*d.uuid, std::move(name));
    }
    // Sorting by UUID makes the result independent of the order in which displays are listed, so
    // that `passt` can compare two sets directly. It also puts duplicates next to each other for
    // the check below.
    std::ranges::sort(paare);
    for (auto& [u, n] : paare) {
        if (!s.monitore.empty() && s.monitore.back() == u) continue;
        // The UUID was taken from this same list, so the lookup finds an entry. It has to run
        // before `u` is moved away in the next step. The three vectors grow together and stay
        // parallel.
        s.geraete.push_back(geraet(*monitorliste::mit_uuid(liste, u)));
        s.monitore.push_back(std::move(u));
        s.namen.push_back(std::move(n));
    }
    return s;
}

Satz Satz::aktuell() { return aus(snapshot::displays()); }

std::string Satz::standardname() const {
    if (monitore.empty()) return "Ohne Monitor";
    return fmt::format("{}", fmt::join(namen, " + "));
}

// ---- Szene ----

std::string Szene::monitore_text() const {
    // Without recorded names only the number of displays can be shown.
    if (monitor_namen.empty()) return fmt::format("{} Monitore", monitore.size());
    return fmt::format("{}", fmt::join(monitor_namen, " + "));
}

json Szene::als_json() const {
    json j = json::object();
    j["monitor_namen"] = monitor_namen;
    j["monitore"] = monitore;
    j["name"] = name;
    j["profil"] = profil ? json(*profil) : json(nullptr);
    json r = json::array();
    for (const auto& x : regeln) r.push_back(x.als_json());
    j["regeln"] = std::move(r);
    // The key is left out when there are no device details, and `aus_json` then leaves `geraete`
    // empty again.
    if (!geraete.empty()) {
        json g = json::array();
        for (const monitorliste::Monitor& m : geraete) {
            // The flag is written because `aus_json` takes the list back only if each entry passes
            // `aktiv_mit_uuid`.
            json d = {{"active", true},
                      {"bounds", {{"h", m.rahmen.h}, {"w", m.rahmen.w}, {"x", m.rahmen.x}, {"y", m.rahmen.y}}},
                      {"name", m.name ? json(*m.name) : json(nullptr)},
                      {"uuid", m.uuid ? json(*m.uuid) : json(nullptr)}};
            // Unknown numbers are omitted, unlike an unknown name or UUID, which is written as
            // null.
            if (m.hersteller) d["vendor"] = *m.hersteller;
            if (m.modell) d["model"] = *m.modell;
            if (m.seriennummer) d["serial"] = *m.seriennummer;
            g.push_back(std::move(d));
        }
        j["monitor_geraete"] = std::move(g);
    }
    return j;
}

bool Szene::passt(const Satz& s) const {
    // Identical UUIDs settle the matter without looking at device details; this also lets two
    // empty sets match.
    if (monitore == s.monitore) return true;
    // Matching by device needs details for each display on both sides. A scene stored without them
    // fits only through its UUIDs.
    if (geraete.size() != monitore.size() || s.geraete.size() != geraete.size()) return false;
    // A partial assignment is not enough: with three displays, three pairs must be found.
    return monitorzuordnung::zuordnen(geraete, s.geraete).size() == geraete.size();
}

std::optional<Szene> Szene::aus_json(const json& j) {
    if (!j.is_object()) return std::nullopt;
    auto n = j.find("name");
    // A missing name is the only defect that rejects an object. Other unusable fields are skipped,
    // and `lesen` notices lost rules by comparing counts.
    if (n == j.end() || !n->is_string()) return std::nullopt;
    Szene s;
    s.name = n->get<std::string>();
    s.monitore = texte(j, "monitore");
    // `passt` compares this list with the sorted one of a `Satz`, so a file edited by hand in
    // another order must be sorted too.
    std::ranges::stable_sort(s.monitore);
    s.monitor_namen = texte(j, "monitor_namen");
    if (auto p = j.find("profil"); p != j.end() && p->is_string()) s.profil = p->get<std::string>();
    // Only a list that describes each of the scene's displays counts.
    if (auto g = j.find("monitor_geraete"); g != j.end())
        if (auto liste = monitorliste::aus(*g);
            liste && liste->size() == s.monitore.size() &&
            std::ranges::all_of(*liste, [](const monitorliste::Monitor& m) { return m.aktiv_mit_uuid(); }))
            for (const monitorliste::Monitor& m : *liste) s.geraete.push_back(geraet(m));
    if (auto r = j.find("regeln"); r != j.end() && r->is_array())
        for (const json& e : *r)
            if (auto regel = Regel::aus_json(e)) s.regeln.push_back(std::move(*regel));
    return s;
}

namespace szenen {

Geteilt<std::optional<Satz>> AKTIV;

std::optional<Satz> aktiv() { return AKTIV.lesen(); }
void aktiv_setzen(std::optional<Satz> s) { AKTIV.setzen(std::move(s)); }

// Clears both pieces of module state, the active set and the cached file, so that the next lookup
// starts from the live displays and the disk.
void zuruecksetzen() {
    aktiv_setzen(std::nullopt);
    std::lock_guard lk(g_gelesen_sperre);
    g_gelesen.reset();
}

Satz gueltiger_satz() {
    if (auto a = aktiv()) return std::move(*a);
    return Satz::aktuell();
}

fs::path datei() { return layout::support_dir() / "szenen.json"; }
fs::path sicherungen() { return layout::support_dir() / "Sicherungen"; }
fs::path alte_regeln() { return layout::support_dir() / "regeln.json"; }

// Strict reading: a file that does not exist is an empty list, but one unusable scene or rule
// fails the whole call. Callers that write the list back depend on this, since whatever was
// silently dropped here would vanish from the file.
std::expected<std::vector<Szene>, std::string> lesen(const fs::path& pfad) {
    auto kaputt = [&](const std::string& detail) {
        return std::unexpected(fmt::format("{} ist beschädigt ({}) und bleibt unverändert", pfad.string(), detail));
    };
    std::error_code ec;
    const bool da = fs::exists(pfad, ec);
    if (ec) return kaputt(ec.message());
    if (!da) return std::vector<Szene>{};
    // Checked before parsing, so that an oversized file is not loaded. If the size cannot be read,
    // the read below goes on to decide. The size shown is rounded up: 5,242,881 bytes, one more
    // than 5 MB, appears as 6 MB.
    if (const auto g = fs::file_size(pfad, ec); !ec && g > HOECHSTENS_BYTES)
        return std::unexpected(fmt::format("{} ist zu groß ({} MB, höchstens {} MB) und bleibt unverändert",
                                           pfad.string(), (g + (1u << 20) - 1) >> 20, HOECHSTENS_BYTES >> 20));
    auto j = layout::lesen_mit_art(pfad);
    if (!j) return kaputt(j.error().grund);
    if (!j->is_array()) return kaputt("keine Liste");
    std::vector<Szene> liste;
    for (const json& e : *j) {
        auto s = Szene::aus_json(e);
        if (!s) return kaputt("Szene ohne Namen");
        // `aus_json` skips rules it cannot read; five entries in the file but four in the scene
        // means one was lost.
        if (auto r = e.find("regeln"); r != e.end() && r->is_array() && s->regeln.size() < r->size())
            return kaputt(fmt::format("unlesbare App-Regel in Szene „{}“", s->name));
        liste.push_back(std::move(*s));
    }
    return liste;
}

std::expected<std::vector<Szene>, std::string> laden_geprueft() {
    const fs::path pfad = datei();
    struct stat st {};
    // Without file data there is nothing to identify a version by, so this result is not cached;
    // `lesen` tells a missing file from an error.
    if (::stat(pfad.c_str(), &st) != 0) return lesen(pfad);
    auto gleich = [&](const Gelesen& g) {
        return g.pfad == pfad && g.geraet == st.st_dev && g.knoten == st.st_ino && g.groesse == st.st_size &&
               g.geaendert.tv_sec == st.st_mtim.tv_sec && g.geaendert.tv_nsec == st.st_mtim.tv_nsec;
    };
    // A file changed within the last two seconds may change again within the same tick of the
    // file system's clock, with the same size: it is read again.
    const auto geaendert = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    // A modification time in the future also counts as fresh: 10 s ahead gives -10 s, which is
    // below 2 s.
    const bool frisch = std::chrono::system_clock::now().time_since_epoch() - geaendert < std::chrono::seconds(2);
    if (!frisch) {
        std::lock_guard lk(g_gelesen_sperre);
        if (g_gelesen && gleich(*g_gelesen)) return g_gelesen->inhalt;
    }
    // Read without the lock, so other threads can still use the cache meanwhile; two threads may
    // read the same version, and the later one to finish is kept.
    auto r = lesen(pfad);
    std::lock_guard lk(g_gelesen_sperre);
    // The identifying data were taken before the read, so if size or time changes after that, the
    // next call reads again.
    g_gelesen = Gelesen{pfad, st.st_dev, st.st_ino, st.st_size, st.st_mtim, r};
    return r;
}

// For lookups only: an error turns into an empty list. Writing such a list back would erase the
// scenes, which is why the changing functions use `lesen`.
std::vector<Szene> laden() {
    auto r = laden_geprueft();
    if (!r) return {};
    return std::move(*r);
}

std::expected<void, std::string> schreiben(const std::vector<Szene>& liste) {
    const fs::path pfad = datei();
    const fs::path ordner = sicherungen();
    const auto jetzt = ffi::wall_now();
    // Both backup steps come before the write, while the previous content is still on disk. The
    // old file is filed first so that the pruning in `sichern` counts it. Their failures do not
    // stop the write.
    bak_einordnen(pfad, ordner, jetzt);
    sichern(pfad, ordner, jetzt);
    json a = json::array();
    for (const auto& s : liste) a.push_back(s.als_json());
    auto r = layout::write(pfad, a);
    // The new file may reuse the old one's inode with the same size within one clock tick.
    std::lock_guard lk(g_gelesen_sperre);
    // Dropped whether or not the write succeeded, so the next lookup goes back to the disk.
    g_gelesen.reset();
    return r;
}

// If several scenes fit, the first one in file order wins.
std::optional<Szene> gueltige() {
    const Satz s = gueltiger_satz();
    for (auto& z : laden())
        if (z.passt(s)) return std::move(z);
    return std::nullopt;
}

std::vector<Regel> gueltige_regeln() {
    auto s = gueltige();
    if (!s) return {};
    return std::move(s->regeln);
}

// Only builds the scene; adding it to the list and writing are left to the caller. No scene is
// made for an empty set or for one that an existing scene already fits, so a lookup stays
// unambiguous.
std::expected<Szene, std::string> neue(const std::vector<Szene>& liste, const Satz& s,
                                       const std::optional<std::string>& name) {
    if (s.monitore.empty()) return std::unexpected("Kein Monitor aktiv");
    if (std::ranges::any_of(liste, [&](const Szene& z) { return z.passt(s); }))
        return std::unexpected("Für diese Monitore gibt es schon eine Szene");
    std::string basis = name ? text::trim(*name) : std::string();
    // A name made only of blanks counts as none.
    if (basis.empty()) basis = s.standardname();
    auto belegt = [&](const std::string& n) { return std::ranges::any_of(liste, [&](const Szene& z) { return z.name == n; }); };
    std::string kandidat = basis;
    // Numbering starts at 2: if "Büro" is taken, "Büro (2)" is tried, then "Büro (3)".
    for (std::size_t k = 2; belegt(kandidat); ++k) kandidat = fmt::format("{} ({})", basis, k);
    Szene z;
    z.name = std::move(kandidat);
    z.monitore = s.monitore;
    z.monitor_namen = s.namen;
    z.geraete = s.geraete;
    return z;
}

std::expected<std::string, std::string> anlegen(const Satz& s, const std::optional<std::string>& name) {
    auto liste = lesen(datei());
    if (!liste) return std::unexpected(liste.error());
    auto z = neue(*liste, s, name);
    if (!z) return std::unexpected(z.error());
    // Copied before the scene is moved into the list. It is returned because it may differ from
    // the requested name by a number.
    std::string n = z->name;
    liste->push_back(std::move(*z));
    if (auto w = schreiben(*liste); !w) return std::unexpected(w.error());
    return n;
}

std::expected<void, std::string> loeschen(const std::string& name) {
    auto liste = lesen(datei());
    if (!liste) return std::unexpected(liste.error());
    // Removes each scene with this name; when there is none, the file is not written and no backup
    // is made.
    if (std::erase_if(*liste, [&](const Szene& z) { return z.name == name; }) == 0)
        return std::unexpected(fmt::format("Szene „{}“ nicht gefunden", name));
    return schreiben(*liste);
}

std::expected<void, std::string> profil_setzen(const std::string& name, const std::optional<std::string>& profil) {
    auto liste = lesen(datei());
    if (!liste) return std::unexpected(liste.error());
    auto it = std::ranges::find_if(*liste, [&](const Szene& z) { return z.name == name; });
    if (it == liste->end()) return std::unexpected(fmt::format("Szene „{}“ nicht gefunden", name));
    // An empty `profil` clears the assignment, which is stored as null.
    it->profil = profil;
    return schreiben(*liste);
}

void sortieren(std::vector<Regel>& regeln) {
    std::vector<std::pair<std::string, Regel>> schluessel;
    schluessel.reserve(regeln.size());
    // The lower-case key is computed once per rule instead of at each comparison. The rule itself
    // is moved only inside `emplace_back`, after its name has been read.
    for (auto& r : regeln) schluessel.emplace_back(text::klein(r.app), std::move(r));
    // Stable, so rules whose names differ only in case keep their relative order.
    std::ranges::stable_sort(schluessel, {}, &std::pair<std::string, Regel>::first);
    regeln.clear();
    for (auto& [k, r] : schluessel) regeln.push_back(std::move(r));
}

// Applies the callback to the rules of the scene that fits the current displays, creating that
// scene if needed, and returns its name. With no display active there is no scene to create, and
// the call fails before the callback runs.
std::expected<std::string, std::string> regeln_aendern(const RegelAenderung& aenderung) {
    const Satz s = gueltiger_satz();
    auto liste = lesen(datei());
    if (!liste) return std::unexpected(liste.error());
    auto it = std::ranges::find_if(*liste, [&](const Szene& z) { return z.passt(s); });
    if (it == liste->end()) {
        auto z = neue(*liste, s, std::nullopt);
        if (!z) return std::unexpected(z.error());
        liste->push_back(std::move(*z));
        // The insertion may have moved the list's storage, so the iterator is set anew.
        it = std::prev(liste->end());
    }
    aenderung(it->regeln);
    sortieren(it->regeln);
    std::string name = it->name;
    if (auto w = schreiben(*liste); !w) return std::unexpected(w.error());
    return name;
}

// Turns the single old rule file into a first scene. An empty optional means there was nothing to
// do: scenes already exist, there is no old file, or no display is active. In the last case the
// old file stays for a later call.
std::expected<std::optional<Umgestellt>, std::string> umstellen(const Satz& s) {
    if (vorhanden(datei())) return std::nullopt;
    const fs::path alt = alte_regeln();
    if (!vorhanden(alt)) return std::nullopt;
    if (s.monitore.empty()) return std::nullopt;
    auto j = layout::lesen_mit_art(alt);
    if (!j) {
        if (j.error().art == layout::LeseFehler::Art::Lesen) return std::unexpected(j.error().grund);
        return std::unexpected(fmt::format("regeln.json: {}", j.error().grund));
    }
    std::vector<Regel> regeln;
    if (j->is_array())
        for (const json& e : *j)
            if (auto r = Regel::aus_json(e)) regeln.push_back(std::move(*r));
    auto z = neue({}, s, std::nullopt);
    if (!z) return std::unexpected(z.error());
    z->regeln = std::move(regeln);
    // The count is taken from the rules that could be read, not from the entries in the old file.
    Umgestellt u{z->name, z->regeln.size()};
    // The scene is written before the old file is renamed: if writing fails, the rules are still
    // in place for another attempt. If only the renaming fails, an error is returned, but the
    // scene file exists and later calls stop at the first check.
    if (auto w = schreiben({*z}); !w) return std::unexpected(w.error());
    if (auto m = ffi::datei::umbenennen(alt, layout::support_dir() / "regeln-vor-0.9.0.json"); !m)
        return std::unexpected(ffi::datei::fehlertext(m.error()));
    return u;
}

}  // namespace szenen
