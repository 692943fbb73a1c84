// The number a typed field begins with.
#pragma once

namespace tvx {

// Leading blanks, an optional sign, digits with an optional decimal point and an optional
// exponent; whatever follows is ignored, and text that begins with no number reads as 0.
// Only decimal numbers count ("nan", "inf" and "0x10" read as 0, or as the 0 before the
// x), the point is always ".", and a number too large for a double reads as an infinity,
// which every range check refuses.
double read_number(const char* text);

}  // namespace tvx
