// libFuzzer target: the whole program, fed the input as keys, with the invariants checked
// after every key. A byte 0 and the byte after it make one extended key; a byte 0xFE makes
// the next key arrive while the program is busy; a byte 0xFD and the byte after it choose
// how the next capture fails. Captures stay in memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/robust/checking_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t pos = 0;
    tvx::robust::CheckingDriver* self = nullptr;
    bool ahead = false;
    auto next = [&](std::vector<int>& codes) {
        if (pos >= size) return false;
        int c = data[pos++];
        ahead = false;
        if (c == 0xFD && pos + 1 < size) {
            const std::uint8_t b = data[pos++];
            self->files.faults = tvx::robust::capture_faults(b, b * 8);
            c = data[pos++];
        }
        if (c == 0xFE && pos < size) {
            ahead = true;
            c = data[pos++];
        }
        codes = {c};
        if (c == 0 && pos < size) codes.push_back(data[pos++]);
        return true;
    };
    auto typed_ahead = [&] {
        const bool a = ahead && pos < size && data[pos] != 0xFE;
        return a;
    };
    tvx::robust::CheckingDriver driver(
        next, typed_ahead, [](const std::string& what, std::uint64_t key) {
            std::fprintf(stderr, "invariant broken after key %llu: %s\n",
                         static_cast<unsigned long long>(key), what.c_str());
            std::abort();
        });
    self = &driver;
    driver.run_program();
    return 0;
}
