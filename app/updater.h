// When the updater works and how it talks to the user: the daily schedule, the search and
// install jobs, the one pending message the main thread picks up on its timer tick, the offer
// dialog, and the two menu commands.
//
// Threads: the schedule thread, at most one search or install job (`UPDATE_LAEUFT`), the
// watchdog after a successful installation; dialogs and `update_meldungen` on the main thread.
// `UPDATE_NEU` and `UPDATE_MELDUNG` have their own locks, held only to copy a value in or out.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "status.h"
#include "update.h"

struct UpdateMeldung {
    struct Aktuell {};
    struct SucheFehlgeschlagen {
        std::string text;
    };
    struct Angebot {
        update::Version version;
        bool manuell = false;
    };
    struct Installiert {
        std::filesystem::path bundle;
        std::string version;
    };
    struct InstallFehlgeschlagen {
        std::string text;
    };
    std::variant<Aktuell, SucheFehlgeschlagen, Angebot, Installiert, InstallFehlgeschlagen> art;
};

// The one pending message; a new one replaces an unshown older one.
class UpdatePostfach {
public:
    void posten(UpdateMeldung m);
    // Takes the message out, except an offer of an automatic search while `frei` is false.
    std::optional<UpdateMeldung> nehmen(bool frei);
    std::optional<UpdateMeldung> lesen() const;

private:
    mutable std::mutex m_;
    std::optional<UpdateMeldung> meldung_;
};

extern std::atomic<bool> UPDATE_LAEUFT;
extern Geteilt<std::optional<update::Version>> UPDATE_NEU;
extern UpdatePostfach UPDATE_MELDUNG;

// Starts the schedule thread (once, at start-up).
void starte_update_suche();
// Starts a search job unless a job runs.
void update_suchen(bool manuell);
// Main thread, every timer tick: shows at most one pending message.
void update_meldungen();
// The offer dialog; main thread.
void update_anbieten(const update::Version& v);
// "Nach Updates suchen …" and "Automatisch nach Updates suchen" (the caller refreshes the menu).
void check_update();
void toggle_update_auto();
// Title of the update menu item and whether it is enabled.
std::string update_titel();
