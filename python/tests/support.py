"""What the tests share: the repository's pin files, the recordings beside
the repository, the C library through ctypes and the ecgtool program."""

import ctypes
import os
import shutil
from pathlib import Path

import numpy as np
import pytest

REPO = Path(__file__).resolve().parents[2]
PINS = REPO / "tests" / "data"
SHARED_DATA = Path(os.environ.get("ECGDSP_SHARED_DATA", REPO.parent / "shared" / "data"))


def need(found, what):
    """Skips where something the test needs is missing; fails instead where
    ECGDSP_REQUIRE_SHARED_DATA is set (CI)."""
    if found:
        return
    if os.environ.get("ECGDSP_REQUIRE_SHARED_DATA"):
        pytest.fail(f"{what} not found")
    pytest.skip(f"{what} not found")


def shared_record(name):
    need((SHARED_DATA / f"{name}.hea").exists(), f"recording {SHARED_DATA / name}")
    return str(SHARED_DATA / name)


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in bytes(data):
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


def le_bytes(samples):
    return np.ascontiguousarray(samples, dtype="<i2").tobytes()


def pin_lines(name):
    """key -> value of a pin file ("key = value" lines, or "key count value")."""
    lines = {}
    for line in (PINS / name).read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        if " = " in line:
            key, value = line.split(" = ", 1)
        else:
            key, value = line.split(" ", 1)
        lines[key] = value
    return lines


def encoded(data, unit="bytes"):
    """A block as the pin files write it: up to 512 bytes in hex, else the hash."""
    data = bytes(data)
    if len(data) > 512:
        return f"fnv1a64 {fnv1a64(data)} of {len(data)} {unit}"
    return f"bytes {len(data)} {data.hex()}"


def wavelet_input():
    return np.array((PINS / "wavelet_input.txt").read_text().split(), dtype=np.int16)


class RecordNode(ctypes.Structure):
    pass


class RecordList(ctypes.Structure):
    _fields_ = [("Count", ctypes.c_int), ("Capacity", ctypes.c_int),
                ("Items", ctypes.POINTER(ctypes.POINTER(RecordNode)))]


RecordNode._fields_ = [("Name", ctypes.c_char * 64), ("DataLen", ctypes.c_int), ("AttrLen", ctypes.c_int),
                       ("DataBuf", ctypes.c_void_p), ("AttrText", ctypes.c_char_p),
                       ("Children", ctypes.POINTER(RecordList))]

StoreCallback = ctypes.CFUNCTYPE(None, ctypes.POINTER(RecordNode), ctypes.POINTER(ctypes.c_short), ctypes.c_int)


class SharedLibrary:
    """The five C functions of libecgdsp.so."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        short_p, int_p, double_p = (ctypes.POINTER(ctypes.c_short), ctypes.POINTER(ctypes.c_int),
                                    ctypes.POINTER(ctypes.c_double))
        self.lib.FIdAll.argtypes = [short_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_double,
                                    ctypes.c_double, ctypes.c_double, double_p, ctypes.c_void_p, ctypes.c_void_p]
        self.lib.SetUpFilters.argtypes = [ctypes.c_double, ctypes.c_double, ctypes.c_int, ctypes.c_double,
                                          ctypes.c_int, double_p, ctypes.c_int]
        self.lib.SetData.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int, short_p,
                                     ctypes.POINTER(short_p), ctypes.POINTER(short_p), int_p, int_p, int_p,
                                     ctypes.c_int]
        self.lib.CompressEcgPackets.argtypes = [ctypes.POINTER(RecordNode), ctypes.c_double, ctypes.c_double,
                                                ctypes.c_int, double_p, ctypes.c_void_p, ctypes.c_void_p,
                                                StoreCallback]

    @staticmethod
    def _shorts(a):
        return a.ctypes.data_as(ctypes.POINTER(ctypes.c_short))

    def fid_all(self, x, fs, lp, hp, fir_seconds, zero):
        return self.fid_all_in_place(np.ascontiguousarray(x).copy(), fs, lp, hp, fir_seconds, zero)

    def fid_all_in_place(self, y, fs, lp, hp, fir_seconds, zero):
        z = None if zero is None else (ctypes.c_double * y.shape[1])(*zero)
        self.lib.FIdAll(self._shorts(y), y.size, y.shape[1], fs, lp, hp, fir_seconds, z, None, None)
        return y

    def stream(self, blocks, fs, channels, lp, hp, fir_seconds, zero, mode, do_lp, do_hp, between=None):
        """SetUpFilters, then SetData per block into rings as long as all
        blocks together: the filtered ring's samples in order. between(),
        when given, runs after each SetData call."""
        z = (ctypes.c_double * channels)(*zero)
        self.lib.SetUpFilters(lp, hp, fs, fir_seconds, channels, z, mode)
        n = max(1, sum(b.size for b in blocks))
        raw, filt = np.zeros(n, np.int16), np.zeros(n, np.int16)
        filled, pos, total = ctypes.c_int(0), ctypes.c_int(0), ctypes.c_int(0)
        rp, fp = self._shorts(raw), self._shorts(filt)
        for b in blocks:
            b = np.ascontiguousarray(b)
            self.lib.SetData(b.size, do_lp, do_hp, self._shorts(b), ctypes.byref(rp), ctypes.byref(fp),
                             ctypes.byref(filled), ctypes.byref(pos), ctypes.byref(total), n)
            if between:
                between()
        return filt[: total.value].reshape(-1, channels)

    def compress(self, block, fs, lp, hp, zero, attr):
        """CompressEcgPackets over a tree of one record holding block."""
        data = np.ascontiguousarray(block)
        attr_buf = ctypes.create_string_buffer(attr.encode() + b"\0" * 64)
        empty = RecordList(0, 0, None)
        node = RecordNode(b"Data", data.nbytes, len(attr), data.ctypes.data, ctypes.cast(attr_buf, ctypes.c_char_p),
                          ctypes.pointer(empty))
        items = (ctypes.POINTER(RecordNode) * 1)(ctypes.pointer(node))
        record = RecordNode(b"Record 1", 0, 0, None, ctypes.cast(ctypes.create_string_buffer(64), ctypes.c_char_p),
                            ctypes.pointer(RecordList(1, 1, items)))
        root_items = (ctypes.POINTER(RecordNode) * 1)(ctypes.pointer(record))
        root = RecordNode(b"Recording", 0, 0, None, ctypes.cast(ctypes.create_string_buffer(64), ctypes.c_char_p),
                          ctypes.pointer(RecordList(1, 1, root_items)))
        stored = []

        def store(_node, samples, nbytes):
            stored.append(ctypes.string_at(samples, nbytes))

        callback = StoreCallback(store)
        z = None if zero is None else (ctypes.c_double * 8)(*zero)
        self.lib.CompressEcgPackets(ctypes.byref(root), lp, hp, fs, z, None, None, callback)
        return stored[0]


def shared_library():
    path = os.environ.get("ECGDSP_SHARED_LIBRARY")
    need(path and Path(path).exists(), "the shared library (ECGDSP_SHARED_LIBRARY)")
    return SharedLibrary(path)


def ecgtool():
    path = os.environ.get("ECGDSP_ECGTOOL") or shutil.which("ecgtool")
    need(path and Path(path).exists(), "the ecgtool program (ECGDSP_ECGTOOL)")
    return path


def noise(frames, channels, seed, amplitude=3000, offset=0):
    rng = np.random.default_rng(seed)
    wander = (800 * np.sin(np.arange(frames) * 0.01))[:, None]
    x = offset + wander + rng.integers(-amplitude, amplitude, size=(frames, channels))
    return np.clip(x, -32768, 32767).astype(np.int16)
