// The live page's server alone, with the whole program behind it on the three-display desk in
// wall-clock mode: requests from elsewhere (wrong Host or Origin), oversized and malformed
// bodies, unknown and forbidden commands, garbage bytes and a thousand reconnecting event
// streams are refused or survived, and none of them changes the simulated Mac or the program.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app_umgebung.h"
#include "web/http_kunde.h"
#include "sim/prozess.h"
#include "sim/skript.h"
#include "sim/web.h"

using namespace std::chrono_literals;
using http_kunde::anfrage;
using http_kunde::Verbindung;

namespace {

// The program on the demo's desk, the runtime following the wall clock 30 times as fast, and the
// page's server on a free loopback port, driven on a thread of its own as kavolind-sim does.
struct LiveLauf {
    LiveLauf() : welt(testwelt::lade("drei-monitore.json")) {
        programmstart::zuruecksetzen();
        log_echo(false);
        sim::Laufzeit::Optionen o;
        o.seed = 1;
        o.echtzeit = 30.0;
        rt = std::make_unique<sim::Laufzeit>(o);
        // A start after the program quit is a new process, as kavolind-sim makes it.
        skript.emplace(welt.welt, ui, bedienung, *rt, [gestartet = std::make_shared<bool>(false)] {
            if (std::exchange(*gestartet, true)) {
                programmstart::zuruecksetzen();
                log_echo(false);
            }
            programmstart::starten({"Kavolind"});
        });
        server.emplace(*rt, "# Test\n");
        auto p = server->starten("127.0.0.1", 0);
        EXPECT_TRUE(p) << (p ? "" : p.error());
        port = p.value_or(0);
        std::promise<void> bereit;
        auto b = bereit.get_future();
        treiber = std::thread([this, &bereit] {
            skript->start();
            bereit.set_value();
            sim::web::treiben(*server, *skript, ui, welt.welt, *rt, [this] { return !ende.load(); });
        });
        b.wait();
        // The first state is published before the driver's first step.
        while (server->version() == 0) std::this_thread::yield();
    }
    ~LiveLauf() {
        ende = true;
        treiber.join();
        server.reset();
        skript.reset();
        rt.reset();
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    // The desk and what the program showed, without the clock, the log and the tick's figures.
    nlohmann::json tisch() const {
        auto j = nlohmann::json::parse(server->zustand_text());
        return {{"displays", j["zustand"]["displays"]},
                {"windows", j["zustand"]["windows"]},
                {"alerts", j["zustand"]["programm"]["alerts"]},
                {"menueleiste", j["zustand"]["programm"]["menueleiste"]},
                {"panels", j["zustand"]["panels"]}};
    }

    testwelt::TempHome home;
    sim::Ui ui;
    sim::Ui::Aktiv ui_aktiv{ui};
    testwelt::AktiveWelt welt;
    sim::Bedienung bedienung;
    sim::Bedienung::Aktiv bedienung_aktiv{bedienung};
    sim::Prozesse prozesse;
    sim::Prozesse::Aktiv prozesse_aktiv{prozesse};
    std::unique_ptr<sim::Laufzeit> rt;
    std::optional<sim::Skript> skript;
    std::optional<sim::web::Server> server;
    std::atomic<bool> ende{false};
    std::thread treiber;
    int port = 0;
};

TEST(WebServer, FremderHostOderFremdeHerkunftWirdAbgewiesenUndAendertNichts) {
    LiveLauf l;
    const auto vorher = l.tisch();
    const std::string eigen = l.host(), anderer_port = "127.0.0.1:" + std::to_string(l.port + 1);
    struct Fall {
        std::string host, origin;
        int status;
    };
    const std::vector<Fall> faelle = {
        {"boese.example:" + std::to_string(l.port), "", 403},   // DNS rebinding: the name of another site
        {"boese.example", "", 403},
        {anderer_port, "", 403},
        {eigen, "http://boese.example", 403},                   // a page elsewhere posting to us
        {eigen, "null", 403},                                  // a sandboxed frame or a file
        {eigen, "https://" + eigen, 403},
        {eigen, "http://" + eigen + ".boese.example", 403},
        {eigen, "", 200},
        {eigen, "http://" + eigen, 200},
        {"localhost:" + std::to_string(l.port), "http://localhost:" + std::to_string(l.port), 200},
    };
    for (const auto& f : faelle) {
        std::vector<std::pair<std::string, std::string>> h = {{"Host", f.host}};
        if (!f.origin.empty()) h.emplace_back("Origin", f.origin);
        auto seite = anfrage(l.port, "GET", "/", "", h);
        EXPECT_EQ(seite.status, f.status) << f.host << " " << f.origin;
        if (f.status == 403) {
            EXPECT_EQ(seite.koerper.find("<html"), std::string::npos);
            // The same request as a command: refused before it reaches the runner.
            auto r = anfrage(l.port, "POST", "/befehl", "display-ab 9A4B5C6D-1E2F-4A3B-8C7D-6E5F4A3B2C1D", h);
            EXPECT_EQ(r.status, 403);
            EXPECT_NE(r.koerper.find("nicht"), std::string::npos) << r.koerper;
            EXPECT_EQ(anfrage(l.port, "POST", "/tempo", "60", h).status, 403);
        } else {
            EXPECT_NE(seite.koerper.find("<html"), std::string::npos);
        }
    }
    EXPECT_EQ(l.rt->tempo(), 30.0);
    EXPECT_EQ(l.tisch(), vorher);
    EXPECT_EQ(l.server->skript_text().find("display-ab"), std::string::npos);
}

TEST(WebServer, FalscheBefehleBekommen400MitGrundUndAendernNichts) {
    LiveLauf l;
    const auto vorher = l.tisch();
    struct Fall {
        std::string koerper;
        int status;
        std::string grund;
    };
    const std::vector<Fall> faelle = {
        {"fliegen", 400, "unbekannter Befehl fliegen"},
        {"display-ab", 400, "display-ab: 1 Angaben erwartet"},
        {"display-ab KEIN-DISPLAY", 400, "kein Display mit UUID KEIN-DISPLAY"},
        {"fenster 99999 0 0 10 10", 400, "kein Fenster 99999"},
        {"menue \"Gibt es nicht\"", 400, "Gibt es nicht"},
        {"stoerung gibt-es-nicht", 400, "unbekannte Störung"},
        {"", 400, "leerer Befehl"},
        {"   # nur ein Kommentar", 400, "leerer Befehl"},
        {"sperren\nentsperren", 400, "Steuerzeichen"},
        {std::string("sperren\0", 8), 400, "Steuerzeichen"},
        {"fenster-neu com.apple.Safari \"\xff\xfe\" 0 0 10 10", 400, "UTF-8"},
        {"fenster-neu com.apple.Safari \"\xc0\xaf\" 0 0 10 10", 400, "UTF-8"},
        {"zustand " + (l.home.ordner / "x.json").string(), 400, "nicht erlaubt"},
        {"bild " + (l.home.ordner / "x.svg").string(), 400, "nicht erlaubt"},
        {"release-server 1.0.2", 400, "nicht erlaubt"},
        {"warte " + std::string(5000, '1'), 400, "länger als 4096 Bytes"},
    };
    for (const auto& f : faelle) {
        auto r = anfrage(l.port, "POST", "/befehl", f.koerper);
        EXPECT_EQ(r.status, f.status) << f.koerper;
        EXPECT_NE(r.koerper.find(f.grund), std::string::npos) << f.koerper << " → " << r.koerper;
    }
    // A body beyond the server's limit is not even read: the answer comes after the head.
    {
        Verbindung v(l.port);
        v.senden("POST /befehl HTTP/1.1\r\nHost: " + l.host() + "\r\nContent-Length: 204800\r\n\r\nsperren ");
        const auto antwort = v.lesen_bis("zu groß");
        EXPECT_TRUE(antwort.starts_with("HTTP/1.1 413")) << antwort;
        EXPECT_NE(antwort.find("zu groß"), std::string::npos) << antwort;
    }
    EXPECT_EQ(anfrage(l.port, "POST", "/tempo", "1000000").status, 400);
    EXPECT_EQ(l.rt->tempo(), 30.0);

    EXPECT_FALSE(std::filesystem::exists(l.home.ordner / "x.json"));
    EXPECT_FALSE(std::filesystem::exists(l.home.ordner / "x.svg"));
    EXPECT_EQ(l.tisch(), vorher);
    // Nothing of it is in the page's script.
    const auto skript = l.server->skript_text();
    for (const char* b : {"fliegen", "display-ab", "sperren", "zustand", "stoerung"})
        EXPECT_EQ(skript.find(b), std::string::npos) << b << "\n" << skript;
}

TEST(WebServer, MuellbytesUndAbgebrocheneAnfragenAendernNichts) {
    LiveLauf l;
    const auto vorher = l.tisch();
    const std::vector<std::string> muell = {
        std::string("\x00\xff\x13\x37garbage\r\n\r\n", 15),
        "GET / HTTP/1.1\r\nHost: " + l.host() + "\r\nContent-Length: -5\r\n\r\n",
        "POST /befehl HTTP/1.1\r\nHost: " + l.host() + "\r\nContent-Length: 99999999999999999999\r\n\r\nsperren",
        "POST /befehl HTTP/1.1\r\nHost: " + l.host() + "\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nsperren\r\n0\r\n\r\n",
        "POST /befehl HTTP/1.1\r\nHost: " + l.host() + "\r\nContent-Length: 7\r\n\r\nsper",  // cut off
        "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: " + l.host() + "\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: " + l.host() + "\r\nX: " + std::string(20000, 'b') + "\r\n\r\n",
        "BREW /kaffee HTCPCP/1.0\r\n\r\n",
    };
    for (std::size_t i = 0; i < muell.size(); ++i) {
        const auto& m = muell[i];
        Verbindung v(l.port);
        ASSERT_TRUE(v.verbunden);
        v.senden(m);
        ::shutdown(v.fd, SHUT_WR);
        const auto antwort = v.lesen_bis("\r\n\r\n");
        // Either an error status or a closed connection; never a page or a carried-out command.
        EXPECT_TRUE(antwort.empty() || antwort.starts_with("HTTP/1.1 4")) << i << ": " << antwort.substr(0, 80);
    }
    EXPECT_EQ(l.tisch(), vorher);
    // The server still answers.
    EXPECT_EQ(anfrage(l.port, "GET", "/zustand").status, 200);
}

TEST(WebServer, TausendNeueVerbindungenUndEinBefehlErreichtDieSeite) {
    LiveLauf l;
    const auto vorher = l.tisch();
    for (int i = 0; i < 1000; ++i) {
        Verbindung v(l.port);
        ASSERT_TRUE(v.verbunden) << i;
        v.senden("GET /ereignisse HTTP/1.1\r\nHost: " + l.host() + "\r\n\r\n");
        const auto erstes = v.lesen_bis("\n\n");
        ASSERT_NE(erstes.find("data: {"), std::string::npos) << i << ": " << erstes.substr(0, 200);
        // The browser goes away without a word.
    }
    EXPECT_LE(l.server->stroeme(), sim::web::MAX_STROEME);
    EXPECT_EQ(l.tisch(), vorher);

    // Two browsers watch; a command from one reaches both as a new state.
    Verbindung a(l.port), b(l.port);
    for (auto* v : {&a, &b}) {
        v->senden("GET /ereignisse HTTP/1.1\r\nHost: " + l.host() + "\r\n\r\n");
        ASSERT_NE(v->lesen_bis("\n\n").find("data: {"), std::string::npos);
    }
    auto r = anfrage(l.port, "POST", "/befehl", "sperren", {{"Origin", "http://" + l.host()}});
    EXPECT_EQ(r.status, 200) << r.koerper;
    for (auto* v : {&a, &b}) {
        // Within the waits of the program the save reaches the log and the page.
        std::string ereignisse;
        while (ereignisse.find("Gespeichert (Sperren)") == std::string::npos) {
            const auto e = v->lesen_bis("\n\n");
            ASSERT_FALSE(e.empty()) << ereignisse.substr(ereignisse.size() > 2000 ? ereignisse.size() - 2000 : 0);
            ereignisse += e;
        }
    }
    EXPECT_NE(l.server->skript_text().find("\nsperren\n"), std::string::npos) << l.server->skript_text();
}

// What a client reads on one connection until the server closes it (bounded by the client's
// receive limit): the number of answers in it and whether the server closed.
struct Mitschnitt {
    std::string text;
    std::size_t antworten() const {
        std::size_t n = 0;
        for (auto p = text.find("HTTP/1.1 "); p != std::string::npos; p = text.find("HTTP/1.1 ", p + 1)) ++n;
        return n;
    }
};

const std::string ZWEITES_DISPLAY = "9A4B5C6D-1E2F-4A3B-8C7D-6E5F4A3B2C1D";

TEST(WebServer, AbweisungSchliesstDieVerbindungUndLiestDenKoerperNieAlsAnfrage) {
    LiveLauf l;
    const auto vorher = l.tisch();
    // A page elsewhere posts a body that is itself a request with the page's own Host and no
    // Origin; padded so it is found wherever the server would go on reading.
    const std::string innen = "display-ab " + ZWEITES_DISPLAY;
    const std::string zweite = "POST /befehl HTTP/1.1\r\nHost: " + l.host() + "\r\nContent-Length: " +
                               std::to_string(innen.size()) + "\r\n\r\n" + innen;
    const std::string koerper = zweite + std::string(300, '\n');
    struct Fall {
        std::string was, kopf;
        int status;
    };
    const std::vector<Fall> faelle = {
        {"fremde Herkunft", "Host: " + l.host() + "\r\nOrigin: http://boese.example:8080\r\n", 403},
        {"fremder Host (DNS rebinding)", "Host: boese.example:" + std::to_string(l.port) + "\r\n", 403},
        {"andere Seite ohne Origin", "Host: " + l.host() + "\r\nSec-Fetch-Site: cross-site\r\n", 403},
        {"derselbe Rechner, anderer Port", "Host: " + l.host() + "\r\nSec-Fetch-Site: same-site\r\n", 403},
        {"unbekannter Pfad", "Host: " + l.host() + "\r\n", 404},
    };
    for (const auto& f : faelle) {
        Verbindung v(l.port);
        ASSERT_TRUE(v.verbunden);
        const std::string pfad = f.status == 404 ? "/gibt-es-nicht" : "/befehl";
        v.senden("POST " + pfad + " HTTP/1.1\r\n" + f.kopf + "Connection: keep-alive\r\nContent-Type: text/plain\r\n" +
                 "Content-Length: " + std::to_string(koerper.size()) + "\r\n\r\n" + koerper);
        Mitschnitt m{v.alles()};
        EXPECT_TRUE(m.text.starts_with("HTTP/1.1 " + std::to_string(f.status))) << f.was << ": " << m.text.substr(0, 200);
        EXPECT_EQ(m.antworten(), 1u) << f.was << ": " << m.text;
        EXPECT_NE(m.text.find("Connection: close"), std::string::npos) << f.was;
    }
    // A body the server refused before reading it (too long) is not read as a request either.
    {
        Verbindung v(l.port);
        v.senden("POST /befehl HTTP/1.1\r\nHost: " + l.host() + "\r\nContent-Length: " + std::to_string(200 * 1024) +
                 "\r\n\r\n" + koerper);
        Mitschnitt m{v.alles()};
        EXPECT_TRUE(m.text.starts_with("HTTP/1.1 413")) << m.text.substr(0, 200);
        EXPECT_EQ(m.antworten(), 1u) << m.text;
    }
    EXPECT_EQ(l.tisch(), vorher);
    EXPECT_EQ(l.server->skript_text().find("display-ab"), std::string::npos) << l.server->skript_text();
    // An accepted request keeps its connection: two on one.
    {
        Verbindung v(l.port);
        const std::string zustand = "GET /zustand HTTP/1.1\r\nHost: " + l.host() + "\r\n\r\n";
        v.senden(zustand + zustand);
        EXPECT_NE(v.lesen_bis("\r\n\r\n").find("200"), std::string::npos);
        EXPECT_NE(v.lesen_bis("HTTP/1.1 200").find("HTTP/1.1 200"), std::string::npos);
    }
}

TEST(WebServer, ZweiterServerAufDemselbenPortStartetNicht) {
    LiveLauf l;
    sim::web::Server zweiter(*l.rt, "# zweiter\n");
    auto p = zweiter.starten("127.0.0.1", l.port);
    ASSERT_FALSE(p) << "der zweite Server lauscht auf " << *p;
    EXPECT_EQ(p.error(), "Port " + std::to_string(l.port) + " ist nicht frei");
    // The first one is the only one answering.
    EXPECT_EQ(anfrage(l.port, "GET", "/zustand").status, 200);
}

TEST(WebServer, GrenzenFuerKopfKoerperUndBereiche) {
    LiveLauf l;
    const auto vorher = l.tisch();
    const std::string host = "Host: " + l.host() + "\r\n";
    auto stueckweise = [](const std::string& t, std::size_t stueck) {
        std::string r;
        for (std::size_t i = 0; i < t.size(); i += stueck) {
            const auto s = t.substr(i, stueck);
            r += fmt::format("{:x}\r\n{}\r\n", s.size(), s);
        }
        return r + "0\r\n\r\n";
    };
    std::string viele_zeilen;
    for (std::size_t i = 0; i <= sim::web::MAX_KOPFZEILEN; ++i) viele_zeilen += fmt::format("X-{}: a\r\n", i);
    std::string bereiche = "bytes=0-0";
    for (int i = 0; i < 400; ++i) bereiche += ",0-0";
    struct Fall {
        std::string was, anfrage;
        int status;
        std::string grund;
    };
    const std::vector<Fall> faelle = {
        {"zu viele Kopfzeilen", "GET /zustand HTTP/1.1\r\n" + host + viele_zeilen + "\r\n", 431, "Anfragekopf zu groß"},
        {"zu langer Kopf", "GET /zustand HTTP/1.1\r\n" + host + "X: " + std::string(sim::web::MAX_KOPF, 'b') + "\r\n\r\n", 431,
         "Anfragekopf zu groß"},
        {"zu großer Körper in Stücken",
         "POST /befehl HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + stueckweise(std::string(64 * 1024, 'x'), 4096),
         413, "zu groß"},
        {"kleiner Körper in Stücken",
         "POST /befehl HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + stueckweise("fliegen", 3), 400,
         "unbekannter Befehl fliegen"},
        {"GET mit Körper", "GET /zustand HTTP/1.1\r\n" + host + "Content-Length: 7\r\n\r\nsperren", 400, "mit Inhalt"},
        {"viele Bereiche", "GET / HTTP/1.1\r\n" + host + "Range: " + bereiche + "\r\nConnection: close\r\n\r\n", 200, "<html"},
    };
    for (const auto& f : faelle) {
        Verbindung v(l.port);
        ASSERT_TRUE(v.verbunden);
        v.senden(f.anfrage);
        Mitschnitt m{v.alles()};
        EXPECT_TRUE(m.text.starts_with("HTTP/1.1 " + std::to_string(f.status))) << f.was << ": " << m.text.substr(0, 300);
        EXPECT_NE(m.text.find(f.grund), std::string::npos) << f.was << ": " << m.text.substr(0, 300);
        EXPECT_EQ(m.antworten(), 1u) << f.was;
        // The whole page at most once, not a part of it for every range.
        EXPECT_LT(m.text.size(), sim::web::SEITE.size() + 4096) << f.was;
    }
    EXPECT_EQ(l.tisch(), vorher);
}

TEST(WebServer, WartenDerSeiteIstBegrenztUndEndetMitDemNaechstenBefehl) {
    LiveLauf l;
    const auto zu_lang = anfrage(l.port, "POST", "/befehl", "warte 2h");
    EXPECT_EQ(zu_lang.status, 400);
    EXPECT_NE(zu_lang.koerper.find("höchstens 1h"), std::string::npos) << zu_lang.koerper;
    EXPECT_EQ(anfrage(l.port, "POST", "/befehl", "warte-auf \"nie\" 10m").status, 400);
    // An hour at 30 times the clock would take two minutes; the next command ends it.
    auto wartet = std::async(std::launch::async, [&] { return anfrage(l.port, "POST", "/befehl", "warte 1h"); });
    while (!l.server->wartet() && wartet.wait_for(1ms) != std::future_status::ready) {
    }
    ASSERT_TRUE(l.server->wartet());
    const auto danach = anfrage(l.port, "POST", "/befehl", "fenster 99999 0 0 10 10");
    EXPECT_EQ(danach.status, 400);
    EXPECT_NE(danach.koerper.find("kein Fenster 99999"), std::string::npos);
    ASSERT_EQ(wartet.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(wartet.get().status, 200);
    // The wait is not a line of the script: the time before the next command is.
    const auto skript = l.server->skript_text();
    EXPECT_EQ(skript.find("warte 1h"), std::string::npos) << skript;
}

TEST(WebServer, WartendeBefehleSindBegrenztUndEndenMitDemServer) {
    sim::Laufzeit::Optionen o;
    o.echtzeit = 1.0;
    sim::Laufzeit rt(o);
    // No driver: every command stays in the queue.
    auto server = std::make_unique<sim::web::Server>(rt, "# Test\n");
    auto port = server->starten("127.0.0.1", 0);
    ASSERT_TRUE(port) << port.error();
    std::vector<std::future<http_kunde::Antwort>> antworten;
    for (std::size_t i = 0; i < sim::web::MAX_AUFTRAEGE + 4; ++i)
        antworten.push_back(std::async(std::launch::async, [p = *port] { return anfrage(p, "POST", "/befehl", "sperren"); }));
    // Those beyond the bound are answered at once.
    std::size_t abgewiesen = 0;
    const auto frist = std::chrono::steady_clock::now() + 30s;
    while (abgewiesen < 4 && std::chrono::steady_clock::now() < frist)
        for (auto& a : antworten)
            if (a.valid() && a.wait_for(1ms) == std::future_status::ready) {
                const auto r = a.get();
                EXPECT_EQ(r.status, 503);
                EXPECT_NE(r.koerper.find("Zu viele Befehle warten"), std::string::npos) << r.koerper;
                ++abgewiesen;
            }
    EXPECT_EQ(abgewiesen, 4u);
    server.reset();
    for (auto& a : antworten) {
        if (!a.valid()) continue;
        ASSERT_EQ(a.wait_for(20s), std::future_status::ready);
        const auto r = a.get();
        EXPECT_EQ(r.status, 503);
        EXPECT_NE(r.koerper.find("beendet"), std::string::npos) << r.koerper;
    }
}

TEST(WebServer, EreignisstromNurVonDerSeiteSelbstUndNieAufKostenEinesLebenden) {
    LiveLauf l;
    struct Fall {
        std::string pfad, kopf;
        int status;
    };
    const std::vector<Fall> faelle = {
        {"/ereignisse", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image\r\n", 403},
        {"/ereignisse", "Sec-Fetch-Site: same-site\r\n", 403},
        {"/zustand", "Sec-Fetch-Site: cross-site\r\n", 403},
        {"/skript", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n", 403},
        {"/", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n", 403},
        {"/", "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n", 200},  // a link to the page
        {"/zustand", "Sec-Fetch-Site: same-origin\r\n", 200},
        {"/zustand", "Sec-Fetch-Site: none\r\n", 200},
    };
    for (const auto& f : faelle) {
        Verbindung v(l.port);
        v.senden("GET " + f.pfad + " HTTP/1.1\r\nHost: " + l.host() + "\r\n" + f.kopf + "Connection: close\r\n\r\n");
        const auto kopf = v.lesen_bis("\r\n\r\n");
        EXPECT_TRUE(kopf.starts_with("HTTP/1.1 " + std::to_string(f.status))) << f.pfad << " " << f.kopf << kopf;
    }
    // The page's own streams fill every place; a further one is refused, none of them ends.
    std::vector<std::unique_ptr<Verbindung>> eigene;
    const std::string strom = "GET /ereignisse HTTP/1.1\r\nHost: " + l.host() + "\r\nSec-Fetch-Site: same-origin\r\n\r\n";
    for (std::size_t i = 0; i < sim::web::MAX_STROEME; ++i) {
        eigene.push_back(std::make_unique<Verbindung>(l.port));
        eigene.back()->senden(strom);
        ASSERT_NE(eigene.back()->lesen_bis("\n\n").find("data: {"), std::string::npos) << i;
    }
    {
        Verbindung noch(l.port);
        noch.senden(strom);
        const auto antwort = noch.alles();
        EXPECT_TRUE(antwort.starts_with("HTTP/1.1 503")) << antwort.substr(0, 200);
        EXPECT_NE(antwort.find("Zu viele Ereignisströme"), std::string::npos);
    }
    EXPECT_EQ(l.server->stroeme(), sim::web::MAX_STROEME);
    auto r = anfrage(l.port, "POST", "/befehl", "sperren");
    ASSERT_EQ(r.status, 200) << r.koerper;
    for (auto& v : eigene) {
        std::string ereignisse;
        while (ereignisse.find("Gespeichert (Sperren)") == std::string::npos) {
            const auto e = v->lesen_bis("\n\n");
            ASSERT_FALSE(e.empty()) << ereignisse.substr(ereignisse.size() > 2000 ? ereignisse.size() - 2000 : 0);
            ereignisse += e;
        }
    }
    // A browser that has gone leaves its place to the next.
    eigene.front().reset();
    Verbindung neu(l.port);
    neu.senden(strom);
    EXPECT_NE(neu.lesen_bis("\n\n").find("data: {"), std::string::npos);
}

// "Kavolind beenden" is no dead end: the page starts the program again on the same Mac and
// HOME, and the new one alone answers the system (the old one's observers went with it).
TEST(WebServer, KavolindStartetNachDemBeendenNeu) {
    LiveLauf l;
    auto zustand = [&] { return nlohmann::json::parse(l.server->zustand_text()); };
    auto zaehle = [&](const std::string& text) {
        std::ifstream f(log_pfad());
        std::stringstream ss;
        ss << f.rdbuf();
        const auto p = ss.str();
        std::size_t n = 0;
        for (auto i = p.find(text); i != std::string::npos; i = p.find(text, i + text.size())) ++n;
        return n;
    };
    const auto laeuft_noch = anfrage(l.port, "POST", "/befehl", "kavolind-start");
    EXPECT_EQ(laeuft_noch.status, 400);
    EXPECT_NE(laeuft_noch.koerper.find("Kavolind läuft noch"), std::string::npos) << laeuft_noch.koerper;

    ASSERT_EQ(anfrage(l.port, "POST", "/befehl", "menue \"Kavolind beenden\"").status, 200);
    auto z = zustand();
    EXPECT_TRUE(z["zustand"]["programm"]["beendet"].get<bool>());
    EXPECT_FALSE(z["statusitem"].get<bool>());
    EXPECT_EQ(anfrage(l.port, "POST", "/befehl", "menue \"Hinweis vorführen\"").status, 400);

    const auto neu = anfrage(l.port, "POST", "/befehl", "kavolind-start");
    ASSERT_EQ(neu.status, 200) << neu.koerper;
    z = zustand();
    EXPECT_FALSE(z["zustand"]["programm"]["beendet"].get<bool>());
    EXPECT_TRUE(z["statusitem"].get<bool>());
    EXPECT_FALSE(z["zustand"]["programm"]["menue"].empty());
    EXPECT_EQ(zaehle("Gestartet"), 2u);
    // The lock reaches the new program once; the old one is gone.
    for (const char* b : {"sperren", "warte 10s", "entsperren", "warte 10s"})
        ASSERT_EQ(anfrage(l.port, "POST", "/befehl", b).status, 200) << b;
    EXPECT_EQ(zaehle("Bildschirm gesperrt"), 1u);
    EXPECT_EQ(zaehle("Gespeichert (Sperren)"), 1u);
    // The page's script replays it.
    EXPECT_NE(l.server->skript_text().find("kavolind-start"), std::string::npos);
}

TEST(WebServer, SkriptUndFehlerlisteWachsenNichtOhneGrenze) {
    sim::web::Aufzeichnung a;
    a.kopf = "# k\n";
    const std::string zeile = "fenster-neu com.apple.Safari \"" + std::string(3000, 'x') + "\" 0 0 10 10";
    ffi::Dauer t{};
    for (int i = 0; i < 2000; ++i) {
        a.aufnehmen(1s, zeile, t += 2s);
    }
    a.ende = t + 5s;
    const auto text = a.text();
    EXPECT_LE(text.size(), sim::web::MAX_AUFZEICHNUNG + 200);
    EXPECT_GE(text.size(), sim::web::MAX_AUFZEICHNUNG / 2);
    EXPECT_NE(text.find("# Die Aufzeichnung endet hier"), std::string::npos);
    EXPECT_FALSE(text.ends_with("warte 5s\n")) << text.substr(text.size() - 200);

    LiveLauf l;
    for (std::size_t i = 0; i < sim::Skript::MAX_FEHLER + 20; ++i) ASSERT_EQ(anfrage(l.port, "POST", "/befehl", "fliegen").status, 400);
    EXPECT_EQ(l.skript->fehler().size(), sim::Skript::MAX_FEHLER + 1);
}

TEST(WebServer, SkriptDerSeiteWartetZwischenDenBefehlen) {
    sim::web::Aufzeichnung a;
    a.kopf = "# k\n";
    a.befehle = {{2s, "sperren"}, {0s, "verwuerfeln 3"}, {1500ms, "entsperren"}};
    a.zuletzt = 10s;
    a.ende = 12250ms;
    EXPECT_EQ(a.text(), "# k\nwarte 2s\nsperren\nverwuerfeln 3\nwarte 1500ms\nentsperren\nwarte 2250ms\n");
}

}  // namespace
