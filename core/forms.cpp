/*
 * Formats levels and percentages as text, with every form going through fixed, which pads on the
 * left and never cuts. It uses to_chars, which ignores the locale.
 */
#include "core/forms.h"

#include <charconv>

namespace tvx::core {

std::string fixed(double value, int width, int decimals) {
    char digits[400];  // the widest double in fixed notation, with room for its decimals
    const auto [end, error] =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    // Should the conversion fail, the text is empty and comes out as blanks up to the width.
    std::string text(digits, error == std::errc{} ? end : digits);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

std::string volts_text(double e, Units units) {
    const bool screen = units == Units::screen;
    if (e < 0.001) return fixed(e * 1000000, 5, 1) + (screen ? " uv" : " uV");
    if (e < 1.0) return fixed(e * 1000, 5, 1) + (screen ? " mv" : " mV");
    // The blank after the screen's v makes it as wide as uv and mv.
    return fixed(e, 5, 2) + (screen ? " v " : " V");
}

std::string mod_text(double mod) {
    // Fewer decimals as the number grows keep five characters: "0.500", "50.00", "150.0".
    int n = 1;
    if (mod < 1.0) {
        n = 3;
    } else if (mod < 100.0) {
        n = 2;
    }
    return fixed(mod, 5, n);
}

std::string envelope_level_text(double e) {
    return fixed(e, 7, 3);
}

std::string envelope_result_text(double mod) {
    return fixed(mod, 6, 2) + "%";
}

std::string db_level_text(double db) {
    return fixed(db, 5, 1);
}

}  // namespace tvx::core
