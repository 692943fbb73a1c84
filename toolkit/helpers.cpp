#include "toolkit/helpers.h"

#include <algorithm>
#include <iterator>

#include "console/console.h"

namespace tvx {

namespace {
unsigned char saved_image[Screen::image_size] = {};

void set_cursor_hidden(bool hidden) {
    int start = 0;
    int end = 0;
    read_cursor_shape(start, end);
    start = hidden ? (start | Screen::hidden_bit) : (start & ~Screen::hidden_bit);
    set_cursor_shape(start, end);
}
}  // namespace

void beep() {
    printf("\a");
}

void curon() {
    set_cursor_hidden(false);
}
void curoff() {
    set_cursor_hidden(true);
}

void push_scrn() {
    window(1, 1, Screen::cols, Screen::rows);
    gettext(1, 1, Screen::cols, Screen::rows, saved_image);
}

void pop_scrn() {
    puttext(1, 1, Screen::cols, Screen::rows, saved_image);
}

void reset_saved_scrn() {
    std::fill(std::begin(saved_image), std::end(saved_image), 0);
}

void rev_printf(const char* text) {
    textattr(0x70);
    cputs(text);
    textattr(7);
}

void clr_cmd_line() {
    gotoxy(1, Screen::rows);
    clreol();
}

void clr_kybrd() {
    while (kbhit()) getch();
}

void cmd_line_message(const char* text) {
    constexpr unsigned message_pause_ms = 3000;
    beep();
    clr_cmd_line();
    printf("%s", text);
    delay(0);
    delay(message_pause_ms);
}

}  // namespace tvx
