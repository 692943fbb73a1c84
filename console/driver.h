// What a driver gives the console: it shows frames of the screen model, rings the bell,
// delivers key codes and keeps time. An extended key arrives as 0 followed by its scan code.
#pragma once

#include <deque>

#include "console/screen.h"

namespace tvx {

class Driver {
  public:
    virtual ~Driver() = default;
    virtual void show(const Screen& screen) = 0;
    virtual void bell() = 0;
    // Appends the key codes that have already arrived; never waits.
    virtual void poll_keys(std::deque<int>& keys) = 0;
    // Blocks, without using the CPU, until at least one key code has been appended.
    virtual void wait_keys(std::deque<int>& keys) = 0;
    // Lets ms milliseconds pass; keys that arrive meanwhile are appended.
    virtual void pause(int ms, std::deque<int>& keys) = 0;
};

}  // namespace tvx
