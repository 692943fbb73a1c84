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

inline const char* too_big = "+++ DATA ERROR . . . TOO BIG OR TOO SMALL +++";
inline const char* not_real = "+++ DATA ERROR . . . VALUES NOT REAL +++";

}  // namespace tvx::test
