#include "sim/mac_werkzeuge.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <archive.h>
#include <archive_entry.h>

#include "sim/krypto.h"

namespace sim {

namespace fs = std::filesystem;
using ffi::prozess::Ergebnis;
using Antwort = std::expected<Ergebnis, std::string>;
using Limit = std::optional<ffi::Dauer>;

namespace {

// The caller's time limit, in real time as the runner of real tools counts it: a stand-in past
// it reports the time-out. The tools work in process and look at the clock between steps (a
// file unpacked, copied or hashed), so that they end close to the limit as a killed tool does.
class Frist {
public:
    using Zeitpunkt = std::chrono::steady_clock::time_point;
    explicit Frist(Limit l) {
        if (l) ende_ = std::chrono::steady_clock::now() + *l;
    }
    std::optional<Zeitpunkt> ende() const {
        if (ende_ == Zeitpunkt::max()) return std::nullopt;
        return ende_;
    }
    bool vorbei() const { return std::chrono::steady_clock::now() >= ende_; }

private:
    Zeitpunkt ende_ = Zeitpunkt::max();  // without a limit: never reached
};

Ergebnis zeit_aus() { return Ergebnis{-1, "", "", true}; }

Ergebnis fehler(int status, std::string text) { return Ergebnis{status, "", std::move(text) + "\n"}; }

std::string lies(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// --- ditto ---

Ergebnis ditto_kopie(Frist& f, const fs::path& von, const fs::path& nach, int abbruch_nach) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(von, ec))) return fehler(1, "ditto: " + von.string() + ": No such file or directory");
    std::vector<fs::path> eintraege;
    for (auto it = fs::recursive_directory_iterator(von, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        eintraege.push_back(it->path());
    std::ranges::sort(eintraege);
    fs::create_directories(nach, ec);
    if (ec) return fehler(1, "ditto: " + nach.string() + ": " + ec.message());
    int dateien = 0;
    for (const fs::path& p : eintraege) {
        if (f.vorbei()) return zeit_aus();
        const fs::path ziel = nach / p.lexically_relative(von);  // a link by its own name, not its target
        const auto st = fs::symlink_status(p, ec);
        if (st.type() == fs::file_type::directory) {
            // The folder's mode comes along, as with every file's.
            fs::create_directories(ziel, ec);
            if (!ec) fs::permissions(ziel, st.permissions(), ec);
        } else if (st.type() == fs::file_type::symlink) {
            fs::copy_symlink(p, ziel, ec);
        } else if (st.type() == fs::file_type::regular) {
            if (abbruch_nach >= 0 && dateien >= abbruch_nach)
                return fehler(1, "ditto: " + ziel.string() + ": No space left on device");
            fs::copy_file(p, ziel, fs::copy_options::overwrite_existing, ec);
            ++dateien;
        }
        if (ec) return fehler(1, "ditto: " + ziel.string() + ": " + ec.message());
    }
    return Ergebnis{};
}

std::string meldung(archive* a, const char* sonst) {
    const char* t = archive_error_string(a);
    return t ? t : sonst;
}

struct LesenFrei {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct SchreibenFrei {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Unpacks every entry where its name points, below `ziel`: a "../" in a name climbs out of it,
// and a link unpacked earlier is followed by the entries after it, as a tool does that trusts
// its archive. Only a leading "/" is dropped (as tar does), so that no test writes to the root.
Ergebnis ditto_entpacken(Frist& f, const std::string& zip, const fs::path& ziel) {
    std::error_code ec;
    if (!fs::is_regular_file(zip, ec)) return fehler(1, "ditto: " + zip + ": No such file or directory");
    std::unique_ptr<archive, LesenFrei> a(archive_read_new());
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_filename(a.get(), zip.c_str(), 64 * 1024) != ARCHIVE_OK)
        return fehler(1, "ditto: Couldn't read PKZip signature");
    std::unique_ptr<archive, SchreibenFrei> w(archive_write_disk_new());
    archive_write_disk_set_options(w.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);
    fs::create_directories(ziel, ec);
    if (ec) return fehler(1, "ditto: " + ziel.string() + ": " + ec.message());
    std::vector<char> puffer(64 * 1024);
    while (true) {
        if (f.vorbei()) return zeit_aus();
        archive_entry* e = nullptr;
        const int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return fehler(1, std::string("ditto: ") + meldung(a.get(), "read error"));
        std::string name = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
        while (name.starts_with('/')) name.erase(0, 1);
        archive_entry_copy_pathname(e, (ziel / name).c_str());
        if (archive_write_header(w.get(), e) != ARCHIVE_OK)
            return fehler(1, "ditto: " + name + ": " + meldung(w.get(), "write error"));
        while (true) {
            if (f.vorbei()) return zeit_aus();
            const la_ssize_t n = archive_read_data(a.get(), puffer.data(), puffer.size());
            if (n == 0) break;
            if (n < 0) return fehler(1, "ditto: " + name + ": " + meldung(a.get(), "read error"));
            if (archive_write_data(w.get(), puffer.data(), static_cast<std::size_t>(n)) < 0)
                return fehler(1, "ditto: " + name + ": " + meldung(w.get(), "write error"));
        }
        archive_write_finish_entry(w.get());
    }
    return Ergebnis{};
}

Antwort ditto(const MacWerkzeuge& w, const std::vector<std::string>& a, Limit limit) {
    Frist f(limit);
    if (a.size() == 4 && a[0] == "-x" && a[1] == "-k") return ditto_entpacken(f, a[2], a[3]);
    if (a.size() == 2 && !a[0].starts_with("-")) return ditto_kopie(f, a[0], a[1], w.ditto_abbruch_nach.load());
    return fehler(1, "usage: ditto [ <options> ] src [ ... src ] dst");
}

// --- PlistBuddy ---

std::string xml_text(std::string s) {
    const std::pair<const char*, const char*> ersatz[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                                          {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [von, nach] : ersatz)
        for (std::size_t p = 0; (p = s.find(von, p)) != std::string::npos; p += std::string_view(nach).size())
            s.replace(p, std::string_view(von).size(), nach);
    return s;
}

// A value of an XML property list: text for the scalar types, a dictionary's entries by key.
// (A std::pair of the still incomplete type would not compile with every compiler.)
struct PlistEintrag;
struct PlistWert {
    std::string art;  // "string", "integer", "real", "true", "false", "date", "data", "dict", "array"
    std::string text;
    std::vector<PlistEintrag> eintraege;  // dict
    std::vector<PlistWert> elemente;      // array
};
struct PlistEintrag {
    std::string schluessel;
    PlistWert wert;
};

class PlistLeser {
public:
    explicit PlistLeser(std::string_view xml) : s_(xml) {}

    // The root value below <plist>; nothing when the file is no readable property list.
    std::optional<PlistWert> wurzel() {
        while (true) {
            auto t = tag();
            if (!t) return std::nullopt;
            if (t->starts_with("plist")) break;
        }
        return wert();
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;

    // The next tag's inside (without < >), skipping the declaration, comments and the doctype.
    std::optional<std::string> tag() {
        while (true) {
            const auto a = s_.find('<', i_);
            if (a == std::string_view::npos) return std::nullopt;
            if (s_.substr(a).starts_with("<!--")) {
                const auto e = s_.find("-->", a);
                if (e == std::string_view::npos) return std::nullopt;
                i_ = e + 3;
                continue;
            }
            const auto e = s_.find('>', a);
            if (e == std::string_view::npos) return std::nullopt;
            i_ = e + 1;
            const std::string_view innen = s_.substr(a + 1, e - a - 1);
            if (innen.starts_with('?') || innen.starts_with('!')) continue;
            return std::string(innen);
        }
    }
    // The text up to the closing tag of `name`.
    std::optional<std::string> text_bis(std::string_view name) {
        const std::string ende = "</" + std::string(name) + ">";
        const auto e = s_.find(ende, i_);
        if (e == std::string_view::npos) return std::nullopt;
        const std::string_view t = s_.substr(i_, e - i_);
        if (t.find('<') != std::string_view::npos) return std::nullopt;
        i_ = e + ende.size();
        return xml_text(std::string(t));
    }
    std::optional<PlistWert> wert(std::optional<std::string> t = std::nullopt) {
        if (!t) t = tag();
        if (!t) return std::nullopt;
        PlistWert w;
        if (*t == "true/" || *t == "false/") {
            w.art = t->substr(0, t->size() - 1);
            return w;
        }
        if (*t == "dict/" || *t == "array/") {
            w.art = t->substr(0, t->size() - 1);
            return w;
        }
        for (const char* skalar : {"string", "integer", "real", "date", "data"}) {
            if (*t != skalar) continue;
            auto text = text_bis(*t);
            if (!text) return std::nullopt;
            w.art = *t;
            w.text = std::move(*text);
            return w;
        }
        if (*t == "string/") {
            w.art = "string";
            return w;
        }
        if (*t == "dict") {
            w.art = "dict";
            while (true) {
                auto k = tag();
                if (!k) return std::nullopt;
                if (*k == "/dict") return w;
                if (*k != "key") return std::nullopt;
                auto name = text_bis("key");
                if (!name) return std::nullopt;
                auto v = wert();
                if (!v) return std::nullopt;
                w.eintraege.push_back(PlistEintrag{std::move(*name), std::move(*v)});
            }
        }
        if (*t == "array") {
            w.art = "array";
            while (true) {
                auto k = tag();
                if (!k) return std::nullopt;
                if (*k == "/array") return w;
                auto v = wert(k);
                if (!v) return std::nullopt;
                w.elemente.push_back(std::move(*v));
            }
        }
        return std::nullopt;
    }
};

std::string drucken(const PlistWert& w, int tiefe = 0) {
    const std::string einzug(static_cast<std::size_t>(tiefe + 1) * 4, ' ');
    if (w.art == "dict") {
        std::string r = "Dict {\n";
        for (const auto& [k, v] : w.eintraege) r += einzug + k + " = " + drucken(v, tiefe + 1) + "\n";
        return r + std::string(static_cast<std::size_t>(tiefe) * 4, ' ') + "}";
    }
    if (w.art == "array") {
        std::string r = "Array {\n";
        for (const auto& v : w.elemente) r += einzug + drucken(v, tiefe + 1) + "\n";
        return r + std::string(static_cast<std::size_t>(tiefe) * 4, ' ') + "}";
    }
    if (w.art == "true" || w.art == "false") return w.art;
    return w.text;
}

// "Print :A:B" walks from the root dictionary, one key per part, as the real tool does; a key
// of a nested dictionary is never found from the top.
Antwort plistbuddy(const std::vector<std::string>& a) {
    if (a.size() != 3 || a[0] != "-c")
        return fehler(1, "Usage: PlistBuddy [-cxh] <file.plist>");
    if (!a[1].starts_with("Print :")) return fehler(1, "Unrecognized Command");
    const std::string pfad = a[1].substr(7);
    std::error_code ec;
    if (!fs::exists(a[2], ec))
        return Ergebnis{1, "File Doesn't Exist, Will Create: " + a[2] + "\n",
                        "Print: Entry, \":" + pfad + "\", Does Not Exist\n"};
    const std::string xml = lies(a[2]);
    auto wurzel = PlistLeser(xml).wurzel();
    if (!wurzel) return fehler(1, "Error Reading File: " + a[2]);
    const PlistWert* w = &*wurzel;
    std::size_t start = 0;
    while (start <= pfad.size() && !pfad.empty()) {
        auto ende = pfad.find(':', start);
        if (ende == std::string::npos) ende = pfad.size();
        const std::string key = pfad.substr(start, ende - start);
        const PlistWert* gefunden = nullptr;
        if (w->art == "dict")
            for (const auto& [k, v] : w->eintraege)
                if (k == key) gefunden = &v;
        if (!gefunden) return fehler(1, "Print: Entry, \":" + pfad + "\", Does Not Exist");
        w = gefunden;
        start = ende + 1;
    }
    return Ergebnis{0, drucken(*w) + "\n", ""};
}

// --- codesign and spctl ---

// The seal's own files, exactly these: the list of digests, its signature and the signer's
// certificate (on a Mac both part of the executable's embedded signature), and the notary's
// ticket stapled beside them. Every other file and link of the bundle is sealed.
const std::set<std::string> UNGESIEGELT = {"Contents/_CodeSignature/CodeResources", "Contents/_CodeSignature/CodeSignature",
                                           "Contents/_CodeSignature/Zertifikat.pem", "Contents/CodeResources"};

// The seal of a bundle: its identifier when it holds, else the real tool's complaint.
// Past the caller's limit a digest stops with an error; the caller reports the time-out.
std::expected<std::string, std::string> siegel_pruefen(const Frist& f, const fs::path& bundle) {
    const fs::path sig = bundle / "Contents" / "_CodeSignature";
    std::error_code ec;
    // A seal that is no regular file (a pipe would never answer) is no seal.
    if (!fs::is_regular_file(sig / "CodeResources", ec) || !fs::exists(sig / "CodeSignature", ec))
        return std::unexpected(bundle.string() + ": code object is not signed at all");
    std::istringstream siegel(lies(sig / "CodeResources"));
    std::string zeile;
    std::getline(siegel, zeile);
    if (!zeile.starts_with("identifier ")) return std::unexpected(bundle.string() + ": code object is not signed at all");
    std::string identifier = zeile.substr(11);
    // Files by their digest ("sha256 HEX  PATH"), links by their target ("symlink TARGET  PATH").
    std::map<std::string, std::string> erwartet, verweise;
    while (std::getline(siegel, zeile)) {
        const auto p = zeile.find("  ");
        if (p == std::string::npos) continue;
        if (zeile.starts_with("sha256 ")) erwartet[zeile.substr(p + 2)] = zeile.substr(7, p - 7);
        else if (zeile.starts_with("symlink ")) verweise[zeile.substr(p + 2)] = zeile.substr(8, p - 8);
    }
    const auto ungueltig = [&] { return std::unexpected(bundle.string() + ": a sealed resource is missing or invalid"); };
    std::vector<std::string> dateien;
    std::size_t gesehene_verweise = 0;
    for (auto it = fs::recursive_directory_iterator(bundle, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(bundle).generic_string();
        // Everything is sealed but the seal, its signature and the stapled ticket themselves.
        if (UNGESIEGELT.contains(rel)) continue;
        const auto art = it->symlink_status().type();
        if (art == fs::file_type::directory) continue;
        if (art == fs::file_type::symlink) {
            const auto v = verweise.find(rel);
            if (v == verweise.end() || fs::read_symlink(it->path(), ec).string() != v->second) return ungueltig();
            ++gesehene_verweise;
            continue;
        }
        // Anything else that is not a sealed file breaks the seal.
        if (art != fs::file_type::regular) return ungueltig();
        dateien.push_back(rel);
    }
    if (ec || dateien.size() != erwartet.size() || gesehene_verweise != verweise.size()) return ungueltig();
    for (const auto& d : dateien) {
        const auto it = erwartet.find(d);
        const auto summe = krypto::sha256_datei(bundle / d, f.ende());
        if (it == erwartet.end() || !summe || *summe != it->second) return ungueltig();
    }
    if (!krypto::signatur_pruefen(sig / "Zertifikat.pem", sig / "CodeSignature", sig / "CodeResources"))
        return std::unexpected(bundle.string() + ": invalid signature (code or signature have been modified)");
    return identifier;
}

// The code requirement language, the part a developer's requirement uses: "anchor apple",
// "anchor apple generic", "identifier" [=] STRING, "certificate leaf|root|N[subject.OU]" [= STRING],
// "!", "and", "or" (and binds tighter) and parentheses. A requirement is parsed whole before it
// is evaluated; anything else is a syntax error, as for the real tool.
struct Anforderung {
    enum Art { Anker, AnkerGenerisch, Identifier, ZertifikatOu, Nicht, Und, Oder } art;
    std::string wert;
    bool mit_wert = false;
    std::vector<Anforderung> teile;
};

class AnforderungLeser {
public:
    explicit AnforderungLeser(std::string_view t) {
        std::size_t i = 0;
        while (i < t.size()) {
            const char c = t[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else if (c == '"') {
                const auto e = t.find('"', i + 1);
                if (e == std::string_view::npos) {
                    kaputt_ = true;
                    return;
                }
                toks_.push_back({true, std::string(t.substr(i + 1, e - i - 1))});
                i = e + 1;
            } else if (std::string_view("()[]=!").find(c) != std::string_view::npos) {
                toks_.push_back({false, std::string(1, c)});
                ++i;
            } else {
                std::size_t e = i;
                while (e < t.size() && !std::isspace(static_cast<unsigned char>(t[e])) &&
                       std::string_view("()[]=!\"").find(t[e]) == std::string_view::npos)
                    ++e;
                toks_.push_back({false, std::string(t.substr(i, e - i))});
                i = e;
            }
        }
    }
    std::optional<Anforderung> lesen() {
        if (kaputt_) return std::nullopt;
        auto r = oder();
        if (!r || pos_ != toks_.size()) return std::nullopt;
        return r;
    }

private:
    struct Tok {
        bool zitat;
        std::string text;
    };
    std::vector<Tok> toks_;
    std::size_t pos_ = 0;
    bool kaputt_ = false;

    bool ist(std::string_view w) const { return pos_ < toks_.size() && !toks_[pos_].zitat && toks_[pos_].text == w; }
    bool nimm(std::string_view w) {
        if (!ist(w)) return false;
        ++pos_;
        return true;
    }
    std::optional<std::string> zitat() {
        if (pos_ >= toks_.size() || !toks_[pos_].zitat) return std::nullopt;
        return toks_[pos_++].text;
    }
    std::optional<Anforderung> oder() {
        auto l = und();
        while (l && nimm("or")) {
            auto r = und();
            if (!r) return std::nullopt;
            l = Anforderung{Anforderung::Oder, "", false, {std::move(*l), std::move(*r)}};
        }
        return l;
    }
    std::optional<Anforderung> und() {
        auto l = einzeln();
        while (l && nimm("and")) {
            auto r = einzeln();
            if (!r) return std::nullopt;
            l = Anforderung{Anforderung::Und, "", false, {std::move(*l), std::move(*r)}};
        }
        return l;
    }
    std::optional<Anforderung> einzeln() {
        if (nimm("!")) {
            auto r = einzeln();
            if (!r) return std::nullopt;
            return Anforderung{Anforderung::Nicht, "", false, {std::move(*r)}};
        }
        if (nimm("(")) {
            auto r = oder();
            if (!r || !nimm(")")) return std::nullopt;
            return r;
        }
        if (nimm("anchor")) {
            if (!nimm("apple")) return std::nullopt;
            return Anforderung{nimm("generic") ? Anforderung::AnkerGenerisch : Anforderung::Anker, "", false, {}};
        }
        if (nimm("identifier")) {
            nimm("=");
            auto w = zitat();
            if (!w) return std::nullopt;
            return Anforderung{Anforderung::Identifier, *w, true, {}};
        }
        if (nimm("certificate")) {
            if (pos_ >= toks_.size() || toks_[pos_].zitat) return std::nullopt;
            const std::string welches = toks_[pos_++].text;
            // Only the leaf carries the publisher's unit in this world.
            if (!nimm("[") || !nimm("subject.OU") || !nimm("]")) return std::nullopt;
            Anforderung a{Anforderung::ZertifikatOu, "", false, {}};
            if (welches != "leaf") a.wert = "\x01";  // a certificate that never matches
            if (nimm("=")) {
                auto w = zitat();
                if (!w) return std::nullopt;
                if (welches == "leaf") a.wert = *w;
                a.mit_wert = true;
            }
            return a;
        }
        return std::nullopt;
    }
};

struct Signiert {
    std::string identifier;
    bool apple_kette;
    std::string ou;
};

bool erfuellt(const Anforderung& a, const Signiert& s) {
    switch (a.art) {
        case Anforderung::Anker: return false;  // Apple's own code only
        case Anforderung::AnkerGenerisch: return s.apple_kette;
        case Anforderung::Identifier: return s.identifier == a.wert;
        case Anforderung::ZertifikatOu: return a.mit_wert ? s.ou == a.wert : !s.ou.empty() && a.wert.empty();
        case Anforderung::Nicht: return !erfuellt(a.teile[0], s);
        case Anforderung::Und: return erfuellt(a.teile[0], s) && erfuellt(a.teile[1], s);
        case Anforderung::Oder: return erfuellt(a.teile[0], s) || erfuellt(a.teile[1], s);
    }
    return false;
}

Antwort codesign(const MacWerkzeuge& w, const std::vector<std::string>& a, Limit limit) {
    Frist f(limit);
    if (a.size() != 6 || a[0] != "--verify" || a[1] != "--deep" || a[2] != "--strict" || a[3] != "-R")
        return fehler(2, "Usage: codesign -v [-R=<req string>|-R <req file path>] [options] <code path> ...");
    // "=" starts a requirement's text; anything else names a file holding one.
    std::string text;
    if (a[4].starts_with("=")) {
        text = a[4].substr(1);
    } else {
        std::error_code ec;
        if (!fs::is_regular_file(a[4], ec)) return fehler(1, a[4] + ": No such file or directory");
        text = lies(a[4]);
    }
    const auto anforderung = AnforderungLeser(text).lesen();
    if (!anforderung) return fehler(1, "Requirement syntax error(s):\n" + text + ": syntax error");
    const fs::path bundle = a[5];
    std::error_code ec;
    if (!fs::exists(bundle, ec)) return fehler(1, bundle.string() + ": No such file or directory");
    const auto gesiegelt = siegel_pruefen(f, bundle);
    if (f.vorbei()) return zeit_aus();
    if (!gesiegelt) return fehler(1, gesiegelt.error());
    const fs::path zert = bundle / "Contents" / "_CodeSignature" / "Zertifikat.pem";
    const Signiert s{*gesiegelt, krypto::kette_pruefen(w.anker, zert).has_value(), krypto::subjekt_ou(zert).value_or("")};
    if (f.vorbei()) return zeit_aus();
    if (!erfuellt(*anforderung, s))
        return fehler(3, "test-requirement: code failed to satisfy specified code requirement(s)");
    return Ergebnis{};
}

Antwort spctl(const MacWerkzeuge& w, const std::vector<std::string>& a, Limit limit) {
    Frist f(limit);
    if (w.spctl_haengt.load()) {
        // The assessment waits for an answer of the notary service that never comes.
        ffi::sleep(limit ? *limit : std::chrono::hours(24 * 365));
        return zeit_aus();
    }
    if (a.size() != 4 || a[0] != "--assess" || a[1] != "--type" || a[2] != "execute")
        return fehler(2, "System Policy Basic Usage:\n       spctl --assess [--type type] [-v] path ... # assessment");
    const fs::path bundle = a[3];
    std::error_code ec;
    if (!fs::exists(bundle, ec)) return fehler(1, bundle.string() + ": No such file or directory");
    const bool gesiegelt = siegel_pruefen(f, bundle).has_value();
    if (f.vorbei()) return zeit_aus();
    if (!gesiegelt) return fehler(3, bundle.string() + ": rejected\nsource=no usable signature");
    const fs::path ticket = bundle / "Contents" / "CodeResources";
    const bool notarisiert =
        fs::exists(ticket, ec) && krypto::kette_pruefen(w.anker, w.notar) &&
        krypto::signatur_pruefen(w.notar, ticket, bundle / "Contents" / "_CodeSignature" / "CodeResources");
    if (f.vorbei()) return zeit_aus();
    if (!notarisiert) return fehler(3, bundle.string() + ": rejected\nsource=Unnotarized Developer ID");
    return Ergebnis{0, "", bundle.string() + ": accepted\nsource=Notarized Developer ID\n"};
}

}  // namespace

std::shared_ptr<MacWerkzeuge> mac_werkzeuge(Prozesse& p, fs::path anker, fs::path notar) {
    auto w = std::make_shared<MacWerkzeuge>();
    w->anker = std::move(anker);
    w->notar = std::move(notar);
    p.werkzeuge["/usr/bin/ditto"] = [w](const std::vector<std::string>& a, Limit l) { return ditto(*w, a, l); };
    p.werkzeuge["/usr/libexec/PlistBuddy"] = [](const std::vector<std::string>& a, Limit l) {
        Frist f(l);
        auto r = plistbuddy(a);
        return f.vorbei() ? Antwort(zeit_aus()) : r;
    };
    p.werkzeuge["/usr/bin/codesign"] = [w](const std::vector<std::string>& a, Limit l) { return codesign(*w, a, l); };
    p.werkzeuge["/usr/sbin/spctl"] = [w](const std::vector<std::string>& a, Limit l) { return spctl(*w, a, l); };
    return w;
}

}  // namespace sim
