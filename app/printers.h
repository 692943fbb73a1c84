// A voltage with its unit, or a percentage, printed at the cursor in a fixed width.
#pragma once

namespace tvx {

void prnt_volts(double e);
void prnt_mod(double mod);

}  // namespace tvx
