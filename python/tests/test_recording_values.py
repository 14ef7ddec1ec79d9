"""What a Recording holds beyond 16-bit samples: wide values as int32, gaps
and NaN, datetimes, physical input, packing a Recording, every rate of an
EDF file."""

import datetime
import pickle
import warnings

import numpy as np
import pytest

import ecgdsp
from support import SHARED_DATA, need, shared_record


def _wfdb(tmp_path, header, signal_bytes, name="w"):
    (tmp_path / f"{name}.hea").write_text(header)
    (tmp_path / f"{name}.dat").write_bytes(signal_bytes)
    return tmp_path / name


def _format24(values):
    return b"".join(int(v & 0xFFFFFF).to_bytes(3, "little") for v in values)


def test_24_bit_values_are_int32_with_their_gaps(tmp_path):
    # two signals in format 24; -32768 is a value there, -8388608 the gap
    frames = [(100000, -5), (-32768, 7), (-8388608, 8388607), (3, -8388608)]
    path = _wfdb(tmp_path, "w 2 250 4\nw.dat 24 1000(10)/uV 24 0 0 0 0 A\nw.dat 24 2000/mV 24 0 0 0 0 B\n",
                 _format24([v for f in frames for v in f]))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ecgdsp.EcgdspWarning)  # checksums not given, the 16-bit shift
        rec = ecgdsp.read(path)
    assert rec.samples.dtype == np.int32 and not rec.samples.flags.writeable
    expected = np.array(frames, np.int64)
    expected[expected == -8388608] = np.iinfo(np.int32).min
    np.testing.assert_array_equal(rec.samples, expected)
    assert rec.gaps.tolist() == [[False, False], [False, False], [True, False], [False, True]]
    assert rec.gain == [1000.0 * 1000, 2000.0] and rec.baseline == [10, 0] and rec.units == ["uV", "mV"]
    v = rec.physical()
    np.testing.assert_allclose(v[:, 0], [(100000 - 10) / 1000, (-32768 - 10) / 1000, np.nan, (3 - 10) / 1000])
    np.testing.assert_allclose(v[:, 1], [-5 / 2000, 7 / 2000, 8388607 / 2000, np.nan])
    back = pickle.loads(pickle.dumps(rec))
    np.testing.assert_array_equal(back.samples, rec.samples)
    assert back.samples.dtype == np.int32 and back.gain == rec.gain
    ecgdsp.write(rec, tmp_path / "again")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ecgdsp.EcgdspWarning)
        again = ecgdsp.read(tmp_path / "again")
    np.testing.assert_array_equal(again.samples, rec.samples)
    # the 16-bit samples the library takes: shifted by 8 bits
    assert ecgdsp.filter_record(rec, baseline=False).samples.dtype == np.int16


def test_16_bit_values_stay_int16_and_their_gaps_are_nan(tmp_path):
    values = np.array([[5, -32768], [-32767, 9]], "<i2")
    path = _wfdb(tmp_path, "s 2 100 2\ns.dat 16 200 16 0 0 0 0 A\ns.dat 16 200 16 0 0 0 0 B\n", values.tobytes(), "s")
    rec = ecgdsp.read(path, quiet=True)
    assert rec.samples.dtype == np.int16
    assert rec.gaps.tolist() == [[False, True], [False, False]]
    np.testing.assert_allclose(rec.physical(), [[0.025, np.nan], [-32767 / 200, 0.045]])
    rec.samples = np.zeros((3, 2), np.int16)
    assert not rec.gaps.any()


@pytest.mark.parametrize("record_line, expected", [
    ("d 1 250 3 10:00:00.5 01/02/2020",
     ["2020-02-01T10:00:00.500", "2020-02-01T10:00:00.504", "2020-02-01T10:00:00.508"]),
    ("d 1 62.4725 3 23:59:59.99 31/12/2026",
     ["2026-12-31T23:59:59.990", "2027-01-01T00:00:00.006007", "2027-01-01T00:00:00.022014"]),
])
def test_datetimes_are_the_start_plus_each_frames_time(tmp_path, record_line, expected):
    path = _wfdb(tmp_path, record_line + "\nd.dat 16 200 16 0 0 0 0 A\n", np.zeros(3, "<i2").tobytes(), "d")
    times = ecgdsp.read(path, quiet=True).datetimes()
    assert times.dtype == np.dtype("datetime64[us]")
    assert times.tolist() == [datetime.datetime.fromisoformat(t) for t in expected]


@pytest.mark.parametrize("record_line, text", [
    ("d 1 250 3", "start is not known"),
    ("d 1 250 3 10:00:00", "start date is not known .* 10:00:00"),
])
def test_datetimes_without_a_start_date_say_what_is_missing(tmp_path, record_line, text):
    path = _wfdb(tmp_path, record_line + "\nd.dat 16 200 16 0 0 0 0 A\n", np.zeros(3, "<i2").tobytes(), "d")
    with pytest.raises(ValueError, match=text):
        ecgdsp.read(path, quiet=True).datetimes()


def test_from_physical_rounds_to_the_nearest_adc_value_and_refuses_overflow():
    values = np.array([[0.0025, 10.0], [-0.0025, -10.0], [0.0074, np.nan], [163.835, 0.0]])
    rec = ecgdsp.from_physical(values, 250, gain=[200, 1000], adc_zero=[0, 100], units=["mV", "uV"],
                               leads=["I", "II"])
    # halves away from zero; 1000 ADC units per mV is 1 per uV
    np.testing.assert_array_equal(rec.samples, [[1, 110], [-1, 90], [1, -32768], [32767, 100]])
    assert rec.gaps[:, 1].tolist() == [False, False, True, False]
    ok = ~np.isnan(values)
    assert np.all(np.abs(rec.physical()[ok] - values[ok]) <= 0.5 / np.array([200, 1])[np.nonzero(ok)[1]])
    for bad, where in [(163.84, "frame 0"), (np.inf, "frame 0"), (-163.84, "frame 0")]:
        with pytest.raises(ValueError, match=f"lead 'lead 1' at {where}.*outside -32767 .. 32767"):
            ecgdsp.from_physical(np.array([[bad]]), 250)
    with pytest.raises(ValueError, match="2-D"):
        ecgdsp.from_physical(np.zeros(3), 250)
    with pytest.raises(TypeError, match="numbers"):
        ecgdsp.from_physical(np.array([["a"]]), 250)


def test_pack_takes_a_recording_with_its_rate_and_adc_zeros():
    rng = np.random.default_rng(3)
    samples = (rng.integers(-300, 300, size=(2000, 8)) + 1024).astype(np.int16)
    rec = ecgdsp.Recording(samples, 360, adc_zero=1024)
    assert ecgdsp.pack(rec) == ecgdsp.pack(samples, 360, zero=[1024] * 8)
    assert ecgdsp.pack(rec) != ecgdsp.pack(samples, 360)
    assert ecgdsp.pack(rec, zero=0.0) == ecgdsp.pack(samples, 360)  # a zero given is taken
    with pytest.raises(ValueError, match="differs from the Recording's 360 Hz"):
        ecgdsp.pack(rec, 500)
    with pytest.raises(TypeError, match="needs fs"):
        ecgdsp.pack(samples)


def test_all_rates_gives_every_signal_of_an_edf_file_by_rate():
    path = shared_record("test01_00s") + ".edf"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ecgdsp.EcgdspWarning)
        ecg, resp = ecgdsp.read(path, all_rates=True, start=10, stop=100)
        alone = ecgdsp.read(path, leads=["Resp"])
    assert (ecg.fs, ecg.leads, ecg.frames) == (500, ["ECG 1", "ECG 2", "ECG 3", "ECG 4"], 90)
    assert (resp.fs, resp.leads) == (25, ["Resp"])
    np.testing.assert_array_equal(resp.samples, alone.samples[10:100])
    assert [r.frames for r in ecgdsp.read(shared_record("100"), all_rates=True, stop=10)] == [10]
    with pytest.raises(ValueError, match="no leads"):
        ecgdsp.read(path, leads=["Resp"], all_rates=True)


def test_all_rates_gives_a_wfdb_records_signals_by_samples_per_frame():
    path = SHARED_DATA / "wfdb" / "mixedsignals"
    need(path.with_suffix(".hea").exists(), f"record {path}")
    recs = ecgdsp.read(path, all_rates=True, quiet=True, stop=4000)
    assert [(r.leads, r.frames) for r in recs] == [
        (["II", "III", "V"], 4000), (["ABP", "Pleth"], 4000), (["Resp"], 4000)]
    assert [r.fs for r in recs] == [250, 125, 62]
    for rec, leads in zip(recs, (["II", "III", "V"], ["ABP", "Pleth"], ["Resp"])):
        np.testing.assert_array_equal(rec.samples, ecgdsp.read(path, leads=leads, quiet=True).samples[:4000])
