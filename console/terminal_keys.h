// Terminal input to PC key codes: pure, apart from the locale's character set, so that it
// can be tested and fuzzed without a terminal.
#pragma once

#include <cwchar>
#include <map>
#include <vector>

namespace tvx {

// One item as curses returns it: a function key code (KEY_UP, ...) or one input byte.
struct TermInput {
    bool function_key;
    int value;
};

// Not keys: what the driver acts on itself.
constexpr int resize_event = -1;     // the window changed size
constexpr int refused_event = -2;    // input no key stands for: a byte of no character, or a
                                     // character the screen cannot show; the bell rings
constexpr int interrupt_event = -3;  // Ctrl-C typed (not pasted)
constexpr int suspend_event = -4;    // Ctrl-Z typed (not pasted)
constexpr int redraw_event = -5;     // Ctrl-L typed (not pasted): paint the screen again

// The second code of an extended key that the program knows nothing of (Alt with a key,
// a function key with a modifier, an escape sequence of no known key): refused like any
// other unknown key.
constexpr int scan_unknown = 0xFF;

// The character a key of the numeric keypad sends in application mode as ESC O and final:
// 0 to 9, the point, - + * / and Enter (13); 0 for a final no keypad key sends.
int keypad_character(int final_char);

// What the terminal driver reads off terminfo about the keys curses gives codes of their own.
struct TerminfoKeys {
    // Keys with modifiers (Ctrl-Up, ...): the PC scan code of the key they stand for.
    std::map<int, int> modified;
    // Keys whose string is a keypad key's in application mode (xterm's ka1 is ESC O w, the
    // keypad's 7): the character that key sends.
    std::map<int, int> keypad;
};

class KeyDecoder {
  public:
    explicit KeyDecoder(TerminfoKeys terminfo = {}) : terminfo_(std::move(terminfo)) {}

    // Decodes what arrived together. Bytes are read in the locale's character set; a
    // character split over two reads is put together, a paste over several reads too.
    std::vector<int> decode(const std::vector<TermInput>& input);

    bool in_paste() const { return paste_; }
    // A paste whose end marker never came (cut off, or a stray start marker) ends, so that
    // Ctrl-C and Ctrl-Z act again; a cut-off end marker held meanwhile is dropped.
    void end_paste() {
        paste_ = false;
        held_.clear();
    }

    // Input read as characters: a curses key code, a Unicode character, or refused_event.
    struct Item {
        bool function_key;
        int value;
    };

  private:
    void characters(const std::vector<TermInput>& input, std::vector<Item>& items);
    void keys(const std::vector<Item>& items, std::vector<int>& out);
    std::size_t escape(const std::vector<Item>& in, std::size_t i, std::vector<int>& out);
    std::size_t pasted_escape(const std::vector<Item>& in, std::size_t i, std::vector<int>& out);
    int function_key_scan(int key) const;
    int keypad_key(int key) const;

    TerminfoKeys terminfo_;
    std::mbstate_t state_{};
    bool partial_ = false;    // state_ holds the start of a character
    bool paste_ = false;      // between the markers of a bracketed paste
    std::vector<Item> held_;  // the start of a paste's end marker, cut off by a read
};

}  // namespace tvx
