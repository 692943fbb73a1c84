// Starts the program on the real terminal.
#include <clocale>
#include <cstdio>
#include <exception>

#include "app/tovrix.h"
#include "console/console.h"
#include "console/terminal.h"

int main() {
    // Characters follow the user's locale; numbers keep their decimal point.
    std::setlocale(LC_CTYPE, "");
    try {
        tvx::TerminalDriver driver;
        tvx::Console console(driver);
        tvx::use_console(&console);
        tvx::tovrix_main();
        tvx::use_console(nullptr);
    } catch (const std::exception& e) {
        // The driver has given the terminal back by now.
        std::fprintf(stderr, "tovrix: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "tovrix: stopped by an unexpected error\n");
        return 1;
    }
    return 0;
}
