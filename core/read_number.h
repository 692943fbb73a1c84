// The number a typed field begins with.
#pragma once

#include <optional>

namespace tvx::core {

// The blanks a typed number may begin with: every one that the C library's conversion of
// text to a number skips (space, tab, line feed, vertical tab, form feed, carriage return),
// as in the C locale, whatever the user's. A screen's field holds only spaces; a script's
// argument may hold any of them.
const char* skip_blanks(const char* text);

// Leading blanks, an optional sign, digits with an optional decimal point and an optional
// exponent; whatever follows is ignored ("1.5V" is 1.5). A text with no digit after the
// blanks and the sign holds no number and gives nothing: "abc", "-", "nan" and "inf" are
// no numbers, so a slip of the finger is never read as a plausible 0. Only decimal
// numbers count ("0x10" is the 0 before the x), the point is always ".", a number too
// large for a double reads as an infinity, which every range check refuses, and negative
// zero reads as zero.
std::optional<double> read_number(const char* text);

}  // namespace tvx::core
