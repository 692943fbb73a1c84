// A driver for tests and tools: keys come from a script, time is a virtual clock that
// pauses advance at once, the bell and the frames are only counted, and captures are kept
// in memory. It never sleeps and never touches the file system.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "console/driver.h"
#include "console/memory_files.h"

namespace tvx {

// Thrown when the program waits for a key and the script has none left; only a test
// harness catches it.
struct ScriptEnded {};

class ScriptedDriver : public Driver {
  public:
    static constexpr std::int64_t on_wait = -1;

    // One key press: its codes (two for an extended key, several for a burst typed while
    // the program was busy) and the virtual time at which it arrives. A press without a
    // time arrives when the program next waits for a key.
    struct Press {
        std::vector<int> codes;
        std::int64_t at_ms = on_wait;
    };

    void press(std::vector<int> codes, std::int64_t at_ms = on_wait);
    void type(const std::string& text);  // one press per character
    void key(int code) { press({code}); }
    void extended(int scan) { press({0, scan}); }

    void show(const Screen& screen) override {
        ++frames_;
        if (on_show) on_show(screen, now_ms_);
    }
    void bell() override { ++bells_; }
    void poll_keys(std::deque<int>& keys) override;
    void wait_keys(std::deque<int>& keys) override;
    void pause(int ms, std::deque<int>& keys) override;
    std::int64_t now_ms() override { return now_ms_; }
    bool open_output(const std::string& name) override { return files.open(name); }
    bool write_output(unsigned char byte) override { return files.write(byte); }
    bool close_output() override { return files.close(); }

    MemoryFiles files;

    int bells() const { return bells_; }
    int frames() const { return frames_; }
    int polls() const { return polls_; }
    int waits() const { return waits_; }
    std::size_t pending() const { return script_.size(); }

    // Called with every frame the program shows, and the virtual time it shows it at.
    std::function<void(const Screen&, std::int64_t)> on_show;

  private:
    void deliver(std::deque<int>& keys);

    std::deque<Press> script_;
    std::int64_t now_ms_ = 0;
    int bells_ = 0;
    int frames_ = 0;
    int polls_ = 0;
    int waits_ = 0;
};

}  // namespace tvx
