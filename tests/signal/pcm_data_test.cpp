// PCM WAV's data chunk through the raw decoders: the same samples as libsndfile gives, in
// every container and encoding taken that way, wherever the chunk lies and whatever its
// header claims.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "signal/raw_reader.h"
#include "signal/wav_reader.h"
#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"

namespace tvx::test {
namespace {

using signal::Sample;

std::vector<Sample> read_all(signal::SampleSource& source) {
    std::vector<Sample> all, block(5000);
    while (const std::size_t n = source.read(block.data(), block.size()))
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
    return all;
}

// What libsndfile itself reads, as the reader handed it on before.
std::vector<Sample> by_libsndfile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!file) return {};
    std::vector<float> frames(4096 * static_cast<std::size_t>(info.channels));
    std::vector<Sample> all;
    sf_count_t n;
    while ((n = sf_readf_float(file, frames.data(), 4096)) > 0)
        for (sf_count_t i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(i * info.channels);
            all.emplace_back(frames[at], info.channels == 2 ? frames[at + 1] : 0.0f);
        }
    sf_close(file);
    return all;
}

void expect_same(const std::string& path) {
    const std::vector<Sample> theirs = by_libsndfile(path);
    auto source = signal::open_sound_file(path);
    EXPECT_NE(dynamic_cast<signal::RawReader*>(source.get()), nullptr) << "read by libsndfile";
    const std::vector<Sample> ours = read_all(*source);
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], theirs[i]) << i;
    EXPECT_EQ(source->info().total, ours.size());
    // A piece from the middle, as a thread of its own reads it.
    auto piece = source->range(1000, 300);
    ASSERT_NE(piece, nullptr);
    const std::vector<Sample> part = read_all(*piece);
    ASSERT_EQ(part.size(), 300u);
    for (std::size_t i = 0; i < part.size(); ++i) ASSERT_EQ(part[i], theirs[1000 + i]) << i;
}

TEST(PcmData, TheSamplesLibsndfileGivesInEachContainer) {
    gen::Am am;
    am.rate = 48000;
    am.seconds = 0.25;
    am.depth = 0.9;
    am.amplitude = 0.999;  // some samples at full scale
    gen::Am real = am;
    real.carrier_hz = 10000;
    real.real = true;
    struct Case {
        const char* format;
        const gen::Am& am;
    };
    for (const Case& c : {Case{"wav16", am}, Case{"wavf", am}, Case{"rf64", am}, Case{"w64", am},
                          Case{"wav16", real}, Case{"wavf", real}}) {
        SCOPED_TRACE(std::string(c.format) + (c.am.real ? " real" : ""));
        Scratch scratch;
        const std::string path = scratch.path("a.wav");
        gen::write(c.am, c.format, path);
        expect_same(path);
    }
}

std::string le(std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
    return s;
}

// A chunk of its own before the data, and a data chunk that claims more than the file
// holds (a recording cut short): the samples are found where they are, and only those.
TEST(PcmData, AChunkBeforeTheDataAndADataSizeThatLies) {
    std::string samples;
    for (int i = 0; i < 3001; ++i) samples += le(static_cast<std::uint32_t>(i * 7 - 9000), 2);
    for (const bool lies : {false, true}) {
        SCOPED_TRACE(lies);
        const std::string fmt = "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(96000, 4) +
                                le(96000 * 4, 4) + le(4, 2) + le(16, 2);
        const std::string junk = "junk" + le(6, 4) + "abcdef";
        const auto size = static_cast<std::uint32_t>(samples.size());
        const std::string data = "data" + le(lies ? size * 3 : size, 4) + samples;
        const std::string body = "WAVE" + fmt + junk + data;
        Scratch scratch;
        const std::string path = scratch.path("a.wav");
        std::ofstream(path, std::ios::binary)
            << "RIFF" << le(static_cast<std::uint32_t>(body.size()), 4) << body;
        expect_same(path);
        auto source = signal::open_sound_file(path);
        EXPECT_EQ(read_all(*source).size(), 1500u);  // the odd half sample is no frame
    }
}

}  // namespace
}  // namespace tvx::test
