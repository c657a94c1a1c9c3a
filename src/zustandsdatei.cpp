/*
 * Keeps a small JSON object on disk and gives out its two known entries. Reading parses the raw
 * object first and then checks the shape of the entries; a change reads the raw object again,
 * alters one key and writes the whole back. Changes skip the shape check, which is how unknown
 * keys survive.
 */
#include "zustandsdatei.h"

#include <cerrno>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ffi/datei.h"
#include "layout.h"

namespace zustandsdatei {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The file as an object; nothing when it is missing.
std::expected<std::optional<json>, std::string> roh() {
    auto j = layout::lesen_mit_art(pfad());
    if (!j) {
        // The error carries a text and no number, so a missing file is recognised by comparing
        // with the text for ENOENT. Other read errors stay errors.
        if (j.error().art == layout::LeseFehler::Art::Lesen && j.error().grund == ffi::datei::fehlertext(ENOENT))
            return std::optional<json>();
        return std::unexpected(j.error().text);
    }
    if (!j->is_object()) return std::unexpected(std::string("zustand.json ist beschädigt (kein Objekt)"));
    return std::optional<json>(std::move(*j));
}

std::expected<Inhalt, std::string> deuten(const json& j) {
    Inhalt r;
    if (auto h = j.find("halt"); h != j.end()) {
        if (!h->is_object()) return std::unexpected(std::string("zustand.json ist beschädigt („halt“ ist kein Objekt)"));
        auto g = h->find("grund");
        auto s = h->find("seit");
        // "seit" may be absent and then becomes an empty text; "grund" must be there. The end
        // checks come first, since an end iterator must not be dereferenced.
        if (g == h->end() || !g->is_string() || (s != h->end() && !s->is_string()))
            return std::unexpected(std::string("zustand.json ist beschädigt („halt“ ohne Grund)"));
        r.halt = Halt{g->get<std::string>(), s == h->end() ? std::string() : s->get<std::string>()};
    }
    if (auto v = j.find("vollstaendig"); v != j.end()) {
        if (!v->is_string()) return std::unexpected(std::string("zustand.json ist beschädigt („vollstaendig“ ist kein Text)"));
        r.vollstaendig = v->get<std::string>();
    }
    return r;
}

// Reads the object (a damaged one counts as empty), lets `fn` change it and writes it.
template <class F>
std::expected<void, std::string> aendern(F&& fn) {
    auto alt = roh();
    // A failed read and a missing file both start from an empty object.
    json j = alt && *alt ? std::move(**alt) : json::object();
    fn(j);
    return layout::write(pfad(), j);
}

}  // namespace

fs::path pfad() { return layout::support_dir() / "zustand.json"; }

std::expected<Inhalt, std::string> laden() {
    auto j = roh();
    if (!j) return std::unexpected(j.error());
    // The outer value tells failure, the inner one a missing file.
    if (!*j) return Inhalt{};
    return deuten(**j);
}

std::expected<void, std::string> halt_setzen(const std::optional<Halt>& halt) {
    return aendern([&](json& j) {
        // Removing an absent key changes nothing, but the file is still written.
        if (halt) j["halt"] = json{{"grund", halt->grund}, {"seit", halt->seit}};
        else j.erase("halt");
    });
}

std::expected<void, std::string> vollstaendig_setzen(const std::string& fingerabdruck) {
    return aendern([&](json& j) { j["vollstaendig"] = fingerabdruck; });
}

}  // namespace zustandsdatei
