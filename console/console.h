// The text console operations the program is written against, over one current screen
// model and driver. They live in namespace tvx so that they never meet the C library's
// printf or the curses macros of the same names.
#pragma once

#include <deque>
#include <string>

#include "console/driver.h"
#include "console/screen.h"

namespace tvx {

class Console {
  public:
    explicit Console(Driver& driver) : driver_(driver) {}
    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }
    Driver& driver() { return driver_; }
    std::deque<int>& keys() { return keys_; }
    // The last two key codes the program read, the latest first.
    const int* recent_keys() const { return recent_; }
    void note_read(int code) {
        recent_[1] = recent_[0];
        recent_[0] = code;
    }

    // Interprets "\n", "\b", "\r" and "\a"; every other byte becomes a glyph.
    void write(const char* text, bool keep_attr);
    void ring_bell();

  private:
    Driver& driver_;
    Screen screen_;
    std::deque<int> keys_;
    int recent_[2] = {-1, -1};
};

// The console every operation below works on; the entry point sets it.
void use_console(Console* console);
Console& current_console();

// Makes a console the current one for a scope, and puts the one before back at its end,
// also when an exception leaves it: a destroyed console is never left current.
class ConsoleScope {
  public:
    explicit ConsoleScope(Console& console);
    ~ConsoleScope();
    ConsoleScope(const ConsoleScope&) = delete;
    ConsoleScope& operator=(const ConsoleScope&) = delete;

  private:
    Console* previous_;
};

void clrscr();
void clreol();
void gotoxy(int x, int y);
void textattr(int attr);
void window(int left, int top, int right, int bottom);
int wherex();
int wherey();

// Formatted output: printf keeps each cell's attribute, cprintf draws in the current one.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text drawn as it stands in the current attribute, never read as a format.
void cputs(const char* text);

int getch();
int getche();
int kbhit();

void gettext(int left, int top, int right, int bottom, unsigned char* image);
void puttext(int left, int top, int right, int bottom, const unsigned char* image);

void delay(unsigned ms);
// The driver's clock, in milliseconds.
std::int64_t clock_ms();

// The video services: cursor shape (start and end scan line) and the cell under the cursor.
void read_cursor_shape(int& start, int& end);
void set_cursor_shape(int start, int end);
void read_cell(unsigned char& ch, unsigned char& attr);

// The platform's file output for a screen capture: a name as typed (the screen's code
// page), one byte at a time, and the close; each says whether it worked.
bool open_output(const std::string& name);
bool write_output(unsigned char byte);
bool close_output();

}  // namespace tvx
