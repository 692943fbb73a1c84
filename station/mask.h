// The emission mask: the limits a station's emissions must stay under at each distance
// from its carrier, and their judging against a held spectrum in dBc. Only what the
// spectrum can tell is judged: the part of the mask outside its span, where the noise
// stands too near the limit, or where the receiver shows its own (its DC spike, its image
// of the signal about 0 Hz) is not judged, and says why.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvx::station {

// A mask file that cannot be read: the message names the line.
struct BadMask : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// From `from` to `to` Hz off the carrier (either side), the limit falls linearly from
// from_db to to_db below it. The last may reach on without end.
struct MaskSegment {
    double from = 0, to = 0;
    double from_db = 0, to_db = 0;  // attenuation, dB below the carrier
    bool open = false;              // on to the end of the span
    double limit_dbc(double offset) const;
};

struct Mask {
    std::vector<MaskSegment> segments;  // rising, none overlapping
    std::vector<std::string> notes;
};

// The AM rule: 25 dB from 10.2 to 20 kHz, 35 dB to 30 kHz, 1 dB more each kHz to 65 dB at
// 60 kHz, 65 dB to 75 kHz, and beyond 43 + 10 log10(power) dB, 65 to 80 dB; without a
// power, 80 dB, the strictest.
Mask fcc_mask(std::optional<double> power_w);
// Lines of `offset_khz,attenuation_db`, rising; '#' starts a comment. Throws BadMask.
Mask mask_from_text(const std::string& text);

// The spectrum to judge, in rising offset from the carrier.
struct Emissions {
    std::vector<double> offset_hz;
    std::vector<double> peak_dbc;   // held
    std::vector<double> noise_dbc;  // the average the noise stands at, where it is noise
    // The receiver's own: ranges of offsets not judged, and why.
    struct Own {
        double from, to;
        std::string why;
    };
    std::vector<Own> own;
    double low = 0, high = 0;  // the span of offsets it covers
};

enum class Verdict { pass, fail, not_judged };
const char* verdict_name(Verdict v);

// The noise's peak hold stands 12 to 13 dB over its average: a limit nearer the average
// than this cannot tell an emission from the noise.
inline constexpr double judged_above_noise_db = 14;

struct Row {
    double from = 0, to = 0;  // signed offsets, from < to
    std::optional<double> limit_dbc, worst_dbc, worst_offset, margin_db;
    std::optional<double> floor_dbc;
    Verdict verdict = Verdict::not_judged;
    std::string why;  // for a part not judged
};

struct Judgement {
    std::vector<Row> rows;  // segment by segment, the lower side first
    Verdict verdict = Verdict::not_judged;
    std::optional<double> floor_dbc;  // of the whole span outside the first segment
    std::vector<std::string> notes;
};

Judgement judge(const Mask& mask, const Emissions& e);

}  // namespace tvx::station
