#!/usr/bin/env python3
"""A second implementation of the packed record format, written from
docs/packed-record-format.md alone, checked against the committed
reference data: every wavelet entry, the packed and restored blocks of the
records marked as filtered (the unmarked ones need FIdAll, pinned by the
filter reference data) and the blocks restored as they come.

Usage: format_from_readme.py DIR   (DIR = tests/data)
"""
import struct
import sys

P = (1225 / 2048, -245 / 2048, 49 / 2048, -5 / 2048)
U = (9 / 32, -1 / 32)
LEVELS = 4


def mirror(q, n):
    period = 2 * (n - 1)
    q %= period
    return period - q if q > n - 1 else q


def even_at(e, i, n):
    return e[i] if 0 <= i < len(e) else e[mirror(2 * i, n) // 2]


def odd_at(d, i, n):
    return d[i] if 0 <= i < len(d) else d[(mirror(2 * i + 1, n) - 1) // 2]


def predict(e, k, n):
    x = lambda i: even_at(e, i, n)
    return (((P[0] * (x(k) + x(k + 1)) + P[1] * (x(k - 1) + x(k + 2)))
             + P[2] * (x(k - 2) + x(k + 3))) + P[3] * (x(k - 3) + x(k + 4)))


def update(d, k, n):
    o = lambda i: odd_at(d, i, n)
    return U[0] * (o(k - 1) + o(k)) + U[1] * (o(k - 2) + o(k + 1))


def round16(v):
    c = -32768.0 if v < -32768.0 else (32767.0 if v > 32767.0 else v)
    t = int(c)
    f = c - t
    return t + (1 if f >= 0.5 else 0) - (1 if f <= -0.5 else 0)


def sizes(length):
    out, n = [], length
    while len(out) < LEVELS and n >= 2:
        out.append(n)
        n = (n + 1) // 2
    return out


def decompose(x):
    band, out = [float(v) for v in x], [0] * len(x)
    for n in sizes(len(x)):
        ne = (n + 1) // 2
        e, d = band[0:n:2], band[1:n:2]
        d = [d[k] - predict(e, k, n) for k in range(len(d))]
        e = [e[k] + update(d, k, n) for k in range(ne)]
        out[ne:n] = [round16(v) for v in d]
        band = e
    out[0:len(band)] = [round16(v) for v in band]
    return out


def reconstruct(c):
    s = sizes(len(c))
    n = (s[-1] + 1) // 2 if s else len(c)
    band = [float(v) for v in c[:n]]
    for n in reversed(s):
        ne = (n + 1) // 2
        e, d = band[:ne], [float(v) for v in c[ne:n]]
        e = [e[k] - update(d, k, n) for k in range(ne)]
        x = [0.0] * n
        x[0:n:2] = e
        x[1:n:2] = [d[k] + predict(e, k, n) for k in range(len(d))]
        band = x
    return [round16(v) for v in band]


def threshold(v):
    if not v:
        return v
    t = (float(sum(abs(x) for x in v)) / len(v)) / 20
    return [0 if abs(x) < t else x for x in v]


def shorts(b):
    return list(struct.unpack("<%dh" % (len(b) // 2), b[: len(b) // 2 * 2]))


def pack(block):
    B = len(block)
    L, K = B // 16, B // 64
    s = shorts(block)
    out = bytearray(B // 4)
    for c in range(8):
        coeffs = threshold(decompose([s[8 * k + c] for k in range(L)])[:K])
        struct.pack_into("<%dh" % K, out, 2 * c * K, *coeffs)
    return bytes(out)


def restore(packed):
    Q = len(packed)
    L, K = Q // 4, Q // 16
    s = shorts(packed)
    out = bytearray(4 * Q)
    for c in range(8):
        x = reconstruct(s[c * K:(c + 1) * K] + [0] * (L - K))
        for k in range(L):
            struct.pack_into("<h", out, 2 * (8 * k + c), x[k])
    return bytes(out)


def fnv(b):
    h = 0xcbf29ce484222325
    for byte in b:
        h = ((h ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def encode_values(v):
    if len(v) > 256:
        return "fnv1a64 %s of %d values" % (fnv(struct.pack("<%dh" % len(v), *v)), len(v))
    return " ".join(["values", str(len(v))] + [str(x) for x in v])


def encode_bytes(b):
    if len(b) > 512:
        return "fnv1a64 %s of %d bytes" % (fnv(b), len(b))
    return "bytes %d %s" % (len(b), b.hex())


def read_pins(path):
    pins = {}
    for line in open(path):
        if line.startswith("#") or " = " not in line:
            continue
        key, value = line.rstrip("\n").split(" = ", 1)
        pins[key] = value
    return pins


def main():
    data = sys.argv[1]
    inp = [int(v) for v in open(data + "/wavelet_input.txt").read().split()]
    checked, wrong = 0, []

    def check(pins, key, value):
        nonlocal checked
        checked += 1
        if pins.get(key) != value:
            wrong.append(key)

    w = read_pins(data + "/wavelet_pins.txt")
    for key in w:
        n = int(key.split()[1])
        x = inp[:n]
        d = decompose(x)
        kind = key.split()[2]
        check(w, key, encode_values({"decomposed": d, "reconstructed": reconstruct(d),
                                     "input-reconstructed": reconstruct(x)}[kind]))
    r = read_pins(data + "/record_pins.txt")
    for key in r:
        size = key.split()[1]
        n = int(size[2:])
        block = struct.pack("<%dh" % ((n + 1) // 2), *[inp[i % len(inp)] for i in range((n + 1) // 2)])[:n]
        if size.startswith("Q="):
            check(r, key, encode_bytes(restore(block)))
        elif key.split()[2] == "marked":
            packed = pack(block)
            check(r, key, encode_bytes(packed if key.endswith("packed") else restore(packed)))
    print("%d entries reproduced from docs/packed-record-format.md alone, %d differ" % (checked - len(wrong), len(wrong)))
    for key in wrong:
        print("differs:", key)
    return 1 if wrong or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
