"""A Recording as users of other ECG readers expect it: wfdb-python's names,
one way to say "no baseline stage", and no silent wrong results."""

import warnings

import numpy as np
import pytest

import ecgdsp
from support import noise, shared_record


def offset_recording():
    # Noise about each lead's ADC zero, as a file's samples sit.
    zeros = np.array([1024, 1000])
    x = (np.random.default_rng(7).integers(-200, 200, size=(3600, 2)) + zeros).astype(np.int16)
    return ecgdsp.Recording(x, 360, leads=["MLII", "V5"], adc_zero=zeros.tolist(), name="offset")


def test_adc_zero_is_the_name_and_zero_warns_as_its_old_one():
    rec = offset_recording()
    assert rec.adc_zero == [1024, 1000]
    with pytest.warns(DeprecationWarning, match="Recording.zero is deprecated; use Recording.adc_zero"):
        assert rec.zero == rec.adc_zero
    with pytest.warns(DeprecationWarning, match=r"Recording\(zero=...\) is deprecated; use adc_zero="):
        old = ecgdsp.Recording(rec.samples, 360, zero=[1024, 1000])
    assert old.adc_zero == [1024, 1000]
    with pytest.raises(TypeError, match="adc_zero or zero"), warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        ecgdsp.Recording(rec.samples, 360, adc_zero=0, zero=0)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert ecgdsp.Recording(rec.samples, 360).adc_zero == [0, 0]


def test_baseline_false_is_the_one_spelling_and_zero_none_its_deprecated_alias():
    x = noise(2000, 8, seed=11, offset=300)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        low_pass = ecgdsp.filter_record(x, 500, baseline=False)
        packed = ecgdsp.pack(x, 500, baseline=False)
        stream = ecgdsp.StreamFilter(500, 8, baseline=False).process(x)
    # The baseline stage is what baseline=False leaves out.
    assert not np.array_equal(low_pass, ecgdsp.filter_record(x, 500))
    assert packed != ecgdsp.pack(x, 500)
    assert np.array_equal(stream, ecgdsp.StreamFilter(500, 8).process(x, baseline=False))
    with pytest.warns(DeprecationWarning, match="zero=None for no baseline stage is deprecated; use baseline=False"):
        assert ecgdsp.pack(x, 500, zero=None) == packed
    with pytest.warns(DeprecationWarning, match="use baseline=False"):
        assert np.array_equal(ecgdsp.StreamFilter(500, 8, zero=None).process(x), stream)
    with pytest.raises(ValueError, match="not with baseline=False"):
        ecgdsp.StreamFilter(500, 8, mode=1, baseline=False)


def test_filter_record_takes_a_recording_with_its_adc_zeros():
    rec = offset_recording()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        out = ecgdsp.filter_record(rec, lp=40)
    assert isinstance(out, ecgdsp.Recording)
    assert (out.name, out.fs, out.leads, out.adc_zero) == (rec.name, rec.fs, rec.leads, rec.adc_zero)
    np.testing.assert_array_equal(out.samples, ecgdsp.filter_record(rec.samples, 360, lp=40, zero=rec.adc_zero))
    # The baseline sits at each lead's ADC zero, not at 0 (-5 mV).
    settled = out.samples[1800:]
    np.testing.assert_allclose(np.median(settled, axis=0), rec.adc_zero, atol=20)
    # An array has no zeros of its own: 0, as before.
    assert np.all(np.abs(np.median(ecgdsp.filter_record(rec.samples, 360)[1800:], axis=0)) < 100)
    # Zero levels given win over the recording's.
    np.testing.assert_array_equal(ecgdsp.filter_record(rec, zero=0).samples, ecgdsp.filter_record(rec.samples, 360))


def test_record_100_filtered_as_a_recording_keeps_its_baseline_at_0_mv():
    rec = ecgdsp.read(shared_record("100"))
    out = ecgdsp.filter_record(rec)
    mv = (out.samples[3600:36000].astype(float) - rec.adc_zero) / rec.gain
    assert np.all(np.abs(np.median(mv, axis=0)) < 0.2)


@pytest.mark.parametrize("call", [
    lambda x: ecgdsp.filter_record(x, 500),
    lambda x: ecgdsp.filter_record(x, 500, baseline=False),
    lambda x: ecgdsp.prd(x, x),
    lambda x: ecgdsp.Recording(x, 500),
])
def test_a_channels_by_frames_array_is_refused_with_the_layout(call):
    mne_layout = np.zeros((2, 5000), np.int16)
    with pytest.raises(ValueError, match=r"shape \(2, 5000\) has 5000 channels, more than 64: samples are laid out "
                                         r"\(frames, channels\); pass x.T"):
        call(mne_layout)
    call(np.zeros((5000, 64), np.int16))  # 64 channels are fine


def test_filter_record_checks_what_a_recording_brings():
    rec = offset_recording()
    with pytest.raises(ValueError, match="fs 500 is not the recording's 360 Hz"):
        ecgdsp.filter_record(rec, 500)
    assert ecgdsp.filter_record(rec, 360).fs == 360
    with pytest.raises(TypeError, match="needs fs for an array"):
        ecgdsp.filter_record(rec.samples)


def test_physical_values_and_time_are_wfdb_pythons():
    rec = ecgdsp.Recording(np.array([[1024, 0], [1224, 100], [824, -32768]], np.int16), 250,
                           gain=[200, 1000], adc_zero=[1024, 0], units=["mV", "uV"])
    v = rec.physical()
    assert v.dtype == np.float64 and v.shape == (3, 2)
    np.testing.assert_array_equal(v[:, 0], [0.0, 1.0, -1.0])
    # 1000 ADC units per mV: 1 per uV; -32768 is a gap
    np.testing.assert_allclose(v[:, 1], [0.0, 100.0, np.nan])
    assert rec.gaps.tolist() == [[False, False], [False, False], [False, True]]
    assert rec.physical("float32").dtype == np.float32
    with pytest.raises(ValueError, match="dtype must be float64 or float32"):
        rec.physical("int16")
    np.testing.assert_array_equal(rec.time, [0.0, 0.004, 0.008])


def test_record_100_gives_its_comments_physical_values_and_repr():
    rec = ecgdsp.read(shared_record("100"), stop=3600)
    assert rec.comments == ["unnecessary comment", "69 M 1085 1629 x1", "Aldomet, Inderal"]
    np.testing.assert_allclose(rec.physical()[0], [-0.145, -0.065])
    assert repr(rec) == "<ecgdsp.Recording '100': 3600 frames at 360 Hz, 2 leads (MLII, V5)>"


def test_a_recording_pickles_with_everything_it_holds():
    import pickle

    rec = ecgdsp.read(shared_record("100"), start=1000, stop=20000)
    back = pickle.loads(pickle.dumps(rec))
    np.testing.assert_array_equal(back.samples, rec.samples)
    for field in ("name", "fs", "leads", "gain", "adc_zero", "baseline", "units", "start", "comments"):
        assert getattr(back, field) == getattr(rec, field), field
    assert back.annotations.keys() == rec.annotations.keys()
    for k, a in rec.annotations.items():
        for field in a.dtype.names:
            np.testing.assert_array_equal(back.annotations[k][field], a[field])
    with pytest.raises(ValueError, match="not a pickled Recording"):
        ecgdsp.Recording.__new__(ecgdsp.Recording).__setstate__((99,))


def test_read_start_stop_is_a_slice_with_the_annotations_moved():
    whole = ecgdsp.read(shared_record("100"))
    part = ecgdsp.read(shared_record("100"), start=3600, stop=7200)
    np.testing.assert_array_equal(part.samples, whole.samples[3600:7200])
    beats = whole.annotations["atr"]
    kept = beats[(beats["sample"] >= 3600) & (beats["sample"] < 7200)]
    np.testing.assert_array_equal(part.annotations["atr"]["sample"], kept["sample"] - 3600)
    assert ecgdsp.read(shared_record("100"), start=649990).frames == 10
    assert ecgdsp.read(shared_record("100"), stop=10 ** 9).frames == whole.frames
    with pytest.raises(ValueError, match="stop 10 lies before start 20"):
        ecgdsp.read(shared_record("100"), start=20, stop=10)
    with pytest.raises(ValueError, match="start must lie in"):
        ecgdsp.read(shared_record("100"), start=-1)


def test_a_truncated_container_is_an_oserror_with_an_errno(tmp_path):
    import errno

    packed = bytes(ecgdsp.pack_recording(ecgdsp.Recording(np.zeros((1000, 2), np.int16), 250)))
    path = tmp_path / "cut.ecgpack"
    path.write_bytes(packed[: len(packed) // 2])
    for call in (ecgdsp.read, ecgdsp.read_packed):
        with pytest.raises(OSError, match="truncated") as caught:
            call(path)
        assert caught.value.errno == errno.EIO and caught.value.filename == str(path)
    with pytest.raises(FileNotFoundError) as missing:
        ecgdsp.read(tmp_path / "none.edf")
    assert missing.value.errno == errno.ENOENT


def test_reader_notes_are_warnings_and_quiet_silences_them(capfd):
    edf = shared_record("test01_00s") + ".edf"
    with pytest.warns(ecgdsp.EcgdspWarning) as caught:
        ecgdsp.read(edf)
    notes = [str(w.message) for w in caught if w.category is ecgdsp.EcgdspWarning]
    assert any("signal 'Resp' (25 Hz) skipped" in n for n in notes), notes
    assert issubclass(ecgdsp.EcgdspWarning, UserWarning)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ecgdsp.read(edf, quiet=True)
        with pytest.raises(ecgdsp.EcgdspWarning, match="skipped"):
            ecgdsp.read(edf)
    assert "note:" not in capfd.readouterr().err
