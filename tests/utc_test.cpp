// UTC times as recordings and logs write them.
#include "signal/utc.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace tvx::test
