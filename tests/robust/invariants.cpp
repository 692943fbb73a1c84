/*
 * Judges the program by its screen text and the global record, and reports the first broken rule
 * as text, or an empty string. At each wait for a key, check tells the current screen by its
 * title, compares the rows that must stay fixed with those kept from the first wait there, then
 * range-checks the record. It also remembers whether the quit question stood, which check_end
 * needs once the program has returned. Pauses only add to the message counts.
 */
#include "tests/robust/invariants.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/record.h"

namespace tvx::robust {

namespace {

bool starts(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

bool finite_in(double v, double lo, double hi) {
    // A NaN fails isfinite, so it counts as out of range just as infinity does.
    return std::isfinite(v) && v >= lo && v <= hi;
}

std::string lower(std::string s) {
    // tolower is undefined for most negative values, which bytes above 127 become where char is
    // signed; the unsigned char parameter avoids that.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// method is the number behind Invariants::Method: 1 envelope, 2 volts, 3 dB. Levels that belong
// only to another method are not looked at.
std::string record_fault(int method) {
    const Record& r = record;
    if (!finite_in(r.car_freq, 0.1, 999.999)) return "car_freq out of range";
    if (!finite_in(r.mod_freq, 0.01, 99.999)) return "mod_freq out of range";
    switch (method) {
        case 1:
            if (!(r.e_max > 0 && r.e_max <= 100) || !(r.e_car > 0 && r.e_car <= 100) ||
                !finite_in(r.e_min, 0, 100))
                return "envelope level out of range";
            if (!finite_in(r.pos_mod, 0, 999.99) || !finite_in(r.neg_mod, 0, 999.99))
                return "envelope result out of range";
            break;
        case 2:
            if (!(r.e_lsb > 0.000001 && r.e_lsb <= 10) || !(r.e_car > 0.000001 && r.e_car <= 10) ||
                !finite_in(r.e_usb, 0.000001, 10))
                return "voltage out of range";
            // Volts and dB share the result checks below; the method == 3 test keeps the dB levels
            // out of a volts check.
            [[fallthrough]];
        case 3:
            if (method == 3 && (!finite_in(r.db_lsb, 0, 100) || !finite_in(r.db_car, 0, 100) ||
                                !finite_in(r.db_usb, 0, 100)))
                return "dB level out of range";
            if (!finite_in(r.lsb_mod, 0, 999.99) || !finite_in(r.usb_mod, 0, 999.99) ||
                !finite_in(r.tot_mod, 0, 999.99))
                return "sideband result out of range";
            break;
        default:
            break;
    }
    return "";
}

}  // namespace

std::string Invariants::check(const Screen& screen) {
    const std::string title = screen.row_text(1);
    const std::string command = screen.row_text(25);
    quit_asked_ = starts(command, "DO YOU REALLY WANT TO QUIT");
    if (starts(command, "SAVE TO")) ++seen.saved;
    if (starts(command, "[SCRN#")) {
        ++seen.pager;
        // method_ and fixed_rows_ are left alone, so the screen that returns after paging is
        // compared with the rows kept before it.
        return "";  // the pager covers everything for a while
    }

    Method now = Method::none;
    if (starts(title, "TOVRIX    +++ CALCULATE AM MODULATION FROM ENVELOPE DATA")) {
        now = Method::envelope;
    } else if (starts(title, "TOVRIX    +++ CALCULATE AM MODULATION FROM SIDEBAND DATA")) {
        now = screen.row_text(20).find("E   LSB") != std::string::npos ? Method::volts : Method::db;
    } else if (starts(title, "TOVRIX    ++++ COMPUTE")) {
        // Forgetting the method makes the next method screen take a new copy of its rows.
        method_ = Method::none;
        return "";
    } else {
        // An unknown title passes only while no method screen is being followed.
        return method_ == Method::none ? "" : "a method screen lost its title row";
    }

    ++(now == Method::envelope ? seen.envelope : now == Method::volts ? seen.volts : seen.db);
    const int data_row = now == Method::envelope ? envelope_data_row : sideband_data_row;
    std::vector<std::string> fixed;
    // Row 3 holds the FOR: line and data_row the figures, and both may change; row 25, the command
    // line, lies outside the loop.
    for (int y = 1; y <= 24; ++y)
        if (y != 3 && y != data_row) fixed.push_back(screen.row_text(y));
    if (now != method_) {
        method_ = now;
        fixed_rows_ = fixed;
    } else if (fixed != fixed_rows_) {
        return "a fixed row of the method screen changed";
    }

    const std::string data = lower(screen.row_text(data_row));
    if (data.find("nan") != std::string::npos || data.find("inf") != std::string::npos)
        return "the data row shows a number that is not finite";
    return record_fault(static_cast<int>(now));
}

void Invariants::note_pause(const Screen& screen) {
    const std::string command = screen.row_text(25);
    if (starts(command, "+++ DATA ERROR . . . TOO BIG")) ++seen.too_big;
    if (starts(command, "+++ DATA ERROR . . . VALUES NOT REAL")) ++seen.not_real;
    if (starts(command, "!! CANNOT SAVE TO: ") || starts(command, "!! FILE/DEVICE ERROR !! "))
        ++seen.save_failed;
}

std::string Invariants::check_end(const Screen& screen, int last_key) const {
    if (!quit_asked_ || (last_key != 'y' && last_key != 'Y'))
        return "the program ended without a yes to the quit question";
    for (int y = 1; y <= Screen::rows; ++y)
        if (screen.row_text(y) != std::string(Screen::cols, ' '))
            return "the program ended on a screen not cleared";
    return "";
}

}  // namespace tvx::robust
