// The real monitor as a watchdog: its alarms on a scripted stream with the hook run, its
// log after a hundred kills at random moments, and its log moved away by logrotate, with
// and without SIGHUP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "station/utc.h"
#include "tests/run_tovrix.h"
#include "tests/signal/am_gen.h"

namespace tvx {
namespace {

using test::lines_of;
using test::Scratch;
using test::slurp;
using test::within;

int wait_exit(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::size_t size_of(const std::string& path) {
    std::error_code e;
    const auto n = std::filesystem::file_size(path, e);
    return e ? 0 : static_cast<std::size_t>(n);
}

// A low rate keeps the files small: 48 kS/s, the carrier 12 kHz off, a channel of 5 kHz.
gen::Am narrow(double seconds) {
    gen::Am am;
    am.rate = 48000;
    am.carrier_hz = 12000;
    am.tone_hz = 1000;
    am.depth = 0.5;
    am.cnr_db = 45;
    am.seconds = seconds;
    return am;
}
const std::vector<std::string> narrow_options = {"--format", "cu8",         "--rate",
                                                 "48k",      "--bandwidth", "5k"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MonitorWatch, ACarrierLostRaisesItsAlarmAndRunsTheHook) {
    Scratch s;
    // 10 s of carrier, 10 s of silence, 10 s of carrier again.
    gen::Am am = narrow(10);
    gen::write(am, "cu8", s.path("s.cu8"));
    am.first = am.count();
    am.amplitude = 0;
    gen::write(am, "cu8", s.path("s.cu8"));
    am.first = 2 * am.count();
    am.amplitude = 0.4;
    gen::write(am, "cu8", s.path("s.cu8"));
    const std::string seen = s.path("seen");
    const std::string hook = s.path("hook");
    std::ofstream(hook) << "#!/bin/sh\necho \"$TOVRIX_ALARM $TOVRIX_STATE $TOVRIX_NAME\" >> '"
                        << seen << "'\n";
    std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
    const test::Ran ran = test::tovrix(
        s, with({"monitor", "--json", "--alarm", "carrier-loss::2:1", "--alarm", "low-modulation:0",
                 "--name", "WTST", "--log", s.path("l.log"), "--on-alarm", hook, s.path("s.cu8")},
                narrow_options));
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::vector<nlohmann::json> changes;
    for (const std::string& l : lines_of(ran.out)) {
        const auto j = nlohmann::json::parse(l);
        if (j.value("event", "") == "alarm") changes.push_back(j);
    }
    ASSERT_EQ(changes.size(), 2u) << ran.out;
    EXPECT_EQ(changes[0]["alarm"], "carrier-loss");
    EXPECT_EQ(changes[0]["state"], "raised");
    EXPECT_NEAR(changes[0]["time"].get<double>(), 12, 0.2);
    EXPECT_EQ(changes[1]["state"], "cleared");
    // The carrier is looked for again first.
    EXPECT_NEAR(changes[1]["time"].get<double>(), 21, 0.5);
    // The log holds the same lines among its intervals, and the hook ran for each (the
    // monitor waits for the last ones as it ends).
    std::vector<std::string> logged;
    for (const std::string& l : lines_of(slurp(s.path("l.log")))) {
        const auto j = nlohmann::json::parse(l);
        EXPECT_EQ(j["name"], "WTST");
        if (j["event"] == "alarm") logged.push_back(j["state"]);
    }
    EXPECT_EQ(logged, (std::vector<std::string>{"raised", "cleared"}));
    const std::string hooks = slurp(seen);
    EXPECT_EQ(hooks, "carrier-loss raised WTST\ncarrier-loss cleared WTST\n");
}

// A watchdog whose log lost records did not keep the record it ran for: it says how many at
// its end and ends with status 1 (it said the fault once and ended with 0, the log holding
// 8 of 30 intervals).
TEST(MonitorWatch, ALogThatLostRecordsIsSaidAtTheEndAndTheStatusIsOne) {
    Scratch s;
    gen::write(narrow(3), "cu8", s.path("s.cu8"));
    std::ofstream(s.path("folder")) << "";  // a file: no log can be made in it
    const test::Ran ran = test::tovrix(
        s, with({"monitor", "--lines", "--log", s.path("folder/l.log"), s.path("s.cu8")},
                narrow_options));
    EXPECT_EQ(ran.status, 1) << ran.err;
    // The log's own alarm raised, and the three intervals.
    EXPECT_NE(ran.err.find(s.path("folder/l.log") +
                           ": 4 records of the run could not be written to the log"),
              std::string::npos)
        << ran.err;
    EXPECT_NE(ran.out.find("# 3.000 s of signal: positive peak"), std::string::npos) << ran.out;
}

// One clock for the rows, the alarms and the log: a stream read far faster than real time
// (30 s through a pipe in a fraction of a second) is stamped by its own time base. Each row
// says what the log's interval says, every stamp is the first one plus the signal time, the
// carrier-loss alarm is cleared after it was raised, and the report finds the 30 s the run
// covered, all of them monitored. The same recording as a file, which names no start: the
// rows, the alarm lines and the JSON events show no UTC alike, and the log keeps its stamps
// (the run's clock, marked so) for the report, which says what they are.
TEST(MonitorWatch, RowsAlarmsAndTheLogReadOneClock) {
    Scratch s;
    gen::Am am = narrow(10);
    gen::write(am, "cu8", s.path("s.cu8"));
    am.first = am.count();
    am.amplitude = 0;
    gen::write(am, "cu8", s.path("s.cu8"));
    am.first = 2 * am.count();
    am.amplitude = 0.4;
    gen::write(am, "cu8", s.path("s.cu8"));
    const std::string recording = slurp(s.path("s.cu8"));
    const auto stamp_of = [](const nlohmann::json& j) {
        return *station::parse_utc(j["utc"].get<std::string>());
    };
    for (const bool piped : {true, false}) {
        SCOPED_TRACE(piped ? "a pipe" : "a file that names no start");
        const std::string log = s.path(piped ? "pipe.log" : "file.log");
        const std::string input = piped ? "-" : s.path("s.cu8");
        const auto run = [&](std::vector<std::string> args) {
            args = with(with({"monitor", "--alarm", "carrier-loss::2:1"}, args), narrow_options);
            args.push_back(input);
            return piped ? test::tovrix_piped(s, args, recording) : test::tovrix(s, args);
        };
        const test::Ran ran = run({"--json", "--log", log});
        ASSERT_EQ(ran.status, 0) << ran.err;
        std::vector<std::pair<double, nlohmann::json>> rows, logged;  // time, utc
        std::vector<nlohmann::json> shown_alarms, logged_alarms;      // their utc
        for (const std::string& l : lines_of(ran.out)) {
            const auto j = nlohmann::json::parse(l);
            if (!j.contains("event") && !j.contains("summary"))
                rows.emplace_back(j["time"].get<double>(), j["utc"]);
            if (j.value("event", "") == "alarm") shown_alarms.push_back(j["utc"]);
        }
        std::optional<double> zero;  // UTC at signal time 0
        double last = 0;
        std::vector<std::string> alarms;
        for (const std::string& l : lines_of(slurp(log))) {
            const auto j = nlohmann::json::parse(l);
            EXPECT_EQ(j.value("clock", ""), piped ? "stream" : "run") << l;
            const double utc = stamp_of(j), t = j["time"].get<double>();
            if (!zero) zero = utc - t;
            EXPECT_NEAR(utc - *zero, t, 0.002) << l;
            EXPECT_GE(utc, last) << l;
            last = utc;
            if (j["event"] == "interval") logged.emplace_back(t, j["utc"]);
            if (j["event"] == "alarm") {
                alarms.push_back(j["state"]);
                logged_alarms.push_back(j["utc"]);
            }
        }
        EXPECT_EQ(rows.size(), 30u);
        EXPECT_EQ(logged.size(), 30u);
        EXPECT_EQ(alarms, (std::vector<std::string>{"raised", "cleared"}));
        ASSERT_EQ(shown_alarms.size(), 2u);
        if (piped) {
            EXPECT_EQ(rows, logged);
            EXPECT_EQ(shown_alarms, logged_alarms);
        } else {
            for (const auto& [t, utc] : rows) EXPECT_TRUE(utc.is_null()) << t << " " << utc;
            for (const nlohmann::json& utc : shown_alarms) EXPECT_TRUE(utc.is_null()) << utc;
        }
        // The lines: an alarm is stamped as the rows are, by the UTC or by the signal time.
        const test::Ran lines = run({"--lines"});
        ASSERT_EQ(lines.status, 0) << lines.err;
        std::vector<std::string> stamps;  // of the rows and of the alarms
        for (const std::string& l : lines_of(lines.out)) {
            std::istringstream words(l);
            std::string first, second, third;
            words >> first >> second >> third;
            const bool utc = second.size() > 1 && second.back() == 'Z';
            if (first == "#" && l.find(" carrier-loss ") != std::string::npos)
                stamps.push_back(utc ? "Z" : third == "s" ? "-" : l);
            else if (first != "#" && first != "time")
                stamps.push_back(utc ? "Z" : second == "-" ? "-" : l);
        }
        EXPECT_EQ(stamps, std::vector<std::string>(32, piped ? "Z" : "-")) << lines.out;
        const test::Ran report = test::tovrix(s, {"report", "--json", log});
        const auto r = nlohmann::json::parse(report.out);
        EXPECT_NEAR(r["monitored_s"].get<double>(), 30, 1e-6) << report.out;
        EXPECT_NEAR(*station::parse_utc(r["to"].get<std::string>()) -
                        *station::parse_utc(r["from"].get<std::string>()),
                    30, 0.002)
            << report.out;
        EXPECT_EQ(r["unmonitored_minutes"], 0) << report.out;
        EXPECT_EQ(report.err.find("30 intervals are stamped by the run that read them") !=
                      std::string::npos,
                  !piped)
            << report.err;
    }
}

// A transmitter pinched off for 12 s on end: the lamp is held lit, not flashing once. The
// log says how long each lamp was lit, and the report's verdict names the sustained
// overmodulation; a log of an older monitor, without those times, is still read.
TEST(MonitorWatch, APinchedOffStretchIsSustainedOvermodulationInTheReport) {
    Scratch s;
    gen::Am am = narrow(5);
    gen::write(am, "cu8", s.path("s.cu8"));
    am.first = am.count();
    am.seconds = 12;
    am.shape = gen::Am::Shape::overmodulated;
    am.depth = 1.3;
    gen::write(am, "cu8", s.path("s.cu8"));
    am.first += am.count();
    am.seconds = 5;
    am.shape = gen::Am::Shape::tone;
    am.depth = 0.5;
    gen::write(am, "cu8", s.path("s.cu8"));
    const std::string log = s.path("l.log");
    test::Ran ran = test::tovrix(
        s, with({"monitor", "--lines", "--name", "WTST", "--log", log, s.path("s.cu8")},
                narrow_options));
    ASSERT_EQ(ran.status, 0) << ran.err;
    ran = test::tovrix(s, {"report", "--json", log});
    EXPECT_EQ(ran.status, 1) << ran.err;
    nlohmann::json j = nlohmann::json::parse(ran.out);
    // However the minutes fall, one holds more than the 5 s that ten holds of the lamp take.
    EXPECT_NEAR(j["negative_lit_s"].get<double>(), 12, 0.1) << ran.out;
    EXPECT_FALSE(j["negative_held_minutes"].empty()) << ran.out;
    const std::string reasons = j["reasons"].dump();
    EXPECT_NE(reasons.find("sustained overmodulation: the negative lamp (100 %) was held lit"),
              std::string::npos)
        << reasons;
    EXPECT_NE(reasons.find("negative peaks recurred more than 10 times a minute"),
              std::string::npos)
        << reasons;
    ran = test::tovrix(s, {"report", log});
    EXPECT_NE(ran.out.find("  negative lamp lit  12."), std::string::npos) << ran.out;

    // The same log without the lamps' times, as an older monitor wrote it.
    std::ifstream in(log);
    std::ofstream old(s.path("old.log"));
    for (std::string line; std::getline(in, line);) {
        for (const char* key : {",\"negative_lit_s\":", ",\"positive_lit_s\":"}) {
            const std::size_t at = line.find(key);
            if (at != std::string::npos) line.erase(at, line.find(',', at + 1) - at);
        }
        old << line << "\n";
    }
    old.close();
    ran = test::tovrix(s, {"report", "--json", s.path("old.log")});
    EXPECT_EQ(ran.status, 1) << ran.err;
    j = nlohmann::json::parse(ran.out);
    EXPECT_EQ(j["negative_lit_s"], 0);
    EXPECT_EQ(j["monitored_s"], 22);
    EXPECT_NE(ran.err.find("do not say how long the lamps were lit"), std::string::npos) << ran.err;
}

TEST(MonitorWatch, ALogKilledAtRandomMomentsLosesNoWholeLine) {
    Scratch s;
    gen::write(narrow(60), "cu8", s.path("long.cu8"));
    const std::string log = s.path("kills.log");
    std::mt19937 random(20261231);
    int kills = 0;
    for (int run = 0; run < 100; ++run) {
        const std::size_t before = size_of(log);
        const pid_t pid = test::start_tovrix(
            with({"monitor", "--json", "--interval", "0.05", "--log", log, s.path("long.cu8")},
                 narrow_options),
            "/dev/null", "/dev/null", s.path("err"));
        ASSERT_GT(pid, 0);
        // Killed once the log has grown by some lines, or at its first line when it is slow.
        const std::size_t grow = std::uniform_int_distribution<std::size_t>(1, 8000)(random);
        within(10, [&] { return size_of(log) >= before + grow; });
        if (::kill(pid, SIGKILL) == 0) ++kills;
        wait_exit(pid);
        // Every line but a torn last one reads whole.
        const std::string text = slurp(log);
        const auto lines = lines_of(text);
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const bool last = k + 1 == lines.size() && text.back() != '\n';
            if (last) continue;
            ASSERT_FALSE(nlohmann::json::parse(lines[k], nullptr, false).is_discarded())
                << "run " << run << ", line " << k + 1 << ": " << lines[k];
        }
    }
    EXPECT_EQ(kills, 100);
    // The report reads it all: at most a torn last line is left out.
    const test::Ran r = test::tovrix(s, {"report", "--json", log});
    EXPECT_NE(r.status, 4) << r.err;
    EXPECT_EQ(r.err.find("not a line of the monitor's log"), std::string::npos) << r.err;
}

TEST(MonitorWatch, TheLogIsOpenedAgainWhenMovedAndOnHangup) {
    Scratch s;
    const std::string fifo = s.path("stream");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    gen::write(narrow(1), "cu8", s.path("second.cu8"));
    const std::string second = slurp(s.path("second.cu8"));
    const std::string log = s.path("station.log");
    // The writer's end first (a reader held meanwhile), so that the monitor's standard input
    // opens at once: its start waits for nothing.
    const int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int w = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // not the monitor's own
    ASSERT_GE(w, 0);
    // No terminal anywhere: SIGHUP asks for the log to be opened again.
    const pid_t pid = test::start_tovrix(with({"monitor", "--log", log, "-"}, narrow_options), fifo,
                                         s.path("out"), s.path("err"));
    ::close(held);
    ASSERT_GT(pid, 0);
    int written_s = 0;
    const auto feed = [&](int seconds) {
        for (int k = 0; k < seconds; ++k, ++written_s)
            ASSERT_EQ(::write(w, second.data(), second.size()),
                      static_cast<ssize_t>(second.size()));
    };
    const auto intervals = [&](const std::string& path) {
        int n = 0;
        for (const std::string& l : lines_of(slurp(path)))
            n += l.find("\"event\":\"interval\"") != std::string::npos;
        return n;
    };
    feed(3);
    ASSERT_TRUE(within(10, [&] { return intervals(log) >= 2; }));
    // logrotate without copytruncate, then its postrotate's kill -HUP.
    std::filesystem::rename(log, log + ".1");
    ::kill(pid, SIGHUP);
    // The lines after it go into the new file, however soon they come.
    feed(3);
    ASSERT_TRUE(within(10, [&] { return intervals(log) >= 2; }))
        << intervals(log) << " after, " << intervals(log + ".1") << " before";
    // Moved with no signal: found by its name within a second or two.
    std::filesystem::rename(log, log + ".2");
    feed(2);
    ASSERT_TRUE(within(10, [&] { return intervals(log + ".2") >= 1; }));
    const double moved = station::wall_now();
    ASSERT_TRUE(within(10, [&] {
        if (size_of(log) == 0) feed(1);
        return size_of(log) > 0;
    }));
    EXPECT_LT(station::wall_now() - moved, 3);
    ::close(w);
    EXPECT_EQ(wait_exit(pid), 0) << slurp(s.path("err"));
    // Not one interval lost on the way: as many in the three files as lines were printed.
    int printed = 0;
    for (const std::string& l : lines_of(slurp(s.path("out"))))
        printed += l.find_first_not_of(' ') != std::string::npos &&
                   std::isdigit(static_cast<unsigned char>(l[l.find_first_not_of(' ')]));
    EXPECT_GE(printed, written_s - 1);
    EXPECT_EQ(intervals(log + ".1") + intervals(log + ".2") + intervals(log), printed);
}

}  // namespace
}  // namespace tvx
