"""WFDB records of other writers through ecgdsp.read: FLAC and other formats,
samples per frame, multi-segment layouts, and signal files confined to
their record."""

import os

import numpy as np
import pytest

import ecgdsp
from support import SHARED_DATA

WFDB = str(SHARED_DATA / "wfdb")


def need_wfdb():
    if not os.path.exists(os.path.join(WFDB, "binformats.hea")):
        if os.environ.get("ECGDSP_REQUIRE_SHARED_DATA") == "1":
            pytest.fail("missing " + WFDB)
        pytest.skip("no " + WFDB)


def test_flac_reads_as_format_16():
    need_wfdb()
    flac = ecgdsp.read(os.path.join(WFDB, "flacformats"), leads=[1])
    binary = ecgdsp.read(os.path.join(WFDB, "binformats"), leads=[1])
    assert flac.frames == binary.frames == 499
    assert np.array_equal(flac.samples, binary.samples)


def test_leads_at_one_rate_and_the_rate_as_written():
    need_wfdb()
    rec = ecgdsp.read(os.path.join(WFDB, "mixedsignals"))
    assert rec.leads == ["II", "III", "V"] and rec.frames == 14400 * 4
    resp = ecgdsp.read(os.path.join(WFDB, "mixedsignals"), leads=["Resp"])
    assert resp.leads == ["Resp"] and resp.frames == 14400


def test_a_variable_layout_reads_its_segments():
    need_wfdb()
    rec = ecgdsp.read(os.path.join(WFDB, "multi-segment", "s25047", "s25047-2704-05-04-10-44"))
    assert rec.leads == ["II", "V", "ABP"] and rec.frames == 543240
    # The null segment: missing samples.
    assert (rec.samples[:25740] == -32768).all()


def test_signal_files_outside_the_record_need_allowing(tmp_path):
    (tmp_path / "outside.dat").write_bytes(np.array([5, 6], "<i2").tobytes())
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "r.hea").write_text("r 1 250 2\n../outside.dat 16\n")
    with pytest.raises(OSError, match="lies outside the record's directory"):
        ecgdsp.read(tmp_path / "sub" / "r")
    rec = ecgdsp.read(tmp_path / "sub" / "r", allow_outside=True)
    assert rec.samples[:, 0].tolist() == [5, 6]
