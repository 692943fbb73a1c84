/*
 * Carries out the program's text-screen calls on whichever console `current` points to. Drawing
 * goes into that console's screen model, while keys, time, the bell and capture output go through
 * its driver. Drawing alone shows nothing: the model is handed to the driver as a frame when getch
 * finds no key queued or when delay is given a non-zero time. A console has to be made current
 * first, since current_console throws std::logic_error without one.
 */
#include "console/console.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace tvx {

namespace {

// Not owned: whoever sets it must keep the console alive for as long as it is current.
Console* current = nullptr;

// Numbers are always printed with a decimal point, whatever locale the user runs in.
locale_t c_numeric_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Tries 256 bytes first and formats again only if the text did not fit: 300 characters make the
// buffer 301 bytes, the terminating zero included.
__attribute__((format(printf, 1, 0))) std::vector<char> format_text(const char* format,
                                                                    va_list args) {
    std::vector<char> buf(256);
    // uselocale acts on the calling thread alone, and the locale found here is put back below, so
    // the rest of the program keeps its own.
    locale_t previous = uselocale(c_numeric_locale());
    va_list copy;
    // The first pass uses up the list it is given, so it gets a copy and args stays fresh for the
    // second.
    va_copy(copy, args);
    int n = std::vsnprintf(buf.data(), buf.size(), format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<std::size_t>(n) >= buf.size()) {
        buf.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
    }
    uselocale(previous);
    // A formatting error gives empty text, so callers can draw the result without a check.
    if (n < 0) buf[0] = '\0';
    return buf;
}

}  // namespace

void Console::ring_bell() {
    driver_.bell();
}

void Console::write(const char* text, bool keep_attr) {
    for (const char* p = text; *p; ++p) {
        switch (*p) {
            case '\n':
                screen_.newline();
                break;
            case '\b':
                screen_.backspace();
                break;
            case '\r':
                screen_.carriage_return();
                break;
            case '\a':
                ring_bell();
                break;
            default:
                screen_.put_glyph(static_cast<unsigned char>(*p), keep_attr);
                break;
        }
    }
}

void use_console(Console* console) {
    current = console;
}

// previous_ is taken before current changes, so nested scopes each go back to the console they
// found.
ConsoleScope::ConsoleScope(Console& console) : previous_(current) {
    current = &console;
}

ConsoleScope::~ConsoleScope() {
    current = previous_;
}

Console& current_console() {
    if (!current) throw std::logic_error("no console in use");
    return *current;
}

void clrscr() {
    current_console().screen().clear();
}
void clreol() {
    current_console().screen().clear_to_eol();
}
void gotoxy(int x, int y) {
    current_console().screen().move_to(x, y);
}
void textattr(int attr) {
    current_console().screen().set_attr(attr);
}
void window(int, int, int, int) {}  // the whole screen is the only area ever used
int wherex() {
    return current_console().screen().x();
}
int wherey() {
    return current_console().screen().y();
}

int printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vector<char> text = format_text(format, args);
    va_end(args);
    current_console().write(text.data(), true);
    // Always 0, not the character count the C library's printf returns.
    return 0;
}

int cprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vector<char> text = format_text(format, args);
    va_end(args);
    current_console().write(text.data(), false);
    return 0;
}

void cputs(const char* text) {
    current_console().write(text, false);
}

int getch() {
    Console& con = current_console();
    // Keys typed ahead are used up without drawing a frame between them; only a read that has to
    // block shows the screen first.
    if (con.keys().empty()) {
        con.driver().show(con.screen());
        con.driver().wait_keys(con.keys());
    }
    // Relies on wait_keys having appended at least one code. An extended key takes two calls: the
    // first returns 0, the next its scan code.
    int code = con.keys().front();
    con.keys().pop_front();
    con.note_read(code);
    return code;
}

int getche() {
    int code = getch();
    // The echo is the key's glyph; control codes are not acted on, so a stray
    // Ctrl-J at a menu can never scroll the screen.
    current_console().screen().put_glyph(static_cast<unsigned char>(code), false);
    return code;
}

int kbhit() {
    Console& con = current_console();
    // The driver is asked only when nothing is queued, and a key found stays queued for getch.
    if (con.keys().empty()) con.driver().poll_keys(con.keys());
    return con.keys().empty() ? 0 : 1;
}

// Copies row by row, both corners included and counted from 1. The corners must lie on the screen,
// and image needs two bytes a cell: 4000 for all 80x25.
void gettext(int left, int top, int right, int bottom, unsigned char* image) {
    const Screen& s = current_console().screen();
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            *image++ = s.at(x, y).ch;
            *image++ = s.at(x, y).attr;
        }
}

// Reads the byte order gettext writes, so a saved rectangle goes back exactly; the cursor and the
// current attribute stay as they are.
void puttext(int left, int top, int right, int bottom, const unsigned char* image) {
    Screen& s = current_console().screen();
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            s.at(x, y).ch = *image++;
            s.at(x, y).attr = *image++;
        }
}

void delay(unsigned ms) {
    if (ms == 0) return;
    Console& con = current_console();
    con.driver().show(con.screen());
    con.driver().pause(static_cast<int>(ms), con.keys());
}

std::int64_t clock_ms() {
    return current_console().driver().now_ms();
}

void read_cursor_shape(int& start, int& end) {
    start = current_console().screen().cursor_start();
    end = current_console().screen().cursor_end();
}

void set_cursor_shape(int start, int end) {
    current_console().screen().set_cursor_shape(start, end);
}

void read_cell(unsigned char& ch, unsigned char& attr) {
    const Screen& s = current_console().screen();
    ch = s.at(s.x(), s.y()).ch;
    attr = s.at(s.x(), s.y()).attr;
}

bool open_output(const std::string& name) {
    return current_console().driver().open_output(name);
}
bool write_output(unsigned char byte) {
    return current_console().driver().write_output(byte);
}
bool close_output() {
    return current_console().driver().close_output();
}

}  // namespace tvx
