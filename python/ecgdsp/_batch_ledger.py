"""The batch's CSV: one row per record, written and flushed as each arrives,
so that an interrupted run keeps every row it had; a rerun takes the rows
whose outputs are still whole and does the other records again."""

import csv
import os

from ._batch_task import FIELDS, outputs_digest


def _complete(row, out):
    """True when the row succeeded and its outputs hold exactly the bytes it
    names (size and SHA-256), not merely exist."""
    if row.get("error") or not row.get("outputs") or not row.get("sha256"):
        return False
    paths = [os.path.join(out, p) for p in row["outputs"].split(";")]
    try:
        if sum(os.path.getsize(p) for p in paths) != int(row["bytes_out"]):
            return False
        return outputs_digest(paths) == (int(row["bytes_out"]), row["sha256"])
    except (OSError, ValueError):
        return False


def complete_rows(csv_path, out, command):
    """record -> its last row in csv_path, for the records of this command
    whose outputs are complete."""
    try:
        with open(csv_path, newline="") as f:
            rows = list(csv.DictReader(f))
    except FileNotFoundError:
        return {}
    last = {}
    for row in rows:
        # A line cut short by a killed run has empty fields: not complete.
        if None not in row.values() and row.get("record"):
            last[row["record"]] = row
    return {r: row for r, row in last.items() if row["command"] == command and _complete(row, out)}


class Ledger:
    """The CSV of a run: the kept rows first (rewritten atomically), then a
    row per record as it arrives."""

    def __init__(self, csv_path, kept_rows):
        temp = f"{csv_path}.tmp-{os.getpid()}"
        with open(temp, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=FIELDS)
            writer.writeheader()
            writer.writerows(kept_rows)
        os.replace(temp, csv_path)
        self._file = open(csv_path, "a", newline="")
        self._writer = csv.DictWriter(self._file, fieldnames=FIELDS)

    def add(self, row):
        self._writer.writerow(row)
        self._file.flush()

    def close(self):
        self._file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
