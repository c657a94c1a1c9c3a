// The dynamic linker: opening libraries and finding symbols by name.
//
// Contract: any thread; nothing throws. A failed open or look-up returns null. Handles are never
// closed. The address returned for a function is cast by the caller to the function's type as
// the declaring header states it (see ffi/skylight.h).
#pragma once

namespace ffi::dl {

// Modes of `oeffnen` (bits, as the platform defines them).
inline constexpr int RTLD_LAZY = 0x1;

// The default search among the images already loaded, in place of a library handle.
inline void* const STANDARD = reinterpret_cast<void*>(-2);

void* oeffnen(const char* pfad, int modus);
void* suchen(void* bibliothek, const char* name);

}  // namespace ffi::dl
