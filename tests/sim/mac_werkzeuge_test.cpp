// The stand-ins of the macOS tools refuse what the real tools refuse: codesign evaluates the
// requirement it is given, PlistBuddy finds top-level keys only, ditto unpacks what the archive
// says (no silent cleaning of "../"), "open" refuses a path that does not exist, and every tool
// honours the caller's time limit.
#include "sim/mac_werkzeuge.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ffi/prozess.h"
#include "sim/echt.h"
#include "sim/krypto.h"
#include "sim/laufzeit.h"
#include "sim/release_server.h"
#include "../temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads in binary mode, so the bytes come back unchanged. A file that cannot be opened gives an
// empty string and no error, so callers pass paths they know to exist.
std::string lies(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Built anew in each test that uses it. The order of the members matters: quelle is derived from
// home, bundle from quelle, and aktiv is made from p. Destruction runs the other way round, so
// aktiv is gone before p, and home goes last.
struct Werkzeuge {
    testwelt::TempHome home{"kavolind-sim-werkzeuge"};
    fs::path quelle = home.ordner / "server";
    fs::path bundle = quelle / "bau" / "1.0.2" / "Kavolind.app";
    sim::Prozesse p;
    sim::Prozesse::Aktiv aktiv{p};
    // Kept as a member so that a test can put tools with other certificates in its place, or turn
    // on a switch such as spctl_haengt.
    std::shared_ptr<sim::MacWerkzeuge> w;

    Werkzeuge() {
        auto r = sim::paket_bauen(quelle, "1.0.2", "ok");
        EXPECT_TRUE(r) << r.error();
        // The second certificate is the chain's anchor, the third the one taken for the notary's.
        // Both come from the CA that the build has just written.
        w = sim::mac_werkzeuge(p, quelle / "ca" / "anker.pem", quelle / "ca" / "notar.pem");
    }
    // Runs a tool without a time limit of its own. When the call itself fails, the failure is
    // recorded and a -9 result is returned, which no test here expects, so the test can go on
    // without reading an empty result.
    ffi::prozess::Ergebnis lauf(const std::string& programm, const std::vector<std::string>& a) {
        auto r = ffi::prozess::ausfuehren(programm, a);
        EXPECT_TRUE(r) << r.error();
        return r.value_or(ffi::prozess::Ergebnis{-9});
    }
    // A zip made by python's zipfile: (name, content, link?) per entry.
    fs::path zip(const std::string& name, const std::string& eintraege_python) {
        const fs::path z = home.ordner / name;
        // The list is pasted into the script as Python source, so it must be a valid literal of
        // triples; the archive's path travels separately as argv[1]. The upper 16 bits of
        // external_attr hold the Unix mode, which is what marks an entry as a link. The content of
        // a link entry is then its target. Names are stored as given, "../" included.
        auto r = sim::echt_ausfuehren(
            "/usr/bin/python3",
            {"-c", "import stat, sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\nfor n, inhalt, link in " +
                       eintraege_python +
                       ":\n    i = zipfile.ZipInfo(n)\n    i.external_attr = ((stat.S_IFLNK | 0o777) if link else "
                       "(stat.S_IFREG | 0o644)) << 16\n    z.writestr(i, inhalt)\nz.close()\n",
             z.string()});
        // Two failures are told apart in the message: the program ran and returned a status other
        // than 0, or it could not be run at all.
        EXPECT_TRUE(r && r->status == 0) << (r ? r->fehler : r.error());
        return z;
    }
};

// The bundle stays as built, so the requirement alone decides the outcome: 0 when it holds, 3 when
// it is well formed but not met, 1 when it cannot be parsed.
TEST(SimCodesign, WertetDieAnforderungAus) {
    Werkzeuge t;
    struct Fall {
        std::string anforderung;
        int status;
    };
    const std::string id = "identifier \"de.orvensk.kavolind\"";
    // The unit that the leaf carries is not found in the root, so the same condition on the root
    // gives 3. An "or" holds as soon as one side does, and "identifier" may be followed by "=" or
    // not. A dangling "and", two terms without an operator, an unclosed quote and an empty text
    // are syntax errors, not unmet requirements, and so give 1.
    const Fall faelle[] = {
        {"=anchor apple generic and " + id + " and certificate leaf[subject.OU] = \"K7QX4M2ZP9\"", 0},
        {"=anchor apple generic and " + id + " and certificate leaf[subject.OU] = \"ZZ9FREMD00\"", 3},
        {"=anchor apple generic and identifier = \"de.orvensk.anderes\"", 3},
        // Fragments of a valid requirement in a requirement that says something else.
        {"=!anchor apple generic", 3},
        {"=anchor apple generic or identifier \"de.orvensk.anderes\"", 0},
        {"=(identifier \"x\" or " + id + ") and anchor apple generic", 0},
        {"=anchor apple", 3},  // Apple's own code only
        {"=certificate root[subject.OU] = \"K7QX4M2ZP9\"", 3},
        {"=anchor apple generic and " + id + " and", 1},
        {"=anchor apple generic " + id, 1},
        {"=anchor apple generic and identifier \"de.orvensk.kavolind", 1},
        {"=", 1},
    };
    for (const auto& f : faelle) {
        // The leading "=" says that the argument is the requirement's text itself.
        const auto r = t.lauf("/usr/bin/codesign", {"--verify", "--deep", "--strict", "-R", f.anforderung, t.bundle.string()});
        EXPECT_EQ(r.status, f.status) << f.anforderung << "\n" << r.fehler;
        if (f.status == 1) EXPECT_TRUE(r.fehler.starts_with("Requirement syntax error(s):")) << r.fehler;
    }
    // Without "=" the argument names a file that holds the requirement.
    const fs::path datei = t.home.ordner / "anforderung.txt";
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // codesign opens the file.
    std::ofstream(datei) << "anchor apple generic and " << id;
    EXPECT_EQ(t.lauf("/usr/bin/codesign", {"--verify", "--deep", "--strict", "-R", datei.string(), t.bundle.string()}).status, 0);
    // The text would be a valid requirement, but without "=" it is taken as a path, and no such
    // file exists. The answer is therefore status 1 with a file error, not a syntax error.
    const auto fehlt = t.lauf("/usr/bin/codesign", {"--verify", "--deep", "--strict", "-R", "anchor apple generic", t.bundle.string()});
    EXPECT_EQ(fehlt.status, 1);
    EXPECT_EQ(fehlt.fehler, "anchor apple generic: No such file or directory\n");
}

// A signed bundle changed after signing, one change per case: codesign and spctl answer as the
// real tools do, with their statuses and texts. Keys and certificates come from the test CA.
TEST(SimCodesign, WeistVeraenderteBundlesAb) {
    // Each case copies the signed bundle, changes the copy, sets up the tools with the case's
    // notary certificate and then asks codesign and spctl in turn. The two verdicts are listed
    // separately because the tools look at different things.
    Werkzeuge t;
    const fs::path ca = t.quelle / "ca";
    const auto openssl = [&](std::vector<std::string> a) {
        auto r = sim::echt_ausfuehren("/usr/bin/openssl", a);
        // A failed assertion leaves this lambda only. The case then runs on and is judged by the
        // tools' answers as well.
        ASSERT_TRUE(r && r->status == 0) << (r ? r->fehler : r.error());
    };
    // Writes a detached signature over the SHA-256 digest of datei, made with the key of that name
    // in the CA folder. An existing file at signatur is replaced.
    const auto signieren = [&](const std::string& schluessel, const fs::path& datei, const fs::path& signatur) {
        openssl({"dgst", "-sha256", "-sign", (ca / (schluessel + ".key")).string(), "-out", signatur.string(), datei.string()});
    };
    // A new certificate for the publisher's key in the bundle: signed by the anchor or by itself.
    const auto zertifikat_machen = [&](const fs::path& app, const std::string& subjekt, bool vom_anker) {
        // The request is written beside the bundle, not into it, because an additional file inside
        // would break the seal and hide the result the case is after. The new certificate
        // overwrites the old one in place.
        const fs::path csr = app.parent_path() / "neu.csr", pem = app / "Contents/_CodeSignature/Zertifikat.pem";
        // Both ways use the key that signed the bundle, so the existing signature still verifies
        // with the new certificate. What changes is who vouches for the key and which units the
        // subject names.
        const std::string schluessel = (ca / "herausgeber.key").string();
        if (!vom_anker) {
            // With -x509 the request becomes a certificate signed by its own key, so no chain
            // leads to the anchor.
            openssl({"req", "-x509", "-key", schluessel, "-subj", subjekt, "-days", "2", "-out", pem.string()});
            return;
        }
        openssl({"req", "-new", "-key", schluessel, "-subj", subjekt, "-out", csr.string()});
        openssl({"x509", "-req", "-in", csr.string(), "-CA", (ca / "anker.pem").string(), "-CAkey",
                 (ca / "anker.key").string(), "-CAcreateserial", "-days", "2", "-out", pem.string()});
    };
    const std::string R =
        "=anchor apple generic and identifier \"de.orvensk.kavolind\" and certificate leaf[subject.OU] = \"K7QX4M2ZP9\"";
    // The values are indexes into the codesign table in the loop below, so both must keep the same
    // order. Siegel is 2, for example, and picks the text about a sealed resource.
    enum Codesign { Gut, NichtSigniert, Siegel, Signatur, Anforderung };
    // Indexes into the spctl table in the same way: OhneNotar is 2 and picks "Unnotarized
    // Developer ID".
    enum Spctl { Angenommen, OhneSignatur, OhneNotar };
    struct Fall {
        std::string name;
        // Gets the path of the case's own copy. It must leave the built bundle alone, since the
        // later cases are copied from that.
        std::function<void(const fs::path& app)> aendern;
        Codesign codesign;
        Spctl spctl;
        // A name in the CA folder without its ending; the loop adds ".pem".
        std::string notar = "notar";  // the certificate the tool takes for the notary's
    };
    // Replaces the whole content, or creates the file. The stream is a temporary and closes at
    // once, so the tools see the finished file.
    const auto inhalt = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::trunc) << text; };
    const auto ersetzen = [](const fs::path& von, const fs::path& nach) {
        fs::copy_file(von, nach, fs::copy_options::overwrite_existing);
    };
    // A named pipe in place of one of the signature's files: read blocking, it would hang the tool.
    const auto rohr_statt = [](std::string datei) {
        // The file name is captured by value: the outer parameter no longer exists when the loop
        // calls the returned function.
        return [datei](const fs::path& a) {
            const fs::path p = a / "Contents/_CodeSignature" / datei;
            fs::remove(p);
            // The old file has to be removed first, because mkfifo fails on a path that exists.
            ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
        };
    };
    // The rows show which finding wins. A missing signature file, or a seal that is a pipe, means
    // not signed. Content that differs from the seal means a broken seal. A changed seal, or a
    // signature or certificate that is unusable or does not match, means an invalid signature.
    // Only a bundle that passes all this fails on the requirement. The lambdas refer to local
    // helpers, so the table must not outlive this function.
    const std::vector<Fall> faelle = {
        {"unverändert", [](const fs::path&) {}, Gut, Angenommen},
        {"Datei geändert", [&](const fs::path& a) { std::ofstream(a / "Contents/Resources/hilfe.html", std::ios::app) << " "; },
         Siegel, OhneSignatur},
        {"Datei fehlt", [](const fs::path& a) { fs::remove(a / "Contents/MacOS/Kavolind"); }, Siegel, OhneSignatur},
        {"Datei dazu", [&](const fs::path& a) { inhalt(a / "Contents/Resources/neu.txt", "neu"); }, Siegel, OhneSignatur},
        // Only the seal's own files are left out of it: a name that merely begins like the
        // seal's folder, or another file inside it, is sealed like any other.
        {"Datei in _CodeSignatureX", [&](const fs::path& a) {
             // The stream would not create a missing folder, so the folder comes first.
             fs::create_directories(a / "Contents/_CodeSignatureX");
             inhalt(a / "Contents/_CodeSignatureX/boese", "neu");
         },
         Siegel, OhneSignatur},
        {"Datei dazu im Siegelordner", [&](const fs::path& a) { inhalt(a / "Contents/_CodeSignature/boese", "neu"); },
         Siegel, OhneSignatur},
        {"Verweis dazu", [](const fs::path& a) { fs::create_symlink("hilfe.html", a / "Contents/Resources/neu.html"); },
         Siegel, OhneSignatur},
        {"Datei als Verweis",
         [](const fs::path& a) {
             // The file moves out of the bundle and a link to it takes its place. Reading through
             // the link gives the same bytes, so the case fails only if the kind of the entry is
             // checked and not just its content.
             const fs::path h = a / "Contents/Resources/hilfe.html";
             fs::rename(h, a.parent_path() / "hilfe.html");
             fs::create_symlink(a.parent_path() / "hilfe.html", h);
         },
         Siegel, OhneSignatur},
        {"Siegel geändert",
         [](const fs::path& a) {
             const fs::path s = a / "Contents/_CodeSignature/CodeResources";
             std::string text = lies(s);
             // Exchanges the first line, up to but not including its line break, and keeps the
             // rest. The signature was made over the old bytes, so it no longer fits the seal.
             text.replace(0, text.find('\n'), "identifier de.orvensk.anderes");
             std::ofstream(s, std::ios::trunc) << text;
         },
         Signatur, OhneSignatur},
        {"Siegel einer Pipe",
         rohr_statt("CodeResources"),
         NichtSigniert, OhneSignatur},
        {"Signatur fehlt", [](const fs::path& a) { fs::remove(a / "Contents/_CodeSignature/CodeSignature"); }, NichtSigniert,
         OhneSignatur},
        {"Signatur kein DER", [&](const fs::path& a) { inhalt(a / "Contents/_CodeSignature/CodeSignature", "kaputt\n"); },
         Signatur, OhneSignatur},
        {"Signatur leer", [&](const fs::path& a) { inhalt(a / "Contents/_CodeSignature/CodeSignature", ""); }, Signatur,
         OhneSignatur},
        {"Signatur einer Pipe",
         rohr_statt("CodeSignature"),
         Signatur, OhneSignatur},
        {"Zertifikat eines anderen",
         [&](const fs::path& a) { ersetzen(ca / "fremd.pem", a / "Contents/_CodeSignature/Zertifikat.pem"); }, Signatur,
         OhneSignatur},
        {"Zertifikat kein PEM", [&](const fs::path& a) { inhalt(a / "Contents/_CodeSignature/Zertifikat.pem", "kaputt\n"); },
         Signatur, OhneSignatur},
        {"Zertifikat fehlt", [](const fs::path& a) { fs::remove(a / "Contents/_CodeSignature/Zertifikat.pem"); }, Signatur,
         OhneSignatur},
        {"Zertifikat ein Ordner",
         [](const fs::path& a) {
             // The path must be free before a folder can take the file's name.
             fs::remove(a / "Contents/_CodeSignature/Zertifikat.pem");
             fs::create_directory(a / "Contents/_CodeSignature/Zertifikat.pem");
         },
         Signatur, OhneSignatur},
        {"Zertifikat einer Pipe",
         rohr_statt("Zertifikat.pem"),
         Signatur, OhneSignatur},
        // Signed correctly with the publisher's key, in a certificate the anchor never signed:
        // the seal holds, the chain does not; the notary's ticket over the seal still holds.
        {"Kette fremd",
         [&](const fs::path& a) {
             // The subject names the unit the requirement asks for, so the missing chain to the
             // anchor is the one condition left to fail. spctl is given no requirement and accepts
             // the bundle.
             zertifikat_machen(a, "/CN=Developer ID Application: Orvensk/OU=K7QX4M2ZP9/O=Orvensk", false);
         },
         Anforderung, Angenommen},
        // The publisher's key in certificates of the anchor that name two units: which one
        // counts is not clear, so none does, in either order.
        {"zwei Einheiten",
         [&](const fs::path& a) {
             // Here the chain is good and the wanted unit comes second. A check that took the last
             // unit would pass this case, and one that took the first would pass the next.
             zertifikat_machen(a, "/CN=Developer ID Application: Orvensk/OU=ZZ9FREMD00/OU=K7QX4M2ZP9/O=Orvensk", true);
         },
         Anforderung, Angenommen},
        {"zwei Einheiten umgekehrt",
         [&](const fs::path& a) {
             zertifikat_machen(a, "/CN=Developer ID Application: Orvensk/OU=K7QX4M2ZP9/OU=ZZ9FREMD00/O=Orvensk", true);
         },
         Anforderung, Angenommen},
        {"Ticket kaputt", [&](const fs::path& a) { inhalt(a / "Contents/CodeResources", "kaputt\n"); }, Gut, OhneNotar},
        {"Ticket vom Herausgeber",
         [&](const fs::path& a) {
             // The ticket is a signature over the seal, although both files are called
             // CodeResources. Here it is made with the publisher's key, so it does not verify with
             // the notary's certificate. codesign does not judge the ticket and stays content.
             signieren("herausgeber", a / "Contents/_CodeSignature/CodeResources", a / "Contents/CodeResources");
         },
         Gut, OhneNotar},
        // A notary whose certificate the anchor never signed.
        {"Notar ohne Kette",
         [&](const fs::path& a) {
             // The tools are given the certificate of the same name as the notary's, so ticket and
             // certificate fit together and only the chain to the anchor can fail.
             signieren("fremd-server", a / "Contents/_CodeSignature/CodeResources", a / "Contents/CodeResources");
         },
         Gut, OhneNotar, "fremd-server"},
    };
    int n = 0;
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        // A numbered folder for each case keeps changes apart, including the files that some cases
        // leave beside the bundle.
        const fs::path app = t.home.ordner / ("fall" + std::to_string(++n)) / "Kavolind.app";
        fs::create_directories(app.parent_path());
        fs::copy(t.bundle, app, fs::copy_options::recursive);
        f.aendern(app);
        // Set up again for each case, because the notary's certificate is fixed when the tools are
        // made.
        t.w = sim::mac_werkzeuge(t.p, ca / "anker.pem", ca / (f.notar + ".pem"));
        const std::string b = app.string();
        // The limit turns a tool that hangs, say on a named pipe, into a failed expectation
        // instead of a test run that never ends.
        auto c = ffi::prozess::ausfuehren("/usr/bin/codesign", {"--verify", "--deep", "--strict", "-R", R, b}, 60s);
        ASSERT_TRUE(c) << c.error();
        EXPECT_FALSE(c->zeit_ueberschritten);
        // In the order of the enum Codesign. The last text names no path, unlike the three before
        // it.
        const std::vector<std::pair<int, std::string>> codesign = {
            {0, ""},
            {1, b + ": code object is not signed at all\n"},
            {1, b + ": a sealed resource is missing or invalid\n"},
            {1, b + ": invalid signature (code or signature have been modified)\n"},
            {3, "test-requirement: code failed to satisfy specified code requirement(s)\n"}};
        // Status and text are compared as a pair, because three different findings share status 1.
        EXPECT_EQ(std::pair(c->status, c->fehler), codesign[f.codesign]);
        EXPECT_EQ(c->ausgabe, "");
        auto s = ffi::prozess::ausfuehren("/usr/sbin/spctl", {"--assess", "--type", "execute", b}, 60s);
        ASSERT_TRUE(s) << s.error();
        EXPECT_FALSE(s->zeit_ueberschritten);
        // In the order of the enum Spctl. Both refusals have status 3, so the source line tells
        // them apart.
        const std::vector<std::pair<int, std::string>> spctl = {
            {0, b + ": accepted\nsource=Notarized Developer ID\n"},
            {3, b + ": rejected\nsource=no usable signature\n"},
            {3, b + ": rejected\nsource=Unnotarized Developer ID\n"}};
        EXPECT_EQ(std::pair(s->status, s->fehler), spctl[f.spctl]);
    }
}

// The helpers below codesign and spctl: the digest against a known value, a limit that has
// passed stops a digest, a certificate's unit is read from its subject, and a certificate
// file is read up to 1 MiB only.
// Links are sealed by their target, as the real tool seals them: a framework's links hold, a
// link pointed elsewhere or removed breaks the seal.
TEST(SimCodesign, VersiegeltVerweiseMitIhremZiel) {
    Werkzeuge t;
    // This variant of the package is built in a folder of its own with its own CA, so the tools
    // have to be set up again with that CA's certificates.
    const fs::path quelle = t.home.ordner / "rahmenwerk";
    ASSERT_TRUE(sim::paket_bauen(quelle, "1.0.2", "rahmenwerk"));
    t.w = sim::mac_werkzeuge(t.p, quelle / "ca" / "anker.pem", quelle / "ca" / "notar.pem");
    const std::string R =
        "=anchor apple generic and identifier \"de.orvensk.kavolind\" and certificate leaf[subject.OU] = \"K7QX4M2ZP9\"";
    const fs::path app = quelle / "bau" / "1.0.2" / "Kavolind.app";
    const fs::path current = app / "Contents/Frameworks/Hilfe.framework/Versions/Current";
    // Runs the check anew at each call, so it sees the bundle as it is at that moment.
    const auto pruefen = [&] { return t.lauf("/usr/bin/codesign", {"--verify", "--deep", "--strict", "-R", R, app.string()}); };
    EXPECT_EQ(pruefen().status, 0) << pruefen().fehler;
    fs::remove(current);
    // The target is relative to the link's own folder, Versions. The folder B is created next, so
    // the link resolves and the seal is not broken merely by a dangling link.
    fs::create_directory_symlink("B", current);
    fs::create_directory(current.parent_path() / "B");
    EXPECT_EQ(pruefen().fehler, app.string() + ": a sealed resource is missing or invalid\n");
    fs::remove(current);
    EXPECT_EQ(pruefen().fehler, app.string() + ": a sealed resource is missing or invalid\n");
}

// A copy keeps the modes of folders as of files.
TEST(SimDitto, KopieBehaeltDieModi) {
    Werkzeuge t;
    const fs::path von = t.home.ordner / "von";
    fs::create_directories(von / "a/b");
    std::ofstream(von / "a/b/x") << "x";
    // Sets the exact modes whatever the umask is. With the common umask of 022 a new folder gets
    // 0755 and a new file 0644, so a copy that dropped the modes would show.
    fs::permissions(von / "a", fs::perms(0700));
    fs::permissions(von / "a/b/x", fs::perms(0750));
    // The content of the source lands directly in the target: von/a becomes nach/a, not
    // nach/von/a.
    const auto r = t.lauf("/usr/bin/ditto", {von.string(), (t.home.ordner / "nach").string()});
    ASSERT_EQ(r.status, 0) << r.fehler;
    EXPECT_EQ(fs::status(t.home.ordner / "nach/a").permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(t.home.ordner / "nach/a/b/x").permissions(), fs::perms(0750));
}

TEST(SimCodesign, PruefsummeEinheitUndLesegrenze) {
    Werkzeuge t;
    const fs::path abc = t.home.ordner / "abc";
    std::ofstream(abc) << "abc";
    // The well-known digest of the three bytes "abc". A line break at the end of the file would
    // change it.
    EXPECT_EQ(sim::krypto::sha256_datei(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The limit is the present moment, so it has been reached by the time the digest checks it.
    // The result must be an error that names the file, not a partial digest.
    const auto vorbei = sim::krypto::sha256_datei(abc, std::chrono::steady_clock::now());
    ASSERT_FALSE(vorbei);
    EXPECT_EQ(vorbei.error(), abc.string() + ": Zeitlimit überschritten");

    const fs::path zert = t.bundle / "Contents/_CodeSignature/Zertifikat.pem";
    EXPECT_EQ(sim::krypto::subjekt_ou(zert), "K7QX4M2ZP9");
    const fs::path notar = t.quelle / "ca" / "notar.pem";
    // A subject without a unit is an error, not an empty unit, so it cannot be mistaken for a
    // value.
    EXPECT_EQ(sim::krypto::subjekt_ou(notar), std::unexpected(notar.string() + ": Subjekt ohne OU"));
    // The certificate followed by text that fills the file to the bound, and one byte more.
    const std::string pem = lies(zert);
    const fs::path gross = t.home.ordner / "gross.pem";
    // The filler is 1048576 bytes minus the certificate's length, so the file is exactly 1 MiB
    // long and still accepted. The text after the certificate does not disturb the reading.
    std::ofstream(gross) << pem << std::string((1 << 20) - pem.size(), '#');
    EXPECT_EQ(sim::krypto::subjekt_ou(gross), "K7QX4M2ZP9");
    // Brings the file to 1048577 bytes, the first length that is refused.
    std::ofstream(gross, std::ios::app) << "#";
    EXPECT_EQ(sim::krypto::subjekt_ou(gross), std::unexpected(gross.string() + ": größer als 1 MiB"));
}

TEST(SimPlistBuddy, NurSchluesselDerObersteEbene) {
    Werkzeuge t;
    const fs::path plist = t.home.ordner / "Info.plist";
    // The file holds several traps for a search by text: the identifier's key in a comment and
    // again in a nested dictionary, and its name as a plain string in a list. The real value
    // contains an entity that has to come out as "&".
    std::ofstream(plist) << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<!-- <key>CFBundleIdentifier</key><string>kommentar</string> -->
	<key>Eingebettet</key>
	<dict>
		<key>CFBundleShortVersionString</key>
		<string>9.9.9</string>
		<key>CFBundleIdentifier</key>
		<string>de.orvensk.falsch</string>
	</dict>
	<key>Liste</key>
	<array><string>CFBundleIdentifier</string><dict/></array>
	<key>CFBundleIdentifier</key>
	<string>de.orvensk.kavolind &amp; mehr</string>
	<key>LSUIElement</key>
	<true/>
</dict>
</plist>
)";
    struct Fall {
        std::string schluessel;
        int status;
        std::string ausgabe;
    };
    // The nested version is not found by its bare name, but it is by its path through Eingebettet.
    // A list element is not reached by its index. A true element prints as the word "true".
    const Fall faelle[] = {
        {"CFBundleIdentifier", 0, "de.orvensk.kavolind & mehr\n"},
        {"CFBundleShortVersionString", 1, ""},
        {"Eingebettet:CFBundleShortVersionString", 0, "9.9.9\n"},
        {"LSUIElement", 0, "true\n"},
        {"Liste:0", 1, ""},
        {"Fehlt", 1, ""},
    };
    for (const auto& f : faelle) {
        const auto r = t.lauf("/usr/libexec/PlistBuddy", {"-c", "Print :" + f.schluessel, plist.string()});
        EXPECT_EQ(r.status, f.status) << f.schluessel;
        EXPECT_EQ(r.ausgabe, f.ausgabe) << f.schluessel;
        // The message repeats the path as it was asked for, with the leading colon.
        if (f.status) EXPECT_EQ(r.fehler, "Print: Entry, \":" + f.schluessel + "\", Does Not Exist\n");
    }
    // The string element is never closed. The file as a whole is then unreadable, which is a
    // different error from a missing entry.
    std::ofstream(plist, std::ios::trunc) << "<plist><dict><key>A</key><string>x</dict></plist>";
    EXPECT_EQ(t.lauf("/usr/libexec/PlistBuddy", {"-c", "Print :A", plist.string()}).fehler,
              "Error Reading File: " + plist.string() + "\n");
}

TEST(SimDitto, EntpacktWasDasArchivSagt) {
    Werkzeuge t;
    // Three levels below the temporary home, so that the entries which climb out still land inside
    // it.
    const fs::path ziel = t.home.ordner / "a" / "b" / "entpackt";
    // Traced from the target a/b/entpackt: "Kavolind.app/../../raus.txt" goes up twice from
    // Kavolind.app and ends in a/b. The link l points three levels up from Kavolind.app, which is
    // a, so l/durch.txt ends up as a/durch.txt. The link must come before the entry that passes
    // through it.
    const fs::path zip = t.zip("raus.zip",
                               "[('Kavolind.app/x', 'innen', False), ('Kavolind.app/../../raus.txt', 'draussen', False),"
                               " ('Kavolind.app/l', '../../..', True), ('Kavolind.app/l/durch.txt', 'durch', False)]");
    const auto r = t.lauf("/usr/bin/ditto", {"-x", "-k", zip.string(), ziel.string()});
    ASSERT_EQ(r.status, 0) << r.fehler;
    std::ifstream innen(ziel / "Kavolind.app" / "x");
    EXPECT_TRUE(innen.good());
    // "../" climbs out of the target, and a link unpacked before is followed.
    EXPECT_TRUE(fs::exists(t.home.ordner / "a" / "b" / "raus.txt"));
    // A tool that stripped the "../" would have left the file here.
    EXPECT_FALSE(fs::exists(ziel / "raus.txt"));
    EXPECT_TRUE(fs::exists(t.home.ordner / "a" / "durch.txt"));

    const fs::path kein_zip = t.home.ordner / "kein.zip";
    std::ofstream(kein_zip) << "kein zip";
    const auto k = t.lauf("/usr/bin/ditto", {"-x", "-k", kein_zip.string(), ziel.string()});
    EXPECT_EQ(k.status, 1);
    EXPECT_EQ(k.fehler, "ditto: Couldn't read PKZip signature\n");
}

TEST(SimWerkzeuge, HaltenDasZeitlimitDesAufrufers) {
    Werkzeuge t;
    const std::string zip = (t.quelle / "www/kavolind/1.0.2/Kavolind.macos-x86_64.zip").string();
    const fs::path ziel = t.home.ordner / "entpackt";
    // One call for each tool, and two for ditto, since unpacking and copying are separate modes.
    const std::vector<std::pair<std::string, std::vector<std::string>>> aufrufe = {
        {"/usr/bin/ditto", {"-x", "-k", zip, ziel.string()}},
        {"/usr/bin/ditto", {t.bundle.string(), (t.home.ordner / "kopie").string()}},
        {"/usr/bin/codesign", {"--verify", "--deep", "--strict", "-R", "=anchor apple generic", t.bundle.string()}},
        {"/usr/sbin/spctl", {"--assess", "--type", "execute", t.bundle.string()}},
        {"/usr/libexec/PlistBuddy", {"-c", "Print :CFBundleIdentifier", (t.bundle / "Contents/Info.plist").string()}},
    };
    for (const auto& [programm, a] : aufrufe) {
        // A limit of zero has run out at the start, so it reaches a tool however fast it works.
        // The overrun arrives as a result with a flag set, not as an error of the call.
        auto r = ffi::prozess::ausfuehren(programm, a, 0ns);
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(r->zeit_ueberschritten) << programm;
        // The unpacking must have stopped before the bundle's content was written.
        if (programm == "/usr/bin/ditto" && a[0] == "-x") EXPECT_FALSE(fs::exists(ziel / "Kavolind.app/Contents"));
        // The same call with enough time must succeed, so what the stopped run left behind may not
        // get in the way.
        r = ffi::prozess::ausfuehren(programm, a, 60s);
        ASSERT_TRUE(r) << r.error();
        EXPECT_FALSE(r->zeit_ueberschritten) << programm;
        EXPECT_EQ(r->status, 0) << programm << r->fehler;
    }

    // A hanging assessment ends at the caller's limit, on the simulated clock.
    t.w->spctl_haengt = true;
    sim::Laufzeit rt({.seed = 1});
    std::optional<ffi::prozess::Ergebnis> ergebnis;
    ffi::Instant start{}, ende{};
    // The run's own limit of one hour lies well above the 600 seconds given to spctl, so it is the
    // caller's limit that ends the wait.
    auto lauf = rt.ausfuehren([&] {
        start = ffi::mono_now();
        auto r = ffi::prozess::ausfuehren("/usr/sbin/spctl", {"--assess", "--type", "execute", t.bundle.string()}, 600s);
        ende = ffi::mono_now();
        // Stays empty when the call fails, which the check after the run reports.
        if (r) ergebnis = *r;
    }, 1h);
    ASSERT_TRUE(lauf) << lauf.error();
    ASSERT_TRUE(ergebnis);
    EXPECT_TRUE(ergebnis->zeit_ueberschritten);
    // Compared for equality, not within a margin: time here is the simulated clock's, so the wait
    // is exactly the limit.
    EXPECT_EQ(ende - start, ffi::Dauer(600s));
}

TEST(SimOpen, VerweigertFehlendePfade) {
    testwelt::TempHome home{"kavolind-sim-open"};
    const std::string open = (sim::quellen() / "sim/werkzeuge/open").string();
    const fs::path da = home.ordner / "Kavolind.app";
    // An empty folder is enough, since the check is on whether the path exists.
    fs::create_directories(da);
    auto r = sim::echt_ausfuehren("/bin/sh", {open, da.string()});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 0) << r->fehler;
    r = sim::echt_ausfuehren("/bin/sh", {open, (home.ordner / "Fehlt.app").string()});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 1);
    EXPECT_EQ(r->fehler, "The file " + (home.ordner / "Fehlt.app").string() + " does not exist.\n");
}

}  // namespace
