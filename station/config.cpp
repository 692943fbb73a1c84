#include "station/config.h"

#include <toml++/toml.h>

#include <cmath>
#include <cstdio>

namespace tvx::station {

namespace {

std::string where(const std::string& path, const toml::node& n) {
    return path + ":" + std::to_string(n.source().begin.line);
}

bool number(const toml::node& n, double& out) {
    if (const auto v = n.value<double>()) {
        out = *v;
        return true;
    }
    return false;
}

}  // namespace

bool read_config(const std::string& path, StationSettings& s, std::string& why) {
    toml::table t;
    try {
        t = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        const auto& b = e.source().begin;
        why = path + ":" + std::to_string(b.line) + ": " + std::string(e.description());
        if (b.line == 0) why = path + ": " + std::string(e.description());
        return false;
    }
    for (const auto& [key, node] : t) {
        const std::string k(key.str());
        const std::string at = where(path, node);
        if (k == "name" || k == "log" || k == "on-alarm") {
            const auto v = node.value<std::string>();
            if (!v || v->empty()) {
                why = at + ": " + k + " is a text in quotes";
                return false;
            }
            if (k == "name") s.name = *v;
            if (k == "log") s.log_path = *v;
            if (k == "on-alarm") s.hook = *v;
        } else if (k == "negative-flash" || k == "positive-flash" || k == "carrier-reference") {
            double v = 0;
            if (!number(node, v)) {
                why = at + ": " + k + " is a number";
                return false;
            }
            if (k == "negative-flash") s.watch.negative_flash = v;
            if (k == "positive-flash") s.watch.positive_flash = v;
            if (k == "carrier-reference") s.watch.carrier_reference_dbfs = v;
        } else if (k == "alarm") {
            const toml::table* alarms = node.as_table();
            if (!alarms) {
                why = at + ": alarm is a table of alarms ([alarm.carrier-loss])";
                return false;
            }
            for (const auto& [name, entry] : *alarms) {
                const std::string n(name.str());
                const toml::table* fields = entry.as_table();
                const std::string eat = where(path, entry);
                if (!fields) {
                    why = eat + ": alarm." + n + " is a table of threshold, on and off";
                    return false;
                }
                std::string option[3];
                for (const auto& [fk, fv] : *fields) {
                    const std::string f(fk.str());
                    const int slot = f == "threshold" ? 0 : f == "on" ? 1 : f == "off" ? 2 : -1;
                    double v = 0;
                    if (slot < 0 || !number(fv, v)) {
                        why = where(path, fv) + ": alarm." + n + " takes threshold, on and off, " +
                              "each a number";
                        return false;
                    }
                    char text[40];
                    std::snprintf(text, sizeof text, "%.17g", v);
                    option[slot] = text;
                }
                std::string reason;
                if (!apply_alarm_option(n + ":" + option[0] + ":" + option[1] + ":" + option[2],
                                        s.watch, reason)) {
                    // The option's wording, with the file's place instead of the option.
                    const std::size_t colon = reason.find(": ");
                    why = eat + ": alarm." + n +
                          (colon == std::string::npos ? reason : reason.substr(colon));
                    return false;
                }
            }
        } else {
            why = at + ": " + k +
                  " is no setting (name, negative-flash, positive-flash, carrier-reference, log, "
                  "on-alarm, [alarm.NAME])";
            return false;
        }
    }
    return true;
}

}  // namespace tvx::station
