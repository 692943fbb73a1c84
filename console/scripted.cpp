/*
 * Plays scripted key presses strictly in order against a virtual clock that only waits and pauses
 * move.
 */
#include "console/scripted.h"

namespace tvx {

void ScriptedDriver::press(std::vector<int> codes, std::int64_t at_ms) {
    script_.push_back(Press{std::move(codes), at_ms});
}

void ScriptedDriver::type(const std::string& text) {
    for (char c : text) key(static_cast<unsigned char>(c));
}

void ScriptedDriver::deliver(std::deque<int>& keys) {
    const Press& p = script_.front();
    keys.insert(keys.end(), p.codes.begin(), p.codes.end());
    script_.pop_front();
}

void ScriptedDriver::poll_keys(std::deque<int>& keys) {
    ++polls_;
    // An on_wait press at the front holds back timed ones behind it; its -1 would pass the time
    // test, so it is excluded by name.
    while (!script_.empty() && script_.front().at_ms != on_wait && script_.front().at_ms <= now_ms_)
        deliver(keys);
}

void ScriptedDriver::wait_keys(std::deque<int>& keys) {
    ++waits_;
    if (script_.empty()) throw ScriptEnded{};
    // Waiting at 100 for a press due at 250 jumps the clock to 250; it never goes back.
    if (script_.front().at_ms > now_ms_) now_ms_ = script_.front().at_ms;
    deliver(keys);
}

void ScriptedDriver::pause(int ms, std::deque<int>&) {
    now_ms_ += ms;
}

}  // namespace tvx
