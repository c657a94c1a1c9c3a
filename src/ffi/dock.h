// The Dock's private notification function, found by name through the dynamic linker
// (`ffi::dl::suchen(ffi::dl::STANDARD, NAME)`); it is not part of any library of its own.
//
// Contract: any thread; returns at once (the Dock reacts later); nothing throws. The name is
// passed as the platform's string object, which the port builds from the text.
#pragma once

#include <cstdint>
#include <string>

namespace ffi::dock {

inline constexpr const char* SEND_NOTIFICATION = "CoreDockSendNotification";

using SendNotification = void (*)(const std::string& meldung, std::int32_t argument);

}  // namespace ffi::dock
