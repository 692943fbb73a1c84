// A driver that takes its keys from a source and checks the invariants every time the
// program waits for one; the soak run and the whole-program fuzzer both use it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/driver.h"
#include "console/memory_files.h"
#include "tests/robust/invariants.h"

namespace tvx::robust {

// One of the ways a capture can fail, by number (any number; some mean none): the open
// refused, a write failing at the given byte, or the close failing.
MemoryFiles::Faults capture_faults(unsigned kind, long byte);

class CheckingDriver : public Driver {
  public:
    // next fills in the codes of the next key press and returns false when there are no
    // more; typed_ahead says whether a key arrives while the program is busy.
    using Next = std::function<bool(std::vector<int>&)>;
    using TypedAhead = std::function<bool()>;
    using Fault = std::function<void(const std::string& what, std::uint64_t key_index)>;

    CheckingDriver(Next next, TypedAhead typed_ahead, Fault fault)
        : next_(std::move(next)), typed_ahead_(std::move(typed_ahead)), fault_(std::move(fault)) {}

    void show(const Screen&) override {}
    void bell() override {}
    void poll_keys(std::deque<int>& keys) override;
    void wait_keys(std::deque<int>& keys) override;
    void pause(int ms, std::deque<int>& keys) override;
    std::int64_t now_ms() override { return now_ms_; }
    // Captures stay in memory: the random names typed must never reach the file system.
    bool open_output(const std::string& name) override {
        files.forget_closed();
        return files.open(name);
    }
    bool write_output(unsigned char byte) override { return files.write(byte); }
    bool close_output() override { return files.close(); }
    MemoryFiles files;

    // Runs the program from its entry point, again each time it is quit, until the keys
    // run out; returns how many times it was started.
    std::uint64_t run_program();

    std::uint64_t keys_delivered() const { return index_; }
    Invariants invariants;

  private:
    struct KeysEnded {};
    bool deliver(std::deque<int>& keys);

    Next next_;
    TypedAhead typed_ahead_;
    Fault fault_;
    std::uint64_t index_ = 0;
    std::int64_t now_ms_ = 0;
};

}  // namespace tvx::robust
