// The readers and the whole-recording measure on files that change or lie under them, at
// the level of the signal layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "signal/measure.h"
#include "signal/name_says.h"
#include "signal/recording.h"
#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"

namespace tvx::test {
namespace {

bool has_note(const signal::Measurement& m, const std::string& text) {
    for (const std::string& n : m.notes)
        if (n.find(text) != std::string::npos) return true;
    return false;
}

// A file cut to half after it was opened, as by a writer that truncates it: the figures
// are of what was read, and say so; read by one thread and in pieces on several.
TEST(Reader, AFileThatShrinksWhileReadCountsWhatWasRead) {
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        Scratch scratch;
        gen::Am am;
        am.depth = 0.5;
        am.repeat = 8;  // 9.6 M samples: enough for pieces of their own
        const std::string path = scratch.path("cut.cu8");
        gen::write(am, "cu8", path);
        signal::Recording rec = signal::open_recording({path, "", am.rate});
        const std::uint64_t total = *rec.samples->info().total;
        ASSERT_EQ(total, 9'600'000u);
        std::filesystem::resize_file(path, total);  // half of the samples' bytes
        const signal::Measurement m =
            signal::measure(*rec.samples, {std::nullopt, std::nullopt, std::nullopt, threads},
                            [](std::uint64_t, std::optional<std::uint64_t>) {});
        EXPECT_EQ(m.samples, total / 2);
        EXPECT_TRUE(has_note(m, "the file shrank while it was read"))
            << testing::PrintToString(m.notes);
        EXPECT_NEAR((m.envelope.e_max - m.envelope.e_car) / m.envelope.e_car * 100, 50, 0.5);
    }
}

// What names say of when a recording began.
TEST(Reader, StartTimesFromNames) {
    constexpr double start = 1798725785;  // 2026-12-31 14:03:05 UTC
    EXPECT_EQ(signal::read_name("/x/gqrx_20261231_140305_7100000_1800000_fc.raw").start_utc_s,
              start);
    EXPECT_EQ(signal::read_name("SDRSharp_20261231_140305Z_7100000Hz_IQ.wav").start_utc_s, start);
    // Local time without its Z says nothing of UTC.
    EXPECT_FALSE(signal::read_name("SDRSharp_20261231_140305_7100000Hz_IQ.wav").start_utc_s);
}

}  // namespace
}  // namespace tvx::test
