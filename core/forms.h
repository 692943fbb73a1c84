// The printed forms of levels and results: exactly the texts the screens print into their
// data rows, which the command line prints too. Always with a decimal point, whatever the
// locale.
#pragma once

#include <string>

namespace tvx::core {

// The value with a fixed number of decimals, right-aligned in at least width characters,
// as printf's "%*.*f" prints it.
std::string fixed(double value, int width, int decimals);

// A voltage with the unit its size asks for: "500.0 mv", " 1.00 v ", " 20.0 uv", as the
// screens write them. The unit is chosen before rounding, so 0.99996 gives "1000.0 mv", one
// character wider. The command line writes the units' own symbols: "500.0 mV", " 1.00 V".
enum class Units { screen, symbols };
std::string volts_text(double e, Units units = Units::screen);
// A percentage in five characters, with 3, 2 or 1 decimals by its size, chosen before
// rounding: 99.996 gives "100.00", six.
std::string mod_text(double mod);

std::string envelope_level_text(double e);     // "  1.500"
std::string envelope_result_text(double mod);  // " 50.00%"
std::string db_level_text(double db);          // "  6.0"

}  // namespace tvx::core
