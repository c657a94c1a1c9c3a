// SHA-256 of bytes held in memory: the platform's digest (CommonCrypto's `CC_SHA256` on the Mac),
// so that the updater checks exactly the bytes it then unpacks, without handing the package to
// a tool by its path.
//
// Contract: any thread; pure (the same bytes give the same digest); cannot fail.
#pragma once

#include <string>
#include <string_view>

namespace ffi::pruefsumme {

// The digest in lower-case hexadecimal, 64 characters.
std::string sha256_hex(std::string_view bytes);

}  // namespace ffi::pruefsumme
