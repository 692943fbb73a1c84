#include "metrics/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "metrics/text_format.h"

namespace tvx::metrics {

namespace {

using Clock = std::chrono::steady_clock;

bool all_digits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string with_brackets(const std::string& host) {
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

// One connection as httplib reads and writes it: every wait ends at the connection's
// deadline or when the server stops, and the request may be only so long.
class Connection : public httplib::Stream {
  public:
    Connection(int fd, int stop_fd, Clock::time_point deadline, std::size_t read_limit)
        : fd_(fd), stop_fd_(stop_fd), deadline_(deadline), read_left_(read_limit) {}

    bool is_readable() const override { return wait(POLLIN); }
    bool is_writable() const override { return wait(POLLOUT); }

    ssize_t read(char* ptr, std::size_t size) override {
        for (;;) {
            if (read_left_ == 0 || !is_readable()) return -1;
            const ssize_t n = ::recv(fd_, ptr, std::min(size, read_left_), 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n > 0) read_left_ -= static_cast<std::size_t>(n);
            return n;
        }
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        for (;;) {
            if (!is_writable()) return -1;
            const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        name_of(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        name_of(::getsockname, ip, port);
    }
    socket_t socket() const override { return fd_; }

  private:
    bool wait(short events) const {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now())
                    .count();
            if (left <= 0) return false;
            pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
            const int r = ::poll(fds, 2, static_cast<int>(left));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0 || fds[1].revents) return false;
            return fds[0].revents != 0;
        }
    }

    template <typename Get>
    void name_of(Get get, std::string& ip, int& port) const {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        ip.clear();
        port = 0;
        if (get(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return;
        char text[INET6_ADDRSTRLEN] = "";
        if (a.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
            ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        } else if (a.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }

    int fd_, stop_fd_;
    Clock::time_point deadline_;
    std::size_t read_left_;
};

// httplib's request handling without its sockets: one request a connection.
class Handling : public httplib::Server {
  public:
    bool serve(httplib::Stream& s) {
        bool closed = false;
        return process_request(s, true, closed, nullptr);
    }
};

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::optional<Address> parse_address(const std::string& text, std::string& why) {
    Address a{"127.0.0.1", 0};
    std::string port = text;
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find("]:");
        if (close == std::string::npos || close == 1) {
            why = "--metrics " + text + ": an IPv6 address is written [ADDRESS]:PORT";
            return std::nullopt;
        }
        a.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        if (colon > 0) a.host = text.substr(0, colon);
        if (a.host.find(':') != std::string::npos) {
            why = "--metrics " + text + ": write an IPv6 address in brackets, as [::1]:9500";
            return std::nullopt;
        }
        port = text.substr(colon + 1);
    }
    if (!all_digits(port) || port.size() > 5 || std::stoi(port) > 65535) {
        why = "--metrics " + text + ": the port is a number from 0 to 65535 ([HOST:]PORT)";
        return std::nullopt;
    }
    a.port = std::stoi(port);
    return a;
}

struct Server::Routes {
    Pages pages;
    Handling handling;
};

Server::Server(const Address& address, Pages pages, Limits limits)
    : address_(address), limits_(limits) {
    const std::string shown = with_brackets(address.host) + ":" + std::to_string(address.port);
    const auto fail = [&](const std::string& what) {
        const std::string text = "cannot listen on " + shown + ": " + what;
        close_fd(listen_fd_);
        throw std::runtime_error(text);
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int gai =
        ::getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found);
    if (gai != 0) fail(::gai_strerror(gai));
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, ::freeaddrinfo);
    listen_fd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) fail(std::strerror(errno));
    const int on = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // [::] means IPv6 alone; IPv4 is asked for as 0.0.0.0.
    if (found->ai_family == AF_INET6)
        ::setsockopt(listen_fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(listen_fd_, found->ai_addr, found->ai_addrlen) != 0 ||
        ::listen(listen_fd_, 128) != 0)
        fail(std::strerror(errno));
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                          : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    if (::pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) fail(std::strerror(errno));

    // httplib's server ignores SIGPIPE for the whole process; the monitor's own output
    // keeps the disposition it had (the sockets here send with MSG_NOSIGNAL).
    struct sigaction before {};
    ::sigaction(SIGPIPE, nullptr, &before);
    routes_ = std::make_unique<Routes>();
    ::sigaction(SIGPIPE, &before, nullptr);
    routes_->pages = std::move(pages);
    routes_->handling.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) {
            const bool metrics = req.path == "/metrics", health = req.path == "/healthz";
            if (!metrics && !health) {
                res.status = 404;
                res.set_content("not found: this serves /metrics and /healthz\n", "text/plain");
            } else if (req.method != "GET" && req.method != "HEAD") {
                res.status = 405;
                res.set_header("Allow", "GET, HEAD");
                res.set_content("method not allowed: GET only\n", "text/plain");
            } else if (metrics) {
                res.set_content(routes_->pages.metrics(), text_content_type);
            } else if (routes_->pages.healthy()) {
                res.set_content("ok\n", "text/plain");
            } else {
                res.status = 503;
                res.set_content(routes_->pages.unhealthy() + "\n", "text/plain");
            }
            return httplib::Server::HandlerResponse::Handled;
        });
    for (int i = 0; i < limits_.connections; ++i) workers_.emplace_back([this] { serve_loop(); });
    acceptor_ = std::thread([this] { accept_loop(); });
}

Server::~Server() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    const char byte = 1;
    ssize_t ignored = ::write(stop_pipe_[1], &byte, 1);
    (void)ignored;
    changed_.notify_all();
    acceptor_.join();
    for (std::thread& t : workers_) t.join();
    for (int fd : waiting_) ::close(fd);
    close_fd(listen_fd_);
    close_fd(stop_pipe_[0]);
    close_fd(stop_pipe_[1]);
}

std::string Server::url() const {
    return "http://" + with_brackets(address_.host) + ":" + std::to_string(port_);
}

void Server::accept_loop() {
    for (;;) {
        {
            // At the limit the kernel holds the next ones in the listen queue.
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stopping_ || busy_ < limits_.connections; });
            if (stopping_) return;
        }
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors: wait for a connection to end rather than spin.
            if (errno == EMFILE || errno == ENFILE) {
                std::unique_lock<std::mutex> hold(lock_);
                const int now = busy_;
                changed_.wait_for(hold, std::chrono::seconds(1),
                                  [&] { return stopping_ || busy_ < now; });
            }
            continue;
        }
        {
            const std::lock_guard<std::mutex> hold(lock_);
            waiting_.push_back(fd);
            ++busy_;
        }
        changed_.notify_all();
    }
}

void Server::serve_loop() {
    for (;;) {
        int fd = -1;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            fd = waiting_.front();
            waiting_.pop_front();
        }
        {
            Connection c(fd, stop_pipe_[0],
                         Clock::now() + std::chrono::milliseconds(limits_.request_ms),
                         static_cast<std::size_t>(limits_.request_bytes));
            routes_->handling.serve(c);
        }
        ::close(fd);
        {
            const std::lock_guard<std::mutex> hold(lock_);
            --busy_;
        }
        changed_.notify_all();
    }
}

}  // namespace tvx::metrics
