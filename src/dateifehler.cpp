/*
 * Turns system error texts into German by comparing them with the text the file port gives for
 * each listed errno; the path-stripping function cuts an error into name and system text and
 * passes the latter through that translation.
 */
#include "dateifehler.h"

#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "ffi/datei.h"
#include "text.h"

namespace dateifehler {

namespace {

// The errors a save, a marker file or a profile meets, with what a person can do about them.
constexpr std::pair<int, std::string_view> DEUTSCH[] = {
    {EACCES, "keine Berechtigung"},
    {EPERM, "nicht erlaubt"},
    {ENOSPC, "kein Platz mehr auf dem Datenträger"},
    {EDQUOT, "Speicherkontingent erschöpft"},
    {EROFS, "Datenträger ist schreibgeschützt"},
    {ENAMETOOLONG, "Name zu lang"},
    {ENOENT, "Ordner oder Datei fehlt"},
    {ENOTDIR, "ein Teil des Pfads ist kein Ordner"},
    {EISDIR, "ist ein Ordner"},
    {EIO, "Ein-/Ausgabefehler"},
    {EBUSY, "wird gerade benutzt"},
    {EMFILE, "zu viele offene Dateien"},
    {ENFILE, "zu viele offene Dateien"},
    {ELOOP, "zu viele symbolische Verweise"},
    {EXDEV, "liegt auf einem anderen Datenträger"},
};

}  // namespace

std::string deutsch(std::string_view systemtext) {
    // This text belongs to no errno in the table, so it is matched literally.
    if (systemtext == "failed to write whole buffer") return "nicht vollständig geschrieben";
    for (const auto& [code, text] : DEUTSCH)
        if (systemtext == ffi::datei::fehlertext(code)) return std::string(text);
    return std::string(systemtext);
}

std::string ohne_pfad(std::string_view fehler, const std::filesystem::path& pfad) {
    const auto mit_name = [&](std::size_t ende, std::string_view name) {
        // `ende` is the index of the ": " separator, so +2 skips it: for "/a/b.txt: X" it is 8 and
        // the system text starts at 10.
        return fmt::format("{}: {}", text::utf8_ersetzt(name), deutsch(fehler.substr(ende + 2)));
    };
    // Tried first because the full path is known, so a ": " inside its file name cannot split it.
    if (const std::string vorne = pfad.string() + ": "; fehler.starts_with(vorne))
        return mit_name(vorne.size() - 2, pfad.filename().string());
    // Another file of the same folder (a profile listed under another file name).
    if (const std::string ordner = pfad.parent_path().string() + "/"; !pfad.parent_path().empty() && fehler.starts_with(ordner)) {
        // Searching behind the folder prefix keeps a ": " in a folder name from ending the path
        // early.
        if (const auto ende = fehler.find(": ", ordner.size()); ende != std::string_view::npos)
            return mit_name(ende, fehler.substr(ordner.size(), ende - ordner.size()));
    }
    return deutsch(fehler);
}

}  // namespace dateifehler
