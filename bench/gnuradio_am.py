#!/usr/bin/env python3
"""The bench's comparison: the core of measuring as a GNU Radio flowgraph (file source,
rotator to the carrier, decimating low-pass FIR, magnitude), its output thrown away.
Usage: gnuradio_am.py FILE.cf32 RATE [CARRIER_HZ]"""
import math
import sys

from gnuradio import blocks, filter, gr  # pylint: disable=redefined-builtin
from gnuradio.filter import firdes


def main():
    path, rate = sys.argv[1], float(sys.argv[2])
    carrier = float(sys.argv[3]) if len(sys.argv) > 3 else 100e3
    bandwidth = 10e3
    decimation = max(1, int(rate / (4 * bandwidth)))
    top = gr.top_block()
    source = blocks.file_source(gr.sizeof_gr_complex, path, False)
    rotator = blocks.rotator_cc(-2 * math.pi * carrier / rate)
    taps = firdes.low_pass(1.0, rate, bandwidth, bandwidth / 2)
    channel = filter.fir_filter_ccf(decimation, taps)
    magnitude = blocks.complex_to_mag()
    sink = blocks.null_sink(gr.sizeof_float)
    top.connect(source, rotator, channel, magnitude, sink)
    top.run()


if __name__ == "__main__":
    main()
