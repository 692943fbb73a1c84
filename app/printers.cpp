#include "app/printers.h"

#include "console/console.h"

namespace tvx {

// The unit is chosen before rounding, so 0.99996 prints as 1000.0 mv (9 characters).
void prnt_volts(double e) {
    if (e < 0.001) {
        printf("%5.1f uv", e * 1000000);
    } else if (e < 1.0) {
        printf("%5.1f mv", e * 1000);
    } else {
        printf("%5.2f v ", e);
    }
}

// The decimals are chosen before rounding; width 5 is a minimum (99.996 gives 100.00).
void prnt_mod(double mod) {
    int n = 1;
    if (mod < 1.0) {
        n = 3;
    } else if (mod < 100.0) {
        n = 2;
    }
    printf("%5.*f", n, mod);
}

}  // namespace tvx
