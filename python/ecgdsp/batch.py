"""Packs, filters or converts every record of a database on many workers.

usage: python3 -m ecgdsp.batch IN OUT [--scheduler ADDRESS | --workers N]
                                      [--command pack|filter|convert] [options]

IN is a folder (walked with its subfolders: every WFDB record and EDF/BDF
file), a PhysioNet RECORDS file or a list of records (one per line, relative
to the list's folder or absolute), or the URL of such a file (fsspec). OUT mirrors IN's tree: NAME.pack for
pack, the record in its format (or --format) for filter and convert.
OUT/batch.csv (--csv) gets a row per record as it finishes: record, command,
outputs, frames, leads, fs, PRD and PRDN (pack), bytes in and out, the
outputs' SHA-256, seconds, worker and error. A record that fails is a row
with its error; the others go on. Outputs are written under a temporary
name and renamed when whole. Run again, the batch skips the records whose
rows name outputs that still hold the bytes recorded (size and SHA-256) and
does the others. Exit status 0, 1 when a record failed, 2 for a bad command
line, 130 when interrupted (the rows so far are kept).
"""

import argparse
import os
import shutil
import sys
import time
from pathlib import Path

from ._batch_inputs import find_records
from ._batch_ledger import Ledger, complete_rows
from ._batch_runners import error_row, runner
from ._batch_task import COMMANDS, TEMP_PREFIX


class Progress:
    """A bar on standard error where it is a terminal."""

    def __init__(self, total, shown):
        self.total, self.shown = total, shown and sys.stderr.isatty()
        self.done = self.failed = 0
        self.start = self.last = time.perf_counter()

    def add(self, row):
        self.done += 1
        self.failed += bool(row["error"])
        now = time.perf_counter()
        if self.shown and (now - self.last > 0.1 or self.done == self.total):
            self.last = now
            width = 30
            filled = width * self.done // max(self.total, 1)
            rate = self.done / max(now - self.start, 1e-9)
            sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {self.done}/{self.total}, "
                             f"{self.failed} failed, {rate:.1f} records/s")
            if self.done == self.total:
                sys.stderr.write("\n")
            sys.stderr.flush()


def remove_temporaries(out):
    """What a killed run left under temporary names."""
    for here, dirs, files in os.walk(out):
        for d in [d for d in dirs if d.startswith(TEMP_PREFIX)]:
            shutil.rmtree(os.path.join(here, d), ignore_errors=True)
            dirs.remove(d)
        for f in files:
            if f.startswith(TEMP_PREFIX):
                os.remove(os.path.join(here, f))


def jobs_of(records, out, command, options):
    """One job per record; a record whose outputs would be another's is a
    failed row instead."""
    jobs, clashes, seen = [], [], {}
    for r in records:
        if r.stem in seen:
            clashes.append((r, seen[r.stem]))
            continue
        seen[r.stem] = r.name
        jobs.append({"record": r.name, "path": r.path, "stem": r.stem, "out": str(out), "command": command,
                     "options": options})
    rows = [error_row({"record": r.name, "command": command},
                      ValueError(f"its outputs would be those of {other}")) for r, other in clashes]
    return jobs, rows


def write_parquet(csv_path):
    """The CSV's rows as Parquet beside it, where pyarrow is installed."""
    try:
        import pyarrow.csv
        import pyarrow.parquet
    except ImportError:
        return None
    parquet = Path(csv_path).with_suffix(".parquet")
    strings = {name: pyarrow.string() for name in ("record", "outputs", "sha256", "error", "worker")}
    table = pyarrow.csv.read_csv(csv_path, convert_options=pyarrow.csv.ConvertOptions(column_types=strings))
    pyarrow.parquet.write_table(table, parquet)
    return parquet


def parse_args(argv):
    parser = argparse.ArgumentParser(prog="python3 -m ecgdsp.batch", description=__doc__.splitlines()[0])
    parser.add_argument("input", help="folder, RECORDS file or list of records (a path, or a URL of a file)")
    parser.add_argument("out", type=Path, help="output folder (mirrors the input's tree)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", help="address of a running dask.distributed scheduler")
    where.add_argument("--workers", type=int, help="local worker processes (default: one per core)")
    parser.add_argument("--processes", action="store_true",
                        help="a process pool instead of a LocalCluster (the default without dask.distributed)")
    parser.add_argument("--command", choices=COMMANDS, default="pack")
    parser.add_argument("--lp", type=float, default=40.0, help="low-pass cut-off, Hz (pack, filter)")
    parser.add_argument("--hp", type=float, default=0.5, help="baseline cut-off, Hz (pack, filter)")
    parser.add_argument("--seconds", type=float, default=10.0, help="record length of pack")
    parser.add_argument("--lossless", action="store_true", help="pack the exact samples")
    parser.add_argument("--format", choices=("wfdb", "edf", "bdf"), help="output format of filter and convert")
    parser.add_argument("--leads", help="leads to read, by name or index (L1,L2,...)")
    parser.add_argument("--retries", type=int, default=2, help="more tries of a task whose worker was lost")
    parser.add_argument("--csv", type=Path, help="the rows' file (default OUT/batch.csv)")
    parser.add_argument("--no-progress", action="store_true", help="no bar on a terminal")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    if args.retries < 0:
        parser.error("--retries must not be negative")
    return parser, args


def main(argv=None):
    parser, args = parse_args(argv)
    try:
        records = find_records(args.input)
    except OSError as e:
        parser.error(f"{args.input}: {e.strerror or e}")
    if not records:
        parser.error(f"{args.input}: no WFDB record or EDF/BDF file")
    args.out.mkdir(parents=True, exist_ok=True)
    csv_path = args.csv or args.out / "batch.csv"
    options = {"lp": args.lp, "hp": args.hp, "seconds": args.seconds, "lossless": args.lossless,
               "format": args.format, "leads": args.leads}
    jobs, clash_rows = jobs_of(records, args.out, args.command, options)
    kept = complete_rows(csv_path, args.out, args.command)
    kept_rows = [kept[j["record"]] for j in jobs if j["record"] in kept]
    jobs = [j for j in jobs if j["record"] not in kept]
    remove_temporaries(args.out)

    def say(line):
        print(line, file=sys.stderr, flush=True)

    status = 0
    with Ledger(csv_path, kept_rows) as ledger:
        for row in clash_rows:
            ledger.add(row)
        try:
            run = runner(args.scheduler, args.workers, args.processes, args.retries, say) if jobs else None
        except ValueError as e:
            parser.error(str(e))
        # The rate counts from here: the workers are up.
        start = time.perf_counter()
        progress = Progress(len(jobs), not args.no_progress)
        try:
            for row in run.rows(jobs) if run else ():
                ledger.add(row)
                progress.add(row)
        except KeyboardInterrupt:
            status = 130
        finally:
            if run:
                run.close()
    wall = time.perf_counter() - start
    failed = progress.failed + len(clash_rows)
    workers = run.workers if run else 0
    if status == 130:
        say(f"interrupted: {progress.done} of {len(jobs)} records written to {csv_path}; run again to resume")
        return status
    parquet = write_parquet(csv_path)
    print(f"{len(records)} records on {workers} workers in {wall:.2f} s "
          f"({progress.done / max(wall, 1e-9):.1f} records/s): {progress.done - progress.failed} done, "
          f"{len(kept_rows)} skipped as complete, {failed} failed -> {csv_path}"
          + (f" and {parquet}" if parquet else ""))
    return 1 if failed else status


if __name__ == "__main__":
    sys.exit(main())
