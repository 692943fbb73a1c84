// What must hold after every key, whatever the keys were: used by the soak run and the
// whole-program fuzzer.
#pragma once

#include <string>
#include <vector>

#include "console/screen.h"

namespace tvx::robust {

class Invariants {
  public:
    // Checks the screen and the record as they stand while the program waits for a key;
    // returns an empty string when everything holds, else what broke.
    std::string check(const Screen& screen);

    // The program pauses: error messages stand only then.
    void note_pause(const Screen& screen);

    // The program returned: only a yes to the quit question, read while the question stood
    // on the screen, may end it, with a blank screen left behind.
    std::string check_end(const Screen& screen, int last_key) const;

    // How often each place was met, so that a run can show it reached them all.
    struct Seen {
        long envelope = 0, volts = 0, db = 0, pager = 0, too_big = 0, not_real = 0, saved = 0,
             save_failed = 0;
    } seen;

  private:
    enum class Method { none, envelope, volts, db };
    Method method_ = Method::none;
    bool quit_asked_ = false;              // the program waits with the quit question on the screen
    std::vector<std::string> fixed_rows_;  // the rows that must never change on this screen
};

}  // namespace tvx::robust
