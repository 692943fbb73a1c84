#include "toolkit/scrn_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/console.h"
#include "toolkit/get_kybrd.h"
#include "toolkit/helpers.h"

namespace tvx {

namespace {
constexpr int name_len = 24;
constexpr int captured_rows = 24;

// One unbuffered write, so that a failure shows where it happens and not at the close.
bool write_byte(int fd, unsigned char byte) {
    for (;;) {
        ssize_t n = ::write(fd, &byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// The cells of rows 1 to 24, each row ended by CR LF, read through the cursor.
bool write_rows(int fd) {
    unsigned char ch = 0;
    unsigned char attr = 0;
    for (int row = 1; row <= captured_rows; ++row) {
        for (int col = 1; col <= Screen::cols; ++col) {
            gotoxy(col, row);
            read_cell(ch, attr);
            if (!write_byte(fd, ch)) return false;
        }
        if (!write_byte(fd, '\r') || !write_byte(fd, '\n')) return false;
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
    // The name is opened as typed: no shell, no expansion.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        printf("!! CANNOT SAVE TO: %s !!", name);
        beep();
        return;
    }
    bool ok = write_rows(fd);
    // A device or file system may report a lost write only at the close.
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        printf("!! FILE/DEVICE ERROR !! ");
        beep();
    }
}

}  // namespace tvx
