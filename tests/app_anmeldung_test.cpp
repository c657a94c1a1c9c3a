// The login item: its file, the escaping, the toggle and the renewal at start.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "anmeldung.h"
#include "app_umgebung.h"
#include "sim/datei.h"
#include "ffi/notifications.h"

using namespace app_test;

namespace {

// A missing file reads as an empty text, just like an empty one, so tests that care about the
// difference ask `exists` as well.
std::string lies(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Only `&`, `<` and `>` are escaped in the path; the double quotes stay, which XML allows in
// element text. The whole file is compared, so a change of indentation or key order fails here
// too. The byte FF cannot occur in UTF-8 and comes out as U+FFFD, the bytes EF BF BD.
TEST(AppAnmeldung, DateiMitMaskiertemPfad) {
    EXPECT_EQ(anmeldung::anmeldung_plist("/Apps/A&B <neu>/\"K\"/Kavolind"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "    <key>Label</key><string>de.orvensk.kavolind</string>\n"
              "    <key>ProgramArguments</key><array><string>/Apps/A&amp;B &lt;neu&gt;/\"K\"/Kavolind</string>"
              "<string>--anmeldung</string></array>\n"
              "    <key>RunAtLoad</key><true/>\n"
              "    <key>ProcessType</key><string>Interactive</string>\n"
              "</dict>\n"
              "</plist>\n");
    // Invalid UTF-8 is replaced, not copied.
    EXPECT_NE(anmeldung::anmeldung_plist("/a\xff/b").find("/a\xEF\xBF\xBD/b"), std::string::npos);
}

TEST(AppAnmeldung, PfadOhneHomeIstRelativ) {
    testwelt::TempHome h;
    ::unsetenv("HOME");
    EXPECT_EQ(anmeldung::launch_agent_path(), "Library/LaunchAgents/de.orvensk.kavolind.plist");
}

// The same menu entry switches on and off. After each choice the file, the log and the entry's
// check mark must tell the same story.
TEST(AppAnmeldung, SchalterSchreibtUndLoeschtDieDatei) {
    Umgebung u(testwelt::einfach(1));
    u.ui.programmpfad = "/Programme/R&D/Kavolind.app/Contents/MacOS/Kavolind";
    u.starte();
    u.waehle({"Beim Anmelden starten"});
    const auto pfad = anmeldung::launch_agent_path();
    ASSERT_TRUE(std::filesystem::exists(pfad));
    // The file holds the path escaped, while the log line below shows it with its plain `&`.
    EXPECT_NE(lies(pfad).find("<string>/Programme/R&amp;D/Kavolind.app/Contents/MacOS/Kavolind</string>"),
              std::string::npos);
    EXPECT_EQ(u.zaehle("Start beim Anmelden: an (/Programme/R&D/Kavolind.app/Contents/MacOS/Kavolind)"), 1u);
    EXPECT_EQ(u.ui.finde({"Beim Anmelden starten"})->zustand, 1);
    u.waehle({"Beim Anmelden starten"});
    EXPECT_FALSE(std::filesystem::exists(pfad));
    EXPECT_EQ(u.zaehle("Start beim Anmelden: aus"), 1u);
    EXPECT_EQ(u.ui.finde({"Beim Anmelden starten"})->zustand, 0);
}

// When the file cannot be written, the entry must stay unchecked and the log must name the cause
// instead of reporting success.
TEST(AppAnmeldung, NichtGeschriebeneDateiHeisstNichtAn) {
    Umgebung u(testwelt::einfach(1));
    u.ui.programmpfad = "/Programme/Kavolind.app/Contents/MacOS/Kavolind";
    u.starte();
    const auto pfad = anmeldung::launch_agent_path();
    // Only the agents' folder refuses the file: the log, which records the failure, stays
    // writable.
    sim::datei::Fehlerplan plan;
    plan.schreibgeschuetzt = pfad.parent_path();
    sim::datei::setzen(plan);
    u.waehle({"Beim Anmelden starten"});
    // The fault plan is lifted before the checks, so it touches nothing but the one menu choice.
    sim::datei::zuruecksetzen();
    EXPECT_FALSE(std::filesystem::exists(pfad));
    // The newline in the searched text pins the end of the log line: nothing follows the error
    // text.
    EXPECT_EQ(u.zaehle("Start beim Anmelden nicht eingetragen: " + pfad.string() + ": Permission denied\n"), 1u)
        << u.protokoll();
    EXPECT_EQ(u.zaehle("Start beim Anmelden: an"), 0u);
    EXPECT_EQ(u.ui.finde({"Beim Anmelden starten"})->zustand, 0);
}

// The counterpart for switching off: if the file cannot be deleted, the login item still works, so
// the entry must stay checked.
TEST(AppAnmeldung, NichtGeloeschteDateiHeisstNichtAus) {
    Umgebung u(testwelt::einfach(1));
    u.starte();
    u.waehle({"Beim Anmelden starten"});
    ASSERT_TRUE(std::filesystem::exists(anmeldung::launch_agent_path()));
    sim::datei::Fehlerplan plan;
    // Here the fault hits the deleting step rather than a folder, and comes with a code of its
    // own.
    plan.schritt = sim::datei::Schritt::Loeschen;
    plan.code = EACCES;
    sim::datei::setzen(plan);
    u.waehle({"Beim Anmelden starten"});
    sim::datei::zuruecksetzen();
    EXPECT_TRUE(std::filesystem::exists(anmeldung::launch_agent_path()));
    EXPECT_EQ(u.zaehle("Start beim Anmelden: aus"), 0u);
    EXPECT_EQ(u.zaehle("Start beim Anmelden nicht ausgetragen: Permission denied"), 1u) << u.protokoll();
    EXPECT_EQ(u.ui.finde({"Beim Anmelden starten"})->zustand, 1);
    // Because the entry stayed checked, choosing it again means another try at deleting, not a new
    // write. This one succeeds.
    u.waehle({"Beim Anmelden starten"});
    EXPECT_FALSE(std::filesystem::exists(anmeldung::launch_agent_path()));
    EXPECT_EQ(u.zaehle("Start beim Anmelden: aus"), 1u);
}

// Started from a translocated path, the program must not write that path into a login item. The
// start shows a notice and leaves an existing file alone, and the menu refuses to switch on.
TEST(AppAnmeldung, AusVoruebergehendemOrdnerNieGeschrieben) {
    Umgebung u(testwelt::einfach(1));
    const std::string kopie = "/private/var/folders/x/AppTranslocation/1234/d/Kavolind.app/Contents/MacOS/Kavolind";
    u.ui.programmpfad = kopie;
    // A login item from an earlier installation stays as it is.
    std::filesystem::create_directories(anmeldung::launch_agent_path().parent_path());
    // The content "alt" is no valid login item. Any renewal would replace it, so finding it
    // unchanged later proves that the start did not write.
    std::ofstream(anmeldung::launch_agent_path()) << "alt";
    u.starte();
    // The notice comes before the observers: an event while it is open goes unnoticed.
    ASSERT_TRUE(u.ui.alert_offen());
    EXPECT_EQ(STATUS.lesen(), "Bitte nach „Programme“ verschieben");
    u.ui.melde_workspace(ffi::notifications::NSWorkspaceScreensDidSleepNotification);
    u.rt->laufe_fuer(1s);
    EXPECT_EQ(u.zaehle("Displays aus"), 0u);
    u.ui.antworten("OK");
    u.rt->laufe_fuer(1s);
    ASSERT_FALSE(u.ui.alert_offen());
    // The same event as before, now counted once. This shows that the zero above came from the
    // open notice and not from an event that nobody handles.
    u.ui.melde_workspace(ffi::notifications::NSWorkspaceScreensDidSleepNotification);
    u.rt->laufe_fuer(1s);
    EXPECT_EQ(u.zaehle("Displays aus"), 1u);
    EXPECT_EQ(lies(anmeldung::launch_agent_path()), "alt");
    EXPECT_EQ(u.zaehle("Läuft aus einem vorübergehenden Ordner von macOS: " + kopie), 1u);
    ASSERT_EQ(u.ui.alerts.size(), 1u);
    EXPECT_EQ(u.ui.alerts[0].alert.nachricht, "Bitte Kavolind in den Ordner Programme verschieben");

    // Switching off and on again: no file, the notice instead.
    u.waehle({"Beim Anmelden starten"});
    EXPECT_FALSE(std::filesystem::exists(anmeldung::launch_agent_path()));
    u.ui.antworten("OK");
    u.waehle({"Beim Anmelden starten"});
    EXPECT_FALSE(std::filesystem::exists(anmeldung::launch_agent_path()));
    // Of the two choices only the second, switching on, is refused, so there is one such line, and
    // two notices in all with the one from the start.
    EXPECT_EQ(u.zaehle("Start beim Anmelden nicht eingetragen: läuft aus " + kopie), 1u);
    EXPECT_EQ(u.ui.alerts.size(), 2u);
}

// A login item with an outdated path is rewritten at start, and a second start from the same place
// leaves it alone. The temporary home spans both starts, so the login item and the log carry over
// from one to the next.
TEST(AppAnmeldung, NachDemVerschiebenEinmalErneuert) {
    testwelt::TempHome home;
    const std::string alt = "/Users/x/Downloads/Kavolind.app/Contents/MacOS/Kavolind";
    const std::string neu = "/Applications/Kavolind.app/Contents/MacOS/Kavolind";
    ASSERT_TRUE(anmeldung::anmeldung_schreiben(alt));
    auto starte_bei = [&](const std::string& pfad) {
        // Both starts run in one process, so the flags left by the first must be put back by hand.
        zustand_zuruecksetzen();
        sim::Ui ui;
        sim::Ui::Aktiv ua(ui);
        testwelt::AktiveWelt w(testwelt::einfach(1));
        sim::Bedienung b;
        sim::Bedienung::Aktiv ba(b);
        ui.programmpfad = pfad;
        // Declared last and therefore destroyed first, while the user interface and the world that
        // its threads use still exist.
        sim::Laufzeit rt;
        rt.starte("main", [] { programmstart::starten({"Kavolind"}); });
        rt.laufe_fuer(1s);
    };
    // Counts the matching lines in the log of both starts together; each comparison adds 0 or 1.
    auto erneuert = [&] {
        std::istringstream f(testwelt::protokoll_lesen());
        std::string zeile;
        std::size_t n = 0;
        while (std::getline(f, zeile)) n += zeile.find("Start beim Anmelden erneuert (" + neu + ")") != std::string::npos;
        return n;
    };
    starte_bei(neu);
    EXPECT_EQ(erneuert(), 1u);
    EXPECT_EQ(lies(anmeldung::launch_agent_path()), anmeldung::anmeldung_plist(neu));
    // The file already names this path, so the total stays at 1 instead of rising to 2.
    starte_bei(neu);
    EXPECT_EQ(erneuert(), 1u);
}

// A named pipe in place of the login item's file: the start neither hangs on it nor keeps it.
TEST(AppAnmeldung, RohrStattDateiWirdErsetzt) {
    Umgebung u;
    const auto pfad = anmeldung::launch_agent_path();
    std::filesystem::create_directories(pfad.parent_path());
    // Opening a pipe for reading normally blocks until somebody opens it for writing. A start that
    // simply read the file would wait here for good.
    ASSERT_EQ(::mkfifo(pfad.c_str(), 0644), 0);
    const std::string programm = "/Applications/Kavolind.app/Contents/MacOS/Kavolind";
    u.ui.programmpfad = programm;
    u.starte();
    EXPECT_TRUE(std::filesystem::is_regular_file(pfad));
    // The pipe counts as an outdated login item: it gives way to a regular file with the present
    // path, and the renewal is logged as usual.
    EXPECT_EQ(lies(pfad), anmeldung::anmeldung_plist(programm));
    EXPECT_EQ(u.zaehle("Start beim Anmelden erneuert (" + programm + ")"), 1u);
}

}  // namespace
