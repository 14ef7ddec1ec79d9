"""The records of a batch: from a folder tree, a PhysioNet RECORDS file or a
list of records.

Each record is a ``Record``: its name relative to the batch's root (the
folder, or the list's folder), which the outputs mirror, and the path that
``ecgdsp.read`` takes.
"""

import os
import re
from pathlib import Path
from typing import List, NamedTuple

EDF_SUFFIXES = (".edf", ".bdf")
_URL = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*://")


def is_url(text):
    return isinstance(text, str) and bool(_URL.match(text))


class Record(NamedTuple):
    name: str   # "p1000/40689238" (WFDB) or "sub/x.edf", relative, with "/"
    path: str   # what ecgdsp.read takes: the record without .hea, or the EDF file
    stem: str   # name without an EDF suffix: the outputs are stem + their own suffix


def _record(root, path):
    rel = Path(os.path.relpath(path, root)).as_posix() if root is not None else Path(path).name
    p = Path(path)
    if p.suffix.lower() in EDF_SUFFIXES:
        return Record(rel, str(p), rel[: -len(p.suffix)])
    return Record(rel, str(p), rel)


def _segments(header):
    """The segment names that a multi-segment header lists (they are records
    of their own folder but no records of the batch)."""
    try:
        with open(header, errors="replace") as f:
            lines = [line.split() for line in f if line.strip() and not line.lstrip().startswith("#")]
    except OSError:
        return set()
    if not lines or "/" not in lines[0][0]:
        return set()
    return {fields[0] for fields in lines[1:] if fields}


def records_in_folder(folder):
    """Every WFDB record (NAME.hea) and EDF/BDF file under folder, the
    subfolders too, by name; segments of a multi-segment record are left to
    it."""
    found = []
    for here, dirs, files in os.walk(folder):
        dirs.sort()
        headers = sorted(f for f in files if f.endswith(".hea"))
        segments = set()
        for h in headers:
            segments |= _segments(os.path.join(here, h))
        for f in sorted(files):
            stem, suffix = os.path.splitext(f)
            if suffix == ".hea" and stem not in segments:
                found.append(_record(folder, os.path.join(here, stem)))
            elif suffix.lower() in EDF_SUFFIXES:
                found.append(_record(folder, os.path.join(here, f)))
    return found


def _listed_path(base, line):
    path = Path(line) if os.path.isabs(line) else Path(base) / line
    return path.with_suffix("") if path.suffix == ".hea" else path


def records_in_list(listing):
    """The records a PhysioNet RECORDS file or a list file names, one per
    line, relative to the file's folder or absolute (with or without .hea).
    A line ending in "/" names a folder: its own RECORDS file where it has
    one (PhysioNet's nested databases), else every record under it."""
    listing = Path(listing)
    base = listing.parent
    paths: List[Path] = []
    for raw in listing.read_text(errors="replace").splitlines():
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line.endswith("/"):
            folder = _listed_path(base, line)
            nested = folder / "RECORDS"
            inner = records_in_list(nested) if nested.is_file() else records_in_folder(folder)
            paths.extend(Path(r.path) for r in inner)
        else:
            paths.append(_listed_path(base, line))
    # Outputs mirror the paths below the list's folder; records listed
    # elsewhere mirror theirs below the folder they share.
    outside = {p for p in paths if os.path.relpath(p, base).startswith("..")}
    shared = Path(os.path.commonpath([str(p.parent) for p in outside])) if outside else base
    return [_record(shared if p in outside else base, p) for p in paths]


def records_at_url(url, prefix=""):
    """The records a RECORDS or list file at an fsspec URL names, as URLs
    beside it (ecgdsp.read fetches each); a line ending in "/" reads that
    folder's RECORDS file."""
    import fsspec

    with fsspec.open(url, "rt") as f:
        text = f.read()
    base = url.rsplit("/", 1)[0]
    found = []
    for raw in text.splitlines():
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line.endswith("/"):
            found.extend(records_at_url(f"{base}/{line}RECORDS", prefix + line))
            continue
        name = prefix + (line[:-4] if line.endswith(".hea") else line)
        stem = name[: -len(os.path.splitext(name)[1])] if name.lower().endswith(EDF_SUFFIXES) else name
        found.append(Record(name, f"{base}/{name[len(prefix):]}", stem))
    return found


def find_records(source):
    """The records of a batch input: a folder (walked), or a RECORDS or list
    file, on disk or at an fsspec URL (https://..., s3://...)."""
    if is_url(source):
        if source.endswith("/"):
            raise FileNotFoundError(2, "a URL names a RECORDS file or a list of records, not a folder", source)
        return records_at_url(source)
    source = Path(source)
    if source.is_dir():
        return records_in_folder(source)
    if source.is_file():
        return records_in_list(source)
    raise FileNotFoundError(2, "no folder or list of records", str(source))
