"""File work of the Python package, measured: a window of a long recording
against the whole, and reads and writes of different files on threads.

usage: /usr/bin/python3 python/bench/file_work.py DIR [--hours H] [--files N]
           [--ecgtool build/tools/ecgtool]

DIR is a scratch folder (left in place; its files are made once).

1. Windows: a recording of H hours (default 4) of 8 leads at 500 Hz in WFDB
   formats 16 and 212 (and FLAC 516 where ecgtool is given) and as an EDF+
   file; read(start=, stop=) of 10 s in its middle against the whole, each in
   a child process of its own: seconds and peak RSS.
2. Threads: N files (default 64) of 10 s of 12 leads at 500 Hz, as WFDB
   records and as EDF+ files, read and written with 1, 2, 4 and 8 threads
   (each call on a file of its own): files per second and the speed-up
   against one thread, the best of three rounds.
The load average before and after each part is printed beside it.
"""

import argparse
import os
import subprocess
import sys
import time
import warnings
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

import ecgdsp

FS = 500
warnings.simplefilter("ignore", ecgdsp.EcgdspWarning)


def load():
    return "load %.1f %.1f %.1f" % os.getloadavg()


def synthetic(frames, leads, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(frames)[:, None]
    wave = 400 * np.sin(2 * np.pi * t / FS * (1 + np.arange(leads)))
    return np.clip(wave + rng.integers(-200, 201, size=(frames, leads)), -2047, 2047).astype(np.int16)


CHILD = r"""
import re, sys, time, warnings
import ecgdsp
warnings.simplefilter("ignore")
path, start, stop = sys.argv[1], sys.argv[2], sys.argv[3]
t = time.perf_counter()
rec = ecgdsp.read(path, start=None if start == "-" else int(start), stop=None if stop == "-" else int(stop))
t = time.perf_counter() - t
# VmHWM: this process's own peak (ru_maxrss would carry the parent's over)
peak = int(re.search(r"VmHWM:\s+(\d+)", open("/proc/self/status").read()).group(1))
print(rec.frames, t, peak / 1024)
"""


def child_read(path, start, stop):
    out = subprocess.run([sys.executable, "-c", CHILD, str(path), str(start), str(stop)], check=True,
                         capture_output=True, text=True, env=os.environ).stdout.split()
    return int(out[0]), float(out[1]), float(out[2])


def windows(folder, hours, ecgtool):
    frames = int(hours * 3600 * FS)
    made = {"WFDB 16": folder / "long16", "WFDB 212": folder / "long212", "EDF+": folder / "long.edf"}
    if ecgtool:
        made["WFDB 516 (FLAC)"] = folder / "long516"
    if not (folder / "long.edf").exists():
        rec = ecgdsp.Recording(synthetic(frames, 8, 1), FS, name="long")
        ecgdsp.write(rec, made["WFDB 16"])
        ecgdsp.write(rec, made["WFDB 212"], wfdb_format=212)
        ecgdsp.write(rec, made["EDF+"])
        del rec
    if ecgtool and not (folder / "long516.hea").exists():
        subprocess.run([ecgtool, "convert", str(made["WFDB 16"]), "-o", str(made["WFDB 516 (FLAC)"]),
                        "--wfdb-format", "516", "-q"], check=True)
    print(f"1. a 10 s window of {hours} h of 8 leads at {FS} Hz ({frames} frames) against the whole  [{load()}]")
    print(f"   {'input':<17} {'window s':>9} {'window MB':>10} {'whole s':>8} {'whole MB':>9}")
    middle = frames // 2
    for name, path in made.items():
        n, tw, rw = min((child_read(path, middle, middle + 10 * FS) for _ in range(3)), key=lambda r: r[1])
        assert n == 10 * FS
        n, ta, ra = min((child_read(path, "-", "-") for _ in range(2)), key=lambda r: r[1])
        assert n == frames
        print(f"   {name:<17} {tw:9.3f} {rw:10.0f} {ta:8.2f} {ra:9.0f}")
    print(f"   [{load()}]")


def threads(folder, count):
    rec = ecgdsp.Recording(synthetic(10 * FS, 12, 2), FS, name="short")
    (folder / "many").mkdir(exist_ok=True)
    (folder / "out").mkdir(exist_ok=True)
    wfdb = [folder / "many" / f"r{i:03d}" for i in range(count)]
    edf = [folder / "many" / f"e{i:03d}.edf" for i in range(count)]
    for w, e in zip(wfdb, edf):
        if not e.exists():
            ecgdsp.write(rec, w)
            ecgdsp.write(rec, e)
    jobs = {
        "read WFDB": lambda i: ecgdsp.read(wfdb[i]),
        "read EDF+": lambda i: ecgdsp.read(edf[i], quiet=True),
        "write WFDB": lambda i: ecgdsp.write(rec, folder / "out" / f"w{i:03d}"),
        "write EDF+": lambda i: ecgdsp.write(rec, folder / "out" / f"w{i:03d}.edf"),
    }
    print(f"2. {count} files of 10 s, 12 leads at {FS} Hz, one call a file, on threads  [{load()}]")
    print(f"   {'work':<11}" + "".join(f"{f'{n} thr':>18}" for n in (1, 2, 4, 8)))
    for name, job in jobs.items():
        line, one = f"   {name:<11}", None
        for n in (1, 2, 4, 8):
            best = 1e9
            for _ in range(3):
                with ThreadPoolExecutor(n) as pool:
                    t = time.perf_counter()
                    list(pool.map(job, range(count)))
                    best = min(best, time.perf_counter() - t)
            rate = count / best
            one = one or rate
            line += f"{rate:10.0f}/s {rate / one:4.2f}x"
        print(line)
    print(f"   [{load()}]")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("dir", type=Path)
    p.add_argument("--hours", type=float, default=4.0)
    p.add_argument("--files", type=int, default=64)
    p.add_argument("--ecgtool")
    a = p.parse_args()
    a.dir.mkdir(parents=True, exist_ok=True)
    windows(a.dir, a.hours, a.ecgtool)
    threads(a.dir, a.files)


if __name__ == "__main__":
    main()
