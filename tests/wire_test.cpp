// The real program on a pseudo-terminal, for what only the bytes it writes show: the bells,
// and the modes it puts the terminal in.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace tvx::test {
namespace {

class Pty {
  public:
    explicit Pty(const char* term) {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid_ = forkpty(&fd_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            setenv("TERM", term, 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("LC_ALL");
            unsetenv("ESCDELAY");
            execl(TOVRIX_BIN, TOVRIX_BIN, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Pty() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        read_for(100);
        waitpid(pid_, nullptr, 0);
        close(fd_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool started() const { return pid_ > 0; }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // What the program writes from now until it has written text, or 5 seconds.
    std::string until(const std::string& text) {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            if (!read_some(out, 100)) continue;
        EXPECT_NE(out.find(text), std::string::npos) << "waited for " << text;
        return out;
    }
    // What the program writes from now until it has been quiet for quiet_ms.
    std::string read_for(int quiet_ms) {
        std::string out;
        while (read_some(out, quiet_ms)) {
        }
        return out;
    }

  private:
    bool read_some(std::string& out, int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        out.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int fd_ = -1;
};

constexpr int quiet_ms = 300;
const std::string menu_end = "<Q>uit < >";

long bells(const std::string& out) {
    return std::count(out.begin(), out.end(), '\a');
}

// Every bell the program rings is a BEL on the wire, also where several come in one frame:
// two keys typed at once into a full field, or an extended key there (one for each code).
TEST(Wire, EveryBellIsABelOnTheWire) {
    Pty t("xterm-256color");
    ASSERT_TRUE(t.started());
    t.until(menu_end);
    t.send("w");
    t.until("<R>eturn");
    t.send("d");
    t.until("or <ENTER>");
    t.send("e");
    t.until("0.01-100>:");
    t.send("1234567890");
    t.read_for(quiet_ms);
    t.send("11");
    EXPECT_EQ(bells(t.read_for(quiet_ms)), 2) << "11 into a full field";
    t.send("\x1b[15~");
    EXPECT_EQ(bells(t.read_for(quiet_ms)), 2) << "F5 into a full field";
}

// Bracketed paste is switched on only where terminfo says the terminal has it, or for the
// families known to take it whose entries do not say; elsewhere it could show as text.
TEST(Wire, BracketedPasteOnlyWhereTheTerminalKnowsIt) {
    const std::string paste_on = "\x1b[?2004h";
    struct Case {
        const char* term;
        bool paste;
    };
    for (const Case& c :
         {Case{"xterm-256color", true}, Case{"tmux-256color", true}, Case{"screen", true},
          Case{"vt100", false}, Case{"vt220", false}, Case{"linux", false}, Case{"ansi", false}}) {
        Pty t(c.term);
        ASSERT_TRUE(t.started());
        const std::string out = t.until(menu_end);
        EXPECT_EQ(out.find(paste_on) != std::string::npos, c.paste) << c.term;
    }
}

}  // namespace
}  // namespace tvx::test
