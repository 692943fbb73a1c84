// The monitor's HTTP endpoint: GET /metrics and /healthz, nothing else. The requests are
// read and answered by cpp-httplib; this side owns the sockets, so that what a client may
// take is bounded: so many connections at once and no more waiting in the program (the
// rest wait in the kernel's queue), a few seconds for a whole request and its answer, and
// a few kilobytes of request. The stream's thread never waits for a client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tvx::metrics {

struct Address {
    std::string host;  // as written; an IPv6 address without its brackets
    int port = 0;      // 0: any free port
};

// PORT and :PORT are 127.0.0.1, [V6]:PORT an IPv6 address, HOST:PORT any other; a port is
// 0 to 65535. nullopt with the reason when it is none of these.
std::optional<Address> parse_address(const std::string& text, std::string& why);

struct Pages {
    std::function<std::string()> metrics;    // called on the server's threads
    std::function<bool()> healthy;           // /healthz: 200 when true, 503 when not
    std::function<std::string()> unhealthy;  // the 503's body
};

struct Limits {
    int connections = 64;      // served at once; further ones wait in the listen queue
    int request_ms = 3000;     // from the connection's accept to its answer sent
    int request_bytes = 8192;  // of request line and headers
};

class Server {
  public:
    // Listens at once; throws std::runtime_error naming the address and the fault.
    Server(const Address& address, Pages pages, Limits limits = {});
    ~Server();  // stops: the threads end within the request time
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    int port() const { return port_; }
    std::string url() const;  // http://HOST:PORT

  private:
    struct Routes;
    void accept_loop();
    void serve_loop();

    Address address_;
    int port_ = 0;
    Limits limits_;
    std::unique_ptr<Routes> routes_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<int> waiting_;  // accepted connections no worker has taken yet
    int busy_ = 0;             // waiting_ and those being served
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace tvx::metrics
