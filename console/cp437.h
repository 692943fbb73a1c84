// The PC character set (code page 437) and Unicode.
#pragma once

namespace tvx {

// The Unicode character a PC glyph is drawn as; code 0 is drawn blank.
char32_t cp437_to_unicode(unsigned char c);
// The PC code of a typed character, or -1 where the PC set has none.
int unicode_to_cp437(char32_t u);

}  // namespace tvx
