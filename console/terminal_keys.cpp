#include "console/terminal_keys.h"

#include <curses.h>

#include <cstddef>
#include <string>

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

// The scan code of a curses function key, or 0 for none.
int function_scan(int key) {
    if (key >= KEY_F(1) && key <= KEY_F(10)) return scan_f1 + key - KEY_F(1);
    switch (key) {
        case KEY_UP:
        case KEY_SR:  // Shift-Up
            return scan_up;
        case KEY_DOWN:
        case KEY_SF:  // Shift-Down
            return scan_down;
        case KEY_LEFT:
        case KEY_SLEFT:
            return scan_left;
        case KEY_RIGHT:
        case KEY_SRIGHT:
            return scan_right;
        case KEY_HOME:
        case KEY_SHOME:
        case KEY_FIND:
        case KEY_A1:
            return scan_home;
        case KEY_END:
        case KEY_SEND:
        case KEY_SELECT:
        case KEY_C1:
            return scan_end;
        case KEY_PPAGE:
        case KEY_SPREVIOUS:
        case KEY_A3:
            return scan_pgup;
        case KEY_NPAGE:
        case KEY_SNEXT:
        case KEY_C3:
            return scan_pgdn;
        case KEY_B2:
            return scan_centre;
        case KEY_IC:
            return scan_ins;
        case KEY_DC:
            return scan_del;
        case KEY_BTAB:
            return scan_shift_tab;
        case KEY_F(11):
            return scan_f11;
        case KEY_F(12):
            return scan_f12;
        default:
            return 0;
    }
}

// Keys whose modified forms stand for the key itself: arrows, Home, End and the pages.
int cursor_scan(int final_char) {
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
        default:
            return 0;
    }
}

int tilde_scan(int number, bool modified) {
    switch (number) {
        case 1:
        case 7:
            return scan_home;
        case 4:
        case 8:
            return scan_end;
        case 5:
            return scan_pgup;
        case 6:
            return scan_pgdn;
        default:
            break;
    }
    if (modified) return scan_unknown;
    if (number == 2) return scan_ins;
    if (number == 3) return scan_del;
    if (number >= 11 && number <= 15) return scan_f1 + number - 11;
    if (number >= 17 && number <= 21) return scan_f1 + 5 + number - 17;
    if (number == 23) return scan_f11;
    if (number == 24) return scan_f12;
    return scan_unknown;
}

constexpr int paste_start = 200;
constexpr int paste_end = 201;

bool plain(const std::vector<KeyDecoder::Item>& in, std::size_t i, int lo, int hi) {
    return i < in.size() && !in[i].function_key && in[i].value >= lo && in[i].value <= hi;
}

}  // namespace

void KeyDecoder::characters(const std::vector<TermInput>& input, std::vector<Item>& items) {
    for (const TermInput& in : input) {
        if (in.function_key) {
            if (partial_) items.push_back({false, refused_event});
            state_ = {};
            partial_ = false;
            items.push_back({true, in.value});
            continue;
        }
        // A byte that breaks off a character is refused with it, then read afresh.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const char byte = static_cast<char>(in.value);
            wchar_t wc = 0;
            const std::size_t r = std::mbrtowc(&wc, &byte, 1, &state_);
            if (r == static_cast<std::size_t>(-2)) {
                partial_ = true;
                break;
            }
            if (r == static_cast<std::size_t>(-1)) {
                state_ = {};
                const bool retry = partial_;
                partial_ = false;
                items.push_back({false, refused_event});
                if (retry) continue;
                break;
            }
            partial_ = false;
            items.push_back({false, static_cast<int>(wc)});
            break;
        }
    }
}

int keypad_character(int final_char) {
    if (final_char >= 'p' && final_char <= 'y') return '0' + final_char - 'p';
    switch (final_char) {
        case 'n':
            return '.';
        case 'm':
            return '-';
        case 'k':
            return '+';
        case 'j':
            return '*';
        case 'o':
            return '/';
        case 'M':
            return 13;
        default:
            return 0;
    }
}

int KeyDecoder::function_key_scan(int key) const {
    if (const int scan = function_scan(key)) return scan;
    if (auto m = terminfo_.modified.find(key); m != terminfo_.modified.end()) return m->second;
    return scan_unknown;
}

// The character of a curses code that terminfo gives a keypad key's string, or 0.
int KeyDecoder::keypad_key(int key) const {
    const auto k = terminfo_.keypad.find(key);
    return k == terminfo_.keypad.end() ? 0 : k->second;
}

namespace {

// What a CSI or SS3 sequence stands for: an extended key, a character, or a paste marker.
struct Sequence {
    std::size_t end;          // the index after it
    int scan = scan_unknown;  // an extended key's scan code, unless one of these is set:
    int character = 0;        // a key that sends a character: the keypad's in application mode
    int paste_marker = 0;     // paste_start or paste_end
};

// CSI (ESC [ parameters intermediates final) or SS3 (ESC O parameters final) starting at
// i, on the ESC. A sequence cut short is a key of its own (ESC [ alone is Alt-[), refused
// as unknown.
Sequence sequence(const std::vector<KeyDecoder::Item>& in, std::size_t i) {
    const bool csi = in[i + 1].value == '[';
    std::size_t j = i + 2;
    std::vector<int> params;
    bool odd = false;  // private parameters or intermediates: nothing we know
    int param = -1;
    for (; plain(in, j, 0x30, 0x3F); ++j) {
        const int b = in[j].value;
        if (b >= '0' && b <= '9') {
            if (param < 0) param = 0;
            if (param < 100000) param = param * 10 + (b - '0');
        } else if (b == ';') {
            params.push_back(param < 0 ? 1 : param);
            param = -1;
        } else {
            odd = true;
        }
    }
    if (param >= 0) params.push_back(param);
    for (; plain(in, j, 0x20, 0x2F); ++j) odd = true;
    Sequence seq{j};
    if (!plain(in, j, 0x40, 0x7E)) return seq;
    const int final_char = in[j].value;
    seq.end = ++j;
    // SS3 puts a modifier as its only parameter (ESC O 5 A); CSI puts it second.
    const int first = csi && !params.empty() ? params[0] : 1;
    const bool modified = csi ? params.size() >= 2 && params[1] > 1 : !params.empty();
    if (odd) return seq;
    if (csi && final_char == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
        if (plain(in, j, 'A', 'E')) seq.scan = scan_f1 + in[j].value - 'A';
        seq.end = plain(in, j, 0x40, 0x7E) ? j + 1 : j;
    } else if (csi && final_char == '~' && (first == paste_start || first == paste_end)) {
        seq.paste_marker = first;
    } else if (csi && final_char == '~') {
        seq.scan = tilde_scan(first, modified);
    } else if (const int cursor = cursor_scan(final_char); cursor && first == 1) {
        seq.scan = cursor;
    } else if (final_char >= 'P' && final_char <= 'S' && first == 1 && !modified) {
        seq.scan = scan_f1 + final_char - 'P';
    } else if (csi && final_char == 'Z' && params.empty()) {
        seq.scan = scan_shift_tab;
    } else if (!csi && !modified) {
        seq.character = keypad_character(final_char);
    }
    return seq;
}

bool is_cursor_scan(int scan) {
    return scan == scan_home || scan == scan_up || scan == scan_pgup || scan == scan_left ||
           scan == scan_right || scan == scan_end || scan == scan_down || scan == scan_pgdn;
}

}  // namespace

// ESC and what came with it (i on the ESC, something after it): a sequence, or Alt with a
// key. Esc and a key together are one key, never Esc and then the key; Alt with a cursor
// key is the cursor key, Alt with anything else is refused as unknown.
std::size_t KeyDecoder::escape(const std::vector<Item>& in, std::size_t i, std::vector<int>& out) {
    const Item& next = in[i + 1];
    if (next.function_key) {
        const int scan = keypad_key(next.value) ? scan_unknown : function_key_scan(next.value);
        extended(out, is_cursor_scan(scan) ? scan : scan_unknown);
        return i + 2;
    }
    const bool starts_sequence = next.value == '[' || next.value == 'O';
    if (starts_sequence || (next.value == esc && i + 2 < in.size() && !in[i + 2].function_key &&
                            (in[i + 2].value == '[' || in[i + 2].value == 'O'))) {
        const bool alt = !starts_sequence;  // ESC ESC [ A: Alt with the key of the sequence
        const Sequence seq = sequence(in, alt ? i + 1 : i);
        if (seq.paste_marker) {
            paste_ = seq.paste_marker == paste_start;
        } else if (seq.character && !alt) {
            out.push_back(seq.character);
        } else {
            extended(out, alt && !is_cursor_scan(seq.scan) ? scan_unknown : seq.scan);
        }
        return seq.end;
    }
    extended(out, scan_unknown);  // Alt with a key, a control key included
    return i + 2;
}

// An ESC inside a paste, at i: only the paste's end marker means anything, the rest is as
// pasted. A marker the read may have cut off is held for the next read.
std::size_t KeyDecoder::pasted_escape(const std::vector<Item>& in, std::size_t i,
                                      std::vector<int>& out) {
    static const std::string marker = "[201~";
    std::size_t n = 0;
    while (n < marker.size() && plain(in, i + 1 + n, marker[n], marker[n])) ++n;
    if (n == marker.size()) {
        paste_ = false;
        return i + 1 + n;
    }
    if (i + 1 + n == in.size()) {
        held_.assign(in.begin() + static_cast<long>(i), in.end());
        return in.size();
    }
    out.push_back(esc);
    return i + 1;
}

void KeyDecoder::keys(const std::vector<Item>& in, std::vector<int>& out) {
    std::size_t i = 0;
    while (i < in.size()) {
        const Item& k = in[i];
        if (k.function_key) {
            ++i;
            if (const int character = keypad_key(k.value)) {
                out.push_back(character);
            } else if (k.value == KEY_RESIZE) {
                out.push_back(resize_event);
            } else if (k.value == KEY_ENTER) {
                out.push_back(13);
            } else if (k.value == KEY_BACKSPACE) {
                out.push_back(8);
            } else {
                extended(out, function_key_scan(k.value));
            }
            continue;
        }
        const int c = k.value;
        if (c == esc && paste_) {
            i = pasted_escape(in, i, out);
            continue;
        }
        if (c == esc && i + 1 < in.size()) {
            i = escape(in, i, out);
            continue;
        }
        ++i;
        if (c == refused_event) {
            out.push_back(refused_event);
        } else if (c == '\r' || c == '\n') {
            out.push_back(13);
        } else if (c == 127 || c == 8) {
            out.push_back(8);
        } else if (c == 0) {
            // NUL would read as the start of an extended key with no scan code after it
        } else if (c == 3) {
            out.push_back(paste_ ? 3 : interrupt_event);
        } else if (c == 26) {
            out.push_back(paste_ ? 26 : suspend_event);
        } else if (c == 12) {
            out.push_back(paste_ ? 12 : redraw_event);
        } else if (c < 0x80) {
            out.push_back(c);
        } else if (int pc = unicode_to_cp437(static_cast<char32_t>(c)); pc >= 0) {
            out.push_back(pc);
        } else {
            out.push_back(refused_event);
        }
    }
}

std::vector<int> KeyDecoder::decode(const std::vector<TermInput>& input) {
    std::vector<Item> items;
    items.swap(held_);
    characters(input, items);
    std::vector<int> out;
    keys(items, out);
    return out;
}

}  // namespace tvx
