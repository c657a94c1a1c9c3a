/*
 * Hashes files, checks a signature over a file and a certificate's chain to given roots, and reads
 * the unit from a certificate's subject. The file functions pass through one block reader, which
 * opens the file, enforces an optional deadline and feeds a callback: either a running digest, so
 * a large file is never held whole, or a size-limited string for certificates and signatures.
 * OpenSSL objects sit in owning pointers, so an early error return frees them. A failure travels
 * up as text that names the file in most cases, and the first one ends the call.
 */
#include "sim/krypto.h"
#include "ffi/pruefsumme.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace sim::krypto {

namespace fs = std::filesystem;

namespace {

// 1 << 20 is 1048576 bytes. The bound also keeps the size within int, which zertifikate_lesen
// relies on for its cast.
constexpr std::size_t MAX_PEM_ODER_DER = 1 << 20;

// Turns a libcrypto free function into a deleter without state; what that function returns is
// ignored.
template <auto Frei>
struct Freigabe {
    template <typename T>
    void operator()(T* p) const {
        Frei(p);
    }
};
using Bio = std::unique_ptr<BIO, Freigabe<BIO_free>>;
using Zertifikat = std::unique_ptr<X509, Freigabe<X509_free>>;
using Schluessel = std::unique_ptr<EVP_PKEY, Freigabe<EVP_PKEY_free>>;
using MdKontext = std::unique_ptr<EVP_MD_CTX, Freigabe<EVP_MD_CTX_free>>;
using Speicher = std::unique_ptr<X509_STORE, Freigabe<X509_STORE_free>>;
using SpeicherKontext = std::unique_ptr<X509_STORE_CTX, Freigabe<X509_STORE_CTX_free>>;

// libcrypto's error queue is per thread: what a failed call left there is dropped, so that it
// cannot show up in a later call of this thread.
struct FehlerLeeren {
    // Declared first in the functions that use it, so it is destroyed last, after the OpenSSL
    // objects there have been freed.
    FehlerLeeren() { ERR_clear_error(); }
    ~FehlerLeeren() { ERR_clear_error(); }
};

// Owns the descriptor and closes it once. Pass it by reference: a copy would close the same
// descriptor a second time.
struct Datei {
    int fd = -1;
    ~Datei() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens a regular file for reading. A pipe is opened without waiting for a writer and refused
// like a folder or a device.
std::expected<void, std::string> oeffnen(const fs::path& pfad, Datei& d) {
    d.fd = ::open(pfad.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (d.fd < 0) return std::unexpected(fmt::format("{}: {}", pfad.string(), std::strerror(errno)));
    struct stat st {};
    // Asks the open descriptor and not the path, so the check concerns the very file that is read
    // even if the path is replaced meanwhile. On an error the descriptor stays in `d`, whose owner
    // closes it.
    if (::fstat(d.fd, &st) != 0) return std::unexpected(fmt::format("{}: {}", pfad.string(), std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return std::unexpected(fmt::format("{}: keine reguläre Datei", pfad.string()));
    return {};
}

// Hands the file's bytes to `nimm` block by block; stops past `bis`.
std::expected<void, std::string> bloecke(const fs::path& pfad, std::optional<std::chrono::steady_clock::time_point> bis,
                                         const std::function<bool(const unsigned char*, std::size_t)>& nimm) {
    Datei d;
    if (auto r = oeffnen(pfad, d); !r) return r;
    std::array<unsigned char, 64 * 1024> puffer{};
    while (true) {
        // Checked before each read, also the one that would find the end, so a deadline already
        // past fails even for an empty file. A read under way is not interrupted.
        if (bis && std::chrono::steady_clock::now() >= *bis)
            return std::unexpected(fmt::format("{}: Zeitlimit überschritten", pfad.string()));
        const auto n = ::read(d.fd, puffer.data(), puffer.size());
        // A signal interrupted the read before any data came: try again, through the deadline
        // check.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(fmt::format("{}: {}", pfad.string(), std::strerror(errno)));
        // End of file. An empty file succeeds without `nimm` ever being called.
        if (n == 0) return {};
        if (!nimm(puffer.data(), static_cast<std::size_t>(n)))
            return std::unexpected(fmt::format("{}: Lesen abgebrochen", pfad.string()));
    }
}

// A certificate's or signature's file, whole.
std::expected<std::string, std::string> klein_lesen(const fs::path& pfad) {
    std::string inhalt;
    // The callback stops the reading once the limit is passed, so memory stays bounded whatever
    // the file's size. With full blocks of 65536 bytes, 16 make exactly 1 MiB and are accepted;
    // one more byte arrives in a 17th block and ends it.
    auto r = bloecke(pfad, std::nullopt, [&](const unsigned char* p, std::size_t n) {
        inhalt.append(reinterpret_cast<const char*>(p), n);
        return inhalt.size() <= MAX_PEM_ODER_DER;
    });
    // Must come before the look at `r`, which for an oversized file holds only the general text
    // about aborted reading.
    if (inhalt.size() > MAX_PEM_ODER_DER) return std::unexpected(fmt::format("{}: größer als 1 MiB", pfad.string()));
    if (!r) return std::unexpected(r.error());
    return inhalt;
}

// Every certificate of a PEM file, in order; none is an error.
std::expected<std::vector<Zertifikat>, std::string> zertifikate_lesen(const fs::path& pfad) {
    auto inhalt = klein_lesen(pfad);
    if (!inhalt) return std::unexpected(inhalt.error());
    // The BIO reads straight from `inhalt` without copying, so `inhalt` must outlive it and stay
    // unchanged.
    Bio bio(BIO_new_mem_buf(inhalt->data(), static_cast<int>(inhalt->size())));
    if (!bio) return std::unexpected(fmt::format("{}: kein Speicher", pfad.string()));
    // Reaching the end of the PEM data also leaves an entry in the error queue; the caller's
    // FehlerLeeren drops it.
    std::vector<Zertifikat> alle;
    while (X509* z = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) alle.emplace_back(z);
    if (alle.empty()) return std::unexpected(fmt::format("{}: kein PEM-Zertifikat", pfad.string()));
    return alle;
}

// Takes the first certificate and frees the others. front() is valid because zertifikate_lesen
// never succeeds with an empty list.
std::expected<Zertifikat, std::string> zertifikat_lesen(const fs::path& pfad) {
    auto alle = zertifikate_lesen(pfad);
    if (!alle) return std::unexpected(alle.error());
    return std::move(alle->front());
}

}  // namespace

std::expected<std::string, std::string> sha256_datei(const fs::path& datei,
                                                     std::optional<std::chrono::steady_clock::time_point> bis) {
    FehlerLeeren leeren;
    MdKontext md(EVP_MD_CTX_new());
    if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(fmt::format("{}: SHA-256 nicht berechenbar", datei.string()));
    auto r = bloecke(datei, bis, [&](const unsigned char* p, std::size_t n) {
        return EVP_DigestUpdate(md.get(), p, n) == 1;
    });
    // Returns before the digest is finished, so a partly read file never yields a hash.
    if (!r) return std::unexpected(r.error());
    std::array<unsigned char, EVP_MAX_MD_SIZE> wert{};
    unsigned int laenge = 0;
    if (EVP_DigestFinal_ex(md.get(), wert.data(), &laenge) != 1)
        return std::unexpected(fmt::format("{}: SHA-256 nicht berechenbar", datei.string()));
    std::string hex;
    // Two digits per byte, with a leading zero: 10 becomes "0a". SHA-256's 32 bytes give 64
    // characters.
    for (unsigned int i = 0; i < laenge; ++i) hex += fmt::format("{:02x}", wert[i]);
    return hex;
}

std::expected<void, std::string> signatur_pruefen(const fs::path& zertifikat, const fs::path& signatur,
                                                  const fs::path& datei) {
    FehlerLeeren leeren;
    auto z = zertifikat_lesen(zertifikat);
    if (!z) return std::unexpected(z.error());
    // X509_get_pubkey hands out a reference of its own, which Schluessel has to release.
    Schluessel schluessel(X509_get_pubkey(z->get()));
    if (!schluessel) return std::unexpected(fmt::format("{}: Schlüssel nicht lesbar", zertifikat.string()));
    auto sig = klein_lesen(signatur);
    if (!sig) return std::unexpected(sig.error());
    MdKontext md(EVP_MD_CTX_new());
    if (!md || EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, schluessel.get()) != 1)
        return std::unexpected(fmt::format("{}: Schlüssel nicht verwendbar", zertifikat.string()));
    auto r = bloecke(datei, std::nullopt, [&](const unsigned char* p, std::size_t n) {
        return EVP_DigestVerifyUpdate(md.get(), p, n) == 1;
    });
    if (!r) return std::unexpected(r.error());
    // Only 1 means a match; 0 is a mismatch and a negative value another failure, such as a
    // malformed signature. All of those are refused.
    if (EVP_DigestVerifyFinal(md.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size()) != 1)
        return std::unexpected(fmt::format("{}: keine Signatur von {} mit dem Schlüssel von {}", signatur.string(),
                                           datei.string(), zertifikat.string()));
    return {};
}

std::expected<void, std::string> kette_pruefen(const fs::path& anker, const fs::path& zertifikat) {
    FehlerLeeren leeren;
    auto wurzeln = zertifikate_lesen(anker);
    if (!wurzeln) return std::unexpected(wurzeln.error());
    auto z = zertifikat_lesen(zertifikat);
    if (!z) return std::unexpected(z.error());
    // The context refers to the store and the certificate without owning them. Being declared
    // last, it is freed first.
    Speicher speicher(X509_STORE_new());
    SpeicherKontext kontext(X509_STORE_CTX_new());
    if (!speicher || !kontext) return std::unexpected("Kette: kein Speicher");
    // The store takes its own reference to each root, so `wurzeln` still frees its own.
    for (const auto& w : *wurzeln)
        if (X509_STORE_add_cert(speicher.get(), w.get()) != 1)
            return std::unexpected(fmt::format("{}: Wurzel nicht verwendbar", anker.string()));
    // The last argument would be a list of untrusted intermediates. With none, issuers are looked
    // up only among the certificates from `anker`.
    if (X509_STORE_CTX_init(kontext.get(), speicher.get(), z->get(), nullptr) != 1)
        return std::unexpected("Kette: kein Speicher");
    if (X509_verify_cert(kontext.get()) != 1)
        return std::unexpected(fmt::format("{}: keine Kette zu {} ({})", zertifikat.string(), anker.string(),
                                           X509_verify_cert_error_string(X509_STORE_CTX_get_error(kontext.get()))));
    return {};
}

std::expected<std::string, std::string> subjekt_ou(const fs::path& zertifikat) {
    FehlerLeeren leeren;
    auto z = zertifikat_lesen(zertifikat);
    if (!z) return std::unexpected(z.error());
    const X509_NAME* name = X509_get_subject_name(z->get());
    // The search begins after the given index, so -1 includes entry 0. With a single OU at index 2
    // this returns 2, and the search from 2 below returns -1; a second OU at 3 would be found
    // there and refused.
    const int stelle = X509_NAME_get_index_by_NID(name, NID_organizationalUnitName, -1);
    if (stelle < 0) return std::unexpected(fmt::format("{}: Subjekt ohne OU", zertifikat.string()));
    if (X509_NAME_get_index_by_NID(name, NID_organizationalUnitName, stelle) >= 0)
        return std::unexpected(fmt::format("{}: Subjekt mit mehr als einer OU", zertifikat.string()));
    // Name, entry and value belong to the certificate `z` and are not freed here.
    const ASN1_STRING* wert = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, stelle));
    unsigned char* utf8 = nullptr;
    const int laenge = ASN1_STRING_to_UTF8(&utf8, wert);
    if (laenge < 0) return std::unexpected(fmt::format("{}: OU nicht lesbar", zertifikat.string()));
    // Built with the explicit length, because the value may contain zero bytes. The converted
    // buffer was allocated by libcrypto and is released once copied.
    std::string ou(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(laenge));
    OPENSSL_free(utf8);
    return ou;
}

}  // namespace sim::krypto

// The port's digest of bytes in memory, with the same library as the stand-ins.
namespace ffi::pruefsumme {

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> d{};
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d.data(), &n, EVP_sha256(), nullptr);
    static constexpr char ZIFFERN[] = "0123456789abcdef";
    std::string r;
    r.reserve(2 * n);
    for (unsigned int i = 0; i < n; ++i) {
        // High half first: 0xa7 gives 10 and 7, so "a7". The result has the same form as
        // sha256_datei's, so the two can be compared as strings.
        r += ZIFFERN[d[i] >> 4];
        r += ZIFFERN[d[i] & 15];
    }
    return r;
}

}  // namespace ffi::pruefsumme
