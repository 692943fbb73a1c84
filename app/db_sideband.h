// The sideband dB method: the three levels in dBc or dBm read off a spectrum analyser in
// log mode, held without their sign.
#pragma once

namespace tvx {

// Rows 16 to 25 of the screen, below the part sideband() has drawn; returns when left.
void db_sideband();
void db_defaults();
void db_amplitude();
void db_calc_sideband();

}  // namespace tvx
