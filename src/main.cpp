// Picks the face: with arguments the command line, which needs no terminal; without, the
// full-screen program on the real terminal.
#include <clocale>
#include <cstdio>
#include <exception>

#include "app/tovrix.h"
#include "cli/cli.h"
#include "cli/escape.h"
#include "console/console.h"
#include "console/terminal.h"

#ifdef TOVRIX_SANITIZED
// What libraries keep for the life of the process is no leak: the same list as
// tests/lsan.supp, built in, since tests also run the program with an environment of
// their own that names no suppressions.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:new_prescr\nleak:libfontconfig.so\n";
}
#endif

int main(int argc, char** argv) {
    if (argc > 1) return tvx::cli::run(argc, argv);
    // Characters follow the user's locale; numbers keep their decimal point.
    std::setlocale(LC_CTYPE, "");
    try {
        tvx::TerminalDriver driver;
        tvx::Console console(driver);
        tvx::ConsoleScope scope(console);
        tvx::tovrix_main();
        // The blank screen the program ends on, for a terminal without an alternate screen.
        driver.show(console.screen());
    } catch (const std::exception& e) {
        // The driver has given the terminal back by now. The message may quote TERM.
        std::fprintf(stderr, "tovrix: %s\n", tvx::cli::printable(e.what()).c_str());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "tovrix: stopped by an unexpected error\n");
        return 1;
    }
    return 0;
}
