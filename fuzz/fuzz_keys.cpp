// libFuzzer target: whatever a terminal sends, the key decoding gives well-formed PC codes.
#include <curses.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "console/terminal_keys.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Three bytes an item: a flag (function key, byte, or the end of one read) and a value.
    tvx::KeyDecoder decoder({{{KEY_MAX + 1, 72}}, {{KEY_A1, '7'}, {KEY_ENTER, 13}}});
    std::vector<tvx::TermInput> input;
    std::vector<int> codes;
    auto decode = [&] {
        const std::vector<int> got = decoder.decode(input);
        codes.insert(codes.end(), got.begin(), got.end());
        input.clear();
    };
    for (std::size_t i = 0; i + 2 < size; i += 3) {
        const int value = data[i + 1] | (data[i + 2] << 8);
        if (data[i] % 3 == 0) {
            input.push_back({true, KEY_MIN + value % (KEY_MAX - KEY_MIN + 2)});
        } else if (data[i] % 3 == 1) {
            input.push_back({false, value & 0xFF});
        } else {
            decode();
        }
    }
    decode();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int c = codes[i];
        if (c == tvx::resize_event || c == tvx::refused_event || c == tvx::interrupt_event ||
            c == tvx::suspend_event || c == tvx::redraw_event)
            continue;
        if (c < 0 || c > 255) std::abort();
        // an extended key is always 0 and then a scan code
        if (c == 0 && (i + 1 == codes.size() || codes[i + 1] <= 0 || codes[i + 1] > 255))
            std::abort();
        if (c == 0) ++i;
    }
    return 0;
}
