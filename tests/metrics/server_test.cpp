// The endpoint on loopback: what it answers, what it refuses, and that clients which stall,
// trickle or flood take no more than their share and are dropped on time.
#include "metrics/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "metrics/text_format.h"
#include "tests/metrics/loopback.h"

namespace tvx::metrics {
namespace {

using Clock = std::chrono::steady_clock;

TEST(MetricsAddress, ReadsPortHostAndBracketedIpv6) {
    struct Case {
        std::string text, host;
        int port;
    };
    const Case good[] = {
        {"9500", "127.0.0.1", 9500},
        {":9500", "127.0.0.1", 9500},
        {"[::1]:9500", "::1", 9500},
        {"0.0.0.0:9500", "0.0.0.0", 9500},
        {"[::]:80", "::", 80},
        {"localhost:0", "localhost", 0},
        {"192.0.2.7:65535", "192.0.2.7", 65535},
    };
    for (const Case& c : good) {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto a = parse_address(c.text, why);
        ASSERT_TRUE(a) << why;
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
    }
    for (const std::string bad : {"", ":", "abc", "65536", "12345678", "::1:9500", "[::1]", "[]:80",
                                  "1.2.3.4:-1", "host:", "[::1]:x"}) {
        SCOPED_TRACE(bad);
        std::string why;
        EXPECT_FALSE(parse_address(bad, why));
        EXPECT_NE(why.find("--metrics " + bad), std::string::npos) << why;
    }
}

struct Served {
    std::atomic<bool> healthy{true};
    Pages pages() {
        return {[] {
                    return text_format(
                        {{"tovrix_up_test", "h", Family::Type::gauge, {{{{"name", "a"}}, 1}}}});
                },
                [this] { return healthy.load(); },
                [] { return std::string("no signal for 12 s"); }};
    }
};

TEST(MetricsServer, AnswersGetOfItsTwoPathsAndRefusesTheRest) {
    Served served;
    Server server({"127.0.0.1", 0}, served.pages());
    ASSERT_GT(server.port(), 0);
    EXPECT_EQ(server.url(), "http://127.0.0.1:" + std::to_string(server.port()));
    httplib::Client client("127.0.0.1", server.port());

    auto got = client.Get("/metrics");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->get_header_value("Content-Type"), text_content_type);
    EXPECT_EQ(got->body,
              "# HELP tovrix_up_test h\n# TYPE tovrix_up_test gauge\n"
              "tovrix_up_test{name=\"a\"} 1\n");
    EXPECT_EQ(got->get_header_value("Connection"), "close");

    struct Case {
        std::string method, path;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"GET", "/healthz", 200, "ok\n"},
        {"GET", "/metrics?x=1", 200, ""},
        {"HEAD", "/metrics", 200, ""},
        {"GET", "/", 404, "not found: this serves /metrics and /healthz\n"},
        {"GET", "/metrics/", 404, ""},
        {"GET", "/../etc/passwd", 404, ""},
        {"POST", "/metrics", 405, "method not allowed: GET only\n"},
        {"PUT", "/healthz", 405, ""},
        {"DELETE", "/metrics", 405, ""},
        {"POST", "/elsewhere", 404, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        auto r = client.send(req);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        if (!c.body.empty()) {
            EXPECT_EQ(r->body, c.body);
        }
        if (c.method == "HEAD") {
            EXPECT_EQ(r->body, "");
        }
        if (c.status == 405) {
            EXPECT_EQ(r->get_header_value("Allow"), "GET, HEAD");
        }
    }
    served.healthy = false;
    got = client.Get("/healthz");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 503);
    EXPECT_EQ(got->body, "no signal for 12 s\n");
}

TEST(MetricsServer, ListensOnIpv6LoopbackAndSaysWhatItCannotBind) {
    Served served;
    try {
        Server v6({"::1", 0}, served.pages());
        httplib::Client client("::1", v6.port());
        const auto got = client.Get("/healthz");
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(v6.url(), "http://[::1]:" + std::to_string(v6.port()));
    } catch (const std::runtime_error& e) {
        // A machine without IPv6 says so; that is no fault of the server.
        EXPECT_NE(std::string(e.what()).find("cannot listen on [::1]:0"), std::string::npos);
    }
    Server first({"127.0.0.1", 0}, served.pages());
    try {
        Server second({"127.0.0.1", first.port()}, served.pages());
        ADD_FAILURE() << "two servers on one port";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                      ": Address already in use");
    }
    EXPECT_THROW(Server({"no-such-host.invalid", 0}, served.pages()), std::runtime_error);
}

using test::connect_to;

// How long until the server closes the connection (reading what it sends), at most limit.
double seconds_until_closed(int fd, double limit_s) {
    const auto start = Clock::now();
    char buffer[4096];
    for (;;) {
        const double left = limit_s - std::chrono::duration<double>(Clock::now() - start).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) return limit_s;
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
            return std::chrono::duration<double>(Clock::now() - start).count();
    }
}

void send_text(int fd, const std::string& s) {
    EXPECT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
}

TEST(MetricsServer, StallingTricklingAndFloodingClientsAreDroppedOnTime) {
    Served served;
    Limits limits;
    limits.connections = 4;
    limits.request_ms = 400;
    Server server({"127.0.0.1", 0}, served.pages(), limits);

    // More stalled half requests than the server serves at once: a scrape behind them is
    // answered once their time is up, not never.
    std::vector<int> stalled;
    for (int i = 0; i < 10; ++i) {
        stalled.push_back(connect_to(server.port()));
        send_text(stalled.back(), "GET /metrics HTTP/1.1\r\nHost: x\r\n");
    }
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(5, 0);
    const auto start = Clock::now();
    const auto got = client.Get("/metrics");
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_LT(waited, 2.5);
    for (int fd : stalled) {
        EXPECT_LT(seconds_until_closed(fd, 3), 2.9);
        ::close(fd);
    }

    // A byte every 50 ms keeps each read alive, not the connection.
    const int trickle = connect_to(server.port());
    const auto trickle_start = Clock::now();
    std::thread dripping([&] {
        const std::string request = "GET /metrics HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaa";
        for (char c : request) {
            if (::send(trickle, &c, 1, MSG_NOSIGNAL) != 1) return;
            pollfd p{trickle, POLLIN, 0};
            if (::poll(&p, 1, 50) != 0) return;  // the server closed it
        }
    });
    const double trickled = seconds_until_closed(trickle, 3);
    dripping.join();
    ::close(trickle);
    EXPECT_GT(std::chrono::duration<double>(Clock::now() - trickle_start).count(), 0.3);
    EXPECT_LT(trickled, 1.0);

    // Endless headers are cut off at the request's size, long before its time.
    const int flood = connect_to(server.port());
    std::thread flooding([&] {
        const std::string header = "X-Fill: " + std::string(1000, 'f') + "\r\n";
        send_text(flood, "GET /metrics HTTP/1.1\r\n");
        for (int i = 0; i < 1000; ++i)
            if (::send(flood, header.data(), header.size(), MSG_NOSIGNAL) <= 0) return;
    });
    EXPECT_LT(seconds_until_closed(flood, 3), 0.35);
    flooding.join();
    ::close(flood);

    const auto again = client.Get("/healthz");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
}

TEST(MetricsServer, StopsAtOnceWhileClientsStall) {
    Served served;
    Limits limits;
    limits.request_ms = 60000;
    std::vector<int> stalled;
    const auto start = Clock::now();
    {
        Server server({"127.0.0.1", 0}, served.pages(), limits);
        for (int i = 0; i < 3; ++i) {
            stalled.push_back(connect_to(server.port()));
            send_text(stalled.back(), "GET /met");
        }
        // Each taken by a worker before the stop, so the stop ends waits in progress.
        httplib::Client client("127.0.0.1", server.port());
        ASSERT_TRUE(client.Get("/healthz"));
    }
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
    for (int fd : stalled) ::close(fd);
}

}  // namespace
}  // namespace tvx::metrics
