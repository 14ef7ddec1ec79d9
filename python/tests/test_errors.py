"""Bad arguments raise before any work, naming the argument; failures of
the library and of a progress callback reach Python."""

import subprocess
import sys

import numpy as np
import pytest

import ecgdsp

X = np.zeros((100, 2), np.int16)
B8 = np.zeros((64, 8), np.int16)

CASES = [
    # call, exception, words of the message
    (lambda: ecgdsp.filter_record(X.astype(np.float64), 360), TypeError, "x must hold int16"),
    (lambda: ecgdsp.filter_record(X.tolist(), 360), TypeError, "x must be a NumPy array"),
    (lambda: ecgdsp.filter_record(X.astype(">i2"), 360), TypeError, "native byte order"),
    (lambda: ecgdsp.filter_record(X[:, 0], 360), ValueError, "x must have the shape (frames, channels)"),
    (lambda: ecgdsp.filter_record(X[:, :0], 360), ValueError, "x must have at least one channel"),
    (lambda: ecgdsp.filter_record(X, 0), ValueError, "fs 0 must be a whole number in 1 .. 100000 Hz"),
    (lambda: ecgdsp.filter_record(X, 360.5), ValueError, "fs 360.5"),
    (lambda: ecgdsp.filter_record(X, "360"), TypeError, "fs must be a real number, not str"),
    (lambda: ecgdsp.filter_record(X, True), TypeError, "fs must be a real number, not bool"),
    (lambda: ecgdsp.filter_record(X, 360, hp=0), ValueError, "hp 0 must be above 0 Hz"),
    (lambda: ecgdsp.filter_record(X, 360, lp=180), ValueError, "lp 180 must lie in 0 .. below half the rate"),
    (lambda: ecgdsp.filter_record(X, 360, lp=float("nan")), ValueError, "lp nan"),
    (lambda: ecgdsp.filter_record(X, 360, fir_seconds=0), ValueError, "fir_seconds 0 must give 1 tap or more"),
    (lambda: ecgdsp.filter_record(X, 360, zero=40000), ValueError, "zero 40000 must lie in -32768 .. 32767"),
    (lambda: ecgdsp.filter_record(X, 360, zero=[1, 2, 3]), ValueError, "zero gives 3 levels for 2 channels"),
    (lambda: ecgdsp.filter_record(X, 360, zero="0"), TypeError, "zero must be a number"),
    (lambda: ecgdsp.filter_record(X, 360, progress=5), TypeError, "progress must be callable or None, not int"),
    (lambda: ecgdsp.filter_record(X, 360, out=np.zeros((100, 2))), TypeError, "out must be a C-contiguous"),
    (lambda: ecgdsp.filter_record(X, 360, out=np.zeros((99, 2), np.int16)), ValueError, "out must have the shape (100, 2)"),
    (lambda: ecgdsp.lowpass_taps(0, 0.1), ValueError, "n_taps must lie in 1 .. 100000"),
    (lambda: ecgdsp.lowpass_taps(5.0, 0.1), TypeError, "n_taps must be an int"),
    (lambda: ecgdsp.lowpass_taps(5, 0.6), ValueError, "cutoff 0.6 must lie above 0 and at most 0.5"),
    (lambda: ecgdsp.pack(np.zeros((64, 7), np.int16), 500), ValueError, "block must have 8 channels, not 7"),
    (lambda: ecgdsp.pack(B8, 500, hp=0), ValueError, "hp 0"),
    (lambda: ecgdsp.pack(B8, 4, lp=1), ValueError, "the record FIR (0.2 s)"),
    (lambda: ecgdsp.pack(B8, 500, zero=[0] * 7), ValueError, "zero gives 7 levels for 8 channels"),
    (lambda: ecgdsp.unpack("abc"), TypeError, "packed must be a bytes-like object, not str"),
    (lambda: ecgdsp.unpack(b"abcdef"), ValueError, "packed holds 6 bytes"),
    (lambda: ecgdsp.StreamFilter(0, 2), ValueError, "fs 0"),
    (lambda: ecgdsp.StreamFilter(360, 0), ValueError, "channels must lie in 1 .. 64"),
    (lambda: ecgdsp.StreamFilter(360, 2, lp=0), ValueError, "lp must be above 0 Hz"),
    (lambda: ecgdsp.StreamFilter(360, 2, hp=0), ValueError, "hp 0"),
    (lambda: ecgdsp.StreamFilter(360, 2).process(np.zeros((10, 3), np.int16)), ValueError,
     "block must have 2 channels, not 3"),
    (lambda: ecgdsp.prd(X, np.zeros((100, 3), np.int16)), ValueError, "x must have the shape of reference"),
    (lambda: ecgdsp.read(42), TypeError, "expected str, bytes or os.PathLike"),
    (lambda: ecgdsp.pack_recording(ecgdsp.Recording(np.zeros((5000, 9), np.int16), 500)), ValueError,
     "has 9 leads; records hold 8"),
    (lambda: ecgdsp.pack_recording(ecgdsp.Recording(X, 500), seconds=0.1), ValueError,
     "must give records of at least 64 frames"),
    (lambda: ecgdsp.pack_recording(ecgdsp.Recording(X[:0], 500)), ValueError, "recording holds no frames"),
    (lambda: ecgdsp.pack_recording(ecgdsp.Recording(X, 500), container_version=1), ValueError,
     "container_version must lie in 2 .. 6"),
    (lambda: ecgdsp.pack_recording(ecgdsp.Recording(X, 500), container_version=5), ValueError,
     "container_version must be 2, 3, 4 or 6, not 5"),
    (lambda: ecgdsp.pack_recording(ecgdsp.Recording(X, 500), level=0), ValueError, "level must lie in 1 .."),
    (lambda: ecgdsp.pack_recording(ecgdsp.Recording(X, 500), container_version=2, level=5), ValueError,
     "level sets the zstd level of container version 3"),
    (lambda: ecgdsp.Recording(X, 500, leads=["a"]), ValueError, "leads gives 1 names for 2 leads"),
    (lambda: ecgdsp.Recording(X, 500, adc_zero=0.5), ValueError, "adc_zero 0.5 must be a whole 16-bit ADC value"),
    (lambda: ecgdsp.Recording(X, 500, start="today"), TypeError, "start must be a datetime.datetime"),
    (lambda: ecgdsp.write(ecgdsp.Recording(X, 500), "x.edf", format="mp3"), ValueError,
     "format must be 'wfdb', 'edf', 'bdf' or None, not 'mp3'"),
    (lambda: ecgdsp.write(ecgdsp.Recording(X, 500), "x", wfdb_format=8), ValueError, "wfdb_format must lie in 16 .. 212"),
]


@pytest.mark.parametrize("call, exception, words", CASES)
def test_bad_arguments_raise_naming_the_argument(call, exception, words):
    with pytest.raises(exception) as info:
        call()
    assert words in str(info.value)


def test_a_failing_argument_leaves_out_untouched():
    out = np.full((100, 2), 7, np.int16)
    with pytest.raises(ValueError):
        ecgdsp.filter_record(np.ones((100, 2), np.int16), 360, hp=0, out=out)
    assert (out == 7).all()


def test_a_library_failure_is_a_floating_point_error():
    # A cut-off so small that the baseline stage's divisor overflows.
    with pytest.raises(FloatingPointError, match="overflow"):
        ecgdsp.filter_record(X, 360, hp=1e-320)


def test_progress_texts_reach_the_callback():
    texts = []
    ecgdsp.filter_record(np.zeros((500, 4), np.int16), 500, progress=texts.append)
    assert texts == ["Filtering - 0%", "Filtering - 25%", "Filtering - 50%", "Filtering - 75%"]
    texts.clear()
    ecgdsp.pack(B8, 500, progress=texts.append)
    assert texts[0].startswith("Decomposing record 1 from 1 - ")
    assert texts[-1].endswith(" 100%")


def test_an_exception_in_the_progress_callback_stops_the_work_and_is_raised():
    calls = []

    def stop(text):
        calls.append(text)
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        ecgdsp.filter_record(np.zeros((500, 4), np.int16), 500, progress=stop)
    assert calls == ["Filtering - 0%"]


def test_missing_files_raise_file_not_found_with_the_path(tmp_path):
    missing = tmp_path / "nothing"
    with pytest.raises(FileNotFoundError) as info:
        ecgdsp.read(missing)
    assert info.value.filename == str(missing)
    with pytest.raises(FileNotFoundError):
        ecgdsp.read_packed(tmp_path / "none.ecgpack")
    with pytest.raises(OSError) as info:
        ecgdsp.write(ecgdsp.Recording(X, 500), tmp_path / "no" / "dir" / "rec")
    assert str(tmp_path / "no" / "dir") in str(info.value)


def test_a_file_that_is_no_recording_raises_os_error(tmp_path):
    bad = tmp_path / "bad.edf"
    bad.write_bytes(b"not an EDF file at all")
    with pytest.raises(OSError) as info:
        ecgdsp.read(bad)
    assert info.value.filename == str(bad)
    packed = tmp_path / "bad.ecgpack"
    packed.write_bytes(b"ECGPACK\x1a" + b"\0" * 40)
    with pytest.raises(OSError):
        ecgdsp.read_packed(packed)
    with pytest.raises(ValueError):
        ecgdsp.unpack_recording(b"ECGPACK\x1a" + b"\0" * 40)


def test_samples_a_format_cannot_hold_raise_os_error_and_write_nothing(tmp_path):
    rec = ecgdsp.Recording(np.full((10, 1), 3000, np.int16), 500)
    with pytest.raises(OSError, match="use format 16"):
        ecgdsp.write(rec, tmp_path / "r", wfdb_format=212)
    assert list(tmp_path.iterdir()) == []


def test_an_allocation_failure_is_a_memory_error():
    # A child process whose address space leaves no room for the packer's
    # copy of an 80 MB block.
    script = (
        "import resource, numpy as np, ecgdsp\n"
        "block = np.zeros((5_000_000, 8), np.int16)\n"
        "used = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize()\n"
        "resource.setrlimit(resource.RLIMIT_AS, (used + 40_000_000, resource.getrlimit(resource.RLIMIT_AS)[1]))\n"
        "try:\n"
        "    ecgdsp.pack(block, 500, filtered=True)\n"
        "except MemoryError:\n"
        "    print('MemoryError')\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.stdout == "MemoryError\n", done.stderr
