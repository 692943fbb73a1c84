// The accuracy table of the README and the manual, made as the suite makes its recordings:
// for each bit depth, C/N in the channel and kind of modulation, the worst miss of the
// positive and negative peaks over 20 noise seeds against the generator's truth, and the
// mean uncertainty stated (95 %), in points. Run: build/tests/accuracy_table
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "signal/measure.h"
#include "signal/recording.h"
#include "tests/signal/am_gen.h"

namespace {

using tvx::gen::Am;

struct Kind {
    const char* name;
    Am am;
};

Am base() {
    Am am;
    am.rate = 60e3;
    am.carrier_hz = 15e3;
    return am;
}

Am steady(double depth) {
    Am am = base();
    am.depth = depth;
    return am;
}

Am tones(std::vector<tvx::gen::Tone> more, double depth, double hz) {
    Am am = base();
    am.shape = Am::Shape::two_tones;
    am.depth = depth;
    am.tone_hz = hz;
    am.tones = std::move(more);
    return am;
}

}  // namespace

int main() {
    const Kind kinds[] = {
        {"steady tone 30 %", steady(0.3)},
        {"steady tone 90 %", steady(0.9)},
        {"two tones 1000 + 2500 Hz", tones({{2500, 0.3}}, 0.5, 1000)},
        {"speech-like (4 tones)", tones({{1123, 0.2}, {2711, 0.2}, {523, 0.15}}, 0.25, 317)},
    };
    const char* formats[][2] = {{"cf32", "float"}, {"cs16", "16 bits"}, {"cu8", "8 bits"}};
    const double cns[] = {40, 30, 20};
    const auto dir =
        std::filesystem::temp_directory_path() / ("tovrix-accuracy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::printf("%-26s %-8s %5s %12s %12s\n", "modulation", "samples", "C/N", "worst miss",
                "uncertainty");
    for (const Kind& k : kinds)
        for (const auto& f : formats)
            for (const double cn : cns) {
                double worst = 0, stated = 0;
                constexpr int seeds = 20;
                for (int seed = 1; seed <= seeds; ++seed) {
                    Am am = k.am;
                    am.channel_cnr_db = cn;
                    am.seed = static_cast<std::uint64_t>(seed);
                    const std::string path = (dir / (std::string("a.") + f[0])).string();
                    tvx::gen::write(am, f[0], path);
                    tvx::signal::Recording rec = tvx::signal::open_recording({path, "", am.rate});
                    const tvx::signal::Measurement m = tvx::signal::measure(
                        *rec.samples, {}, [](std::uint64_t, std::optional<std::uint64_t>) {});
                    const auto& e = m.envelope;
                    const double pos = (e.e_max - e.e_car) / e.e_car * 100;
                    const double neg = (e.e_car - e.e_min) / e.e_car * 100;
                    worst = std::max({worst, std::fabs(pos - am.positive_percent()),
                                      std::fabs(neg - std::min(100.0, am.negative_percent()))});
                    stated += std::max(m.positive_uncertainty, m.negative_uncertainty) / seeds;
                }
                std::printf("%-26s %-8s %2.0f dB %12.2f %12.2f\n", k.name, f[1], cn, worst, stated);
            }
    std::filesystem::remove_all(dir);
    return 0;
}
