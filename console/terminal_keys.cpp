#include "console/terminal_keys.h"

#include <curses.h>

#include <cstddef>

#include "console/cp437.h"

namespace tvx {

namespace {

constexpr int esc = 27;

// PC scan codes of the extended keys.
constexpr int scan_f1 = 59;
constexpr int scan_home = 71;
constexpr int scan_up = 72;
constexpr int scan_pgup = 73;
constexpr int scan_left = 75;
constexpr int scan_centre = 76;
constexpr int scan_right = 77;
constexpr int scan_end = 79;
constexpr int scan_down = 80;
constexpr int scan_pgdn = 81;
constexpr int scan_ins = 82;
constexpr int scan_del = 83;
constexpr int scan_shift_tab = 15;
constexpr int scan_f11 = 133;
constexpr int scan_f12 = 134;

void extended(std::vector<int>& out, int scan) {
    out.push_back(0);
    out.push_back(scan);
}

void function_key(int key, std::vector<int>& out) {
    if (key >= KEY_F(1) && key <= KEY_F(10)) return extended(out, scan_f1 + key - KEY_F(1));
    switch (key) {
        case KEY_UP:
            return extended(out, scan_up);
        case KEY_DOWN:
            return extended(out, scan_down);
        case KEY_LEFT:
            return extended(out, scan_left);
        case KEY_RIGHT:
            return extended(out, scan_right);
        case KEY_HOME:
        case KEY_FIND:
        case KEY_A1:
            return extended(out, scan_home);
        case KEY_END:
        case KEY_SELECT:
        case KEY_C1:
            return extended(out, scan_end);
        case KEY_PPAGE:
        case KEY_A3:
            return extended(out, scan_pgup);
        case KEY_NPAGE:
        case KEY_C3:
            return extended(out, scan_pgdn);
        case KEY_B2:
            return extended(out, scan_centre);
        case KEY_IC:
            return extended(out, scan_ins);
        case KEY_DC:
            return extended(out, scan_del);
        case KEY_BTAB:
            return extended(out, scan_shift_tab);
        case KEY_F(11):
            return extended(out, scan_f11);
        case KEY_F(12):
            return extended(out, scan_f12);
        case KEY_ENTER:
            out.push_back(13);
            return;
        case KEY_BACKSPACE:
            out.push_back(8);
            return;
        case KEY_RESIZE:
            out.push_back(resize_event);
            return;
        default:
            return;  // keys a PC keyboard does not have
    }
}

// The scan code for a CSI or SS3 sequence, or 0 when it is not one we know.
int sequence_scan(int first_param, int final_char) {
    switch (final_char) {
        case 'A':
            return scan_up;
        case 'B':
            return scan_down;
        case 'C':
            return scan_right;
        case 'D':
            return scan_left;
        case 'H':
            return scan_home;
        case 'F':
            return scan_end;
        case 'E':
            return scan_centre;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return scan_f1 + final_char - 'P';
        case '~':
            break;
        default:
            return 0;
    }
    switch (first_param) {
        case 1:
        case 7:
            return scan_home;
        case 4:
        case 8:
            return scan_end;
        case 2:
            return scan_ins;
        case 3:
            return scan_del;
        case 5:
            return scan_pgup;
        case 6:
            return scan_pgdn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return scan_f1 + first_param - 11;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return scan_f1 + 5 + first_param - 17;
        default:
            return 0;
    }
}

bool plain(const TermInput& in, int lo, int hi) {
    return !in.function_key && in.value >= lo && in.value <= hi;
}

// Reads ESC [ params final or ESC O final starting at i (on the ESC); returns the index
// after the sequence. A sequence cut short is dropped whole.
std::size_t escape_sequence(const std::vector<TermInput>& in, std::size_t i,
                            std::vector<int>& out) {
    const bool csi = in[i + 1].value == '[';
    std::size_t j = i + 2;
    int first_param = 0;
    bool in_first = true;
    if (csi) {
        for (; j < in.size() && plain(in[j], 0x30, 0x3F); ++j) {
            if (in[j].value >= '0' && in[j].value <= '9' && in_first) {
                if (first_param < 1000) first_param = first_param * 10 + (in[j].value - '0');
            } else {
                in_first = false;
            }
        }
        while (j < in.size() && plain(in[j], 0x20, 0x2F)) ++j;
    }
    if (j >= in.size() || !plain(in[j], 0x40, 0x7E)) return j;
    const int scan = sequence_scan(first_param, in[j].value);
    if (scan) extended(out, scan);
    return j + 1;
}

}  // namespace

std::vector<int> decode_keys(const std::vector<TermInput>& in) {
    std::vector<int> out;
    std::size_t i = 0;
    while (i < in.size()) {
        const TermInput& k = in[i];
        if (k.function_key) {
            function_key(k.value, out);
            ++i;
            continue;
        }
        const int c = k.value;
        if (c == esc && i + 1 < in.size() && !in[i + 1].function_key &&
            (in[i + 1].value == '[' || in[i + 1].value == 'O')) {
            i = escape_sequence(in, i, out);
            continue;
        }
        ++i;
        if (c == '\r' || c == '\n') {
            out.push_back(13);
        } else if (c == 127 || c == 8) {
            out.push_back(8);
        } else if (c == 0 || c < 0) {
            // NUL would read as the start of an extended key with no scan code after it
        } else if (c < 0x80) {
            out.push_back(c);
        } else if (int pc = unicode_to_cp437(static_cast<char32_t>(c)); pc >= 0) {
            out.push_back(pc);
        }
    }
    return out;
}

}  // namespace tvx
