#include "cli/measure_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "signal/channel.h"
#include "signal/fft.h"

namespace tvx::cli {

namespace {

constexpr double stretch_s = 0.5;  // read for the pictures, after the filter has settled
constexpr int cycles = 4;          // of the tone, in the envelope's picture
constexpr std::size_t largest_fft = 1 << 16;

std::string dbc_text(const char* what, double dbc) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s %.1f dBc", what, dbc);
    return buf;
}

std::string level_text(const char* what, double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s %.4g", what, v);
    return buf;
}

// The channel's samples of the stretch, the filter's start left out.
std::vector<signal::Sample> channel_of(signal::SampleSource& start, const signal::Measurement& m,
                                       signal::ChannelPlan& plan) {
    plan = signal::plan_channel(m.info.rate, m.carrier.hz, m.bandwidth, m.info.real);
    const auto wanted = static_cast<std::size_t>(
        std::min<double>(static_cast<double>(m.samples),
                         m.info.rate * stretch_s + static_cast<double>(plan.span())));
    std::vector<signal::Sample> in(wanted);
    std::size_t got = 0;
    while (got < wanted) {
        const std::size_t n = start.read(in.data() + got, wanted - got);
        if (n == 0) break;
        got += n;
    }
    in.resize(got);
    plan.dc = signal::dc_offset(in.data(), in.size(), m.info, m.carrier.hz);
    signal::Channel channel(plan, 0);
    std::vector<signal::Sample> out;
    channel.push(in.data(), in.size(), out);
    const std::size_t settle =
        std::min(out.size(), static_cast<std::size_t>(plan.span() / plan.factor() + 1));
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(settle));
    return out;
}

}  // namespace

plot::Figure measure_figure(signal::SampleSource& start, const signal::Measurement& m,
                            const std::string& title) {
    signal::ChannelPlan plan;
    const std::vector<signal::Sample> y = channel_of(start, m, plan);
    const double rate = plan.out_rate;
    const signal::EnvelopeFigures& e = m.envelope;

    // The envelope over a few cycles of the tone (20 ms without one).
    const double span_s = m.tone_hz ? cycles / *m.tone_hz : 0.02;
    const std::size_t shown = std::min(y.size(), static_cast<std::size_t>(span_s * rate) + 1);
    plot::Trace env = plot::trace({}, {}, plot::colors::blue, "envelope");
    double mean = 0;
    for (const signal::Sample& s : y) mean += std::abs(s);
    mean /= static_cast<double>(std::max<std::size_t>(1, y.size()));
    plot::Trace upper = plot::trace({}, {}, plot::colors::blue, "", plot::Style::points);
    plot::Trace lower = upper;
    for (std::size_t k = 0; k < y.size(); ++k) {
        const double a = std::abs(y[k]);
        if (k < shown) {
            env.x.push_back(static_cast<double>(k) / rate * 1000);
            env.y.push_back(a);
        }
        // The trapezoid: the envelope, and its mirror, against the tone it carries.
        upper.x.push_back(a - mean);
        upper.y.push_back(a);
        lower.x.push_back(a - mean);
        lower.y.push_back(-a);
    }
    plot::Panel scope;
    scope.title =
        m.tone_hz ? "Envelope, " + std::to_string(cycles) + " cycles of the tone" : "Envelope";
    scope.x.label = "ms";
    scope.y.label = "full scale";
    scope.y.range = plot::Range{0, std::max(e.e_max, 1e-12) * 1.2};
    scope.traces.push_back(env);
    scope.levels.push_back(
        plot::horizontal(e.e_max, plot::colors::red, level_text("E-MAX", e.e_max)));
    scope.levels.push_back(
        plot::horizontal(e.e_car, plot::colors::green, level_text("E-CAR", e.e_car)));
    scope.levels.push_back(
        plot::horizontal(e.e_min, plot::colors::purple, level_text("E-MIN", e.e_min)));

    plot::Panel trapezoid;
    trapezoid.title = "Trapezoid";
    trapezoid.x.label = "the tone (envelope less its mean)";
    trapezoid.y.label = "envelope";
    // The pattern a scope draws with the carrier on the plates: filled between the edges.
    double lo = 0, hi = 0;
    for (double v : upper.x) lo = std::min(lo, v), hi = std::max(hi, v);
    plot::Trace fill =
        plot::trace({lo, hi, hi, lo}, {lo + mean, hi + mean, -(hi + mean), -(lo + mean)},
                    {0.12, 0.35, 0.75, 0.25}, "", plot::Style::area);
    trapezoid.traces = {fill, upper, lower};
    for (const double sign : {1.0, -1.0}) {
        trapezoid.levels.push_back(
            plot::horizontal(sign * e.e_max, plot::colors::red, sign > 0 ? "E-MAX" : ""));
        trapezoid.levels.push_back(
            plot::horizontal(sign * e.e_min, plot::colors::purple, sign > 0 ? "E-MIN" : ""));
    }

    // The channel's spectrum against the carrier, a Hann window over what was read.
    plot::Panel spectrum;
    spectrum.title = "Channel spectrum";
    spectrum.x.label = "Hz from the carrier";
    spectrum.y.label = "dBc";
    if (y.size() >= 64) {
        const std::size_t n = signal::power_of_two_below(std::min(y.size(), largest_fft));
        const std::vector<float> w = signal::hann(n);
        std::vector<signal::Sample> in(n), out(n);
        for (std::size_t k = 0; k < n; ++k) in[k] = y[k] * w[k];
        signal::Fft(n).forward(in.data(), out.data());
        const double carrier = std::max(std::abs(out[0]), 1e-30f);
        plot::Trace line = plot::trace({}, {}, plot::colors::blue, "");
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t k = (j + n / 2) % n;  // from -rate/2 up
            const double hz = (static_cast<double>(k) - (k >= n / 2 ? static_cast<double>(n) : 0)) *
                              rate / static_cast<double>(n);
            line.x.push_back(hz);
            line.y.push_back(std::max(-140.0, 20 * std::log10(std::abs(out[k]) / carrier + 1e-30)));
        }
        spectrum.traces.push_back(line);
    }
    spectrum.y.range = plot::Range{-100, 10};
    spectrum.x.range = plot::Range{-m.bandwidth, m.bandwidth};
    spectrum.levels.push_back(plot::vertical(0, plot::colors::green, ""));
    spectrum.marks.push_back(plot::mark(0, 0, "carrier 0 dBc", plot::colors::green));
    if (m.tone_hz && m.sidebands) {
        const double t = *m.tone_hz;
        spectrum.levels.push_back(plot::vertical(-t, plot::colors::red, ""));
        spectrum.levels.push_back(plot::vertical(t, plot::colors::red, ""));
        plot::Mark lsb = plot::mark(-t, m.sidebands->lsb_dbc, dbc_text("LSB", m.sidebands->lsb_dbc),
                                    plot::colors::red);
        lsb.label_left = true;
        spectrum.marks.push_back(lsb);
        spectrum.marks.push_back(plot::mark(
            t, m.sidebands->usb_dbc, dbc_text("USB", m.sidebands->usb_dbc), plot::colors::red));
    }

    plot::Figure f;
    f.width = 1200;
    f.height = 900;
    f.title = title;
    f.rows.push_back(plot::Row{1, {scope}});
    f.rows.push_back(plot::Row{1.2, {trapezoid, spectrum}});
    return f;
}

}  // namespace tvx::cli
