// Download, verification, installation with a way back, and the relaunch after the end.
// The package is read once into memory from the work folder held open; its checksum is taken
// over those bytes and they are unpacked in process (update_archiv.cpp) into a new folder of
// an unknown name, so that nothing another process does to the package or the folders in the
// meantime reaches the bundle. The bundle's checks and the copy run system tools through
// `update::ausfuehren`.
//
// The swap survives a stop at any point: the new bundle is copied and checked beside the
// installed one (".Kavolind-neu.app"), then one atomic exchange puts it in place (the old one is
// left under the copy's name and removed). A file system that cannot exchange gets two renames
// in the same folder that keep the old one (".Kavolind-alt.app") until the new one is there.
// What a stop leaves is put right at the next start by `nach_abbruch_aufraeumen`.
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "ffi/datei.h"
#include "ffi/prozess.h"
#include "ffi/pruefsumme.h"
#include "ffi/ui.h"
#include "layout.h"
#include "text.h"
#include "update.h"

#ifndef KAVOLIND_HERAUSGEBER
#define KAVOLIND_HERAUSGEBER "K7QX4M2ZP9"
#endif
#ifndef KAVOLIND_OPEN_PROGRAMM
#define KAVOLIND_OPEN_PROGRAMM "/usr/bin/open"
#endif

namespace update {

namespace fs = std::filesystem;

std::function<bool(Schritt)> weiter_vor;

namespace {
bool weiter(Schritt s) { return !weiter_vor || weiter_vor(s); }
}  // namespace

const std::string_view HERAUSGEBER = KAVOLIND_HERAUSGEBER;

std::string anforderung() {
    return fmt::format("=anchor apple generic and identifier \"{}\" and certificate leaf[subject.OU] = \"{}\"",
                       BUNDLE_ID, HERAUSGEBER);
}

fs::path arbeitsordner() { return layout::support_dir() / "update"; }

namespace {

constexpr auto CURL_LIMIT = std::chrono::seconds(330);

// curl bounds a body whose length the server announces; the runner bounds every other one, as
// the bytes arrive.
Befehl curl(std::uint64_t max_bytes, std::vector<std::string> dazu) {
    Befehl b{"/usr/bin/curl", curl_argumente(max_bytes), CURL_LIMIT, max_bytes};
    b.argumente.insert(b.argumente.end(), dazu.begin(), dazu.end());
    return b;
}

// A real directory or file, not a symbolic link: a package could otherwise point the checks at
// a bundle outside itself.
bool echt(const fs::path& p, fs::file_type art) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == art;
}

}  // namespace

std::string erstes_wort_klein(std::string_view s) {
    std::size_t a = 0;
    while (a < s.size() && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    std::size_t e = a;
    while (e < s.size() && !std::isspace(static_cast<unsigned char>(s[e]))) ++e;
    std::string w(s.substr(a, e - a));
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return w;
}

namespace {

// The running program's bundle: three levels above its executable.
std::expected<fs::path, std::string> eigenes_bundle() {
    const auto pfad = ffi::appkit::executable_path();
    if (!pfad) return std::unexpected(std::string("No such file or directory"));
    const fs::path exe = fs::path(*pfad);
    if (exe.string().find("/AppTranslocation/") != std::string::npos)
        return std::unexpected(std::string(
            "Kavolind läuft aus einem vorübergehenden Ordner von macOS. Bitte zuerst nach „Programme“ verschieben."));
    fs::path bundle = exe;
    for (int i = 0; i < 3 && bundle.has_relative_path(); ++i) bundle = bundle.parent_path();
    const std::size_t tiefe = std::distance(exe.begin(), exe.end());
    // An absolute path only: the bundle path later reaches "open" as an argument.
    if (!exe.is_absolute() || tiefe < 5 || bundle.extension() != ".app")
        return std::unexpected(std::string("Kavolind läuft nicht als App, ein Update ist nur für die App möglich."));
    return bundle;
}

}  // namespace

std::vector<std::string> nach_abbruch_aufraeumen() {
    const auto bundle = eigenes_bundle();
    return bundle ? nach_abbruch_aufraeumen(*bundle) : std::vector<std::string>{};
}

std::expected<fs::path, std::string> eigenes_paket() {
    auto gefunden = eigenes_bundle();
    if (!gefunden) return gefunden;
    const fs::path bundle = *gefunden;
    const fs::path ordner = bundle.parent_path();
    std::error_code ec;
    if (!fs::is_directory(ordner, ec)) return std::unexpected(std::string("kein Ordner"));
    const fs::path probe = ordner / ".Kavolind-schreibprobe";
    // A new file only, never through a link: a planted probe cannot make this truncate another
    // file. A probe left by an earlier run (or a planted link) is removed, not followed.
    const auto anlegen = [&] { return ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644); };
    int fd = anlegen();
    if (fd < 0 && errno == EEXIST && ::unlink(probe.c_str()) == 0) fd = anlegen();
    if (fd < 0)
        return std::unexpected(
            fmt::format("Keine Schreibrechte in {}. Bitte als Administrator anmelden.", ordner.string()));
    ::close(fd);
    fs::remove(probe, ec);
    return bundle;
}

namespace {

// Closes a file or folder descriptor at the end of a scope.
struct Zu {
    int fd;
    ~Zu() { ffi::datei::schliessen(fd); }
};

// A folder that is a link (or a file) where the updater needs a folder of its own.
std::string ordnerfehler(const fs::path& ordner, int f) {
    if (f == ELOOP || f == ENOTDIR)
        return fmt::format("{} ist kein echter Ordner, sondern ein Verweis oder eine Datei; Update abgebrochen",
                           ordner.string());
    return fmt::format("{}: {}", ordner.string(), ffi::datei::fehlertext(f));
}

// The support folder, opened without following a link in its place: the work folder is made,
// emptied and removed only inside it.
std::expected<int, std::string> support_oeffnen() {
    const fs::path support = layout::support_dir();
    if (auto a = ffi::datei::ordner_anlegen(support); !a) return std::unexpected(ordnerfehler(support, a.error()));
    auto fd = ffi::datei::ordner_oeffnen(support);
    if (!fd) return std::unexpected(ordnerfehler(support, fd.error()));
    return *fd;
}

// The downloaded package's bytes, read once from the work folder held open: the checksum is
// computed over them and the package unpacked from them, so nothing can change in between.
std::expected<std::string, std::string> paket_lesen(int ordner) {
    const auto unlesbar = [](int f) { return std::unexpected(fmt::format("Paket unlesbar ({})", ffi::datei::fehlertext(f))); };
    auto fd = ffi::datei::datei_oeffnen_in(ordner, std::string(PAKET));
    if (!fd) return unlesbar(fd.error());
    Zu zu{*fd};
    auto angaben = ffi::datei::angaben(*fd);
    if (!angaben) return unlesbar(angaben.error());
    if (angaben->art != ffi::datei::Angaben::Art::Datei) return std::unexpected(std::string("Paket unlesbar (keine normale Datei)"));
    if (angaben->groesse > PAKET_MAX_BYTES)
        return std::unexpected(fmt::format("Paket größer als {} Bytes", PAKET_MAX_BYTES));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(angaben->groesse));
    std::vector<char> puffer(256 * 1024);
    while (true) {
        auto n = ffi::datei::lesen(*fd, puffer.data(), puffer.size());
        if (!n && n.error() == EINTR) continue;
        if (!n) return unlesbar(n.error());
        if (*n == 0) break;
        if (bytes.size() + *n > PAKET_MAX_BYTES) return std::unexpected(fmt::format("Paket größer als {} Bytes", PAKET_MAX_BYTES));
        bytes.append(puffer.data(), *n);
    }
    return bytes;
}

// A new folder of a name nobody can know beforehand (0700), inside the open folder: its name.
std::expected<std::string, int> frischer_ordner(int ordner, std::string_view vorsilbe) {
    for (int versuch = 0;; ++versuch) {
        const std::string name = fmt::format("{}-{}", vorsilbe, layout::zufallsname());
        auto r = ffi::datei::ordner_anlegen_in(ordner, name);
        if (r) return name;
        if (r.error() != EEXIST || versuch >= 16) return std::unexpected(r.error());
    }
}

std::expected<fs::path, std::string> laden_in(const Version& v, int arbeit, const fs::path& ordner) {
    for (const std::string* a : {&v.paket_url, &v.pruefsumme_url})
        if (auto ok = adresse_pruefen(*a); !ok) return std::unexpected(ok.error());
    // The package arrives on curl's standard output, written to a new file by the runner: so its
    // bound holds also for a body without an announced length ("-o" would let curl write on).
    Befehl laden = curl(PAKET_MAX_BYTES, {"--url", v.paket_url});
    laden.ausgabe_datei = ordner / PAKET;
    if (auto r = ausfuehren(laden); !r) return std::unexpected(fmt::format("Download fehlgeschlagen ({})", r.error()));
    auto summe = ausfuehren(curl(PRUEFSUMME_MAX_BYTES, {"--url", v.pruefsumme_url}));
    if (!summe) return std::unexpected(summe.error());
    if (!weiter(Schritt::Geladen)) return std::unexpected(std::string("Update abgebrochen"));
    auto paket = paket_lesen(arbeit);
    if (!paket) return std::unexpected(paket.error());
    const std::string erwartet = erstes_wort_klein(*summe);
    if (erwartet.size() != 64 || erwartet != ffi::pruefsumme::sha256_hex(*paket))
        return std::unexpected(std::string("Prüfsumme stimmt nicht, Download beschädigt"));
    if (!weiter(Schritt::Geprueft)) return std::unexpected(std::string("Update abgebrochen"));

    auto name = frischer_ordner(arbeit, "entpackt");
    if (!name) return std::unexpected(ordnerfehler(ordner / "entpackt", name.error()));
    auto ziel = ffi::datei::ordner_oeffnen_in(arbeit, *name);
    if (!ziel) return std::unexpected(ordnerfehler(ordner / *name, ziel.error()));
    Zu ziel_zu{*ziel};
    if (auto r = entpacken(*paket, *ziel); !r) return std::unexpected(r.error());
    if (!weiter(Schritt::Entpackt)) return std::unexpected(std::string("Update abgebrochen"));
    const fs::path neu = ordner / *name / "Kavolind.app";
    if (auto r = pruefen(neu, v.version); !r) return std::unexpected(r.error());
    return neu;
}

}  // namespace

std::expected<fs::path, std::string> laden(const Version& v) {
    const fs::path ordner = arbeitsordner();
    auto support = support_oeffnen();
    if (!support) return std::unexpected(support.error());
    Zu support_zu{*support};
    const std::string name = ordner.filename().string();
    // What an earlier attempt left goes first; the folder is then made new, so that nothing
    // planted in it before (a link among them) is there.
    (void)ffi::datei::baum_entfernen_in(*support, name);
    if (auto a = ffi::datei::ordner_anlegen_in(*support, name); !a) return std::unexpected(ordnerfehler(ordner, a.error()));
    auto arbeit = ffi::datei::ordner_oeffnen_in(*support, name);
    if (!arbeit) return std::unexpected(ordnerfehler(ordner, arbeit.error()));
    std::expected<fs::path, std::string> r;
    {
        Zu arbeit_zu{*arbeit};
        r = laden_in(v, *arbeit, ordner);
    }
    // A refused package is not kept: nothing of it stays on the disk.
    if (!r) (void)ffi::datei::baum_entfernen_in(*support, name);
    return r;
}

namespace {

// The work folder goes from inside the support folder held open: a link in place of either is
// removed or refused, never followed.
void arbeitsordner_entfernen() {
    auto support = ffi::datei::ordner_oeffnen(layout::support_dir());
    if (!support) return;
    (void)ffi::datei::baum_entfernen_in(*support, arbeitsordner().filename().string());
    ffi::datei::schliessen(*support);
}

std::expected<void, std::string> bundle_modi_angleichen(const fs::path& bundle) {
    auto fd = ffi::datei::ordner_oeffnen(bundle);
    if (!fd) return std::unexpected(ordnerfehler(bundle, fd.error()));
    Zu zu{*fd};
    if (auto r = ffi::datei::modus_setzen(*fd, 0755); !r)
        return std::unexpected(fmt::format("{}: {}", bundle.string(), ffi::datei::fehlertext(r.error())));
    return modi_angleichen(*fd);
}

}  // namespace

std::expected<std::string, std::string> plist_wert(const fs::path& bundle, std::string_view key) {
    auto r = ausfuehren(Befehl{"/usr/libexec/PlistBuddy",
                               {"-c", fmt::format("Print :{}", key), (bundle / "Contents" / "Info.plist").string()}});
    if (!r) return std::unexpected(r.error());
    return text::trim(text::utf8_ersetzt(*r));
}

std::expected<void, std::string> pruefen(const fs::path& bundle, std::string_view version) {
    if (!echt(bundle, fs::file_type::directory) ||
        !echt(bundle / "Contents" / "MacOS" / "Kavolind", fs::file_type::regular))
        return std::unexpected(std::string("Paket enthält keine Kavolind.app"));
    auto id = plist_wert(bundle, "CFBundleIdentifier");
    if (!id) return std::unexpected(id.error());
    if (*id != BUNDLE_ID) return std::unexpected(fmt::format("falsche App im Paket ({})", *id));
    auto ver = plist_wert(bundle, "CFBundleShortVersionString");
    if (!ver) return std::unexpected(ver.error());
    if (*ver != version) return std::unexpected(fmt::format("Paket enthält Version {} statt {}", *ver, version));
    if (auto r = ausfuehren(Befehl{"/usr/bin/codesign",
                                   {"--verify", "--deep", "--strict", "-R", anforderung(), bundle.string()}});
        !r)
        return std::unexpected(fmt::format("Signatur ungültig oder fremd ({})", r.error()));
    if (auto r = ausfuehren(Befehl{"/usr/sbin/spctl", {"--assess", "--type", "execute", bundle.string()}}); !r)
        return std::unexpected(fmt::format("nicht von Apple notarisiert ({})", r.error()));
    return {};
}

namespace {

// A bundle that passes the whole check for the version it names itself.
bool in_ordnung(const fs::path& bundle) {
    auto v = plist_wert(bundle, "CFBundleShortVersionString");
    return v && pruefen(bundle, *v).has_value();
}

}  // namespace

std::vector<std::string> nach_abbruch_aufraeumen(const fs::path& installiert) {
    std::vector<std::string> zeilen;
    const fs::path ordner = installiert.parent_path();
    const fs::path neu = ordner / ".Kavolind-neu.app";
    const fs::path alt = ordner / ".Kavolind-alt.app";
    std::error_code ec;
    // A half-made copy, or the old bundle the exchange left under the copy's name: either way
    // the installed path holds a bundle (the exchange never leaves it empty).
    // What is left beside the installed bundle is removed; a removal that fails is named, and
    // the next start tries again.
    const auto reste_weg = [&](const fs::path& p) {
        if (auto r = ffi::datei::baum_entfernen(p); !r)
            zeilen.push_back(fmt::format("Update-Reste nicht entfernt ({}): {}", ffi::datei::fehlertext(r.error()), p.string()));
        else
            zeilen.push_back(fmt::format("Update-Reste entfernt: {}", p.string()));
    };
    if (fs::exists(fs::symlink_status(neu, ec))) reste_weg(neu);
    if (!fs::exists(fs::symlink_status(alt, ec))) return zeilen;
    const auto zuruecklegen = [&] {
        if (auto r = ffi::datei::umbenennen(alt, installiert); !r)
            zeilen.push_back(fmt::format("Update unterbrochen: vorige Version nicht zurückgelegt ({}), sie liegt in {}",
                                         ffi::datei::fehlertext(r.error()), alt.string()));
        else
            zeilen.push_back(fmt::format("Update unterbrochen: vorige Version nach {} zurückgelegt", installiert.string()));
    };
    if (!fs::exists(fs::symlink_status(installiert, ec))) {
        zuruecklegen();
    } else if (in_ordnung(installiert)) {
        // The new bundle is in place and whole: the kept old one has done its job.
        reste_weg(alt);
    } else if (in_ordnung(alt)) {
        (void)ffi::datei::baum_entfernen(installiert);
        zuruecklegen();
    } else {
        zeilen.push_back(fmt::format("Update unterbrochen: weder {} noch {} besteht die Prüfung, beide bleiben",
                                     installiert.string(), alt.string()));
    }
    return zeilen;
}

namespace {

// The swap by two renames, for a file system that cannot exchange: the old bundle is kept aside
// until the new one is in place, and put back when that fails. False: stopped before a step.
std::expected<bool, std::string> zwei_umbenennungen(const fs::path& kopie, const fs::path& installiert,
                                                    const fs::path& alt) {
    if (!weiter(Schritt::AltBeiseite)) return false;
    if (auto r = ffi::datei::umbenennen(installiert, alt); !r)
        return std::unexpected(fmt::format("alte App nicht verschiebbar: {}", ffi::datei::fehlertext(r.error())));
    if (!weiter(Schritt::NeuEinsetzen)) return false;
    if (auto r = ffi::datei::umbenennen(kopie, installiert); !r) {
        const std::string meldung = fmt::format("neue App nicht einsetzbar: {}", ffi::datei::fehlertext(r.error()));
        if (auto zurueck = ffi::datei::umbenennen(alt, installiert); !zurueck)
            return std::unexpected(fmt::format("{}; alte App nicht zurückgelegt ({}), sie liegt in {}", meldung,
                                               ffi::datei::fehlertext(zurueck.error()), alt.string()));
        return std::unexpected(fmt::format("{}, alte Version bleibt", meldung));
    }
    if (!weiter(Schritt::AltEntfernen)) return false;
    (void)ffi::datei::baum_entfernen(alt);
    return true;
}

}  // namespace

std::expected<void, std::string> installieren(const fs::path& neu, const fs::path& installiert,
                                              std::string_view version) {
    const fs::path ordner = installiert.parent_path();
    std::error_code ec;
    if (ordner.empty() || !fs::is_directory(ordner, ec)) return std::unexpected(std::string("kein Ordner"));
    const fs::path alt = ordner / ".Kavolind-alt.app";
    const fs::path kopie = ordner / ".Kavolind-neu.app";
    if (!weiter(Schritt::AlteResteWeg)) return {};
    // What an earlier stop left is put right first; a kept old bundle is never just deleted.
    (void)nach_abbruch_aufraeumen(installiert);
    if (fs::exists(fs::symlink_status(alt, ec)))
        return std::unexpected(fmt::format("alte App nicht verschiebbar: {} ist belegt", alt.string()));

    const auto fehlschlag = [&](std::string meldung) {
        (void)ffi::datei::baum_entfernen(kopie);
        arbeitsordner_entfernen();
        return std::unexpected(std::move(meldung));
    };
    if (!weiter(Schritt::Kopieren)) return {};
    if (auto r = ausfuehren(Befehl{"/usr/bin/ditto", {neu.string(), kopie.string()}}); !r)
        return fehlschlag(fmt::format("neue App nicht kopierbar ({}), alte Version bleibt", r.error()));
    // The copy gets the modes unpacking gives: a mode changed in the work folder after the check
    // (by another process of the user) does not reach the installed bundle.
    if (auto r = bundle_modi_angleichen(kopie); !r)
        return fehlschlag(fmt::format("neue App nicht kopierbar ({}), alte Version bleibt", r.error()));
    if (!weiter(Schritt::KopiePruefen)) return {};
    if (auto p = pruefen(kopie, version); !p)
        return fehlschlag(fmt::format("installierte App fehlerhaft ({}), alte Version bleibt", p.error()));
    if (!weiter(Schritt::Tauschen)) return {};
    // One atomic exchange: the installed path holds the old bundle or the new one, never neither.
    // The copy's name then holds the old bundle until it is removed.
    if (auto t = ffi::datei::tauschen(kopie, installiert); t) {
        if (!weiter(Schritt::AltEntfernen)) return {};
    } else if (t.error() == ENOTSUP || t.error() == EINVAL) {
        auto r = zwei_umbenennungen(kopie, installiert, alt);
        if (!r) return fehlschlag(r.error());
        if (!*r) return {};
    } else {
        return fehlschlag(fmt::format("alte App nicht verschiebbar: {}", ffi::datei::fehlertext(t.error())));
    }
    (void)ffi::datei::baum_entfernen(kopie);
    if (!weiter(Schritt::ArbeitsordnerEntfernen)) return {};
    arbeitsordner_entfernen();
    return {};
}

std::string neustart_skript() {
    // The "open" path is a value of the build; quoted for the shell it is the only text of the
    // program inside the script. The bundle and the log path arrive as arguments, never as text.
    std::string open = "'";
    for (char c : std::string_view(KAVOLIND_OPEN_PROGRAMM)) open += c == '\'' ? std::string("'\\''") : std::string(1, c);
    open += "'";
    return fmt::format(R"SH(P=$1
A=$2
L=$3
case $P in ''|*[!0-9]*|0|1) exit 1 ;; esac
zeile() {{ printf '%s %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1" >> "$L"; }}
warte() {{
  i=0
  while kill -0 "$P" 2>/dev/null && [ "$i" -lt "$1" ]; do sleep 0.2; i=$((i + 1)); done
}}
warte 75
if kill -0 "$P" 2>/dev/null; then
  zeile "Neustart: alte Version läuft nach 15 s noch, wird beendet"
  kill -TERM "$P" 2>/dev/null
  warte 25
  if kill -0 "$P" 2>/dev/null; then kill -KILL "$P" 2>/dev/null; fi
  warte 10
fi
n=1
while :; do
  if {} "$A" 2>>"$L"; then
    zeile "Neustart: neue Version geöffnet"
    exit 0
  fi
  [ "$n" -ge 3 ] && break
  n=$((n + 1))
  sleep 2
done
zeile "Neustart: Öffnen fehlgeschlagen, bitte Kavolind von Hand starten"
)SH",
                       open);
}

std::expected<void, std::string> neu_starten_nach_ende(const fs::path& bundle, const fs::path& log_datei) {
    auto r = ffi::prozess::starten_abgeloest(
        "/bin/sh", {"-c", neustart_skript(), "kavolind-update", std::to_string(ffi::prozess::eigene_pid()),
                    bundle.string(), log_datei.string()});
    if (!r) return std::unexpected(fmt::format("Neustart nicht vorbereitet: {}", r.error()));
    return {};
}

}  // namespace update
