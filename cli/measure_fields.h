// A measurement's figures as `measure` prints them, for the commands that print many.
#pragma once

#include <string>
#include <vector>

#include "cli/output.h"
#include "signal/measure.h"

namespace tvx::cli {

// The fields of measure's lines and JSON object; notes gets the measurement's notes and
// what the arithmetic refuses.
std::vector<Field> measurement_fields(const signal::Measurement& m, bool json,
                                      std::vector<std::string>& notes);

}  // namespace tvx::cli
