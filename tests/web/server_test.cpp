// The live page's server alone, with the whole program behind it on the three-display desk in
// wall-clock mode: requests from elsewhere (wrong Host or Origin), oversized and malformed
// bodies, unknown and forbidden commands, garbage bytes and a thousand reconnecting event
// streams are refused or survived, and none of them changes the simulated Mac or the program.
#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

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
        skript.emplace(welt.welt, ui, bedienung, *rt, [] { programmstart::starten({"Kavolind"}); });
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

TEST(WebServer, SkriptDerSeiteWartetZwischenDenBefehlen) {
    sim::web::Aufzeichnung a;
    a.kopf = "# k\n";
    a.befehle = {{2s, "sperren"}, {0s, "verwuerfeln 3"}, {1500ms, "entsperren"}};
    a.zuletzt = 10s;
    a.ende = 12250ms;
    EXPECT_EQ(a.text(), "# k\nwarte 2s\nsperren\nverwuerfeln 3\nwarte 1500ms\nentsperren\nwarte 2250ms\n");
}

}  // namespace
