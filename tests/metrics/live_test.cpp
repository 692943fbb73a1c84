// The real binary serving its figures while a stream comes in at its own pace, as from a
// receiver: scraped by a real Prometheus server, and hammered by scrapers and by clients
// that stall. Every process runs on loopback, on ports picked free, is ended by its pid,
// and every wait has its deadline.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/metrics/dashboard.h"
#include "tests/metrics/loopback.h"
#include "tests/run_tovrix.h"

namespace tvx::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Asks again every 100 ms until it holds or the deadline passes.
bool eventually(std::chrono::milliseconds within, const std::function<bool()>& holds) {
    const auto deadline = Clock::now() + within;
    for (;;) {
        if (holds()) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
}

// A process of its own, ended by its pid: TERM, and KILL if it is still there after 5 s.
class Process {
  public:
    Process(const std::vector<std::string>& args, int in_fd, int out_fd, const std::string& err) {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, in_fd, 0);
        posix_spawn_file_actions_adddup2(&files, out_fd, 1);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> argv, envp;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::string env[] = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    pid_t pid() const { return pid_; }
    int stop() {
        if (pid_ <= 0) return status_;
        ::kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + 5s;
        while (::waitpid(pid_, &status_, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status_, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        pid_ = -1;
        return status_;
    }

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// tovrix monitor on a pipe fed at the stream's own rate, one second of samples over and
// over (the generator's whole seconds join up seamlessly), its lines read as they come.
class LiveMonitor {
  public:
    LiveMonitor(const Scratch& scratch, const std::string& tag, const std::string& samples,
                const std::vector<std::string>& options) {
        int in[2], out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        std::vector<std::string> args = {TOVRIX_BIN, "monitor", "--format",
                                         "cu8",      "--rate",  "1.2e6"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("-");
        err_ = scratch.path(tag + ".err");
        process_ = std::make_unique<Process>(args, in[0], out[1], err_);
        ::close(in[0]);
        ::close(out[1]);
        feed_fd_ = in[1];
        lines_fd_ = out[0];
        feeder_ = std::thread([this, samples] { feed(samples); });
        reader_ = std::thread([this] { read_lines(); });
    }
    ~LiveMonitor() { stop(); }
    pid_t pid() const { return process_->pid(); }
    void stop() {
        stopping_ = true;
        if (feeder_.joinable()) feeder_.join();
        if (feed_fd_ >= 0) ::close(feed_fd_);
        feed_fd_ = -1;
        process_->stop();
        if (reader_.joinable()) reader_.join();
        if (lines_fd_ >= 0) ::close(lines_fd_);
        lines_fd_ = -1;
    }
    std::vector<Clock::time_point> line_times() {
        const std::lock_guard<std::mutex> hold(lock_);
        return times_;
    }
    std::string err() const { return slurp(err_); }
    // The resident memory, kB.
    long rss_kb() const {
        std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }

  private:
    void feed(const std::string& second) {
        const std::size_t chunk = second.size() / 10;  // 100 ms
        timespec next{};
        ::clock_gettime(CLOCK_MONOTONIC, &next);
        for (std::size_t k = 0; !stopping_; k = (k + 1) % 10) {
            const char* p = second.data() + k * chunk;
            for (std::size_t left = chunk; left > 0;) {
                const ssize_t n = ::write(feed_fd_, p, left);
                if (n <= 0) return;  // the monitor is gone
                p += n;
                left -= static_cast<std::size_t>(n);
            }
            next.tv_nsec += 100'000'000;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    }
    void read_lines() {
        char buffer[4096];
        for (ssize_t n; (n = ::read(lines_fd_, buffer, sizeof buffer)) > 0;) {
            const std::lock_guard<std::mutex> hold(lock_);
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[i] == '\n') times_.push_back(Clock::now());
        }
    }

    std::unique_ptr<Process> process_;
    std::string err_;
    int feed_fd_ = -1, lines_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread feeder_, reader_;
    std::mutex lock_;
    std::vector<Clock::time_point> times_;
};

// One second at 60 %; and one whose first half is overmodulated (m = 1.3, the carrier cut
// off), so that each second lights both lamps anew.
std::string one_second(const Scratch& scratch, const std::string& tag, bool overmodulated) {
    const std::string path = scratch.path(tag + ".cu8");
    const std::string gen = TOVRIX_GEN;
    const std::string common = " cu8 " + path + " cnr=45 ";
    const std::string command =
        overmodulated ? gen + common + "seconds=0.5 shape=overmodulated depth=1.3 && " + gen +
                            common + "seconds=0.5 depth=0.6 first=600000"
                      : gen + common + "seconds=1 depth=0.6";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = slurp(path);
    EXPECT_EQ(bytes.size(), 2400000u);
    return bytes;
}

std::string metrics_at(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

// Between the lines of the monitor, since the first: none much longer than its interval.
double longest_gap_s(const std::vector<Clock::time_point>& times, std::size_t from) {
    double longest = 0;
    for (std::size_t i = from + 1; i < times.size(); ++i)
        longest = std::max(longest, std::chrono::duration<double>(times[i] - times[i - 1]).count());
    return longest;
}

#ifdef TOVRIX_PROMETHEUS
struct Prometheus {
    explicit Prometheus(const Scratch& scratch, const std::vector<int>& targets)
        : port(free_port()), client("127.0.0.1", port) {
        std::ofstream config(scratch.path("prometheus.yml"));
        config << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
               << "scrape_configs:\n  - job_name: tovrix\n    static_configs:\n"
               << "      - targets: [";
        for (std::size_t i = 0; i < targets.size(); ++i)
            config << (i ? ", " : "") << "'" << metrics_at(targets[i]) << "'";
        config << "]\n";
        config.close();
        const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        process = std::make_unique<Process>(
            std::vector<std::string>{TOVRIX_PROMETHEUS,
                                     "--config.file=" + scratch.path("prometheus.yml"),
                                     "--storage.tsdb.path=" + scratch.path("data"),
                                     "--web.listen-address=" + metrics_at(port)},
            null_fd, null_fd, scratch.path("prometheus.log"));
        ::close(null_fd);
        client.set_read_timeout(2, 0);
    }
    // The instant query's vector: metric labels and value for each series.
    std::vector<std::pair<nlohmann::json, double>> query(const std::string& q) {
        std::vector<std::pair<nlohmann::json, double>> out;
        const httplib::Params params = {{"query", q}};
        const auto r = client.Get("/api/v1/query", params, httplib::Headers{});
        if (!r || r->status != 200) return out;
        const auto j = nlohmann::json::parse(r->body, nullptr, false);
        if (j.is_discarded() || j["status"] != "success") return out;
        for (const auto& s : j["data"]["result"])
            out.emplace_back(s["metric"], std::stod(s["value"][1].get<std::string>()));
        last_answer = r->body;
        return out;
    }
    double value(const std::string& q) {
        const auto v = query(q);
        return v.size() == 1 ? v[0].second : -1;
    }

    int port;
    httplib::Client client;
    std::unique_ptr<Process> process;
    std::string last_answer;
};

TEST(MetricsLive, PrometheusScrapesTwoMonitorsAndSeesOneGo) {
    ::signal(SIGPIPE, SIG_IGN);
    Scratch scratch;
    const int port_a = free_port(), port_b = free_port();
    // The second name needs escaping on the page and comes back from Prometheus as it is.
    const std::string name_b = "tx \"over\" \\ 2";
    LiveMonitor a(scratch, "a", one_second(scratch, "a", false),
                  {"--metrics", metrics_at(port_a), "--name", "tx-60"});
    LiveMonitor b(scratch, "b", one_second(scratch, "b", true),
                  {"--metrics", metrics_at(port_b), "--name", name_b});
    Prometheus prometheus(scratch, {port_a, port_b});

    ASSERT_TRUE(eventually(20s,
                           [&] {
                               const auto up = prometheus.query("up == 1");
                               return up.size() == 2;
                           }))
        << slurp(scratch.path("prometheus.log")) << a.err() << b.err();
    ASSERT_TRUE(eventually(
        10s, [&] { return prometheus.query("tovrix_modulation_negative_percent").size() == 2; }));
    prometheus.query("up");
    std::cout << "up: " << prometheus.last_answer << "\n";

    const auto negative = prometheus.query("tovrix_modulation_negative_percent");
    for (const auto& [metric, v] : negative) {
        SCOPED_TRACE(metric.dump());
        EXPECT_EQ(metric["job"], "tovrix");
        if (metric["name"] == "tx-60") {
            EXPECT_EQ(metric["instance"], metrics_at(port_a));
            EXPECT_NEAR(v, 60, 1.0);
        } else {
            EXPECT_EQ(metric["name"], name_b);
            EXPECT_EQ(metric["instance"], metrics_at(port_b));
            EXPECT_GE(v, 99.5);
        }
    }
    EXPECT_NEAR(prometheus.value("tovrix_modulation_positive_percent{name=\"tx-60\"}"), 60, 1.0);
    EXPECT_NEAR(prometheus.value("tovrix_carrier_frequency_hz{name=\"tx-60\"}"), 100e3, 1);
    EXPECT_NEAR(prometheus.value("tovrix_tone_hz{name=\"tx-60\"}"), 1000, 1);
    EXPECT_EQ(prometheus.value("tovrix_negative_flashes_total{name=\"tx-60\"}"), 0);
    EXPECT_EQ(prometheus.value("tovrix_build_info{name=\"tx-60\"}"), 1);

    // The overmodulated one flashes once a second, and Prometheus sees the count rise.
    const std::string flashes =
        "tovrix_negative_flashes_total{instance=\"" + metrics_at(port_b) + "\"}";
    const double first = prometheus.value(flashes);
    EXPECT_GE(first, 1);
    EXPECT_TRUE(eventually(5s, [&] { return prometheus.value(flashes) > first; }))
        << prometheus.last_answer;
    EXPECT_GT(
        prometheus.value("tovrix_positive_flashes_total{instance=\"" + metrics_at(port_b) + "\"}"),
        0);
    prometheus.query("tovrix_negative_flashes_total");
    std::cout << "negative flashes: " << prometheus.last_answer << "\n";

    // The watchdog's overmodulation alarm (any flash, at once) is raised on the one and not
    // on the other; the rest are there and clear.
    const auto alarm = [&](int port, const std::string& name) {
        return prometheus.value("tovrix_alarm_active{instance=\"" + metrics_at(port) +
                                "\",alarm=\"" + name + "\"}");
    };
    EXPECT_TRUE(eventually(5s, [&] { return alarm(port_b, "overmodulation") == 1; }))
        << prometheus.last_answer;
    EXPECT_EQ(alarm(port_a, "overmodulation"), 0);
    EXPECT_EQ(alarm(port_a, "carrier-loss"), 0);
    EXPECT_EQ(alarm(port_a, "no-signal"), 0);
    prometheus.query("tovrix_alarm_active{alarm=\"overmodulation\"}");
    std::cout << "overmodulation alarm: " << prometheus.last_answer << "\n";

    // The dashboard's queries, for this transmitter, find their series (one an alarm).
    for (std::string q : dashboard_queries()) {
        q.replace(q.find("$name"), 5, "tx-60");
        SCOPED_TRACE(q);
        const std::size_t series = q.find("tovrix_alarm_active") == 0 ? 6 : 1;
        EXPECT_TRUE(eventually(5s, [&] { return prometheus.query(q).size() == series; }))
            << prometheus.last_answer;
    }

    // One monitor stopped: its target goes down, the other stays up.
    a.stop();
    EXPECT_TRUE(eventually(10s, [&] {
        return prometheus.value("up{instance=\"" + metrics_at(port_a) + "\"}") == 0;
    })) << prometheus.last_answer;
    EXPECT_EQ(prometheus.value("up{instance=\"" + metrics_at(port_b) + "\"}"), 1);
    prometheus.query("up");
    std::cout << "up after the stop: " << prometheus.last_answer << "\n";
}
#endif

TEST(MetricsLive, OptionsThatCannotServeAreRefusedBeforeTheStream) {
    Scratch scratch;
    const std::string stream = scratch.path("s.cu8");
    ASSERT_EQ(std::system((std::string(TOVRIX_GEN) + " cu8 " + stream).c_str()), 0);
    // A port that is taken: the monitor says so and does not start.
    int port = 0;
    const int taken_fd = listen_on_free_port(port);
    const std::string taken = std::to_string(port);
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    };
    const std::string rate[] = {"--format", "cu8", "--rate", "1.2e6"};
    const Case cases[] = {
        {{"monitor", "--metrics", "70000"}, "--metrics 70000: the port is a number from 0", 2},
        {{"monitor", "--metrics", "::1:9500"}, "write an IPv6 address in brackets", 2},
        {{"monitor", "--name", ""}, "--name is empty", 2},
        {{"monitor", "--metrics-window", "30"}, "--metrics-window is for --metrics", 2},
        {{"monitor", "--metrics", "0", "--metrics-window", "0.5"}, "1 to 86400 s", 2},
        {{"measure", "--metrics", "9500"},
         "--metrics, --metrics-window and --name are for monitor",
         2},
        {{"monitor", "--metrics", taken},
         "tovrix: --metrics: cannot listen on 127.0.0.1:" + taken + ": Address already in use",
         1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, std::begin(rate), std::end(rate));
        args.push_back(stream);
        const Ran ran = tovrix(scratch, args);
        SCOPED_TRACE(ran.err);
        EXPECT_EQ(ran.status, c.status);
        EXPECT_NE(ran.err.find(c.err), std::string::npos);
        EXPECT_EQ(ran.out, "");
    }
    ::close(taken_fd);
}

TEST(MetricsLive, ScrapersAndStallingClientsNeitherStallTheMonitorNorGrowIt) {
    ::signal(SIGPIPE, SIG_IGN);
    Scratch scratch;
    const int port = free_port();
    LiveMonitor m(scratch, "m", one_second(scratch, "m", false),
                  {"--metrics", metrics_at(port), "--name", "load"});
    httplib::Client probe("127.0.0.1", port);
    ASSERT_TRUE(eventually(5s, [&] {
        const auto r = probe.Get("/metrics");
        return r && r->status == 200 &&
               r->body.find("tovrix_modulation_positive_percent") != std::string::npos;
    })) << m.err();
    const long rss_before = m.rss_kb();
    const std::size_t lines_before = m.line_times().size();

    // 50 clients that send half a request and wait, again as soon as they are dropped;
    // 200 scrapers at once, each scraping 25 times as fast as it is answered; until the
    // monitor has printed 4 more lines.
    std::atomic<bool> done{false};
    std::atomic<int> scraped{0}, refused{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 50; ++i)
        clients.emplace_back([&] {
            while (!done) {
                const int fd = connect_to(port);
                if (fd < 0) continue;
                const std::string half = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAcc";
                ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
                // Until the server drops it (its answer read, if it gives one).
                char buffer[512];
                while (!done) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 100) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
                }
                ::close(fd);
            }
        });
    for (int i = 0; i < 200; ++i)
        clients.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(5, 0);
            for (int k = 0; k < 25 && !done; ++k) {
                const auto r = c.Get("/metrics");
                (r && r->status == 200 ? scraped : refused)++;
            }
        });
    EXPECT_TRUE(eventually(8s, [&] { return m.line_times().size() >= lines_before + 4; }));
    const long rss_during = m.rss_kb();
    done = true;
    for (std::thread& t : clients) t.join();

    const std::vector<Clock::time_point> times = m.line_times();
    std::cout << "scrapes answered: " << scraped << ", failed: " << refused << "; monitor's memory "
              << rss_before << " kB before, " << rss_during
              << " kB under load; longest gap between its lines "
              << longest_gap_s(times, lines_before) << " s\n";
    EXPECT_GE(times.size(), lines_before + 4);
    EXPECT_LT(longest_gap_s(times, lines_before), 1.5);
    EXPECT_GT(scraped, 200);
#ifndef TOVRIX_SANITIZED  // AddressSanitizer keeps what is freed in quarantine, by design
    EXPECT_LT(rss_during, rss_before + 30 * 1024);
#endif
    const auto after = probe.Get("/healthz");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

}  // namespace
}  // namespace tvx::test
