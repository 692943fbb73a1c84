// Measures what the real program costs a terminal: bytes written for each kind of step,
// against a lower bound computed from the screen model's frames; start-up time; CPU used
// while it waits at a prompt; peak memory.
//
//   wire_bench BINARY            the whole table, for TERM=xterm-256color and TERM=screen
//   wire_bench BINARY --budget   only the start and a refused key, checked against budgets
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/tovrix.h"
#include "console/console.h"
#include "console/cp437.h"

namespace {

using namespace tvx;
using Clock = std::chrono::steady_clock;

// ---- the steps: keys sent, and what each measures ---------------------------------------

struct Step {
    const char* what;
    std::vector<std::string> keys;  // terminal byte strings, sent one key at a time
    bool measured;
};

const std::string enter = "\r";
const std::string esc = "\x1b";
const std::string pgdn = "\x1b[6~";

const std::vector<Step> steps = {
    {"start: sign-on screen", {}, true},
    {"open envelope screen (W)", {"w"}, true},
    {"refused menu key (echo, bell, prompt)", {"x"}, true},
    {"into the E-MAX field (D, E)", {"d", "e"}, false},
    {"one digit typed in a field", {"1"}, true},
    {"rest of the value (.8 Enter)", {".", "8", enter}, false},
    {"completed entry recomputes the data row", {enter}, true},
    {"help pager (I)", {"i"}, false},
    {"page change in the help pager (PgDn)", {pgdn}, true},
    {"leave the pager (Esc)", {esc}, false},
    {"return to the sign-on screen (R)", {"r"}, true},
    {"open sideband voltage screen (E)", {"e"}, true},
    {"back (R)", {"r"}, false},
    {"open sideband dB screen (D)", {"d"}, true},
    {"back (R)", {"r"}, false},
};

// The keys as PC codes for the in-process model run.
std::vector<int> pc_codes(const std::string& k) {
    if (k == pgdn) return {0, 81};
    return {static_cast<unsigned char>(k[0])};
}

// ---- frames of the model ------------------------------------------------------------------

struct Frame {
    Screen screen;
    int bells = 0;  // bells rung since the previous frame
};

// Runs the program in-process and keeps the screen as it stands at every wait for a key.
class FrameRecorder : public Driver {
  public:
    std::vector<std::vector<int>> presses;
    std::vector<Frame> frames;
    void show(const Screen&) override {}
    void bell() override { ++bells_; }
    void poll_keys(std::deque<int>&) override {}
    void pause(int, std::deque<int>&) override {}
    std::int64_t now_ms() override { return 0; }
    // The steps never save the screen.
    bool open_output(const std::string&) override { return false; }
    bool write_output(unsigned char) override { return false; }
    bool close_output() override { return false; }
    void wait_keys(std::deque<int>& keys) override {
        frames.push_back({current_console().screen(), bells_});
        bells_ = 0;
        if (next_ >= presses.size()) throw Done{};
        keys.insert(keys.end(), presses[next_].begin(), presses[next_].end());
        ++next_;
    }
    struct Done {};

  private:
    std::size_t next_ = 0;
    int bells_ = 0;
};

int digits(int n) {
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

int utf8_len(unsigned char ch) {
    const char32_t u = cp437_to_unicode(ch);
    return u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
}

// The fewest bytes that move the cursor from (x, y) to (tx, ty) on an ANSI terminal.
int move_cost(int x, int y, int tx, int ty) {
    if (x == tx && y == ty) return 0;
    int best = 4 + digits(ty) + digits(tx);                            // CSI row ; col H
    if (tx == 1) best = std::min(best, 3 + digits(ty));                // CSI row H
    if (tx == 1 && ty >= y) best = std::min(best, 1 + (ty - y));       // CR and line feeds
    if (ty == y && tx > x) best = std::min(best, 3 + digits(tx - x));  // CSI n C
    if (ty == y && tx < x) best = std::min(best, std::min(x - tx, 3 + digits(x - tx)));
    if (tx == x && ty > y) best = std::min(best, ty - y);  // line feeds
    return best;
}

int attr_cost(unsigned char from, unsigned char to) {
    if (from == to) return 0;
    const bool fg = (from & 0x0F) != (to & 0x0F);
    const bool bg = (from & 0x70) != (to & 0x70);
    return fg && bg ? 8 : 5;  // CSI 3x;4x m, or one of them alone
}

// Drawing the cells of `after` that differ from `before`, in row order.
int draw_cost(const Screen& before, const Screen& after, bool from_blank) {
    int cost = 0;
    int x = before.x();
    int y = before.y();
    int attr = -1;
    for (int row = 1; row <= Screen::rows; ++row)
        for (int col = 1; col <= Screen::cols; ++col) {
            const Cell& c = after.at(col, row);
            const Cell was = from_blank ? Cell{' ', c.attr} : before.at(col, row);
            if (c == was || (from_blank && c.ch == ' ' && c.attr == 7)) continue;
            if (col != x || row != y) {
                int move = move_cost(x, y, col, row);
                // or write the cells in between again, where they share the attribute
                if (row == y && col > x && attr >= 0) {
                    int gap = 0;
                    bool same = true;
                    for (int g = x; g < col; ++g) {
                        same = same && after.at(g, row).attr == attr;
                        gap += utf8_len(after.at(g, row).ch);
                    }
                    if (same) move = std::min(move, gap);
                }
                cost += move;
            }
            if (attr >= 0) cost += attr_cost(static_cast<unsigned char>(attr), c.attr);
            attr = c.attr;
            cost += utf8_len(c.ch);
            x = col + 1;
            y = row;
            if (x > Screen::cols) x = Screen::cols;  // the terminal holds the wrap back
        }
    cost += move_cost(x, y, after.x(), after.y());
    return cost;
}

// A terminal with back-colour erase can clear to light grey on black in a few bytes; on
// one without, every blank cell must be written to get its explicit colours, and at the
// start none of its cells can be taken as already right.
int lower_bound(const Frame& before, const Frame& after, bool bce, bool start) {
    Screen unknown;
    for (int y = 1; y <= Screen::rows; ++y)
        for (int x = 1; x <= Screen::cols; ++x) unknown.at(x, y) = Cell{0, 0xFF};
    const Screen& from = start && !bce ? unknown : before.screen;
    int cost = draw_cost(from, after.screen, false);
    if (bce)
        cost = std::min(cost, 7 + draw_cost(before.screen, after.screen, true));   // CSI H CSI 2J
    if (before.screen.cursor_hidden() != after.screen.cursor_hidden()) cost += 6;  // CSI ? 25 l/h
    return cost + after.bells;
}

int changed_cells(const Screen& a, const Screen& b) {
    int n = 0;
    for (int y = 1; y <= Screen::rows; ++y)
        for (int x = 1; x <= Screen::cols; ++x) n += !(a.at(x, y) == b.at(x, y));
    return n;
}

// The model's frame at the end of every step (frames[0] is the start).
std::vector<Frame> model_frames() {
    FrameRecorder rec;
    for (const Step& s : steps)
        for (const std::string& k : s.keys) rec.presses.push_back(pc_codes(k));
    {
        Console console(rec);
        ConsoleScope scope(console);
        try {
            tovrix_main();
        } catch (const FrameRecorder::Done&) {
        }
    }
    std::vector<Frame> at_step_end;
    std::size_t wait = 0;
    for (const Step& s : steps) {
        wait += s.keys.size();
        Frame f = rec.frames.at(wait);
        // bells rung during the step's keys
        f.bells = 0;
        for (std::size_t w = wait - s.keys.size() + 1; w <= wait; ++w)
            f.bells += rec.frames[w].bells;
        if (s.keys.empty()) f.bells = rec.frames[0].bells;
        at_step_end.push_back(f);
    }
    return at_step_end;
}

// ---- the real program in a pseudo-terminal -------------------------------------------------

struct Child {
    pid_t pid = -1;
    int fd = -1;
};

Child spawn(const std::string& binary, const char* term) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    Child c;
    c.pid = forkpty(&c.fd, nullptr, nullptr, &ws);
    if (c.pid < 0) {
        std::perror("forkpty");
        std::exit(1);
    }
    if (c.pid == 0) {
        setenv("TERM", term, 1);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("ESCDELAY");
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return c;
}

// Reads what the program writes until it has been quiet for quiet_ms.
std::string drain(int fd, int quiet_ms) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) return out;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

void send(int fd, const std::string& s) {
    ssize_t ignored = write(fd, s.data(), s.size());
    (void)ignored;
}

void finish(Child& c) {
    kill(c.pid, SIGTERM);
    drain(c.fd, 100);
    int status = 0;
    waitpid(c.pid, &status, 0);
    close(c.fd);
}

long cpu_ns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long ns = 0;
    in >> ns;
    return ns;
}

long peak_rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

constexpr int quiet_ms = 150;

std::vector<std::size_t> measure_bytes(const std::string& binary, const char* term,
                                       std::size_t count) {
    Child c = spawn(binary, term);
    std::vector<std::size_t> bytes;
    for (std::size_t i = 0; i < count && i < steps.size(); ++i) {
        std::size_t n = 0;
        if (steps[i].keys.empty()) n = drain(c.fd, quiet_ms * 2).size();
        for (const std::string& k : steps[i].keys) {
            send(c.fd, k);
            n += drain(c.fd, quiet_ms).size();
        }
        bytes.push_back(n);
    }
    finish(c);
    return bytes;
}

double startup_median_ms(const std::string& binary, const char* term, int runs) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        Child c = spawn(binary, term);
        std::string out;
        char buf[4096];
        // complete once the menu prompt's end has been written
        while (out.find("<Q>uit < >") == std::string::npos) {
            pollfd p{c.fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            const ssize_t n = read(c.fd, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        finish(c);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

struct Idle {
    double menu_ms;
    double field_ms;
    long rss_kib;
};

Idle idle_cost(const std::string& binary, const char* term, int seconds) {
    Child c = spawn(binary, term);
    drain(c.fd, quiet_ms * 2);
    const auto measure = [&] {
        const long before = cpu_ns(c.pid);
        drain(c.fd, seconds * 1000);  // nothing is typed meanwhile
        return static_cast<double>(cpu_ns(c.pid) - before) / 1e6;
    };
    Idle r{};
    r.menu_ms = measure();
    for (const char* k : {"w", "d", "e"}) {
        send(c.fd, k);
        drain(c.fd, quiet_ms);
    }
    r.field_ms = measure();
    r.rss_kib = peak_rss_kib(c.pid);
    finish(c);
    return r;
}

int budget_check(const std::string& binary) {
    // Set with room above what the program sends today, so that only a real regression,
    // such as redrawing the whole screen for every key, trips them.
    constexpr std::size_t start_budget = 1500;
    constexpr std::size_t refused_key_budget = 16;
    const std::vector<std::size_t> b = measure_bytes(binary, "xterm-256color", 3);
    std::printf("start: %zu bytes (budget %zu); refused key: %zu bytes (budget %zu)\n", b[0],
                start_budget, b[2], refused_key_budget);
    const bool ok = b[0] > 0 && b[0] <= start_budget && b[2] <= refused_key_budget;
    std::printf("%s\n", ok ? "1 passed, 0 failed" : "0 passed, 1 failed");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: wire_bench BINARY [--budget]\n");
        return 2;
    }
    const std::string binary = argv[1];
    if (argc > 2 && std::strcmp(argv[2], "--budget") == 0) return budget_check(binary);

    const std::vector<Frame> frames = model_frames();
    const char* terms[] = {"xterm-256color", "screen"};
    std::vector<std::vector<std::size_t>> bytes;
    for (const char* t : terms) {
        std::fprintf(stderr, "measuring the steps with TERM=%s\n", t);
        bytes.push_back(measure_bytes(binary, t, steps.size()));
    }

    const bool bce[] = {true, false};  // as their terminfo entries say
    std::printf("%-40s %5s | %-22s | %-22s\n", "", "cells", "TERM=xterm-256color", "TERM=screen");
    std::printf("%-40s %5s | %6s %6s %8s | %6s %6s %8s\n", "step", "chgd", "bytes", "bound",
                "ratio", "bytes", "bound", "ratio");
    Frame blank{};
    blank.screen.clear();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i].measured) continue;
        const Frame& before = i == 0 ? blank : frames[i - 1];
        std::printf("%-40s %5d |", steps[i].what, changed_cells(before.screen, frames[i].screen));
        for (std::size_t t = 0; t < bytes.size(); ++t) {
            const int lb = lower_bound(before, frames[i], bce[t], i == 0);
            std::printf(" %6zu %6d %8.2f |", bytes[t][i], lb,
                        lb ? static_cast<double>(bytes[t][i]) / lb : 0.0);
        }
        std::printf("\n");
    }
    std::fprintf(stderr, "timing start-up and idle cost\n");
    for (const char* t : terms)
        std::printf("start-up median over 21 runs, TERM=%s: %.2f ms\n", t,
                    startup_median_ms(binary, t, 21));
    const Idle idle = idle_cost(binary, "xterm-256color", 10);
    std::printf("CPU while idle for 10 s: main menu %.3f ms, value field %.3f ms\n", idle.menu_ms,
                idle.field_ms);
    std::printf("peak resident memory: %ld KiB\n", idle.rss_kib);
    return 0;
}
