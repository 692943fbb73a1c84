/*
 * Makes amplitude-modulated radio signals with chosen disturbances and writes them as raw samples,
 * SigMF pairs, sound files or scope traces; it also writes swept spectra and tar archives.
 * generate() computes samples from their index in the recording, taking the wanted modulation from
 * modulation() and adding echo, spur, fading, noise and the rest in a fixed order. The
 * single-signal writers pull its output block by block through in_blocks(), while write_band()
 * sums several stations and adds noise of its own. The sweep writers make no samples: they work
 * out levels from spectral lines. Am::e_max, e_min and e_car give envelope levels from the same
 * settings, so a change to a shape in modulation() must be matched there.
 */
#include "tests/signal/am_gen.h"

#include <archive.h>
#include <archive_entry.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>

namespace tvx::gen {

namespace {

using cd = std::complex<double>;
constexpr double two_pi = 2 * std::numbers::pi;

// The phase 2 pi f t of sample i, kept small so that long recordings lose no precision.
double phase(double hz, double rate, std::uint64_t i) {
    // Only the fraction of a cycle is kept: 1000 Hz at 48000 samples/s gives 1.5 cycles at sample
    // 72, so the result is pi.
    const double cycles = hz / rate * static_cast<double>(i);
    return two_pi * (cycles - std::floor(cycles));
}

// The tone's phase, wandering where it drifts or wows.
double tone_phase(const Am& am, std::uint64_t i) {
    const double t = static_cast<double>(i) / am.rate;
    double th = phase(am.tone_hz, am.rate, i) + 0.3;
    // The slope of this term is 2 pi drift_hz t / seconds, so the tone has moved by exactly
    // drift_hz when the recording ends. Adding drift to the frequency inside phase() instead would
    // move it twice as far.
    if (am.drift_hz != 0) th += std::numbers::pi * am.drift_hz / am.seconds * t * t;
    // Dividing by the wow rate makes wow_hz the peak frequency deviation, whatever the rate.
    // wow_rate_hz must therefore be non-zero when wow_hz is.
    if (am.wow_hz != 0)
        th += am.wow_hz / am.wow_rate_hz * std::sin(phase(am.wow_rate_hz, am.rate, i));
    return th;
}

// The tone's depth at sample i: keyed, or going to depth_end.
double tone_depth(const Am& am, std::uint64_t i) {
    const double t = static_cast<double>(i) / am.rate;
    if (am.on_s > 0) {
        // Keyed with 5 ms edges, as a line-up tone's key clicks are kept out of the band.
        const double edge = am.key_edge_s;
        // Position within the current on-off cycle; each cycle starts with the tone on.
        const double into = std::fmod(t, am.on_s + am.off_s);
        if (into >= am.on_s) return 0;
        // Distance to the nearer end of the burst, in edge lengths, so one expression shapes both
        // rise and fall. With an edge of 5 ms, 2.5 ms into the burst gives 0.5 and half the depth.
        // An edge of 0 gives 1, which skips the shaping and avoids a division by zero.
        const double from_edge = edge > 0 ? std::min(into, am.on_s - into) / edge : 1;
        if (from_edge < 1) return am.depth * (1 - std::cos(std::numbers::pi * from_edge)) / 2;
    }
    // Linear in time: from 0.2 to 0.8 over 10 s, the depth at 5 s is 0.5.
    if (am.depth_end) return am.depth + (*am.depth_end - am.depth) * t / am.seconds;
    return am.depth;
}

// A number from 0 to 1 for sample i, the same whichever block it is made in.
double uniform_at(std::uint64_t seed, std::uint64_t i) {
    // Hashing the index rather than drawing from a generator leaves no state to carry from block
    // to block. The steps are the SplitMix64 mixer, in unsigned arithmetic that may wrap.
    std::uint64_t z = seed * 0x9e3779b97f4a7c15ULL + i + 1;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2 to the
    // 53rd. The result can be 0 but never 1.
    return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
}

// The modulation as a multiple of the carrier, complex where the sidebands are unequal.
cd modulation(const Am& am, std::uint64_t i) {
    const double th = tone_phase(am, i);
    switch (am.shape) {
        case Am::Shape::tone:
            return 1 + tone_depth(am, i) * std::cos(th);
        case Am::Shape::asymmetric: {
            // The second harmonic lifts crest and trough alike. For positive 1.2 and negative 0.8,
            // a1 is 1 and a2 is 0.2: the crest is 1 + 1 + 0.2 = 2.2 and the trough 1 - 1 + 0.2 =
            // 0.2. These are the extremes, as e_max() and e_min() take them, while four times |a2|
            // does not exceed a1.
            const double a1 = (am.positive + am.negative) / 2, a2 = (am.positive - am.negative) / 2;
            return 1 + a1 * std::cos(th) + a2 * std::cos(2 * th);
        }
        case Am::Shape::overmodulated:
            // Clipped at zero, as a transmitter cut off in the troughs; the folding shape below
            // lets the value go negative, which reverses the carrier's phase.
            return std::max(0.0, 1 + am.depth * std::cos(th));
        case Am::Shape::sidebands: {
            // Levels relative to the carrier, as amplitudes. Equal sidebands at -12 dBc are about
            // 0.251 each and add up to an ordinary tone of depth 0.502; unequal ones leave an
            // imaginary part, which is phase modulation.
            const double l = std::pow(10, am.lsb_dbc / 20), u = std::pow(10, am.usb_dbc / 20);
            return 1.0 + l * std::polar(1.0, -th) + u * std::polar(1.0, th);
        }
        case Am::Shape::speech: {
            // Four tones of nearly equal strength at frequencies no one of which is the rest's
            // fundamental: no single component stands out.
            constexpr double hz[] = {317, 1123, 2711, 523};
            // The levels add up to 0.54, so the envelope stays at or above 0.46 and never reaches
            // zero.
            constexpr double level[] = {0.15, 0.14, 0.13, 0.12};
            double v = 1;
            for (int k = 0; k < 4; ++k) v += level[k] * std::cos(phase(hz[k], am.rate, i) + k);
            return v;
        }
        case Am::Shape::none:
            return 1;
        case Am::Shape::programme: {
            constexpr double hz[] = {330, 870, 1610, 2790, 4430};
            double v = 1;
            // A fifth of the depth for each tone, so that even with all in step the sum stays
            // within am.depth.
            for (int k = 0; k < 5; ++k) v += am.depth / 5 * std::cos(phase(hz[k], am.rate, i) + k);
            return v;
        }
        case Am::Shape::two_tones:
        case Am::Shape::folding:
            return 1 + am.depth * std::cos(th);
        case Am::Shape::noise_like: {
            // Near-Gaussian by their number; no two share a period short against a second.
            constexpr int count = 48;
            double v = 0;
            for (int k = 0; k < count; ++k)
                v += std::cos(phase(150 + 66.0 * k + 0.3 * k * k, am.rate, i) + 0.7 * k * k);
            // The sum of 48 unit cosines has an rms of sqrt(24), about 4.9. Dividing by four times
            // that makes the modulation's rms a quarter of am.depth, so am.depth is reached at
            // four times the rms, and rare peaks may go beyond it. e_max() and e_min() therefore
            // scan for the real extremes.
            return 1 + am.depth / (4 * std::sqrt(count / 2.0)) * v;
        }
    }
    return 1;
}

// Rounds halves away from zero, and clamps before the cast so that an overdriven sample saturates
// instead of wrapping.
std::int64_t clamp_round(double v, double lo, double hi) {
    return static_cast<std::int64_t>(std::clamp(std::round(v), lo, hi));
}

// Appends a value's bytes in the host's order, or reversed for big_endian. The output is thus
// little-endian by default on a little-endian host.
template <typename T>
void put(std::string& out, T v, bool big_endian = false) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    if (big_endian) std::reverse(b, b + sizeof(T));
    out.append(reinterpret_cast<const char*>(b), sizeof(T));
}

// One value in a raw or SigMF layout.
void encode(std::string& out, double v, const std::string& type, bool big_endian) {
    if (type == "u8") {
        // Full scale maps to 0 and 255, with zero at 127.5, between two codes; it rounds to 128.
        out.push_back(static_cast<char>(clamp_round(v * 127.5 + 127.5, 0, 255)));
    } else if (type == "i8") {
        out.push_back(static_cast<char>(clamp_round(v * 128, -128, 127)));
    } else if (type == "i16") {
        // Scaling by 32768 puts +1.0 one step past the largest code, so it is clamped to 32767,
        // while -1.0 fits exactly.
        put(out, static_cast<std::int16_t>(clamp_round(v * 32768, -32768, 32767)), big_endian);
    } else if (type == "f32") {
        put(out, static_cast<float>(v), big_endian);
    } else {
        throw std::invalid_argument("no such value type: " + type);
    }
}

// Calls each() with consecutive blocks covering am.count() samples, the last one possibly shorter.
// The vector is reused, so each() must copy what it wants to keep. generate() seeds its noise from
// a block's first index, so changing the block size changes the noise in the written files.
template <typename Each>
void in_blocks(const Am& am, Each each) {
    std::vector<cd> block;
    constexpr std::size_t size = 1 << 16;
    for (std::uint64_t first = 0; first < am.count(); first += size) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, am.count() - first));
        generate(am, first, n, block);
        each(block);
    }
}

void write_raw(const Am& am, const std::string& path, const std::string& type, bool big_endian,
               bool complex) {
    std::ofstream file(path, am.first > 0 ? std::ios::binary | std::ios::app : std::ios::binary);
    std::string bytes;
    in_blocks(am, [&](const std::vector<cd>& block) {
        for (const cd& s : block) {
            encode(bytes, s.real(), type, big_endian);
            if (complex) encode(bytes, s.imag(), type, big_endian);
        }
        // Repeating holds the encoded recording in memory, so am.repeat suits short ones.
        if (am.repeat > 1) return;  // kept whole, to be written again and again
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.clear();
    });
    // Runs not at all for a repeat of 0 or 1, whose blocks are already written, and otherwise
    // repeat times: for 3, i goes 1, 2, 3.
    for (std::uint64_t i = 1; i < am.repeat + (am.repeat > 1 ? 1 : 0); ++i)
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

// The RIFF size and the data chunk's size set to 0, the chunks left where they are.
void unwrite_sizes(const std::string& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    char head[12];
    file.read(head, sizeof head);
    if (!file || std::memcmp(head, "RIFF", 4) != 0)
        throw std::runtime_error("sizes_unwritten is for WAV: " + path);
    const char zero[4] = {};
    // Bytes 4 to 7 hold the RIFF size; the chunks start at byte 12, after the WAVE tag.
    file.seekp(4).write(zero, 4);
    std::streamoff at = 12;
    char chunk[8];
    while (file.seekg(at).read(chunk, sizeof chunk)) {
        if (std::memcmp(chunk, "data", 4) == 0) {
            file.seekp(at + 4).write(zero, 4);
            return;
        }
        // Assembled byte by byte because RIFF sizes are little-endian whatever the host.
        std::uint32_t size = 0;
        for (int k = 0; k < 4; ++k)
            size |= static_cast<std::uint32_t>(static_cast<unsigned char>(chunk[4 + k])) << (8 * k);
        // Chunks of odd length are followed by a pad byte that their size leaves out. A 16-byte
        // chunk at 12 leads to 12 + 8 + 16 = 36, and a 17-byte one to 38.
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error("no data chunk in " + path);
}

void write_sound(const Am& am, const std::string& path, int format) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(am.rate);
    info.channels = am.real ? 1 : 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(std::string("cannot write ") + path + ": " + sf_strerror(nullptr));
    if (am.auxi_hz) {
        // Start and stop times left 0; the centre frequency after them.
        unsigned char auxi[164] = {};
        const auto hz = static_cast<std::uint32_t>(*am.auxi_hz);
        // Little-endian, at byte 32: the two times before it take 16 bytes each.
        for (int k = 0; k < 4; ++k) auxi[32 + k] = static_cast<unsigned char>(hz >> (8 * k));
        SF_CHUNK_INFO chunk{};
        std::memcpy(chunk.id, "auxi", 4);
        chunk.id_size = 4;
        chunk.datalen = sizeof auxi;
        chunk.data = auxi;
        // libsndfile wants extra chunks set before any audio is written, so this comes ahead of
        // the blocks.
        if (sf_set_chunk(file, &chunk) != SF_ERR_NO_ERROR)
            throw std::runtime_error("cannot write the auxi chunk of " + path);
    }
    std::vector<float> frames;
    in_blocks(am, [&](const std::vector<cd>& block) {
        if (am.repeat <= 1) frames.clear();  // else kept whole, to be written again and again
        for (const cd& s : block) {
            frames.push_back(static_cast<float>(s.real()));
            if (!am.real) frames.push_back(static_cast<float>(s.imag()));
        }
        if (am.repeat <= 1)
            sf_writef_float(file, frames.data(), static_cast<sf_count_t>(block.size()));
    });
    for (std::uint64_t i = 0; am.repeat > 1 && i < am.repeat; ++i)
        sf_writef_float(file, frames.data(),
                        static_cast<sf_count_t>(frames.size() / (am.real ? 1 : 2)));
    sf_close(file);
    // Only after sf_close(), which puts the final sizes in the header and would overwrite the
    // zeros. The format must be one whose file starts with RIFF, or unwrite_sizes() throws.
    if (am.sizes_unwritten) unwrite_sizes(path);
}

// A scope trace as text, in one of the layouts instruments write.
void write_trace(const Am& am, const std::string& format, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) throw std::runtime_error("cannot write " + path);
    const double start = -0.5 * am.seconds;  // the trigger in the middle
    const auto points = static_cast<unsigned long long>(am.count());
    if (format == "numbered")
        std::fprintf(file, "X,CH1,Start,Increment,\nSequence,Volt,%.9e,%.9e,\n", start,
                     1 / am.rate);
    else if (format != "settings")
        std::fprintf(file, "Model,TEST SCOPE\nTime (s),CH1 (V)\n");
    // Each setting a name, a value and a unit, on the first lines beside the trace.
    std::vector<std::string> settings(8);
    // Each settings entry holds three commas, as does the filler for later rows, so time and level
    // land in the fourth and fifth columns on every row.
    char text[96];
    std::snprintf(text, sizeof text, "Record Length,%llu,Points,", points);
    settings[0] = text;
    std::snprintf(text, sizeof text, "Sample Interval,%.9e,s,", 1 / am.rate);
    settings[1] = text;
    std::snprintf(text, sizeof text, "Trigger Point,%llu,Samples,", points / 2);
    settings[2] = text;
    settings[3] = ",,,";
    settings[4] = "Source,CH1,,";
    settings[5] = "Vertical Units,V,,";
    settings[6] = "Vertical Scale,0.5,,";
    settings[7] = "Horizontal Units,s,,";
    // The envelope as a detector gives it: the magnitude of the complex signal.
    Am as_made = am;
    // With real set, generate() would return only the real part, and its magnitude would be the
    // rectified carrier instead of the envelope.
    if (format == "envelope") as_made.real = false;
    // done lives in the lambda and counts on across blocks; it gives both the row number and the
    // time.
    in_blocks(as_made, [&, done = std::uint64_t{0}](const std::vector<cd>& block) mutable {
        for (const cd& s : block) {
            const double t = static_cast<double>(done) / am.rate;
            const double level = format == "envelope" ? std::abs(s) : s.real();
            if (format == "numbered") {
                std::fprintf(file, "%llu,%.6f,\n", static_cast<unsigned long long>(done), level);
            } else if (format == "settings") {
                std::fputs(done < settings.size() ? settings[done].c_str() : ",,,", file);
                std::fprintf(file, "%.9e,%.6f\n", start + t, level);
            } else {
                std::fprintf(file, "%.9e,%.6f\n", t, level);
            }
            ++done;
        }
    });
    std::fclose(file);
}

}  // namespace

namespace {

// The highest or lowest point of the modulation over the recording, sample by sample.
double extreme(const Am& am, bool highest) {
    // Starting values beyond any sample, so the first one replaces them. The scan costs one
    // modulation() call per sample, and leaves out noise, fading, hum and echoes.
    double best = highest ? -1e300 : 1e300;
    for (std::uint64_t i = 0; i < am.count(); ++i) {
        // Follows what generate() sends: the tones' offset of 0.5 must stay the same in both, or
        // the peaks would fall elsewhere.
        double v = modulation(am, am.first + i).real();
        for (const Tone& t : am.tones)
            v += t.depth * std::cos(phase(t.hz, am.rate, am.first + i) + 0.5);
        best = highest ? std::max(best, v) : std::min(best, v);
    }
    return am.amplitude * best;
}

}  // namespace

// The envelope's highest level, without disturbances. Where several components meet, it is
// searched for by extreme(); for a single tone it follows from the depth: amplitude 0.5 and depth
// 0.8 give 0.9.
double Am::e_max() const {
    if (shape == Shape::two_tones || shape == Shape::noise_like || shape == Shape::speech)
        return extreme(*this, true);
    switch (shape) {
        case Shape::tone:
        case Shape::overmodulated:
        case Shape::folding:
            return amplitude * (1 + depth);
        case Shape::asymmetric:
            return amplitude * (1 + positive);
        default:
            return amplitude;
    }
}

// The counterpart of e_max(): amplitude 0.5 and depth 0.8 give 0.1. Folding stops at 0, since an
// envelope that passes through zero has its lowest magnitude there.
double Am::e_min() const {
    if (shape == Shape::two_tones || shape == Shape::noise_like || shape == Shape::speech)
        return std::max(0.0, extreme(*this, false));
    switch (shape) {
        case Shape::tone:
            return amplitude * (1 - depth);
        case Shape::folding:
            return amplitude * std::max(0.0, 1 - depth);
        case Shape::overmodulated:
            return 0;
        case Shape::asymmetric:
            return amplitude * (1 - negative);
        default:
            return amplitude;
    }
}

// The envelope's mean, which equals the unmodulated amplitude except where clipped troughs shift
// it.
double Am::e_car() const {
    if (shape == Shape::overmodulated && depth > 1) {
        // The mean of max(0, 1 + m cos): the trough cut away raises it.
        const double edge = std::acos(-1 / depth);
        // The integral of 1 + m cos from 0 to the angle where it reaches zero, over pi. For m = 2
        // that angle is 2.094, and the mean is (2.094 + 1.732) / pi = 1.218 times the amplitude.
        return amplitude * (edge + depth * std::sin(edge)) / std::numbers::pi;
    }
    return amplitude;
}

// Fills out with n samples starting at first, counted from am.first. Apart from the noise, a
// sample depends only on its index, so blocks join without a seam. The noise is seeded from first:
// the same call repeats it exactly, but cutting the recording into other blocks changes it.
void generate(const Am& am, std::uint64_t first, std::size_t n, std::vector<cd>& out) {
    out.resize(n);
    std::mt19937_64 random(am.seed * 1000003 + first);
    std::normal_distribution<double> normal(0, 1);
    const double carrier_power = am.amplitude * am.amplitude / (am.real ? 2 : 1);
    // A real signal's noise spreads over 0 to half the rate, a complex one's over the rate.
    const double band = am.real ? am.rate / 2 : am.rate;
    // channel_cnr_db wins over cnr_db when both are set. It states the noise within 2 *
    // channel_hz, so the total is scaled up to the whole band: a complex signal at 48000 samples/s
    // with channel_hz 5000 gets 4.8 times the power. cnr_db counts all the noise: amplitude 0.5,
    // complex, at 20 dB gives an rms of 0.05.
    const double noise = am.channel_cnr_db
                             ? std::sqrt(carrier_power / std::pow(10, *am.channel_cnr_db / 10) *
                                         band / (2 * am.channel_hz))
                         : am.cnr_db ? std::sqrt(carrier_power / std::pow(10, *am.cnr_db / 10))
                                     : 0;  // rms
    // The station as sent, at sample i of the whole.
    const auto faded = [&](std::uint64_t i) {
        // Swings smoothly between 1 and the fade's bottom, starting at 1; 6 dB goes down to about
        // 0.5.
        return 1 - (1 - std::pow(10, -am.fade_db / 20)) *
                       (1 - std::cos(phase(am.fade_hz, am.rate, i))) / 2;
    };
    const auto direct = [&](std::uint64_t i) {
        cd m = modulation(am, i);
        // Takes the loss from the constant term alone and leaves the sidebands whole, as in
        // selective fading. With the carrier at 0.5 and depth 0.8, the troughs reach -0.3.
        if (am.fade_carrier_only && am.fade_db > 0) m -= 1 - faded(i);
        for (const Tone& t : am.tones) m += t.depth * std::cos(phase(t.hz, am.rate, i) + 0.5);
        if (am.hum_depth != 0) m += am.hum_depth * std::cos(phase(am.hum_hz, am.rate, i) + 0.3);
        // The phase turns follow the additions above so that they rotate the finished envelope
        // without changing its magnitude.
        if (am.ipm_rad != 0) m *= std::polar(1.0, am.ipm_rad * std::sin(tone_phase(am, i)));
        // With the left channel alone, the sum and difference are both m - 1. The phase carries
        // the difference while the magnitude stays m: m = 1.5 gives atan2(0.5, 1.5), about 0.32
        // rad.
        if (am.stereo_left) m *= std::polar(1.0, std::atan2(m.real() - 1, m.real()));
        const double t = static_cast<double>(i) / am.rate;
        // Drift in Hz per second integrates to t squared over 2. The jump's extra cycles count
        // from jump_s, so the frequency steps but the phase stays continuous.
        const double moved_cycles =
            am.drift_hz_s * t * t / 2 + (t > am.jump_s ? am.jump_hz * (t - am.jump_s) : 0);
        double moved = two_pi * (moved_cycles - std::floor(moved_cycles));
        if (am.lo_wobble_rad > 0)
            moved += am.lo_wobble_rad * std::sin(phase(am.lo_wobble_hz, am.rate, i));
        if (am.wander_rad > 0) {
            constexpr double hz[] = {0.7, 1.9, 4.3, 9.1, 17.3, 31.7};
            double norm = 0;
            // The sines' amplitudes fall as 1/f, so slow wandering dominates. Dividing by the root
            // of this sum, with the factor 2 for a sine's mean square, makes wander_rad the rms of
            // the total.
            for (const double f : hz) norm += 1 / (f * f);
            for (std::size_t j = 0; j < 6; ++j)
                moved += am.wander_rad * std::sqrt(2 / norm) / hz[j] *
                         std::sin(phase(hz[j], am.rate, i) + 1.7 * static_cast<double>(j));
        }
        return am.amplitude * m * std::polar(1.0, phase(am.carrier_hz, am.rate, i) + 0.7 + moved);
    };
    for (std::size_t k = 0; k < n; ++k) {
        std::uint64_t i = am.first + first + k;
        // Skips ahead in the signal to imitate lost samples. At 48000 samples/s with 100 dropped
        // every second, output 47999 takes sample 47999 and output 48000 takes 48100. Everything
        // below uses the skipped index, so time jumps too.
        if (am.drop_every_s > 0)
            i += am.drop_samples *
                 static_cast<std::uint64_t>(static_cast<double>(i) / (am.drop_every_s * am.rate));
        const double t = static_cast<double>(i) / am.rate;
        cd s = direct(i);
        // Nothing arrives by the echo path before its delay has passed. The added phase cancels
        // the carrier's turn during the delay, so echo->phase is the angle between the two
        // carriers whatever the delay.
        if (am.echo && i >= am.echo->delay_samples) {
            const double delay = static_cast<double>(am.echo->delay_samples);
            s += am.echo->amplitude *
                 std::polar(1.0, am.echo->phase + two_pi * am.carrier_hz * delay / am.rate) *
                 direct(i - am.echo->delay_samples);
        }
        if (am.spur)
            s += am.amplitude * std::pow(10, am.spur->level_dbc / 20) *
                 std::polar(1.0, phase(am.carrier_hz + am.spur->offset_hz, am.rate, i) + 0.2);
        // Mirrors what has been summed so far, at negated frequencies; the neighbour is added
        // afterwards and gets no image.
        if (am.image_db) s += std::pow(10, *am.image_db / 20) * std::conj(s);
        if (am.neighbour) {
            const Neighbour& nb = *am.neighbour;
            const double level = am.amplitude * std::pow(10, nb.level_db / 20) *
                                 (1 + nb.depth * std::cos(phase(nb.tone_hz, am.rate, i)));
            s += level * std::polar(1.0, phase(am.carrier_hz + nb.offset_hz, am.rate, i) + 1.1);
        }
        // A constant value at first, then a linear rise from zero. With rise_s at 0 the second
        // branch is never taken, so there is no division by zero.
        if (t < am.flat_s) {
            s = cd(0.31, -0.17);
        } else if (t - am.flat_s < am.rise_s) {
            s *= (t - am.flat_s) / am.rise_s;
        }
        // Applied before the noise, so the carrier-to-noise ratio falls with the fade.
        if (am.fade_db > 0 && !am.fade_carrier_only) s *= faded(i);
        if (am.real) {
            s = s.real() + (noise > 0 ? noise * normal(random) : 0.0);
        } else {
            s += cd(am.dc, 0.3 * am.dc);
            if (noise > 0) s += cd(normal(random), normal(random)) * (noise / std::sqrt(2.0));
        }
        // Replaces the sample after noise and offset, so the written value is exact; in a complex
        // signal only Q is replaced. An index that falls in a dropped run is never met.
        if (am.glitch_at && i == *am.glitch_at)
            s = am.real ? cd(am.glitch_value, 0) : cd(s.real(), am.glitch_value);
        // Each sample has a chance of clicks_per_s / rate, so clicks_per_s is an average. The next
        // seed gives the angle, keeping it independent of whether there is a click.
        if (am.clicks_per_s > 0 && uniform_at(am.seed, i) < am.clicks_per_s / am.rate)
            s += std::polar(am.click_level, two_pi * uniform_at(am.seed + 1, i));
        out[k] = s;
    }
}

// Picks the writer by format name and throws for an unknown one. Most formats take real or complex
// from am.real; SigMF takes it from its datatype.
void write(const Am& am, const std::string& format, const std::string& path) {
    const bool complex = !am.real;
    if (format == "cu8") return write_raw(am, path, "u8", false, complex);
    if (format == "cs8") return write_raw(am, path, "i8", false, complex);
    if (format == "cs16") return write_raw(am, path, "i16", false, complex);
    if (format == "cf32") return write_raw(am, path, "f32", false, complex);
    if (format == "wav16") return write_sound(am, path, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    if (format == "wav8") return write_sound(am, path, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    if (format == "wavf") return write_sound(am, path, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    if (format == "rf64") return write_sound(am, path, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
    if (format == "w64") return write_sound(am, path, SF_FORMAT_W64 | SF_FORMAT_FLOAT);
    if (format.rfind("sigmf:", 0) == 0) {
        const std::string datatype = format.substr(6);
        const bool is_complex = datatype[0] == 'c';
        // "ci16_le" gives "i16". Without an underscore, as in "cu8", find() returns npos and the
        // length runs to the end, giving "u8".
        std::string type = datatype.substr(1, datatype.find('_') - 1);
        const bool big = datatype.size() > 3 && datatype.substr(datatype.size() - 3) == "_be";
        write_raw(am, path + ".sigmf-data", type, big, is_complex);
        std::ofstream meta(path + ".sigmf-meta");
        meta << "{\n  \"global\": {\n    \"core:datatype\": \"" << datatype
             << "\",\n    \"core:sample_rate\": " << am.rate
             << ",\n    \"core:version\": \"1.0.0\"\n  },\n"
             << "  \"captures\": [{\"core:sample_start\": 0, \"core:frequency\": 7100000"
             << (am.datetime.empty() ? "" : ", \"core:datetime\": \"" + am.datetime + "\"")
             << "}],\n"
             << "  \"annotations\": []\n}\n";
        return;
    }
    if (format == "scope" || format == "numbered" || format == "settings" || format == "envelope")
        return write_trace(am, format, path);
    throw std::invalid_argument("no such format: " + format);
}

// One station as it enters the band's sum: at the band's rate and length, complex, and without
// noise or offset, which write_band() adds once for all. Multiplying the seed by 131 keeps
// stations below that index apart from those of a band with the next seed.
Am Band::station(std::size_t i) const {
    Am am = stations.at(i);
    am.rate = rate;
    am.seconds = seconds;
    am.seed = seed * 131 + i;
    am.cnr_db.reset();
    am.channel_cnr_db.reset();
    am.dc = 0;
    am.real = false;
    am.first = 0;
    am.repeat = 1;
    return am;
}

void write_band(const Band& band, const std::string& format, const std::string& path) {
    const std::string type = format == "cu8"    ? "u8"
                             : format == "cs8"  ? "i8"
                             : format == "cs16" ? "i16"
                             : format == "cf32" ? "f32"
                                                : "";
    if (type.empty()) throw std::invalid_argument("no such band format: " + format);
    std::vector<Am> each;
    for (std::size_t i = 0; i < band.stations.size(); ++i) each.push_back(band.station(i));
    std::ofstream file(path, std::ios::binary);
    // A single generator for the whole file, drawn from outside the workers, so the noise does not
    // depend on the number of threads.
    std::mt19937_64 random(band.seed);
    std::normal_distribution<double> normal(0, band.noise_rms / std::sqrt(2.0));
    const auto count = static_cast<std::uint64_t>(band.rate * band.seconds);
    constexpr std::size_t size = 1 << 16;
    std::vector<cd> sum;
    std::string bytes;
    for (std::uint64_t first = 0; first < count; first += size) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, count - first));
        sum.assign(n, cd(band.dc, 0.3 * band.dc));
        // The stations on a few threads, each adding up its share: a band of dozens of
        // stations at megasamples a second takes seconds on one.
        const std::size_t threads =
            std::min<std::size_t>(each.size(), std::max(1u, std::thread::hardware_concurrency()));
        // Each worker adds into a sum of its own, so no lock is needed. Worker w takes every
        // threads-th station: with 7 stations and 3 threads, the first takes 0, 3 and 6. With no
        // stations there are no workers, and only offset and noise are written.
        std::vector<std::vector<cd>> sums(threads, std::vector<cd>(n));
        std::vector<std::thread> workers;
        for (std::size_t w = 0; w < threads; ++w)
            workers.emplace_back([&, w] {
                std::vector<cd> mine;
                for (std::size_t i = w; i < each.size(); i += threads) {
                    generate(each[i], first, n, mine);
                    for (std::size_t k = 0; k < n; ++k) sums[w][k] += mine[k];
                }
            });
        for (std::thread& t : workers) t.join();
        for (const std::vector<cd>& part : sums)
            for (std::size_t k = 0; k < n; ++k) sum[k] += part[k];
        bytes.clear();
        for (cd s : sum) {
            if (band.noise_rms > 0) s += cd(normal(random), normal(random));
            encode(bytes, s.real(), type, false);
            encode(bytes, s.imag(), type, false);
        }
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (!file) throw std::runtime_error("cannot write " + path);
}

namespace {

// The trace's level at f, in dBm: the carrier and its sidebands through the filter.
double sweep_dbm(const Sweep& s, double f) {
    // Turns the resolution bandwidth, the filter's full width at half power, into a Gaussian's
    // sigma: 100 Hz gives about 42.5, and a line is 3 dB down 50 Hz away.
    const double sigma = s.rbw_hz / (2 * std::sqrt(2 * std::log(2.0)));
    struct Line {
        double hz, mw;
    };
    std::vector<Line> lines = {
        {s.centre_hz, std::pow(10, s.carrier_dbm / 10)},
        {s.centre_hz - s.tone_hz, std::pow(10, (s.carrier_dbm + s.lsb_dbc) / 10)},
        {s.centre_hz + s.tone_hz, std::pow(10, (s.carrier_dbm + s.usb_dbc) / 10)}};
    for (const Sweep::Line& l : s.lines)
        lines.push_back({s.centre_hz + l.offset_hz, std::pow(10, (s.carrier_dbm + l.dbc) / 10)});
    // Powers are added in milliwatts, not dB: a line at the floor's own level reads 3 dB above it.
    // Starting from the floor also keeps the logarithm's argument above zero.
    double mw = std::pow(10, s.floor_dbm / 10);
    for (const Line& l : lines)
        mw += l.mw * std::exp(-(f - l.hz) * (f - l.hz) / (2 * sigma * sigma));
    return 10 * std::log10(mw);
}

}  // namespace

// Writes the header as given, so it must bring its own line ends, then one frequency and level per
// row. Linear levels are powers or amplitudes: -20 dBm becomes 0.01 or 0.1.
void write_sweep(const Sweep& s, const std::string& path, const std::string& header) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) throw std::runtime_error("cannot write " + path);
    std::fputs(header.c_str(), file);
    for (std::size_t k = 0; k < s.points; ++k) {
        const double f = s.start_hz + static_cast<double>(k) * s.step_hz;
        const double db = sweep_dbm(s, f);
        if (s.levels == Sweep::Levels::db)
            std::fprintf(file, "%.3f,%.4f\n", f, db);
        else
            std::fprintf(file, "%.3f,%.6e\n", f,
                         std::pow(10, db / (s.levels == Sweep::Levels::power ? 10 : 20)));
    }
    std::fclose(file);
}

// Writes each sweep as hops rows in the layout of rtl_power: date, time, lowest and highest
// frequency, step, sample count, then the levels. The rows of one sweep share a time, and sweeps
// are 5 s apart until the seconds wrap after twelve.
void write_rtl_power(const std::vector<Sweep>& sweeps, std::size_t hops, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) throw std::runtime_error("cannot write " + path);
    for (std::size_t n = 0; n < sweeps.size(); ++n) {
        const Sweep& s = sweeps[n];
        for (std::size_t h = 0; h < hops; ++h) {
            // Multiplying before dividing spreads the remainder and makes each row start where the
            // last ended: 10 points in 3 hops give 0-3, 3-6 and 6-10.
            const std::size_t first = s.points * h / hops, last = s.points * (h + 1) / hops;
            const double low = s.start_hz + static_cast<double>(first) * s.step_hz;
            std::fprintf(file, "2026-12-31, 14:03:%02u, %.0f, %.0f, %.2f, 100",
                         static_cast<unsigned>(n * 5 % 60), low,
                         low + static_cast<double>(last - first) * s.step_hz, s.step_hz);
            for (std::size_t k = first; k < last; ++k)
                std::fprintf(file, ", %.2f",
                             sweep_dbm(s, s.start_hz + static_cast<double>(k) * s.step_hz));
            std::fputs("\n", file);
        }
    }
    std::fclose(file);
}

// Packs files into a tar, each pair giving the name inside the archive and then the path to read
// from.
void write_archive(const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& files) {
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write " + path);
    for (const auto& [inside, outside] : files) {
        std::ifstream in(outside, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, inside.c_str());
        // The size stands in the tar header, ahead of the data, so the file is read whole first to
        // learn it.
        archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_write_header(a, entry);
        archive_write_data(a, bytes.data(), bytes.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

}  // namespace tvx::gen
