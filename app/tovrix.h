// The program: sign-on screen, main menu, quit confirmation and identification line.
#pragma once

namespace tvx {

// Runs the program on the current console, from the record of a fresh start; returns once
// the user has confirmed quitting.
int tovrix_main();

}  // namespace tvx
