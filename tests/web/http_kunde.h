// A plain HTTP/1.1 client over a loopback TCP connection for the live page's tests and
// benchmark: it sends exactly the bytes it is given (also bytes no HTTP library would send) and
// reads what comes back. Receiving waits at most 120 s, then counts as closed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http_kunde {

struct Verbindung {
    explicit Verbindung(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval t{120, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        verbunden = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Verbindung() { ::close(fd); }
    Verbindung(const Verbindung&) = delete;
    Verbindung& operator=(const Verbindung&) = delete;

    void senden(std::string_view b) { (void)!::send(fd, b.data(), b.size(), MSG_NOSIGNAL); }
    // Reads until `bis` appears in what was read since the last call, the peer closes or the
    // time runs out; returns what was read up to and including `bis` (or all of it).
    std::string lesen_bis(std::string_view bis) {
        char puffer[8192];
        while (rest.find(bis) == std::string::npos) {
            const auto n = ::recv(fd, puffer, sizeof puffer, 0);
            if (n <= 0) break;
            rest.append(puffer, static_cast<std::size_t>(n));
        }
        const auto p = rest.find(bis);
        std::string r = p == std::string::npos ? std::move(rest) : rest.substr(0, p + bis.size());
        rest = p == std::string::npos ? std::string() : rest.substr(p + bis.size());
        return r;
    }
    std::string alles() {
        std::string r = lesen_bis(std::string_view("\x01\x02\x03\x04", 4));
        return r;
    }

    int fd = -1;
    bool verbunden = false;
    std::string rest;
};

struct Antwort {
    int status = 0;  // 0: no answer
    std::string koerper;
};

// One request on a fresh connection ("Connection: close"); `kopf` are extra header lines
// without the line ends. Host is 127.0.0.1:port unless `kopf` names one.
inline Antwort anfrage(int port, std::string_view methode, std::string_view pfad, std::string_view koerper = {},
                       const std::vector<std::pair<std::string, std::string>>& kopf = {}) {
    Verbindung v(port);
    if (!v.verbunden) return {};
    std::string q = std::string(methode) + " " + std::string(pfad) + " HTTP/1.1\r\n";
    bool host = false;
    for (const auto& [k, w] : kopf) {
        q += k + ": " + w + "\r\n";
        host = host || k == "Host";
    }
    if (!host) q += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    q += "Connection: close\r\nContent-Type: text/plain; charset=utf-8\r\n";
    q += "Content-Length: " + std::to_string(koerper.size()) + "\r\n\r\n";
    q += koerper;
    v.senden(q);
    const std::string r = v.alles();
    Antwort a;
    if (!r.starts_with("HTTP/1.1 ") || r.size() < 12) return a;
    a.status = std::atoi(r.substr(9, 3).c_str());
    const auto p = r.find("\r\n\r\n");
    if (p != std::string::npos) a.koerper = r.substr(p + 4);
    return a;
}

}  // namespace http_kunde
