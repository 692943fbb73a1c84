// The envelope method: E-MAX, E-CAR and E-MIN read off an oscilloscope showing a wave
// envelope or a trapezoid.
#pragma once

namespace tvx {

void envelope();
void env_defaults();
void env_amplitude();
void calc_envelop();

}  // namespace tvx
