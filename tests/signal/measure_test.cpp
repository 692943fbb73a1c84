// tovrix measure on recordings of known depth, made by the tests' own generator, in every
// format it reads; and the recordings it must refuse, or give with a warning.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;
using gen::Am;
using Shape = gen::Am::Shape;

// The fatal gtest assertions need a void function, so both checks here are non-fatal and the
// caller still gets a value. The parser is told not to throw: output that is not JSON comes back
// as a discarded value, and the check prints the raw output instead of ending the test with an
// exception.
nlohmann::json measured(const Ran& ran) {
    EXPECT_EQ(ran.status, 0) << ran.err;
    const nlohmann::json j = nlohmann::json::parse(ran.out, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << ran.out;
    return j;
}

// The stream's default six significant digits decide the text: 192000 stays 192000, while 1200000
// becomes 1.2e+06. The command line is thus also tried with exponents. A rate that needs more than
// six digits would be rounded here and no longer match the recording.
std::string rate_of(const Am& am) {
    std::ostringstream s;
    s << am.rate;
    return s.str();
}

// One recording and what the figures must be.
struct Recording {
    const char* name;
    Am am;
    // Handed to gen::write as it is. A value that starts with sigmf: also makes the test pass the
    // metadata file's name to the command.
    std::string format;      // the generator's
    std::string file;        // its name, whose ending tells the format
    // True for the files without a header, whose rate can come only from the command line. The WAV
    // family and SigMF carry their own.
    bool raw = false;        // needs --rate
    // In percentage points, not a fraction of the value. The rows for 8-bit formats allow 0.5
    // where the float and 16-bit ones mostly allow 0.2, and the check of the total allows twice
    // this.
    double envelope_points;  // tolerance of positive and negative
    // In dB, used only for recordings of a plain tone. The noisy row and the one with a neighbour
    // widen it.
    double db = 0.05;        // of the sideband levels
};

// The base the other builders start from. The ratio is in dB; std::nullopt leaves it unset, which
// the test of the exact printed lines relies on.
Am tone(double depth, std::optional<double> cnr = 50) {
    Am am;
    am.depth = depth;
    am.cnr_db = cnr;
    return am;
}

// A real signal has no negative frequencies of its own, so the carrier must lie between 0 Hz and
// half the rate: 24 kHz here, well under 96 kHz. The WAV row and both real SigMF rows share it.
Am real_if() {
    Am am = tone(0.6);
    am.rate = 192000;
    am.carrier_hz = 24000;
    am.real = true;
    return am;
}

// The low amplitude leaves headroom for what is added: the crest of our own signal is 0.3 * 1.7 =
// 0.51 of full scale, and the neighbour and the DC offset must fit in the rest, or the 8-bit file
// would clip and the peaks read low.
Am rtl_like() {
    Am am = tone(0.7, 45);
    am.dc = 0.02;
    am.neighbour = gen::Neighbour{};
    am.amplitude = 0.3;
    return am;
}

// The depth is 0 because the shape sets the envelope. The expected peaks are asked of the
// generator, and the table's test leaves the sideband levels of this shape unchecked.
Am asymmetric() {
    Am am = tone(0);
    am.shape = Shape::asymmetric;
    return am;
}

// Kept out of the table, whose test expects the generator's negative figure: here the trough has a
// fixed answer of its own, checked in a separate test.
Am overmodulated() {
    Am am = tone(1.25);
    am.shape = Shape::overmodulated;
    return am;
}

// The sidebands fall at 42 kHz and 58 kHz, so a channel filter that droops towards its edge would
// show at once as a depth below 95 %.
Am high_tone() {
    Am am = tone(0.95);
    am.tone_hz = 8000;
    am.carrier_hz = 50e3;
    return am;
}

// A receiver's DC spike 12 kHz from the carrier, where the channel's filter only begins
// to cut.
Am spike_beside() {
    Am am = tone(0.6);
    am.carrier_hz = 12e3;
    am.dc = 0.02;
    return am;
}

// Floats as a flowgraph's file sink writes them: no full scale, far above 1.
Am unscaled_floats() {
    // The crests reach 300 * 1.7 = 510. The percentages are ratios to the carrier's level, so the
    // scale must cancel out and the row keeps the same 0.2 points as the small floats.
    Am am = tone(0.7);
    am.amplitude = 300;
    return am;
}

// The first column becomes part of the gtest name, so it must be unique and hold only letters,
// digits and underscores. File names may repeat, since each test writes into a Scratch of its own.
// A new raw format needs true in the fifth column, or the command is run without a rate.
const Recording recordings[] = {
    {"cf32", tone(0.5), "cf32", "a.cf32", true, 0.2},
    {"cfile", tone(0.3), "cf32", "a.cfile", true, 0.2},
    {"cf32_far_above_1", unscaled_floats(), "cf32", "a.cf32", true, 0.2},
    {"cu8", tone(0.5), "cu8", "a.cu8", true, 0.5},
    {"cs8", tone(0.5), "cs8", "a.cs8", true, 0.5},
    {"cs16", tone(0.8), "cs16", "a.cs16", true, 0.2},
    {"sc16", tone(0.2), "cs16", "a.sc16", true, 0.2},
    {"wav_iq_16", tone(0.5), "wav16", "a.wav", false, 0.2},
    {"wav_iq_float", tone(0.9), "wavf", "a.wav", false, 0.2},
    {"rf64", tone(0.5), "rf64", "a.rf64", false, 0.2},
    {"w64", tone(0.5), "w64", "a.w64", false, 0.2},
    {"wav_real_if", real_if(), "wav16", "if.wav", false, 0.2},
    {"sigmf_cu8", tone(0.5), "sigmf:cu8", "s", false, 0.5},
    {"sigmf_ci8", tone(0.5), "sigmf:ci8", "s", false, 0.5},
    {"sigmf_ci16_le", tone(0.5), "sigmf:ci16_le", "s", false, 0.2},
    {"sigmf_ci16_be", tone(0.5), "sigmf:ci16_be", "s", false, 0.2},
    {"sigmf_cf32_le", tone(0.5), "sigmf:cf32_le", "s", false, 0.2},
    {"sigmf_cf32_be", tone(0.5), "sigmf:cf32_be", "s", false, 0.2},
    {"sigmf_ri16_le", real_if(), "sigmf:ri16_le", "s", false, 0.2},
    {"sigmf_rf32_le", real_if(), "sigmf:rf32_le", "s", false, 0.2},
    {"noisy_30db", tone(0.5, 30), "cf32", "a.cf32", true, 1.0, 0.3},
    {"rtl_dc_spike_neighbour", rtl_like(), "cu8", "a.cu8", true, 0.5, 0.1},
    {"asymmetric", asymmetric(), "cf32", "a.cf32", true, 1.0, 1.0},
    // A few samples a cycle at the channel's own rate: the crest lies between them.
    {"tone_near_the_band_edge", high_tone(), "cs16", "a.cs16", true, 0.2},
    {"dc_spike_in_the_filter_edge", spike_beside(), "cu8", "a.cu8", true, 0.5},
};

// Named in the test's name and its messages, not dumped as bytes.
void PrintTo(const Recording& r, std::ostream* os) {
    *os << r.name;
}

// One test for each row of the table, so a failure names the format or the condition that broke.
class Measures : public testing::TestWithParam<Recording> {};

// Writes the row's recording, runs the real program on it, and compares the JSON with what the
// generator computes for the same settings. No figure is typed in the test itself, so a changed
// row needs no other edit.
TEST_P(Measures, TheKnownDepth) {
    const Recording& r = GetParam();
    Scratch scratch;
    const std::string path = scratch.path(r.file);
    gen::write(r.am, r.format, path);
    std::vector<std::string> args = {"measure", "--json"};
    if (r.raw) args.insert(args.end(), {"--rate", rate_of(r.am)});
    // The generator gets a bare name for SigMF and makes a pair of files from it, so for the name
    // s the command is given s.sigmf-meta.
    args.push_back(r.format.rfind("sigmf:", 0) == 0 ? path + ".sigmf-meta" : path);
    const nlohmann::json j = measured(tovrix(scratch, args));
    // Fatal on purpose: get<double>() throws on a null, and the whole object is printed here
    // before that can happen.
    ASSERT_TRUE(j["positive"].is_number()) << j.dump();
    EXPECT_NEAR(j["positive"].get<double>(), r.am.positive_percent(), r.envelope_points);
    EXPECT_NEAR(j["negative"].get<double>(), r.am.negative_percent(), r.envelope_points);
    EXPECT_NEAR(j["tone_hz"].get<double>(), r.am.tone_hz, 1.0);
    EXPECT_NEAR(j["carrier_hz"].get<double>(), r.am.carrier_hz, 5.0);
    // The m / 2 rule holds only for a plain tone. The asymmetric row has a depth of 0, for which
    // the logarithm below would be minus infinity.
    if (r.am.shape == Shape::tone) {
        // Each sideband of a tone at m carries m / 2 of the carrier.
        const double dbc = 20 * std::log10(r.am.depth / 2);
        // For a depth of 0.5 each sideband is 0.25 of the carrier, and 20 * log10(0.25) is -12.04
        // dBc.
        EXPECT_NEAR(j["lsb_dbc"].get<double>(), dbc, r.db);
        EXPECT_NEAR(j["usb_dbc"].get<double>(), dbc, r.db);
        // The total adds up both sidebands, 25 + 25 = 50 % for a depth of 0.5, so the errors of
        // the two can add up as well and the tolerance is doubled.
        EXPECT_NEAR(j["total"].get<double>(), r.am.depth * 100, r.envelope_points * 2);
    }
    // An exact comparison: a block lost or read twice at any point of the file would change this
    // count, even where the percentages still came out right.
    EXPECT_EQ(j["samples"].get<double>(), static_cast<double>(r.am.count()));
    // Every key the object has, each recording has, null where it does not apply.
    EXPECT_TRUE(j.contains("carrier_drift_hz"));
}

// Without the naming function gtest would number the tests, and a row put in the middle of the
// table would rename those after it.
INSTANTIATE_TEST_SUITE_P(EveryFormat, Measures, testing::ValuesIn(recordings),
                         [](const testing::TestParamInfo<Recording>& i) { return i.param.name; });

// At a depth of 1.25 the arithmetic trough is 1 - 1.25, below zero, which no envelope can be.
TEST(Measure, OvermodulationReadsItsCrestAndAFullTrough) {
    Scratch scratch;
    const Am am = overmodulated();
    gen::write(am, "cf32", scratch.path("o.cf32"));
    const nlohmann::json j = measured(
        tovrix(scratch, {"measure", "--json", "--rate", rate_of(am), scratch.path("o.cf32")}));
    EXPECT_NEAR(j["positive"].get<double>(), am.positive_percent(), 1.0);
    // A full trough reads 100 %, not 125 %. The tolerance is tighter than the crest's, as the
    // lowest level here is simply zero.
    EXPECT_NEAR(j["negative"].get<double>(), 100.0, 0.1);
}

// With unequal sidebands a program that averaged the two, or swapped them, would still pass the
// tests of symmetric tones; here it fails.
TEST(Measure, UnequalSidebandsEachAtItsOwnLevel) {
    Scratch scratch;
    Am am = tone(0);
    am.shape = Shape::sidebands;  // LSB -20 dBc, USB -14 dBc
    gen::write(am, "cs16", scratch.path("u.cs16"));
    const nlohmann::json j = measured(
        tovrix(scratch, {"measure", "--json", "--rate", rate_of(am), scratch.path("u.cs16")}));
    EXPECT_NEAR(j["lsb_dbc"].get<double>(), -20.0, 0.1);
    EXPECT_NEAR(j["usb_dbc"].get<double>(), -14.0, 0.1);
    // The same figures the dB method gives for the levels typed: 10 % and 19.95 %.
    EXPECT_NEAR(j["lsb"].get<double>(), 10.0, 0.12);
    // The tolerances are the 0.1 dB above turned into percent: 0.1 dB is a factor of 1.0116, which
    // moves 19.95 by 0.23 and 10 by 0.12. Change one pair and the other must follow.
    EXPECT_NEAR(j["usb"].get<double>(), 19.95, 0.23);
}

// No rate and no format are given: both have to be worked out from the file, the rate from its
// column of times.
TEST(Measure, ScopeTraceOfAnIfCarrier) {
    Scratch scratch;
    Am am = tone(0.6, 60);
    am.rate = 5e6;
    am.seconds = 0.01;  // 50 000 points, ten periods of the tone
    // About eleven points a cycle at 5 million points a second, so the points seldom fall right on
    // a crest of the carrier.
    am.carrier_hz = 455e3;
    am.amplitude = 2.0;  // volts
    am.real = true;
    gen::write(am, "scope", scratch.path("trace.csv"));
    const nlohmann::json j =
        measured(tovrix(scratch, {"measure", "--json", scratch.path("trace.csv")}));
    EXPECT_EQ(j["format"], "scope");
    EXPECT_NEAR(j["positive"].get<double>(), 60.0, 0.6);
    EXPECT_NEAR(j["negative"].get<double>(), 60.0, 0.6);
    // The levels must come out in the trace's own volts, not scaled to 1: a 2 V carrier at a depth
    // of 0.6 swings between 0.8 V and 3.2 V. Each tolerance is 1 % of its own level, so the small
    // trough is held as strictly as the crest.
    EXPECT_NEAR(j["e_max"].get<double>(), am.e_max(), am.e_max() * 0.01);
    EXPECT_NEAR(j["e_car"].get<double>(), am.e_car(), am.e_car() * 0.01);
    EXPECT_NEAR(j["e_min"].get<double>(), am.e_min(), am.e_min() * 0.01);
    // Looser than the 5 Hz of the table, for a trace this short: 10 ms of signal resolve only
    // about 100 Hz.
    EXPECT_NEAR(j["carrier_hz"].get<double>(), 455e3, 50);
}

TEST(Measure, AnalyserTraceGoesToTheDbMethod) {
    struct Case {
        const char* name;
        double start_hz;  // on the points, or half a step off them
        double tolerance_db;
    };
    // In the first case the carrier at 1 MHz lies exactly on a point of the sweep; in the second
    // it and both sidebands fall midway between two points, where no point holds the true peak,
    // and the levels may be 0.3 dB off instead of 0.05.
    for (const Case& c :
         {Case{"on points", 990e3, 0.05}, Case{"between points", 990e3 + 25, 0.3}}) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        gen::Sweep sweep;
        sweep.start_hz = c.start_hz;
        sweep.lsb_dbc = -18;
        sweep.usb_dbc = -12;
        // A title line, then column names with units, separated by semicolons: the reader has to
        // get past both lines and still tell a spectrum from a scope trace without --format.
        gen::write_sweep(sweep, scratch.path("sweep.csv"), "Trace A\nFrequency [Hz];Level [dBm]\n");
        const nlohmann::json j =
            measured(tovrix(scratch, {"measure", "--json", scratch.path("sweep.csv")}));
        EXPECT_EQ(j["format"], "spectrum");
        EXPECT_NEAR(j["lsb_dbc"].get<double>(), -18, c.tolerance_db);
        EXPECT_NEAR(j["usb_dbc"].get<double>(), -12, c.tolerance_db);
        EXPECT_NEAR(j["tone_hz"].get<double>(), 1000, 5);
        EXPECT_NEAR(j["carrier_hz"].get<double>(), 1e6, 5);
        // A sweep holds levels over frequency and no samples in time, so it has no rate and no
        // envelope. The keys stay in the object with null, and a script can read the same keys for
        // either kind of input.
        for (const char* key : {"rate", "e_max", "e_car", "e_min", "positive", "negative"})
            EXPECT_TRUE(j[key].is_null()) << key;
    }
}

// Speech has an envelope but no single tone to place sidebands by. The run still succeeds: the
// figures that depend on a tone are null, and the reason goes to standard error.
TEST(Measure, SpeechKeepsTheEnvelopeAndLeavesTheSidebandsOut) {
    Scratch scratch;
    Am am = tone(0);
    am.shape = Shape::speech;
    gen::write(am, "cf32", scratch.path("talk.cf32"));
    const Ran ran =
        tovrix(scratch, {"measure", "--json", "--rate", rate_of(am), scratch.path("talk.cf32")});
    const nlohmann::json j = measured(ran);
    EXPECT_TRUE(j["positive"].is_number());
    for (const char* key : {"tone_hz", "lsb_dbc", "usb_dbc", "lsb", "total", "usb"})
        EXPECT_TRUE(j[key].is_null()) << key;
    EXPECT_NE(ran.err.find("no single tone stands out"), std::string::npos) << ran.err;
}

// Pins the text that users and scripts read, column by column and digit by digit, so any change of
// width, order or rounding shows here. The recording is made without a noise ratio, to keep the
// last digits steady.
TEST(Measure, LinesInTheFormOfTheOtherCommands) {
    Scratch scratch;
    Am am = tone(0.5, std::nullopt);
    gen::write(am, "cf32", scratch.path("a.cf32"));
    // Also checks the suffix: 1.2M has to come out as 1200000 in the line for the rate.
    const Ran ran = tovrix(scratch, {"measure", "--rate", "1.2M", scratch.path("a.cf32")});
    EXPECT_EQ(ran.status, 0) << ran.err;
    // The figures agree with each other: (0.6 - 0.4) / 0.4 is 50 % up, (0.4 - 0.2) / 0.4 is 50 %
    // down, and -12.04 dBc is 25 % on each side, 50 % in total.
    EXPECT_EQ(ran.out,
              "format                cf32\n"
              "rate               1200000\n"
              "samples            1200000\n"
              "carrier_hz        100000.0\n"
              "tone_hz             1000.0\n"
              "e_max               0.6000\n"
              "e_car               0.4000\n"
              "e_min               0.2000\n"
              "positive     50.00% +-0.02\n"
              "negative     50.00% +-0.02\n"
              "cn_db                120.0\n"
              "lsb_dbc             -12.04\n"
              "usb_dbc             -12.04\n"
              "lsb                  25.00\n"
              "total                50.00\n"
              "usb                  25.00\n");
    // A recording with nothing to warn about leaves standard error empty, so a note printed by
    // mistake fails here.
    EXPECT_EQ(ran.err, "");
}

// A lone dash has no ending to tell the format from, so --format is given beside --rate. The
// sample count shows that the input was read to its end.
TEST(Measure, StandardInputForRawAndCsv) {
    Scratch scratch;
    const Am am = tone(0.4);
    gen::write(am, "cu8", scratch.path("in.cu8"));
    const nlohmann::json j = measured(
        tovrix(scratch, {"measure", "--json", "--format", "cu8", "--rate", rate_of(am), "-"},
               scratch.path("in.cu8")));
    EXPECT_NEAR(j["positive"].get<double>(), 40, 0.5);
    EXPECT_EQ(j["samples"].get<double>(), static_cast<double>(am.count()));
}

// measure reading a stream that never ends: the recording's bytes go into its standard
// input, which stays open, as a receiver's would.
class EndlessStream {
  public:
    // stderr_full: its standard error a pipe already full, so that its first word there
    // waits, and what it does meanwhile can be seen.
    EndlessStream(const Scratch& scratch, const std::vector<std::string>& args,
                  const std::string& bytes, bool stderr_full)
        : out_(scratch.path("out")), err_(scratch.path("err")) {
        // The unused pair starts at -1, so the destructor can tell by the sign whether there is a
        // descriptor to close.
        int in[2], err[2] = {-1, -1};
        EXPECT_EQ(::pipe(in), 0);
        // The pipe is filled before the fork, so the program finds it full from its first write
        // on.
        if (stderr_full) {
            EXPECT_EQ(::pipe(err), 0);
            ::fcntl(err[1], F_SETFL, O_NONBLOCK);
            const std::string block(4096, 'x');
            // With O_NONBLOCK set, the write that no longer fits fails instead of blocking this
            // process, and that ends the loop. The flag belongs to the open pipe and is shared
            // with the child, so it has to be cleared afterwards: otherwise the child's write
            // would return an error at once rather than wait.
            while (::write(err[1], block.data(), block.size()) > 0) {
            }
            ::fcntl(err[1], F_SETFL, 0);
            // The read end is kept open and nothing is read from it. Were it closed, the child's
            // write would fail with a broken pipe instead of waiting.
            err_fd_ = err[0];
        }
        // execv wants pointers to non-const characters but does not change them. The pointers lead
        // into args, which lives through the whole constructor, and the list is built before the
        // fork so that the child has only system calls left to make.
        std::vector<char*> argv = {const_cast<char*>(TOVRIX_BIN)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        pid_ = ::fork();
        // The child puts its three standard streams in place and becomes the program. If execv
        // returns, _exit leaves with 127 without running the destructors and exit handlers of the
        // test process it was copied from.
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(stderr_full ? err[1] : ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                   2);
            ::execv(TOVRIX_BIN, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        if (stderr_full) ::close(err[1]);
        // This process keeps only the write end of the input. The program is then the pipe's one
        // reader, so if it dies, a write here fails; with SIGPIPE ignored, that ends the loop
        // below instead of killing the whole test run.
        in_ = in[1];
        ::signal(SIGPIPE, SIG_IGN);
        // The recording is much larger than a pipe, so the writes block and may be partial, and
        // done keeps the place. When the loop has sent everything, the program has already read
        // all but the last pipeful.
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    // Never waits for the program to finish by itself: a test that stopped early leaves it
    // running, and it is killed and reaped here.
    ~EndlessStream() {
        ::close(in_);
        if (err_fd_ >= 0) ::close(err_fd_);
        // Once status() has reaped the child, its process number may belong to another process, so
        // it must not be signalled again.
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The object owns two descriptors and a child process; a copy would close and kill them a
    // second time.
    EndlessStream(const EndlessStream&) = delete;
    EndlessStream& operator=(const EndlessStream&) = delete;

    // Until cond holds, polled with a deadline (a real process, not a virtual clock).
    static bool within(const std::function<bool()>& cond) {
        // 2000 turns of 5 ms make about ten seconds at most, plus the time cond itself takes. The
        // poll without descriptors serves only as a sleep. On a timeout the result is false, for
        // the caller to assert on.
        for (int i = 0; i < 2000; ++i) {
            if (cond()) return true;
            ::poll(nullptr, 0, 5);
        }
        return false;
    }
    // Every byte written has been taken from the pipe.
    bool all_read() const {
        // FIONREAD on the write end tells how many bytes still wait in the pipe. Zero means the
        // program has taken them, not that it has finished computing with them.
        return within([&] {
            int left = -1;
            return ::ioctl(in_, FIONREAD, &left) == 0 && left == 0;
        });
    }
    void signal(int s) const { ::kill(pid_, s); }
    // Blocks until the program ends, and is to be called once. A death by signal is reported as a
    // shell does, 128 plus the signal's number, so SIGINT gives 130.
    int status() {
        int st = 0;
        ::waitpid(pid_, &st, 0);
        waited_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    // Reads the file as it stands at the moment, so while the program runs this may be only the
    // beginning of its output.
    std::string out() const { return slurp(out_); }
    std::string err() const { return slurp(err_); }

  private:
    std::string out_, err_;
    pid_t pid_ = -1;
    int in_ = -1, err_fd_ = -1;
    bool waited_ = false;
};

// Ctrl-C on a stream that never ends gives the figures of what came, with a note, status
// 0; a second one, while the first is acted on, ends it at once, as a Ctrl-C does.
TEST(Measure, CtrlCEndsAStreamWithItsFiguresAndASecondEndsAtOnce) {
    Scratch scratch;
    Am am = tone(0.6);
    // Half a second at 1.2 million samples a second and two bytes a sample is 1.2 MB, far more
    // than a pipe holds, so the program must really be reading for the constructor to return.
    am.seconds = 0.5;
    gen::write(am, "cu8", scratch.path("in.cu8"));
    const std::string bytes = slurp(scratch.path("in.cu8"));
    const std::vector<std::string> args = {"measure", "--json",    "--format", "cu8",
                                           "--rate",  rate_of(am), "-"};
    {
        // The braces end this run before the next begins: both write to the same out and err
        // files, and the second truncates them.
        EndlessStream run(scratch, args, bytes, false);
        // The signal may go only once everything has been taken from the pipe, as the exact sample
        // count is checked below.
        ASSERT_TRUE(run.all_read());
        run.signal(SIGINT);
        EXPECT_EQ(run.status(), 0) << run.err();
        const nlohmann::json j = nlohmann::json::parse(run.out(), nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << run.out();
        EXPECT_EQ(j["samples"].get<double>(), static_cast<double>(am.count()));
        EXPECT_NEAR(j["positive"].get<double>(), 60, 0.5);
        EXPECT_NE(run.err().find("standard input: the stream was cut by a signal: the figures "
                                 "are of its first " +
                                 std::to_string(am.count()) + " samples\n"),
                  std::string::npos)
            << run.err();
    }
    {
        // With standard error full, the program stops at its note after the figures are out. That
        // holds open the moment between the first signal and the end, which would otherwise be too
        // short to hit reliably.
        EndlessStream run(scratch, args, bytes, true);
        ASSERT_TRUE(run.all_read());
        run.signal(SIGINT);
        // The figures are out and it waits to write its note: the first is being acted on.
        ASSERT_TRUE(
            EndlessStream::within([&] { return run.out().find('}') != std::string::npos; }));
        run.signal(SIGINT);
        // 128 + 2. status() gives the same number for a program killed by SIGINT and for one that
        // exits with 130, so either way of ending at once passes.
        EXPECT_EQ(run.status(), 130);
    }
}

// The program is given the data file and must find the metadata beside it, since only that holds
// the centre frequency.
TEST(Measure, SigmfGivesTheCarriersAbsoluteFrequency) {
    Scratch scratch;
    gen::write(tone(0.5), "sigmf:ci16_le", scratch.path("rec"));
    // Either file may be named.
    const nlohmann::json j =
        measured(tovrix(scratch, {"measure", "--json", scratch.path("rec.sigmf-data")}));
    // The recording's centre of 7.1 MHz plus the carrier's offset of 100 kHz gives 7.2 MHz on the
    // air.
    EXPECT_NEAR(j["frequency_hz"].get<double>(), 7.1e6 + 100e3, 5);
}

TEST(Measure, AGivenCarrierIsLookedForNearTheOffsetAndMustStandThere) {
    Scratch scratch;
    gen::write(tone(0.5), "cu8", scratch.path("a.cu8"));
    // Beside the carrier stands its lower sideband: the carrier is the strongest near.
    const Ran near = tovrix(scratch, {"measure", "--json", "--rate", "1.2M", "--carrier", "99000",
                                      scratch.path("a.cu8")});
    // 99000 Hz is exactly where the lower sideband stands, 1 kHz under the carrier. Taking the
    // line at the given offset would report 99 kHz; the strongest one nearby is the carrier, 12 dB
    // above it.
    const nlohmann::json j = measured(near);
    EXPECT_NEAR(j["carrier_hz"].get<double>(), 100e3, 1);
    EXPECT_NEAR(j["usb_dbc"].get<double>(), -12.04, 0.05);
    // Looked for in the raw text, because a parsed number would not show whether it was written as
    // 1200000 or 1.2e+06, nor that the two keys stand side by side in this order.
    EXPECT_NE(near.out.find("\"rate\":1200000,\"samples\":1200000,"), std::string::npos)
        << near.out;
    // The nearest line of this recording is some 99 kHz away. The option itself is valid and only
    // the recording lacks a carrier there, hence status 1, where an offset outside the band gives
    // 2.
    const Ran none =
        tovrix(scratch, {"measure", "--rate", "1.2M", "--carrier", "0", scratch.path("a.cu8")});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("has no carrier: nothing stands out within 5000 Hz of 0 Hz"),
              std::string::npos)
        << none.err;
    // Complex samples at 1.2 million a second cover 600 kHz to either side of 0, so 1 MHz can be
    // in no such recording. Both commands have to refuse it in the same words.
    for (const char* command : {"measure", "monitor"}) {
        const Ran outside =
            tovrix(scratch, {command, "--rate", "1.2M", "--carrier", "1e6", scratch.path("a.cu8")});
        EXPECT_EQ(outside.status, 2) << command;
        EXPECT_NE(outside.err.find("lies outside the recorded band, -600000 Hz to 600000 Hz"),
                  std::string::npos)
            << outside.err;
    }
    // One cycle of 0.001 Hz lasts 1000 seconds, and the recording has one.
    const Ran low_tone =
        tovrix(scratch, {"measure", "--rate", "1.2M", "--tone", "0.001", scratch.path("a.cu8")});
    EXPECT_EQ(low_tone.status, 2);
    EXPECT_NE(low_tone.err.find("--tone 0.001 Hz lies outside what the channel can tell"),
              std::string::npos)
        << low_tone.err;
}

TEST(Measure, AGivenCarrierOrToneIsTaken) {
    Scratch scratch;
    Am am = tone(0.5);
    // The first number is the distance from our own carrier: 100 kHz - 150 kHz puts the neighbour
    // at -50 kHz, which is what the search without --carrier has to find.
    am.neighbour = gen::Neighbour{-150e3, 6, 0.3, 2300};  // stronger than ours
    gen::write(am, "cf32", scratch.path("two.cf32"));
    const std::string rate = rate_of(am);
    const nlohmann::json strongest =
        measured(tovrix(scratch, {"measure", "--json", "--rate", rate, scratch.path("two.cf32")}));
    EXPECT_NEAR(strongest["carrier_hz"].get<double>(), -50e3, 5);
    const nlohmann::json ours =
        measured(tovrix(scratch, {"measure", "--json", "--rate", rate, "--carrier", "100000",
                                  scratch.path("two.cf32")}));
    EXPECT_NEAR(ours["positive"].get<double>(), 50, 0.2);
    // Also tries the form with an equals sign, and a number with an exponent.
    const nlohmann::json toned =
        measured(tovrix(scratch, {"measure", "--json", "--rate", rate, "--carrier=100e3", "--tone",
                                  "1000", scratch.path("two.cf32")}));
    // Compared exactly: a tone the user gives is reported as given, not replaced by a measured one
    // a fraction of a hertz away.
    EXPECT_EQ(toned["tone_hz"].get<double>(), 1000);
}

TEST(Measure, MemoryStaysSmallWhateverTheLength) {
    Scratch scratch;
    Am am = tone(0.5);
    am.repeat = 40;  // 48 M samples, 96 MB of cu8
    gen::write(am, "cu8", scratch.path("long.cu8"));
    const Ran ran =
        tovrix(scratch, {"measure", "--json", "--rate", rate_of(am), scratch.path("long.cu8")});
    const nlohmann::json j = measured(ran);
    EXPECT_NEAR(j["positive"].get<double>(), 50, 0.5);
    EXPECT_EQ(j["samples"].get<double>(), 48e6);
#ifndef TOVRIX_SANITIZED  // the sanitizers' own bookkeeping takes far more than this
    // 64 MB is less than the file's 96 MB, so a version that loaded the whole recording could not
    // pass.
    EXPECT_LT(ran.peak_kb, 64 * 1024);
    // Where the system gives fewer threads and less address space than there are cores
    // for, the same figures, from fewer threads.
    rlimit was{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &was), 0);
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again below
    // without privileges.
    rlimit tight = was;
    tight.rlim_cur = rlim_t{160} << 20;
    // The limit is put on this test process, because a child inherits it. It has to be taken back
    // straight after the run, or the tests that follow would run under 160 MB as well.
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const Ran limited =
        tovrix(scratch, {"measure", "--json", "--rate", rate_of(am), scratch.path("long.cu8")});
    ASSERT_EQ(setrlimit(RLIMIT_AS, &was), 0);
    // The whole text is compared, not figures within a tolerance: how the work is shared among
    // threads must not change a single digit.
    EXPECT_EQ(limited.out, ran.out) << limited.err;
#endif
}

// The widest and the narrowest channel a rate takes: figures or a clear refusal, within
// the memory promised.
TEST(Measure, TheExtremesOfThePlanStayWithinTheMemory) {
    Scratch scratch;
    Am am = tone(0.5);
    am.rate = 1e7;
    am.seconds = 0.2;
    am.carrier_hz = 1e6;
    gen::write(am, "cu8", scratch.path("a.cu8"));
    // The two ends of the range for this rate: 10 Hz is a millionth of it and 4 MHz is 0.4 of it.
    // A narrow channel needs the longest filters, a wide one keeps the most samples, so each
    // strains the memory in its own way.
    for (const char* bandwidth : {"10", "4e6"}) {
        SCOPED_TRACE(std::string("--bandwidth ") + bandwidth);
        const Ran ran = tovrix(
            scratch, {"measure", "--rate", "1e7", "--bandwidth", bandwidth, scratch.path("a.cu8")});
        // Either outcome will do, as 0.2 seconds may be too little for a 10 Hz channel. A crash
        // gives another status, and the next check catches the word the C++ runtime prints on an
        // uncaught exception.
        EXPECT_TRUE(ran.status == 0 || ran.status == 1) << ran.status << ran.err;
        EXPECT_EQ(ran.err.find("terminate"), std::string::npos) << ran.err;
#ifndef TOVRIX_SANITIZED
        EXPECT_LT(ran.peak_kb, 64 * 1024);
#endif
    }
    // The monitor at the widest channel, over more than the second of envelope it looks
    // for the tone in (its memory is what is checked: left to the plain build).
#ifndef TOVRIX_SANITIZED
    am.seconds = 1.2;
    // 12 million samples, six times the first file.
    gen::write(am, "cu8", scratch.path("b.cu8"));
    const Ran ran = tovrix(scratch, {"monitor", "--lines", "--format", "cu8", "--rate", "1e7",
                                     "--bandwidth", "4e6", scratch.path("b.cu8")});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_NE(ran.out.find("1000.0"), std::string::npos) << ran.out;  // the tone is found
    EXPECT_LT(ran.peak_kb, 64 * 1024);
#endif
}

// What cannot give figures: a message that names the file and what is wrong, status 1;
// wrong use, status 2.
struct Bad {
    const char* name;
    // A function rather than a ready list, because the table is built before any test runs and has
    // no Scratch yet. It writes whatever files the case needs, then returns the arguments that
    // name them.
    std::function<std::vector<std::string>(const Scratch&)> make;  // the arguments after measure
    int status;
    // Only a part of the message, searched for in standard error, so the wording around it may
    // change.
    const char* says;
};

void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The bytes are in the machine's own order. In cf32 a pair of values is one sample, so with two
// values repeat is the number of samples.
std::string floats(std::initializer_list<float> values, std::size_t repeat) {
    std::string bytes;
    for (std::size_t i = 0; i < repeat; ++i)
        for (const float v : values) bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

std::vector<std::string> with_nan_at(const Scratch& s, std::size_t index, float bad) {
    Am am = tone(0.5);
    am.seconds = 0.1;
    gen::write(am, "cf32", s.path("n.cf32"));
    // Opened for both reading and writing, which keeps the contents; for writing alone the file
    // would be emptied.
    std::fstream f(s.path("n.cf32"), std::ios::in | std::ios::out | std::ios::binary);
    // A cf32 sample takes 8 bytes, and the 4 added reach its second float: sample 12345 is damaged
    // at byte 98764. Only that half is bad, so a check of the first half alone would miss it.
    f.seekp(static_cast<std::streamoff>(index * 8 + 4));
    f.write(reinterpret_cast<const char*>(&bad), sizeof bad);
    return {"--rate", "1.2e6", s.path("n.cf32")};
}

// One value damaged in a float recording, as the generator writes it.
std::vector<std::string> with_glitch(const Scratch& s, const char* format, std::uint64_t at,
                                     double value) {
    Am am = tone(0.5);
    am.seconds = 0.1;
    am.glitch_at = at;
    am.glitch_value = value;
    // The raw formats double as their own file endings, while anything that begins with w becomes
    // a .wav, from whose header the rate is then read.
    const std::string path = s.path(std::string("g.") + (format[0] == 'w' ? "wav" : format));
    gen::write(am, format, path);
    if (format[0] == 'w') return {path};
    return {"--rate", "1.2e6", path};
}

// Each row stops at one fault: the other things the command needs are supplied, or the fault is
// found before they matter. A new row should keep to that, or an earlier refusal may hide the one
// it is meant to test.
const Bad bad_inputs[] = {
    {"missing",
     [](const Scratch& s) {
         return std::vector<std::string>{"--rate", "1e6", s.path("none.cu8")};
     },
     1, "none.cu8: cannot open: No such file or directory"},
    {"directory",
     [](const Scratch& s) {
         return std::vector<std::string>{"--format", "cf32", "--rate", "1e6", s.path("")};
     },
     1, "is a directory"},
    {"empty",
     [](const Scratch& s) {
         put(s.path("e.cf32"), "");
         return std::vector<std::string>{"--rate", "1e6", s.path("e.cf32")};
     },
     1, "e.cf32: is empty"},
    {"too_short",
     [](const Scratch& s) {
         // 100 pairs of floats are 100 samples, under the 256 the message asks for.
         put(s.path("t.cf32"), floats({0.5f, 0.1f}, 100));
         return std::vector<std::string>{"--rate", "1e6", s.path("t.cf32")};
     },
     1, "is too short: 100 samples, and finding the carrier takes at least 256"},
    {"one_sample",
     [](const Scratch& s) {
         // Three bytes are one two-byte sample and a part of another. The message must count one,
         // and write sample in the singular.
         put(s.path("t.cs8"), "abc");
         return std::vector<std::string>{"--rate", "48000", s.path("t.cs8")};
     },
     1, "is too short: 1 sample, and finding the carrier takes at least 256"},
    {"glitch", [](const Scratch& s) { return with_glitch(s, "cf32", 40000, 1e6); }, 1,
     "sample 40000 is 1e+06, far beyond the rest of the recording (its level is about 0.3"},
    {"glitch_first", [](const Scratch& s) { return with_glitch(s, "cf32", 100, -3e7); }, 1,
     "sample 100 is -3e+07, far beyond the rest of the recording"},
    {"glitch_huge", [](const Scratch& s) { return with_glitch(s, "cf32", 7, 1e30); }, 1,
     "sample 7 is 1e+30, far beyond any level a recording is made at: the recording is damaged"},
    {"glitch_wav", [](const Scratch& s) { return with_glitch(s, "wavf", 90000, 1e6); }, 1,
     "sample 90000 is 1e+06, far beyond the rest of the recording"},
    {"nan", [](const Scratch& s) { return with_nan_at(s, 12345, std::nanf("")); }, 1,
     "sample 12345 is not a number (NaN)"},
    {"infinite", [](const Scratch& s) { return with_nan_at(s, 99, HUGE_VALF); }, 1,
     "sample 99 is infinite"},
    {"silence",
     [](const Scratch& s) {
         // 0x80 is the middle of the unsigned 8-bit range, so this is a long recording without any
         // signal, not a short or empty one.
         put(s.path("q.cu8"), std::string(200000, '\x80'));
         return std::vector<std::string>{"--rate", "1e6", s.path("q.cu8")};
     },
     1, "has no carrier: it is silent"},
    {"noise",
     [](const Scratch& s) {
         Am am = tone(0.5, -160);  // noise alone: the carrier 160 dB under it
         // 160 dB is a factor of 100 million in amplitude, so a carrier of 1e-9 brings the noise
         // to the order of 0.1, an ordinary level for a recording. Only the missing carrier is
         // then left to complain about.
         am.amplitude = 1e-9;
         gen::write(am, "cf32", s.path("n.cf32"));
         return std::vector<std::string>{"--rate", "1.2e6", s.path("n.cf32")};
     },
     1, "has no carrier: nothing stands out of its spectrum"},
    {"text_named_wav",
     [](const Scratch& s) {
         put(s.path("notes.wav"), "these are my notes, not a recording\n");
         return std::vector<std::string>{s.path("notes.wav")};
     },
     1, "notes.wav: not a sound file this program can read"},
    {"csv_line_not_numbers",
     [](const Scratch& s) {
         put(s.path("bad.csv"), "Time (s),Volts\n0,0.1\n1e-6,0.2\noops,0.3\n");
         return std::vector<std::string>{s.path("bad.csv")};
     },
     1, "bad.csv: line 4 is not two numbers"},
    {"sigmf_meta_not_json",
     [](const Scratch& s) {
         put(s.path("m.sigmf-meta"), "{ not json");
         put(s.path("m.sigmf-data"), floats({0, 0}, 1000));
         return std::vector<std::string>{s.path("m.sigmf-meta")};
     },
     1, "m.sigmf-meta: is not JSON"},
    {"sigmf_datatype_not_read",
     [](const Scratch& s) {
         put(s.path("m.sigmf-meta"),
             R"({"global":{"core:datatype":"cf16_le","core:sample_rate":1e6}})");
         put(s.path("m.sigmf-data"), floats({0, 0}, 1000));
         return std::vector<std::string>{s.path("m.sigmf-meta")};
     },
     1, "names the datatype 'cf16_le', which this program does not read"},
    // A value of a megabyte is quoted as the start of a line, not in full.
    {"sigmf_datatype_huge",
     [](const Scratch& s) {
         // The expected text holds only the first few letters of the value; the limit on the
         // message's length in the test below is what proves that the rest was cut.
         put(s.path("m.sigmf-meta"), R"({"global":{"core:datatype":")" + std::string(1 << 20, 'x') +
                                         R"(","core:sample_rate":1e6}})");
         put(s.path("m.sigmf-data"), floats({0, 0}, 1000));
         return std::vector<std::string>{s.path("m.sigmf-meta")};
     },
     1, "names the datatype 'xxxxxxxx"},
    {"sigmf_no_data",
     [](const Scratch& s) {
         put(s.path("m.sigmf-meta"),
             R"({"global":{"core:datatype":"cf32_le","core:sample_rate":1e6}})");
         return std::vector<std::string>{s.path("m.sigmf-meta")};
     },
     1, "m.sigmf-data: cannot open: No such file or directory"},
    {"wav_rate_too_low",
     [](const Scratch& s) {
         Am am = tone(0.5, std::nullopt);
         am.rate = 1;
         // At one sample a second this makes 400 samples, above the minimum of 256, so the refusal
         // is about the rate and not about the length.
         am.seconds = 400;
         gen::write(am, "wav16", s.path("slow.wav"));
         return std::vector<std::string>{s.path("slow.wav")};
     },
     1, "slow.wav: the rate it names cannot be used: a rate of 1 samples a second"},
    {"sigmf_rate_tiny",
     [](const Scratch& s) {
         put(s.path("m.sigmf-meta"),
             R"({"global":{"core:datatype":"cf32_le","core:sample_rate":1e-300}})");
         put(s.path("m.sigmf-data"), floats({0.5f, 0}, 1000));
         return std::vector<std::string>{s.path("m.sigmf-meta")};
     },
     1, "m.sigmf-meta: the rate it names cannot be used"},
    {"sigmf_channels_nested_deep",
     [](const Scratch& s) {
         // Valid JSON, but nested so deep that code which walks it or prints it by recursion could
         // run out of stack. The message therefore names only the kind of value, an array.
         constexpr std::size_t depth = 100000;
         put(s.path("m.sigmf-meta"),
             R"({"global":{"core:datatype":"cf32_le","core:sample_rate":1e6,)"
             R"("core:num_channels":)" +
                 std::string(depth, '[') + std::string(depth, ']') + "}}");
         put(s.path("m.sigmf-data"), floats({0.5f, 0}, 1000));
         return std::vector<std::string>{s.path("m.sigmf-meta")};
     },
     1, "m.sigmf-meta: names an array as its core:num_channels"},
    {"csv_level_beyond_float",
     [](const Scratch& s) {
         put(s.path("big.csv"), "Time (s),Volts\n0,0.1\n1e-6,1e39\n2e-6,0.3\n");
         return std::vector<std::string>{s.path("big.csv")};
     },
     1, "big.csv: line 3: sample 1 is infinite: the recording is damaged"},
    {"raw_without_rate", [](const Scratch& s) { return std::vector<std::string>{s.path("x.cu8")}; },
     2, "give --rate"},
    {"unknown_ending", [](const Scratch& s) { return std::vector<std::string>{s.path("x.bin")}; },
     2, "cannot tell the format from the name: give --format"},
    {"csv_kind_unknown",
     [](const Scratch& s) {
         // Two bare columns without a header may be either kind of trace, so the program asks
         // instead of choosing one.
         put(s.path("k.csv"), "1,2\n2,3\n");
         return std::vector<std::string>{s.path("k.csv")};
     },
     2, "give --format scope or --format spectrum"},
    {"bad_rate",
     [](const Scratch& s) {
         // The file is never made: wrong use has to be noticed before anything is opened, or the
         // status would be 1 for a missing file.
         return std::vector<std::string>{"--rate", "fast", s.path("x.cu8")};
     },
     2, "--rate 'fast' is not a number above 0"},
    // The channel's filters grow with the rate against the bandwidth: bounded before
    // anything is allocated, with the range that fits.
    {"rate_far_above_the_default_bandwidth",
     [](const Scratch& s) {
         gen::write(tone(0.5), "cu8", s.path("a.cu8"));
         // 1e14 is ten thousand million times the default 10 kHz. The range offered follows from
         // the rate: a millionth of it is 1e8 Hz, and 0.4 of it is 4e13 Hz.
         return std::vector<std::string>{"--rate", "1e14", s.path("a.cu8")};
     },
     2,
     "is more than a million times the channel's 10000 Hz: give a --bandwidth of 100000000 Hz "
     "to 40000000000000 Hz"},
    {"bandwidth_far_below_the_rate",
     [](const Scratch& s) {
         gen::write(tone(0.5), "cu8", s.path("a.cu8"));
         return std::vector<std::string>{"--rate", "1.2e6", "--bandwidth", "1e-300",
                                         s.path("a.cu8")};
     },
     2, "--bandwidth 1e-300 Hz is too narrow for 1200000 samples a second: 10 Hz to 480000 Hz"},
    // The program's own advice is said whole, however long: only what a file holds is cut.
    {"co_channel_carrier_said_to_its_end",
     [](const Scratch& s) {
         Am am = tone(0.6);
         am.rate = 48e3;
         am.carrier_hz = 5000;
         am.cnr_db = 40;
         // A weaker carrier only 50 Hz from ours, inside the same channel, where no filter that
         // keeps our sidebands can take it out.
         am.neighbour = gen::Neighbour{50, -20};
         gen::write(am, "cs16", s.path("a.cs16"));
         return std::vector<std::string>{"--rate", "48000", s.path("a.cs16")};
     },
     1, "(a --bandwidth given measures them with the other carrier in)\n"},
};

void PrintTo(const Bad& b, std::ostream* os) {
    *os << b.name;
}

// Each row runs as a test of its own, so one wrong message does not hide the others.
class Refuses : public testing::TestWithParam<Bad> {};

TEST_P(Refuses, WithAMessageThatSaysWhat) {
    Scratch scratch;
    std::vector<std::string> args = {"measure"};
    // Called once a run, since it also creates the files in this test's Scratch.
    for (const std::string& a : GetParam().make(scratch)) args.push_back(a);
    const Ran ran = tovrix(scratch, args);
    EXPECT_EQ(ran.status, GetParam().status) << ran.err;
    EXPECT_NE(ran.err.find(GetParam().says), std::string::npos) << ran.err;
    EXPECT_LT(ran.err.size(), 1000u) << "a message quotes at most a line";
    // Nothing may reach standard output on a refusal, so a script that reads it cannot take half a
    // result for figures.
    EXPECT_EQ(ran.out, "");
}

INSTANTIATE_TEST_SUITE_P(BadInput, Refuses, testing::ValuesIn(bad_inputs),
                         [](const testing::TestParamInfo<Bad>& i) { return i.param.name; });

// Figures that stand, with what the user must know about them.
// The data chunk's size in a WAV's header, as another writer (or a lie) left it.
void wav_data_size(const std::string& path, std::uint32_t size) {
    // Changes the header in place: opened for reading and writing, the file keeps its length and
    // its samples, and only the size it claims is altered.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string head(512, '\0');
    f.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than 512 bytes would leave the stream in a failed state, in which seekp and
    // write do nothing.
    f.clear();
    const std::size_t at = head.find("data");
    ASSERT_NE(at, std::string::npos);
    // The size field follows directly after the four letters of the chunk's name.
    f.seekp(static_cast<std::streamoff>(at + 4));
    // WAV stores numbers with the lowest byte first: 0xfffffff0 is written as f0 ff ff ff.
    const char bytes[4] = {static_cast<char>(size), static_cast<char>(size >> 8),
                           static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
    f.write(bytes, 4);
}

// The counterpart of the refusals: each case has a defect the user should hear of, but one that
// leaves enough to measure, so the status stays 0.
TEST(Measure, WarnsAndStillGivesTheFigures) {
    Scratch scratch;
    struct Case {
        const char* name;
        // Takes no argument, unlike the maker in the table of refusals: these cases are local and
        // reach the one Scratch they share by reference, so their file names must differ.
        std::function<std::vector<std::string>()> make;
        const char* says;
    };
    const Case cases[] = {
        {"clipped",
         [&] {
             Am am = tone(0.5);
             am.amplitude = 0.8;  // the crests at 1.2 hit full scale
             gen::write(am, "cs16", scratch.path("c.cs16"));
             return std::vector<std::string>{"--rate", rate_of(am), scratch.path("c.cs16")};
         },
         "% of the samples at full scale: the peaks read low"},
        {"half a sample at the end",
         [&] {
             gen::write(tone(0.5), "cs16", scratch.path("h.cs16"));
             // Two bytes are half of a four-byte cs16 sample.
             std::ofstream(scratch.path("h.cs16"), std::ios::app | std::ios::binary) << "xy";
             return std::vector<std::string>{"--rate", "1.2e6", scratch.path("h.cs16")};
         },
         "ends in part of a sample"},
        {"half a sample at the end of one read in one pass",
         [&] {
             Am am = tone(0.5);
             am.rate = 240e3;
             // 240000 samples, a fifth of the recording in the case before, to take the other path
             // through the reader. Its three stray bytes are again less than a sample.
             am.seconds = 1;
             gen::write(am, "cs16", scratch.path("s.cs16"));
             std::ofstream(scratch.path("s.cs16"), std::ios::app | std::ios::binary) << "xyz";
             return std::vector<std::string>{"--rate", rate_of(am), scratch.path("s.cs16")};
         },
         "ends in part of a sample"},
        {"carrier on 0 Hz in 8 bits",
         [&] {
             Am am = tone(0.5);
             am.carrier_hz = 0;
             gen::write(am, "cu8", scratch.path("z.cu8"));
             return std::vector<std::string>{"--rate", rate_of(am), scratch.path("z.cu8")};
         },
         "where an 8-bit receiver's DC spike sits: tune off centre"},
        // A WAV's header says more than the file holds: what it holds is measured, and said.
        {"a WAV cut short",
         [&] {
             gen::write(tone(0.5), "wav16", scratch.path("cut.wav"));
             // The 44 bytes of the header and four bytes a sample for 600000 samples, half of what
             // the header still counts.
             std::filesystem::resize_file(scratch.path("cut.wav"), 44 + 4 * 600000);
             return std::vector<std::string>{scratch.path("cut.wav")};
         },
         "cut.wav: it ends before its header says: the header counts 1200000 samples, the file "
         "holds 600000, which are read"},
        {"a WAV whose data size is 0xfffffff0",
         [&] {
             gen::write(tone(0.5), "wav16", scratch.path("big.wav"));
             // 0xfffffff0 bytes divided by the four of a sample gives the 1073741820 samples in
             // the message.
             wav_data_size(scratch.path("big.wav"), 0xfffffff0u);
             return std::vector<std::string>{scratch.path("big.wav")};
         },
         "big.wav: it ends before its header says: the header counts 1073741820 samples, the "
         "file holds 1200000"},
        {"a WAV whose data size is left open",
         [&] {
             gen::write(tone(0.5), "wav16", scratch.path("open.wav"));
             // One value is special: with all bits set the size is taken as left open, so the
             // message differs from the case above, where the header is merely wrong.
             wav_data_size(scratch.path("open.wav"), 0xffffffffu);
             return std::vector<std::string>{scratch.path("open.wav")};
         },
         "open.wav: its header leaves the data's size open (0xffffffff, as a program writing a "
         "stream does): the 1200000 samples the file holds are read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"measure"};
        for (const std::string& a : c.make()) args.push_back(a);
        const Ran ran = tovrix(scratch, args);
        EXPECT_EQ(ran.status, 0) << ran.err;
        // The figures must be there beside the warning, in the plain lines, as these runs do not
        // ask for JSON.
        EXPECT_NE(ran.out.find("positive"), std::string::npos);
        EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
    }
}

}  // namespace
}  // namespace tvx::test
