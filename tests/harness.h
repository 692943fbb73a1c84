// Runs console code on the scripted driver and reads the screen back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/scripted.h"

namespace tvx::test {

constexpr char enter = 13;
constexpr char esc = 27;
constexpr char backspace = 8;

class Harness {
  public:
    // Every test starts from the program's state at start-up, whatever ran before it.
    Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    ScriptedDriver driver;
    Console console{driver};
    ConsoleScope scope{console};

    Screen& screen() { return console.screen(); }
    std::string row(int y) const { return console_screen().row_text(y); }
    // n characters of row y from column x
    std::string text(int x, int y, int n) const {
        return row(y).substr(static_cast<std::size_t>(x - 1), static_cast<std::size_t>(n));
    }
    const Cell& cell(int x, int y) const { return console_screen().at(x, y); }
    std::string screen_text() const;

    // Runs fn until it returns (true) or the script runs out of keys (false).
    template <typename Fn>
    bool run(Fn fn) {
        try {
            fn();
            return true;
        } catch (const ScriptEnded&) {
            return false;
        }
    }
    bool run_program();  // the whole program from its entry point

    void type(const std::string& s) { driver.type(s); }
    void key(int code) { driver.key(code); }

  private:
    const Screen& console_screen() const { return console.screen(); }
};

// Compares the screen with tests/golden/<name>.txt (25 lines of 80 characters);
// TOVRIX_UPDATE_GOLDEN=1 writes the file instead.
void expect_golden(const Harness& h, const std::string& name);
// The same for a screen's text kept from an earlier frame, a line a row.
void expect_golden(const std::string& screen_text, const std::string& name);

}  // namespace tvx::test
