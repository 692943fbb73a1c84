// Help for the sign-on screen: two pages of 24 lines of 80 characters.
#include "app/help/help_docs.h"
#include "app/help/help_text.h"

namespace tvx {

namespace {

using help_text::blank;

// Each string is padded with spaces to 80 characters and the block has exactly 24 lines, because
// it fills its page alone; a new line of text has to take the place of another. The one and a half
// times in the text is 1 for the carrier plus 0.25 for each sideband, and the second page gives
// the same sum as 50 % added power. For the mixing products, a carrier of 1000 kHz with a tone of
// 1 kHz has its sidebands at 1001 and 999 kHz.
constexpr help_text::Line first_page[] = {
    "AM -- Amplitude Modulation:                                         TVX WORKSHOP",
    blank,
    blank,
    "     Amplitude modulation is modulation in which the amplitude of the carrier is",
    "the characteristic that is varied by the modulating signal. Put simply, the     ",
    "carrier is varied from zero, which is 100 % negative modulation, up to a peak of",
    "twice its unmodulated amplitude, which is 100 % positive modulation, while its  ",
    "average power rises to one and a half times the unmodulated level. An           ",
    "envelope-wave display on an oscilloscope seems to show exactly that: a carrier  ",
    "whose size follows the modulating signal. That picture is only a conceptual     ",
    "description. When a carrier is modulated by an analog baseband signal it keeps  ",
    "its own amplitude and frequency, and the modulation is carried in the sidebands ",
    "that the modulating process produces beside it.                                 ",
    blank,
    "     Amplitude modulation is, put simply, heterodyning or nonlinear mixing. When",
    "a carrier (fc) is mixed with a single modulating frequency (fm), the process    ",
    "gives two products besides the carrier itself: an upper sideband at the sum     ",
    "frequency (fc + fm) and a lower sideband at the difference frequency (fc - fm). ",
    "The carrier and these two sidebands make up the whole of the modulated signal.  ",
    blank,
    "     The usual envelope display shows the carrier varying because it is time    ",
    "based: the oscilloscope draws the sum of the instantaneous amplitudes of the    ",
    "carrier and both sidebands as they beat. A frequency-based display, such as a   ",
    "spectrum analyser, separates them and shows the sidebands and the carrier.      ",
};

// Half the amplitude is 20 log10(0.5) = -6.02 dB and 0.5 x 0.5 = 0.25 of the power, which is where
// the 6 dB and the quarter come from. The two blank lines before the reading list are filler that
// longer text can use up. The closing mark is written out here because this document does not take
// usage_tail, which brings it to the method documents.
constexpr help_text::Line second_page[] = {
    "     At 100 % modulation by a single tone each sideband has half the amplitude  ",
    "of the carrier, which puts it 6 dB below the carrier with one quarter of its    ",
    "power. The two sidebands together then add half the carrier power, so that the  ",
    "total power is 50 % above that of the unmodulated carrier, and all of that added",
    "power is in the sidebands, where the information is.                            ",
    blank,
    "     The process implies limits to how much modulation a carrier can take       ",
    "without distortion. In theory modulating signals are symmetrical, in practice   ",
    "seldom, but the limits remain, above all the negative limit of 100 %, where the ",
    "carrier is cut off completely. Driven beyond it, the envelope no longer follows ",
    "the modulating signal, more products appear at fc +/- 2fm, 3fm and so on, and   ",
    "the signal becomes wide, with easily detected distortion that spills into nearby",
    "channels. With an unsymmetrical modulating signal, such as speech, the positive ",
    "peaks can go past 100 %; how far is set by the design of the modulated          ",
    "equipment, its components and the antenna load it drives.                       ",
    blank,
    blank,
    "Further reading on the modulation process: the broadcast engineering handbooks; ",
    "the amateur-radio handbooks, above all their editions of the 1960s and 1970s; an",
    "instrument maker's application note on amplitude and frequency modulation; and  ",
    "another instrument maker's application note on the fundamentals of spectrum     ",
    "analysis, which shows how the carrier and its sidebands are measured.           ",
    blank,
    "                                                                        ### TVXW",
};

// Being constexpr, this runs document() in the compiler, so a line or page of the wrong size stops
// the build instead of throwing at start-up. Each page is given as a list of one block.
constexpr help_text::Document doc = help_text::document({first_page}, {second_page});

}  // namespace

// Exposes the pages without copying them, while doc itself stays private to this file. The
// reference is bound at compile time, so it does not depend on the order in which files are
// initialised.
const help_document& am_info = doc.pages;

}  // namespace tvx
