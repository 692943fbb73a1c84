/*
 * Writes voltages and modulation figures at the cursor, as core formats them.
 */
#include "app/printers.h"

#include "console/console.h"
#include "core/forms.h"

namespace tvx {

void prnt_volts(double e) {
    printf("%s", core::volts_text(e).c_str());
}

void prnt_mod(double mod) {
    printf("%s", core::mod_text(mod).c_str());
}

}  // namespace tvx
