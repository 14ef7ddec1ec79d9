"""Packs every record of a folder into containers on a Dask cluster.

usage: batch.py DIR OUT [--scheduler ADDRESS] [--workers N] [--lp HZ] [--hp HZ] [--seconds S]

Every WFDB record (NAME.hea) and EDF/BDF file of DIR is one task: a worker
reads it, packs it as `ecgtool pack` does (the same container bytes) into
OUT/NAME.ecgpack and measures the round trip. OUT/batch.csv gets one row per
record: name, frames, leads, PRD, PRDN (percent, against the records as the
compressor filtered them), bytes in, bytes out, seconds, error. A record
that fails is a row with its error; the others go on. Without --scheduler a
LocalCluster of --workers processes (one thread each) runs the tasks; the
workers of a scheduler named instead must import ecgdsp and see DIR and OUT
at the same paths. Exit status 1 when a record failed.
"""

import argparse
import csv
import os
import sys
import time
from pathlib import Path

FIELDS = ["name", "frames", "leads", "prd", "prdn", "bytes_in", "bytes_out", "seconds", "error"]


def input_files(path):
    """The files a record is read from: the EDF/BDF file, or a WFDB header
    and the signal files its lines name."""
    if path.suffix.lower() in (".edf", ".bdf"):
        return [path]
    files = [path]
    lines = [line for line in path.read_text(errors="replace").splitlines() if line.strip() and line[0] != "#"]
    for line in lines[1:]:
        signal_file = path.parent / line.split()[0]
        if signal_file not in files:
            files.append(signal_file)
    return files


def records_of(folder):
    """(name, path to read, its header or file) of every record, by name."""
    found = []
    for p in sorted(folder.iterdir()):
        if p.suffix == ".hea":
            found.append((p.stem, p.parent / p.stem, p))
        elif p.suffix.lower() in (".edf", ".bdf"):
            found.append((p.name, p, p))
    return found


def pack_one(name, path, main_file, out, lp, hp, seconds):
    """One task: runs on a worker; every failure becomes the row's error."""
    import ecgdsp

    start = time.perf_counter()
    row = dict.fromkeys(FIELDS, "")
    row["name"] = name
    try:
        rec = ecgdsp.read(path)
        row["frames"], row["leads"] = rec.frames, len(rec.leads)
        packed = ecgdsp.pack_recording(rec, lp=lp, hp=hp, seconds=seconds)
        packed.write(out)
        prd, prdn = packed.quality(rec)
        row["prd"], row["prdn"] = f"{prd:.4f}", f"{prdn:.4f}"
        row["bytes_in"] = sum(f.stat().st_size for f in input_files(main_file))
        row["bytes_out"] = packed.nbytes
    except Exception as e:  # a row, not the end of the batch
        row["error"] = f"{type(e).__name__}: {e}"
    row["seconds"] = f"{time.perf_counter() - start:.3f}"
    return row


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir", type=Path, help="folder of WFDB records and EDF/BDF files")
    parser.add_argument("out", type=Path, help="folder for the containers and batch.csv")
    parser.add_argument("--scheduler", help="address of a running dask.distributed scheduler")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="workers of the LocalCluster (default: one per core)")
    parser.add_argument("--lp", type=float, default=40.0)
    parser.add_argument("--hp", type=float, default=0.5)
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args(argv)
    if args.workers < 1:
        parser.error("--workers must be at least 1")
    records = records_of(args.dir)
    if not records:
        parser.error(f"{args.dir}: no WFDB record or EDF/BDF file")
    args.out.mkdir(parents=True, exist_ok=True)

    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        workers = len(client.scheduler_info()["workers"])
        start = time.perf_counter()
        futures = [client.submit(pack_one, name, path, main_file, args.out / (name + ".ecgpack"),
                                 args.lp, args.hp, args.seconds, key=f"pack-{i}-{name}")
                   for i, (name, path, main_file) in enumerate(records)]
        rows = client.gather(futures)
        wall = time.perf_counter() - start
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    with open(args.out / "batch.csv", "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=FIELDS)
        writer.writeheader()
        writer.writerows(rows)
    failed = sum(1 for r in rows if r["error"])
    print(f"{len(rows)} records on {workers} workers in {wall:.2f} s ({len(rows) / wall:.2f} records/s), "
          f"{failed} failed -> {args.out / 'batch.csv'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
