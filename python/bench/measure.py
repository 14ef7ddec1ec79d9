"""Speed of the Python package, measured in one run against its peers.

usage: /usr/bin/python3 python/bench/measure.py --shared-library build/libecgdsp.so
           [--bench build/bench/ecgdsp_bench] [--records DIR [--out DIR]] [--repeat N]

1. filter_record against FIdAll of the shared library (ctypes, the same
   array) and against scipy.signal.lfilter / oaconvolve with the same taps
   on the same samples: 60 s of 8 leads at 500 Hz, 0.2 s FIR at 40 Hz (the
   C benchmark BM_FIdAll's work), interleaved rounds of 0.2 s of calls
   each, the best round's mean per call; in
   place (as BM_FIdAll filters) and into a new array; with --bench, the
   C benchmark itself once a round.
2. filter_record on 1, 2, 4 and 8 threads over 16 records of 10 minutes,
   each call on a record of its own: speed-up against one thread.
3. With --records: examples/python/batch.py over DIR on 1, 2, 4 and 8
   workers, in records per second.
The load average before and after each part is printed beside it.
"""

import argparse
import os
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import scipy.signal as ss

import ecgdsp

HERE = Path(__file__).resolve().parent
FS, LEADS, SECONDS = 500, 8, 60


def load():
    return "load %.1f %.1f %.1f" % os.getloadavg()


def recording(seed, seconds=SECONDS):
    rng = np.random.default_rng(seed)
    return rng.integers(-3000, 3001, size=(FS * seconds, LEADS)).astype(np.int16)


def per_call(fn, seconds=0.2):
    """Mean seconds per call over calls for at least `seconds` (as Google
    Benchmark times an iteration)."""
    calls, start = 0, time.perf_counter()
    while True:
        fn()
        calls += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return elapsed / calls


def best(fn, repeat):
    t = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        t = min(t, time.perf_counter() - start)
    return t


def benchmark_seconds(bench):
    """One run of BM_FIdAll/baseline:1: seconds per FIdAll call."""
    done = subprocess.run([bench, "--benchmark_filter=BM_FIdAll/baseline:1$", "--benchmark_format=csv"],
                          capture_output=True, text=True, check=True)
    row = next(line for line in done.stdout.splitlines() if line.startswith('"BM_FIdAll')).split(",")
    return float(row[2]) * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[row[4]]


def against_peers(library, bench, repeat):
    sys.path.insert(0, str(HERE.parent / "tests"))
    from support import SharedLibrary

    c = SharedLibrary(library)
    x = recording(1)
    xf = x.astype(float)
    taps = ecgdsp.lowpass_taps(int(FS * 0.2), 40 / FS)
    zero = [0.0] * LEADS
    # In place, each call on the same samples (filtered again and again they
    # would drift to full scale, which the library checks more slowly).
    y, yc = x.copy(), x.copy()

    def in_place():
        np.copyto(y, x)
        ecgdsp.filter_record(y, FS, 40, 0.5, 0.2, zero=zero, out=y)

    def c_in_place():
        np.copyto(yc, x)
        c.fid_all_in_place(yc, FS, 40, 0.5, 0.2, zero)

    runs = {
        "filter_record in place": in_place,
        "FIdAll in place (C, ctypes)": c_in_place,
        "filter_record (Python)": lambda: ecgdsp.filter_record(x, FS, 40, 0.5, 0.2, zero=zero),
        "FIdAll (C, ctypes)": lambda: c.fid_all(x, FS, 40, 0.5, 0.2, zero),
        "filter_record, low-pass only": lambda: ecgdsp.filter_record(x, FS, 40, 0.5, 0.2, baseline=False),
        "FIdAll, low-pass only": lambda: c.fid_all(x, FS, 40, 0.5, 0.2, None),
        "scipy.signal.lfilter": lambda: [ss.lfilter(taps, 1.0, xf[:, k]) for k in range(LEADS)],
        "scipy.signal.oaconvolve": lambda: [ss.oaconvolve(xf[:, k], taps) for k in range(LEADS)],
    }
    times = dict.fromkeys(runs, float("inf"))
    print(f"1. {x.size} samples ({SECONDS} s, {LEADS} leads, {FS} Hz), {len(taps)} taps; {load()}")
    bench_ms = float("inf")
    for _ in range(repeat):  # interleaved rounds
        for name, fn in runs.items():
            times[name] = min(times[name], per_call(fn))
        if bench:
            bench_ms = min(bench_ms, benchmark_seconds(bench))
            per_call(in_place, 0.1)  # untimed: the next round starts warm again
    for name, t in times.items():
        print(f"   {name:30s} {x.size / t / 1e6:8.1f} M samples/s  {t * 1e3:8.2f} ms")
    print(f"   Python / C (in place):          "
          f"{times['FIdAll in place (C, ctypes)'] / times['filter_record in place']:.3f}")
    print(f"   Python / C (new array):         {times['FIdAll (C, ctypes)'] / times['filter_record (Python)']:.3f}")
    print(f"   Python / C (low-pass only):     "
          f"{times['FIdAll, low-pass only'] / times['filter_record, low-pass only']:.3f}")
    print(f"   filter_record / lfilter:        {times['scipy.signal.lfilter'] / times['filter_record (Python)']:.2f}x")
    print(f"   filter_record / oaconvolve:     {times['scipy.signal.oaconvolve'] / times['filter_record (Python)']:.2f}x")
    if bench:
        print(f"   BM_FIdAll/baseline:1 (the C benchmark, one run a round, best): {bench_ms * 1e3:.2f} ms; "
              f"filter_record in place / benchmark: {bench_ms / times['filter_record in place']:.3f}")
    print(f"   {load()}")


def threads(repeat):
    records = [recording(seed, 10 * SECONDS) for seed in range(16)]
    print(f"2. filter_record over {len(records)} records of {records[0].size} samples; {load()}")
    base = None
    for n in (1, 2, 4, 8):
        def run():
            with ThreadPoolExecutor(n) as pool:
                list(pool.map(lambda x: ecgdsp.filter_record(x, FS), records))
        t = best(run, repeat)
        base = base or t
        print(f"   {n} threads: {t * 1e3:8.1f} ms, speed-up {base / t:5.2f} ({base / t / n:.2f} x N)")
    print(f"   {load()}")


def batch(records, out):
    count = sum(1 for p in records.iterdir() if p.suffix in (".hea", ".edf", ".bdf"))
    print(f"3. examples/python/batch.py over {count} records in {records}; {load()}")
    base = None
    for n in (1, 2, 4, 8):
        done = subprocess.run([sys.executable, str(HERE.parents[1] / "examples" / "python" / "batch.py"), str(records),
                               str(out / f"w{n}"), "--workers", str(n)], capture_output=True, text=True)
        m = re.search(r"\(([0-9.]+) records/s\)", done.stdout)
        if done.returncode != 0 or not m:
            sys.exit(f"batch.py failed: {done.stdout}{done.stderr}")
        rate = float(m.group(1))
        base = base or rate
        print(f"   {n} workers: {rate:7.2f} records/s, speed-up {rate / base:5.2f} ({rate / base / n:.2f} x N)")
    print(f"   {load()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shared-library", required=True)
    parser.add_argument("--bench", help="bench/ecgdsp_bench of the same build, for BM_FIdAll")
    parser.add_argument("--records", type=Path)
    parser.add_argument("--out", type=Path, default=Path("/tmp/ecgdsp-measure"))
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    print(f"ecgdsp {ecgdsp.__version__}, {os.cpu_count()} cores")
    against_peers(args.shared_library, args.bench, args.repeat)
    threads(args.repeat)
    if args.records:
        batch(args.records, args.out)


if __name__ == "__main__":
    main()
