"""The package's outputs against the bytes pinned by the C++ tests."""

import numpy as np
import pytest

import ecgdsp
from support import PINS, encoded, fnv1a64, le_bytes, pin_lines, shared_record, wavelet_input

# The zero levels of the pinned unmarked records, one per channel.
RECORD_ZERO = [0, 12.5, -40, 100, -3, 7.25, 1024, -512]


def pack_variant(block, fs, variant):
    """The three ways a record reaches the packer, as the pins name them."""
    if variant == "marked":
        return ecgdsp.pack(block, fs, filtered=True)
    if variant == "unmarked":
        return ecgdsp.pack(block, fs, 40.0, 0.5, zero=RECORD_ZERO)
    return ecgdsp.pack(block, fs, 40.0, 0.5, baseline=False)


def check_block(pins, key, block, fs):
    for variant in ("marked", "unmarked", "unmarked-nozero"):
        packed = pack_variant(block, fs, variant)
        assert encoded(packed) == pins[f"{key} {variant} packed"], variant
        assert encoded(ecgdsp.unpack(packed)) == pins[f"{key} {variant} restored"], variant


def repeated(values, nbytes):
    """The input repeated to nbytes bytes as eight-channel frames."""
    n = (nbytes + 1) // 2
    return values[np.arange(n) % values.size].reshape(-1, 8)


@pytest.mark.parametrize("nbytes", [16, 64, 80, 1024, 1600, 16000, 16384, 80000])
def test_synthetic_records_pack_and_restore_to_their_pins(nbytes):
    check_block(pin_lines("record_pins.txt"), f"synthetic B={nbytes}", repeated(wavelet_input(), nbytes), 500)


def eight_channels(samples):
    """Channel c of an eight-channel block carries lead c mod leads."""
    return samples[:, np.arange(8) % samples.shape[1]]


@pytest.mark.parametrize("name, adc_zero, blocks", [
    ("100", 1024, [1024, 1600, 16 * 4 * 360, "whole"]),
    ("test01_00s", 0, [1024, 1600, 16 * 4 * 500, "whole"]),
])
def test_real_records_pack_and_restore_to_their_pins(name, adc_zero, blocks):
    rec = ecgdsp.read(shared_record(name))
    whole = eight_channels(rec.samples.astype(np.int32) - adc_zero).astype(np.int16)
    pins = pin_lines("record_pins_real.txt")
    for b in blocks:
        block = whole if b == "whole" else whole[: b // 16]
        check_block(pins, f"record {name} " + ("whole" if b == "whole" else f"B={b}"), block, rec.fs)


@pytest.mark.parametrize("case, name, lp, hp, seconds, baseline", [
    ("100_lp40_hp0.5_0.2", "100", 40, 0.5, 0.2, True),
    ("100_lp40_0.2", "100", 40, 0.5, 0.2, False),
    ("100_hp0.5", "100", 0, 0.5, 0.2, True),
    ("100_lp25_hp1_0.5", "100", 25, 1.0, 0.5, True),
    ("test01_00s_lp40_hp0.5_0.2", "test01_00s", 40, 0.5, 0.2, True),
    ("test01_00s_lp100_hp0.05_0.05", "test01_00s", 100, 0.05, 0.05, True),
    ("test01_00s_lp40_0.3", "test01_00s", 40, 0.5, 0.3, False),
])
def test_filter_record_gives_the_pinned_fidall_output(case, name, lp, hp, seconds, baseline):
    rec = ecgdsp.read(shared_record(name))
    y = ecgdsp.filter_record(rec.samples, rec.fs, lp, hp, seconds, zero=rec.adc_zero, baseline=baseline)
    count, value = pin_lines("filter_records.txt")[f"FIdAll/{case}"].split(" ", 1)
    assert y.size == int(count)
    assert value == "fnv1a64:" + fnv1a64(le_bytes(y))


def test_lowpass_taps_match_the_windowed_sinc_reference():
    for path in sorted(PINS.glob("firwin_*.txt")):
        _, n, fc = path.stem.split("_")
        reference = np.array(path.read_text().split(), dtype=float)
        np.testing.assert_allclose(ecgdsp.lowpass_taps(int(n), float(fc)), reference, rtol=1e-12, atol=1e-15)
