#include "sim/mac_werkzeuge.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "sim/echt.h"

namespace sim {

namespace fs = std::filesystem;
using ffi::prozess::Ergebnis;
using Antwort = std::expected<Ergebnis, std::string>;

namespace {

Ergebnis fehler(int status, std::string text) { return Ergebnis{status, "", std::move(text) + "\n"}; }

std::string lies(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool ok(const std::expected<Ergebnis, std::string>& r) { return r && r->status == 0; }

// A temporary folder for the public keys openssl needs as files; removed with the object.
struct Temp {
    fs::path ordner;
    Temp() {
        char muster[] = "/tmp/kavolind-mac-XXXXXX";
        if (const char* d = ::mkdtemp(muster)) ordner = d;
    }
    ~Temp() {
        std::error_code ec;
        if (!ordner.empty()) fs::remove_all(ordner, ec);
    }
};

// True when `signatur` is a signature of `datei` by the key of certificate `zertifikat`.
bool signatur_passt(const fs::path& zertifikat, const fs::path& signatur, const fs::path& datei) {
    Temp t;
    if (t.ordner.empty()) return false;
    auto pub = echt_ausfuehren("/usr/bin/openssl", {"x509", "-pubkey", "-noout", "-in", zertifikat.string()});
    if (!ok(pub)) return false;
    std::ofstream(t.ordner / "pub.pem") << pub->ausgabe;
    return ok(echt_ausfuehren("/usr/bin/openssl", {"dgst", "-sha256", "-verify", (t.ordner / "pub.pem").string(),
                                                   "-signature", signatur.string(), datei.string()}));
}

bool kette_passt(const fs::path& anker, const fs::path& zertifikat) {
    return ok(echt_ausfuehren("/usr/bin/openssl", {"verify", "-CAfile", anker.string(), zertifikat.string()}));
}

// --- ditto ---

Ergebnis ditto_kopie(const fs::path& von, const fs::path& nach, int abbruch_nach) {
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
        const fs::path ziel = nach / fs::relative(p, von);
        const auto st = fs::symlink_status(p, ec);
        if (st.type() == fs::file_type::directory) {
            fs::create_directories(ziel, ec);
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

Antwort ditto(const MacWerkzeuge& w, const std::vector<std::string>& a) {
    if (a.size() == 4 && a[0] == "-x" && a[1] == "-k") {
        std::error_code ec;
        if (!fs::is_regular_file(a[2], ec)) return fehler(1, "ditto: " + a[2] + ": No such file or directory");
        auto r = echt_ausfuehren("/usr/bin/unzip", {"-q", "-o", a[2], "-d", a[3]});
        if (!r) return std::unexpected(r.error());
        if (r->status != 0) return fehler(1, "ditto: Couldn't read PKZip signature");
        return Ergebnis{};
    }
    if (a.size() == 2 && !a[0].starts_with("-")) return ditto_kopie(a[0], a[1], w.ditto_abbruch_nach.load());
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

Antwort plistbuddy(const std::vector<std::string>& a) {
    if (a.size() != 3 || a[0] != "-c")
        return fehler(1, "Usage: PlistBuddy [-cxh] <file.plist>");
    if (!a[1].starts_with("Print :")) return fehler(1, "Unrecognized Command");
    const std::string key = a[1].substr(7);
    std::error_code ec;
    if (!fs::exists(a[2], ec))
        return Ergebnis{1, "File Doesn't Exist, Will Create: " + a[2] + "\n",
                        "Print: Entry, \":" + key + "\", Does Not Exist\n"};
    const std::string xml = lies(a[2]);
    if (!xml.contains("<plist")) return fehler(1, "Error Reading File: " + a[2]);
    std::smatch m;
    const std::regex eintrag("<key>" + std::regex_replace(key, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                             R"(</key>\s*(<string>([^<]*)</string>|<(true|false)/>))");
    if (!std::regex_search(xml, m, eintrag)) return fehler(1, "Print: Entry, \":" + key + "\", Does Not Exist");
    return Ergebnis{0, (m[2].matched ? xml_text(m[2].str()) : m[3].str()) + "\n", ""};
}

// --- codesign and spctl ---

// The seal of a bundle: its identifier when it holds, else the real tool's complaint.
std::expected<std::string, std::string> siegel_pruefen(const fs::path& bundle) {
    const fs::path sig = bundle / "Contents" / "_CodeSignature";
    std::error_code ec;
    if (!fs::exists(sig / "CodeResources", ec) || !fs::exists(sig / "CodeSignature", ec))
        return std::unexpected(bundle.string() + ": code object is not signed at all");
    std::istringstream siegel(lies(sig / "CodeResources"));
    std::string zeile;
    std::getline(siegel, zeile);
    if (!zeile.starts_with("identifier ")) return std::unexpected(bundle.string() + ": code object is not signed at all");
    std::string identifier = zeile.substr(11);
    std::map<std::string, std::string> erwartet;
    while (std::getline(siegel, zeile)) {
        const auto p = zeile.find("  ");
        if (zeile.starts_with("sha256 ") && p != std::string::npos) erwartet[zeile.substr(p + 2)] = zeile.substr(7, p - 7);
    }
    std::vector<std::string> dateien;
    for (auto it = fs::recursive_directory_iterator(bundle, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), bundle).string();
        if (rel.starts_with("Contents/_CodeSignature") || rel == "Contents/CodeResources") continue;
        const auto art = it->symlink_status().type();
        if (art == fs::file_type::directory) continue;
        // A symbolic link or anything else that is not a sealed file breaks the seal.
        if (art != fs::file_type::regular) return std::unexpected(bundle.string() + ": a sealed resource is missing or invalid");
        dateien.push_back(rel);
    }
    if (dateien.size() != erwartet.size()) return std::unexpected(bundle.string() + ": a sealed resource is missing or invalid");
    std::vector<std::string> args{"dgst", "-sha256", "-r"};
    for (const auto& d : dateien) args.push_back((bundle / d).string());
    auto r = echt_ausfuehren("/usr/bin/openssl", args);
    if (!ok(r)) return std::unexpected(bundle.string() + ": a sealed resource is missing or invalid");
    std::istringstream aus(r->ausgabe);
    for (const auto& d : dateien) {
        std::getline(aus, zeile);
        auto it = erwartet.find(d);
        if (it == erwartet.end() || !zeile.starts_with(it->second + " "))
            return std::unexpected(bundle.string() + ": a sealed resource is missing or invalid");
    }
    if (!signatur_passt(sig / "Zertifikat.pem", sig / "CodeSignature", sig / "CodeResources"))
        return std::unexpected(bundle.string() + ": invalid signature (code or signature have been modified)");
    return identifier;
}

std::string leaf_ou(const fs::path& zertifikat) {
    auto r = echt_ausfuehren("/usr/bin/openssl",
                             {"x509", "-noout", "-subject", "-nameopt", "RFC2253", "-in", zertifikat.string()});
    if (!ok(r)) return {};
    std::smatch m;
    const std::string s = r->ausgabe;
    return std::regex_search(s, m, std::regex(R"((?:^|[=,])OU=([^,\n]*))")) ? m[1].str() : std::string();
}

Antwort codesign(const MacWerkzeuge& w, const std::vector<std::string>& a) {
    if (a.size() != 6 || a[0] != "--verify" || a[1] != "--deep" || a[2] != "--strict" || a[3] != "-R")
        return fehler(2, "Usage: codesign -v [-R=<req string>|-R <req file path>] [options] <code path> ...");
    const fs::path bundle = a[5];
    std::error_code ec;
    if (!fs::exists(bundle, ec)) return fehler(1, bundle.string() + ": No such file or directory");
    const auto gesiegelt = siegel_pruefen(bundle);
    if (!gesiegelt) return fehler(1, gesiegelt.error());
    const std::string& identifier = *gesiegelt;
    std::smatch m;
    const std::string req = a[4];
    const bool anker = req.contains("anchor apple generic");
    const bool mit_id = std::regex_search(req, m, std::regex(R"(identifier "([^"]*)\")"));
    const std::string id = mit_id ? m[1].str() : std::string();
    const bool mit_ou = std::regex_search(req, m, std::regex(R"(certificate leaf\[subject\.OU\] = "([^"]*)\")"));
    const std::string ou = mit_ou ? m[1].str() : std::string();
    if (!req.starts_with("=") || !anker) return fehler(1, "codesign: invalid requirement");
    const fs::path zert = bundle / "Contents" / "_CodeSignature" / "Zertifikat.pem";
    if (!kette_passt(w.anker, zert) || (mit_id && identifier != id) || (mit_ou && leaf_ou(zert) != ou))
        return fehler(3, "test-requirement: code failed to satisfy specified code requirement(s)");
    return Ergebnis{};
}

Antwort spctl(const MacWerkzeuge& w, const std::vector<std::string>& a) {
    if (a.size() != 4 || a[0] != "--assess" || a[1] != "--type" || a[2] != "execute")
        return fehler(2, "System Policy Basic Usage:\n       spctl --assess [--type type] [-v] path ... # assessment");
    const fs::path bundle = a[3];
    std::error_code ec;
    if (!fs::exists(bundle, ec)) return fehler(1, bundle.string() + ": No such file or directory");
    if (!siegel_pruefen(bundle))
        return fehler(3, bundle.string() + ": rejected\nsource=no usable signature");
    const fs::path ticket = bundle / "Contents" / "CodeResources";
    if (!fs::exists(ticket, ec) || !kette_passt(w.anker, w.notar) ||
        !signatur_passt(w.notar, ticket, bundle / "Contents" / "_CodeSignature" / "CodeResources"))
        return fehler(3, bundle.string() + ": rejected\nsource=Unnotarized Developer ID");
    return Ergebnis{0, "", bundle.string() + ": accepted\nsource=Notarized Developer ID\n"};
}

}  // namespace

std::shared_ptr<MacWerkzeuge> mac_werkzeuge(Prozesse& p, fs::path anker, fs::path notar) {
    auto w = std::make_shared<MacWerkzeuge>();
    w->anker = std::move(anker);
    w->notar = std::move(notar);
    p.werkzeuge["/usr/bin/ditto"] = [w](const std::vector<std::string>& a) { return ditto(*w, a); };
    p.werkzeuge["/usr/libexec/PlistBuddy"] = [](const std::vector<std::string>& a) { return plistbuddy(a); };
    p.werkzeuge["/usr/bin/codesign"] = [w](const std::vector<std::string>& a) { return codesign(*w, a); };
    p.werkzeuge["/usr/sbin/spctl"] = [w](const std::vector<std::string>& a) { return spctl(*w, a); };
    return w;
}

}  // namespace sim
