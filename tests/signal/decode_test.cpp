// The raw decoders against the values each format means, byte by byte: every 8-bit value,
// the 16-bit edges, complex and real, and what stands at full scale.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "signal/raw_reader.h"

namespace tvx::test {
namespace {

using signal::Layout;
using signal::Sample;

struct Expected {
    std::vector<unsigned char> bytes;
    std::vector<Sample> samples;
    std::uint64_t clipped = 0;
};

// Every byte value in both parts, in a count that is no multiple of a vector's width.
Expected every_byte(bool is_signed, bool complex) {
    Expected e;
    for (unsigned b = 0; b < 256; ++b)
        for (const unsigned other : {b, 255 - b, 128u}) {
            const auto value = [&](unsigned x) {
                return is_signed ? static_cast<float>(static_cast<signed char>(x)) / 128.0f
                                 : (static_cast<float>(x) - 127.5f) / 127.5f;
            };
            const auto full = [&](unsigned x) {
                return is_signed ? x == 0x80 || x == 0x7f : x == 0 || x == 255;
            };
            e.bytes.push_back(static_cast<unsigned char>(b));
            if (complex) e.bytes.push_back(static_cast<unsigned char>(other));
            e.samples.emplace_back(value(b), complex ? value(other) : 0.0f);
            e.clipped += full(b) || (complex && full(other));
        }
    return e;
}

Expected sixteen_bit(bool complex) {
    const std::int16_t values[] = {-32768, -32767, -1, 0, 1, 12345, 32766, 32767, -20000};
    Expected e;
    for (const std::int16_t re : values)
        for (const std::int16_t im : values) {
            // The machines this builds on are little-endian.
            const auto put = [&](std::int16_t x) {
                unsigned char b[2];
                std::memcpy(b, &x, 2);
                e.bytes.insert(e.bytes.end(), b, b + 2);
            };
            put(re);
            if (complex) put(im);
            e.samples.emplace_back(static_cast<float>(re) / 32768.0f,
                                   complex ? static_cast<float>(im) / 32768.0f : 0.0f);
            const auto full = [](std::int16_t x) { return x == -32768 || x == 32767; };
            e.clipped += full(re) || (complex && full(im));
        }
    return e;
}

TEST(Decode, EachFormatGivesTheValuesItMeans) {
    struct Case {
        const char* name;
        Layout layout;
        Expected expected;
    };
    const Case cases[] = {
        {"cu8", *signal::raw_format_layout("cu8"), every_byte(false, true)},
        {"cs8", *signal::raw_format_layout("cs8"), every_byte(true, true)},
        {"ru8", *signal::sigmf_layout("ru8"), every_byte(false, false)},
        {"ri8", *signal::sigmf_layout("ri8"), every_byte(true, false)},
        {"cs16", *signal::raw_format_layout("cs16"), sixteen_bit(true)},
        {"ri16_le", *signal::sigmf_layout("ri16_le"), sixteen_bit(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = c.expected.samples.size();
        ASSERT_EQ(c.expected.bytes.size(), n * c.layout.sample_bytes());
        std::vector<Sample> out(n, Sample(9, 9));
        signal::Seen seen;
        signal::decode(c.layout, c.expected.bytes.data(), n, out.data(), 0, seen);
        EXPECT_EQ(seen.samples, n);
        EXPECT_EQ(seen.clipped, c.expected.clipped);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(out[i].real(), c.expected.samples[i].real()) << i;
            ASSERT_EQ(out[i].imag(), c.expected.samples[i].imag()) << i;
        }
    }
}

}  // namespace
}  // namespace tvx::test
