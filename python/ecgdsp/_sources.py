"""Where a recording is read from: a local path, an ``os.PathLike``, a
file-like object, bytes, or an fsspec URL.

A local path (``file://`` URLs too) is read where it is. Anything else is
first copied into a private temporary directory: bytes and file-like objects
as one file; a URL's file, or a WFDB record's header with the signal files
and segments it names and the annotation files beside it (found in the
folder's listing, which is kept: see _Listings), each file in one streamed
request (a window of a record in a fixed-layout format: the header and one
range request per signal file; of an EDF/BDF file without annotations: its
header and one range of data records). The readers then read that copy as
they read local files, and the copy is removed when the call returns.
"""

import bisect
import collections
import contextlib
import itertools
import operator
import os
import posixpath
import re
import tempfile
import threading
import time
import urllib.parse
import warnings

from . import _ecgdsp, _edf_header

# A file's first bytes and the extension that makes the readers take it.
_MAGIC = ((b"0       ", ".edf"), (b"\xffBIOSEMI", ".bdf"), (b"ECGPACK\x1a", ".pack"))
# The extensions of files that are a whole recording (the others name a
# WFDB record).
_SINGLE = (".edf", ".bdf", ".pack", ".ecgpack")
_CHUNK = 1 << 20
# WFDB signal formats whose bytes lie at a fixed place for each frame:
# bytes per frame of one sample of each, by format.
_FIXED_BITS = {16: 16, 24: 24, 32: 32, 61: 16, 80: 8, 160: 16, 212: 12}
_URL = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*://")


def is_url(value):
    return isinstance(value, str) and bool(_URL.match(value))


def _fsspec():
    try:
        import fsspec  # noqa: F401 (imported where a URL is read)
    except ImportError:
        raise ImportError(
            "reading a URL needs fsspec (Debian: python3-fsspec; https:// also python3-aiohttp, "
            "s3:// s3fs); local paths, bytes and file-like objects need neither"
        ) from None
    return fsspec


def _filesystem(url):
    fsspec = _fsspec()
    try:
        return fsspec.core.url_to_fs(url)
    except ImportError as e:
        raise ImportError(f"reading {url}: {e}") from None
    except ValueError as e:
        raise ValueError(f"reading {url}: {e}") from None


def _extension_of_bytes(head):
    for magic, ext in _MAGIC:
        if head.startswith(magic):
            return ext
    return None


def _copy_stream(source, path):
    with open(path, "wb") as out:
        while True:
            block = source.read(_CHUNK)
            if not block:
                break
            if isinstance(block, str):
                raise TypeError("a file-like object to read must be opened in binary mode")
            out.write(block)


def _local_url(url):
    parts = urllib.parse.urlsplit(url)
    if parts.netloc not in ("", "localhost"):
        raise ValueError(f"{url}: a file:// URL names a file of this machine")
    return urllib.parse.unquote(parts.path)


def _inside(name):
    """Whether a file a header names stays in its directory."""
    if not name or name.startswith("/"):
        return False
    depth = 0
    for part in name.split("/"):
        if part == "..":
            depth -= 1
            if depth < 0:
                return False
        elif part not in ("", "."):
            depth += 1
    return True


class _Fetcher:
    """Copies remote files into a directory, counting what it fetches."""

    def __init__(self, fs, directory):
        self.fs = fs
        self.directory = directory

    def local(self, name):
        path = os.path.join(self.directory, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return path

    def whole(self, url, name):
        path = self.local(name)
        protocols = self.fs.protocol if isinstance(self.fs.protocol, (tuple, list)) else (self.fs.protocol,)
        try:
            if {"http", "https"} & set(protocols):
                # one streamed GET into a file of ours (fsspec's HTTP leaves
                # a file it opens itself unclosed)
                with open(path, "wb") as out:
                    self.fs.get_file(url, out)
            else:
                self.fs.get_file(url, path)
        except FileNotFoundError:
            raise FileNotFoundError(2, "No such file or directory", url) from None
        return path

    def text(self, url):
        try:
            return self.fs.cat_file(url)
        except FileNotFoundError:
            raise FileNotFoundError(2, "No such file or directory", url) from None

    def window(self, url, name, size, first, end, head=b""):
        """A file of `size` bytes holding only bytes [first, end), and `head`
        (bytes fetched already) at its start (a sparse copy)."""
        path = self.local(name)
        data = self.fs.cat_file(url, start=first, end=end) if end > first else b""
        if len(data) != max(0, min(end, size) - first):
            # Not the bytes asked for: a server that ignores ranges sends
            # the whole file (kept as it is), anything else is fetched again.
            if len(data) != size:
                return self.whole(url, name)
            head, first = b"", 0
        with open(path, "wb") as out:
            out.truncate(size)
            out.write(head)
            out.seek(first)
            out.write(data)
        return path


# The first bytes fetched of an EDF/BDF file: the header of up to 31 signals.
_EDF_HEAD = 256 * 32


def _edf_window(fetcher, url, name, start, stop):
    """An EDF/BDF file's copy holding its header and the data records of
    frames [start, stop) at each signal's rate (their place in the file is
    fixed); None where that cannot be told from the header: an EDF+/BDF+
    file (its annotations may lie in any data record, and EDF+D's records
    at any time), a count of records not given, or a size that the header
    does not account for. The reader then takes the whole file."""
    try:
        start, stop = operator.index(start or 0), None if stop is None else operator.index(stop)
    except TypeError:
        return None  # the reader says what is wrong with them
    if start < 0 or (stop is not None and stop < 0):
        return None
    head = fetcher.fs.cat_file(url, start=0, end=_EDF_HEAD)
    count = _edf_header.signal_count(head)
    if count is None or len(head) > _EDF_HEAD:
        return None  # not EDF/BDF, or a server that ignores ranges (the reader takes the whole)
    if len(head) < 256 * (count + 1):
        head += fetcher.fs.cat_file(url, start=len(head), end=256 * (count + 1))
    h = _edf_header.parse(head)
    if (h is None or h.plus or any(h.annotation_signal(i) for i in range(count)) or h.records < 1
            or h.header_bytes != 256 * (count + 1) or min(h.per_record, default=0) < 1):
        return None
    size = fetcher.fs.size(url)
    if size != h.header_bytes + h.records * h.record_bytes:
        return None
    # The records that hold each signal's frames of the window.
    first = min((start or 0) // n for n in h.per_record)
    end = h.records if stop is None else max(-(-stop // n) for n in h.per_record)
    first, end = min(first, h.records), min(end, h.records)
    return fetcher.window(url, name, size, h.header_bytes + first * h.record_bytes,
                          h.header_bytes + max(first, end) * h.record_bytes, head[: h.header_bytes])


def _header_line_fields(text):
    """The record line and the signal lines of a WFDB header, split."""
    lines = []
    for raw in text.decode("latin-1").splitlines():
        line = raw.split("#", 1)[0].strip()
        if line:
            lines.append(line.split())
    return lines


def _byte_windows(text, start, stop):
    """For a single-segment header in fixed-layout formats without skew or
    byte offsets: {signal file: (bytes per frame, offset)}; None otherwise."""
    lines = _header_line_fields(text)
    if not lines or "/" in lines[0][0] or len(lines[0]) < 2:
        return None
    files = {}
    for fields in lines[1 : 1 + int(lines[0][1])]:
        if len(fields) < 2:
            return None
        m = re.fullmatch(r"(\d+)(?:x(\d+))?(:\d+)?(\+\d+)?", fields[1])
        if not m or int(m.group(1)) not in _FIXED_BITS or m.group(3) or m.group(4):
            return None
        bits = _FIXED_BITS[int(m.group(1))] * int(m.group(2) or 1)
        files[fields[0]] = files.get(fields[0], 0) + bits
    if any(bits % 8 for bits in files.values()) or "~" in files:
        return None
    return {name: bits // 8 for name, bits in files.items()}


def _fetch_record(fs, fetcher, base, record, start, stop, allow_outside, seen):
    """Fetches WFDB record `record` (a path under base) and what it names."""
    if record in seen:
        return
    seen.add(record)
    header_url = posixpath.join(base, record + ".hea")
    text = fetcher.text(header_url)
    with open(fetcher.local(record + ".hea"), "wb") as out:
        out.write(text)
    files, segments = _ecgdsp._wfdb_files(text, header_url)
    folder = posixpath.dirname(record)
    windows = _byte_windows(text, start, stop) if (start or stop is not None) and not segments else None
    for name in files + segments:
        if not _inside(name):
            if allow_outside:
                raise ValueError(f"{header_url}: {name} lies outside the record's directory: "
                                 "a remote record's files are read from its own directory only")
            continue  # the reader refuses it, naming it
    for name in files:
        if not _inside(name):
            continue
        path = posixpath.join(folder, name)
        url = posixpath.join(base, path)
        if windows and name in windows:
            per_frame = windows[name]
            size = fetcher.fs.size(url)
            first = min(size, (start or 0) * per_frame)
            end = size if stop is None else min(size, stop * per_frame)
            fetcher.window(url, path, size, first, end)
        else:
            fetcher.whole(url, path)
    for name in segments:
        if _inside(name):
            _fetch_record(fs, fetcher, base, posixpath.join(folder, name), None, None, allow_outside, seen)


# A name of a folder's listing that can be an annotation file: NAME.SUFFIX
# with a suffix of letters, digits and "_" (a header or format 16's .dat is none).
_SUFFIX = re.compile(r"[A-Za-z0-9_]+")
_ANNOTATION_NAME = re.compile(r"[^/]+\.[A-Za-z0-9_]+")


class _Listings:
    """The names of remote folders as their stores list them, each folder
    listed once and kept for a while: a database read record by record (in a
    loop, or on a batch's workers) lists its folder once, not once per
    record. Only the names that can be annotation files are kept, sorted;
    memory is bounded by `folders` folders and `names` names in all (the
    folder last listed is kept whatever its size), and a listing older than
    `seconds` is fetched again. A folder that its store cannot list is kept
    as None."""

    def __init__(self, folders=16, names=1_000_000, seconds=600.0, clock=time.monotonic):
        self.folders, self.names, self.seconds, self.clock = folders, names, seconds, clock
        self._kept = collections.OrderedDict()  # folder URL -> (time listed, sorted names or None)
        self._lock = threading.Lock()

    def _listed(self, fs, directory):
        try:
            listed = fs.ls(directory, detail=False)
        except (OSError, NotImplementedError, ValueError):
            return None
        names = (posixpath.basename(str(n).rstrip("/")) for n in listed)
        return tuple(sorted({n for n in names if _ANNOTATION_NAME.fullmatch(n) and not n.endswith((".hea", ".dat"))}))

    def names_of(self, fs, directory, stem):
        """The names STEM.SUFFIX of the folder that can be annotation files,
        or None where the store does not list it."""
        now = self.clock()
        with self._lock:
            kept = self._kept.get(directory)
            if kept is not None and now - kept[0] <= self.seconds:
                self._kept.move_to_end(directory)
            else:
                kept = None
        if kept is None:
            kept = (now, self._listed(fs, directory))
            with self._lock:
                self._kept[directory] = kept
                self._kept.move_to_end(directory)
                self._bound()
        names = kept[1]
        if names is None:
            return None
        prefix = stem + "."
        out = []
        # The names that start with the prefix lie together in the sorted names.
        for name in itertools.islice(names, bisect.bisect_left(names, prefix), None):
            if not name.startswith(prefix):
                break
            if _SUFFIX.fullmatch(name[len(prefix) :]):
                out.append(name)
        return out

    def _bound(self):
        total = sum(len(k[1] or ()) for k in self._kept.values())
        while len(self._kept) > 1 and (len(self._kept) > self.folders or total > self.names):
            _, (_, names) = self._kept.popitem(last=False)
            total -= len(names or ())

    def clear(self):
        with self._lock:
            self._kept.clear()


listings = _Listings()


def _fetch_annotations(fs, fetcher, base, record, quiet):
    """The annotation files RECORD.* beside the header, as the store lists
    its folder (HTTP servers that list theirs, object stores); a warning
    where it lists none."""
    folder = posixpath.dirname(record)
    directory = posixpath.join(base, folder) if folder else base
    stem = posixpath.basename(record)
    names = listings.names_of(fs, directory, stem)
    if names is None:
        if not quiet:
            warnings.warn(f"{directory}: the store does not list this folder: no annotation files of {stem} "
                          "are fetched", _ecgdsp.EcgdspWarning, stacklevel=5)
        return
    for name in names:
        local = posixpath.join(posixpath.dirname(record), name)
        if os.path.exists(fetcher.local(local)):
            continue  # a signal file fetched already
        fetcher.whole(posixpath.join(directory, name), local)


def _record_of_url(url):
    """(directory URL, record name) of a WFDB record's URL ("…/100" or "…/100.hea")."""
    parts = urllib.parse.urlsplit(url)
    path = parts.path[:-4] if parts.path.endswith(".hea") else parts.path
    directory, record = posixpath.split(path)
    return urllib.parse.urlunsplit(parts._replace(path=directory)), record


@contextlib.contextmanager
def local_input(source, start=None, stop=None, allow_outside=False, quiet=False):
    """A local path for source, and the text that stands for the local copy
    in messages (or None), for the time of the with block (warnings of the
    fetching: not when quiet)."""
    if isinstance(source, os.PathLike):
        source = os.fspath(source)
    if isinstance(source, str) and source.lower().startswith("file://"):
        source = _local_url(source)
    if isinstance(source, str) and not is_url(source):
        yield source, None
        return
    with tempfile.TemporaryDirectory(prefix="ecgdsp-input-") as directory:
        if isinstance(source, (bytes, bytearray, memoryview)) or hasattr(source, "read"):
            local = _spooled(source, directory)
            name = getattr(source, "name", None)
            yield local, (local, name if isinstance(name, str) else "<bytes>")
            return
        if not isinstance(source, str):
            raise TypeError(
                "path: expected str, bytes or os.PathLike object, a URL or a binary file-like object, not "
                + type(source).__name__
            )
        fs, _ = _filesystem(source)
        fetcher = _Fetcher(fs, directory)
        lower = urllib.parse.urlsplit(source).path.lower()
        if lower.endswith(_SINGLE):
            name = posixpath.basename(urllib.parse.urlsplit(source).path)
            windowed = None
            if lower.endswith((".edf", ".bdf")) and (start or stop is not None):
                windowed = _edf_window(fetcher, source, name, start, stop)
            yield windowed or fetcher.whole(source, name), (os.path.join(directory, name), source)
            return
        base, record = _record_of_url(source)
        _fetch_record(fs, fetcher, base, record, start, stop, allow_outside, set())
        _fetch_annotations(fs, fetcher, base, record, quiet)
        local = os.path.join(directory, record)
        yield local, (local, posixpath.join(base, record))


def _spooled(source, directory):
    """Bytes or a binary file-like object as a file of the temporary directory,
    named by what its first bytes say it is."""
    path = os.path.join(directory, "input")
    if hasattr(source, "read"):
        _copy_stream(source, path)
    else:
        with open(path, "wb") as out:
            out.write(source)
    with open(path, "rb") as f:
        head = f.read(8)
    ext = _extension_of_bytes(head)
    if ext is None:
        raise ValueError(
            "bytes or a file-like object must hold an EDF/BDF file or a packed container "
            "(a WFDB record's header names other files: read it by its path or URL)"
        )
    os.replace(path, path + ext)
    return path + ext


def naming(text, replace):
    """text with the local copy's path named as the source."""
    return text if replace is None else text.replace(*replace)


@contextlib.contextmanager
def errors_naming(replace):
    """OSErrors of the block with the local copy's path named as the source
    (replace: (local text, source text) or None)."""
    if replace is None:
        yield
        return
    try:
        yield
    except OSError as e:
        text = str(e.strerror if e.strerror is not None else e)
        raise type(e)(e.errno, naming(text, replace), replace[1]) from None
