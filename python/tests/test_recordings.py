"""Recordings through ecgtool's readers and writers, and the container
against the ecgtool program."""

import datetime
import subprocess
import sys
import warnings

import numpy as np
import pytest

import ecgdsp
from support import ecgtool, noise, shared_record


def run_ecgtool(*args):
    subprocess.run([ecgtool(), *map(str, args), "-q"], check=True, capture_output=True)


def test_record_100_reads_as_its_header_says():
    rec = ecgdsp.read(shared_record("100"))
    assert (rec.fs, rec.frames, rec.leads) == (360, 650000, ["MLII", "V5"])
    assert rec.gain == [200.0, 200.0] and rec.adc_zero == [1024, 1024] and rec.units == ["mV", "mV"]
    assert rec.samples.dtype == np.int16 and rec.samples.shape == (650000, 2)
    assert rec.start is None


def test_the_edf_file_reads_with_its_start_and_annotations():
    rec = ecgdsp.read(shared_record("test01_00s") + ".edf")
    assert (rec.fs, rec.frames, rec.leads) == (500, 4000, ["ECG 1", "ECG 2", "ECG 3", "ECG 4"])
    assert rec.gain == [100.0] * 4
    assert rec.start == datetime.datetime(2020, 12, 25, 12, 30, 5)
    (ann,) = rec.annotations.values()  # EDF+ names no annotator
    assert list(rec.annotations) == [""]
    assert ann["time"].tolist() == [1.5, 4.2] and ann["aux"].tolist() == ["Calibration", "Beat marker test"]
    assert ann["duration"][0] == 0.5 and np.isnan(ann["duration"][1])
    wfdb = ecgdsp.read(shared_record("test01_00s"))
    np.testing.assert_array_equal(rec.samples, wfdb.samples)


def test_leads_are_chosen_by_name_or_index_in_order():
    path = shared_record("test01_00s")
    whole = ecgdsp.read(path).samples
    np.testing.assert_array_equal(ecgdsp.read(path, leads=["ECG 3", "ECG 1"]).samples, whole[:, [2, 0]])
    np.testing.assert_array_equal(ecgdsp.read(path, leads=[3]).samples, whole[:, [3]])
    with pytest.raises(ValueError):
        ecgdsp.read(path, leads=["V9"])


@pytest.mark.parametrize("source, options", [
    ("100", {}),
    ("test01_00s.edf", {"lp": 30.0, "hp": 1.0, "seconds": 3.0, "zero": 12}),
    ("test01_00s", {"container_version": 2}),
    ("test01_00s", {"level": 12}),
    ("100", {"lossless": True}),
    ("test01_00s.edf", {"lossless": True, "seconds": 3.0}),
])
def test_pack_recording_writes_the_container_of_ecgtool_pack(tmp_path, source, options):
    name, _, ext = source.partition(".")
    path = shared_record(name) + ("." + ext if ext else "")
    flags = [f"--{k.replace('_', '-')}" if v is True else f"--{k.replace('_', '-')}={v}" for k, v in options.items()]
    run_ecgtool("pack", path, "-o", tmp_path / "tool.ecgpack", *flags)
    packed = ecgdsp.pack_recording(ecgdsp.read(path), **options)
    packed.write(tmp_path / "python.ecgpack")
    assert (tmp_path / "python.ecgpack").read_bytes() == (tmp_path / "tool.ecgpack").read_bytes()
    assert bytes(packed) == (tmp_path / "tool.ecgpack").read_bytes()


def test_lossless_packing_gives_the_samples_back_exactly():
    rec = ecgdsp.read(shared_record("100"))
    packed = ecgdsp.pack_recording(rec, lossless=True)
    back = ecgdsp.unpack_recording(packed)
    np.testing.assert_array_equal(back.samples, rec.samples)
    assert back.leads == rec.leads and back.gain == rec.gain and back.adc_zero == rec.adc_zero
    assert packed.quality(rec) == (0.0, 0.0)
    assert len(bytes(packed)) < rec.samples.nbytes / 3  # with its two annotation files
    with pytest.raises(ValueError, match="lossless packing takes neither zero nor level"):
        ecgdsp.pack_recording(rec, lossless=True, zero=0)


def test_unpack_recording_gives_the_samples_of_ecgtool_unpack(tmp_path):
    path = shared_record("test01_00s")
    run_ecgtool("pack", path, "-o", tmp_path / "t.ecgpack", "--seconds", "3")
    run_ecgtool("unpack", tmp_path / "t.ecgpack", "-o", tmp_path / "restored")
    restored = ecgdsp.unpack_recording(ecgdsp.read_packed(tmp_path / "t.ecgpack"))
    tool = ecgdsp.read(tmp_path / "restored")
    np.testing.assert_array_equal(restored.samples, tool.samples)
    assert restored.leads == tool.leads and restored.baseline == tool.baseline
    np.testing.assert_array_equal(ecgdsp.read(tmp_path / "t.ecgpack").samples, tool.samples)
    np.testing.assert_array_equal(ecgdsp.unpack_recording((tmp_path / "t.ecgpack").read_bytes()).samples,
                                  tool.samples)


def test_quality_is_ecgtool_roundtrips_overall_line():
    rec = ecgdsp.read(shared_record("test01_00s"))
    out = subprocess.run([ecgtool(), "roundtrip", shared_record("test01_00s"), "-q"], check=True,
                         capture_output=True, text=True).stdout
    overall = next(line for line in out.splitlines() if line.startswith("overall")).split()
    prd, prdn = ecgdsp.pack_recording(rec).quality(rec)
    assert (f"{prd:.3f}", f"{prdn:.3f}") == (overall[1], overall[2])


@pytest.mark.parametrize("fmt, ext, flags", [("wfdb", "", ["--format", "wfdb"]),
                                             ("wfdb", "", ["--format", "wfdb", "--wfdb-format", "212"]),
                                             ("edf", ".edf", ["--format", "edf"]),
                                             ("bdf", ".bdf", ["--format", "bdf"])])
def test_write_gives_the_files_of_ecgtool_convert(tmp_path, fmt, ext, flags):
    path = shared_record("test01_00s") + ".edf"
    wfdb_format = 212 if "212" in flags else 16
    run_ecgtool("convert", path, "-o", tmp_path / ("tool" + ext), *flags)
    ecgdsp.write(ecgdsp.read(path), tmp_path / ("python" + ext), format=fmt, wfdb_format=wfdb_format)
    suffixes = [".hea", ".dat"] if fmt == "wfdb" else [ext]
    for s in suffixes:
        tool = (tmp_path / ("tool" + s)).read_bytes()
        python = (tmp_path / ("python" + s)).read_bytes()
        if s == ".hea":  # the header names its record
            tool = tool.replace(b"tool", b"python")
        assert python == tool, s


@pytest.mark.parametrize("name, fmt, wfdb_format", [("r", None, 16), ("r", None, 212), ("r.edf", None, 16),
                                                    ("r.bdf", None, 16), ("r", "edf", 16)])
def test_a_recording_made_in_python_comes_back_as_written(tmp_path, name, fmt, wfdb_format):
    x = noise(3000, 3, seed=2, amplitude=1000)  # within format 212's 12 bits
    start = datetime.datetime(2024, 2, 29, 23, 59, 58, 250000)
    rec = ecgdsp.Recording(x, 250, leads=["I", "II", "V1"], gain=[200, 100, 1000], adc_zero=[0, 10, -10],
                           start=start, annotations=[(1.0, 0.25, "mark"), (2.0, None, "beat")], name="r")
    ecgdsp.write(rec, tmp_path / name, format=fmt, wfdb_format=wfdb_format)
    back = ecgdsp.read(tmp_path / (name + ".edf" if fmt == "edf" else name))
    np.testing.assert_array_equal(back.samples, x)
    assert (back.fs, back.leads, back.gain) == (250, ["I", "II", "V1"], [200.0, 100.0, 1000.0])
    assert back.start.replace(microsecond=0) == start.replace(microsecond=0)


ZONE = datetime.timezone(datetime.timedelta(hours=2))


@pytest.mark.parametrize("start, kept, warning", [
    (datetime.datetime(2024, 3, 2, 10, 0, 0), datetime.datetime(2024, 3, 2, 10, 0, 0), None),
    (datetime.datetime(2024, 3, 2, 10, 0, 0, 125000), datetime.datetime(2024, 3, 2, 10, 0, 0, 125000), None),
    (datetime.datetime(2024, 3, 2, 10, 0, 0, tzinfo=ZONE), datetime.datetime(2024, 3, 2, 10, 0, 0),
     "start '2024-03-02T10:00:00+02:00' kept as '2024-03-02T10:00:00'"),
    (datetime.datetime(2024, 3, 2, 10, 0, 0, 125000, tzinfo=datetime.timezone.utc),
     datetime.datetime(2024, 3, 2, 10, 0, 0, 125000),
     "start '2024-03-02T10:00:00.125000+00:00' kept as '2024-03-02T10:00:00.125'"),
    (datetime.datetime(2024, 3, 2, 10, 0, 0, 125999), datetime.datetime(2024, 3, 2, 10, 0, 0, 125000),
     "start '2024-03-02T10:00:00.125999' kept as '2024-03-02T10:00:00.125'"),
])
def test_a_start_is_kept_as_local_time_to_the_millisecond_with_a_warning(tmp_path, start, kept, warning):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        rec = ecgdsp.Recording(noise(500, 1, seed=3, amplitude=100), 250, start=start)
    said = [str(w.message) for w in caught if issubclass(w.category, ecgdsp.EcgdspWarning)]
    if warning is None:
        assert said == []
    else:
        assert len(said) == 1 and said[0].startswith(warning + ": a recording's start is local time"), said
    assert rec.start == kept
    for name in ("r", "r.edf"):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # the writers' notes
            ecgdsp.write(rec, tmp_path / name)
        assert ecgdsp.read(tmp_path / name, quiet=True).start == kept, name


def test_writing_leaves_the_interpreters_interrupt_handling_in_place(tmp_path):
    # The file layer's own SIGINT handler would end the process; after a
    # write, SIGINT is still Python's KeyboardInterrupt. The child installs
    # Python's handler itself: started from a shell's background job, it
    # would inherit SIGINT ignored.
    script = (
        "import os, signal, numpy as np, ecgdsp\n"
        "signal.signal(signal.SIGINT, signal.default_int_handler)\n"
        f"ecgdsp.write(ecgdsp.Recording(np.zeros((10, 1), np.int16), 100), {str(tmp_path / 'r')!r})\n"
        "try:\n"
        "    os.kill(os.getpid(), signal.SIGINT)\n"
        "    signal.pause()\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted')\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (0, "interrupted\n"), done.stderr


def test_a_packed_recording_pickles_as_its_bytes(tmp_path):
    import pickle
    rec = ecgdsp.Recording(noise(2000, 2, seed=3), 250, name="p")
    packed = ecgdsp.pack_recording(rec, seconds=2)
    again = pickle.loads(pickle.dumps(packed))
    assert bytes(again) == bytes(packed) == bytes(ecgdsp.PackedRecording(bytes(packed)))
    assert (again.records, again.frames, again.source) == (4, 2000, "p")
    with pytest.raises(ValueError):
        ecgdsp.PackedRecording(b"ECGPACK")
