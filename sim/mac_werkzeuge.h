// Stand-ins for the macOS-only tools the updater runs, as entries of the simulated process
// table (`Prozesse::werkzeuge`). Each behaves as the real tool does for the arguments the
// program uses, with its exit codes and error texts, on the real files below the test's folder:
//
// - "/usr/bin/ditto" "-x" "-k" ZIP DIR unpacks a zip archive (libarchive) exactly as its entries
//   say: "../" climbs out of DIR and links are followed by later entries; checking the archive
//   first is the caller's business. "ditto" SRC DST copies a bundle. `ditto_abbruch_nach` makes
//   a copy stop with "No space left on device" after that many files, leaving the half copy
//   behind (as a full disk does).
// - "/usr/libexec/PlistBuddy" "-c" "Print :KEY[:KEY…]" PLIST reads an XML plist and walks from its
//   root dictionary: a key of a nested dictionary is not found from the top.
// - "/usr/bin/codesign" "--verify" "--deep" "--strict" "-R" REQ BUNDLE checks the bundle's seal
//   (Contents/_CodeSignature/CodeResources: the signing identifier and the SHA-256 of every
//   file), the signature over it (CodeSignature, DER) by the key of the certificate beside it
//   (Zertifikat.pem), that certificate's chain to `anker` (the test root standing for Apple's),
//   and then evaluates the requirement (parsed whole; "=TEXT" or a file) against the identifier,
//   the chain and the leaf's OU (a leaf naming several units has none).
// - "/usr/sbin/spctl" "--assess" "--type" "execute" BUNDLE checks the stapled ticket
//   (Contents/CodeResources): a signature of the seal by the notary certificate `notar`.
//   `spctl_haengt` makes it wait for the notary service until the caller's limit has passed.
// All four work in process (the signatures with libcrypto, sim/krypto.h) and start no child.
// Every tool honours the caller's time limit: it looks at the clock between its steps, and past
// the limit the result reports the time-out.
// The test packages come from sim/werkzeuge/update_paket.sh.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "sim/prozess.h"

namespace sim {

struct MacWerkzeuge {
    std::filesystem::path anker;  // PEM of the root that stands for Apple's anchor
    std::filesystem::path notar;  // PEM of the notary's certificate
    std::atomic<int> ditto_abbruch_nach{-1};  // fault: copies fail after this many files
    std::atomic<bool> spctl_haengt{false};    // fault: the assessment never answers
};

// Registers the four tools in `p`; the returned settings may be changed later (any thread).
std::shared_ptr<MacWerkzeuge> mac_werkzeuge(Prozesse& p, std::filesystem::path anker, std::filesystem::path notar);

}  // namespace sim
