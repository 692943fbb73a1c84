// Fixed-length line input at the cursor.
#pragma once

namespace tvx {

// Reads up to len characters with echo until Enter or Esc. On return buf[0..len-1] holds
// the accepted text padded with blanks and buf[len] is 0; Esc gives a blank field.
void get_kybrd(char* buf, int len);

}  // namespace tvx
