// Writes screen rows 1 to 24 to a file or character device named at a prompt.
#pragma once

namespace tvx {

void save_scrn_to_disk();

}  // namespace tvx
