#include "station/mask.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <tuple>

namespace tvx::station {

namespace {

std::string khz(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f kHz", hz / 1000);
    return text;
}

std::string db(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

double median(std::vector<double> v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// A number and nothing else around it but blanks.
std::optional<double> number_in(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double v = 0;
    if (!(in >> v) || !std::isfinite(v)) return std::nullopt;
    std::string rest;
    if (in >> rest) return std::nullopt;
    return v;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// What the receiver shows of its own at an offset, if anything.
const Emissions::Own* own_at(const Emissions& e, double offset) {
    for (const Emissions::Own& o : e.own)
        if (offset >= o.from && offset <= o.to) return &o;
    return nullptr;
}

// One side's part [a, b] of a segment (offsets from the carrier, a < b, both of one sign).
void judge_part(const MaskSegment& seg, double a, double b, const Emissions& e,
                std::vector<Row>& rows) {
    const auto limit = [&](double offset) { return seg.limit_dbc(std::fabs(offset)); };
    std::vector<std::size_t> bins;
    for (std::size_t i = 0; i < e.offset_hz.size(); ++i) {
        const double o = e.offset_hz[i];
        if (o >= a && o <= b && !own_at(e, o)) bins.push_back(i);
    }
    Row row;
    row.from = a;
    row.to = b;
    if (bins.empty()) {
        row.why = "the receiver's own fills it";
        rows.push_back(row);
        return;
    }
    std::vector<double> noise;
    for (const std::size_t i : bins) noise.push_back(e.noise_dbc[i]);
    const double floor = median(noise);
    // The limit is linear in the offset: it clears the noise on one stretch of the part.
    const double needed = floor + judged_above_noise_db;
    const bool near_ok = limit(a) >= needed, far_ok = limit(b) >= needed;
    double cut_a = a, cut_b = b;  // the judged stretch
    if (!near_ok && !far_ok) {
        cut_b = cut_a;
    } else if (near_ok != far_ok) {
        const double la = limit(a), lb = limit(b);
        const double at = a + (b - a) * (needed - la) / (lb - la);
        (near_ok ? cut_b : cut_a) = at;
    }
    const auto not_judged = [&](double from, double to) {
        Row r;
        r.from = from;
        r.to = to;
        r.floor_dbc = floor;
        r.limit_dbc = std::max(limit(from), limit(to));
        r.why = "the limit lies less than " +
                std::to_string(static_cast<int>(judged_above_noise_db)) +
                " dB above the noise, whose average stands at " + db(floor) + " dBc there";
        rows.push_back(r);
    };
    // In rising offset: the stretch not judged before the judged one, it, and the one after.
    if (cut_a > a) not_judged(a, cut_a);
    if (cut_b > cut_a) {
        Row r;
        r.from = cut_a;
        r.to = cut_b;
        r.floor_dbc = floor;
        for (const std::size_t i : bins) {
            const double o = e.offset_hz[i];
            if (o < cut_a || o > cut_b) continue;
            const double margin = limit(o) - e.peak_dbc[i];
            if (!r.margin_db || margin < *r.margin_db) {
                r.margin_db = margin;
                r.worst_dbc = e.peak_dbc[i];
                r.worst_offset = o;
                r.limit_dbc = limit(o);
            }
        }
        if (r.margin_db)
            r.verdict = *r.margin_db < 0 ? Verdict::fail : Verdict::pass;
        else
            r.why = "no bin of the spectrum falls in it";
        rows.push_back(r);
    }
    if (cut_b < b && cut_b > cut_a) not_judged(cut_b, b);
    if (cut_b <= cut_a && cut_a <= a) not_judged(a, b);
}

}  // namespace

double MaskSegment::limit_dbc(double offset) const {
    if (to <= from || open) return -from_db;
    const double t = std::clamp((offset - from) / (to - from), 0.0, 1.0);
    return -(from_db + t * (to_db - from_db));
}

const char* verdict_name(Verdict v) {
    switch (v) {
        case Verdict::pass:
            return "pass";
        case Verdict::fail:
            return "fail";
        case Verdict::not_judged:
            return "not judged";
    }
    return "not judged";
}

Mask fcc_mask(std::optional<double> power_w) {
    Mask m;
    double beyond = 80;
    if (power_w) {
        beyond = std::clamp(43 + 10 * std::log10(*power_w), 65.0, 80.0);
    } else {
        m.notes.push_back(
            "beyond 75 kHz the limit is 80 dB, the strictest: give the station's --power in "
            "W for its own (43 + 10 log10 W, 65 to 80 dB)");
    }
    m.segments = {{10200, 20000, 25, 25, false},
                  {20000, 30000, 35, 35, false},
                  {30000, 60000, 35, 65, false},
                  {60000, 75000, 65, 65, false},
                  {75000, 75000, beyond, beyond, true}};
    return m;
}

Mask mask_from_text(const std::string& text) {
    struct Point {
        double hz, db;
    };
    std::vector<Point> points;
    std::istringstream in(text);
    std::string line;
    for (std::size_t n = 1; std::getline(in, line); ++n) {
        const std::string bare = trimmed(line.substr(0, line.find('#')));
        if (bare.empty()) continue;
        if (points.empty() && bare == "offset_khz,attenuation_db") continue;  // a header
        const auto comma = bare.find(',');
        const std::string where = "line " + std::to_string(n) + ": ";
        std::optional<double> k, d;
        if (comma != std::string::npos) {
            k = number_in(bare.substr(0, comma));
            d = number_in(bare.substr(comma + 1));
        }
        if (!k || !d) throw BadMask(where + "is not two numbers, offset_khz,attenuation_db");
        if (*k < 0) throw BadMask(where + "the offset is below 0 kHz");
        if (*d < 0) throw BadMask(where + "the attenuation is below 0 dB");
        if (!points.empty() && *k * 1000 < points.back().hz)
            throw BadMask(where + "the offset falls back from the line before");
        points.push_back({*k * 1000, *d});
    }
    if (points.size() < 2) throw BadMask("holds fewer than two points: no limit between them");
    Mask m;
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].hz == points[i - 1].hz) continue;  // a step
        m.segments.push_back(
            {points[i - 1].hz, points[i].hz, points[i - 1].db, points[i].db, false});
    }
    if (m.segments.empty())
        throw BadMask("all its points stand at one offset: no limit between them");
    return m;
}

Judgement judge(const Mask& mask, const Emissions& e) {
    Judgement j;
    const double inf = std::numeric_limits<double>::infinity();
    for (const MaskSegment& seg : mask.segments) {
        for (const int side : {-1, 1}) {
            const double reach = side < 0 ? -e.low : e.high;
            const double end = seg.open ? std::max(reach, seg.from) : seg.to;
            const auto signed_part = [&](double near, double far) {
                return side < 0 ? std::pair{-far, -near} : std::pair{near, far};
            };
            if (reach <= seg.from) {
                Row r;
                std::tie(r.from, r.to) = signed_part(seg.from, seg.open ? inf : end);
                r.limit_dbc = seg.limit_dbc(seg.from);
                r.why = "the recording reaches only " + khz(side * reach) + " on this side";
                j.rows.push_back(r);
                continue;
            }
            const double judged_end = std::min(end, reach);
            const auto [a, b] = signed_part(seg.from, judged_end);
            if (side < 0 && judged_end < end) {
                Row r;
                std::tie(r.from, r.to) = signed_part(judged_end, end);
                r.limit_dbc = seg.limit_dbc(judged_end);
                r.why = "the recording reaches only " + khz(side * reach) + " on this side";
                j.rows.push_back(r);
            }
            judge_part(seg, a, b, e, j.rows);
            if (side > 0 && judged_end < end) {
                Row r;
                std::tie(r.from, r.to) = signed_part(judged_end, end);
                r.limit_dbc = seg.limit_dbc(judged_end);
                r.why = "the recording reaches only " + khz(side * reach) + " on this side";
                j.rows.push_back(r);
            }
        }
    }
    bool any_fail = false, any_not = false;
    for (const Row& r : j.rows) {
        any_fail |= r.verdict == Verdict::fail;
        any_not |= r.verdict == Verdict::not_judged;
    }
    j.verdict = any_fail ? Verdict::fail : any_not ? Verdict::not_judged : Verdict::pass;
    // The floor over the whole span beyond the mask's start, the receiver's own left out.
    std::vector<double> noise;
    const double start = mask.segments.front().from;
    for (std::size_t i = 0; i < e.offset_hz.size(); ++i)
        if (std::fabs(e.offset_hz[i]) >= start && !own_at(e, e.offset_hz[i]))
            noise.push_back(e.noise_dbc[i]);
    if (!noise.empty()) j.floor_dbc = median(noise);
    for (const Emissions::Own& o : e.own)
        if (std::max(std::fabs(o.from), std::fabs(o.to)) >= start)
            j.notes.push_back(khz(o.from).substr(0, khz(o.from).size() - 4) + " to " + khz(o.to) +
                              " is not judged: " + o.why);
    return j;
}

}  // namespace tvx::station
