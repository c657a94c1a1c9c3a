// Debian's Chromium, headless, for tests that look at a page in a real browser: the DOM after
// rendering and a screenshot as PNG, in the light or the dark colour scheme.
//
// Each call starts a fresh browser with its own profile folder and waits for it to end (at most
// two minutes, through coreutils' "timeout"). The browser is kept off the network: no background
// connections, no component updates, no sync, no QUIC; pages are loaded from files.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

extern char** environ;

namespace chromium {

namespace fs = std::filesystem;

// The browser's path, or nothing when it is not installed.
inline std::optional<std::string> programm() {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (::access(p, X_OK) == 0) return std::string(p);
    return std::nullopt;
}

inline std::string lesen(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

enum class Schema { hell, dunkel };

// Runs the browser on the file with extra arguments; standard output goes to `ausgabe`. The
// error names the exit status and ends with the browser's last messages.
inline std::expected<void, std::string> starten(const fs::path& ordner, const fs::path& seite, Schema schema,
                                                const std::vector<std::string>& extra, const fs::path& ausgabe) {
    auto p = programm();
    if (!p) return std::unexpected("Chromium fehlt");
    static int lauf = 0;
    const auto profil = ordner / ("profil-" + std::to_string(++lauf));
    const auto fehler = ordner / ("chromium-" + std::to_string(lauf) + ".log");
    // Blink's preferred colour scheme: 0 dark, 1 light.
    std::vector<std::string> a = {"timeout",
                                  "120",
                                  *p,
                                  "--headless",
                                  "--disable-gpu",
                                  "--disable-quic",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--hide-scrollbars",
                                  "--force-device-scale-factor=1",
                                  "--user-data-dir=" + profil.string(),
                                  std::string("--blink-settings=preferredColorScheme=") +
                                      (schema == Schema::dunkel ? "0" : "1")};
    // The sandbox refuses to run as root.
    if (::geteuid() == 0) a.push_back("--no-sandbox");
    a.insert(a.end(), extra.begin(), extra.end());
    a.push_back("file://" + fs::absolute(seite).string());

    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&aktionen, 1, ausgabe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&aktionen, 2, fehler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, "timeout", &aktionen, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&aktionen);
    if (r != 0) return std::unexpected("Chromium nicht startbar: " + std::string(std::strerror(r)));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    auto log = lesen(fehler);
    if (log.size() > 3000) log = log.substr(log.size() - 3000);
    return std::unexpected("Chromium endete mit Status " + std::to_string(status) + ":\n" + log);
}

// The DOM after the page was loaded and its scripts ran, serialised.
inline std::expected<std::string, std::string> dom(const fs::path& ordner, const fs::path& seite, Schema schema) {
    const auto aus = ordner / (seite.stem().string() + (schema == Schema::dunkel ? "-dunkel" : "-hell") + ".dom");
    if (auto r = starten(ordner, seite, schema, {"--dump-dom"}, aus); !r) return std::unexpected(r.error());
    return lesen(aus);
}

struct Bild {
    std::uint32_t breite = 0;
    std::uint32_t hoehe = 0;
    std::vector<std::uint8_t> rgba;
    struct Farbe {
        int r, g, b;
    };
    Farbe pixel(std::uint32_t x, std::uint32_t y) const {
        const auto* p = &rgba[(std::size_t(y) * breite + x) * 4];
        return {p[0], p[1], p[2]};
    }
    // Pixels within `toleranz` of the colour in every channel.
    std::size_t zaehle(Farbe f, int toleranz) const {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            n += std::abs(rgba[i] - f.r) <= toleranz && std::abs(rgba[i + 1] - f.g) <= toleranz &&
                 std::abs(rgba[i + 2] - f.b) <= toleranz;
        return n;
    }
};

inline std::expected<Bild, std::string> png_lesen(const fs::path& datei) {
    png_image bild{};
    bild.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&bild, datei.c_str())) return std::unexpected(std::string(bild.message));
    bild.format = PNG_FORMAT_RGBA;
    Bild aus;
    aus.breite = bild.width;
    aus.hoehe = bild.height;
    aus.rgba.resize(PNG_IMAGE_SIZE(bild));
    if (!png_image_finish_read(&bild, nullptr, aus.rgba.data(), 0, nullptr)) {
        png_image_free(&bild);
        return std::unexpected(std::string(bild.message));
    }
    return aus;
}

// The page once rendered in a window of this size: the DOM after its scripts ran and a
// screenshot (the PNG stays in the folder), both from one start of the browser.
struct Gerendert {
    std::string dom;
    Bild bild;
};

inline std::expected<Gerendert, std::string> rendern(const fs::path& ordner, const fs::path& seite, Schema schema,
                                                     int breite, int hoehe) {
    const auto name = seite.stem().string() + (schema == Schema::dunkel ? "-dunkel" : "-hell");
    const auto png = ordner / (name + ".png");
    const auto aus = ordner / (name + ".dom");
    if (auto r = starten(ordner, seite, schema,
                         {"--dump-dom", "--screenshot=" + png.string(),
                          "--window-size=" + std::to_string(breite) + "," + std::to_string(hoehe)},
                         aus);
        !r)
        return std::unexpected(r.error());
    auto bild = png_lesen(png);
    if (!bild) return std::unexpected(bild.error());
    return Gerendert{lesen(aus), std::move(*bild)};
}

}  // namespace chromium
