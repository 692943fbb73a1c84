#include "monitor/monitor_screen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/terminal_keys.h"
#include "monitor/meters.h"
#include "toolkit/helpers.h"
#include "toolkit/scrn_disk.h"

namespace tvx::monitor {

namespace {

constexpr int key_esc = 27;
constexpr int normal = 0x07;
constexpr int bright = 0x0F;
constexpr int green = 0x0A;
constexpr int yellow = 0x0E;
constexpr int red = 0x0C;
constexpr int lamp_lit = 0x4F;  // white on red

// Each fixed row exactly as wide as the screen, its figures put in at their columns.
constexpr const char* title =
    "TOVRIX    +++ MONITOR AM MODULATION FROM A LIVE STREAM +++          TVX WORKSHOP";
constexpr const char* average_row =
    "AVERAGE  NEG                 POS                           CARRIER SHIFT        ";
constexpr const char* alarm_rows[] = {
    "ALARMS  OVERMODULATION          LOW MODULATION          CARRIER LOSS            ",
    "        NO SIGNAL               CARRIER SHIFT           LOG                     ",
};
constexpr const char* scale_row =
    "         0        25        50        75       100       125       150 %        ";
constexpr const char* trace_heading =
    "ENVELOPE, THE LAST 20 ms                                                        ";
constexpr const char* menu =
    "SELECT: <SPACE> Freeze, <R>eset, <S>ave Scrn, <H>elp, or <Q>uit            < >\b\b";
constexpr const char* end_menu =
    "END OF STREAM: PRESS ANY KEY TO LEAVE                                      < >\b\b";
constexpr const char* help_menu =
    "HELP: PRESS ANY KEY TO GO BACK TO THE METERS                               < >\b\b";
constexpr const char* blank_row =
    "                                                                                ";
constexpr const char* help_rows[] = {
    "KEYS                                                                            ",
    "  SPACE     freeze the figures; the stream is still read and the lamps counted  ",
    "  R         reset the holds and the last minute's lamp counts                   ",
    "  S         save the screen (rows 1 to 24) to a file or a device                ",
    "  H or ?    this page; any key goes back                                        ",
    "  Q, Esc, Ctrl-C  leave; the summary and the notes follow on the shell's screen ",
    "THE FIGURES                                                                     ",
    "  SOURCE    the stream, its sample format and its rate                          ",
    "  CARRIER   its level below full scale, its offset from the centre, the carrier ",
    "            to noise in the channel, and the tone found in the envelope         ",
    "  AVERAGE   the peaks averaged, each with its uncertainty (95 %); SETTLING while",
    "            the carrier's reference settles; EXTREMES where they are the held   ",
    "            peaks; CARRIER SHIFT, the carrier's mean level against its reference",
    "  NEGATIVE PEAK, POSITIVE PEAK  the last 0.1 s's deepest trough and highest     ",
    "            crest, less what noise lifts them by; HOLD, the highest (--hold)    ",
    "  100 % NEGATIVE  lit when a trough reaches 99.5 %, OVER 125 % POS when a crest ",
    "            passes 125 %; each held 0.5 s and counted over the last minute      ",
    "  ALARMS    each alarm's state: - not watched, ok, or RAISED                    ",
    "  ENVELOPE  the last 20 ms, with E-MAX, E-CAR and E-MIN at their levels         ",
    "  NO SIGNAL nothing has come for 2 s, and the old figures are blanked;          ",
    "  NO CARRIER  samples come, but no carrier stands out in them                   ",
};

constexpr bool screen_wide(const char* row) {
    return std::char_traits<char>::length(row) == 80;
}
template <std::size_t N>
constexpr bool screen_wide(const char* const (&rows)[N]) {
    for (const char* r : rows)
        if (!screen_wide(r)) return false;
    return true;
}
static_assert(screen_wide(title) && screen_wide(average_row) && screen_wide(alarm_rows) &&
              screen_wide(scale_row) && screen_wide(trace_heading) && screen_wide(blank_row) &&
              screen_wide(help_rows));
// The menus: 78 cells, the last line's last cells left alone, and two steps back into
// their "< >".
static_assert(screen_wide(menu) && screen_wide(end_menu) && screen_wide(help_menu));

// The rows: 1 to 23 and the command line; row 24 is left empty for a terminal of 24 lines.
constexpr int source_row = 3;
constexpr int carrier_row = 4;
constexpr int figures_row = 5;
constexpr int negative_row = 6;
constexpr int positive_row = 9;
constexpr int alarm_row = 12;
constexpr int trace_heading_row = 14;
constexpr int trace_top = 15;
constexpr int trace_rows = 7;
constexpr int status_row = 22;
constexpr int note_row = 23;
constexpr int help_top = 3;
static_assert(help_top + static_cast<int>(std::size(help_rows)) - 1 <= note_row);
static_assert(trace_top + trace_rows == status_row);

// Where the figures stand in their rows.
constexpr int average_columns[2] = {14, 34};  // negative, positive: 7 wide, then the
constexpr int uncertainty_width = 7;          // uncertainty
constexpr int settling_column = 50;
constexpr int shift_column = 74;
constexpr int alarm_columns[3] = {25, 49, 73};

// The bars: 60 cells of 2.5 % from column 11, the 100 % and 125 % marks in the cells that
// end there.
constexpr int bar_column = 11;
constexpr int bar_cells = 60;
constexpr double cell_percent = 2.5;
constexpr int mark_100 = 39, mark_125 = 49;

constexpr int trace_column = 8;
constexpr int trace_columns = 80 - trace_column + 1;

constexpr unsigned char full_block = 0xDB, upper_half = 0xDF, lower_half = 0xDC, light_shade = 0xB0,
                        vertical = 0xB3;

void put_row(int row, const char* text) {
    gotoxy(1, row);
    textattr(normal);
    cputs(text);
}

// Text from a column, cut at the row's end.
void put_text(int column, int row, const std::string& text, int attr = normal) {
    gotoxy(column, row);
    textattr(attr);
    const std::string shown = text.substr(0, static_cast<std::size_t>(80 - column + 1));
    cputs(shown.c_str());
}

void clear_row(int row) {
    put_row(row, blank_row);
}

std::string percent(double v) {
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f %%", std::min(v, 999.9));
    return text;
}

int cells_for(double v) {
    return std::clamp(static_cast<int>(std::lround(v / cell_percent)), 0, bar_cells);
}

void draw_bar(int row, const Meter& m) {
    const int filled = cells_for(m.peak);
    const int hold = cells_for(m.hold);
    for (int k = 0; k < bar_cells; ++k) {
        gotoxy(bar_column + k, row);
        const char glyph[2] = {static_cast<char>(k < filled                       ? full_block
                                                 : k == mark_100 || k == mark_125 ? vertical
                                                                                  : light_shade),
                               '\0'};
        int attr = k <= mark_100 ? green : k <= mark_125 ? yellow : red;
        if (k >= filled) attr = normal;
        if (hold > 0 && k == hold - 1 && hold > filled) {
            textattr(bright);
            cputs("\xDB");
            continue;
        }
        textattr(attr);
        cputs(glyph);
    }
}

void draw_meter(int row, const char* label, Meter& m, Lamp& lamp, const char* lamp_text,
                std::int64_t now) {
    char head[96];
    std::snprintf(head, sizeof head, "%-13s  %s   HOLD %s", label, percent(m.peak).c_str(),
                  percent(m.hold).c_str());
    put_text(1, row, std::string(head) + std::string(80, ' '));
    put_text(46, row, lamp_text, lamp.lit(now) ? lamp_lit : normal);
    char count[32];
    std::snprintf(count, sizeof count, "%3d in the last min", lamp.last_minute(now));
    put_text(62, row, count);
    draw_bar(row + 1, m);
    put_row(row + 2, scale_row);
}

// The carrier to noise in the channel, 5 wide; a dash before any slice's noise is known.
std::string cnr_text(std::optional<double> db) {
    char text[32];
    if (!db) return "    -";
    std::snprintf(text, sizeof text, "%5.1f", *db);
    return text;
}

std::string hz(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f Hz", v);
    return text;
}

void draw_carrier(const Frame& f, bool known) {
    char line[128];
    if (!known) {
        std::snprintf(line, sizeof line, "CARRIER: -");
    } else {
        std::snprintf(
            line, sizeof line, "CARRIER: %6.1f dBFS at %s   C/N %s dB   TONE %s", f.carrier_dbfs,
            hz(f.carrier_hz).c_str(), cnr_text(f.cnr_db).c_str(),
            f.tone_hz ? (std::to_string(static_cast<long>(std::lround(*f.tone_hz))) + " Hz").c_str()
                      : "-");
    }
    put_text(1, carrier_row, std::string(line) + std::string(80, ' '));
}

// A figure right-aligned in its field.
void put_field(int column, int row, int width, const std::string& text, int attr = normal) {
    const auto w = static_cast<std::size_t>(width);
    const std::string shown = text.size() < w ? std::string(w - text.size(), ' ') + text : text;
    gotoxy(column, row);
    textattr(attr);
    cputs(shown.substr(0, w).c_str());
    textattr(normal);
}

std::string uncertainty(std::optional<double> u) {
    if (!u) return "";
    char text[16];
    std::snprintf(text, sizeof text, " \xF1%.2f", std::min(*u, 99.99));
    return text;
}

// The averaged reading, the carrier's state and its shift: blank without a carrier.
void draw_figures(const Frame& f, bool known, bool settling) {
    put_row(figures_row, average_row);
    const std::optional<double> averages[2] = {f.negative_average, f.positive_average};
    const std::optional<double> uncertainties[2] = {f.negative_uncertainty, f.positive_uncertainty};
    for (int k = 0; k < 2; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const bool shown = known && averages[i];
        put_field(average_columns[i], figures_row, 7, shown ? percent(*averages[i]) : "-");
        put_text(average_columns[i] + 7, figures_row,
                 shown ? uncertainty(uncertainties[i]).substr(0, uncertainty_width) : "");
    }
    // The averaged reading is the envelope's extremes (its held peaks, with their wider
    // uncertainty) where the tone's averaged cycle did not explain the envelope.
    if (settling)
        put_text(settling_column, figures_row, "SETTLING", yellow);
    else if (known && f.extremes && (averages[0] || averages[1]))
        put_text(settling_column, figures_row, "EXTREMES", yellow);
    char shift[16] = "-";
    if (known && f.carrier_shift_percent)
        std::snprintf(shift, sizeof shift, "%+.1f %%",
                      std::clamp(*f.carrier_shift_percent, -99.9, 99.9));
    put_field(shift_column, figures_row, 7, shift);
}

void draw_alarms(const std::array<AlarmState, alarm_count>& alarms) {
    for (std::size_t k = 0; k < alarm_count; ++k) {
        const int row = alarm_row + static_cast<int>(k / 3);
        if (k % 3 == 0) put_row(row, alarm_rows[k / 3]);
        const AlarmState a = alarms[k];
        const char* text = a == AlarmState::raised ? "RAISED" : a == AlarmState::clear ? "ok" : "-";
        put_text(alarm_columns[k % 3], row, text, a == AlarmState::raised ? lamp_lit : normal);
    }
}

// The envelope as columns of half blocks, 0 at the bottom and 2.5 times the carrier at the
// top, with E-MAX, E-CAR and E-MIN marked at their heights.
void draw_trace(const Frame& f, bool known) {
    constexpr int pixels = trace_rows * 2;
    std::vector<std::pair<int, int>> spans(trace_columns, {-1, -1});
    const double top = 2.5 * f.e_car;
    const auto pixel = [&](double v) {
        return std::clamp(static_cast<int>(std::floor(v / top * pixels)), 0, pixels - 1);
    };
    if (known && top > 0 && !f.trace.empty()) {
        const std::size_t n = f.trace.size();
        for (int c = 0; c < trace_columns; ++c) {
            const std::size_t a = n * static_cast<std::size_t>(c) / trace_columns;
            const std::size_t b =
                std::max(a + 1, n * static_cast<std::size_t>(c + 1) / trace_columns);
            const auto [lo, hi] =
                std::minmax_element(f.trace.begin() + static_cast<std::ptrdiff_t>(a),
                                    f.trace.begin() + static_cast<std::ptrdiff_t>(std::min(b, n)));
            spans[static_cast<std::size_t>(c)] = {pixel(*lo), pixel(*hi)};
        }
    }
    const auto row_of = [&](double v) { return trace_top + trace_rows - 1 - pixel(v) / 2; };
    for (int r = 0; r < trace_rows; ++r) {
        const int row = trace_top + r;
        const int lower_pixel = (trace_rows - 1 - r) * 2;  // of this row
        std::string label = "       ";
        if (known && top > 0) {
            if (row == row_of(f.e_max)) label = "E-MAX -";
            if (row == row_of(f.e_min)) label = "E-MIN -";
            if (row == row_of(f.e_car)) label = "E-CAR -";
        }
        put_text(1, row, label);
        std::string cells;
        for (int c = 0; c < trace_columns; ++c) {
            const auto [lo, hi] = spans[static_cast<std::size_t>(c)];
            const bool low_on = lo >= 0 && lo <= lower_pixel && hi >= lower_pixel;
            const bool high_on = lo >= 0 && lo <= lower_pixel + 1 && hi >= lower_pixel + 1;
            unsigned char g = ' ';
            if (low_on && high_on)
                g = full_block;
            else if (low_on)
                g = lower_half;
            else if (high_on)
                g = upper_half;
            else if (label[0] != ' ' && c % 2 == 0)
                g = '-';
            cells += static_cast<char>(g);
        }
        put_text(trace_column, row, cells, bright);
    }
}

std::string run_time(double seconds) {
    const long s = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

void draw_frame(const Source& source) {
    textattr(normal);
    clrscr();
    put_row(1, title);
    char line[160];
    std::snprintf(line, sizeof line, "SOURCE: %.40s   %s at %.0f samples a second",
                  source.name.c_str(), source.format.c_str(), source.rate);
    put_text(1, source_row, line);
    put_row(trace_heading_row, trace_heading);
    clr_cmd_line();
    rev_printf(menu);
}

void draw_help() {
    for (int row = 2; row <= note_row; ++row) clear_row(row);
    int row = help_top;
    for (const char* text : help_rows) put_row(row++, text);
    clr_cmd_line();
    rev_printf(help_menu);
}

}  // namespace

std::string summary_line(const Summary& s) {
    char line[200];
    if (!s.carrier) {
        std::snprintf(line, sizeof line, "# %.3f s of signal, no carrier at any time", s.signal_s);
    } else {
        std::snprintf(line, sizeof line,
                      "# %.3f s of signal: peaks +%.2f %% and -%.2f %%; NEG100 lit %d, "
                      "POS125 %d times",
                      s.signal_s, s.positive, s.negative, s.negative_lamps, s.positive_lamps);
    }
    return line;
}

Summary monitor_screen(Feed& feed, const Source& source) {
    set_cursor_shape(0x20, 0);  // no cursor on a display that only shows
    draw_frame(source);

    Meters meters(source.hold_s, source.limits);
    Frame last;
    bool carrier_known = false;
    bool settling = false;  // the carrier's reference, as the last slices found it
    bool frozen = false;
    bool help = false;
    double signal_s = 0;
    const std::int64_t started = clock_ms();
    const auto summary = [&] {
        return Summary{signal_s,
                       last.carrier,
                       meters.run_positive,
                       meters.run_negative,
                       meters.negative_lamp.total,
                       meters.positive_lamp.total};
    };
    char line[160];
    for (;;) {
        const std::int64_t now = clock_ms();
        Arrivals a = feed.take(now);
        if (a.frame.slices > 0) {
            signal_s = a.frame.signal_s;
            settling = a.frame.settling;
            meters.take(a.frame, now);
            if (a.frame.carrier) {
                last = a.frame;
                carrier_known = true;
            }
        }
        const std::int64_t since = now - a.last_data_ms.value_or(started);
        const bool no_signal = !a.ended && since >= no_signal_ms;
        if (no_signal) meters.take(Frame{}, now);  // the meters fall to 0 and the holds expire
        // While the reference settles, no slice counts as a carrier, nor as none.
        const bool no_carrier =
            !no_signal && a.frame.slices > 0 && !a.frame.carrier && !a.frame.settling;
        if (no_signal) settling = false;
        // Figures that stopped coming are not shown as if they stood.
        if (no_carrier || no_signal) carrier_known = false;
        if (a.ended) {
            // The whole run stays on the screen until a key.
            meters.negative.peak = meters.negative.hold = meters.run_negative;
            meters.positive.peak = meters.positive.hold = meters.run_positive;
            if (help) draw_frame(source);
            help = false;
        }
        if ((!frozen && !help) || a.ended) {
            draw_carrier(last, carrier_known);
            draw_figures(last, carrier_known, settling);
            draw_meter(negative_row, "NEGATIVE PEAK", meters.negative, meters.negative_lamp,
                       " 100 % NEGATIVE ", now);
            draw_meter(positive_row, "POSITIVE PEAK", meters.positive, meters.positive_lamp,
                       " OVER 125 % POS ", now);
            draw_alarms(a.alarms);
            draw_trace(last, carrier_known);
            std::string status;
            if (a.ended) {
                std::snprintf(
                    line, sizeof line,
                    "END: %s of signal, peaks +%.1f %% and -%.1f %%, lamps %d and %d times",
                    run_time(signal_s).c_str(), meters.run_positive, meters.run_negative,
                    meters.negative_lamp.total, meters.positive_lamp.total);
                status = line;
            } else if (no_signal) {
                status = "NO SIGNAL: nothing has come for " + std::to_string(since / 1000) + " s";
            } else if (settling && !carrier_known) {
                status = "SETTLING: the carrier's level is being taken; the lamps wait for it";
            } else if (no_carrier || !carrier_known) {
                status = "NO CARRIER";
            } else {
                status = "SIGNAL " + run_time(signal_s);
            }
            if (frozen && !a.ended) status = "FROZEN (SPACE to go on)   " + status;
            clear_row(status_row);
            put_text(1, status_row, status, no_signal || no_carrier ? bright : normal);
            clear_row(note_row);
            if (!a.end_note.empty()) put_text(1, note_row, a.end_note);
        }
        if (a.ended) {
            clr_cmd_line();
            rev_printf(end_menu);
            clr_kybrd();
            getch();
            textattr(normal);
            clrscr();
            return summary();
        }
        delay(frame_ms);
        while (kbhit()) {
            const int key = getch();
            if (key == interrupt_event) {
                // Ctrl-C, or a signal to stop: the run ends as with Q, its summary and
                // notes said once the terminal is given back.
                textattr(normal);
                clrscr();
                return summary();
            }
            if (help) {
                if (key == 0) getch();
                help = false;
                draw_frame(source);
            } else if (key == 0) {
                getch();  // an extended key: not one of ours
                beep();
            } else if (key == 'q' || key == 'Q' || key == key_esc) {
                textattr(normal);
                clrscr();
                return summary();
            } else if (key == ' ') {
                frozen = !frozen;
                if (frozen) put_text(1, status_row, "FROZEN (SPACE to go on)", bright);
            } else if (key == 'r' || key == 'R') {
                meters.reset(clock_ms());
            } else if (key == 's' || key == 'S') {
                gotoxy(1, Screen::rows);  // the prompt on the command line, which every
                save_scrn_to_disk();      // terminal shows
                clr_cmd_line();
                rev_printf(help ? help_menu : menu);
            } else if (key == 'h' || key == 'H' || key == '?') {
                help = true;
                draw_help();
            } else {
                beep();
            }
        }
    }
}

}  // namespace tvx::monitor
