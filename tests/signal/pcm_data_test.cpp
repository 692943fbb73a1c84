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

// Sizes its writer never filled in (killed before it came back to them): the samples the
// file holds, read raw from a file and by libsndfile from a pipe, with a note that says so;
// the figures the generator was asked for.
TEST(PcmData, SizesNeverFilledInAreReadToTheEnd) {
    gen::Am am;
    am.rate = 48000;
    am.seconds = 0.5;
    am.carrier_hz = 6000;
    am.depth = 0.7;
    am.sizes_unwritten = true;
    Scratch scratch;
    const std::string path = scratch.path("killed.wav");
    gen::write(am, "wav16", path);
    std::vector<std::string> notes;
    auto source = signal::open_sound_file(path, &notes);
    EXPECT_NE(dynamic_cast<signal::RawReader*>(source.get()), nullptr) << "read by libsndfile";
    EXPECT_EQ(read_all(*source).size(), am.count());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0],
              "the WAV's header says 0 samples (never finished?): read the 24000 "
              "samples the file holds");
    const Ran file = tovrix(scratch, {"measure", "--json", path});
    const Ran piped =
        tovrix_piped(scratch, {"measure", "--json", "--format", "wav", "-"}, slurp(path));
    for (const Ran& r : {file, piped}) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\"samples\":24000,"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\"positive\":69.99"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("header says 0 samples (never finished?)"), std::string::npos)
            << r.err;
    }
}

// A data size that ends before the file does: kept where a chunk follows it; named where
// the bytes after it are no chunk (a size wrapped past 4 GiB, short by more than a whole
// number of 4 GiB); read on where it is short by a whole number of 4 GiB, which the file
// is here only to the chunk walk (its length told).
TEST(PcmData, ADataSizeThatEndsBeforeTheFile) {
    std::string samples;
    for (int i = 0; i < 8000; ++i) samples += le(static_cast<std::uint32_t>(i * 5 - 7000), 2);
    const std::string fmt = "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(96000, 4) +
                            le(96000 * 4, 4) + le(4, 2) + le(16, 2);
    const std::string list = "LIST" + le(4, 4) + "INFO";
    struct Case {
        const char* what;
        std::uint32_t size;
        std::string after;
        std::size_t read;
        const char* note;  // a part of it; "" for none
    };
    const Case cases[] = {
        {"a chunk after the data", 16000, list, 4000, ""},
        {"a quarter of what follows", 4000, "", 1000,
         "the WAV's data size (1000 samples) ends before the file does, and the 12000 bytes "
         "after it are no chunk"},
        {"a padding byte", 15999, "", 3999, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = "WAVE" + fmt + "data" + le(c.size, 4) + samples + c.after;
        Scratch scratch;
        const std::string path = scratch.path("a.wav");
        std::ofstream(path, std::ios::binary)
            << "RIFF" << le(static_cast<std::uint32_t>(body.size()), 4) << body;
        std::vector<std::string> notes;
        auto source = signal::open_sound_file(path, &notes);
        EXPECT_EQ(read_all(*source).size(), c.read);
        if (*c.note == 0) {
            EXPECT_TRUE(notes.empty()) << notes.front();
        } else {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
        }
    }
    // Short by 4 GiB: the header of a 4 GiB + 16 kB file, and where its samples begin.
    const std::string head = "RIFF" + le(0, 4) + "WAVE" + fmt + "data" + le(16000, 4);
    const signal::ReadAt read_at = [&](std::uint64_t at, unsigned char* to, std::size_t n) {
        const std::size_t got = at < head.size() ? std::min(n, head.size() - at) : 0;
        std::memcpy(to, head.data() + at, got);
        return got;
    };
    const std::optional<signal::DataChunk> data = signal::find_data_chunk(read_at);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->first, head.size());
    const std::uint64_t wrapped = std::uint64_t{1} << 32;
    const signal::DataSpan span = signal::data_span(*data, head.size() + 16000 + wrapped, read_at);
    EXPECT_EQ(span.bytes, 16000 + wrapped);
    ASSERT_TRUE(span.note);
    EXPECT_NE(span.note->find("ends 1 x 4 GiB before the file does (a 32-bit size wrapped past "
                              "4 GiB): read the 1073745824 samples the file holds"),
              std::string::npos)
        << *span.note;
}

}  // namespace
}  // namespace tvx::test
