// Help for the sideband voltage screen: two pages of 24 lines of 80 characters.
#include "app/help/help_docs.h"
#include "app/help/help_text.h"

namespace tvx {

namespace {

using help_text::blank;

// With E-CAR at 1 V and each sideband at 0.5 V the formulas give 50 % and 50 %, 100 % in total,
// and 0.5 x 0.5 is the quarter of the power in the text. Each fraction is spread over three lines,
// so its numerator, rule and denominator have to be moved together.
constexpr help_text::Line about[] = {
    "AM MODULATION WITH VOLTAGE(E)/FIELD SIDEBAND DATA:                  TVX WORKSHOP",
    blank,
    blank,
    "     The left-hand part of the picture on the screen is a spectrum analyser     ",
    "display in linear mode, which reads the amplitudes of the sidebands and of the  ",
    "carrier as voltages; a selective receiver or a field-strength meter tuned to    ",
    "each line in turn gives the same display. It illustrates 100 % total modulation ",
    "with a carrier and two sidebands. In AM half of the modulation power is in each ",
    "sideband (a flat load assumed), so each sideband contributes half of the total  ",
    "modulation, and at 100 % modulation each sideband voltage is half the carrier   ",
    "voltage, which is a quarter of its power.                                       ",
    blank,
    "     Graphically, the modulation percentage is expressed as a percentage of the ",
    "PEAK CARRIER AMPLITUDE.                                                         ",
    "                                              E-LSB                             ",
    "LOWER SIDEBAND MODULATION %  (lsb)  =  -----------------  x 100                 ",
    "                                              E-CAR                             ",
    blank,
    "                                              E-USB                             ",
    "UPPER SIDEBAND MODULATION %  (usb)  =  -----------------  x 100                 ",
    "                                              E-CAR                             ",
    blank,
    "TOTAL MODULATION % =  LOWER SIDEBAND MODULATION  +  UPPER SIDEBAND MODULATION   ",
    blank,
};

constexpr help_text::Line data_select =
    "SELECT: Sideband <D>ata then SELECT: E-<L>SB or E-<C>AR or E-<U>SB              ";
// This text is fixed and not derived from the limits that core checks, so a change of those has to
// be carried over here by hand. E-CAR is the divisor in both formulas, which rules out zero.
constexpr help_text::Line data_ranges[] = {
    "                                     Accepts E-LSB, E-CAR above 1 uV to 10 V;   ",
    "                                     E-USB from 1 uV to 10 V.                   ",
};

// The order of the blocks matters and the compiler cannot check it, since it counts lines and
// characters alone: sideband_entry finishes the sentence that data_select begins, and the ranges
// follow it.
constexpr help_text::Document doc =
    help_text::document({about}, {help_text::usage_head, data_select, help_text::sideband_entry,
                                  data_ranges, help_text::usage_tail});

}  // namespace

// Where a pointer to help_page is wanted, this decays to the address of page 1, with page 2 right
// behind it.
const help_document& am_sb_e = doc.pages;

}  // namespace tvx
