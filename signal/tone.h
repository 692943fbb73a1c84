// The modulating tone: the strongest component of the envelope, when one stands out.
#pragma once

#include <optional>
#include <vector>

namespace tvx::signal {

// From envelope samples at the rate; nothing when no single component holds most of the
// envelope's variation (speech, music, or no modulation at all).
std::optional<double> find_tone(const std::vector<float>& envelope, double rate);

}  // namespace tvx::signal
