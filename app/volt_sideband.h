// The sideband voltage method: E-LSB, E-CAR and E-USB read off a spectrum analyser in
// linear mode.
#pragma once

namespace tvx {

void sb_defaults();
void sb_amplitude();
void calc_sideband();

}  // namespace tvx
