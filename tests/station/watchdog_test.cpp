// The watchdog's pieces that touch the system: the log (a short write cut back, a torn line
// cut off, a log that cannot be written raised as an alarm and cleared), the hook (its
// environment, its time limit, its failure logged) and the config file.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "station/config.h"
#include "station/hook.h"
#include "station/log.h"
#include "station/station.h"
#include "station/utc.h"
#include "tests/run_tovrix.h"

namespace tvx {
namespace {

using test::lines_of;
using test::Scratch;
using test::slurp;
using test::within;

TEST(LogFile, AShortWriteIsCutBackToTheLastWholeLine) {
    Scratch s;
    const std::string path = s.path("full.log");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    {
        station::LogFile log(path);
        ASSERT_FALSE(log.failing()) << log.error();
        // The disk is full after 1000 bytes: lines of 300 fit three times, the fourth is cut.
        rlimit small = old;
        small.rlim_cur = 1000;
        setrlimit(RLIMIT_FSIZE, &small);
        const std::string line(299, 'x');
        int written = 0;
        for (int k = 0; k < 5; ++k) written += log.write(line) ? 1 : 0;
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(written, 3);
        EXPECT_TRUE(log.failing());
        EXPECT_EQ(log.error().rfind(path + ": the log cannot be written (", 0), 0u) << log.error();
        EXPECT_EQ(std::filesystem::file_size(path), 900u);
        // Room again: the next line follows the last whole one.
        EXPECT_TRUE(log.write("after"));
        EXPECT_FALSE(log.failing());
    }
    const std::string text = slurp(path);
    EXPECT_EQ(text.size(), 906u);
    EXPECT_EQ(text.substr(900), "after\n");
}

TEST(LogFile, ATornLastLineIsCutOffWhenOpened) {
    Scratch s;
    const std::string path = s.path("torn.log");
    std::ofstream(path) << "{\"a\":1}\n{\"b\":";
    station::LogFile log(path);
    EXPECT_EQ(log.take_note(), path + ": its last line was torn (5 bytes), and is cut off");
    EXPECT_TRUE(log.write("{\"c\":3}"));
    EXPECT_EQ(slurp(path), "{\"a\":1}\n{\"c\":3}\n");
    // Moved away, it is made again at its name; removed, too.
    std::filesystem::rename(path, path + ".1");
    log.check_moved();
    EXPECT_TRUE(log.write("{\"d\":4}"));
    EXPECT_EQ(slurp(path), "{\"d\":4}\n");
    std::filesystem::remove(path);
    log.check_moved();
    EXPECT_TRUE(log.write("{\"e\":5}"));
    EXPECT_EQ(slurp(path), "{\"e\":5}\n");
}

signal::Slice slice(double end_s, bool carrier) {
    signal::Slice s;
    s.end_s = end_s;
    s.carrier = carrier;
    s.positive = s.negative = 50;
    s.carrier_dbfs = -20;
    return s;
}

TEST(Station, ALogThatCannotBeWrittenIsAnAlarmAndTheMonitorGoesOn) {
    Scratch s;
    // Its folder is a file: nothing can be made there, whoever runs the test.
    std::ofstream(s.path("folder")) << "";
    const std::string path = s.path("folder/station.log");
    station::StationSettings settings;
    settings.name = "WTST";
    settings.log_path = path;
    double now = 1798675200;
    std::vector<std::string> notes, printed;
    {
        station::Station st(
            settings,
            [&](const station::Change& c, const station::Status&) {
                printed.push_back(std::string(station::alarm_name(c.alarm)) +
                                  (c.raised ? " raised" : " cleared"));
            },
            [&](const std::string& n) { notes.push_back(n); }, [&] { return now; });
        EXPECT_TRUE(st.status().raised(station::Alarm::log));
        ASSERT_EQ(printed.size(), 1u);
        EXPECT_EQ(printed[0], "log raised");
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].rfind(path + ": the log cannot be opened (", 0), 0u) << notes[0];
        // The figures go on, and the same fault is not said again each line.
        for (int k = 1; k <= 3; ++k) {
            st.take(slice(k * 0.01, true));
            st.interval({});
        }
        EXPECT_EQ(notes.size(), 1u);
        // What the log lacks is counted: the alarm raised and the three intervals.
        EXPECT_EQ(st.lost_records(), 4u);
        // The folder made: the next line is written, with the alarm's end before it.
        std::filesystem::remove(s.path("folder"));
        std::filesystem::create_directory(s.path("folder"));
        now += 1;
        st.take(slice(0.04, true));
        st.interval({});
        EXPECT_FALSE(st.status().raised(station::Alarm::log));
        EXPECT_EQ(printed.back(), "log cleared");
        EXPECT_EQ(notes.back(), path + ": the log is written again");
        EXPECT_EQ(st.lost_records(), 4u);
    }
    const auto lines = lines_of(slurp(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["event"], "interval");
    const auto cleared = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(cleared["alarm"], "log");
    EXPECT_EQ(cleared["state"], "cleared");
}

// A hook that writes what it was given into the file named by its own name's folder.
std::string hook_script(const Scratch& s, const std::string& name, const std::string& body) {
    const std::string path = s.path(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST(Hooks, TheAlarmIsInTheEnvironmentAndAFailureIsSaid) {
    Scratch s;
    const std::string env_file = s.path("env");
    const std::string hook =
        hook_script(s, "hook",
                    "env | grep '^TOVRIX_' | sort > '" + env_file + ".tmp'; mv '" + env_file +
                        ".tmp' '" + env_file + "'; [ \"$TOVRIX_STATE\" = raised ]");
    station::Hooks hooks(hook, "WTST 1230");
    std::vector<station::HookFailure> failures;
    const station::Change raised{station::Alarm::carrier_loss, true, 5, 1798675205.25, 5};
    hooks.start(raised, station::wall_now(), failures);
    ASSERT_TRUE(within(10, [&] {
        hooks.poll(station::wall_now(), failures);
        return hooks.running() == 0;
    }));
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(slurp(env_file),
              "TOVRIX_ALARM=carrier-loss\nTOVRIX_NAME=WTST 1230\nTOVRIX_STATE=raised\n"
              "TOVRIX_UTC=2026-12-31T00:00:05.250Z\nTOVRIX_VALUE=5.00\n");
    // The script fails where the alarm is cleared: said, with its status.
    const station::Change cleared{station::Alarm::carrier_loss, false, 0, 1798675210, 10};
    hooks.start(cleared, station::wall_now(), failures);
    ASSERT_TRUE(within(10, [&] {
        hooks.poll(station::wall_now(), failures);
        return hooks.running() == 0;
    }));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].why, "exited with status 1");
    EXPECT_FALSE(failures[0].change.raised);
    // One that is not there cannot be run, and says so at once.
    station::Hooks none(s.path("no-such-hook"), "WTST");
    none.start(raised, station::wall_now(), failures);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1].why, "cannot be run (No such file or directory)");
}

TEST(Hooks, OneStillRunningAfterItsTimeIsEndedWithWhatItStarted) {
    Scratch s;
    const std::string pid_file = s.path("child");
    // A wrapper whose child would outlive it: the whole group is ended.
    const std::string hook =
        hook_script(s, "slow", "sleep 60 & echo $! > '" + pid_file + "'; wait");
    station::Hooks hooks(hook, "WTST", 0.5);
    std::vector<station::HookFailure> failures;
    const double started = station::wall_now();
    hooks.start({station::Alarm::no_signal, true, 5, started, 0}, started, failures);
    ASSERT_TRUE(within(10, [&] {
        hooks.poll(station::wall_now(), failures);
        return hooks.running() == 0;
    }));
    const double took = station::wall_now() - started;
    EXPECT_GE(took, 0.5);
    EXPECT_LT(took, 5);  // KILL a second after the TERM, and the machine may be busy
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].why, "ended after 0.5 s");
    const pid_t child = std::stoi(slurp(pid_file));
    EXPECT_TRUE(within(5, [&] { return ::kill(child, 0) != 0; })) << "the sleep lives on";
}

TEST(Config, TheFileGivesTheSettingsAndNamesItsFaultsByLine) {
    Scratch s;
    const std::string path = s.path("station.toml");
    std::ofstream(path) << "name = \"WTST 1230 kHz\"\nnegative-flash = 99\nlog = \"/tmp/x.log\"\n"
                           "[alarm.carrier-loss]\non = 2\noff = 1\n[alarm.overmodulation]\n"
                           "threshold = 3\n";
    station::StationSettings st;
    std::string why;
    ASSERT_TRUE(station::read_config(path, st, why)) << why;
    EXPECT_EQ(st.name, "WTST 1230 kHz");
    EXPECT_EQ(st.watch.negative_flash, 99);
    EXPECT_EQ(*st.log_path, "/tmp/x.log");
    const auto& loss = st.watch.alarms[static_cast<std::size_t>(station::Alarm::carrier_loss)];
    EXPECT_EQ(loss.on_s, 2);
    EXPECT_EQ(loss.off_s, 1);
    EXPECT_EQ(st.watch.alarms[0].threshold, 3);
    EXPECT_EQ(st.watch.alarms[0].on_s, 0);  // the rest keep their defaults

    const std::pair<std::string, std::string> bad[] = {
        {"name = 3\n", ":1: name is a text in quotes"},
        {"\n\nloud = true\n", ":3: loud is no setting"},
        {"[alarm.carrier-loss]\nthreshold = 5\n",
         ":1: alarm.carrier-loss: carrier-loss takes no threshold"},
        {"[alarm.low-modulation]\non = -1\n",
         ":1: alarm.low-modulation: the on time is 0 to 86400 s"},
        {"name = \"x\n", ":1: "},
    };
    for (const auto& [text, said] : bad) {
        std::ofstream(path) << text;
        station::StationSettings other;
        EXPECT_FALSE(station::read_config(path, other, why)) << text;
        EXPECT_EQ(why.rfind(path + said, 0), 0u) << why;
    }
    EXPECT_FALSE(station::read_config(s.path("none.toml"), st, why));
    EXPECT_EQ(why.rfind(s.path("none.toml") + ": ", 0), 0u) << why;
}

}  // namespace
}  // namespace tvx
