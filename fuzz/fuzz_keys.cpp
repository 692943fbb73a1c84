// libFuzzer target: whatever a terminal sends, the key decoding gives well-formed PC codes.
#include <curses.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Three bytes an item: a flag (function key or character) and a 16-bit value.
    std::vector<tvx::TermInput> input;
    for (std::size_t i = 0; i + 2 < size; i += 3) {
        const int value = data[i + 1] | (data[i + 2] << 8);
        if (data[i] & 1) {
            input.push_back({true, KEY_MIN + value % (KEY_MAX - KEY_MIN + 1)});
        } else {
            input.push_back({false, value});
        }
    }
    const std::vector<int> codes = tvx::decode_keys(input);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int c = codes[i];
        if (c == tvx::resize_event) continue;
        if (c < 0 || c > 255) std::abort();
        // an extended key is always 0 and then a scan code
        if (c == 0 && (i + 1 == codes.size() || codes[i + 1] <= 0 || codes[i + 1] > 255))
            std::abort();
        if (c == 0) ++i;
    }
    return 0;
}
