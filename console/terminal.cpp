#include "console/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cwchar>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/terminal_keys.h"
#include "console/terminal_render.h"

namespace tvx {

namespace {

constexpr int key_ctrl_c = 3;
constexpr int key_ctrl_z = 26;
constexpr int escape_delay_ms = 25;
// A device that takes no byte for this long has failed the capture.
constexpr int output_stall_ms = 5000;
// Wake-ups with input pending but nothing to read: the terminal has gone.
constexpr int max_empty_wakeups = 50;

// Set by signal handlers, acted on by the driver's loops: nothing else is safe there.
volatile std::sig_atomic_t exit_signal = 0;
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t continued = 0;

// What a crash handler writes to give the terminal back, prepared while it is safe.
char crash_restore[512];
std::size_t crash_restore_len = 0;
termios crash_termios{};
volatile std::sig_atomic_t crash_restore_armed = 0;

// Every handler also writes a byte here, and the driver's poll watches it beside the
// keyboard: a signal that lands just before the poll still wakes it.
int wake_pipe[2] = {-1, -1};
void wake() {
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
        (void)ignored;
    }
}

void (*curses_winch_handler)(int) = nullptr;

void on_exit_signal(int sig) {
    exit_signal = sig;
    wake();
}
void on_stop(int) {
    stop_requested = 1;
    wake();
}
void on_continue(int) {
    continued = 1;
    wake();
}
void on_winch(int sig) {
    if (curses_winch_handler) curses_winch_handler(sig);  // curses turns it into KEY_RESIZE
    wake();
}

void on_crash(int sig) {
    if (crash_restore_armed) {
        ssize_t ignored = ::write(STDOUT_FILENO, crash_restore, crash_restore_len);
        (void)ignored;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &crash_termios);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a blocked poll must return to look at the flags
    sigaction(sig, &sa, nullptr);
}

constexpr int exit_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void install_handlers() {
    if (wake_pipe[0] < 0 && ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    for (int sig : exit_signals) set_handler(sig, on_exit_signal);
    for (int sig : crash_signals) set_handler(sig, on_crash);
    set_handler(SIGTSTP, on_stop);
    set_handler(SIGCONT, on_continue);
    // A capture reader that goes away is a failed write, never the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
}

// After curses has put its own SIGWINCH handler in place: ours runs it, then wakes us.
void chain_winch_handler() {
    struct sigaction old {};
    sigaction(SIGWINCH, nullptr, &old);
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN &&
        old.sa_handler != on_winch)
        curses_winch_handler = old.sa_handler;
    set_handler(SIGWINCH, on_winch);
}

void remove_handlers() {
    std::signal(SIGWINCH, curses_winch_handler ? curses_winch_handler : SIG_DFL);
    for (int sig : exit_signals) std::signal(sig, SIG_DFL);
    for (int sig : crash_signals) std::signal(sig, SIG_DFL);
    std::signal(SIGTSTP, SIG_DFL);
    std::signal(SIGCONT, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
}

void append_capability(const char* name) {
    const char* s = tigetstr(name);
    if (!s || s == reinterpret_cast<const char*>(-1)) return;
    const std::size_t n = std::strlen(s);
    if (crash_restore_len + n > sizeof crash_restore) return;
    std::memcpy(crash_restore + crash_restore_len, s, n);
    crash_restore_len += n;
}

// Sequences terminals send that their terminfo entry may not list.
struct Alternative {
    const char* sequence;
    int key;
};
constexpr Alternative alternatives[] = {
    {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},   {"\033[C", KEY_RIGHT}, {"\033[D", KEY_LEFT},
    {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT}, {"\033OD", KEY_LEFT},
    {"\033[H", KEY_HOME},   {"\033[F", KEY_END},    {"\033OH", KEY_HOME},  {"\033OF", KEY_END},
    {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},   {"\033[7~", KEY_HOME}, {"\033[8~", KEY_END},
    {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE}, {"\033[2~", KEY_IC},   {"\033[3~", KEY_DC},
};

}  // namespace

struct TerminalDriver::Impl {
    SCREEN* term = nullptr;
    termios saved{};
    ColorMode mode = ColorMode::none;
    bool utf8 = false;
    short pair_of[256] = {};
    short next_pair = 1;
    Screen last;   // the frame the program asked for last
    Screen shown;  // what stdscr holds
    bool shown_valid = false;
    bool have_frame = false;
    int cursor_visible = -1;
    bool notice_shown = false;
    bool bell_pending = false;

    void start();
    void finish();
    void draw(const Screen& s);
    void redraw_all();
    void put_cell(int x, int y, const Cell& cell);
    short pair_for(int fg, int bg);
    void show_notice();
    void ring_pending_bell() {
        if (bell_pending) ::beep();
        bell_pending = false;
    }
    bool read_input(std::deque<int>& keys);
    enum class Wake { time_up, input, signal };
    Wake wait_readable(int timeout_ms);
    void wait_and_read(int timeout_ms, std::deque<int>& keys);
    int empty_wakeups = 0;
    void handle_signals();
    void suspend();

    int output_fd = -1;
    bool output_is_terminal = false;
    bool wait_writable(int fd);
};

void TerminalDriver::Impl::start() {
    if (!isatty(STDIN_FILENO)) throw TerminalError("standard input is not a terminal");
    if (!isatty(STDOUT_FILENO)) throw TerminalError("standard output is not a terminal");
    const char* type = std::getenv("TERM");
    if (!type || !*type)
        throw TerminalError("TERM is not set; set it to your terminal's type, e.g. xterm-256color");
    tcgetattr(STDIN_FILENO, &saved);
    install_handlers();
    term = newterm(nullptr, stdout, stdin);
    if (!term) {
        remove_handlers();
        throw TerminalError(std::string("unknown terminal type '") + type + "'");
    }
    chain_winch_handler();
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    if (!std::getenv("ESCDELAY")) set_escdelay(escape_delay_ms);
    for (const Alternative& a : alternatives) define_key(a.sequence, a.key);
    if (has_colors()) {
        start_color();
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        mode = COLORS >= 16 ? ColorMode::sixteen : ColorMode::eight;
    }
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;

    crash_termios = saved;
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) append_capability(cap);
    crash_restore_armed = 1;
}

void TerminalDriver::Impl::finish() {
    crash_restore_armed = 0;
    if (term) {
        endwin();
        delscreen(term);
        term = nullptr;
    }
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
    remove_handlers();
}

short TerminalDriver::Impl::pair_for(int fg, int bg) {
    if (fg == COLOR_WHITE && bg == COLOR_BLACK) return 0;
    const int key = (fg & 15) * 16 + (bg & 15);
    if (pair_of[key] == 0) {
        if (next_pair >= COLOR_PAIRS) return 1;
        init_pair(next_pair, static_cast<short>(fg), static_cast<short>(bg));
        pair_of[key] = next_pair++;
    }
    return pair_of[key];
}

void TerminalDriver::Impl::put_cell(int x, int y, const Cell& cell) {
    const CellLook look = render_cell(cell.ch, cell.attr, mode, utf8);
    attr_t attrs = A_NORMAL;
    if (look.bold) attrs |= A_BOLD;
    if (look.reverse) attrs |= A_REVERSE;
    const short pair = mode == ColorMode::none ? 0 : pair_for(look.fg, look.bg);
    if (look.acs) {
        mvwaddch(stdscr, y - 1, x - 1,
                 NCURSES_ACS(look.acs) | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
        return;
    }
    const wchar_t text[2] = {static_cast<wchar_t>(look.glyph), L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, y - 1, x - 1, &cc);
}

void TerminalDriver::Impl::show_notice() {
    werase(stdscr);
    const std::string text = "tovrix needs a window of 80x25; this one is " + std::to_string(COLS) +
                             "x" + std::to_string(LINES);
    mvwaddnstr(stdscr, 0, 0, text.c_str(), COLS);
    wrefresh(stdscr);
    ring_pending_bell();
    notice_shown = true;
    shown_valid = false;
}

void TerminalDriver::Impl::draw(const Screen& s) {
    last = s;
    have_frame = true;
    if (LINES < Screen::rows || COLS < Screen::cols) return show_notice();
    if (notice_shown) {
        werase(stdscr);
        notice_shown = false;
        shown_valid = false;
    }
    for (int y = 1; y <= Screen::rows; ++y)
        for (int x = 1; x <= Screen::cols; ++x)
            if (!shown_valid || !(s.at(x, y) == shown.at(x, y))) put_cell(x, y, s.at(x, y));
    shown = s;
    shown_valid = true;
    const int visible = s.cursor_hidden() ? 0 : 1;
    if (visible != cursor_visible) {
        curs_set(visible);
        cursor_visible = visible;
    }
    wmove(stdscr, s.y() - 1, s.x() - 1);
    wrefresh(stdscr);
    ring_pending_bell();
}

void TerminalDriver::Impl::redraw_all() {
    if (!have_frame) return;
    clearok(curscr, TRUE);
    shown_valid = false;
    const Screen copy = last;
    draw(copy);
}

bool TerminalDriver::Impl::read_input(std::deque<int>& keys) {
    std::vector<TermInput> input;
    wint_t ch = 0;
    int r = 0;
    while (input.size() < 4096 && (r = wget_wch(stdscr, &ch)) != ERR)
        input.push_back({r == KEY_CODE_YES, static_cast<int>(ch)});
    bool any = false;
    for (int code : decode_keys(input)) {
        if (code == resize_event) {
            redraw_all();
        } else if (code == key_ctrl_c) {
            exit_signal = SIGINT;  // raw mode: the key, not the terminal, stops us
        } else if (code == key_ctrl_z) {
            stop_requested = 1;
        } else {
            keys.push_back(code);
            any = true;
        }
    }
    return any || !input.empty();
}

TerminalDriver::Impl::Wake TerminalDriver::Impl::wait_readable(int timeout_ms) {
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    const int r = ::poll(p, wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
    if (r == 0) return Wake::time_up;
    if (r < 0) return Wake::signal;
    if (p[1].revents & POLLIN) {
        char drain[64];
        while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
        }
        return Wake::signal;
    }
    if ((p[0].revents & POLLIN) == 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        exit_signal = SIGHUP;
        return Wake::signal;
    }
    return Wake::input;
}

// Waits for input (or a signal, or the time-out) and reads it. Input said to be waiting
// that again and again turns out to be nothing is a terminal that has gone away.
// After a signal, curses may have a resize to report.
void TerminalDriver::Impl::wait_and_read(int timeout_ms, std::deque<int>& keys) {
    const Wake wake = wait_readable(timeout_ms);
    if (wake == Wake::time_up) return;
    const bool got = read_input(keys);
    if (wake != Wake::input) return;
    if (got) {
        empty_wakeups = 0;
    } else if (++empty_wakeups > max_empty_wakeups) {
        exit_signal = SIGHUP;
    }
}

void TerminalDriver::Impl::suspend() {
    endwin();
    std::signal(SIGTSTP, SIG_DFL);
    ::kill(0, SIGTSTP);  // the whole job stops, as the shell expects; we stay here until fg
    set_handler(SIGTSTP, on_stop);
    continued = 0;
    redraw_all();
}

void TerminalDriver::Impl::handle_signals() {
    if (exit_signal) {
        const int sig = exit_signal;
        finish();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        std::_Exit(128 + sig);
    }
    if (stop_requested) {
        stop_requested = 0;
        suspend();
    }
    if (continued) {
        continued = 0;
        redraw_all();
    }
}

// The name was typed in the screen's code page; the file system wants the user's encoding.
// A character that encoding cannot hold makes the name one that cannot be opened.
bool platform_name(const std::string& typed, std::string& name) {
    std::mbstate_t state{};
    char buf[MB_LEN_MAX];
    name.clear();
    for (unsigned char c : typed) {
        const std::size_t n = std::wcrtomb(buf, static_cast<wchar_t>(cp437_to_unicode(c)), &state);
        if (n == static_cast<std::size_t>(-1)) return false;
        name.append(buf, n);
    }
    return !name.empty();
}

// Until the descriptor takes a byte, a signal asks for attention, or the device has
// stalled for too long.
bool TerminalDriver::Impl::wait_writable(int fd) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(output_stall_ms);
    for (;;) {
        handle_signals();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return false;
        pollfd p[2] = {{fd, POLLOUT, 0}, {wake_pipe[0], POLLIN, 0}};
        const int r = ::poll(p, wake_pipe[0] >= 0 ? 2 : 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) return false;
        if (r > 0 && (p[1].revents & POLLIN)) {
            char drain[64];
            while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
            }
        }
        if (r > 0 && p[0].revents) return true;  // writable, or an error the write will report
    }
}

TerminalDriver::TerminalDriver() : impl_(std::make_unique<Impl>()) {
    impl_->start();
}

TerminalDriver::~TerminalDriver() {
    impl_->finish();
}

void TerminalDriver::show(const Screen& screen) {
    impl_->handle_signals();
    impl_->draw(screen);
}

// The bell goes out with the frame that follows it, which is never more than moments away
// (every bell is followed by a wait or a pause): one refresh instead of two.
void TerminalDriver::bell() {
    impl_->bell_pending = true;
}

void TerminalDriver::poll_keys(std::deque<int>& keys) {
    impl_->read_input(keys);
    impl_->handle_signals();
}

void TerminalDriver::wait_keys(std::deque<int>& keys) {
    const std::size_t before = keys.size();
    impl_->read_input(keys);  // curses may hold keys it has already read
    while (keys.size() == before) {
        impl_->handle_signals();
        impl_->wait_and_read(-1, keys);
    }
}

bool TerminalDriver::open_output(const std::string& typed) {
    std::string name;
    if (impl_->output_fd >= 0 || !platform_name(typed, name)) return false;
    // Never waits: a pipe nobody reads, or a device that is not ready, fails at once.
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return false;
    impl_->output_fd = fd;
    impl_->output_is_terminal = ::isatty(fd) != 0;
    return true;
}

bool TerminalDriver::write_output(unsigned char byte) {
    const int fd = impl_->output_fd;
    if (fd < 0) return false;
    for (;;) {
        const ssize_t n = ::write(fd, &byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) {
            impl_->handle_signals();
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!impl_->wait_writable(fd)) return false;
        } else {
            return false;
        }
    }
}

bool TerminalDriver::close_output() {
    const int fd = impl_->output_fd;
    if (fd < 0) return false;
    impl_->output_fd = -1;
    // What went to a terminal has scrolled over ours: paint it all again from the model.
    if (impl_->output_is_terminal) {
        impl_->shown_valid = false;
        clearok(curscr, TRUE);
    }
    return ::close(fd) == 0;
}

void TerminalDriver::pause(int ms, std::deque<int>& keys) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        impl_->handle_signals();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return;
        impl_->wait_and_read(static_cast<int>(left), keys);
    }
}

}  // namespace tvx
