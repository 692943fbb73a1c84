// The sideband dB method: the three levels in dBc or dBm read off a spectrum analyser in
// log mode, held without their sign.
#pragma once

namespace tvx {

void db_defaults();
void db_amplitude();
void db_calc_sideband();

}  // namespace tvx
