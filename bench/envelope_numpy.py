"""The envelope figures of a cf32 recording as a numpy script would compute them: the
carrier moved to 0 Hz, an FFT low-pass to the band, decimation, then E-MAX, E-CAR, E-MIN.
The bench times it beside tovrix measure on the same file.

    python3 envelope_numpy.py FILE RATE CARRIER_HZ [BANDWIDTH_HZ]
"""
import sys

import numpy as np


def main():
    path, rate, carrier = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    bandwidth = float(sys.argv[4]) if len(sys.argv) > 4 else 10e3
    chunk = 1 << 22
    factor = max(1, int(rate // (4 * bandwidth)))
    e_max, e_min, total, count, start = 0.0, np.inf, 0.0, 0, 0
    with open(path, "rb") as f:
        while True:
            x = np.fromfile(f, dtype=np.complex64, count=chunk)
            if x.size == 0:
                break
            n = np.arange(start, start + x.size)
            x = x * np.exp(-2j * np.pi * carrier / rate * n).astype(np.complex64)
            spectrum = np.fft.fft(x)
            hz = np.fft.fftfreq(x.size, 1 / rate)
            spectrum[np.abs(hz) > bandwidth] = 0
            envelope = np.abs(np.fft.ifft(spectrum))[::factor]
            e_max = max(e_max, float(envelope.max()))
            e_min = min(e_min, float(envelope.min()))
            total += float(envelope.sum())
            count += envelope.size
            start += x.size
    e_car = total / count
    print(f"e_max {e_max:.4f} e_car {e_car:.4f} e_min {e_min:.4f} "
          f"positive {(e_max - e_car) / e_car * 100:.2f} negative {(e_car - e_min) / e_car * 100:.2f}")


main()
