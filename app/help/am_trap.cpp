// Help for the envelope screen with the trapezoid picture: two pages of 24 lines of 80 characters.
#include "app/help/help_docs.h"
#include "app/help/help_text.h"

namespace tvx {

namespace {

using help_text::blank;

// The title and the account of the picture; the formulas follow.
constexpr help_text::Line about[] = {
    "AM MODULATION WITH A TRAPEZOIDAL PATTERN:                           TVX WORKSHOP",
    blank,
    blank,
    "     The picture on the screen is the trapezoidal modulation pattern that an    ",
    "oscilloscope shows when signals of the modulated stage are applied to both its  ",
    "vertical and horizontal inputs: the modulated carrier to the vertical, its      ",
    "modulation to the horizontal. It illustrates 50 % modulation. In reality the    ",
    "carrier is constant and only the sidebands' amplitudes change, but the pattern  ",
    "shows the sum of the instantaneous values of the carrier and its sidebands.     ",
};

constexpr help_text::Document doc =
    help_text::document({about, help_text::envelope_formulas},
                        {help_text::usage_head, help_text::envelope_data, help_text::usage_tail});

}  // namespace

const help_document& am_trap = doc.pages;

}  // namespace tvx
