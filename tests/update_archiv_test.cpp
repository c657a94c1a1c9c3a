// The package read and unpacked in process: packages written here entry by entry with libarchive,
// unpacked into a folder of a temporary HOME through the file port.
#include <clocale>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ffi/datei.h"
#include "testwelt.h"
#include "update.h"

namespace {

namespace fs = std::filesystem;

struct Eintrag {
    std::string name;
    char art;  // 'd' folder, 'f' file, 'l' link
    unsigned modus = 0644;
    std::string inhalt = {};  // a file's bytes, a link's target
};

// A zip archive of the entries, in their order, names flagged as UTF-8. libarchive's writer
// takes names through the process's locale, so a UTF-8 one is set while it writes (the reader
// under test runs in whatever locale the process has).
std::string zip(const std::vector<Eintrag>& eintraege) {
    const std::string locale_vorher = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_set_options(a, "zip:hdrcharset=UTF-8");
    std::string puffer(4 << 20, '\0');
    std::size_t benutzt = 0;
    archive_write_open_memory(a, puffer.data(), puffer.size(), &benutzt);
    for (const auto& e : eintraege) {
        archive_entry* k = archive_entry_new();
        archive_entry_set_pathname_utf8(k, e.name.c_str());
        const unsigned art = e.art == 'd' ? AE_IFDIR : e.art == 'l' ? AE_IFLNK : AE_IFREG;
        archive_entry_set_filetype(k, art);
        archive_entry_set_perm(k, e.modus);
        if (e.art == 'l') archive_entry_set_symlink_utf8(k, e.inhalt.c_str());
        if (e.art == 'f') archive_entry_set_size(k, static_cast<la_int64_t>(e.inhalt.size()));
        archive_write_header(a, k);
        if (e.art == 'f') archive_write_data(a, e.inhalt.data(), e.inhalt.size());
        archive_entry_free(k);
    }
    archive_write_close(a);
    archive_write_free(a);
    std::setlocale(LC_CTYPE, locale_vorher.c_str());
    puffer.resize(benutzt);
    return puffer;
}

// Everything below `wurzel`: "d MODE", "f MODE bytes" or "l target", by relative path.
std::map<std::string, std::string> inhalt(const fs::path& wurzel) {
    std::map<std::string, std::string> r;
    for (auto it = fs::recursive_directory_iterator(wurzel); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        const std::string modus = fmt::format("{:04o}", st.st_mode & 07777);
        std::string wert;
        if (S_ISLNK(st.st_mode)) {
            wert = "l " + fs::read_symlink(it->path()).string();
        } else if (S_ISDIR(st.st_mode)) {
            wert = "d " + modus;
        } else {
            std::ifstream f(it->path(), std::ios::binary);
            std::ostringstream s;
            s << f.rdbuf();
            wert = "f " + modus + " " + s.str();
        }
        r[it->path().lexically_relative(wurzel).string()] = wert;
    }
    return r;
}

class UpdateArchiv : public ::testing::Test {
protected:
    testwelt::TempHome home;
    fs::path ziel = home.ordner / "ziel";
    int fd = -1;
    void SetUp() override {
        fs::create_directories(ziel);
        auto o = ffi::datei::ordner_oeffnen(ziel);
        ASSERT_TRUE(o);
        fd = *o;
    }
    void TearDown() override { ffi::datei::schliessen(fd); }
};

TEST_F(UpdateArchiv, EntpacktMitFestenModiUmlautenUndVerweisenImBundle) {
    const std::string fw = "Kavolind.app/Contents/Frameworks/Hilfe.framework/";
    const std::string paket = zip({
        {"Kavolind.app/", 'd', 0777},
        {"Kavolind.app/Contents/MacOS/Kavolind", 'f', 0777, "programm"},
        {"Kavolind.app/Contents/Resources/Über.html", 'f', 0666, "über"},
        {fw + "Versions/A/Hilfe", 'f', 0700, "hilfe"},
        {fw + "Versions/Current", 'l', 0777, "A"},
        {fw + "Hilfe", 'l', 0777, "Versions/Current/Hilfe"},
        {"Kavolind.app/Contents/Resources/", 'd', 0700},
    });
    auto r = update::entpacken(paket, fd);
    ASSERT_TRUE(r) << r.error();
    const std::map<std::string, std::string> erwartet = {
        {"Kavolind.app", "d 0755"},
        {"Kavolind.app/Contents", "d 0755"},
        {"Kavolind.app/Contents/MacOS", "d 0755"},
        {"Kavolind.app/Contents/MacOS/Kavolind", "f 0755 programm"},
        {"Kavolind.app/Contents/Resources", "d 0755"},
        {"Kavolind.app/Contents/Resources/Über.html", "f 0644 über"},
        {"Kavolind.app/Contents/Frameworks", "d 0755"},
        {"Kavolind.app/Contents/Frameworks/Hilfe.framework", "d 0755"},
        {fw.substr(0, fw.size() - 1) + "/Versions", "d 0755"},
        {fw + "Versions/A", "d 0755"},
        {fw + "Versions/A/Hilfe", "f 0755 hilfe"},
        {fw + "Versions/Current", "l A"},
        {fw + "Hilfe", "l Versions/Current/Hilfe"},
    };
    EXPECT_EQ(inhalt(ziel), erwartet);
}

// Refused packages: the exact reason, and nothing of them on the disk (the whole directory is
// judged before the first entry is written).
TEST_F(UpdateArchiv, AbweisungenSchreibenNichts) {
    struct Fall {
        const char* name;
        std::vector<Eintrag> eintraege;
        std::string fehler;
    };
    const std::string R = "Kavolind.app/Contents/Resources/";
    const Fall faelle[] = {
        {"PunktPunkt", {{"Kavolind.app/../Angriff.txt", 'f'}}, "Paket enthält unerlaubten Eintrag „Kavolind.app/../Angriff.txt“"},
        {"Absolut", {{"/Kavolind.app/x", 'f'}}, "Paket enthält unerlaubten Eintrag „/Kavolind.app/x“"},
        {"AndereApp", {{"Andere.app/x", 'f'}}, "Paket enthält unerlaubten Eintrag „Andere.app/x“"},
        {"DateiAlsBundle", {{"Kavolind.app", 'f'}}, "Paket enthält unerlaubten Eintrag „Kavolind.app“"},
        {"Setuid", {{"Kavolind.app/Contents/MacOS/Kavolind", 'f', 04755}},
         "Paket enthält unerlaubte Rechte „Kavolind.app/Contents/MacOS/Kavolind“"},
        {"SetgidOrdner", {{"Kavolind.app/Contents/", 'd', 02755}}, "Paket enthält unerlaubte Rechte „Kavolind.app/Contents/“"},
        {"Sticky", {{"Kavolind.app/x", 'f', 01644}}, "Paket enthält unerlaubte Rechte „Kavolind.app/x“"},
        {"Doppelt", {{"Kavolind.app/x", 'f', 0644, "echt"}, {"Kavolind.app/x", 'f', 0644, "Angriff"}},
         "Paket enthält „Kavolind.app/x“ mehrfach"},
        {"VerweisStattOrdner", {{"Kavolind.app/a/b", 'f'}, {"Kavolind.app/a", 'l', 0777, "."}},
         "Paket enthält „Kavolind.app/a“ mehrfach"},
        {"HinterEinerDatei", {{"Kavolind.app/a", 'f'}, {"Kavolind.app/a/b", 'f'}},
         "Paket enthält unerlaubten Eintrag „Kavolind.app/a/b“"},
        {"HinterEinemVerweis", {{"Kavolind.app/a", 'l', 0777, "b"}, {"Kavolind.app/a/x", 'f'}},
         "Paket enthält Eintrag hinter einem Verweis „Kavolind.app/a/x“"},
        // A link to the bundle's top, and a second one named through it: lexically inside,
        // on the disk eight steps up from Resources.
        {"Kette",
         {{R + "oben", 'l', 0777, "../.."},
          {R + "oben/Contents/Resources/oben/Contents/Resources/raus", 'l', 0777, "../../../../../../../.."}},
         "Paket enthält Eintrag hinter einem Verweis „" + R + "oben/Contents/Resources/oben/Contents/Resources/raus“"},
        {"VerweisAbsolut", {{"Kavolind.app/x", 'l', 0777, "/etc"}}, "Paket enthält Verweis aus der App heraus „Kavolind.app/x“"},
        {"VerweisLeer", {{"Kavolind.app/x", 'l', 0777, ""}}, "Paket enthält Verweis aus der App heraus „Kavolind.app/x“"},
        {"VerweisHinausUndZurueck", {{"Kavolind.app/x", 'l', 0777, "../Kavolind.app/y"}},
         "Paket enthält Verweis aus der App heraus „Kavolind.app/x“"},
        // Each link alone stays inside; followed as the disk follows them, x leaves the bundle.
        // The order of the two changes nothing.
        {"VerweisUeberVerweis",
         {{"Kavolind.app/C/x", 'l', 0777, "y/../.."}, {"Kavolind.app/C/y", 'l', 0777, ".."}},
         "Paket enthält Verweis aus der App heraus „Kavolind.app/C/x“"},
        {"VerweisUeberVerweisUmgekehrt",
         {{"Kavolind.app/C/y", 'l', 0777, ".."}, {"Kavolind.app/C/x", 'l', 0777, "y/../.."}},
         "Paket enthält Verweis aus der App heraus „Kavolind.app/C/x“"},
        {"Schleife", {{"Kavolind.app/a", 'l', 0777, "b/c"}, {"Kavolind.app/b", 'l', 0777, "a/c"}},
         "Paket enthält Verweis aus der App heraus „Kavolind.app/a“"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        auto r = update::entpacken(zip(f.eintraege), fd);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), f.fehler);
        EXPECT_TRUE(fs::is_empty(ziel));
    }
}

TEST_F(UpdateArchiv, GrenzenVonEintraegenUndBytes) {
    const auto drei = zip({{"Kavolind.app/a", 'f'}, {"Kavolind.app/b", 'f'}, {"Kavolind.app/c", 'f'}});
    EXPECT_TRUE(update::archiv_pruefen(drei, {3, 10}));
    EXPECT_EQ(update::archiv_pruefen(drei, {2, 10}).error(), "Paket hat mehr als 2 Einträge");
    const auto elf = zip({{"Kavolind.app/a", 'f', 0644, std::string(6, 'x')}, {"Kavolind.app/b", 'f', 0644, std::string(5, 'y')}});
    EXPECT_TRUE(update::archiv_pruefen(elf, {10, 11}));
    EXPECT_EQ(update::archiv_pruefen(elf, {10, 10}).error(), "Paket entpackt größer als 10 Bytes");
    EXPECT_EQ(update::archiv_pruefen("kein zip").error(), "Paket unlesbar (Unrecognized archive format)");
}

// A link planted in the target folder (by another process of the user) is never followed:
// unpacking stops, and the folder the link leads to stays as it was.
TEST_F(UpdateArchiv, EinVerweisImZielWirdNichtGefolgt) {
    const fs::path anderswo = home.ordner / "anderswo";
    fs::create_directories(anderswo / "Contents");
    fs::create_directory_symlink(anderswo, ziel / "Kavolind.app");
    auto r = update::entpacken(zip({{"Kavolind.app/Contents/x", 'f', 0644, "Angriff"}}), fd);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Paket nicht entpackbar (Kavolind.app/Contents/x: " + ffi::datei::fehlertext(ELOOP) + ")");
    EXPECT_TRUE(fs::is_empty(anderswo / "Contents"));
}

// The copy's modes brought back to what unpacking gives; links are left alone, never followed.
TEST_F(UpdateArchiv, ModiAngleichenFolgtKeinemVerweis) {
    fs::create_directories(ziel / "a/b");
    std::ofstream(ziel / "a/b/programm") << "p";
    std::ofstream(ziel / "a/text") << "t";
    const fs::path draussen = home.ordner / "draussen";
    std::ofstream(draussen) << "d";
    fs::permissions(draussen, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(draussen, ziel / "a/verweis");
    ::chmod((ziel / "a/b/programm").c_str(), 04777);
    ::chmod((ziel / "a/text").c_str(), 0666);
    ::chmod((ziel / "a/b").c_str(), 0777);
    ASSERT_TRUE(update::modi_angleichen(fd));
    const std::map<std::string, std::string> erwartet = {
        {"a", "d 0755"},         {"a/b", "d 0755"}, {"a/b/programm", "f 0755 p"},
        {"a/text", "f 0644 t"}, {"a/verweis", "l " + draussen.string()},
    };
    EXPECT_EQ(inhalt(ziel), erwartet);
    EXPECT_EQ(fs::status(draussen).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
