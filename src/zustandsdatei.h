// The program's state file: what must outlast the process (quit, crash, an update, a login).
// "zustand.json" in the support folder, one JSON object:
//   "halt":         {"grund": text, "seit": RFC 3339}  the hold on the automatic saves, when held
//   "vollstaendig": text  the fingerprint (`verlauf::fingerabdruck`) of the layout that last
//                   came back completely, which the history never deletes
// Other keys are kept as they are. Written through the atomic writer; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zustandsdatei {

std::filesystem::path pfad();

struct Halt {
    std::string grund;
    std::string seit;  // RFC 3339, local time
    bool operator==(const Halt&) const = default;
};

struct Inhalt {
    std::optional<Halt> halt;
    std::optional<std::string> vollstaendig;
    bool operator==(const Inhalt&) const = default;
};

// The file's content; a missing file is an empty content. A file that cannot be read, is no
// JSON object or holds a "halt" or "vollstaendig" of the wrong shape is an error naming it
// ("zustand.json ist beschädigt (…)").
std::expected<Inhalt, std::string> laden();

// Sets or removes one key and writes the file. A damaged file is replaced by one that holds
// only what is set now: it holds no data of the user, and every value in it is set again by
// the event that sets it.
std::expected<void, std::string> halt_setzen(const std::optional<Halt>& halt);
std::expected<void, std::string> vollstaendig_setzen(const std::string& fingerabdruck);

}  // namespace zustandsdatei
