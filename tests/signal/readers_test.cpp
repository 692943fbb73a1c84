// The readers on their own: every format's read returns when asked to stop, also while it
// waits for a pipe; a sample split across a pipe's reads is carried over; a disk that fails
// is an error naming the file, never a shorter recording.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "signal/byte_source.h"
#include "signal/measure.h"
#include "signal/raw_reader.h"
#include "signal/recording.h"
#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"

namespace tvx::test {
namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fd, O_CLOEXEC), 0); }
    ~Pipe() {
        close_write();
        if (fd[0] >= 0) ::close(fd[0]);
    }
    void close_write() {
        if (fd[1] >= 0) ::close(fd[1]);
        fd[1] = -1;
    }
    std::string name() const { return "/dev/fd/" + std::to_string(fd[0]); }
    void write_all(const std::string& bytes) const {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd[1], bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    }
};

TEST(Readers, EveryFormatsReadReturnsWhenAskedToStopWhileThePipeWaits) {
    const char* formats[][2] = {{"cu8", "cu8"},    {"cs16", "cs16"}, {"cf32", "cf32"},
                                {"wav16", "wav"},  {"wavf", "wav"},  {"w64", "wav"},
                                {"scope", "scope"}};
    for (const auto& [made, read_as] : formats) {
        SCOPED_TRACE(made);
        Scratch scratch;
        gen::Am am;
        am.seconds = 0.05;  // more than a sound file's header looks past the data for
        const std::string path = scratch.path("a");
        gen::write(am, made, path);
        // The recording comes whole, and the writer stays: the next read waits for more.
        Pipe data, stop;
        std::thread writer([&] { data.write_all(slurp(path)); });
        const bool raw = std::string(made).rfind('c', 0) == 0;
        signal::Recording rec = signal::open_recording(
            {data.name(), read_as, raw ? std::optional<double>(am.rate) : std::nullopt, true});
        rec.samples->watch(stop.fd[0]);
        // A sound file's read waits for all it asks for: the reads add up to the recording.
        std::vector<signal::Sample> out(1000);
        ASSERT_EQ(am.count() % out.size(), 0u);
        while (rec.samples->seen().samples < am.count())
            ASSERT_GT(rec.samples->read(out.data(), out.size()), 0u);
        writer.join();
        ASSERT_EQ(::write(stop.fd[1], "x", 1), 1);
        auto last = std::async(std::launch::async,
                               [&] { return rec.samples->read(out.data(), out.size()); });
        const bool returned = last.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the read went on waiting for the pipe";
        data.close_write();  // a read that did not stop ends now
        EXPECT_EQ(last.get(), 0u);
    }
}

TEST(Readers, ASampleSplitAcrossAPipesReadsIsCarriedOver) {
    for (const char* format : {"cu8", "cs16", "cf32"}) {
        SCOPED_TRACE(format);
        Scratch scratch;
        gen::Am am;
        am.seconds = 0.002;
        const std::string path = scratch.path("a");
        gen::write(am, format, path);
        const std::string bytes = slurp(path);
        signal::Recording whole = signal::open_recording({path, format, am.rate, false});
        std::vector<signal::Sample> expected(am.count() + 1);
        expected.resize(whole.samples->read(expected.data(), expected.size()));
        ASSERT_EQ(expected.size(), am.count());
        // 1001 bytes a write, each read before the next write: every read but a few ends
        // inside a sample.
        Pipe data;
        signal::Recording piped = signal::open_recording({data.name(), format, am.rate, false});
        std::vector<signal::Sample> got, out(expected.size());
        for (std::size_t at = 0; at < bytes.size(); at += 1001) {
            data.write_all(bytes.substr(at, 1001));
            if (at + 1001 >= bytes.size()) data.close_write();
            const std::size_t n = piped.samples->read(out.data(), out.size());
            got.insert(got.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
        }
        for (std::size_t n; (n = piped.samples->read(out.data(), out.size())) > 0;)
            got.insert(got.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(got, expected);
        EXPECT_FALSE(piped.samples->seen().partial_end);
    }
}

TEST(Readers, AFailingDiskIsAnErrorNamingTheFileNotAShorterRecording) {
    Scratch scratch;
    gen::Am am;
    am.seconds = 0.05;
    const std::string path = scratch.path("a.cs16");
    gen::write(am, "cs16", path);
    signal::Recording rec = signal::open_recording({path, "cs16", am.rate, false});
    // The file's descriptor swapped for one that cannot be read: every pread fails.
    const int write_only = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(write_only, 0);
    const std::shared_ptr<signal::ByteSource> bytes = signal::ByteSource::open(path);
    ASSERT_GE(::dup2(write_only, bytes->fd()), 0);
    ::close(write_only);
    signal::RawReader failing(bytes, *signal::raw_format_layout("cs16"), rec.samples->info());
    std::unique_ptr<signal::SampleSource> piece = failing.range(0, 1000);
    ASSERT_TRUE(piece);
    std::vector<signal::Sample> out(1000);
    try {
        piece->read(out.data(), out.size());
        ADD_FAILURE() << "a failing pread read as the end";
    } catch (const signal::BadInput& e) {
        EXPECT_EQ(e.file, path);
        EXPECT_NE(std::string(e.what()).find("cannot read: Bad file descriptor"), std::string::npos)
            << e.what();
    }
    // The whole measurement, its pieces on threads, says so too.
    EXPECT_THROW(signal::measure(failing, {}, nullptr), signal::BadInput);
}

// Every reader's absolute level: the carrier the generator wrote reads the same in each
// format (a cs8 scaled by 127 reads 0.8 % high).
TEST(Readers, EveryFormatsAbsoluteLevel) {
    for (const char* format : {"cu8", "cs8", "cs16", "cf32", "wav16", "wavf"}) {
        SCOPED_TRACE(format);
        Scratch scratch;
        gen::Am am;
        am.seconds = 0.5;
        am.depth = 0.3;
        const bool wav = std::string(format).rfind("wav", 0) == 0;
        const std::string path = scratch.path(wav ? "a.wav" : std::string("a.") + format);
        gen::write(am, format, path);
        std::vector<std::string> args = {"measure", "--json", path};
        if (!wav) args.insert(args.end(), {"--format", format, "--rate", "1.2e6"});
        const Ran ran = tovrix(scratch, args);
        ASSERT_EQ(ran.status, 0) << ran.err;
        const nlohmann::json m = nlohmann::json::parse(ran.out);
        EXPECT_NEAR(m["e_car"].get<double>() / am.e_car(), 1, 0.002) << ran.out;
    }
}

// Read in pieces on threads from a file, and in one pass through a pipe: the pieces'
// boundaries leave no trace in the figures.
TEST(Readers, MeasureOnAFileAndThroughAPipeAgree) {
    for (const char* format : {"cs16"}) {
        SCOPED_TRACE(format);
        Scratch scratch;
        gen::Am am;
        am.seconds = 6;
        am.cnr_db = 40;
        am.depth = 0.7;
        const std::string path = scratch.path("a");
        gen::write(am, format, path);
        const std::vector<std::string> args = {"measure", "--json", "--format",
                                               format,    "--rate", "1.2e6"};
        std::vector<std::string> file = args, piped = args;
        file.push_back(path);
        piped.push_back("-");
        const Ran a = tovrix(scratch, file);
        const Ran b = tovrix_piped(scratch, piped, slurp(path));
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        const nlohmann::json ja = nlohmann::json::parse(a.out), jb = nlohmann::json::parse(b.out);
        for (const char* key : {"positive", "negative", "e_car", "lsb_dbc", "usb_dbc"}) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(ja[key].is_number()) << a.out;
            EXPECT_NEAR(ja[key].get<double>(), jb[key].get<double>(), 1e-6);
        }
    }
}

}  // namespace
}  // namespace tvx::test
