// The driver for a real terminal, on ncursesw. Curses itself stays inside the .cpp file.
#pragma once

#include <memory>
#include <stdexcept>

#include "console/driver.h"

namespace tvx {

// The terminal cannot be used: not a terminal, no TERM, or a TERM nobody knows.
struct TerminalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TerminalDriver : public Driver {
  public:
    // Where the keys come from: standard input, or the terminal itself (/dev/tty) when
    // standard input carries something else, such as a stream the screen shows.
    enum class Keyboard { standard_input, controlling_terminal };
    // A screen that leaves row 24 empty fits a terminal of 24 lines: its command line, row
    // 25, is shown on the last line there.
    enum class Rows { full, fit_24 };
    explicit TerminalDriver(Keyboard keyboard = Keyboard::standard_input,
                            Rows rows = Rows::full);  // throws TerminalError
    ~TerminalDriver() override;
    TerminalDriver(const TerminalDriver&) = delete;
    TerminalDriver& operator=(const TerminalDriver&) = delete;

    // From now on Ctrl-C, SIGINT and SIGTERM come as the key interrupt_event (terminal_keys.h)
    // instead of ending the program: a screen that has a run's summary to give leaves as
    // its own key would have it, the terminal given back, and says what it has to say.
    void take_interrupts();

    void show(const Screen& screen) override;
    void bell() override;
    void poll_keys(std::deque<int>& keys) override;
    void wait_keys(std::deque<int>& keys) override;
    void pause(int ms, std::deque<int>& keys) override;
    std::int64_t now_ms() override;
    bool open_output(const std::string& name) override;
    bool write_output(unsigned char byte) override;
    bool close_output() override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tvx
