"""A lossless container of values wider than 16 bits: packed at their width
and given back as the record holds them, by unpack_recording, read and read
windows; quality compares them at their width."""

import io
import warnings

import numpy as np
import pytest

import ecgdsp
from support import SHARED_DATA, need

MISSING = np.iinfo(np.int32).min


def _wide_record(folder, nudge=0):
    """A WFDB record of a 24-bit signal and a 32-bit one, each with its own
    calibration and a missing value; `nudge` changes one value of the first
    below its 16-bit view."""
    i = np.arange(300, dtype=np.int64)
    a = (i * 7919 % 16001 - 8000) * 1000 + i % 251
    a[[100, 101]] = [-8388607, 8388607]
    a[3] += nudge
    b = (i * 104729 % 40001 - 20000) * 100003 + i * 3
    b[[200, 201]] = [2147483647, -2147483647]
    a24 = a.copy()
    a24[7] = -8388608  # format 24's missing value
    b[150] = MISSING
    (folder / "w.hea").write_text("w 2 250 300\n# before a\nw.d0 24 1000(10)/uV 24 5 0 0 0 a\n"
                                  "w.d1 32 2000(-7)/mV 32 0 0 0 0 b\n")
    (folder / "w.d0").write_bytes(b"".join(int(v & 0xFFFFFF).to_bytes(3, "little") for v in a24))
    (folder / "w.d1").write_bytes(b.astype("<i4").tobytes())
    return folder / "w"


def _read(path, **window):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ecgdsp.EcgdspWarning)  # checksums, the 16-bit shift
        return ecgdsp.read(path, **window)


def _records(tmp_path):
    yield "24- and 32-bit", _wide_record(tmp_path)
    for name in ("binformats", "flacformats"):
        path = SHARED_DATA / "wfdb" / name
        need(path.with_suffix(".hea").exists(), f"record {path}")
        yield name, path


def _expect_same(back, rec, first=0, stop=None):
    stop = rec.frames if stop is None else stop
    assert back.samples.dtype == np.int32 and not back.samples.flags.writeable
    np.testing.assert_array_equal(back.samples, rec.samples[first:stop])
    np.testing.assert_array_equal(back.gaps, rec.gaps[first:stop])
    assert (back.leads, back.gain, back.adc_zero, back.baseline, back.units) == (
        rec.leads, rec.gain, rec.adc_zero, rec.baseline, rec.units)
    np.testing.assert_array_equal(back.physical(), rec.physical()[first:stop])


def test_a_wide_container_gives_back_the_values_the_record_holds(tmp_path):
    for name, path in _records(tmp_path):
        rec = _read(path)
        assert rec.samples.dtype == np.int32, name
        packed = ecgdsp.pack_recording(rec, lossless=True, seconds=0.5)
        data = bytes(packed)
        assert data[10] & 1, name  # the header's flag of wide samples
        file = tmp_path / f"{name}.pack"
        packed.write(file)
        for back in (ecgdsp.unpack_recording(packed), ecgdsp.unpack_recording(data),
                     ecgdsp.unpack_recording(ecgdsp.read_packed(file)), _read(file), _read(io.BytesIO(data))):
            _expect_same(back, rec)
        # Windows across records, the missing values among them.
        for first, stop in ((120, 260), (0, 8), (299, 300), (140, 10**9)):
            _expect_same(_read(file, start=first, stop=stop), rec, first, min(stop, rec.frames))
        # Packed again, the same bytes; written again, the record's values.
        assert bytes(ecgdsp.pack_recording(ecgdsp.unpack_recording(packed), lossless=True, seconds=0.5)) == data
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ecgdsp.EcgdspWarning)  # the signal format of wide values
            ecgdsp.write(ecgdsp.unpack_recording(packed), tmp_path / "again")
        _expect_same(_read(tmp_path / "again"), rec)


def test_the_missing_values_come_back_as_gaps(tmp_path):
    rec = _read(_wide_record(tmp_path))
    back = ecgdsp.unpack_recording(ecgdsp.pack_recording(rec, lossless=True))
    assert np.argwhere(back.gaps).tolist() == [[7, 0], [150, 1]]
    assert back.samples[7, 0] == back.samples[150, 1] == MISSING
    assert np.isnan(back.physical()[[7, 150], [0, 1]]).all()
    assert back.samples[[100, 101, 200, 201], [0, 0, 1, 1]].tolist() == [-8388607, 8388607, 2147483647, -2147483647]


def test_quality_compares_wide_values_at_their_width(tmp_path):
    rec = _read(_wide_record(tmp_path))
    packed = ecgdsp.pack_recording(rec, lossless=True)
    assert packed.quality(rec) == (0.0, 0.0)
    (tmp_path / "n").mkdir()
    nudged = _read(_wide_record(tmp_path / "n", nudge=1))
    # The same 16-bit view, one value other.
    assert nudged.samples[3, 0] != rec.samples[3, 0] and (nudged.samples[3, 0] >> 8) == (rec.samples[3, 0] >> 8)
    with pytest.raises(ValueError, match="its samples differ"):
        packed.quality(nudged)
    # The 16-bit view alone (the values shifted by 8 and 16 bits).
    narrow = _read(_wide_record(tmp_path))
    view = np.clip(rec.samples.astype(np.int64) >> [8, 16], -32767, 32767)
    narrow.samples = np.where(rec.gaps, -32768, view).astype(np.int16)
    with pytest.raises(ValueError, match="width differs"):
        packed.quality(narrow)


@pytest.mark.parametrize("damage", ["a byte of a record", "truncated", "a byte after the end"])
def test_bytes_unpacked_are_refused_as_packed_recording_refuses_them(tmp_path, damage):
    data = bytearray(bytes(ecgdsp.pack_recording(_read(_wide_record(tmp_path)), lossless=True, seconds=0.5)))
    if damage == "a byte of a record":
        data[-40] ^= 0x10
    elif damage == "truncated":
        del data[-5:]
    else:
        data += b"\0"
    with pytest.raises(ValueError) as constructed:
        ecgdsp.PackedRecording(bytes(data))
    with pytest.raises(ValueError) as unpacked:
        ecgdsp.unpack_recording(bytes(data))
    assert str(unpacked.value) == str(constructed.value)
