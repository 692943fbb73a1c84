// The tests' recording generator on the command line, for the shell tests and the bench:
//   tovrix_gen FORMAT PATH [rate=HZ] [seconds=S] [carrier=HZ] [amplitude=A] [tone=HZ]
//              [depth=M] [shape=tone|asymmetric|overmodulated|sidebands|speech|none]
//              [cnr=DB] [dc=A] [neighbour=1] [real=1] [seed=N] [repeat=N]
//              [shape=two_tones tone2=HZ depth2=M: the truth their sum] [shape=folding]
//              [channel_cnr=DB: in channel_bw=HZ each side of the carrier, 10000]
//              [neighbour_offset=HZ] [neighbour_level=DB]
//              [first=N: the part of a recording that starts at sample N, appended]
//              [auxi=HZ: a WAV's auxi chunk with this centre frequency]
//              [shape=programme] [tone2=HZ depth2=M: a tone of its own beside the shape's]
//              [spur=HZ spur_dbc=DB] [image=DB] [shape=noise_like]
//              [fade=DB fade_hz=HZ: the whole signal fading and back, 0.5 Hz]
//              [fade_carrier_only=1: only the carrier fades (selective fading)]
//              [unwritten=1: a WAV's sizes left 0] [glitch=N glitch_value=V: one value damaged]
//   tovrix_gen band:FORMAT PATH ... station=OFFSET_HZ,LEVEL_DB,SHAPE,TONE_HZ,DEPTH ...: a band
//              [,IMAGE_DB after a station: the receiver's mirror of it about 0 Hz]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tests/signal/am_gen.h"

namespace {

// Turns command-line words into a description of a signal and has the generator write it to a
// file. main takes FORMAT and PATH first; a FORMAT that begins with "band:" goes on to write_band,
// which gathers several stations in one Band, while any other fills a single Am. Both read the
// key=value words from left to right, so a word can depend on those before it, and both turn shape
// names into enum values here. The exit status is 0 once the file is written, 2 for words that are
// not accepted and 1 when the generator throws.
tvx::gen::Am::Shape shape_of(const std::string& value) {
    using S = tvx::gen::Am::Shape;
    // The names are tried from top to bottom. "tone" has no test of its own: it reaches the last
    // arm as the fallback, and so does a name that is not listed, so a misspelt shape gives a tone
    // and no error.
    return value == "asymmetric"      ? S::asymmetric
           : value == "overmodulated" ? S::overmodulated
           : value == "sidebands"     ? S::sidebands
           : value == "speech"        ? S::speech
           : value == "none"          ? S::none
           : value == "programme"     ? S::programme
           : value == "two_tones"     ? S::two_tones
           : value == "folding"       ? S::folding
           : value == "noise_like"    ? S::noise_like
                                      : S::tone;
}

// band:FORMAT PATH [rate=HZ] [seconds=S] [noise=RMS] [dc=A] [seed=N] [top=A: the
// amplitude at 0 dB] station=OFFSET_HZ,LEVEL_DB,SHAPE,TONE_HZ,DEPTH ...
int write_band(const std::string& format, const std::string& path, int argc, char** argv) {
    // Keys that are not given leave the Band's own defaults in place.
    tvx::gen::Band band;
    // The amplitude a station at 0 dB gets. It is applied while a station word is read, so top=
    // scales only the stations that come after it on the command line.
    double top = 0.2;
    // Words 1 and 2 are FORMAT and PATH, and main has made sure that both are there.
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
        // Stops at the first character that cannot belong to a number. For a station this yields
        // just the leading offset, which goes unused because that branch parses the text itself.
        const double v = std::atof(value.c_str());
        if (key == "rate") {
            band.rate = v;
        } else if (key == "seconds") {
            band.seconds = v;
        } else if (key == "noise") {
            band.noise_rms = v;
        } else if (key == "dc") {
            band.dc = v;
        } else if (key == "seed") {
            // The number has passed through a double, so whole seeds are exact up to 2^53.
            band.seed = static_cast<std::uint64_t>(v);
        } else if (key == "top") {
            top = v;
        } else if (key == "station") {
            // Room for the 31 characters the format below allows, and the terminating zero.
            char shape[32] = "";
            double offset = 0, level = 0, tone = 1000, depth = 0.5, image = 0;
            // sscanf returns how many fields it converted: "10000,-20,speech,800,0.5" gives 5, and
            // the same with ",-40" after it gives 6. The set [a-z_] ends the shape at the comma,
            // where %s would run on through the rest. A capital or a digit in the shape also ends
            // it, and the count then stays at 3 or less.
            const int read = std::sscanf(value.c_str(), "%lf,%lf,%31[a-z_],%lf,%lf,%lf", &offset,
                                         &level, shape, &tone, &depth, &image);
            if (read != 5 && read != 6) {
                std::fprintf(stderr, "tovrix_gen: station=OFFSET,DB,SHAPE,TONE,DEPTH: %s\n",
                             value.c_str());
                return 2;
            }
            tvx::gen::Am am;
            am.carrier_hz = offset;
            // Decibels to an amplitude ratio: with top at 0.2, a level of 0 gives 0.2 and a level
            // of -20 gives 0.02.
            am.amplitude = top * std::pow(10, level / 20);
            am.shape = shape_of(shape);
            am.tone_hz = tone;
            am.depth = depth;
            // A station word has room for one tone only, so the second is derived from it: TONE_HZ
            // of 1000 adds one at 2500 Hz with a depth of 0.3.
            if (am.shape == tvx::gen::Am::Shape::two_tones) am.tones.push_back({2.5 * tone, 0.3});
            // Set only when a sixth field was read; otherwise the Am keeps its default instead of
            // the 0 that image starts from.
            if (read == 6) am.image_db = image;
            band.stations.push_back(am);
        } else {
            // Returns before the generator is called, so a bad word anywhere in the list means no
            // band is written.
            std::fprintf(stderr, "tovrix_gen: unknown key for a band: %s\n", key.c_str());
            return 2;
        }
    }
    try {
        tvx::gen::write_band(band, format, path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tovrix_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace

// Parses the whole command line before it calls the generator, so a word refused late in the list
// leaves PATH untouched.
int main(int argc, char** argv) {
    // argc counts the program's name, so 3 means FORMAT and PATH alone, which writes an Am with
    // its defaults.
    if (argc < 3) {
        std::fprintf(stderr, "usage: tovrix_gen FORMAT PATH [key=value ...]\n");
        return 2;
    }
    // rfind with position 0 can match only at the start, which makes it a prefix test. substr(5)
    // drops the prefix: "band:cs16" is passed on as "cs16".
    if (std::string(argv[1]).rfind("band:", 0) == 0)
        return write_band(std::string(argv[1]).substr(5), argv[2], argc, argv);
    tvx::gen::Am am;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        // Has to come before the split: with npos, eq + 1 would wrap round to 0 and the whole word
        // would be taken as the value too.
        if (eq == std::string::npos) {
            std::fprintf(stderr, "tovrix_gen: not key=value: %s\n", arg.c_str());
            return 2;
        }
        const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
        // Text that does not start with a number gives 0. shape and datetime therefore read value,
        // not v. Switches such as real, unwritten and stereo_left are on for any v but 0.
        const double v = std::atof(value.c_str());
        // Order matters for keys that refine an earlier one. depth2 needs a tone2 before it and
        // sets the depth of the latest; spur_dbc needs spur; echo and echo_phase need echo_delay.
        // Without it they fall through to the unknown-key error. neighbour_offset and
        // neighbour_level work in either order, each keeping what the other set or filling in 40
        // kHz and -6 dB, but a later neighbour= puts both back to the defaults.
        if (key == "rate")
            am.rate = v;
        else if (key == "seconds")
            am.seconds = v;
        else if (key == "carrier")
            am.carrier_hz = v;
        else if (key == "amplitude")
            am.amplitude = v;
        else if (key == "tone")
            am.tone_hz = v;
        else if (key == "depth")
            am.depth = v;
        else if (key == "cnr")
            am.cnr_db = v;
        else if (key == "channel_cnr")
            am.channel_cnr_db = v;
        else if (key == "channel_bw")
            am.channel_hz = v;
        else if (key == "neighbour_offset")
            am.neighbour = tvx::gen::Neighbour{v, am.neighbour ? am.neighbour->level_db : -6.0};
        else if (key == "neighbour_level")
            am.neighbour = tvx::gen::Neighbour{am.neighbour ? am.neighbour->offset_hz : 40e3, v};
        else if (key == "dc")
            am.dc = v;
        else if (key == "neighbour")
            am.neighbour = tvx::gen::Neighbour{};
        else if (key == "real")
            am.real = v != 0;
        else if (key == "seed")
            am.seed = static_cast<std::uint64_t>(v);
        else if (key == "repeat")
            am.repeat = static_cast<std::uint64_t>(v);
        else if (key == "tone2")
            am.tones.push_back({v, 0.3});
        else if (key == "depth2" && !am.tones.empty())
            am.tones.back().depth = v;
        else if (key == "spur")
            am.spur = tvx::gen::Spur{v, am.spur ? am.spur->level_dbc : -58};
        else if (key == "spur_dbc" && am.spur)
            am.spur->level_dbc = v;
        else if (key == "image")
            am.image_db = v;
        else if (key == "echo_delay")
            am.echo = tvx::gen::Am::Echo{static_cast<std::uint64_t>(v),
                                         am.echo ? am.echo->amplitude : 0.5,
                                         am.echo ? am.echo->phase : 3.141592653589793};
        else if (key == "echo" && am.echo)
            am.echo->amplitude = v;
        else if (key == "echo_phase" && am.echo)
            am.echo->phase = v;
        else if (key == "auxi")
            am.auxi_hz = v;
        else if (key == "rise")
            am.rise_s = v;
        else if (key == "flat")
            am.flat_s = v;
        else if (key == "fade")
            am.fade_db = v;
        else if (key == "fade_hz")
            am.fade_hz = v;
        else if (key == "fade_carrier_only")
            am.fade_carrier_only = v != 0;
        else if (key == "drift")
            am.drift_hz = v;
        else if (key == "wow")
            am.wow_hz = v;
        else if (key == "wow_rate")
            am.wow_rate_hz = v;
        else if (key == "depth_end")
            am.depth_end = v;
        else if (key == "on")
            am.on_s = v;
        else if (key == "off")
            am.off_s = v;
        else if (key == "key_edge")
            am.key_edge_s = v;
        else if (key == "hum")
            am.hum_depth = v;
        else if (key == "hum_hz")
            am.hum_hz = v;
        else if (key == "ipm")
            am.ipm_rad = v;
        else if (key == "clicks")
            am.clicks_per_s = v;
        else if (key == "click_level")
            am.click_level = v;
        else if (key == "stereo_left")
            am.stereo_left = v != 0;
        else if (key == "drop_every")
            am.drop_every_s = v;
        else if (key == "drop")
            am.drop_samples = static_cast<std::uint64_t>(v);
        else if (key == "carrier_drift")
            am.drift_hz_s = v;
        else if (key == "jump")
            am.jump_hz = v;
        else if (key == "jump_at")
            am.jump_s = v;
        else if (key == "lo_wobble")
            am.lo_wobble_rad = v;
        else if (key == "lo_wobble_hz")
            am.lo_wobble_hz = v;
        else if (key == "wander")
            am.wander_rad = v;
        else if (key == "first")
            am.first = static_cast<std::uint64_t>(v);
        else if (key == "unwritten")
            am.sizes_unwritten = v != 0;
        else if (key == "glitch")
            am.glitch_at = static_cast<std::uint64_t>(v);
        else if (key == "glitch_value")
            am.glitch_value = v;
        else if (key == "datetime")
            am.datetime = value;
        else if (key == "shape") {
            // Leaves am.tones alone, so tone2= may stand before or after shape=.
            am.shape = shape_of(value);
        } else {
            // Also reached by depth2, spur_dbc, echo and echo_phase when the key they build on has
            // not been given yet.
            std::fprintf(stderr, "tovrix_gen: unknown key: %s\n", key.c_str());
            return 2;
        }
    }
    try {
        // The format name is not checked here; it goes to the generator as typed.
        tvx::gen::write(am, argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tovrix_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
