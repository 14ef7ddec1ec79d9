"""Reading part of a packed container: only the records holding the frames
are read, and the frames are those of the whole container cut to them."""

import numpy as np
import pytest

import ecgdsp


def packed_file(tmp_path, **options):
    rng = np.random.default_rng(5)
    samples = np.cumsum(rng.integers(-20, 21, size=(9000, 3)), axis=0).astype(np.int16)
    rec = ecgdsp.Recording(samples, 300, annotations=[(1.0, None, "a"), (15.5, None, "b"), (29.0, None, "c")])
    path = tmp_path / "w.ecgpack"
    ecgdsp.pack_recording(rec, seconds=10, **options).write(path)
    return path


@pytest.mark.parametrize("options", [{}, {"container_version": 3}, {"lossless": True}])
def test_a_slice_of_a_container_is_the_whole_cut_to_it(tmp_path, options):
    path = packed_file(tmp_path, **options)
    whole = ecgdsp.read(path)
    for start, stop in ((0, 1), (2999, 3001), (4000, 4600), (8990, None), (None, 7), (9000, None), (50, 50)):
        part = ecgdsp.read(path, start=start, stop=stop)
        np.testing.assert_array_equal(part.samples, whole.samples[start:stop])
    part = ecgdsp.read(path, start=3000, stop=6000)
    np.testing.assert_array_equal(part.annotations[""]["aux"], ["b"])
    np.testing.assert_array_equal(part.annotations[""]["sample"], [1650])
    with pytest.raises(ValueError, match="start must lie in 0 .. 9000"):
        ecgdsp.read(path, start=9001)
    with pytest.raises(ValueError, match="stop 1 lies before start 2"):
        ecgdsp.read(path, start=2, stop=1)


def test_a_container_cut_after_the_slice_still_gives_it(tmp_path):
    path = packed_file(tmp_path)
    want = ecgdsp.read(path, start=100, stop=2000).samples
    data = path.read_bytes()
    path.write_bytes(data[:-50])  # inside the last record
    np.testing.assert_array_equal(ecgdsp.read(path, start=100, stop=2000).samples, want)
    with pytest.raises(OSError, match="truncated"):
        ecgdsp.read(path)
    with pytest.raises(OSError, match="truncated"):
        ecgdsp.read(path, start=8000)
