// The sideband screens' upper part, rows 1 to 15, which both share, and the dispatch to the
// screen of the data the main menu chose.
#pragma once

namespace tvx {

// How the spectrum analyser reads the levels: peak voltages in linear mode, or dB in log
// mode; each has a screen of its own below the shared part.
enum class SidebandData { volts, db };

void sideband(SidebandData data);

}  // namespace tvx
