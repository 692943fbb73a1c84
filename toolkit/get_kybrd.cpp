#include "toolkit/get_kybrd.h"

#include "console/console.h"

namespace tvx {

namespace {
constexpr int enter = 13;
constexpr int esc = 27;
constexpr int backspace = 8;
}  // namespace

void get_kybrd(char* buf, int len) {
    int pos = 0;
    for (;;) {
        // getch blocks in the driver: a person thinking costs no CPU.
        const int key = getch();
        if (key == enter) break;
        if (key == esc) {
            pos = 0;
            break;
        }
        if (key == backspace) {
            if (pos > 0) {
                --pos;
                printf("\b \b");
            }
        } else if (pos == len) {
            printf("\a");
        } else if (key == 0) {
            getch();  // the scan code of an extended key does nothing here
        } else if (key > 31) {
            // Printable ASCII and the letters and signs of the code page the screen shows.
            printf("%c", key);
            buf[pos++] = static_cast<char>(key);
        }
    }
    for (int i = pos; i < len; ++i) buf[i] = ' ';
    buf[len] = '\0';
}

}  // namespace tvx
