// What the method screen tests share: running an entry script and watching the command
// line during the error pauses.
#pragma once

#include <string>
#include <vector>

#include "tests/harness.h"

namespace tvx::test {

// Every distinct text row 25 showed while the program paused.
struct PauseWatch {
    std::vector<std::string> messages;
    explicit PauseWatch(Harness& h) {
        h.driver.on_show = [this](const Screen& s, std::int64_t) {
            const std::string r = s.row_text(25);
            if (r.rfind("+++", 0) == 0 && (messages.empty() || messages.back() != r))
                messages.push_back(r.substr(0, r.find_last_not_of(' ') + 1));
        };
    }
};

// Row 1 of the help page the pager showed last: the document's title on its first page.
struct PagerWatch {
    std::string title;
    explicit PagerWatch(Harness& h) {
        h.driver.on_show = [this](const Screen& s, std::int64_t) {
            if (s.row_text(25).rfind("[SCRN#", 0) == 0) title = s.row_text(1);
        };
    }
};

// R, r, Q, q and Esc all leave the screen that open_key opens, for the sign-on screen.
inline void expect_leave_keys(char open_key) {
    for (int leave : {'r', 'R', 'q', 'Q', esc}) {
        Harness h;
        h.key(open_key);
        h.key(leave);
        h.run_program();
        EXPECT_EQ(h.row(1).rfind("TOVRIX    ++++ COMPUTE", 0), 0u) << open_key << " then " << leave;
        EXPECT_EQ(h.driver.bells(), 3) << open_key << " then " << leave;
    }
}

// One entry on a method screen: the keys typed at its field choice (ending with Enter
// there), the data row they leave, and the messages shown on the way.
struct EntryCase {
    const char* entry;
    std::string row;
    std::vector<std::string> messages;
};

// Opens the screen with screen_keys from the sign-on screen, presses D and types each
// case; every message stands for its 3 seconds on the virtual clock.
inline void expect_entries(const std::string& screen_keys, int data_row,
                           const std::vector<EntryCase>& cases) {
    for (const EntryCase& c : cases) {
        Harness h;
        PauseWatch watch(h);
        h.type(screen_keys + "d" + c.entry);
        h.run_program();
        EXPECT_EQ(h.row(data_row), c.row) << c.entry;
        EXPECT_EQ(watch.messages, c.messages) << c.entry;
        EXPECT_EQ(h.driver.now_ms(), 3000 * static_cast<long>(c.messages.size())) << c.entry;
    }
}

// The same keys with and without a visit to the help pager leave the same screen, cell
// for cell, and the same bells.
inline void expect_help_restores(const std::string& keys, const std::string& help_keys) {
    Harness plain;
    plain.type(keys);
    plain.run_program();
    Harness helped;
    helped.type(keys + help_keys);
    helped.run_program();
    for (int y = 1; y <= Screen::rows; ++y)
        for (int x = 1; x <= Screen::cols; ++x)
            ASSERT_EQ(helped.cell(x, y), plain.cell(x, y)) << keys << " at " << x << "," << y;
    EXPECT_EQ(helped.driver.bells(), plain.driver.bells()) << keys;
}

// Row y of the screen image as gettext copies it out, which is what the help pager's
// saved screen and a capture to a file are made of.
inline std::string captured_row(int y) {
    unsigned char image[Screen::rows * Screen::cols * 2];
    gettext(1, 1, Screen::cols, Screen::rows, image);
    std::string row;
    for (int x = 0; x < Screen::cols; ++x)
        row.push_back(static_cast<char>(image[((y - 1) * Screen::cols + x) * 2]));
    return row;
}

inline const char* too_big = "+++ DATA ERROR . . . TOO BIG OR TOO SMALL +++";
inline const char* not_real = "+++ DATA ERROR . . . VALUES NOT REAL +++";

}  // namespace tvx::test
