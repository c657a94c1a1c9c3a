/*
 * Keeps a process-wide table from handle numbers to immutable contents and answers the port's
 * object calls from it. Creating an object stores its content under a new handle; the readers look
 * the handle up and choose their answer by the kind of content held. An entry stays until its
 * handle is released, and one mutex guards the table and both counters.
 */
#include "sim/objekte.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

namespace sim::objekte {

namespace {

struct Speicher {
    std::mutex m;
    std::unordered_map<std::uint64_t, std::shared_ptr<const Inhalt>> objekte;
    // Starts at 1 and only counts up, so a released handle is not handed out again and a second
    // release finds no entry.
    std::uint64_t naechster = 1;
    std::uint64_t falsche = 0;
};

Speicher& speicher() {
    static Speicher s;
    return s;
}

}  // namespace

ffi::cf::Objekt neu(Inhalt inhalt) {
    Speicher& s = speicher();
    std::lock_guard lk(s.m);
    std::uint64_t h = s.naechster++;
    s.objekte.emplace(h, std::make_shared<const Inhalt>(std::move(inhalt)));
    return ffi::cf::Objekt{h};
}

// The shared pointer keeps the content alive for the caller even if another thread releases the
// handle meanwhile; an unknown handle gives null.
std::shared_ptr<const Inhalt> inhalt(const ffi::cf::Objekt& o) {
    Speicher& s = speicher();
    std::lock_guard lk(s.m);
    auto it = s.objekte.find(o.handle);
    if (it == s.objekte.end()) return nullptr;
    return it->second;
}

std::size_t lebende() {
    Speicher& s = speicher();
    std::lock_guard lk(s.m);
    return s.objekte.size();
}

std::uint64_t falsche_freigaben() {
    Speicher& s = speicher();
    std::lock_guard lk(s.m);
    return s.falsche;
}

nlohmann::json zahl(double d) {
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9e15) {
        if (d >= 0) return static_cast<std::uint64_t>(d);
        return static_cast<std::int64_t>(d);
    }
    return d;
}

}  // namespace sim::objekte

// The port's object calls, answered from the store.
namespace ffi::cf {

using namespace sim::objekte;

void freigeben(Objekt o) {
    if (!o) return;
    auto& s = sim::objekte::speicher();
    std::lock_guard lk(s.m);
    if (s.objekte.erase(o.handle) == 0) ++s.falsche;
}

// A SerialisierFehler passes here on purpose of the later step: its error comes out of json_bytes.
bool json_tauglich(const Objekt& o) {
    auto i = inhalt(o);
    return i && (std::holds_alternative<Plist>(*i) || std::holds_alternative<SerialisierFehler>(*i) ||
                 std::holds_alternative<RoheBytes>(*i));
}

std::expected<std::string, std::string> json_bytes(const Objekt& o) {
    auto i = inhalt(o);
    if (!i) return std::unexpected("Ungültiges Objekt.");
    if (auto* p = std::get_if<Plist>(&*i)) return p->dump();
    if (auto* r = std::get_if<RoheBytes>(&*i)) return r->bytes;
    if (auto* f = std::get_if<SerialisierFehler>(&*i)) return std::unexpected(f->beschreibung);
    return std::unexpected("Ungültiger Typ in JSON-Schreibvorgang.");
}

std::string beschreibung(const Objekt& o) {
    auto i = inhalt(o);
    if (!i) return "<null>";
    if (auto* p = std::get_if<Plist>(&*i)) return p->dump();
    if (auto* u = std::get_if<Unserialisierbar>(&*i)) return u->beschreibung;
    if (auto* u = std::get_if<Uuid>(&*i))
        return fmt::format("<CFUUID {:#x}> {}", o.handle, u->text.value_or(""));
    if (auto* r = std::get_if<RoheBytes>(&*i)) return r->bytes;
    return fmt::format("<CFType {:#x}>", o.handle);
}

// Empty both for a handle without a Uuid and for a Uuid without text.
std::optional<std::string> uuid_text(const Objekt& o) {
    auto i = inhalt(o);
    if (!i) return std::nullopt;
    if (auto* u = std::get_if<Uuid>(&*i)) return u->text;
    return std::nullopt;
}

Objekt zahlen_array(const std::vector<std::int64_t>& zahlen) {
    return neu(Plist(zahlen));
}

}  // namespace ffi::cf
