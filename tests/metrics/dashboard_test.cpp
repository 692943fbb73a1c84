// The shipped Grafana dashboard as Grafana's model has it, and asking only for series that
// the monitor's page has (a renamed metric would leave a panel empty without a word).
#include "tests/metrics/dashboard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "metrics/monitor_metrics.h"

namespace tvx::test {
namespace {

TEST(Dashboard, IsGrafanasModelAndAsksOnlyForTheMonitorsSeries) {
    const nlohmann::json d = dashboard();
    ASSERT_TRUE(d.is_object());
    EXPECT_TRUE(d["title"].is_string());
    EXPECT_TRUE(d["uid"].is_string());
    EXPECT_TRUE(d["schemaVersion"].is_number_integer());
    EXPECT_TRUE(d["time"]["from"].is_string());
    EXPECT_EQ(d["__inputs"][0]["pluginId"], "prometheus");

    // Every series the page can hold, the watchdog's alarms included.
    metrics::MonitorMetrics m("x", 60, "1");
    signal::Slice s;
    s.carrier = true;
    s.end_s = 0.01;
    s.tone_hz = 1000;
    s.cnr_db = 40;
    m.add_slice(s);
    monitor::Frame f;
    f.add(s);
    f.carrier_shift_percent = 0;
    m.add_interval(f);
    m.set_watch({0, 0, {{"overmodulation", false}}, 0});
    std::set<std::string> series = {"up"};
    std::istringstream page(m.page());
    for (std::string line; std::getline(page, line);)
        if (line.rfind("# TYPE ", 0) == 0) series.insert(line.substr(7, line.find(' ', 7) - 7));

    // The metric names in a query: tovrix_ and what follows of [a-z_], and up.
    const auto names_in = [](const std::string& expr) {
        std::vector<std::string> out;
        for (std::size_t at = expr.find("tovrix_"); at != std::string::npos;
             at = expr.find("tovrix_", at + 1)) {
            const std::size_t end = expr.find_first_not_of("abcdefghijklmnopqrstuvwxyz_", at);
            out.push_back(expr.substr(at, end - at));
            at = end == std::string::npos ? expr.size() - 1 : end;
        }
        if (expr.rfind("up{", 0) == 0) out.push_back("up");
        return out;
    };
    std::set<int> ids;
    bool repeated = false;
    for (const nlohmann::json& p : d["panels"]) {
        SCOPED_TRACE(p.dump().substr(0, 80));
        EXPECT_TRUE(ids.insert(p["id"].get<int>()).second) << "two panels of one id";
        const auto& g = p["gridPos"];
        EXPECT_LE(g["x"].get<int>() + g["w"].get<int>(), 24);
        EXPECT_GT(g["h"].get<int>(), 0);
        if (p["type"] == "row") {
            repeated = repeated || p.value("repeat", "") == "name";
            continue;
        }
        EXPECT_TRUE(p["type"] == "timeseries" || p["type"] == "stat");
        ASSERT_FALSE(p["targets"].empty());
        for (const nlohmann::json& t : p["targets"]) {
            const std::string expr = t["expr"];
            EXPECT_NE(expr.find("name=\"$name\""), std::string::npos) << expr;
            const std::vector<std::string> names = names_in(expr);
            for (const std::string& n : names) EXPECT_TRUE(series.count(n)) << n << " in " << expr;
            EXPECT_FALSE(names.empty()) << expr;
        }
    }
    EXPECT_TRUE(repeated) << "no row repeated for each transmitter";
    EXPECT_EQ(d["templating"]["list"][0]["name"], "name");
}

}  // namespace
}  // namespace tvx::test
