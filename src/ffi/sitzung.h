// The login session and this process.
//
// Contract: any thread; nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ffi/cf.h"

namespace ffi::sitzung {

// CGSessionCopyCurrentDictionary: the current session's dictionary (keys such as
// "kCGSSessionSecureInputPID", "CGSSessionScreenIsLocked"), owned by the caller; an empty
// object when there is no session.
cf::Objekt copy_current_dictionary();

// CFPreferencesCopyAppValue(schluessel, domain) for the current user, as a boolean; nothing when
// unset or no boolean ("mru-spaces" of "com.apple.dock": rearrange Spaces by most recent use, on
// while unset; "GloballyEnabled" of "com.apple.WindowManager": Stage Manager, off while unset).
std::optional<bool> einstellung(const std::string& domain, const std::string& schluessel);

// The process id of this program.
std::int32_t eigene_pid();

}  // namespace ffi::sitzung
