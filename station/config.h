// The monitor's watchdog settings from a small TOML file (--config): the same keys as the
// options, without their dashes' leading pair, and a table for each alarm:
//
//   name = "WXYZ 1230 kHz"
//   negative-flash = 99.5
//   log = "/var/log/tovrix/wxyz.log"
//   [alarm.carrier-loss]
//   on = 2
//   off = 1
//
// The command line's options are applied after it, so that they win.
#pragma once

#include <string>

#include "station/station.h"

namespace tvx::station {

// False with the reason, naming the file and the line, for a file that cannot be read, a
// key it does not know, or a value of the wrong kind or out of its range.
bool read_config(const std::string& path, StationSettings& settings, std::string& why);

}  // namespace tvx::station
