// Help for the envelope screen with the wave-envelope picture: two pages of 24 lines of
// 80 characters.
#include "app/help/help_docs.h"
#include "app/help/help_text.h"

namespace tvx {

namespace {

using help_text::blank;

// The title and the account of the picture; the formulas follow.
constexpr help_text::Line about[] = {
    "AM MODULATION WITH AN ENVELOPE PATTERN:                             TVX WORKSHOP",
    blank,
    blank,
    "     The picture on the screen is the modulation envelope that an oscilloscope  ",
    "shows with the modulated carrier on its vertical input and the horizontal sweep ",
    "synchronised to about 1/3 of the modulating frequency, so that three cycles of  ",
    "the modulation are drawn. It illustrates 50 % modulation. In reality the carrier",
    "is constant and only the amplitudes of the sidebands change, but the envelope   ",
    "shows the instantaneous sum of the carrier and of its two sidebands.            ",
};

constexpr help_text::Document doc =
    help_text::document({about, help_text::envelope_formulas},
                        {help_text::usage_head, help_text::envelope_data, help_text::usage_tail});

}  // namespace

const help_document& am_env = doc.pages;

}  // namespace tvx
