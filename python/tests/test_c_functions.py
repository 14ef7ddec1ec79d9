"""The package against the C functions of the shared library, called
through ctypes on the same samples."""

import numpy as np
import pytest

import ecgdsp
from support import noise, shared_library

FILTER_CASES = [
    # frames, channels, fs, lp, hp, fir seconds, zero (None: baseline off)
    (5000, 2, 360, 40.0, 0.5, 0.2, [1024.0, 1024.0]),
    (3000, 8, 500, 40.0, 0.5, 0.2, [0, 12.5, -40, 100, -3, 7.25, 1024, -512]),
    (2000, 3, 1000, 100.0, 1.0, 0.05, None),
    (999, 1, 250, 30.0, 0.05, 0.3, [-17.25]),
    (10, 4, 500, 40.0, 0.5, 0.2, [0.0] * 4),  # shorter than the FIR's delay
    (4000, 2, 360, 0.0, 0.5, 0.2, [5.0, -5.0]),  # baseline stage alone
]


@pytest.mark.parametrize("frames, channels, fs, lp, hp, seconds, zero", FILTER_CASES)
def test_filter_record_gives_fidall_bytes(frames, channels, fs, lp, hp, seconds, zero):
    c = shared_library()
    x = noise(frames, channels, seed=frames + channels, offset=300)
    before = x.copy()
    y = ecgdsp.filter_record(x, fs, lp, hp, seconds, zero=0.0 if zero is None else zero, baseline=zero is not None)
    np.testing.assert_array_equal(y, c.fid_all(x, fs, lp, hp, seconds, zero))
    np.testing.assert_array_equal(x, before)


def test_strided_input_and_out_give_the_same_bytes():
    c = shared_library()
    wide = noise(6000, 4, seed=7)
    x = wide[::2, 1:3]  # neither row nor column contiguous
    expected = c.fid_all(np.ascontiguousarray(x), 360, 40.0, 0.5, 0.2, [0.0, 0.0])
    np.testing.assert_array_equal(ecgdsp.filter_record(x, 360), expected)
    out = np.empty(x.shape, np.int16)
    assert ecgdsp.filter_record(x, 360, out=out) is out
    np.testing.assert_array_equal(out, expected)
    in_place = np.ascontiguousarray(x)
    ecgdsp.filter_record(in_place, 360, out=in_place)
    np.testing.assert_array_equal(in_place, expected)


@pytest.mark.parametrize("zero, filtered", [([0, 12.5, -40, 100, -3, 7.25, 1024, -512], False), (None, False),
                                            (None, True)])
def test_pack_gives_the_bytes_compress_ecg_packets_stores(zero, filtered):
    c = shared_library()
    block = noise(1200, 8, seed=3)
    expected = c.compress(block, 500, 40.0, 0.5, zero, "IntelFilter" if filtered else "")
    got = ecgdsp.pack(block, 500, 40.0, 0.5, zero=0.0 if zero is None else zero, filtered=filtered,
                      baseline=zero is not None)
    assert got == expected


def blocks_of(x, sizes):
    out, at = [], 0
    for n in sizes:
        out.append(x[at:at + n])
        at += n
    return out


STREAM_CASES = [
    # fs, channels, fir seconds, mode, lowpass, baseline, block frames
    (360, 2, 0.2, 0, True, True, [400, 72, 72, 500, 1, 300]),
    (500, 4, 0.1, 0, True, False, [250, 250, 1000]),
    (500, 4, 0.1, 0, False, True, [250, 17, 600]),
    (250, 3, 0.3, 1, False, False, [700, 100, 100]),
    (1000, 1, 0.05, 0, True, True, [100, 3000]),  # priming takes the whole first block
]


@pytest.mark.parametrize("fs, channels, seconds, mode, lowpass, baseline, sizes", STREAM_CASES)
def test_stream_filter_gives_what_set_data_writes(fs, channels, seconds, mode, lowpass, baseline, sizes):
    c = shared_library()
    x = noise(sum(sizes), channels, seed=fs + channels, offset=200)
    zero = [10.0 * k for k in range(channels)]
    blocks = blocks_of(x, sizes)
    f = ecgdsp.StreamFilter(fs, channels, 40.0, 0.5, seconds, zero, mode)
    got = np.concatenate([f.process(b, lowpass=lowpass, baseline=baseline) for b in blocks])
    expected = c.stream(blocks, fs, channels, 40.0, 0.5, seconds, zero, mode, int(lowpass), int(baseline))
    np.testing.assert_array_equal(got, expected)


def test_interleaved_stream_filters_equal_separate_runs():
    a_in, b_in = noise(3000, 2, seed=1), noise(3000, 3, seed=2)
    sizes = [500, 250, 1000, 1250]

    def run(f, x):
        return [f.process(b) for b in blocks_of(x, sizes)]

    alone_a = run(ecgdsp.StreamFilter(360, 2, zero=[3, 4]), a_in)
    alone_b = run(ecgdsp.StreamFilter(500, 3, lp=30, hp=1.0), b_in)
    fa, fb = ecgdsp.StreamFilter(360, 2, zero=[3, 4]), ecgdsp.StreamFilter(500, 3, lp=30, hp=1.0)
    for i, (ba, bb) in enumerate(zip(blocks_of(a_in, sizes), blocks_of(b_in, sizes))):
        np.testing.assert_array_equal(fa.process(ba), alone_a[i])
        np.testing.assert_array_equal(fb.process(bb), alone_b[i])


def test_stream_filters_leave_the_process_wide_bank_alone():
    c = shared_library()
    x, other_x = noise(2000, 2, seed=5), noise(900, 2, seed=6)
    blocks = blocks_of(x, [600, 700, 700])
    expected = c.stream(blocks, 360, 2, 40.0, 0.5, 0.2, [0.0, 0.0], 0, 1, 1)
    # A stream filter of other parameters set up and run between the C
    # bank's blocks.
    others = []

    def other_filter():
        others.append(ecgdsp.StreamFilter(500, 2, lp=20, hp=2.0))
        others[-1].process(other_x)

    np.testing.assert_array_equal(c.stream(blocks, 360, 2, 40.0, 0.5, 0.2, [0.0, 0.0], 0, 1, 1, other_filter),
                                  expected)
