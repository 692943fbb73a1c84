// The sideband voltage method: E-LSB, E-CAR and E-USB read off a spectrum analyser in
// linear mode.
#pragma once

namespace tvx {

// Rows 16 to 25 of the screen, below the part sideband() has drawn; returns when left.
void volt_sideband();
void sb_defaults();
void sb_amplitude();
void calc_sideband();

}  // namespace tvx
