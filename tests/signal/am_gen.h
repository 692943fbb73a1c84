// The tests' own recordings: an AM carrier of known depth, with the faults a real receiver
// adds, written in every format the program reads. Nothing here is shared with the
// measuring code: the depth the generator is asked for is the test's truth.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tvx::gen {

struct Neighbour {
    double offset_hz = 40e3;  // from our carrier
    double level_db = -6;     // against our carrier
    double depth = 0.8;
    double tone_hz = 2300;
};

// A tone of its own in the modulation, beside the shape's.
struct Tone {
    double hz = 12000;
    double depth = 0.3;
};

// A line that carries no modulation, at an offset from the carrier.
struct Spur {
    double offset_hz = 65e3;
    double level_dbc = -58;
};

struct Am {
    double rate = 1.2e6;
    double seconds = 1.0;
    double carrier_hz = 100e3;  // from the centre; for a real signal, the IF itself
    double amplitude = 0.4;     // of the carrier, full scale 1 (volts for a scope trace)
    enum class Shape {
        tone,
        asymmetric,
        overmodulated,
        sidebands,
        speech,
        none,
        programme,  // tones under 4.5 kHz whose crests add up to depth
        two_tones,  // the tone and those in tones, the truth their sum's highest and lowest
        folding,    // 1 + m cos by a plain multiplier: past 100 % the envelope folds through 0
        noise_like  // many tones under 4 kHz at scattered phases, its crests about depth
    } shape = Shape::tone;
    double tone_hz = 1000;
    double depth = 0.5;      // tone and overmodulated: m
    double positive = 0.74;  // asymmetric: the crest and the trough, as parts of 1
    double negative = 0.66;
    double lsb_dbc = -20;  // sidebands: each as a level of its own
    double usb_dbc = -14;
    std::optional<double> cnr_db;  // noise over the whole recorded band
    // Noise such that the carrier stands this far above it within channel_hz each side of
    // the carrier (in place of cnr_db).
    std::optional<double> channel_cnr_db;
    double channel_hz = 10000;
    double dc = 0;  // a DC spike, full scale
    std::optional<Neighbour> neighbour;
    bool real = false;        // an IF or a scope trace: one real channel
    std::vector<Tone> tones;  // added to the shape's modulation
    std::optional<Spur> spur;
    std::optional<double> image_db;  // the receiver's mirror of the signal about 0 Hz
    // A second path (a sky wave beside the ground wave): the station again, delay_samples
    // later, of amplitude against the first, meeting the first path's carrier at phase
    // (pi: the carrier in a fade, its sidebands, a tone's distance off, less so).
    struct Echo {
        std::uint64_t delay_samples = 0;
        double amplitude = 0.5;
        double phase = 3.141592653589793;
    };
    std::optional<Echo> echo;
    std::uint64_t seed = 1;
    // The raw formats: the recording written this many times over, for long files made
    // fast; a second of the tone and of the carrier at whole hertz joins up seamlessly.
    std::uint64_t repeat = 1;
    // A recording in parts: this part's first sample is this one of the whole, so that
    // carrier and tone go on without a break, and the raw formats add it to the file.
    std::uint64_t first = 0;
    // The WAV formats: an auxi chunk with this centre frequency, as SDR programs write it.
    std::optional<double> auxi_hz;
    // SigMF: the first capture's core:datetime (the time of its sample 0), where given.
    std::string datetime;
    // A stream starting as a receiver's does: the carrier coming on, its level rising from
    // 0 over rise_s; before it, flat_s of one flat sample (a tuner settling). Counted from
    // sample 0 of the whole.
    double rise_s = 0;
    double flat_s = 0;
    // Slow flat fading as off the sky: the whole signal's level going down by fade_db and
    // back (a raised cosine) at fade_hz, from its full level at sample 0 of the whole.
    double fade_db = 0;
    double fade_hz = 0.5;
    // Selective fading: only the carrier fades so, its sidebands stay, and the depth as
    // received grows where it fades.
    bool fade_carrier_only = false;
    // The WAV formats: the RIFF and data sizes left 0, as a writer killed before it came
    // back to fill them in leaves them.
    bool sizes_unwritten = false;
    // One value damaged (a float sink after a divide by almost 0): the Q part of this
    // sample of the whole (its I part for a real signal) set to glitch_value.
    std::optional<std::uint64_t> glitch_at;
    double glitch_value = 1e6;
    // The carrier off carrier_hz as a warming tuner and a retuned one leave it: drifting
    // at drift_hz_s hertz a second from sample 0 of the whole, and jumping by jump_hz at
    // jump_s.
    double drift_hz_s = 0;
    double jump_hz = 0;
    double jump_s = 0;
    // The carrier's phase moved by a receiver's LO: a wobble of lo_wobble_rad at
    // lo_wobble_hz (mains on the oscillator), and a slow wander of wander_rad rms, from tones
    // under 40 Hz whose strength falls with their frequency as phase noise's does.
    double lo_wobble_rad = 0;
    double lo_wobble_hz = 50;
    double wander_rad = 0;
    // A tone as it comes off the air: its frequency moving by drift_hz over the recording,
    // or swinging wow_hz either way at wow_rate_hz; its depth going to depth_end by the
    // end; keyed on for on_s and off for off_s; hum_depth of hum_hz on the carrier; phase
    // modulation of ipm_rad by the tone (the envelope stays the tone's); one-sample clicks
    // of click_level (full scale, at random phases), clicks_per_s on average.
    double drift_hz = 0, wow_hz = 0, wow_rate_hz = 0.5;
    std::optional<double> depth_end;
    double on_s = 0, off_s = 0;
    double key_edge_s = 0.005;  // 0: keyed unshaped, the tone switched in mid-cycle
    double hum_hz = 100, hum_depth = 0;
    double ipm_rad = 0;
    double clicks_per_s = 0, click_level = 0.9;
    // AM stereo as a compatible quadrature system sends it, the modulation all on the left
    // channel: the envelope stays 1 + L + R, the difference L - R turns the carrier's phase
    // by atan2(L - R, 1 + L + R).
    bool stereo_left = false;
    // A receiver that loses samples (USB overruns): drop_samples of them gone every
    // drop_every_s, carrier and tone going on where they would have been.
    double drop_every_s = 0;
    std::uint64_t drop_samples = 0;

    std::uint64_t count() const { return static_cast<std::uint64_t>(rate * seconds); }
    // What the envelope method reads from the modulation as generated.
    double e_max() const;
    double e_car() const;
    double e_min() const;
    double positive_percent() const { return (e_max() - e_car()) / e_car() * 100; }
    double negative_percent() const { return (e_car() - e_min()) / e_car() * 100; }
};

// Samples first .. first + n - 1, complex (the imaginary part 0 for a real signal).
void generate(const Am& am, std::uint64_t first, std::size_t n,
              std::vector<std::complex<double>>& out);

// Writes the recording. format: cu8, cs8, cs16, cf32, wav16, wav8, wavf, rf64, w64, and for
// SigMF sigmf:<datatype> (path is then the base name: .sigmf-meta and .sigmf-data are
// added), or scope (CSV of time and volts), and the scope traces as instruments lay them
// out otherwise: numbered (sample numbers, with Start and Increment in the header),
// settings (three columns of settings beside time and volts), envelope (time and the
// envelope itself, already detected: no carrier). Real signals go to one channel.
void write(const Am& am, const std::string& format, const std::string& path);

// A stretch of a broadcast band in one recording: each station an Am whose carrier_hz is its
// offset from the centre (its rate, length and seed are the band's, its own noise and DC
// left out), with white noise over the whole band and the receiver's DC spike added once.
struct Band {
    double rate = 240e3;
    double seconds = 1;
    std::vector<Am> stations;
    double noise_rms = 0;  // complex, full scale 1
    double dc = 0;         // the DC spike, full scale
    std::uint64_t seed = 1;
    // Each station as the band holds it, to ask for its truth.
    Am station(std::size_t i) const;
};
// The raw formats: cu8, cs8, cs16, cf32.
void write_band(const Band& band, const std::string& format, const std::string& path);

// An analyser's trace of the carrier and its two sidebands: frequencies of points from
// start_hz in steps, levels in dBm through a Gaussian resolution filter of rbw_hz.
struct Sweep {
    double centre_hz = 1e6;  // the carrier
    double carrier_dbm = -10;
    double tone_hz = 1000;
    double lsb_dbc = -12.04, usb_dbc = -12.04;
    double start_hz = 990e3, step_hz = 50;
    std::size_t points = 401;
    double rbw_hz = 100;
    double floor_dbm = -100;
    // The levels as written: dB, or linear as an amplitude (10^(dB/20), as V) or a power
    // (10^(dB/10), as W).
    enum class Levels { db, amplitude, power } levels = Levels::db;
    struct Line {
        double offset_hz, dbc;
    };
    std::vector<Line> lines;  // more, from the carrier
};
void write_sweep(const Sweep& s, const std::string& path, const std::string& header);
// rtl_power's CSV: each sweep all the lines of one date and time, its points cut into hops
// of a line each (date, time, Hz low, Hz high, Hz step, samples, then dB a bin).
void write_rtl_power(const std::vector<Sweep>& sweeps, std::size_t hops, const std::string& path);

// A tar as the SigMF tools write a .sigmf archive: each file (its path inside, and the
// file on disk it copies) in the order given.
void write_archive(const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace tvx::gen
