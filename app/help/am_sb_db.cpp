// Help for the sideband dB screen: two pages of 24 lines of 80 characters.
#include "app/help/help_docs.h"
#include "app/help/help_text.h"

namespace tvx {

namespace {

using help_text::blank;

// The formulas take levels with their sign: a carrier at 0 and a sideband at -6 give -(0 + 6) / 20
// = -0.3, and 10^-0.3 is 0.501, about 50 %. The record holds the same level as 6. The 1 % quoted
// for 40 dB is 10^(-40/20) = 0.01.
constexpr help_text::Line about[] = {
    "AM MODULATION WITH dBm/dBc SIDEBAND DATA:                           TVX WORKSHOP",
    blank,
    blank,
    "     The right-hand part of the picture is a spectrum analyser display in log   ",
    "mode, which reads the amplitudes of the sidebands and of the carrier in dBm, or ",
    "in dBc, that is in dB below the carrier. Log mode is much more useful than      ",
    "linear mode for judging low levels of modulation: a sideband 40 dB down, 1 % of ",
    "the carrier, is still easy to read. It illustrates 100 % total modulation with a",
    "carrier and two sidebands. In AM half of the total modulation power is in each  ",
    "sideband (a flat load assumed), so at 100 % modulation the sideband voltages are",
    "6 dB below the carrier, a quarter of its power.                                 ",
    blank,
    "     Graphically, the modulation percentage is expressed as a percentage of the ",
    "PEAK CARRIER AMPLITUDE.                                                         ",
    blank,
    "LOWER SIDEBAND MODULATION %  (lsb)  =  10 ( -(dBcar - dBlsb) / 20 )  x 100      ",
    blank,
    "UPPER SIDEBAND MODULATION %  (usb)  =  10 ( -(dBcar - dBusb) / 20 )  x 100      ",
    blank,
    blank,
    "TOTAL MODULATION % =  LOWER SIDEBAND MODULATION  +  UPPER SIDEBAND MODULATION   ",
    blank,
    blank,
    blank,
};

constexpr help_text::Line data_select =
    "SELECT: Sideband <D>ata then SELECT: dBc-<L>SB or dBc-<C>AR or dBc-<U>SB        ";
// Either unit works because the formulas use the difference alone: 0 and -6 give the same
// percentage as -10 and -16. Mixing the units would spoil that difference.
constexpr help_text::Line data_ranges[] = {
    "                                     Program accepts values between 0 and -100  ",
    "                                     dBc or dBM, just be consistent.            ",
};

// Page 2 adds up to 24 lines: 8 of usage_head, 1 + 1 + 2 on the data and 12 of usage_tail.
constexpr help_text::Document doc =
    help_text::document({about}, {help_text::usage_head, data_select, help_text::sideband_entry,
                                  data_ranges, help_text::usage_tail});

}  // namespace

const help_document& am_sb_db = doc.pages;

}  // namespace tvx
