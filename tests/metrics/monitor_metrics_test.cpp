// The monitor's figures as the page shows them, fed slices and intervals as the lines fold
// them, on a virtual clock for the health.
#include "metrics/monitor_metrics.h"

#include <gtest/gtest.h>

#include <string>

namespace tvx::metrics {
namespace {

using Clock = MonitorMetrics::Clock;
using namespace std::chrono_literals;

signal::Slice slice(double end_s, std::optional<double> negative, double positive = 50) {
    signal::Slice s;
    s.end_s = end_s;
    s.carrier = negative.has_value();
    if (s.carrier) {
        s.negative = *negative;
        s.positive = positive;
        s.carrier_hz = 25e3;
        s.carrier_dbfs = -12.5;
        s.cnr_db = 41;
        s.tone_hz = 400;
    }
    return s;
}

// The sample line of a series on the page, or "" where it has none.
std::string line_of(const std::string& page, const std::string& series) {
    const auto at = page.find("\n" + series + "{");
    if (at == std::string::npos) return "";
    return page.substr(at + 1, page.find('\n', at + 1) - at - 1);
}

TEST(MonitorMetrics, CountsTheSecondsWithoutCarrierAndShowsTheWatchdogsState) {
    const auto t0 = Clock::time_point{};
    MonitorMetrics m("WXYZ", 60, "1.0.0", t0);
    // Eight slices, the sixth without a carrier.
    const std::optional<double> negative[] = {50, 100, 99.6, 90, 99.5, std::nullopt, 100, 60};
    const double positive[] = {50, 126, 130, 90, 125, 0, 110, 60};
    monitor::Frame f;
    for (int i = 0; i < 8; ++i) {
        const signal::Slice s = slice((i + 1) * 0.01, negative[i], positive[i]);
        m.add_slice(s, t0 + i * 10ms);
        f.add(s);
    }
    m.add_interval(f);
    const std::string page = m.page();
    const std::pair<const char*, const char*> lines[] = {
        {"tovrix_negative_flashes_total", "{name=\"WXYZ\"} 0"},
        {"tovrix_positive_flashes_total", "{name=\"WXYZ\"} 0"},
        {"tovrix_signal_seconds_total", "{name=\"WXYZ\"} 0.08"},
        {"tovrix_no_carrier_seconds_total", "{name=\"WXYZ\"} 0.01"},
        {"tovrix_modulation_negative_percent", "{name=\"WXYZ\"} 100"},
        {"tovrix_carrier_frequency_hz", "{name=\"WXYZ\"} 25000"},
        {"tovrix_build_info", "{name=\"WXYZ\",version=\"1.0.0\"} 1"},
    };
    for (const auto& [series, rest] : lines)
        EXPECT_EQ(line_of(page, series), std::string(series) + rest);
    // No alarms until the watchdog gives them; then each as a series of its own, with its
    // flashes and carrier shift.
    EXPECT_EQ(line_of(page, "tovrix_alarm_active"), "");
    EXPECT_EQ(line_of(page, "tovrix_carrier_shift_percent"), "");
    m.set_watch({7, 2, {{"overmodulation", true}, {"carrier-loss", false}}, -6.5});
    const std::string watched = m.page();
    EXPECT_NE(watched.find("tovrix_alarm_active{name=\"WXYZ\",alarm=\"overmodulation\"} 1\n"
                           "tovrix_alarm_active{name=\"WXYZ\",alarm=\"carrier-loss\"} 0\n"),
              std::string::npos);
    EXPECT_EQ(line_of(watched, "tovrix_negative_flashes_total"),
              "tovrix_negative_flashes_total{name=\"WXYZ\"} 7");
    EXPECT_EQ(line_of(watched, "tovrix_positive_flashes_total"),
              "tovrix_positive_flashes_total{name=\"WXYZ\"} 2");
    EXPECT_EQ(line_of(watched, "tovrix_carrier_shift_percent"),
              "tovrix_carrier_shift_percent{name=\"WXYZ\"} -6.5");
}

TEST(MonitorMetrics, PeaksOverTheWindowAndNoCarrierFiguresWithoutACarrier) {
    MonitorMetrics m("x", 3, "1");
    const auto interval = [&](double end_s, std::optional<double> negative, double positive) {
        monitor::Frame f;
        const signal::Slice s = slice(end_s, negative, positive);
        m.add_slice(s);
        f.add(s);
        m.add_interval(f);
    };
    interval(1, 95, 120);
    interval(2, 40, 45);
    interval(3, 30, 35);
    std::string page = m.page();
    EXPECT_EQ(line_of(page, "tovrix_modulation_negative_peak_percent"),
              "tovrix_modulation_negative_peak_percent{name=\"x\"} 95");
    EXPECT_EQ(line_of(page, "tovrix_modulation_positive_peak_percent"),
              "tovrix_modulation_positive_peak_percent{name=\"x\"} 120");
    EXPECT_EQ(line_of(page, "tovrix_modulation_negative_percent"),
              "tovrix_modulation_negative_percent{name=\"x\"} 30");
    interval(4, 20, 25);  // the first interval has left the 3 s window
    page = m.page();
    EXPECT_EQ(line_of(page, "tovrix_modulation_negative_peak_percent"),
              "tovrix_modulation_negative_peak_percent{name=\"x\"} 40");
    // The carrier gone: its figures leave the page (a gap in the graph, not a stale value).
    interval(5, std::nullopt, 0);
    page = m.page();
    for (const char* gone :
         {"tovrix_modulation_negative_percent", "tovrix_carrier_dbfs",
          "tovrix_carrier_frequency_hz", "tovrix_carrier_to_noise_db", "tovrix_tone_hz"}) {
        EXPECT_EQ(line_of(page, gone), "") << gone;
        EXPECT_EQ(page.find(std::string("# TYPE ") + gone + " "), std::string::npos);
    }
    EXPECT_NE(line_of(page, "tovrix_modulation_negative_peak_percent"), "");
    EXPECT_NE(line_of(page, "tovrix_no_carrier_seconds_total"), "");
}

TEST(MonitorMetrics, HealthyUntilTenSecondsWithoutSignalByTheWallClock) {
    const auto t0 = Clock::time_point{} + 100s;
    MonitorMetrics m("x", 60, "1", t0);
    EXPECT_TRUE(m.healthy(t0 + 9999ms));  // a monitor waiting for its first sample
    EXPECT_FALSE(m.healthy(t0 + 10s));
    m.add_slice(slice(0.01, 50), t0 + 20s);
    EXPECT_TRUE(m.healthy(t0 + 29s));
    EXPECT_FALSE(m.healthy(t0 + 30s));
    EXPECT_EQ(m.unhealthy_text(t0 + 32500ms), "no signal for 12 s");
}

}  // namespace
}  // namespace tvx::metrics
