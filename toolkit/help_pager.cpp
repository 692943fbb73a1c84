#include "toolkit/help_pager.h"

#include "console/console.h"
#include "toolkit/helpers.h"

namespace tvx {

namespace {
constexpr int key_enter = 13;
constexpr int key_esc = 27;
constexpr int scan_home = 71;
constexpr int scan_up = 72;
constexpr int scan_pgup = 73;
constexpr int scan_end = 79;
constexpr int scan_down = 80;
constexpr int scan_pgdn = 81;
constexpr int digit_one = '1';

constexpr const char* key_hint = "PRESS:\xB1<ENTER>\xB1<\x19>\xB1<Pg Dn>\xB1<\x18>\xB1<Pg Up>";
constexpr const char* exit_hint = "\xB1\xB1\xB1+++ <Esc> to EXIT +++\xB1";
}  // namespace

void page(const help_page* doc, int pg, int last) {
    clrscr();
    curoff();
    for (int line = 0; line < help_lines; ++line) printf("%s", doc[pg][line]);
    textattr(0x70);
    cprintf("[SCRN# %1d of %1d]%c", pg + 1, last + 1, 0xB1);
    cprintf("%s", key_hint);
    cprintf("%s", exit_hint);
    textattr(7);
}

void help(const help_page* doc, int last) {
    int pg = 0;
    page(doc, pg, last);
    for (;;) {
        clr_kybrd();
        int code = getch();
        // An extended key is known by its second code alone.
        if (code == 0) code = getch();
        if (code == key_esc) break;
        switch (code) {
            case key_enter:
            case scan_down:
            case scan_pgdn:
                if (pg + 1 > last) {
                    beep();
                } else {
                    page(doc, ++pg, last);
                }
                break;
            case scan_up:
            case scan_pgup:
                if (pg - 1 < 0) {
                    beep();
                } else {
                    page(doc, --pg, last);
                }
                break;
            case scan_home:
                if (pg != 0) {
                    page(doc, pg = 0, last);
                } else {
                    beep();
                }
                break;
            case scan_end:
                if (pg != last) {
                    page(doc, pg = last, last);
                } else {
                    beep();
                }
                break;
            default:
                if (code >= digit_one && code <= digit_one + last) {
                    pg = code - digit_one;
                    page(doc, pg, last);
                }
                break;
        }
    }
    curon();
}

}  // namespace tvx
