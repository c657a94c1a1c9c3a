// The restore engine's scenario tests on the program stage: the report's lines, and the helpers
// to save, restore and change the world between turns.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "layout.h"
#include "log.h"
#include "mac.h"
#include "restore.h"
#include "restore_job.h"
#include "sim/prozess.h"
#include "snapshot.h"
#include "testwelt.h"
#include "zustand.h"

namespace restore_test {

using json = nlohmann::json;

// A restore test: the program stage with a bare main loop (tests/mac.h), KAVOLIND_TRAGEN unset,
// a report sink.
struct Buehne {
    testmac::Mac mac;
    std::vector<std::string> zeilen;

    explicit Buehne(sim::Welt w = testmac::baue(), std::uint64_t seed = 1) : mac(std::move(w), seed) {
        ::unsetenv("KAVOLIND_TRAGEN");
    }
    ~Buehne() { ::unsetenv("KAVOLIND_TRAGEN"); }

    std::string seed() const { return fmt::format("Seed {}", mac.rt->seed()); }

    json schnappschuss() {
        json s;
        mac.ausfuehren([&] { s = snapshot::take("test"); });
        return s;
    }
    // Saves the present world as `layout.json`.
    json sichern() {
        json s = schnappschuss();
        std::filesystem::create_directories(layout::support_dir());
        auto r = layout::write(layout::layout_path(), s);
        EXPECT_TRUE(r) << r.error();
        return s;
    }
    restore::Zeilen senke() {
        return [this](const std::string& z) { zeilen.push_back(z); };
    }
    restore::Report lauf(const json& saved) {
        restore::Report r;
        mac.ausfuehren([&] { r = restore::run(saved, senke()); }, std::chrono::minutes(30));
        return r;
    }
    void wiederherstellen(std::string grund = "manuell", std::optional<std::string> profil = std::nullopt,
                          bool apps = true) {
        mac.ausfuehren([&] { do_restore(grund, profil, apps); });
        auto r = mac.rt->laufe_bis([] { return !BUSY.load(); }, std::chrono::minutes(30));
        ASSERT_TRUE(r) << r.error();
    }
    // Changes the world between turns.
    template <class F>
    void welt(F&& f) {
        std::lock_guard lk(sim::Welt::sperre());
        f(mac.welt);
    }
    sim::Fenster fenster(std::uint32_t nr) {
        std::lock_guard lk(sim::Welt::sperre());
        auto* f = mac.welt.fenster_nr(nr);
        return f ? *f : sim::Fenster{};
    }
    std::string log_text() { return testwelt::protokoll_lesen(); }
    std::size_t zeilen_mit(std::string_view teil) const {
        return static_cast<std::size_t>(
            std::ranges::count_if(zeilen, [&](const std::string& z) { return z.find(teil) != std::string::npos; }));
    }
};

}  // namespace restore_test
