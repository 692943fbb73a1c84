#include "toolkit/scrn_disk.h"

#include <string>

#include "console/console.h"
#include "toolkit/get_kybrd.h"
#include "toolkit/helpers.h"

namespace tvx {

namespace {
constexpr int name_len = 24;
constexpr int captured_rows = 24;
// As long as a data error stands: a failed save must be seen, not only heard.
constexpr unsigned message_pause_ms = 3000;

// The cells of rows 1 to 24, each row ended by CR LF, read through the cursor, a byte at a
// time so that a failure stops the capture where it happens.
bool write_rows() {
    unsigned char ch = 0;
    unsigned char attr = 0;
    for (int row = 1; row <= captured_rows; ++row) {
        for (int col = 1; col <= Screen::cols; ++col) {
            gotoxy(col, row);
            read_cell(ch, attr);
            if (!write_output(ch)) return false;
        }
        if (!write_output('\r') || !write_output('\n')) return false;
    }
    return true;
}

// The failure messages stand on the command line, never over the screen body, which would
// go into the next capture; the caller's menu clears them and the keys typed meanwhile.
void ring_and_pause() {
    beep();
    delay(0);
    delay(message_pause_ms);
}
}  // namespace

void save_scrn_to_disk() {
    char name[30];
    const int row = wherey();
    gotoxy(1, row);
    clreol();
    printf("SAVE TO <DR:FILENAME.EXT>: ");
    get_kybrd(name, name_len);
    if (name[0] == ' ') return;
    gotoxy(1, row);
    clreol();

    std::string path(name, name_len);
    path.erase(path.find_last_not_of(' ') + 1);
    if (!open_output(path)) {
        clr_cmd_line();
        printf("!! CANNOT SAVE TO: %s !!", name);
        ring_and_pause();
        return;
    }
    bool ok = write_rows();
    // A device or file system may report a lost write only at the close.
    if (!close_output()) ok = false;
    if (!ok) {
        clr_cmd_line();
        printf("!! FILE/DEVICE ERROR !! ");
        ring_and_pause();
    }
}

}  // namespace tvx
