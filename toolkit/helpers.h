// The small screen and keyboard routines every screen shares: the bell, the cursor,
// one saved screen, reverse-video prompts on the command line and dropping type-ahead.
#pragma once

namespace tvx {

void beep();
void curon();
void curoff();
void push_scrn();                   // one slot only: a second push overwrites the first
void pop_scrn();                    // a black screen of zero cells before the first push
void reset_saved_scrn();            // back to zero cells, as at program start
void rev_printf(const char* text);  // text as it stands, reverse video; leaves attribute 7
void clr_cmd_line();                // row 25 blank, cursor at its column 1
void clr_kybrd();                   // drops waiting keys, never waits
// A message that must be seen, not only heard: text as it stands on the command line, the
// bell, 3 seconds; the caller's menu then clears it and the keys typed meanwhile.
void cmd_line_message(const char* text);

}  // namespace tvx
