// The options of the commands that read recordings and streams, as typed, and their reading.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tvx::cli {

struct SignalOptions {
    std::optional<std::string> format, rate, bandwidth, carrier, tone, hold, interval;
    std::optional<std::string> metrics, metrics_window, name;  // monitor's endpoint
    std::optional<std::string> sweep, recording, capture;      // measure: which part of a file
    std::optional<std::string> mask, power, rbw, plot;         // mask's
    std::optional<std::string> frequency, spacing, min_cn;     // scan's
    // The monitor's watchdog, and the report's period.
    std::optional<std::string> log, on_alarm, config, negative_flash, positive_flash,
        carrier_reference;
    std::vector<std::string> alarms;
    std::optional<std::string> from, to, frequent;
    // The first of the watchdog's and of the report's given, by its name.
    std::optional<std::string> first_watchdog, first_report;
    bool lines = false;
    // The first one given, by its name, for a command that takes none of them.
    std::optional<std::string> first_given;
};

// Exit statuses the commands share.
inline constexpr int status_refused = 1;
inline constexpr int status_usage = 2;

// A number of Hz or seconds as typed: a decimal number with an optional exponent, or with
// k, M or G after it (2.4M); nothing else may follow. Nothing for a text that is not one.
std::optional<double> option_number(const std::string& text);

// An option's number, if it was given: false with the reason when it is not one (or not
// above 0, where it must be).
bool read_option(const std::optional<std::string>& text, const char* name, bool positive,
                 std::optional<double>& value, std::string& why);

// --frequency: the recording's centre, 0 Hz or more.
bool read_frequency(const SignalOptions& o, std::optional<double>& value, std::string& why);

// The same for a number that must lie in [low, high]; the reason says the range.
bool read_option_in(const std::optional<std::string>& text, const char* name, double low,
                    double high, const char* unit, std::optional<double>& value, std::string& why);

// The bounds of the monitor's times: an interval from one slice to a day, a hold from a
// frame of the screen to a minute.
inline constexpr double interval_bounds_s[2] = {0.01, 86400};
inline constexpr double hold_bounds_s[2] = {0.1, 60};

}  // namespace tvx::cli
