/*
 * Runs the program as one loop around the main menu: a key is read, a method screen or the help
 * runs to its end, and control comes back to the prompt. Method screens draw over the sign-on
 * text, so it is drawn again after each of them, while the help is wrapped in a save and restore
 * of the screen. Measurements live in the shared record, which is reset once at the start and so
 * carries over from one method to the next.
 */
#include "app/tovrix.h"

#include "app/envelope.h"
#include "app/help/help_docs.h"
#include "app/record.h"
#include "app/sideband.h"
#include "console/console.h"
#include "toolkit/help_pager.h"
#include "toolkit/helpers.h"

namespace tvx {

namespace {

constexpr int key_enter = 13;
constexpr int key_esc = 27;
// Long enough to read the line; the keys typed meanwhile are dropped by the menu.
constexpr unsigned ident_pause_ms = 1500;

// Each row is drawn as it stands and followed by a newline.
constexpr const char* sign_on_rows[] = {
    "TOVRIX    ++++ COMPUTE AMPLITUDE MODULATION PERCENTAGES ++++       TVX WORKSHOP",
    "",
    "                                                                              ",
    "     This program lets you compute the Amplitude Modulation percentage by     ",
    "using...                                                                      ",
    "                                                                              ",
    " (1) DATA is READ from an OSCILLOSCOPE display of the MODULATED CARRIER for   ",
    "     a WAVE-ENVELOPE or TRAPEZOIDAL pattern.  With this method the UNMODULATED",
    "     PEAK CARRIER, MINIMUM and MAXIMUM PEAK MODULATED CARRIER LEVELS used to  ",
    "     COMPUTE MODULATION PERCENTAGES.                                          ",
    "",
    "or                                                                            ",
    "",
    " (2) DATA is READ from a SPECTRUM ANALYZER display of the MODULATED CARRIER   ",
    "     and SIDEBANDS and ENTERED to COMPUTE MODULATION PERCENTAGES.             ",
    "                                                                              ",
    "Both methods assume a single sinsusoidal modulating signal on the carrier.    ",
};

constexpr const char* main_menu =
    "SELECT: Envelope <W>ave or <T>rap, Sideband <E> or <d>B, <I>nfo, <Q>uit < >\b\b";
constexpr const char* quit_prompt = "DO YOU REALLY WANT TO QUIT <Y>es or <N>o? < >\b\b";
constexpr const char* ident_line =
    "TOVRIX  -  AM modulation calculator, TOVRIX workshop  -  Edit DATE: 7/25/92";

void draw_sign_on() {
    clrscr();
    beep();
    for (const char* row : sign_on_rows) printf("%s\n", row);
}

// Only a key pressed once the question stands answers it: a y typed on after the q is not
// taken for a yes.
bool quit_confirmed() {
    clr_cmd_line();
    beep();
    clr_kybrd();
    rev_printf(quit_prompt);
    const int answer = getche();
    // Any other key, Enter and Esc included, means no, although those two raise the question from
    // the menu.
    return answer == 'Y' || answer == 'y';
}

void show_identification() {
    clr_cmd_line();
    beep();
    rev_printf(ident_line);
    // The line stays up for this long because the menu loop clears the command line as soon as
    // this returns.
    delay(ident_pause_ms);
}

}  // namespace

int tovrix_main() {
    // The record and the saved screen outlive a call, so both are reset before anything is drawn.
    reset_record();
    reset_saved_scrn();
    textattr(7);
    draw_sign_on();
    for (;;) {
        // Keys typed ahead are dropped on every round, so a key left over from a method screen
        // cannot choose from the menu.
        clr_kybrd();
        clr_cmd_line();
        rev_printf(main_menu);
        switch (getche()) {
            case 'W':
            case 'w':
                envelope(EnvelopePattern::wave);
                draw_sign_on();
                break;
            case 'T':
            case 't':
                envelope(EnvelopePattern::trapezoid);
                draw_sign_on();
                break;
            case 'E':
            case 'e':
                sideband(SidebandData::volts);
                draw_sign_on();
                break;
            case 'D':
            case 'd':
                sideband(SidebandData::db);
                draw_sign_on();
                break;
            case 'I':
            case 'i':
            case '?':
            case '/':
                // The pager takes over the screen; the saved copy brings the sign-on text back
                // without drawing it again.
                push_scrn();
                help(am_info, 1);
                pop_scrn();
                break;
            // This key works although the menu line does not list it.
            case 'V':
            case 'v':
                show_identification();
                break;
            case 'Q':
            case 'q':
            case key_enter:
            case key_esc:
                if (quit_confirmed()) {
                    textattr(7);
                    clrscr();
                    return 0;
                }
                // After a no the sign-on text still stands, so only the prompt is printed again.
                break;
            default:
                beep();
                break;
        }
    }
}

}  // namespace tvx
