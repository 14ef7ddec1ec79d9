"""A Recording with gaps through filter_record and StreamFilter: the gaps stay
gaps, each stretch between them is filtered on its own, as ecgtool filters
it."""

import subprocess

import numpy as np
import pytest

import ecgdsp
from support import SHARED_DATA, ecgtool, need

FS = 500


def gapped_recording():
    rng = np.random.default_rng(7)
    t = np.arange(4 * FS) / FS
    values = np.stack([np.sin(2 * np.pi * 1.3 * t), 0.5 * np.cos(2 * np.pi * 7 * t)], axis=1)
    values = values + 0.05 * rng.standard_normal(values.shape) + 0.3
    values[700:900, 0] = np.nan   # a gap inside lead I
    values[1200:1203, 0] = np.nan  # and a stretch of 3 samples after it
    values[1206:1300, 0] = np.nan
    values[:10, 1] = np.nan        # lead II starts missing and ends missing
    values[-40:, 1] = np.nan
    return ecgdsp.from_physical(values, FS, gain=[200.0, 400.0], adc_zero=[25, -40], leads=["I", "II"], name="g")


# (filter_record's keywords, ecgtool filter's options)
SETTINGS = [({}, []),
            ({"lp": 25.0, "hp": 1.0, "fir_seconds": 0.1}, ["--lp", "25", "--hp", "1", "--length", "0.1"]),
            ({"baseline": False}, ["--no-hp"]),
            ({"preset": "diagnostic"}, ["--preset", "diagnostic"]),
            ({"preset": "monitoring", "notch": 60}, ["--preset", "monitoring", "--notch", "60"])]


def ecgtool_filter(tmp_path, record, options):
    subprocess.run([ecgtool(), "filter", str(record), "-o", str(tmp_path / "tool"), *options, "-q"], check=True,
                   capture_output=True)
    return ecgdsp.read(tmp_path / "tool", quiet=True)


@pytest.mark.parametrize("keywords, options", SETTINGS)
def test_gaps_stay_gaps_as_ecgtool_filter_keeps_them(tmp_path, keywords, options):
    rec = gapped_recording()
    ecgdsp.write(rec, tmp_path / "in")
    assert np.array_equal(ecgdsp.read(tmp_path / "in", quiet=True).samples, rec.samples)
    tool = ecgtool_filter(tmp_path, tmp_path / "in", options)
    got = ecgdsp.filter_record(rec, **keywords)
    assert np.array_equal(got.gaps, rec.gaps) and np.array_equal(tool.gaps, rec.gaps)
    np.testing.assert_array_equal(got.samples, tool.samples)
    # Every stretch is a record of its own: no gap value reaches it.
    zero = keywords.get("zero", rec.adc_zero)
    for lead, first, end in [(0, 0, 700), (0, 900, 1200), (0, 1203, 1206), (0, 1300, FS * 4), (1, 10, FS * 4 - 40)]:
        alone = ecgdsp.filter_record(np.ascontiguousarray(rec.samples[first:end, lead:lead + 1]), fs=FS,
                                     zero=zero[lead], **keywords)
        np.testing.assert_array_equal(got.samples[first:end, lead], alone[:, 0], err_msg=f"{lead} {first}")
    # out receives the same; the input is left as it was.
    before = rec.samples.copy()
    out = np.empty_like(before)
    ecgdsp.filter_record(rec, out=out, **keywords)
    np.testing.assert_array_equal(out, got.samples)
    np.testing.assert_array_equal(rec.samples, before)


def test_without_gaps_a_recording_filters_as_its_array():
    values = np.nan_to_num(gapped_recording().physical(), nan=0.2)
    rec = ecgdsp.from_physical(values, FS, gain=[200.0, 400.0], adc_zero=[25, -40])
    assert not rec.gaps.any()
    for keywords, _ in SETTINGS:
        np.testing.assert_array_equal(ecgdsp.filter_record(rec, **keywords).samples,
                                      ecgdsp.filter_record(rec.samples, fs=FS, zero=rec.adc_zero, **keywords))
    # An array's -32768 is a value: filtered across, as before.
    gapped = gapped_recording()
    smeared = ecgdsp.filter_record(gapped.samples, fs=FS, zero=gapped.adc_zero)
    assert not np.array_equal(smeared, ecgdsp.filter_record(gapped).samples)


def test_the_shared_record_filters_as_ecgtool_filter_does(tmp_path):
    record = SHARED_DATA / "wfdb" / "multi-segment" / "s25047" / "s25047-2704-05-04-10-44"
    need(record.with_suffix(".hea").exists(), f"recording {record}")
    rec = ecgdsp.read(record, quiet=True)
    assert rec.gaps.any() and not rec.gaps.all()
    got = ecgdsp.filter_record(rec)
    tool = ecgtool_filter(tmp_path, record, [])
    assert np.array_equal(got.gaps, rec.gaps)
    np.testing.assert_array_equal(got.samples, tool.samples)


def test_stream_filter_refuses_a_recording_with_gaps():
    rec = gapped_recording()
    with pytest.raises(ValueError, match=r"recording 'g' has gaps \(the first at frame 0 \(0 s\), II\).*"
                                         r"filter_record or ecgtool stream"):
        ecgdsp.StreamFilter(FS, 2).process(rec)
    whole = ecgdsp.from_physical(np.nan_to_num(rec.physical(), nan=0.1), FS, gain=[200.0, 400.0])
    np.testing.assert_array_equal(ecgdsp.StreamFilter(FS, 2).process(whole),
                                  ecgdsp.StreamFilter(FS, 2).process(whole.samples))
    with pytest.raises(ValueError, match="block must have 3 channels, not 2"):
        ecgdsp.StreamFilter(FS, 3).process(whole)
