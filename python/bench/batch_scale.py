"""python3 -m ecgdsp.batch at the scale of a database, against
multiprocessing.Pool over the same calls, in one run.

usage: PYTHONPATH=build/python /usr/bin/python3 python/bench/batch_scale.py DIR
           [--records 20000] [--workers 1,2,4,8] [--rounds 1] [--make-only]

1. DIR gets (once; kept for the next run) a tree laid out as MIMIC-IV-ECG's:
   files/pNNNN/pNNNNNNNN/sNNNNNNNN/NNNNNNNN.{hea,dat}, --records records of
   10 s, 12 leads at 500 Hz (synthetic beats and noise, WFDB format 16), and
   a RECORDS file listing them.
2. For each worker count, interleaved: the batch (a LocalCluster of N
   workers) packs the tree from its RECORDS file into a fresh output folder,
   then a multiprocessing.Pool of N processes runs the same task function
   (read, pack the eight independent leads, quality, write under a temporary
   name, hash) on the same records, writing the same CSV rows as they
   arrive. Records per second count from the first task (the workers are
   up); peak resident memory per worker is each worker's VmHWM.
The load average before and after each run is printed beside it.
"""

import argparse
import csv
import os
import shutil
import subprocess
import sys
import threading
import time
from multiprocessing import Pool
from pathlib import Path

import numpy as np

import ecgdsp
from ecgdsp._batch_inputs import find_records
from ecgdsp._batch_task import FIELDS, run_one

FS, SECONDS = 500, 10
LEADS = ["I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"]
EIGHT = "I,II,V1,V2,V3,V4,V5,V6"
OPTIONS = {"lp": 40.0, "hp": 0.5, "seconds": 10.0, "lossless": False, "format": None, "leads": EIGHT}


def load():
    return "load %.1f %.1f %.1f" % os.getloadavg()


def beat_template():
    """One beat of 0.8 s at FS: P, QRS and T waves as Gaussians, in uV."""
    t = np.arange(int(0.8 * FS)) / FS
    wave = lambda a, mu, s: a * np.exp(-0.5 * ((t - mu) / s) ** 2)  # noqa: E731
    return wave(120, 0.15, 0.025) - wave(150, 0.27, 0.008) + wave(1100, 0.3, 0.01) - wave(250, 0.33, 0.01) + \
        wave(300, 0.55, 0.04)


def synthetic(seed, beat):
    """10 s of 12 leads: the beat at a rate of 55 to 100 bpm, scaled and
    inverted per lead, with baseline wander and noise; 200 units/mV
    (5 uV units)."""
    rng = np.random.default_rng(seed)
    frames = FS * SECONDS
    period = int(FS * 60 / rng.uniform(55, 100))
    trace = np.zeros(frames + len(beat))
    for start in range(int(rng.integers(0, period)), frames, period):
        trace[start:start + len(beat)] += beat
    trace = trace[:frames]
    scale = rng.uniform(-1.2, 1.5, size=len(LEADS))
    wander = 150 * np.sin(2 * np.pi * 0.3 * np.arange(frames) / FS + rng.uniform(0, 6.3))
    uv = trace[:, None] * scale + wander[:, None] + rng.normal(0, 15, size=(frames, len(LEADS)))
    return np.round(uv / 5).astype(np.int16)


def make_tree(root, count):
    records = root / "RECORDS"
    if records.is_file() and len(records.read_text().splitlines()) == count:
        return
    beat = beat_template()
    lines = []
    for i in range(count):
        subject, study = 10000000 + i // 2, 40000000 + i
        folder = root / "files" / f"p{subject // 10000}" / f"p{subject}" / f"s{study}"
        folder.mkdir(parents=True, exist_ok=True)
        rec = ecgdsp.Recording(synthetic(i, beat), FS, leads=LEADS, gain=[200.0] * len(LEADS), name=str(study))
        ecgdsp.write(rec, folder / str(study))
        lines.append(f"{folder.relative_to(root)}/{study}")
    records.write_text("\n".join(lines) + "\n")


class PeakMemory:
    """Every descendant's VmHWM (peak resident set), sampled until stopped."""

    def __init__(self, root_pid):
        self.root, self.peaks = root_pid, {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _descendants(self):
        children = {}
        for pid in os.listdir("/proc"):
            if pid.isdigit():
                try:
                    with open(f"/proc/{pid}/stat") as f:
                        ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                except (OSError, IndexError, ValueError):
                    continue
                children.setdefault(ppid, []).append(int(pid))
        out, todo = [], [self.root]
        while todo:
            for c in children.get(todo.pop(), []):
                out.append(c)
                todo.append(c)
        return out

    def _sample(self):
        for pid in self._descendants():
            try:
                with open(f"/proc/{pid}/status") as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            self.peaks[pid] = max(self.peaks.get(pid, 0), int(line.split()[1]))
            except OSError:
                pass

    def _run(self):
        while not self._stop.wait(0.1):
            self._sample()

    def stop(self):
        self._sample()
        self._stop.set()
        self._thread.join()

    def of(self, pids):
        """The largest peak among pids, MB."""
        return max((self.peaks.get(p, 0) for p in pids), default=0) / 1024


def worker_pids(csv_path):
    with open(csv_path, newline="") as f:
        return {int(r["worker"].split(":")[1]) for r in csv.DictReader(f) if r["worker"]}


def failed_rows(csv_path):
    with open(csv_path, newline="") as f:
        return sum(1 for r in csv.DictReader(f) if r["error"])


def run_batch(root, out, workers):
    shutil.rmtree(out, ignore_errors=True)
    command = [sys.executable, "-m", "ecgdsp.batch", str(root / "RECORDS"), str(out), "--workers", str(workers),
               "--no-progress", "--leads", EIGHT]
    started = time.perf_counter()
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    memory = PeakMemory(run.pid)
    stdout, stderr = run.communicate()
    memory.stop()
    if run.returncode != 0:
        sys.exit(f"batch failed ({run.returncode}): {stderr}")
    rate = float(stdout.split("(")[1].split(" records/s")[0])
    csv_path = out / "batch.csv"
    return rate, time.perf_counter() - started, memory.of(worker_pids(csv_path)), failed_rows(csv_path)


def run_pool(root, out, workers):
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    jobs = [{"record": r.name, "path": r.path, "stem": r.stem, "out": str(out), "command": "pack",
             "options": OPTIONS} for r in find_records(root / "RECORDS")]
    started = time.perf_counter()
    memory = PeakMemory(os.getpid())
    with Pool(workers) as pool, open(out / "batch.csv", "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=FIELDS)
        writer.writeheader()
        first = time.perf_counter()
        for row in pool.imap_unordered(run_one, jobs, chunksize=8):
            writer.writerow(row)
            f.flush()
        wall = time.perf_counter() - first
        memory.stop()
    csv_path = out / "batch.csv"
    return len(jobs) / wall, time.perf_counter() - started, memory.of(worker_pids(csv_path)), failed_rows(csv_path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir", type=Path)
    parser.add_argument("--records", type=int, default=20000)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--make-only", action="store_true")
    args = parser.parse_args()
    root = args.dir / "db"
    started = time.perf_counter()
    make_tree(root, args.records)
    print(f"tree: {args.records} records of {SECONDS} s, {len(LEADS)} leads at {FS} Hz under {root} "
          f"({time.perf_counter() - started:.1f} s)", flush=True)
    if args.make_only:
        return
    counts = [int(n) for n in args.workers.split(",")]
    results = {}
    for round_ in range(args.rounds):
        for i, n in enumerate(counts):
            # Interleaved, and each pair in the other order the next time.
            pair = [("batch", run_batch), ("pool", run_pool)]
            if (i + round_) % 2:
                pair.reverse()
            for name, fn in pair:
                before = load()
                rate, wall, mb, failed = fn(root, args.dir / f"out-{name}", n)
                results.setdefault((name, n), []).append((rate, mb))
                print(f"{name:5} {n} workers: {rate:8.1f} records/s, {wall:6.1f} s in all, peak {mb:.0f} MB per "
                      f"worker, {failed} failed ({before} -> {load()})", flush=True)
    print("\nbest of the rounds; speed-up against 1 worker of the same kind")
    base = {name: max(r for r, _ in results[(name, counts[0])]) for name in ("batch", "pool")}
    for n in counts:
        line = []
        for name in ("batch", "pool"):
            rate = max(r for r, _ in results[(name, n)])
            mb = max(m for _, m in results[(name, n)])
            speedup = rate / base[name] * counts[0]
            line.append(f"{name} {rate:.1f} records/s, x{speedup:.2f} ({speedup / n:.2f} x N), {mb:.0f} MB/worker")
        batch_rate = max(r for r, _ in results[("batch", n)])
        pool_rate = max(r for r, _ in results[("pool", n)])
        print(f"{n} workers: " + "; ".join(line) + f"; batch / pool {batch_rate / pool_rate:.2f}")


if __name__ == "__main__":
    main()
