// UTC times as recordings and logs write them, and the monitor's time of each interval's
// end, on a clock the test sets.
#include "monitor/wall_time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "signal/utc.h"

namespace tvx::test {
namespace {

TEST(Utc, ReadAndWrittenAsIso8601) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2026-12-31T14:03:05.120Z", 1798725785.12},
        {"2028-02-29T00:00:00Z", 1835395200},  // a leap day
        {"2026-02-29T00:00:00Z", std::nullopt},
        {"2026-12-31T24:00:00Z", std::nullopt},
        {"2026-12-31T14:03:05", std::nullopt},  // no zone: not UTC for sure
        {"2026-12-31T14:03:05+01:00", std::nullopt},
        {"2026-12-31T14:03:05.Z", std::nullopt},
        {"2026-12-31 14:03:05Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = signal::parse_utc(c.text);
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.seconds, 1e-6) << c.text;
        }
    }
    EXPECT_EQ(signal::utc_text(1798725785.12), "2026-12-31T14:03:05.120Z");
    EXPECT_EQ(signal::utc_text(1798761599.9996), "2027-01-01T00:00:00.000Z");  // rounds over
    EXPECT_EQ(signal::utc_text(0), "1970-01-01T00:00:00.000Z");
}

TEST(WallTime, FromTheRecordingsStartOrTheClockAtEachRead) {
    double now = 1798725785.0;
    const monitor::WallClock clock = [&] { return now; };

    signal::SourceInfo live;  // a pipe: no total known
    monitor::WallTime stream(live, clock);
    EXPECT_FALSE(stream.at(0.01));  // nothing read yet
    stream.read();
    now += 2.5;  // the clock goes on; the slices of that read keep its time
    EXPECT_EQ(stream.at(1.0), 1798725785.0);
    stream.read();
    EXPECT_EQ(stream.at(1.01), 1798725787.5);

    signal::SourceInfo dated;
    dated.total = 1000;
    dated.start_utc_s = 1798725700.25;
    monitor::WallTime recording(dated, clock);
    recording.read();
    EXPECT_EQ(recording.at(3.5), 1798725703.75);  // not the clock: the recording's own time

    signal::SourceInfo file;
    file.total = 1000;
    monitor::WallTime undated(file, clock);
    undated.read();
    EXPECT_FALSE(undated.at(1.0));
}

}  // namespace
}  // namespace tvx::test
