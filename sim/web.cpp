#include "sim/web.h"

#include <algorithm>
#include <cerrno>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <set>
#include <variant>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <httplib.h>

#include "sim/bedienung.h"
#include "sim/gesichert.h"
#include "sim/laufzeit.h"
#include "sim/skript.h"
#include "sim/stoerungsarten.h"
#include "sim/ui.h"
#include "sim/webfenster.h"
#include "sim/welt.h"

using namespace std::chrono_literals;

namespace sim::web {

namespace {

// How long a request waits for the driver to carry out its command.
constexpr auto ANTWORT_FRIST = 60s;
// The driver's step in real time: a change of the world reaches the page within about this.
constexpr auto SCHRITT = 50ms;
constexpr std::size_t PROTOKOLL_ZEILEN = 14;

std::string dump(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Well-formed UTF-8 without control characters (a tab is allowed).
bool saubere_zeile(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size()) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
            ++i;
            continue;
        }
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
        else return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= t.size()) return false;
            const auto f = static_cast<unsigned char>(t[i + k]);
            if ((f & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (f & 0x3F);
        }
        static constexpr std::array<std::uint32_t, 4> MIN = {0, 0x80, 0x800, 0x10000};
        if (cp < MIN[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x80 && cp < 0xA0) return false;  // C1 controls
        i += n + 1;
    }
    return true;
}

// The last lines of the program's log (read from its end, not the whole file).
std::vector<std::string> protokoll_ende(std::size_t n) {
    std::ifstream f(protokoll_datei(), std::ios::binary | std::ios::ate);
    std::vector<std::string> zeilen;
    if (!f) return zeilen;
    const auto groesse = static_cast<std::streamoff>(f.tellg());
    const std::streamoff ab = std::max<std::streamoff>(0, groesse - 8192);
    f.seekg(ab);
    std::string t(static_cast<std::size_t>(groesse - ab), '\0');
    f.read(t.data(), static_cast<std::streamsize>(t.size()));
    std::size_t start = 0;
    if (ab > 0) start = t.find('\n') == std::string::npos ? t.size() : t.find('\n') + 1;  // a cut line
    for (std::size_t p = start; p < t.size();) {
        auto e = t.find('\n', p);
        if (e == std::string::npos) e = t.size();
        if (e > p) zeilen.push_back(t.substr(p, e - p));
        p = e + 1;
    }
    if (zeilen.size() > n) zeilen.erase(zeilen.begin(), zeilen.end() - static_cast<std::ptrdiff_t>(n));
    return zeilen;
}

std::string base64(std::string_view b) {
    static constexpr char Z[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    for (std::size_t i = 0; i < b.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(static_cast<unsigned char>(b[i])) << 16) |
                                (i + 1 < b.size() ? std::uint32_t(static_cast<unsigned char>(b[i + 1])) << 8 : 0) |
                                (i + 2 < b.size() ? std::uint32_t(static_cast<unsigned char>(b[i + 2])) : 0);
        r += Z[(n >> 18) & 63];
        r += Z[(n >> 12) & 63];
        r += i + 1 < b.size() ? Z[(n >> 6) & 63] : '=';
        r += i + 2 < b.size() ? Z[n & 63] : '=';
    }
    return r;
}

std::string reason(int status) {
    switch (status) {
        case 400: return "Ungültige Anfrage";
        case 403: return "Verboten";
        case 404: return "Nicht gefunden";
        case 405: return "Methode nicht erlaubt";
        case 413: return "Anfrage zu groß";
        case 414: return "Adresse zu lang";
        case 503: return "Nicht verfügbar";
        default: return "Fehler";
    }
}

constexpr std::string_view TEXT = "text/plain; charset=utf-8";
// How long a connection waits for the next request, and for the rest of one, in real time.
constexpr auto LEERLAUF_FRIST = 5s;
constexpr auto LESE_FRIST = 5s;
constexpr auto SCHREIB_FRIST = 5s;
// A connection's waits look this often whether the server stops.
constexpr auto HALT_TAKT = 100ms;
constexpr std::size_t ANFRAGEN_JE_VERBINDUNG = 100;
// After the last answer: how long and how much of what the client still sends is dropped.
constexpr auto AUSKLANG = 1s;
constexpr std::size_t MAX_AUSKLANG = 1024 * 1024;

// One connection as the library reads it: the head of each request is read here first, within
// its bounds, and what the library reads after it (the body) is counted, so no request makes
// the server read or keep more than its bounds, whatever the library would accept.
class Leitung final : public httplib::Stream {
public:
    enum class Kopf { da, zu_gross, weg };

    Leitung(int fd, std::function<bool()> halt) : fd_(fd), halt_(std::move(halt)) {}

    bool is_readable() const override { return vorrat_.size() > ab_ || warten(POLLIN, LESE_FRIST); }
    bool is_writable() const override { return warten(POLLOUT, SCHREIB_FRIST) && lebt(fd_); }
    ssize_t read(char* ptr, std::size_t size) override {
        if (erlaubt_ == 0) {
            ueberlauf_ = true;
            return -1;
        }
        size = std::min(size, erlaubt_);
        if (vorrat_.size() > ab_) {
            const std::size_t n = std::min(size, vorrat_.size() - ab_);
            std::copy_n(vorrat_.data() + ab_, n, ptr);
            ab_ += n;
            erlaubt_ -= n;
            return static_cast<ssize_t>(n);
        }
        if (!warten(POLLIN, LESE_FRIST)) return -1;
        const auto n = ::recv(fd_, ptr, size, 0);
        if (n > 0) erlaubt_ -= static_cast<std::size_t>(n);
        return n;
    }
    ssize_t write(const char* ptr, std::size_t size) override {
        if (!warten(POLLOUT, SCHREIB_FRIST)) return -1;
        return ::send(fd_, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { adresse(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { adresse(false, ip, port); }
    socket_t socket() const override { return fd_; }

    // Reads the next request's head: at most `MAX_KOPF` bytes in `MAX_KOPFZEILEN` lines, ended
    // by an empty line as the library ends it (a line of just CR LF after the request line).
    // Bytes after it stay for the body and the next request.
    Kopf kopf_lesen() {
        vorrat_.erase(0, ab_);
        ab_ = 0;
        std::size_t pos = 0, zeilen = 0;
        for (;;) {
            for (auto e = vorrat_.find('\n', pos); e != std::string::npos; e = vorrat_.find('\n', pos)) {
                const bool leer = zeilen > 0 && e == pos + 1 && vorrat_[pos] == '\r';
                pos = e + 1;
                if (leer) {
                    erlaubt_ = pos + MAX_KOERPER + MAX_RAHMEN;
                    ueberlauf_ = false;
                    return Kopf::da;
                }
                if (++zeilen > MAX_KOPFZEILEN) return Kopf::zu_gross;
            }
            if (vorrat_.size() >= MAX_KOPF) return Kopf::zu_gross;
            if (!warten(POLLIN, vorrat_.empty() ? LEERLAUF_FRIST : LESE_FRIST)) return Kopf::weg;
            char puffer[4096];
            const auto n = ::recv(fd_, puffer, std::min(sizeof puffer, MAX_KOPF - vorrat_.size()), 0);
            if (n <= 0) return Kopf::weg;
            vorrat_.append(puffer, static_cast<std::size_t>(n));
        }
    }
    // The library asked for more of the body than the bounds allow.
    bool ueberlauf() const { return ueberlauf_; }
    bool schliessen = false;  // a refusal: no further request on this connection

    // Whether the peer is still there: a closed connection reads as its end without waiting.
    static bool lebt(int fd) {
        char c;
        const auto n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
    }

private:
    // Waits for the socket in short steps, so a stopping server is not held up (what is ready
    // at once still goes: the last answers while the server stops).
    bool warten(short ereignis, std::chrono::milliseconds frist) const {
        const auto ende = std::chrono::steady_clock::now() + frist;
        for (auto schritt = 0ms;;) {
            pollfd p{fd_, ereignis, 0};
            const int r = ::poll(&p, 1, static_cast<int>(schritt.count()));
            if (r > 0) return (p.revents & (ereignis | POLLHUP | POLLERR)) != 0;
            if (r < 0 && errno != EINTR) return false;
            const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - std::chrono::steady_clock::now());
            if (halt_() || rest <= 0ms) return false;
            schritt = std::min<std::chrono::milliseconds>(rest, HALT_TAKT);
        }
    }
    void adresse(bool gegenueber, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t l = sizeof a;
        const int r = gegenueber ? ::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &l)
                                 : ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
        ip.clear();
        port = 0;
        if (r != 0) return;
        char t[INET6_ADDRSTRLEN] = {};
        if (a.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
            ::inet_ntop(AF_INET, &v4->sin_addr, t, sizeof t);
            port = ntohs(v4->sin_port);
        } else if (a.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, t, sizeof t);
            port = ntohs(v6->sin6_port);
        }
        ip = t;
    }

    int fd_;
    std::function<bool()> halt_;
    std::string vorrat_;  // read from the socket, from `ab_` on not yet handed to the library
    std::size_t ab_ = 0;
    std::size_t erlaubt_ = 0;  // bytes the library may still read of this request
    bool ueberlauf_ = false;
};

// The connection a handler runs for (handlers run on the connection's thread).
thread_local Leitung* t_leitung = nullptr;

// The library's server with the connection loop above; the library parses and routes each
// request, this loop bounds what it reads and ends the connection after a refusal.
class Waechter final : public httplib::Server {
private:
    bool process_and_close_socket(socket_t fd) override {
        Leitung l(fd, [this] { return svr_sock_ == INVALID_SOCKET; });
        t_leitung = &l;
        for (std::size_t n = 1; n <= ANFRAGEN_JE_VERBINDUNG; ++n) {
            const auto kopf = l.kopf_lesen();
            if (kopf == Leitung::Kopf::weg) break;
            if (kopf == Leitung::Kopf::zu_gross) {
                const std::string grund = fmt::format("Anfragekopf zu groß (höchstens {} Bytes in {} Zeilen)\n",
                                                      MAX_KOPF, MAX_KOPFZEILEN);
                const std::string antwort = fmt::format(
                    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: {}\r\nContent-Length: {}\r\n"
                    "Connection: close\r\n\r\n{}",
                    TEXT, grund.size(), grund);
                (void)l.write(antwort.data(), antwort.size());
                break;
            }
            bool geschlossen = false;
            const bool ok = process_request(l, n == ANFRAGEN_JE_VERBINDUNG, geschlossen, [](httplib::Request& q) {
                // The page asks for no ranges; many of them would make a small request a huge answer.
                q.ranges.clear();
            });
            if (!ok || geschlossen || l.schliessen || l.ueberlauf()) break;
        }
        t_leitung = nullptr;
        // Ends the connection without discarding the answer: what the client still sends (the
        // rest of a refused request) is read and dropped for a moment, else the system would
        // answer it with a reset that can cost the client the answer.
        ::shutdown(fd, SHUT_WR);
        const auto ende = std::chrono::steady_clock::now() + AUSKLANG;
        std::size_t verworfen = 0;
        while (verworfen < MAX_AUSKLANG && std::chrono::steady_clock::now() < ende && svr_sock_ != INVALID_SOCKET) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(HALT_TAKT.count())) <= 0) continue;
            char puffer[4096];
            const auto n = ::recv(fd, puffer, sizeof puffer, 0);
            if (n <= 0) break;
            verworfen += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return true;
    }
};

}  // namespace

std::optional<std::string> auf_der_seite_verboten(std::string_view befehl) {
    static const std::set<std::string_view, std::less<>> SCHREIBT = {"zustand", "bild", "webseite", "release-server"};
    if (SCHREIBT.contains(befehl))
        return fmt::format("{} ist auf der Seite nicht erlaubt (schreibt Dateien oder startet Prozesse)", befehl);
    // It drives the simulation itself until the text comes: the page would stand still.
    if (befehl == "warte-auf")
        return fmt::format("{} ist auf der Seite nicht erlaubt (die Seite stünde bis dahin still)", befehl);
    return std::nullopt;
}

bool nur_schauen(const std::vector<std::string>& woerter) {
    if (woerter.empty()) return true;
    const auto& b = woerter[0];
    // Opening the menu is not only looking: the program rebuilds its submenus then.
    return b == "fenster-liste" || b == "hilfe";
}

std::string dauer_text(ffi::Dauer d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    if (ms % 1000 == 0) return fmt::format("{}s", ms / 1000);
    return fmt::format("{}ms", ms);
}

void Aufzeichnung::aufnehmen(ffi::Dauer davor, std::string zeile, ffi::Dauer danach) {
    // The line, its wait before ("warte 1500ms"), two line ends.
    const std::size_t groesse = zeile.size() + 32;
    if (voll || bytes + groesse > MAX_AUFZEICHNUNG) {
        voll = true;
        return;
    }
    bytes += groesse;
    befehle.emplace_back(davor, std::move(zeile));
    zuletzt = danach;
}

std::string Aufzeichnung::text() const {
    std::string t = kopf;
    for (const auto& [davor, zeile] : befehle) {
        if (davor > ffi::Dauer::zero()) t += "warte " + dauer_text(davor) + "\n";
        t += zeile + "\n";
    }
    if (voll) {
        t += fmt::format("# Die Aufzeichnung endet hier: mehr als {} Bytes; was die Seite danach tat, fehlt.\n",
                         MAX_AUFZEICHNUNG);
        return t;
    }
    if (ende > zuletzt) t += "warte " + dauer_text(ende - zuletzt) + "\n";
    return t;
}

struct Server::Auftrag {
    std::string zeile;
    std::promise<std::expected<void, std::string>> antwort;
};

struct Server::Strom {
    std::uint64_t version = 0;
    bool verdraengt = false;
    int fd = -1;  // its connection, open while the stream is in the list
};

struct Server::Innen {
    Waechter http;
};

Server::Server(Laufzeit& rt, std::string kopf) : rt_(rt), innen_(std::make_unique<Innen>()) {
    aufzeichnung_.kopf = std::move(kopf);
    zustand_ = "{}";
}

Server::~Server() { stoppen(); }

std::expected<int, std::string> Server::starten(const std::string& adresse, int port) {
    adresse_ = adresse;
    einrichten();
    auto& h = innen_->http;
    // Only SO_REUSEADDR (a restart right after the end finds its port again): the library's
    // default also sets SO_REUSEPORT, and a second server on the same port would start silently
    // and share the requests with the first.
    h.set_socket_options([](socket_t fd) {
        int ja = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &ja, sizeof ja);
    });
    if (port == 0) {
        port_ = h.bind_to_any_port(adresse);
        if (port_ <= 0) return std::unexpected(fmt::format("kein freier Port auf {}", adresse));
    } else {
        if (!h.bind_to_port(adresse, port)) return std::unexpected(fmt::format("Port {} ist nicht frei", port));
        port_ = port;
    }
    faden_ = std::thread([this] { innen_->http.listen_after_bind(); });
    return port_;
}

void Server::stoppen() {
    {
        std::lock_guard lk(m_);
        if (beendet_) return;
        beendet_ = true;
        ende_ = true;
        for (auto& a : auftraege_) a->antwort.set_value(std::unexpected("die Simulation ist beendet"));
        auftraege_.clear();
        if (wartend_) wartend_->antwort.set_value({});
        wartend_.reset();
    }
    cv_.notify_all();
    innen_->http.stop();
    if (faden_.joinable()) faden_.join();
}

std::optional<std::string> Server::verweigert(const std::string& host, const std::string& origin) const {
    // The page's own addresses: what it is bound to, and the loopback names of it.
    std::set<std::string> eigene = {fmt::format("127.0.0.1:{}", port_), fmt::format("localhost:{}", port_),
                                    fmt::format("[::1]:{}", port_), fmt::format("{}:{}", adresse_, port_)};
    if (!eigene.contains(host)) return fmt::format("Host „{}“ ist nicht die Adresse dieser Seite", host);
    if (!origin.empty() && !eigene.contains(origin.starts_with("http://") ? origin.substr(7) : std::string("\x01")))
        return fmt::format("Herkunft „{}“ ist nicht diese Seite", origin);
    return std::nullopt;
}

void Server::einrichten() {
    auto& h = innen_->http;
    // Room for every event stream, every waiting command and a few requests besides.
    h.new_task_queue = [] { return new httplib::ThreadPool(MAX_STROEME + MAX_AUFTRAEGE + 8); };
    h.set_payload_max_length(MAX_KOERPER);
    h.set_read_timeout(5, 0);
    h.set_write_timeout(5, 0);
    h.set_keep_alive_max_count(100);
    h.set_keep_alive_timeout(5);

    h.set_pre_routing_handler([this](const httplib::Request& q, httplib::Response& r) {
        const std::string host = q.get_header_value("Host");
        const std::string origin = q.get_header_value("Origin");
        if (auto grund = verweigert(host, origin)) {
            r.status = 403;
            r.set_content(*grund + "\n", std::string(TEXT));
            return httplib::Server::HandlerResponse::Handled;
        }
        // A length that is not a plain number is malformed HTTP; the library reads no body of
        // a GET and would otherwise serve it as if nothing were wrong.
        if (q.has_header("Content-Length")) {
            const std::string laenge = q.get_header_value("Content-Length");
            if (laenge.empty() || laenge.find_first_not_of("0123456789") != std::string::npos) {
                r.status = 400;
                r.set_content(fmt::format("Content-Length „{}“ ist keine Länge\n", laenge), std::string(TEXT));
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        // A fetch from another site (also one that sends no Origin, as an image or a
        // stylesheet does); only opening the page itself from a link is served.
        const std::string seite = q.get_header_value("Sec-Fetch-Site");
        if (!seite.empty() && seite != "same-origin" && seite != "none" &&
            !(q.method == "GET" && q.path == "/" && q.get_header_value("Sec-Fetch-Mode") == "navigate")) {
            r.status = 403;
            r.set_content(fmt::format("Anfrage von einer anderen Seite (Sec-Fetch-Site: {})\n", seite), std::string(TEXT));
            return httplib::Server::HandlerResponse::Handled;
        }
        // The library reads no body of a GET: it would be read as the next request.
        if (q.method != "POST" && (q.has_header("Transfer-Encoding") ||
                                   (q.has_header("Content-Length") && q.get_header_value("Content-Length") != "0"))) {
            r.status = 400;
            r.set_content(fmt::format("{} mit Inhalt ist hier nicht vorgesehen\n", q.method), std::string(TEXT));
            return httplib::Server::HandlerResponse::Handled;
        }
        r.set_header("Cache-Control", "no-store");
        r.set_header("X-Content-Type-Options", "nosniff");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Every refusal ends its connection: what the client sent after the head (a body the
    // refusal did not read) is never taken for a request of its own.
    h.set_error_handler([](const httplib::Request&, httplib::Response& r) {
        if (t_leitung) {
            t_leitung->schliessen = true;
            // A chunked body beyond the bounds: the library saw its read fail.
            if (t_leitung->ueberlauf()) {
                r.status = 413;
                r.set_content(fmt::format("Anfrage zu groß (höchstens {} Bytes)\n", MAX_KOERPER), std::string(TEXT));
            }
        }
        r.set_header("Connection", "close");
        if (r.body.empty()) r.set_content(fmt::format("{} {}\n", r.status, reason(r.status)), std::string(TEXT));
    });

    h.Get("/", [](const httplib::Request&, httplib::Response& r) {
        r.set_header("Content-Security-Policy",
                     "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
                     "img-src 'self' data:; frame-src 'self'; frame-ancestors 'none'; form-action 'none'");
        r.set_content(std::string(SEITE), "text/html; charset=utf-8");
    });
    h.Get("/seite.css", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(std::string(SEITE_CSS), "text/css; charset=utf-8");
    });
    h.Get("/seite.js", [](const httplib::Request&, httplib::Response& r) {
        r.set_content(std::string(SEITE_JS), "text/javascript; charset=utf-8");
    });
    // The faults the page offers: the script runner's table, with each value's hint.
    h.Get("/stoerungen", [](const httplib::Request&, httplib::Response& r) {
        nlohmann::json l = nlohmann::json::array();
        for (const auto& a : STOERUNGSARTEN) l.push_back({{"name", a.name}, {"wert", a.wert}});
        r.set_content(l.dump(), "application/json; charset=utf-8");
    });
    h.Get("/zustand", [this](const httplib::Request&, httplib::Response& r) {
        r.set_content(zustand_text(), "application/json; charset=utf-8");
    });
    h.Get("/skript", [this](const httplib::Request&, httplib::Response& r) {
        r.set_header("Content-Disposition", "attachment; filename=\"kavolind-seite.skript\"");
        r.set_content(skript_text(), std::string(TEXT));
    });
    h.Get("/hilfe", [this](const httplib::Request&, httplib::Response& r) {
        std::string seite;
        {
            std::lock_guard lk(m_);
            seite = hilfe_;
        }
        if (seite.empty()) {
            r.status = 404;
            r.set_content("Kein Hilfefenster ist offen.\n", std::string(TEXT));
            return;
        }
        // The program's own page, shown in a frame without scripts or forms.
        r.set_header("Content-Security-Policy", "sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:");
        r.set_content(seite, "text/html; charset=utf-8");
    });
    h.Get("/ereignisse", [this](const httplib::Request&, httplib::Response& r) {
        auto strom = std::make_shared<Strom>();
        strom->fd = t_leitung ? t_leitung->socket() : -1;
        {
            std::lock_guard lk(m_);
            if (stroeme_.size() >= MAX_STROEME) {
                // Streams whose browser has gone give way; a live one never does.
                std::erase_if(stroeme_, [](const std::shared_ptr<Strom>& s) {
                    if (s->fd < 0 || Leitung::lebt(s->fd)) return false;
                    s->verdraengt = true;
                    return true;
                });
                cv_.notify_all();
            }
            if (stroeme_.size() >= MAX_STROEME) {
                r.status = 503;
                r.set_content(fmt::format("Zu viele Ereignisströme offen (höchstens {}): andere Tabs dieser Seite schließen\n",
                                          MAX_STROEME),
                              std::string(TEXT));
                return;
            }
            stroeme_.push_back(strom);
        }
        r.set_header("X-Accel-Buffering", "no");
        r.set_chunked_content_provider(
            "text/event-stream",
            [this, strom, erstes = true](std::size_t, httplib::DataSink& sink) mutable {
                std::string nachricht;
                {
                    std::unique_lock lk(m_);
                    while (!erstes && version_ <= strom->version) {
                        if (strom->verdraengt || beendet_) return false;
                        if (cv_.wait_for(lk, 1s) == std::cv_status::timeout) {
                            lk.unlock();
                            const bool lebt = sink.is_writable();
                            lk.lock();
                            if (!lebt) return false;
                        }
                    }
                    if (strom->verdraengt || beendet_) return false;
                    nachricht = fmt::format("{}id: {}\ndata: {}\n\n", erstes ? "retry: 500\n" : "", version_, zustand_);
                    strom->version = version_;
                    erstes = false;
                }
                return sink.write(nachricht.data(), nachricht.size());
            },
            [this, strom](bool) {
                std::lock_guard lk(m_);
                std::erase(stroeme_, strom);
            });
    });
    h.Post("/befehl", [this](const httplib::Request& q, httplib::Response& r) {
        auto fehler = [&](int status, const std::string& grund) {
            r.status = status;
            r.set_content(grund + "\n", std::string(TEXT));
        };
        std::string zeile = q.body;
        while (!zeile.empty() && (zeile.back() == '\n' || zeile.back() == '\r')) zeile.pop_back();
        if (zeile.size() > MAX_ZEILE) return fehler(400, fmt::format("Befehl länger als {} Bytes", MAX_ZEILE));
        if (!saubere_zeile(zeile))
            return fehler(400, "Befehl ist keine Zeile gültigen UTF-8-Texts (Steuerzeichen oder ungültige Bytes)");
        const auto woerter = skript_woerter(zeile);
        if (woerter.empty()) return fehler(400, "leerer Befehl");
        if (auto grund = auf_der_seite_verboten(woerter[0])) return fehler(400, *grund);
        auto auftrag = std::make_shared<Auftrag>();
        auftrag->zeile = zeile;
        auto antwort = auftrag->antwort.get_future();
        {
            std::lock_guard lk(m_);
            if (beendet_) return fehler(503, "die Simulation ist beendet");
            if (auftraege_.size() >= MAX_AUFTRAEGE)
                return fehler(503, fmt::format("Zu viele Befehle warten (höchstens {})", MAX_AUFTRAEGE));
            auftraege_.push_back(auftrag);
        }
        rt_.einspeisen([] {});
        if (antwort.wait_for(ANTWORT_FRIST) != std::future_status::ready)
            return fehler(503, "der Befehl läuft noch (die Seite zeigt sein Ergebnis)");
        auto e = antwort.get();
        if (!e) return fehler(ende_.load() ? 503 : 400, e.error());
        r.set_content("ok\n", std::string(TEXT));
    });
    h.Post("/tempo", [this](const httplib::Request& q, httplib::Response& r) {
        static const std::set<std::string> ERLAUBT = {"1", "10", "60"};
        std::string t = q.body;
        while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
        if (!ERLAUBT.contains(t)) {
            r.status = 400;
            r.set_content("Tempo 1, 10 oder 60 erwartet\n", std::string(TEXT));
            return;
        }
        rt_.tempo_setzen(std::stod(t));
        rt_.einspeisen([] {});
        r.set_content("ok\n", std::string(TEXT));
    });
}

void Server::aufzeichnung_beginnen(ffi::Dauer seit_start) {
    std::lock_guard lk(m_);
    aufzeichnung_.zuletzt = seit_start;
    aufzeichnung_.ende = seit_start;
}

bool Server::warten_geht_weiter(bool ende) {
    std::lock_guard lk(m_);
    if (!wartend_) return false;
    if (!ende && auftraege_.empty() && rt_.seit_start() < warte_bis_) return true;
    wartend_->antwort.set_value({});
    wartend_.reset();
    return false;
}

void Server::auftraege_ausfuehren(const std::function<std::expected<void, std::string>(const std::string&)>& befehl,
                                  const std::function<void()>& zeigen) {
    for (;;) {
        if (warten_geht_weiter(false)) return;
        std::shared_ptr<Auftrag> a;
        {
            std::lock_guard lk(m_);
            if (auftraege_.empty()) return;
            a = auftraege_.front();
            auftraege_.pop_front();
        }
        const auto woerter = skript_woerter(a->zeile);
        if (!woerter.empty() && woerter[0] == "warte") {
            // The page's wait: the desk goes on as always and the request is answered when the
            // time has passed. It is not kept in the script; the time before the next command is.
            const auto d = woerter.size() == 2 ? dauer_aus_text(woerter[1]) : std::nullopt;
            if (!d) {
                a->antwort.set_value(std::unexpected("warte: Dauer wie 5s, 500ms, 2m, 1h"));
            } else if (*d > MAX_WARTE) {
                a->antwort.set_value(std::unexpected(fmt::format("warte: auf der Seite höchstens {}h",
                                                             std::chrono::duration_cast<std::chrono::hours>(MAX_WARTE).count())));
            } else {
                std::lock_guard lk(m_);
                wartend_ = std::move(a);
                warte_bis_ = rt_.seit_start() + *d;
            }
            continue;
        }
        const ffi::Dauer vorher = rt_.seit_start();
        auto e = befehl(a->zeile);
        const ffi::Dauer nachher = rt_.seit_start();
        if (e && !nur_schauen(woerter)) {
            std::lock_guard lk(m_);
            // The replay waits as long before the command as the page's run did.
            aufzeichnung_.aufnehmen(std::max(vorher - aufzeichnung_.zuletzt, ffi::Dauer::zero()), a->zeile, nachher);
        }
        zeigen();
        a->antwort.set_value(std::move(e));
    }
}

void Server::veroeffentlichen(nlohmann::json zustand, std::string hilfe) {
    const double zeit = zustand.value("zeit", 0.0);
    zustand.erase("zeit");
    std::lock_guard lk(m_);
    // The page's wait under way: until when (seconds of virtual time since the start).
    zustand["warten_bis"] = wartend_ ? nlohmann::json(std::chrono::duration<double>(warte_bis_).count()) : nlohmann::json();
    std::string vergleich = dump(zustand);
    aufzeichnung_.ende = std::chrono::duration_cast<ffi::Dauer>(std::chrono::duration<double>(zeit));
    if (vergleich == vergleich_ && hilfe == hilfe_) return;
    ++version_;
    zustand["zeit"] = zeit;
    zustand["version"] = version_;
    zustand_ = dump(zustand);
    vergleich_ = std::move(vergleich);
    hilfe_ = std::move(hilfe);
    cv_.notify_all();
}

std::uint64_t Server::version() const {
    std::lock_guard lk(m_);
    return version_;
}
bool Server::wartet() const {
    std::lock_guard lk(m_);
    return wartend_ != nullptr;
}
std::size_t Server::stroeme() const {
    std::lock_guard lk(m_);
    return stroeme_.size();
}
std::string Server::zustand_text() const {
    std::lock_guard lk(m_);
    return zustand_;
}
std::string Server::skript_text() const {
    std::lock_guard lk(m_);
    return aufzeichnung_.text();
}

nlohmann::json seitenzustand(Skript& s, Ui& ui, Welt& w, Laufzeit& rt) {
    nlohmann::json j;
    j["zustand"] = s.zustand_json();
    j["zeit"] = j["zustand"].value("time", 0.0);
    j["zustand"].erase("time");
    const auto titel = ui.titel();
    j["status"] = titel.empty() ? "" : titel[0];
    j["tempo"] = rt.tempo().value_or(0);
    if (auto* b = Bedienung::aktiv()) {
        std::lock_guard lk(Welt::sperre());
        j["gesperrt"] = b->stoerungen.bildschirm_gesperrt;
    }
    {
        std::lock_guard lk(ui.sperre());
        j["gedimmt"] = ui.status_item && ui.status_item->gedimmt;
        // The program's glyph: the coverage of its largest bitmap (a template image is drawn in
        // the menu bar's colour), base64.
        j["glyphe"] = nullptr;
        if (ui.status_item && ui.status_item->bild) {
            const UiBitmap* groesste = nullptr;
            for (const auto& [rep, groesse] : ui.status_item->bild->reps)
                if (auto it = ui.bitmaps.find(rep.handle); it != ui.bitmaps.end())
                    if (!groesste || it->second.breite > groesste->breite) groesste = &it->second;
            if (groesste && groesste->rgba.size() == std::size_t(groesste->breite) * groesste->hoehe * 4) {
                std::string alpha;
                for (std::size_t i = 3; i < groesste->rgba.size(); i += 4) alpha += static_cast<char>(groesste->rgba[i]);
                j["glyphe"] = {{"breite", groesste->breite}, {"hoehe", groesste->hoehe}, {"alpha", base64(alpha)}};
            }
        }
        j["statusitem"] = ui.status_item.has_value();
        // The open alert with its accessory (the last one without an answer).
        j["alert"] = nullptr;
        if (ui.alert_offen())
            for (auto it = ui.alerts.rbegin(); it != ui.alerts.rend(); ++it) {
                if (it->antwort) continue;
                const auto& a = it->alert;
                nlohmann::json x = {{"nachricht", a.nachricht}, {"info", a.info}, {"knoepfe", a.knoepfe},
                                    {"nummer", ui.alerts.size() - static_cast<std::size_t>(it - ui.alerts.rbegin())}};
                if (auto* t = std::get_if<ffi::appkit::TextFeld>(&a.zubehoer))
                    x["feld"] = {{"art", "text"}, {"wert", t->wert}, {"platzhalter", t->platzhalter}};
                else if (auto* c = std::get_if<ffi::appkit::ComboBox>(&a.zubehoer))
                    x["feld"] = {{"art", "combo"}, {"wert", c->wert}, {"platzhalter", c->platzhalter},
                                 {"eintraege", c->eintraege}};
                j["alert"] = std::move(x);
                break;
            }
    }
    {
        std::lock_guard lk(Welt::sperre());
        nlohmann::json apps = nlohmann::json::array();
        std::set<std::string> gesehen;
        for (const auto& a : w.apps) {
            if (!a.bundle || gesehen.contains(*a.bundle)) continue;
            gesehen.insert(*a.bundle);
            apps.push_back({{"bundle", *a.bundle}, {"name", a.name}, {"laeuft", true}});
        }
        for (const auto& i : w.installiert)
            if (!gesehen.contains(i.bundle)) {
                gesehen.insert(i.bundle);
                apps.push_back({{"bundle", i.bundle}, {"name", i.name}, {"laeuft", false}});
            }
        j["apps"] = std::move(apps);
    }
    j["protokoll"] = protokoll_ende(PROTOKOLL_ZEILEN);
    return j;
}

void treiben(Server& server, Skript& s, Ui& ui, Welt& w, Laufzeit& rt, const std::function<bool()>& weiter) {
    // The state is built on the driver between turns, handed in from a clock thread every step,
    // also while a long command (a wait, a menu action) drives the runtime itself.
    auto lebt = std::make_shared<std::atomic<bool>>(true);
    auto zeigen = [&] {
        std::string hilfe;
        if (auto seite = gezeigte_seite(ui)) hilfe = std::move(*seite);
        server.veroeffentlichen(seitenzustand(s, ui, w, rt), std::move(hilfe));
    };
    std::mutex takt_m;
    std::condition_variable takt_cv;
    bool takt_ende = false;
    // At most one state is waiting to be built: when building takes longer than a step (a slow
    // machine, a sanitizer), the driver still gets its turns in between.
    auto ausstehend = std::make_shared<std::atomic<bool>>(false);
    std::thread takt([&] {
        std::unique_lock lk(takt_m);
        while (!takt_cv.wait_for(lk, SCHRITT, [&] { return takt_ende; })) {
            if (ausstehend->exchange(true)) continue;
            rt.einspeisen([lebt, ausstehend, &zeigen] {
                if (lebt->load()) zeigen();
                ausstehend->store(false);
            });
        }
    });
    zeigen();
    server.aufzeichnung_beginnen(rt.seit_start());
    while (weiter() && !server.ende_verlangt()) {
        const double faktor = rt.tempo().value_or(1.0);
        rt.laufe_fuer(std::chrono::duration_cast<ffi::Dauer>(SCHRITT * faktor));
        server.auftraege_ausfuehren([&](const std::string& z) { return s.ausfuehren(z); }, zeigen);
    }
    server.warten_geht_weiter(true);
    lebt->store(false);
    {
        std::lock_guard lk(takt_m);
        takt_ende = true;
    }
    takt_cv.notify_all();
    takt.join();
}

}  // namespace sim::web
