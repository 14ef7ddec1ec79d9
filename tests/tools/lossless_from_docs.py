#!/usr/bin/env python3
"""A second implementation of the adaptive exact coding of the container
(version 9, `pack --lossless`), written from docs/container-format.md
alone: it reads the container, checks every CRC and decodes the records'
samples, which must equal, bit for bit, what `ecgtool unpack` writes.

Recordings: test01_00s, the first 200 s of 100 and the 24- and 32-bit
values of wfdb/binformats and wfdb/flacformats from the shared data (when there), and a 12-lead record made here from ecgtool's synthetic ECG
(I and II, then III, aVR, aVL and aVF derived and rounded; V1 to V6), which
takes the references and the filter over earlier leads.

Usage: lossless_from_docs.py ECGTOOL SHARED_DATA_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

SHIFTS = (1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4)


class Bytes:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("truncated")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize("<" + fmt)))[0]

    def lines(self):
        for _ in range(self.u("H")):
            self.take(self.u("H"))


def header(b):
    """Reads the header; returns (channels, record count, wide samples)."""
    if b.take(8) != b"ECGPACK\x1a":
        raise ValueError("not a container")
    version = b.u("H")
    if version != 9:
        raise ValueError("version %d, not 9" % version)
    flags = b.u("H")
    if flags & ~1:
        raise ValueError("flags %d" % flags)
    b.u("I")
    real, record_channels = b.u("B"), b.u("B")
    assert real == record_channels
    b.u("H"), b.take(16), b.take(1), b.take(64)
    b.take(b.u("H"))
    for _ in range(real):
        b.take(b.u("H")), b.take(8 + 4 + 4 + 1)
        b.take(b.u("B"))
    if flags & 1:  # the wide channel table
        b.take(real * (8 + 4 + 4 + 1))
    b.take(b.u("H")), b.take(b.u("H")), b.take(8 + 1 + 8)
    b.lines()
    for _ in range(real):
        b.lines()
        b.u("I")
    b.lines()
    b.take(b.u("I"))  # the annotation section
    count = b.u("I")
    crc = zlib.crc32(b.data[:b.pos])
    if b.u("I") != crc:
        raise ValueError("header CRC")
    return real, count, flags & 1 == 1


class RangeDecoder:
    def __init__(self, data):
        self.data, self.pos, self.range, self.code = data, 0, 0xFFFFFFFF, 0
        for _ in range(5):
            self.code = ((self.code << 8) | self.next()) & 0xFFFFFFFF

    def next(self):
        if self.pos < len(self.data):
            self.pos += 1
            return self.data[self.pos - 1]
        self.pos += 1
        return 0

    def bit(self, prob, i):
        """The decision at probability prob[i] (a list of [p, seen])."""
        cell = prob[i]
        p, seen = cell
        r = SHIFTS[seen] if seen < 15 else 5
        if seen < 15:
            cell[1] = seen + 1
        bound = (self.range >> 11) * p
        if self.code < bound:
            self.range = bound
            cell[0] = p + ((2048 - p) >> r)
            b = 0
        else:
            self.code -= bound
            self.range -= bound
            cell[0] = p - (p >> r)
            b = 1
        while self.range < (1 << 24):
            self.range = (self.range << 8) & 0xFFFFFFFF
            self.code = ((self.code << 8) | self.next()) & 0xFFFFFFFF
        return b


class PlainBits:
    def __init__(self, data):
        self.value, self.left = int.from_bytes(data, "big"), 8 * len(data)

    def get(self, n):
        if n > self.left:
            raise ValueError("plain bits run out")
        self.left -= n
        return (self.value >> self.left) & ((1 << n) - 1)


def clip(v, limit=8191):
    return -limit if v < -limit else limit if v > limit else v


def sign(v):
    return (v > 0) - (v < 0)


def new_context():
    return {"above": [[1024, 0]], "up": [[1024, 0] for _ in range(8)], "down": [[1024, 0] for _ in range(8)],
            "first": [[1024, 0] for _ in range(48)], "sign": [[1024, 0]]}


def residual(rc, plain, contexts, size, parity):
    z = min(size.bit_length(), 23)
    k = max(z - 3, 0)
    ctx = contexts.setdefault(2 * z + parity, new_context())
    if rc.bit(ctx["above"], 0):
        L = k + 1
        while True:
            if L == 48:
                raise ValueError("a residual longer than any")
            if not rc.bit(ctx["up"], min(L - k - 1, 7)):
                break
            L += 1
    else:
        L = k
        while L > 0 and rc.bit(ctx["down"], min(k - L, 7)):
            L -= 1
    if L == 0:
        return 0
    m = 1
    if L >= 2:
        m = (m << 1) | rc.bit(ctx["first"], L)
        m = (m << (L - 2)) | plain.get(L - 2)
    return -m if rc.bit(ctx["sign"], 0) else m


def differences(x):
    """D_k at frames -1 .. L: 0, then x[i] - x[i-1] (0 at frame 0) clipped, then 0."""
    return [0, 0] + [clip(x[i] - x[i - 1]) for i in range(1, len(x))] + [0]


def decode_record(data, frames, channels):
    pos = 0
    columns, diffs = [], []
    for c in range(channels):
        kind = data[pos]
        pos += 1
        if kind == 0:
            x = [struct.unpack_from("<i", data, pos)[0]] * frames
            pos += 4
        elif kind == 1:
            width = data[pos]
            pos += 1
            assert 1 <= width <= 4
            x = [int.from_bytes(data[pos + i * width:pos + (i + 1) * width], "little", signed=True)
                 for i in range(frames)]
            pos += width * frames
        elif kind == 2:
            a, b, wa, wb, order, lms, R, B = struct.unpack_from("<BBbbBBII", data, pos)
            pos += 14
            assert order <= 2 and lms <= 1
            rc = RangeDecoder(data[pos:pos + R])
            plain = PlainBits(data[pos + R:pos + R + B])
            pos += R + B
            first = max(c - 4, 0)
            cross = [diffs[k] for k in range(first, c)]
            w = [0] * 28
            hist = [0] * 16
            contexts, size = {}, 32
            y, x = [], []
            for n in range(frames):
                s = 0
                if a != 255:
                    s = wa * columns[a][n] + (wb * columns[b][n] if b != 255 else 0)
                d = s >> 1
                p1 = 0
                if order == 1 and n >= 1:
                    p1 = y[n - 1]
                elif order == 2:
                    p1 = 2 * y[n - 1] - y[n - 2] if n >= 2 else (y[0] if n == 1 else 0)
                h = hist[-16:]
                for dk in cross:
                    h += dk[n:n + 3]
                h += [0] * (28 - len(h))
                p2 = sum(hj * wj for hj, wj in zip(h, w)) >> 13 if lms else 0
                e = residual(rc, plain, contexts, size, s & 1)
                size += 2 * min(abs(e), 1 << 20)
                size -= size >> 1
                r = e + p2
                yn = r + p1
                y.append(yn)
                x.append(yn + d)
                assert -(1 << 31) <= x[-1] < (1 << 31), "a sample outside 32 bits"
                if lms and e != 0:
                    t = 8 if e > 0 else -8
                    w = [clip(wj, 8183) + t * sign(hj) for wj, hj in zip(w, h)]
                hist.append(clip(r))
            if rc.pos > R:
                raise ValueError("range bytes run out")
        else:
            raise ValueError("unknown kind %d" % kind)
        columns.append(x)
        diffs.append(differences(x))
    if pos != len(data):
        raise ValueError("bytes after the last channel")
    return columns


def decode(path, most_records=None):
    """The samples of a container's records (the first most_records), frame by frame."""
    with open(path, "rb") as f:
        b = Bytes(f.read())
    channels, count, wide = header(b)
    frames_out = []
    for _ in range(count if most_records is None else min(count, most_records)):
        start = b.pos
        frames, stored, attr = b.u("I"), b.u("I"), b.u("I")
        b.take(attr)
        data = b.take(stored)
        if b.u("I") != zlib.crc32(b.data[start:b.pos - 4]):
            raise ValueError("record CRC")
        cols = decode_record(data, frames, channels)
        frames_out.extend(zip(*cols))
    return channels, frames_out, wide


def unpacked(ecgtool, pack, out, wide):
    """What unpack writes as WFDB: format 16, or 32 for values wider than 16 bits."""
    subprocess.run([ecgtool, "unpack", pack, "-o", out, "--format", "wfdb", "--wfdb-format", "32" if wide else "16",
                    "-q"], check=True, stdout=subprocess.DEVNULL)
    with open(out + ".dat", "rb") as f:
        raw = f.read()
    if wide:
        return struct.unpack("<%di" % (len(raw) // 4), raw)
    return struct.unpack("<%dh" % (len(raw) // 2), raw)


def twelve_lead(ecgtool, tmp):
    """A 12-lead WFDB record (format 16) from the synthetic ECG's leads."""
    base = os.path.join(tmp, "eight")
    subprocess.run([ecgtool, "demo", "--time", "6", "--save", base, "-q", "--plot", os.path.join(tmp, "p.svg")],
                   check=True, stdout=subprocess.DEVNULL)
    with open(base + ".dat", "rb") as f:
        raw = f.read()
    v = struct.unpack("<%dh" % (len(raw) // 2), raw)
    frames = len(v) // 8
    out = []
    for n in range(frames):
        f = v[8 * n:8 * n + 8]
        i, ii = f[0], f[1]
        out += [i, ii, ii - i, -((i + ii) // 2), i - ii // 2, ii - i // 2] + list(f[2:8])
    name = os.path.join(tmp, "twelve")
    with open(name + ".dat", "wb") as f:
        f.write(struct.pack("<%dh" % len(out), *out))
    leads = ["I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"]
    with open(name + ".hea", "w") as f:
        f.write("twelve 12 500 %d\n" % frames)
        for c, lead in enumerate(leads):
            column = out[c::12]
            checksum = (sum(column) + 32768) % 65536 - 32768
            f.write("twelve.dat 16 200 16 0 %d %d 0 %s\n" % (column[0], checksum, lead))
    return name


def main():
    ecgtool, shared = sys.argv[1], sys.argv[2]
    require = os.environ.get("ECGDSP_REQUIRE_SHARED_DATA") == "1"
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        cases = [(twelve_lead(ecgtool, tmp), None, [])]
        # binformats and flacformats hold 24- and 32-bit values.
        for name, most in (("test01_00s", None), ("100", 20), ("wfdb/binformats", None), ("wfdb/flacformats", None)):
            path = os.path.join(shared, name)
            if os.path.exists(path + ".hea"):
                cases.append((path, most, ["--annotators", "none"]))
            elif require:
                print("missing shared record %s" % path)
                failures += 1
            else:
                print("no shared data: %s left out" % name)
        for path, most, extra in cases:
            pack = os.path.join(tmp, os.path.basename(path) + ".pack")
            subprocess.run([ecgtool, "pack", path, "--lossless", "-o", pack, "-q"] + extra, check=True,
                           stdout=subprocess.DEVNULL)
            channels, frames, wide = decode(pack, most)
            mine = [v for f in frames for v in f]
            theirs = unpacked(ecgtool, pack, os.path.join(tmp, "back"), wide)[:len(mine)]
            same = mine == list(theirs)
            print("%s %s: %d frames of %d channels decoded%s" % ("ok" if same else "DIFFERS", os.path.basename(path),
                                                                  len(frames), channels, ", wide" if wide else ""))
            failures += not same or not mine
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
