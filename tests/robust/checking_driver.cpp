/*
 * Feeds key presses from a callback to the whole program and stops it when they run out. Each wait
 * first checks the screen and the record, then delivers one press; with none left it throws
 * KeysEnded, which unwinds tovrix_main and ends the restart loop. Polls and pauses may add a press
 * early, and a pause advances a simulated clock without sleeping.
 */
#include "tests/robust/checking_driver.h"

#include "app/tovrix.h"
#include "console/console.h"

namespace tvx::robust {

MemoryFiles::Faults capture_faults(unsigned kind, long byte) {
    MemoryFiles::Faults faults;
    switch (kind % 4) {
        case 0:
            faults.refuse_open = true;
            break;
        case 1:
            faults.fail_write_at = byte;
            break;
        case 2:
            faults.fail_close = true;
            break;
        default:
            break;
    }
    return faults;
}

bool CheckingDriver::deliver(std::deque<int>& keys) {
    std::vector<int> codes;
    if (!next_(codes) || codes.empty()) return false;
    keys.insert(keys.end(), codes.begin(), codes.end());
    // Counts presses, not codes: a burst of 20 codes adds 1.
    ++index_;
    return true;
}

void CheckingDriver::poll_keys(std::deque<int>& keys) {
    if (typed_ahead_()) deliver(keys);
}

void CheckingDriver::wait_keys(std::deque<int>& keys) {
    if (const std::string fault = invariants.check(current_console().screen()); !fault.empty())
        fault_(fault, index_);
    if (!deliver(keys)) throw KeysEnded{};
}

void CheckingDriver::pause(int ms, std::deque<int>& keys) {
    now_ms_ += ms;
    invariants.note_pause(current_console().screen());
    if (typed_ahead_()) deliver(keys);
}

std::uint64_t CheckingDriver::run_program() {
    Console console(*this);
    ConsoleScope scope(console);
    std::uint64_t runs = 0;
    try {
        for (;;) {
            // Counted before the start, so the run that KeysEnded cuts short is included.
            ++runs;
            tovrix_main();
            if (const std::string fault =
                    invariants.check_end(console.screen(), console.recent_keys()[0]);
                !fault.empty())
                fault_(fault, index_);
        }
    } catch (const KeysEnded&) {
    }
    return runs;
}

}  // namespace tvx::robust
