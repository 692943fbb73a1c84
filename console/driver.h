// What a driver gives the console: it shows frames of the screen model, rings the bell,
// delivers key codes, keeps time, and opens, writes and closes the file or device a screen
// capture goes to. An extended key arrives as 0 followed by its scan code.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "console/screen.h"

namespace tvx {

class Driver {
  public:
    virtual ~Driver() = default;
    virtual void show(const Screen& screen) = 0;
    // May be held back until the next frame, which every caller follows it with soon.
    virtual void bell() = 0;
    // Appends the key codes that have already arrived; never waits.
    virtual void poll_keys(std::deque<int>& keys) = 0;
    // Blocks, without using the CPU, until at least one key code has been appended.
    virtual void wait_keys(std::deque<int>& keys) = 0;
    // Lets ms milliseconds pass; keys that arrive meanwhile are appended.
    virtual void pause(int ms, std::deque<int>& keys) = 0;
    // A clock in milliseconds that only goes forward, for what a screen times itself.
    virtual std::int64_t now_ms() = 0;

    // Output for a screen capture, one file or device at a time. The name is in the
    // screen's code page, as typed; it is opened as it stands (no shell, no expansion),
    // created or emptied. Each call says whether it worked, and none waits for ever.
    virtual bool open_output(const std::string& name) = 0;
    virtual bool write_output(unsigned char byte) = 0;
    virtual bool close_output() = 0;
};

}  // namespace tvx
