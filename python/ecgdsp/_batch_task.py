"""One record of a batch, as a worker runs it: read, work, write the outputs
atomically, and the row that says what came of it.

A row's ``outputs`` (paths below the output folder, ";" between them),
``bytes_out`` and ``sha256`` (of the outputs' bytes in that order) are what a
rerun checks before it skips the record.
"""

import hashlib
import os
import re
import shutil
import socket
import tempfile
import time
import warnings

from ._batch_inputs import is_url

FIELDS = ["record", "command", "outputs", "frames", "leads", "fs", "prd", "prdn", "bytes_in", "bytes_out",
          "sha256", "seconds", "worker", "notes", "error"]

COMMANDS = ("pack", "filter", "convert")

# Temporary files and folders of a batch start so: a run removes those that a
# killed one left in its output folder.
TEMP_PREFIX = ".batch-tmp-"


def outputs_digest(paths):
    """(bytes, sha256 hex) of the files' contents, in order."""
    h = hashlib.sha256()
    size = 0
    for p in paths:
        with open(p, "rb") as f:
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                size += len(block)
                h.update(block)
    return size, h.hexdigest()


def input_bytes(path):
    """The size of the files a record is read from: the EDF/BDF file, or the
    WFDB header and the signal files its lines name; empty for a URL."""
    if is_url(path):
        return ""
    if os.path.isfile(path):
        return os.path.getsize(path)
    header = path + ".hea"
    files = [header]
    with open(header, errors="replace") as f:
        lines = [line.split() for line in f if line.strip() and not line.lstrip().startswith("#")]
    if lines and "/" not in lines[0][0]:
        folder = os.path.dirname(header)
        for fields in lines[1:]:
            signal_file = os.path.join(folder, fields[0])
            if signal_file not in files and os.path.isfile(signal_file):
                files.append(signal_file)
    return sum(os.path.getsize(f) for f in files)


def _worked(ecgdsp, job, rec, row, target):
    """Runs the job's command on rec, writing into the temporary folder;
    returns the names of the files written there."""
    o = job["options"]
    folder, name = os.path.split(target)
    if job["command"] == "pack":
        # One thread each: the workers share the cores already.
        packed = ecgdsp.pack_recording(
            rec, lp=o["lp"], hp=o["hp"], seconds=o["seconds"], lossless=o["lossless"], threads=1
        )
        packed.write(os.path.join(folder, name + ".pack"))
        if not o["lossless"]:
            row["prd"], row["prdn"] = (f"{v:.4f}" for v in packed.quality(rec))
        return [name + ".pack"]
    if job["command"] == "filter":
        rec = ecgdsp.filter_record(rec, lp=o["lp"], hp=o["hp"])
    fmt = o["format"] or ("edf" if job["path"].lower().endswith(".edf") else
                          "bdf" if job["path"].lower().endswith(".bdf") else "wfdb")
    ecgdsp.write(rec, os.path.join(folder, name + ("" if fmt == "wfdb" else "." + fmt)), format=fmt)
    # The header last: a record's files are whole once it is in place.
    return sorted(os.listdir(folder), key=lambda f: (f.endswith(".hea"), f))


def _run(job, row):
    """Reads, works and puts the outputs in place, filling in row."""
    import ecgdsp

    rec = ecgdsp.read(job["path"], leads=job["options"]["leads"])
    row["frames"], row["leads"], row["fs"] = rec.frames, len(rec.leads), rec.fs
    row["bytes_in"] = input_bytes(job["path"])
    folder, name = os.path.split(os.path.join(job["out"], job["stem"]))
    os.makedirs(folder, exist_ok=True)
    temp = tempfile.mkdtemp(prefix=TEMP_PREFIX, dir=folder)
    try:
        placed = []
        for f in _worked(ecgdsp, job, rec, row, os.path.join(temp, name)):
            os.replace(os.path.join(temp, f), os.path.join(folder, f))
            placed.append(os.path.join(folder, f))
    finally:
        shutil.rmtree(temp, ignore_errors=True)
    row["bytes_out"], row["sha256"] = outputs_digest(placed)
    row["outputs"] = ";".join(os.path.relpath(p, job["out"]).replace(os.sep, "/") for p in placed)


def _placed_text(note):
    """A note with the temporary folder taken out of the paths it names."""
    return re.sub(re.escape(os.sep + TEMP_PREFIX) + "[^" + re.escape(os.sep) + "]*", "", note)


def run_one(job):
    """The row of one record (a dict of FIELDS): every failure is its error,
    the notes of the reading and writing are its notes."""
    start = time.perf_counter()
    row = dict.fromkeys(FIELDS, "")
    row["record"], row["command"] = job["record"], job["command"]
    row["worker"] = f"{socket.gethostname()}:{os.getpid()}"
    try:
        with warnings.catch_warnings(record=True) as notes:
            warnings.simplefilter("always")
            _run(job, row)
        row["notes"] = " | ".join(dict.fromkeys(_placed_text(str(n.message)) for n in notes))
    except Exception as e:  # a row, not the end of the batch
        row["error"] = f"{type(e).__name__}: {e}"
    row["seconds"] = f"{time.perf_counter() - start:.3f}"
    return row


def run_chunk(jobs):
    """The rows of several records, in one task (a scheduler's work per task
    is then spread over them)."""
    return [run_one(job) for job in jobs]
