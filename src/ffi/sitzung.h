// The login session and this process.
//
// Contract: any thread; nothing throws.
#pragma once

#include <cstdint>

#include "ffi/cf.h"

namespace ffi::sitzung {

// CGSessionCopyCurrentDictionary: the current session's dictionary (keys such as
// "kCGSSessionSecureInputPID", "CGSSessionScreenIsLocked"), owned by the caller; an empty
// object when there is no session.
cf::Objekt copy_current_dictionary();

// The process id of this program.
std::int32_t eigene_pid();

}  // namespace ffi::sitzung
