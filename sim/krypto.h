// The cryptography of the simulated Mac's code signatures, in process (libcrypto): what the
// stand-ins of codesign and spctl check (sim/mac_werkzeuge.h). Each function reads its files as
// an attacker may have written them: only regular files are read (a pipe or a folder is refused
// without waiting), certificates and signatures up to 1 MiB. Failures are German texts; nothing
// throws.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace sim::krypto {

// The SHA-256 of the file's bytes in lower-case hex. Past `bis` (between blocks of reading) it
// stops with an error: a long file does not hold up a caller's time limit.
std::expected<std::string, std::string> sha256_datei(
    const std::filesystem::path& datei, std::optional<std::chrono::steady_clock::time_point> bis = std::nullopt);

// Whether `signatur` (DER, as "openssl dgst -sha256 -sign" writes it) is a signature of the
// bytes of `datei` with SHA-256 by the key of the PEM certificate `zertifikat`.
std::expected<void, std::string> signatur_pruefen(const std::filesystem::path& zertifikat,
                                                  const std::filesystem::path& signatur,
                                                  const std::filesystem::path& datei);

// Whether the PEM certificate `zertifikat` chains to a root of the PEM file `anker` (the only
// trusted certificates: the system's are not consulted), valid now.
std::expected<void, std::string> kette_pruefen(const std::filesystem::path& anker,
                                               const std::filesystem::path& zertifikat);

// The organisational unit (OU) of the PEM certificate's subject, as UTF-8. A subject without
// one, or with several (then which one counts is not clear), is an error.
std::expected<std::string, std::string> subjekt_ou(const std::filesystem::path& zertifikat);

}  // namespace sim::krypto
