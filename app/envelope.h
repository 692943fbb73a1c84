// The envelope method: E-MAX, E-CAR and E-MIN read off an oscilloscope showing a wave
// envelope or a trapezoid.
#pragma once

namespace tvx {

// What the oscilloscope shows; the screen draws it and opens its help document.
enum class EnvelopePattern { wave, trapezoid };

void envelope(EnvelopePattern pattern);
void env_defaults();
void env_amplitude();
void calc_envelop();

}  // namespace tvx
