"""Speed of the diagnostic filters against SciPy, measured in one run.

usage: PYTHONPATH=build/python /usr/bin/python3 python/bench/diagnostic_peers.py [--seconds S] [--rounds N]

The same samples (S seconds of 8 leads at 500 Hz, int16) through each of
the library's diagnostic filters (ecgdsp.filter_record, whole records, the
GIL released) and through SciPy's nearest equivalent on float64 arrays
(converted once, outside the timing): sosfiltfilt for the forward-backward
Butterworth sections, filtfilt with iirnotch for the second-order notch,
oaconvolve (FFT) and lfilter for the linear-phase forms, each with a kernel
of the length of the library's whole linear-phase filter (the moving-sum
high-pass and notch and the low-pass convolved; the FFT's time depends on
the length, not on the values). Rounds alternate between the two, three
calls of each a round, the fastest call kept; the figure is M samples/s
(every channel counted) and the ratio ecgdsp / SciPy.
"""

import argparse
import math
import sys
from pathlib import Path

import numpy as np
import scipy.signal as ss

import ecgdsp

sys.path.insert(0, str(Path(__file__).resolve().parent))
from measure import best  # noqa: E402

FS, CH = 500, 8


def hamming_lowpass(edge, seconds=0.2):
    n = int(FS * seconds) | 1
    return ecgdsp.lowpass_taps(n, min(0.5, (edge + 10) / FS))


def boxcar_length(hz, rate=FS):
    """The library's moving-sum high-pass length (dsp/boxcar_highpass.cpp)."""
    x = hz / rate
    for n in range(3, 52002, 2):
        h = math.sin(math.pi * x * n) / (n * math.sin(math.pi * x))
        if 1 - h ** 3 >= 0.75:
            return n
    raise ValueError(hz)


def linear_length(hp, notch, lp_taps):
    """Taps of the whole linear-phase filter: high-pass, notch, low-pass."""
    n = lp_taps
    if hp:
        n += 3 * boxcar_length(hp) - 3
    if notch:
        n += 3 * (int(FS * 0.3) | 1) - 3
    return n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--rounds", type=int, default=7)
    a = ap.parse_args()
    n = int(a.seconds * FS)
    x = np.random.default_rng(1).integers(-3000, 3000, size=(n, CH)).astype(np.int16)
    xf = x.astype(np.float64)
    notch_sos = ss.butter(2, [48.75, 51.25], "bandstop", fs=FS, output="sos")
    hp067 = ss.butter(2, 0.67, "highpass", fs=FS, output="sos")
    hp05 = ss.butter(2, 0.5, "highpass", fs=FS, output="sos")
    hp005 = ss.butter(2, 0.05, "highpass", fs=FS, output="sos")
    b_notch, a_notch = ss.iirnotch(50, 50 / 3.1, FS)
    lp150 = hamming_lowpass(150)
    lp40 = hamming_lowpass(40)

    def kernel(n):
        return (np.hanning(n + 2)[1:-1] / np.hanning(n + 2).sum())[:, None]

    monitoring = kernel(linear_length(0.5, 50, len(lp40)))
    diagnostic = kernel(linear_length(0.05, 0, len(lp150)))
    notch_fir = kernel(linear_length(0, 50, 1))

    def ours(**kw):
        return lambda: ecgdsp.filter_record(x, FS, **kw)

    cases = [
        ("zero-phase notch 50 Hz", ours(lp=0, baseline=False, notch=50, zero_phase=True),
         "sosfiltfilt, 4th-order band-stop", lambda: ss.sosfiltfilt(notch_sos, xf, axis=0)),
        ("zero-phase notch 50 Hz", ours(lp=0, baseline=False, notch=50, zero_phase=True),
         "filtfilt(iirnotch)", lambda: ss.filtfilt(b_notch, a_notch, xf, axis=0)),
        ("zero-phase high-pass 0.67 Hz", ours(lp=0, hp=0.67, zero_phase=True),
         "sosfiltfilt, 2nd-order high-pass", lambda: ss.sosfiltfilt(hp067, xf, axis=0)),
        ("preset diagnostic, zero phase", ours(preset="diagnostic", zero_phase=True),
         "sosfiltfilt + oaconvolve 101 taps",
         lambda: ss.oaconvolve(ss.sosfiltfilt(hp005, xf, axis=0), lp150[:, None], mode="same", axes=0)),
        ("preset monitoring, zero phase", ours(preset="monitoring", zero_phase=True),
         "sosfiltfilt x2 + oaconvolve 101 taps",
         lambda: ss.oaconvolve(ss.sosfiltfilt(notch_sos, ss.sosfiltfilt(hp05, xf, axis=0), axis=0),
                               lp40[:, None], mode="same", axes=0)),
        ("linear-phase notch 50 Hz", ours(lp=0, baseline=False, notch=50),
         f"oaconvolve {len(notch_fir)} taps", lambda: ss.oaconvolve(xf, notch_fir, mode="same", axes=0)),
        ("linear-phase notch 50 Hz", ours(lp=0, baseline=False, notch=50),
         "lfilter(iirnotch)", lambda: ss.lfilter(b_notch, a_notch, xf, axis=0)),
        ("preset diagnostic, linear phase", ours(preset="diagnostic"),
         f"oaconvolve {len(diagnostic)} taps", lambda: ss.oaconvolve(xf, diagnostic, mode="same", axes=0)),
        ("preset monitoring, linear phase", ours(preset="monitoring"),
         f"oaconvolve {len(monitoring)} taps", lambda: ss.oaconvolve(xf, monitoring, mode="same", axes=0)),
        ("preset monitoring, linear phase", ours(preset="monitoring"),
         f"lfilter {len(monitoring)} taps", lambda: ss.lfilter(monitoring[:, 0], 1.0, xf, axis=0)),
    ]
    print(f"{a.seconds:g} s of {CH} leads at {FS} Hz, best of {a.rounds} alternating rounds")
    print(f"{'ecgdsp':34s} {'M/s':>7s}   {'SciPy':36s} {'M/s':>7s}  ratio")
    sys.stdout.flush()
    for ours_name, ours, theirs_name, theirs in cases:
        t_ours = t_theirs = float("inf")
        for _ in range(a.rounds):
            t_ours = min(t_ours, best(ours, 3))
            t_theirs = min(t_theirs, best(theirs, 3))
        mo, mt = x.size / t_ours / 1e6, x.size / t_theirs / 1e6
        print(f"{ours_name:34s} {mo:7.1f}   {theirs_name:36s} {mt:7.1f}  {mo / mt:5.2f}x")


if __name__ == "__main__":
    main()
