#include "toolkit/scrn_disk.h"

#include <string>

#include "console/console.h"
#include "toolkit/get_kybrd.h"
#include "toolkit/helpers.h"

namespace tvx {

namespace {
constexpr int name_len = 24;
constexpr int captured_rows = 24;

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
    // The failures stand on the command line, never over the screen body, which would go
    // into the next capture.
    if (!open_output(path)) {
        cmd_line_message(("!! CANNOT SAVE TO: " + std::string(name) + " !!").c_str());
        return;
    }
    bool ok = write_rows();
    // A device or file system may report a lost write only at the close.
    if (!close_output()) ok = false;
    if (!ok) cmd_line_message("!! FILE/DEVICE ERROR !! ");
}

}  // namespace tvx
