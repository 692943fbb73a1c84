// Help for the envelope screen with the wave-envelope picture: two pages of 24 lines of
// 80 characters.
#include "app/help/help_docs.h"

namespace tvx {

const help_page am_env[2] = {
    {
        "AM MODULATION WITH AN ENVELOPE PATTERN:                             TVX WORKSHOP",
        "                                                                                ",
        "                                                                                ",
        "     The picture on the screen is the modulation envelope that an oscilloscope  ",
        "shows with the modulated carrier on its vertical input and the horizontal sweep ",
        "synchronised to about 1/3 of the modulating frequency, so that three cycles of  ",
        "the modulation are drawn. It illustrates 50 % modulation. In reality the carrier",
        "is constant and only the amplitudes of the sidebands change, but the envelope   ",
        "shows the instantaneous sum of the carrier and of its two sidebands.            ",
        "                                                                                ",
        "     Graphically, the modulation percentage is expressed as a percentage of the ",
        "UNMODULATED CARRIER AMPLITUDE.                                                  ",
        "                                                                                ",
        "                                     E-MAX  -  E-CAR                            ",
        "POSITIVE MODULATION % (upward)   =  -----------------  x 100                    ",
        "                                          E-CAR                                 ",
        "                                                                                ",
        "                                     E-CAR  -  E-MIN                            ",
        "NEGATIVE MODULATION % (downward) =  -----------------  x 100                    ",
        "                                          E-CAR                                 ",
        "                                                                                ",
        "     The picture shows the default values, a theoretically nice symmetrical     ",
        "modulation of 50 %. Unsymmetrical modulation is more often the case: negative   ",
        "modulation is limited to 100 %, positive modulation by the design.              ",
    },
    {
        "USING THIS METHOD to FIND (AM) AMPLITUDE MODULATION PERCENTAGE:                 ",
        "                                                                                ",
        "SELECT: <C>arrier to ENTER the FREQUENCY of the CARRIER in mHz.  This is not    ",
        "                     used by the program.                                       ",
        "                                                                                ",
        "SELECT: <M>odulate to ENTER the MODULATION FREQUENCY in kHz.  This is not used  ",
        "                      by the program.                                           ",
        "                                                                                ",
        "SELECT: Envelope <D>ata then SELECT: <E>-MAX or E-<C>AR or E-<M>IN              ",
        "                                     to ENTER an envelope data value.           ",
        "                                     Accepts E-MAX and E-CAR above 0 up to 100, ",
        "                                     E-MIN 0 to 100; E-CAR 0 = (MAX + MIN) / 2. ",
        "                                                                                ",
        "SELECT: <F>or to ENTER a line of text at the top of the graphical.              ",
        "                                                                                ",
        "SELECT: <I>nfo to READ this...                                                  ",
        "                                                                                ",
        "SELECT: <R>eturn to RETURN to the SIGN-ON SCREEN.                               ",
        "                                                                                ",
        "                                                                                ",
        "                                                                                ",
        "                                                                                ",
        "                                                                                ",
        "                                                                        ### TVXW",
    },
};

}  // namespace tvx
