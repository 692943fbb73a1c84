#include "console/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/terminal_keys.h"
#include "console/terminal_render.h"
#include "console/terminal_signals.h"
#include "console/terminal_type.h"

namespace tvx {

namespace sig = term_signals;

namespace {

constexpr int escape_delay_ms = 25;
// Wake-ups with input said to be waiting where there is nothing to read: the terminal has
// gone (an end of file or an I/O error).
constexpr int max_empty_wakeups = 3;
// A device that takes no byte for this long has failed the capture.
constexpr int output_stall_ms = 5000;
// While the program is in the background: how often it looks whether it is back in the
// foreground, since a shell's fg of a running job sends no signal. It reads nothing from
// the terminal meanwhile, which would stop it.
constexpr int away_check_ms = 250;
// How often the terminal's mode is looked at: another program on the same terminal (a pv
// that ends, giving back the mode it found) may have changed it under the screen.
constexpr int mode_check_ms = 1000;
// A terminal sends a paste at once: this long without a byte inside one means its end
// marker is not coming.
constexpr int paste_silence_ms = 1000;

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

std::string capability(const char* name) {
    const char* s = tigetstr(name);
    if (!s || s == reinterpret_cast<const char*>(-1)) return "";
    return s;
}

// The keys terminfo names with a modifier (kUP5 is Ctrl-Up, ...): curses gives each a code
// of its own, and each stands for the key without the modifier.
std::map<int, int> modified_keys() {
    struct Base {
        const char* name;
        int scan;
    };
    constexpr Base bases[] = {{"kUP", 72},  {"kDN", 80},  {"kLFT", 75}, {"kRIT", 77},
                              {"kHOM", 71}, {"kEND", 79}, {"kPRV", 73}, {"kNXT", 81}};
    std::map<int, int> keys;
    for (const Base& b : bases)
        for (int mod = 2; mod <= 8; ++mod) {
            const std::string s = capability((b.name + std::to_string(mod)).c_str());
            if (s.empty()) continue;
            const int code = key_defined(s.c_str());
            if (code > 0) keys[code] = b.scan;
        }
    return keys;
}

// The curses codes of the keypad's strings in application mode, where terminfo names them
// (xterm's ka1 is ESC O w, and curses reports it as KEY_A1): the keypad's characters.
std::map<int, int> keypad_keys() {
    std::map<int, int> keys;
    for (int final_char = 0x40; final_char <= 0x7E; ++final_char) {
        const int character = keypad_character(final_char);
        if (!character) continue;
        const std::string s = {'\033', 'O', static_cast<char>(final_char)};
        const int code = key_defined(s.c_str());
        if (code > 0) keys[code] = character;
    }
    return keys;
}

// The name was typed in the screen's code page; the file system wants the user's encoding.
// A character that encoding cannot hold makes the name one that cannot be opened.
bool platform_name(const std::string& typed, std::string& name) {
    std::mbstate_t state{};
    char buf[MB_LEN_MAX];
    name.clear();
    for (const char byte : typed) {
        const auto c = static_cast<unsigned char>(byte);
        const std::size_t n = std::wcrtomb(buf, static_cast<wchar_t>(cp437_to_unicode(c)), &state);
        if (n == static_cast<std::size_t>(-1)) return false;
        name.append(buf, n);
    }
    return !name.empty();
}

constexpr int command_line = Screen::rows;

bool too_small(int rows) {
    return LINES < rows || COLS < Screen::cols;
}

// A mode the terminal is put in beside curses, which knows nothing of it: written while
// curses has nothing waiting to go out.
void send(const std::string& s) {
    for (std::size_t done = 0; done < s.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, s.data() + done, s.size() - done);
        if (n <= 0 && errno != EINTR) return;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
}

// A user's ESCDELAY, in milliseconds, is curses' to use; one curses cannot read would give
// its default of a second, so ours stands instead.
bool escdelay_given() {
    const char* text = std::getenv("ESCDELAY");
    if (!text || !*text) return false;
    int ms = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, ms);
    return ec == std::errc() && ptr == end && ms >= 0 && ms <= 10000;
}

bool foreground(int fd) {
    const pid_t fg = ::tcgetpgrp(fd);
    return fg < 0 || fg == ::getpgrp();
}

}  // namespace

struct TerminalDriver::Impl {
    SCREEN* term = nullptr;
    int rows_needed = Screen::rows;
    int in_fd = STDIN_FILENO;  // where the keys come from
    std::FILE* in_file = stdin;
    termios saved{};
    termios ours{};  // the mode curses set, to set again where it was changed under us
    std::chrono::steady_clock::time_point mode_checked{};
    ColorMode mode = ColorMode::none;
    Charset charset;
    short pair_of[256] = {};
    short next_pair = 1;
    KeyDecoder decoder;
    std::string paste_on;
    std::string paste_off;
    Screen last;  // the frame the program asked for last
    bool have_frame = false;
    int cursor_visible = -1;
    bool notice_shown = false;
    int bells_pending = 0;
    bool released = false;  // the terminal is given back to the shell for now
    bool away = false;      // in the background: the shell has the terminal
    int empty_wakeups = 0;
    std::chrono::steady_clock::time_point last_input{};
    int output_fd = -1;
    bool output_is_terminal = false;

    void start(Keyboard keyboard);
    void finish();
    void draw(const Screen& s);
    void redraw_all();
    void put_cell(int x, int y, const Cell& cell);
    short pair_for(int fg, int bg);
    void show_notice();
    // Each its own BEL: two keys refused within one frame ring twice.
    void ring_pending_bells() {
        for (; bells_pending > 0; --bells_pending) ::beep();
    }
    int read_input(std::deque<int>& keys);
    struct Wake {
        bool input = false;     // the terminal has something to read
        bool writable = false;  // the capture's device has room
    };
    Wake wait(int timeout_ms, int out_fd);
    bool wait_and_read(int timeout_ms, std::deque<int>& keys, int out_fd = -1);
    // Keys, where given, take an interrupt held back as the key interrupt_event.
    void handle_signals(std::deque<int>* keys = nullptr);
    bool interrupts_taken = false;
    bool interrupt_pending = false;
    void keep_mode();
    void suspend();
    void resume();
    bool wait_for(int ms, std::deque<int>& keys, int out_fd = -1);
};

void TerminalDriver::Impl::start(Keyboard keyboard) {
    if (keyboard == Keyboard::controlling_terminal && !isatty(STDIN_FILENO)) {
        // Standard input carries the data: the keys come from the terminal itself.
        const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) throw TerminalError("no terminal to read the keys from (/dev/tty)");
        in_file = ::fdopen(fd, "r");
        if (!in_file) {
            ::close(fd);
            throw TerminalError("no terminal to read the keys from (/dev/tty)");
        }
        in_fd = fd;
    }
    if (!isatty(in_fd)) throw TerminalError("standard input is not a terminal");
    if (!isatty(STDOUT_FILENO)) throw TerminalError("standard output is not a terminal");
    const char* type = std::getenv("TERM");
    if (!type || !*type)
        throw TerminalError("TERM is not set; set it to your terminal's type, e.g. xterm-256color");
    // Looked at before curses writes a byte: a terminal nobody knows, or one that cannot put
    // the cursor where it wants, is refused with the screen untouched.
    const TerminalType kind = check_terminal_type(type);
    if (kind == TerminalType::unknown)
        throw TerminalError(std::string("unknown terminal type '") + type + "'");
    if (kind == TerminalType::cannot_address_cursor)
        throw TerminalError(std::string("terminal type '") + type +
                            "' cannot move the cursor; set TERM to yours");

    tcgetattr(in_fd, &saved);
    sig::install();
    term = newterm(nullptr, stdout, in_file);
    if (!term) {
        sig::remove();
        throw TerminalError(std::string("unknown terminal type '") + type + "'");
    }
    sig::chain_winch();
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    if (!escdelay_given()) set_escdelay(escape_delay_ms);
    for (const Alternative& a : alternatives) define_key(a.sequence, a.key);
    decoder = KeyDecoder({modified_keys(), keypad_keys()});
    if (has_colors()) {
        start_color();
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        mode = COLORS >= 16 ? ColorMode::sixteen : ColorMode::eight;
    }
    charset = locale_charset();

    // Bracketed paste, so that a pasted Ctrl-Z or Ctrl-C is a key and never a suspend or
    // an interrupt; only where it is known to work, since a terminal without it may show
    // the mode's bytes.
    paste_on = capability("BE");
    paste_off = capability("BD");
    if (paste_on.empty() || paste_off.empty()) {
        paste_on = paste_off = "";
        if (takes_bracketed_paste(type)) {
            paste_on = "\033[?2004h";
            paste_off = "\033[?2004l";
        }
    }
    send(paste_on);
    tcgetattr(in_fd, &ours);

    std::string restore = paste_off;
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) restore += capability(cap);
    sig::arm_crash_restore(restore, saved, in_fd);
}

// A terminal already given back at a suspend is left as the shell has it. From the
// background the give-back must not stop the program (SIGTTOU), so that a signal ends it.
void TerminalDriver::Impl::finish() {
    sig::disarm_crash_restore();
    const auto old_ttou = std::signal(SIGTTOU, SIG_IGN);
    if (term) {
        if (!released) {
            endwin();
            send(paste_off);
        }
        delscreen(term);
        term = nullptr;
    }
    if (!released) tcsetattr(in_fd, TCSADRAIN, &saved);
    released = true;
    std::signal(SIGTTOU, old_ttou);
    sig::remove();
    if (in_file != stdin) std::fclose(in_file);
    in_file = stdin;
    in_fd = STDIN_FILENO;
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
    const CellLook look = render_cell(cell.ch, cell.attr, mode, charset);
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
    // What is wrong, then what to do about it and how to get out instead.
    const std::string text = "tovrix needs a window of 80x" + std::to_string(rows_needed) +
                             "; this one is " + std::to_string(COLS) + "x" + std::to_string(LINES) +
                             "\nMake the window larger, or press Ctrl-C to leave.";
    mvwaddstr(stdscr, 0, 0, text.c_str());  // wraps in a narrow window, stops at its end
    wrefresh(stdscr);
    ring_pending_bells();
    notice_shown = true;
}

// Every cell goes to curses each time: curses keeps what the terminal shows and sends only
// what changed.
void TerminalDriver::Impl::draw(const Screen& s) {
    last = s;
    have_frame = true;
    if (released || away) return;
    if (!foreground(in_fd)) {
        away = true;
        return;
    }
    if (too_small(rows_needed)) return show_notice();
    if (notice_shown) {
        werase(stdscr);
        notice_shown = false;
    }
    // Short of a full screen, the command line takes the place of the empty row above it.
    const bool short_screen = LINES < Screen::rows;
    const auto line_of = [&](int y) { return short_screen && y == command_line ? y - 1 : y; };
    for (int y = 1; y <= Screen::rows; ++y) {
        if (short_screen && y == command_line - 1) continue;
        for (int x = 1; x <= Screen::cols; ++x) put_cell(x, line_of(y), s.at(x, y));
    }
    const int visible = s.cursor_hidden() ? 0 : 1;
    if (visible != cursor_visible) {
        curs_set(visible);
        cursor_visible = visible;
    }
    wmove(stdscr, std::min(line_of(s.y()), LINES) - 1, s.x() - 1);
    wrefresh(stdscr);
    ring_pending_bells();
}

void TerminalDriver::Impl::redraw_all() {
    if (!have_frame) return;
    clearok(curscr, TRUE);
    const Screen copy = last;
    draw(copy);
}

// Reads what has arrived and hands the keys on; returns how many items curses gave.
int TerminalDriver::Impl::read_input(std::deque<int>& keys) {
    std::vector<TermInput> input;
    int r = 0;
    while (input.size() < 4096 && (r = wgetch(stdscr)) != ERR) input.push_back({r >= KEY_MIN, r});
    if (!input.empty()) last_input = std::chrono::steady_clock::now();
    bool rang = false;
    for (int code : decoder.decode(input)) {
        if (code == resize_event || code == redraw_event) {
            redraw_all();
        } else if (code == interrupt_event) {
            sig::request_exit(SIGINT);  // raw mode: the key, not the terminal, stops us
        } else if (code == suspend_event) {
            sig::request_stop();
        } else if (code == refused_event) {
            if (!rang) ::beep();
            rang = true;
        } else if (!too_small(rows_needed)) {
            keys.push_back(code);
        }
        // Under the size notice nothing is acted on blindly: the key is dropped.
    }
    return static_cast<int>(input.size());
}

// Waits for a key, a signal, the time-out, or room on the device a capture goes to. In the
// background only signals are waited for, a few times a second.
TerminalDriver::Impl::Wake TerminalDriver::Impl::wait(int timeout_ms, int out_fd) {
    int t = timeout_ms;
    if (away && (t < 0 || t > away_check_ms)) t = away_check_ms;
    if (decoder.in_paste() && (t < 0 || t > paste_silence_ms)) t = paste_silence_ms;
    pollfd p[3] = {{out_fd, POLLOUT, 0},
                   {sig::wake_fd(), POLLIN, 0},
                   {away ? -1 : in_fd, POLLIN, 0}};  // poll skips a negative fd
    Wake w;
    const int ready = ::poll(p, 3, t);
    // Checked after every wake-up without a byte, so that signals cannot keep it off.
    if ((p[2].revents & POLLIN) == 0 && decoder.in_paste() &&
        std::chrono::steady_clock::now() - last_input >=
            std::chrono::milliseconds(paste_silence_ms))
        decoder.end_paste();
    if (ready <= 0) return w;
    if (p[1].revents & POLLIN) sig::drain_wake();
    w.writable = p[0].revents != 0;  // room, or an error the write will report
    if ((p[2].revents & POLLIN) == 0 && (p[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        sig::request_exit(SIGHUP);
    } else {
        w.input = (p[2].revents & POLLIN) != 0;
    }
    return w;
}

// Waits as above and reads what came; after a signal curses may have a resize to report.
// Input said to be waiting that again and again turns out to be nothing is a terminal that
// has gone. Returns whether out_fd has room.
bool TerminalDriver::Impl::wait_and_read(int timeout_ms, std::deque<int>& keys, int out_fd) {
    const Wake w = wait(timeout_ms, out_fd);
    if (away) return w.writable;
    const int items = read_input(keys);
    if (w.input) {
        if (items > 0) {
            empty_wakeups = 0;
        } else if (++empty_wakeups > max_empty_wakeups) {
            sig::request_exit(SIGHUP);
        }
    }
    return w.writable;
}

void TerminalDriver::Impl::suspend() {
    endwin();
    send(paste_off);
    released = true;
    sig::stop_job();
}

// Continued, or back in the foreground: the screen comes back as it was; in the
// background the shell keeps the terminal.
void TerminalDriver::Impl::resume() {
    if (!foreground(in_fd)) {
        away = true;
        return;
    }
    away = false;
    // After a stop the program did not see (SIGSTOP), the shell may have changed the
    // terminal: start it over as after a suspend.
    if (!released) endwin();
    released = false;
    send(paste_on);
    redraw_all();
}

// Where the keys would no longer come one by one, unechoed, the mode is set again.
void TerminalDriver::Impl::keep_mode() {
    const auto now = std::chrono::steady_clock::now();
    if (released || away || now - mode_checked < std::chrono::milliseconds(mode_check_ms)) return;
    mode_checked = now;
    termios t{};
    if (tcgetattr(in_fd, &t) != 0) return;
    if (t.c_iflag == ours.c_iflag && t.c_oflag == ours.c_oflag && t.c_lflag == ours.c_lflag &&
        t.c_cc[VMIN] == ours.c_cc[VMIN] && t.c_cc[VTIME] == ours.c_cc[VTIME])
        return;
    tcsetattr(in_fd, TCSANOW, &ours);
}

void TerminalDriver::Impl::handle_signals(std::deque<int>* keys) {
    keep_mode();
    if (const int s = sig::exit_requested()) {
        if (!interrupts_taken || (s != SIGINT && s != SIGTERM)) {
            finish();
            sig::die_of(s);
        }
        sig::forget_exit();
        interrupt_pending = true;
    }
    if (interrupt_pending && keys) {
        keys->push_back(interrupt_event);
        interrupt_pending = false;
    }
    if (sig::take_stop()) suspend();
    if (sig::take_continue() || (away && foreground(in_fd))) resume();
}

// For ms milliseconds, reading keys and acting on signals meanwhile, or until out_fd has
// room: returns whether it has.
bool TerminalDriver::Impl::wait_for(int ms, std::deque<int>& keys, int out_fd) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        handle_signals(&keys);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return false;
        const int wait_ms = static_cast<int>(std::min<long long>(left, mode_check_ms));
        if (wait_and_read(wait_ms, keys, out_fd)) return true;
    }
}

TerminalDriver::TerminalDriver(Keyboard keyboard, Rows rows) : impl_(std::make_unique<Impl>()) {
    if (rows == Rows::fit_24) impl_->rows_needed = Screen::rows - 1;
    try {
        impl_->start(keyboard);
    } catch (...) {
        if (impl_->in_file != stdin) std::fclose(impl_->in_file);
        throw;
    }
}

void TerminalDriver::take_interrupts() {
    impl_->interrupts_taken = true;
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
    ++impl_->bells_pending;
}

void TerminalDriver::poll_keys(std::deque<int>& keys) {
    if (!impl_->away) impl_->read_input(keys);
    impl_->handle_signals(&keys);
}

void TerminalDriver::wait_keys(std::deque<int>& keys) {
    const std::size_t before = keys.size();
    if (!impl_->away) impl_->read_input(keys);  // curses may hold keys it has already read
    while (keys.size() == before) {
        impl_->handle_signals(&keys);
        if (keys.size() != before) break;
        impl_->wait_and_read(mode_check_ms, keys);
    }
}

std::int64_t TerminalDriver::now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TerminalDriver::pause(int ms, std::deque<int>& keys) {
    impl_->wait_for(ms, keys);
}

bool TerminalDriver::open_output(const std::string& typed) {
    std::string name;
    if (impl_->output_fd >= 0 || !platform_name(typed, name)) return false;
    // Never waits: a pipe nobody reads, or a device that is not ready, fails at once.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    const int fd = ::open(name.c_str(), flags, 0666);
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
            // The keyboard is read while the device stalls, so that Ctrl-C and a resize act
            // at once; other keys typed meanwhile are dropped, as the failure message would
            // drop them.
            std::deque<int> dropped;
            if (!impl_->wait_for(output_stall_ms, dropped, fd)) return false;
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
    if (impl_->output_is_terminal) clearok(curscr, TRUE);
    return ::close(fd) == 0;
}

}  // namespace tvx
