"""Annotations on a Recording: record 100's reference labels by annotator,
read without the samples, written back into the same files, through the
container and pickling, and set from Python."""

import pickle
import subprocess

import numpy as np
import pytest

import ecgdsp
from support import SHARED_DATA, ecgtool, need, shared_record


# An EDF+ file of 856 annotations and no signal.
EDF_ANNOTATIONS = SHARED_DATA / "wfdb" / "test_edfann.edf"


def test_record_100s_labels_by_annotator():
    rec = ecgdsp.read(shared_record("100"))
    assert list(rec.annotations) == ["atr", "qrs"]
    atr = rec.annotations["atr"]
    # The MIT-BIH directory of record 100: 2239 normal beats, 33 APCs, 1 PVC.
    symbols, counts = np.unique(atr["symbol"], return_counts=True)
    assert dict(zip(symbols.tolist(), counts.tolist())) == {"N": 2239, "A": 33, "V": 1, "+": 1}
    assert atr[0]["sample"] == 18 and atr[0]["aux"] == "(N" and atr[0]["time"] == pytest.approx(0.05)
    np.testing.assert_allclose(atr["time"], atr["sample"] / 360.0)
    assert rec.annotations["qrs"]["num"][1:3].tolist() == [100, 127]


def test_read_annotations_reads_one_annotator_without_the_samples():
    qrs = ecgdsp.read_annotations(shared_record("100"), "qrs")
    assert len(qrs) == 2274 and qrs[0]["aux"] == "gqrs -r 100"
    both = ecgdsp.read_annotations(shared_record("100"))
    assert sorted(both) == ["atr", "qrs"]
    with pytest.raises(OSError, match="100.xyz"):
        ecgdsp.read_annotations(shared_record("100"), "xyz")
    with pytest.raises(ValueError, match="not an annotator name"):
        ecgdsp.read_annotations(shared_record("100"), "a.b")


def test_a_file_of_annotations_only_reads_as_a_recording_of_no_leads(tmp_path):
    path = EDF_ANNOTATIONS
    need(path.exists(), f"file {path}")
    only = ecgdsp.read_annotations(str(path))
    assert list(only) == [""]
    a = only[""]
    assert len(a) == 856
    assert a[2]["aux"] == "Lights off@@EEG F4-A1" and a[2]["time"] == pytest.approx(33.43)
    assert a[2]["sample"] == 3343 and a[2]["duration"] == 0 and a[1]["duration"] == 30
    # read gives what ecgtool reads: no leads, no frames, the annotations
    # at their time base; so does a WFDB header of no signal written from it
    rec = ecgdsp.read(str(path))
    with pytest.warns(ecgdsp.EcgdspWarning, match="durations are not kept"):
        ecgdsp.write(rec, tmp_path / "hyp")
    assert (tmp_path / "hyp.hea").read_text().split()[1:3] == ["0", "100"]
    wfdb = ecgdsp.read(tmp_path / "hyp")
    for got, annotator in ((rec, ""), (wfdb, "atr")):
        assert (got.samples.shape, got.frames, got.leads, got.fs) == ((0, 0), 0, [], 100)
        for field in ("sample", "time", "aux"):
            np.testing.assert_array_equal(got.annotations[annotator][field], a[field])
    assert repr(rec) == "<ecgdsp.Recording 'test_edfann': 0 frames at 100 Hz, 0 leads ()>"


@pytest.mark.parametrize("lossless", [False, True])
def test_annotations_alone_pack_as_ecgtool_packs_them(tmp_path, lossless):
    path = EDF_ANNOTATIONS
    need(path.exists(), f"file {path}")
    subprocess.run([ecgtool(), "pack", str(path), "-o", str(tmp_path / "t.pack")] + ["--lossless"] * lossless,
                   check=True, capture_output=True)
    rec = ecgdsp.read(str(path))
    packed = ecgdsp.pack_recording(rec, lossless=lossless)
    assert bytes(packed) == (tmp_path / "t.pack").read_bytes()
    for back in (ecgdsp.unpack_recording(packed), ecgdsp.read(bytes(packed))):
        assert back.leads == [] and back.fs == 100
        np.testing.assert_array_equal(back.annotations[""]["sample"], rec.annotations[""]["sample"])


@pytest.mark.parametrize("call, text", [
    (lambda r, p: ecgdsp.filter_record(r), "at least one channel"),
    (lambda r, p: ecgdsp.pack(r), "at least one channel"),
    (lambda r, p: p.quality(r), "annotations only, no signals"),
    (lambda r, p: ecgdsp.read(EDF_ANNOTATIONS, start=10), "annotations only, no signals: start and stop cut frames"),
    (lambda r, p: ecgdsp.read(EDF_ANNOTATIONS, stop=10), "annotations only, no signals: start and stop cut frames"),
])
def test_what_needs_samples_refuses_annotations_alone(call, text):
    path = EDF_ANNOTATIONS
    need(path.exists(), f"file {path}")
    rec = ecgdsp.read(str(path))
    with pytest.raises(ValueError, match=text):
        call(rec, ecgdsp.pack_recording(rec))


def test_written_back_into_the_same_files_also_through_the_container(tmp_path):
    rec = ecgdsp.read(shared_record("100"))
    names = ecgdsp.write(rec, tmp_path / "w")
    assert names.endswith("w.atr, " + str(tmp_path / "w.qrs"))
    for annotator in ("atr", "qrs"):
        with open(shared_record("100") + "." + annotator, "rb") as want, open(tmp_path / ("w." + annotator), "rb") as got:
            assert got.read() == want.read()
    back = ecgdsp.unpack_recording(pickle.loads(pickle.dumps(ecgdsp.pack_recording(rec))))
    for annotator in ("atr", "qrs"):
        got, want = back.annotations[annotator], rec.annotations[annotator]
        for field in ("sample", "time", "symbol", "subtype", "chan", "num", "aux"):
            assert got[field].tolist() == want[field].tolist(), (annotator, field)
        assert np.isnan(got["duration"]).all()


def test_set_from_python_and_read_back(tmp_path):
    dtype = ecgdsp.read_annotations(shared_record("100"), "atr").dtype
    mine = np.zeros(3, dtype)
    mine["sample"] = [10, 500, 90000]
    mine["time"] = mine["sample"] / 250.0
    mine["symbol"] = ["N", "V", "+"]
    mine["subtype"], mine["chan"], mine["num"] = [0, 2, 0], [0, 1, 1], [0, 0, -3]
    mine["aux"] = ["", "", "(AFIB"]
    mine["duration"] = np.nan
    x = np.zeros((100000, 1), np.int16)
    rec = ecgdsp.Recording(x, 250, annotations={"mine": mine})
    ecgdsp.write(rec, tmp_path / "r")
    back = ecgdsp.read_annotations(tmp_path / "r", "mine")
    for field in ("sample", "symbol", "subtype", "chan", "num", "aux"):
        assert back[field].tolist() == mine[field].tolist(), field
    rec.annotations = None
    assert rec.annotations == {}
    with pytest.raises(ValueError, match="'Z' is not an annotation mnemonic"):
        bad = mine.copy()
        bad["symbol"][0] = "Z"
        ecgdsp.Recording(x, 250, annotations={"mine": bad})
    with pytest.raises(TypeError, match="time or sample field"):
        ecgdsp.Recording(x, 250, annotations={"mine": [1, 2]})


@pytest.mark.parametrize("frequency", ["62.5", "360"])
def test_sample_numbers_count_frames_at_the_exact_rate(tmp_path, frequency):
    # A frequency that is not whole: fs gives the nearest whole rate (63),
    # the annotations' sample numbers count frames at 62.5 per second.
    (tmp_path / "r.hea").write_text(f"r 1 {frequency} 200\nr.dat 16 200 16 0 0 0 0 I\n")
    (tmp_path / "r.dat").write_bytes(bytes(400))
    word = lambda code, value: ((code << 10) | value).to_bytes(2, "little")
    (tmp_path / "r.atr").write_bytes(word(1, 90) + word(5, 60) + word(0, 0))
    rate = float(frequency)
    rec = ecgdsp.read(tmp_path / "r", quiet=True)
    for atr in (rec.annotations["atr"], ecgdsp.read_annotations(tmp_path / "r", "atr")):
        assert atr["sample"].tolist() == [90, 150]
        np.testing.assert_allclose(atr["time"], [90 / rate, 150 / rate])
    # Set by sample number and written: the same frames in the file.
    rec.annotations = {"atr": np.array([(10, "N"), (170, "V")], dtype=[("sample", "i8"), ("symbol", "U2")])}
    ecgdsp.write(rec, tmp_path / "w")
    assert (tmp_path / "w.atr").read_bytes() == word(1, 10) + word(5, 160) + word(0, 0)
