/*
 * Keeps the launch agent file at login in step with where the program now lies. A path goes
 * through anmeldung_plist, which builds the whole text, and anmeldung_schreiben puts it at
 * launch_agent_path. At start, erneuern builds that text afresh and writes it when the bytes on
 * disk differ.
 */
#include "anmeldung.h"

#include <cstdlib>

#include <fmt/format.h>

#include "ffi/ui.h"
#include "layout.h"
#include "log.h"
#include "text.h"

std::optional<std::string> verlagert() {
    auto p = ffi::appkit::executable_path();
    if (p && p->find("/AppTranslocation/") != std::string::npos) return p;
    return std::nullopt;
}

namespace anmeldung {

std::filesystem::path launch_agent_path() {
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / "Library/LaunchAgents/de.orvensk.kavolind.plist";
}

std::string anmeldung_plist(std::string_view programm) {
    std::string pfad;
    // One pass over the input, so the "&" of an inserted entity is not escaped again: "A&B" gives
    // "A&amp;B". Bytes of multi-byte UTF-8 characters never equal these three.
    for (char c : text::utf8_ersetzt(programm)) {
        if (c == '&') pfad += "&amp;";
        else if (c == '<') pfad += "&lt;";
        else if (c == '>') pfad += "&gt;";
        else pfad += c;
    }
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "    <key>Label</key><string>de.orvensk.kavolind</string>\n"
        "    <key>ProgramArguments</key><array><string>{}</string><string>--anmeldung</string></array>\n"
        "    <key>RunAtLoad</key><true/>\n"
        "    <key>ProcessType</key><string>Interactive</string>\n"
        "</dict>\n"
        "</plist>\n",
        pfad);
}

// Does not ask verlagert() itself; a caller must, or the agent would point into the temporary
// copy.
std::expected<void, std::string> anmeldung_schreiben(std::string_view programm) {
    return layout::atomar_schreiben(launch_agent_path(), anmeldung_plist(programm));
}

void erneuern() {
    const auto pfad = launch_agent_path();
    std::error_code ec;
    // A missing file means the login item is off, so it must not be created here.
    if (!std::filesystem::exists(pfad, ec) || verlagert()) return;
    auto programm = ffi::appkit::executable_path();
    if (!programm) return;
    const auto neu = anmeldung_plist(*programm);
    // Read through the file port like every file of the program: a pipe in its place cannot hang.
    if (auto alt = layout::bytes_lesen(pfad); alt && *alt == neu) return;
    if (auto r = anmeldung_schreiben(*programm))
        log(fmt::format("Start beim Anmelden erneuert ({})", *programm));
    else
        log(fmt::format("Start beim Anmelden nicht erneuert: {}", r.error()));
}

}  // namespace anmeldung
