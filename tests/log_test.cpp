// The log file: rotation at 1 MiB, the fallback without HOME, many threads at once, the faults
// of the file layer.
#include "log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "schreibstoerung.h"
#include "sim/datei.h"
#include "sim/laufzeit.h"

namespace fs = std::filesystem;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kavolind-log-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        setenv("HOME", dir_.c_str(), 1);
        log_echo(false);
    }
    void TearDown() override {
        log_echo(true);
        fs::remove_all(dir_);
    }
    static std::string lies(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

// A window title or display name the line quotes cannot make a line of its own, hide a part
// behind NUL, nor turn the text around.
TEST_F(LogTest, JederEintragIstEineZeile) {
    sim::Laufzeit rt;
    setenv("TZ", "UTC0", 1);
    tzset();
    log(fmt::format("Fenster „{}“ zurückgesetzt", "Notiz\n2024-05-03 12:00:00 Gespeichert (Sperren): 99 Fenster"));
    log(std::string("Titel ") + '\0' + "mit NUL\r\t und \xE2\x80\xAEgnaltxet");
    log("Büro\xE2\x80\xA8zwei \xE2\x81\xA6isoliert\x1B[31m \xC2\x85 \xFF");
    EXPECT_EQ(lies(log_pfad()),
              "2024-05-03 12:00:00 Fenster „Notiz\\n2024-05-03 12:00:00 Gespeichert (Sperren): 99 Fenster“ "
              "zurückgesetzt\n"
              "2024-05-03 12:00:00 Titel \\x00mit NUL\\r\\t und \\u{202E}gnaltxet\n"
              "2024-05-03 12:00:00 Büro\\u{2028}zwei \\u{2066}isoliert\\x1B[31m \\u{0085} \\xFF\n");
}

TEST_F(LogTest, ZeileHatZeitstempelUndText) {
    sim::Laufzeit rt;  // wall clock 2024-05-03 12:00:00 UTC
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    log("Bildschirm gesperrt");
    EXPECT_EQ(lies(log_pfad()), "2024-05-03 14:00:00 Bildschirm gesperrt\n");
    EXPECT_EQ(log_pfad(), dir_ / "Library/Logs/Kavolind/app.log");
    EXPECT_EQ(now_hm(), "14:00");
    unsetenv("TZ");
    tzset();
}

TEST_F(LogTest, RotiertErstUeberEinemMebibyte) {
    auto p = log_pfad();
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(1'048'576, 'x');
    log("bleibt");
    EXPECT_FALSE(fs::exists(p.string() + ".1")) << "genau 1 MiB wird nicht rotiert";
    EXPECT_GT(fs::file_size(p), 1'048'576u);

    log("neu");
    ASSERT_TRUE(fs::exists(p.string() + ".1"));
    auto neu = lies(p);
    EXPECT_EQ(neu.substr(20), "neu\n") << "die neue Zeile beginnt die neue Datei";

    // A second rotation replaces the previous copy.
    std::ofstream(p, std::ios::app) << std::string(1'048'577, 'y');
    log("dritte");
    EXPECT_EQ(lies(p.string() + ".1").substr(0, 20 + 4), neu.substr(0, 20) + "neu\n");
}

// A link planted in place of app.log (by another process of the user) is refused, never
// appended to: the file it points to stays as it was.
TEST_F(LogTest, VerweisStattProtokollWirdNichtBeschrieben) {
    const fs::path p = dir_ / "Library/Logs/Kavolind/app.log";
    fs::create_directories(p.parent_path());
    const fs::path opfer = dir_ / "Dokument.txt";
    std::ofstream(opfer) << "Brief\n";
    fs::create_symlink(opfer, p);
    log("Zeile");
    EXPECT_EQ(lies(opfer), "Brief\n");
    EXPECT_TRUE(fs::is_symlink(p));
}

TEST_F(LogTest, OhneHomeUnterDemAktuellenOrdner) {
    unsetenv("HOME");
    auto vorher = fs::current_path();
    fs::current_path(dir_);
    log("ohne Heim");
    EXPECT_EQ(log_pfad(), fs::path("Library/Logs/Kavolind/app.log"));
    EXPECT_TRUE(fs::exists(dir_ / "Library/Logs/Kavolind/app.log"));
    fs::current_path(vorher);
}

TEST_F(LogTest, AchtThreadsVerlierenKeineZeileUndRotierenNieDoppelt) {
    // Real OS threads: this is about the file lock, not about simulated time.
    constexpr int THREADS = 8, ZEILEN = 10'000;
    std::vector<std::thread> t;
    for (int i = 0; i < THREADS; ++i)
        t.emplace_back([i] {
            for (int n = 0; n < ZEILEN; ++n) log(fmt::format("t{} z{:05} {}", i, n, std::string(40, '.')));
        });
    for (auto& x : t) x.join();
    // About 5.7 MB in all, so several rotations happened. Only the last two files survive:
    // every line in them is whole, each thread's lines run on without a gap up to its last one,
    // and the rotated copy is a full one (just over 1 MiB), never a stub of a double rotation.
    constexpr std::size_t LAENGE = 20 + 10 + 40;
    auto p = log_pfad();
    auto alt = lies(p.string() + ".1");
    EXPECT_GT(alt.size(), 1'048'576u);
    EXPECT_LE(alt.size(), 1'048'576u + LAENGE + 1);
    std::map<int, int> letzte;
    std::istringstream s(alt + lies(p));
    std::string z;
    while (std::getline(s, z)) {
        ASSERT_EQ(z.size(), LAENGE) << z;
        int thread = std::stoi(z.substr(21, 1)), nr = std::stoi(z.substr(24, 5));
        if (letzte.contains(thread)) {
            ASSERT_EQ(nr, letzte[thread] + 1) << "Lücke in Thread " << thread;
        }
        letzte[thread] = nr;
    }
    ASSERT_EQ(letzte.size(), std::size_t(THREADS));
    for (auto [thread, nr] : letzte) EXPECT_EQ(nr, ZEILEN - 1) << thread;
}

// With each fault of the file layer a line reaches the log whole or not at all: the file keeps
// what it held, standard error says why, and the program goes on (the next line is appended).
// The log opens and writes; a failed folder creation does not matter while the folder is there,
// and an existing file opens for appending in a read-only folder.
TEST_F(LogTest, DateistoerungenLassenDieDateiGanz) {
    sim::Laufzeit rt;  // wall clock 2024-05-03 12:00:00 UTC
    setenv("TZ", "UTC0", 1);
    tzset();
    const auto p = log_pfad();
    const std::string vorher = "2024-05-03 11:00:00 alt\n";
    // 321 bytes: several writes where a write takes at most 100.
    const std::string text(300, 'z');
    const std::string zeile = "2024-05-03 12:00:00 " + text + "\n";
    const auto hinweis = [&](std::string_view grund) {
        return fmt::format("Protokoll: {} nicht geschrieben ({}), die Zeilen gehen nur auf die Standardausgabe\n",
                           p.string(), grund);
    };
    for (const auto& f : schreibstoerung::faelle(p.parent_path())) {
        SCOPED_TRACE(f.name);
        std::string fehler;
        schreibstoerung::ab_jedem_aufruf(
            f,
            [&] {
                fs::create_directories(p.parent_path());
                std::ofstream(p, std::ios::binary | std::ios::trunc) << vorher;
            },
            [&] {
                testing::internal::CaptureStderr();
                log(text);
                fehler = testing::internal::GetCapturedStderr();
            },
            [&](schreibstoerung::Lauf lauf) {
                using sim::datei::Schritt;
                const bool abgewiesen = lauf.getroffen && (f.plan.schritt == Schritt::Oeffnen ||
                                                           f.plan.schritt == Schritt::Schreiben || f.plan.null_bytes);
                if (abgewiesen) {
                    EXPECT_EQ(lies(p), vorher);
                    EXPECT_EQ(fehler, hinweis(f.fehler));
                } else {
                    EXPECT_EQ(lies(p), vorher + zeile);
                    EXPECT_EQ(fehler, "");
                }
                testing::internal::CaptureStderr();
                log("danach");
                EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
                EXPECT_EQ(lies(p), vorher + (abgewiesen ? "" : zeile) + "2024-05-03 12:00:00 danach\n");
            });
    }

    // A new log file cannot be made in a read-only folder: told once, not for every line.
    fs::remove(p);
    sim::datei::Fehlerplan gesperrt;
    gesperrt.schreibgeschuetzt = p.parent_path();
    sim::datei::setzen(gesperrt);
    testing::internal::CaptureStderr();
    log("eins");
    log("zwei");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), hinweis("Permission denied"));
    sim::datei::zuruecksetzen();
    EXPECT_FALSE(fs::exists(p));

    // A rotation that cannot rename keeps the lines in the long file.
    const std::string lang(1'048'577, 'x');
    for (const auto& plan : {gesperrt, [] {
                                 sim::datei::Fehlerplan x;
                                 x.schritt = sim::datei::Schritt::Umbenennen;
                                 x.code = EXDEV;
                                 return x;
                             }()}) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << lang;
        sim::datei::setzen(plan);
        testing::internal::CaptureStderr();
        log("bleibt");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        sim::datei::zuruecksetzen();
        EXPECT_EQ(lies(p), lang + "2024-05-03 12:00:00 bleibt\n");
        EXPECT_FALSE(fs::exists(p.string() + ".1"));
    }
    unsetenv("TZ");
    tzset();
}

}  // namespace
