"""Crafted containers that claim far more than their bytes: each is refused
before anything is allocated for its records, by the Python package and by
ecgtool's info and unpack, within a stated memory bound.

Each case runs in a child of its own; its peak RSS and time are printed
(pytest -s shows the table)."""

import os
import struct
import subprocess
import sys
import time
import zlib

import numpy as np
import pytest

import ecgdsp
from support import ecgtool

MAX_RECORD_FRAMES = 0x1FFFFFFF // 16 // 4 * 4  # the most a record may hold, a multiple of 4
RSS_BOUND_MB = 128  # the interpreter with the module takes some 13 MB, ecgtool some 6 MB
TIME_BOUND_S = 20


def header_end(data):
    """Offset of the header's checksum: the first u32 equal to the CRC-32
    of every byte before it."""
    for end in range(60, min(len(data) - 3, 8192)):
        if struct.unpack_from("<I", data, end)[0] == zlib.crc32(data[:end]):
            return end
    raise AssertionError("no header checksum")


def flat_container(frames=4000):
    """A version 3 container of one flat record: its channels are all left
    out, the zstd frame holds nothing (frames a multiple of 4)."""
    rec = ecgdsp.Recording(np.zeros((frames, 1), np.int16), 400)
    return bytes(ecgdsp.pack_recording(rec, seconds=frames / 400))


def parts(data):
    """(header without count and checksum, [(frames, attr, stored)])."""
    end = header_end(data)
    count = struct.unpack_from("<I", data, end - 4)[0]
    pos, records = end + 4, []
    for _ in range(count):
        frames, stored, attr = struct.unpack_from("<III", data, pos)
        pos += 12
        records.append((frames, data[pos:pos + attr], data[pos + attr:pos + attr + stored]))
        pos += attr + stored + 4
    return data[:end - 4], records


def build(head, records, count=None):
    out = head + struct.pack("<I", len(records) if count is None else count)
    out += struct.pack("<I", zlib.crc32(out))
    for frames, attr, stored in records:
        r = struct.pack("<III", frames, len(stored), len(attr)) + attr + stored
        out += r + struct.pack("<I", zlib.crc32(r))
    return out


def rle_zstd(content_bytes):
    """One zstd frame, its content size given, of content_bytes zero bytes
    as RLE blocks of 128 KiB: some 4 bytes for each 128 KiB."""
    out = struct.pack("<I", 0xFD2FB528) + bytes([0xE0]) + struct.pack("<Q", content_bytes)
    left = content_bytes
    while True:
        n = min(left, 1 << 17)
        left -= n
        out += (int(left == 0) | (1 << 1) | (n << 3)).to_bytes(3, "little") + b"\0"
        if left == 0:
            return out


def skippable(payload):
    return struct.pack("<II", 0x184D2A50, len(payload)) + payload


def crafted(case):
    head, records = parts(flat_container())
    frames, attr, stored = records[0]
    empty_block = stored  # mask 0 and a zstd frame of no content
    if case == "no channel, largest record":
        return build(head, [(MAX_RECORD_FRAMES, attr, empty_block)])
    if case == "no channel, at the bound":
        size = len(build(head, [(0, attr, empty_block)]))
        return build(head, [(4096 * size // 4 * 4, attr, empty_block)])
    if case == "no channel, 40 largest records":
        return build(head, [(MAX_RECORD_FRAMES, attr, empty_block)] * 40)
    if case == "8 channels of zeros as RLE blocks":
        f = 8 << 20  # 8 Mi frames: 32 MiB of content in some 1 KiB
        return build(head, [(f, attr, b"\xff" + rle_zstd(2 * (f // 4) * 8))])
    if case == "record count beyond the bytes":
        return build(head, [(frames, attr, stored)], count=0xFFFFFFFF)
    if case == "skippable frame of 4 MiB":
        return build(head, [(frames, attr, b"\0" + skippable(bytes(4 << 20)))])
    if case == "skippable frame after the block":
        return build(head, [(frames, attr, empty_block + skippable(bytes(64)))])
    if case == "truncated body":
        return build(head, [(frames, attr, stored)])[:-3]
    raise AssertionError(case)


CASES = [
    # case, what the refusal says
    ("no channel, at the bound", None),  # read and restored
    ("no channel, largest record", "frames a byte"),
    ("no channel, 40 largest records", "frames a byte"),
    ("8 channels of zeros as RLE blocks", "frames a byte"),
    ("record count beyond the bytes", "cannot fit"),
    ("skippable frame of 4 MiB", "not a zstd frame"),
    ("skippable frame after the block", "after the coded block"),
    ("truncated body", "truncated"),
]

CALLS = {
    "PackedRecording": "ecgdsp.PackedRecording(open(path, 'rb').read())",
    "read_packed": "ecgdsp.read_packed(path)",
    "read": "ecgdsp.read(path)",
    "unpack_recording": "ecgdsp.unpack_recording(open(path, 'rb').read())",
}


# A child's peak RSS, from a small parent of its own: a child forked by
# pytest would count pytest's pages too.
SPAWN = ("import os, sys, time\n"
         "start = time.monotonic()\n"
         "pid = os.fork()\n"
         "if pid == 0:\n"
         "    os.execv(sys.argv[1], sys.argv[1:])\n"
         "_, status, usage = os.wait4(pid, 0)\n"
         "sys.stderr.write(f'\\n@ {os.waitstatus_to_exitcode(status)} {usage.ru_maxrss} {time.monotonic() - start}\\n')\n")


def measured(argv):
    """(status, output, peak RSS in MB, seconds) of a child."""
    done = subprocess.run([sys.executable, "-S", "-c", SPAWN] + argv, capture_output=True, text=True, timeout=120)
    out, _, tail = done.stderr.rpartition("\n@ ")
    status, rss_kb, seconds = tail.split()
    return int(status), done.stdout + out, int(rss_kb) / 1024, float(seconds)


def report(case, call, data, rss, seconds):
    print(f"\n| {case} | {len(data)} B | {call} | {rss:.0f} MB | {seconds:.2f} s |", end="")


@pytest.mark.parametrize("case, refusal", CASES)
@pytest.mark.parametrize("call", sorted(CALLS))
def test_a_crafted_container_is_refused_in_bounded_memory_by_python(tmp_path, case, refusal, call):
    data = crafted(case)
    path = tmp_path / "bomb.pack"
    path.write_bytes(data)
    script = (f"import ecgdsp\npath = {str(path)!r}\n"
              f"try:\n    {CALLS[call]}\n    print('read')\nexcept (ValueError, OSError) as e:\n    print('refused:', e)\n")
    status, out, rss, seconds = measured([sys.executable, "-c", script])
    report(case, call, data, rss, seconds)
    if refusal is None:
        assert (status, out) == (0, "read\n")
    else:
        assert status == 0 and "refused:" in out and refusal in out, out
    assert rss < RSS_BOUND_MB and seconds < TIME_BOUND_S, (rss, seconds)


@pytest.mark.parametrize("case, refusal", CASES)
@pytest.mark.parametrize("command", ["info", "unpack"])
def test_a_crafted_container_is_refused_in_bounded_memory_by_ecgtool(tmp_path, case, refusal, command):
    data = crafted(case)
    path = tmp_path / "bomb.pack"
    path.write_bytes(data)
    argv = [ecgtool(), command, str(path)] + (["-o", str(tmp_path / "out")] if command == "unpack" else [])
    status, out, rss, seconds = measured(argv)
    report(case, "ecgtool " + command, data, rss, seconds)
    if refusal is None:
        assert status == 0, out
    else:
        assert status == 1 and refusal in out, out
        assert not (tmp_path / "out.hea").exists()
    assert rss < RSS_BOUND_MB and seconds < TIME_BOUND_S, (rss, seconds)


def test_a_flat_recording_packed_in_records_of_ten_seconds_stays_within_the_bound():
    # The bound's margin: a flat recording at 10 kHz in the default records.
    rec = ecgdsp.Recording(np.zeros((10000 * 60, 1), np.int16), 10000)
    packed = ecgdsp.pack_recording(rec)
    again = ecgdsp.PackedRecording(bytes(packed))
    assert (again.frames, again.records) == (600000, 6)


def test_pack_refuses_what_readers_would_refuse_as_a_bomb():
    rec = ecgdsp.Recording(np.zeros((100000 * 20, 1), np.int16), 100000)
    with pytest.raises(ValueError, match="frames a byte.*shorter records"):
        ecgdsp.pack_recording(rec, seconds=10)
    assert ecgdsp.pack_recording(rec, seconds=1).frames == 2000000
