#include "cli/signal_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/commands.h"
#include "cli/escape.h"
#include "signal/plan.h"
#include "signal/recording.h"

namespace tvx::cli {

std::optional<double> option_number(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ec != std::errc() || begin == end || !std::isfinite(value)) return std::nullopt;
    if (ptr == end) return value;
    // One letter after a plain number: 2.4M, not 2.4e6k.
    if (ptr + 1 != end ||
        std::string_view(begin, static_cast<std::size_t>(ptr - begin)).find_first_of("eE") !=
            std::string_view::npos)
        return std::nullopt;
    switch (*ptr) {
        case 'k':
        case 'K':
            return value * 1e3;
        case 'M':
            return value * 1e6;
        case 'G':
            return value * 1e9;
        default:
            return std::nullopt;
    }
}

bool read_option(const std::optional<std::string>& text, const char* name, bool positive,
                 std::optional<double>& value, std::string& why) {
    if (!text) return true;
    value = option_number(*text);
    if (value && (!positive || *value > 0)) return true;
    why = std::string("--") + name + " '" + printable(*text) + "' is not " +
          (positive ? "a number above 0" : "a number");
    return false;
}

bool read_frequency(const SignalOptions& o, std::optional<double>& value, std::string& why) {
    if (!read_option(o.frequency, "frequency", false, value, why)) return false;
    if (!value || *value >= 0) return true;
    why = "--frequency must be 0 Hz or more";
    return false;
}

signal::Recording open_checked(const signal::Request& request) {
    signal::Recording rec = signal::open_recording(request);
    // A rate that holds no channel is the file's fault where the file says it.
    if (rec.samples && rec.rate_from_file) {
        std::vector<std::string> notes;
        try {
            (void)signal::bandwidth_for(rec.samples->info(), std::nullopt, notes);
        } catch (const signal::WrongUse& e) {
            throw signal::BadInput(std::string("the rate it names cannot be used: ") + e.what());
        }
    }
    return rec;
}

bool read_option_in(const std::optional<std::string>& text, const char* name, double low,
                    double high, const char* unit, std::optional<double>& value, std::string& why) {
    if (!text) return true;
    value = option_number(*text);
    if (value && *value >= low && *value <= high) return true;
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g %s", low, high, unit);
    why = std::string("--") + name + " '" + printable(*text) + "' is not a number from " + range;
    return false;
}

namespace {

// A reader's message may quote what a file holds; however much that is, a message stays a
// line that can be read.
constexpr std::size_t longest_message = 600;
std::string message(const char* what) {
    const std::string_view text(what);
    if (text.size() <= longest_message) return printable(text);
    return printable(text.substr(0, longest_message)) + " ...";
}

}  // namespace

int with_recording_errors(const std::string& shown, const std::function<int()>& run,
                          int unreadable_status) {
    try {
        return run();
    } catch (const signal::WrongUse& e) {
        return usage_error(shown + ": " + message(e.what()));
    } catch (const signal::BadInput& e) {
        const std::string file = e.file.empty() ? shown : printable(e.file);
        std::fprintf(stderr, "tovrix: %s: %s\n", file.c_str(), message(e.what()).c_str());
        return unreadable_status;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tovrix: %s: cannot be read: the memory it needs cannot be had\n",
                     shown.c_str());
        return unreadable_status;
    } catch (const std::system_error& e) {
        // A thread the system would not start; the library's own text says only "resource".
        std::fprintf(
            stderr,
            "tovrix: %s: cannot be read: %s (a thread or the memory it needs cannot be had)\n",
            shown.c_str(), message(e.what()).c_str());
        return unreadable_status;
    } catch (const std::exception& e) {
        // A terminal that cannot be used has been given back by now.
        std::fprintf(stderr, "tovrix: %s\n", message(e.what()).c_str());
        return unreadable_status;
    }
}

}  // namespace tvx::cli
