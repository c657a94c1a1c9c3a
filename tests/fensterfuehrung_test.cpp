// The restore where the system gets in its way: Stage Manager keeping windows off stage, title
// bars that hold buttons and tabs, a stale accessibility permission. On the simulated Mac, on
// virtual time; each checks the world afterwards.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "freigabe.h"
#include "restore.h"
#include "restore_buehne.h"
#include "status.h"

using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

using restore_test::Buehne;

const json* fenster_im(const json& snap, std::uint32_t nummer) {
    for (const json& f : snap["windows"])
        if (f["id"] == nummer) return &f;
    return nullptr;
}

std::size_t vorkommen(const std::string& text, std::string_view teil) {
    std::size_t n = 0;
    for (auto i = text.find(teil); i != std::string::npos; i = text.find(teil, i + 1)) ++n;
    return n;
}

// Stage Manager on: Safari is off stage, the window list shows its window as a thumbnail. It is
// saved with its real frame, put back when it moved, and never counted as not open; the log
// says once that Stage Manager is on.
TEST(Fensterfuehrung, StageManagerFensterNebenDerBuehneBleibenImLayout) {
    auto s = testmac::szenario();
    s["stage_manager"] = true;
    Buehne b(testmac::baue(s));
    const json saved = b.sichern();
    const json* safari = fenster_im(saved, 201);
    ASSERT_TRUE(safari) << "das Fenster neben der Bühne fehlt im Layout, " << b.seed();
    EXPECT_EQ((*safari)["bounds"], snapshot::rect_json(CGRect{1600, 100, 1000, 700}));
    EXPECT_EQ((*safari)["onscreen"], true);
    const json* alt = fenster_im(saved, 105);
    ASSERT_TRUE(alt);
    EXPECT_EQ((*alt)["onscreen"], false) << "ein minimiertes Fenster bleibt nicht auf dem Schirm";

    b.welt([](sim::Welt& w) { w.fenster_nr(201)->bounds = CGRect{1700, 200, 900, 600}; });
    b.wiederherstellen();
    EXPECT_EQ(b.fenster(201).bounds, (CGRect{1600, 100, 1000, 700})) << b.seed();
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: 1 Fenster zurückgesetzt", now_hm()));
    EXPECT_EQ(vorkommen(b.log_text(), "Stage Manager ist an: Fenster neben der Bühne werden über die Bedienungshilfen gelesen"), 1u)
        << b.log_text();
}

// Carrying on the only display: the press goes to a free place of the window's own title bar,
// never on a toolbar button or a tab; with no such place the window is not carried and named.
TEST(Fensterfuehrung, TragenNurAnDerFreienTitelleiste) {
    struct Fall {
        const char* name;
        json leiste;        // "title_bar" of Mail's window 101 (100, 100, 800×600)
        bool getragen;
        const char* zeile;  // the report line of window 101
    };
    const Fall faelle[] = {
        {"frei nur in der Mitte", {{"drag", {{300, 500}}}}, true, "OK  Mail – Posteingang → UUID-L #1"},
        {"rechts des Zoomknopfs nur Tabs", {{"tabs_from", 60}}, false,
         "ERR Mail – Posteingang: Tragen nicht möglich: Titelleiste nicht greifbar"},
        {"Knöpfe und Tabs, nirgends frei", {{"drag", {{0, 7}}}, {"tabs_from", 200}}, false,
         "ERR Mail – Posteingang: Tragen nicht möglich: Titelleiste nicht greifbar"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        auto s = testmac::szenario();
        s["displays"].erase(1);
        s["apps"].erase(1);
        s["apps"][2]["windows"][0]["bounds"] = {{"x", 1100}, {"y", 800}, {"w", 300}, {"h", 80}};
        s["apps"][0]["windows"][0]["title_bar"] = f.leiste;
        Buehne b(testmac::baue(s));
        b.sichern();
        std::size_t fenster_vorher = 0;
        b.welt([&](sim::Welt& w) {
            w.fenster_nr(101)->desktop = 13;
            fenster_vorher = w.fenster.size();
        });
        b.wiederherstellen();
        EXPECT_EQ(b.fenster(101).desktop, f.getragen ? 11 : 13) << b.seed();
        EXPECT_EQ(b.fenster(101).bounds, (CGRect{100, 100, 800, 600})) << b.seed();
        EXPECT_EQ(b.mac.bedienung.protokoll.getragen > 0, f.getragen) << b.seed();
        b.welt([&](sim::Welt& w) { EXPECT_EQ(w.fenster.size(), fenster_vorher) << "kein Tab herausgezogen"; });
        EXPECT_NE(b.log_text().find("  " + std::string(f.zeile) + "\n"), std::string::npos) << b.log_text();
        EXPECT_FALSE(b.mac.bedienung.knopf_unten);
        if (!f.getragen) {
            bool gedrueckt = false;
            for (const auto& e : b.mac.bedienung.protokoll.ereignisse)
                gedrueckt = gedrueckt || e.ereignis.typ == ffi::cg::kCGEventLeftMouseDown;
            EXPECT_FALSE(gedrueckt) << "ohne freie Stelle wird nicht gedrückt";
        }
    }
}

// A stale permission (trusted, yet accessibility fails and keys are dropped), from the start or
// coming during the restore: the restore stops within seconds and says what to do, instead of
// retrying for two minutes and blaming the shortcut.
TEST(Fensterfuehrung, VeralteteFreigabeWirdSofortGenannt) {
    struct Fall {
        const char* name;
        bool ueber_den_auftrag;             // do_restore, else restore::run alone
        std::optional<ffi::Dauer> ab;       // the fault from this moment on, else from the start
    };
    const Fall faelle[] = {
        {"beim Auftrag", true, std::nullopt},
        {"im Lauf", false, std::nullopt},
        {"während des Laufs", false, 300ms},
    };
    const std::string meldung(ax::FREIGABE_ERNEUERN);
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        Buehne b;
        const json saved = b.sichern();
        b.welt([](sim::Welt& w) { w.fenster_nr(102)->desktop = 13; });
        const auto start = b.mac.zeit();
        if (f.ab)
            b.mac.rt->planen_in(*f.ab, [&b] {
                std::lock_guard lk(sim::Welt::sperre());
                b.mac.bedienung.stoerungen.vertrauen_veraltet = true;
            });
        else
            b.mac.bedienung.stoerungen.vertrauen_veraltet = true;
        if (f.ueber_den_auftrag) {
            b.wiederherstellen();
            EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: {}", now_hm(), meldung));
        } else {
            const restore::Report r = b.lauf(saved);
            EXPECT_EQ(r.abort_reason, meldung);
            EXPECT_EQ(r.n_fail, 1u);
            EXPECT_EQ(b.zeilen_mit("Wechsel reagiert noch nicht"), 0u);
            EXPECT_EQ(b.zeilen_mit("Ctrl+Pfeil"), 0u);
        }
        EXPECT_LT(b.mac.zeit() - start, 10s) << b.seed();
        EXPECT_EQ(b.fenster(102).desktop, 13);
    }
}

}  // namespace
