"""Recordings read from URLs, bytes and file-like objects, against an HTTP
server on 127.0.0.1 that serves byte ranges and counts its requests."""

import collections
import http.server
import io
import os
import pathlib
import re
import sys
import threading
import warnings

import numpy as np
import pytest

import ecgdsp
from ecgdsp import _sources as fetching
from support import SHARED_DATA, need, noise, shared_record

aiohttp = pytest.importorskip("aiohttp")
fsspec = pytest.importorskip("fsspec")
from fsspec.implementations.memory import MemoryFileSystem  # noqa: E402


@pytest.fixture(autouse=True)
def fresh_listings():
    """No folder listing kept from another test (a port may serve again)."""
    fetching.listings.clear()
    yield
    fetching.listings.clear()


class _RangeHandler(http.server.SimpleHTTPRequestHandler):
    """Files with byte ranges (206 and Content-Range), directories as
    listings of links; every request logged on the server."""

    def log_message(self, *args):
        pass

    def _file(self):
        path = pathlib.Path(self.translate_path(self.path))
        return path if path.is_file() else None

    def do_HEAD(self):
        self.server.requests.append(("HEAD", self.path, None))
        path = self._file()
        if path is None:
            return super().do_HEAD()
        self.send_response(200)
        self.send_header("Content-Length", str(path.stat().st_size))
        self.send_header("Accept-Ranges", "bytes")
        self.end_headers()

    def do_GET(self):
        wanted = self.headers.get("Range")
        self.server.requests.append(("GET", self.path, wanted))
        path = self._file()
        if path is None:
            return super().do_GET()
        data = path.read_bytes()
        m = re.fullmatch(r"bytes=(\d+)-(\d*)", wanted or "")
        if m:
            first = int(m.group(1))
            last = min(int(m.group(2)) if m.group(2) else len(data) - 1, len(data) - 1)
            body = data[first : last + 1]
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {first}-{last}/{len(data)}")
        else:
            body = data
            self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Accept-Ranges", "bytes")
        self.end_headers()
        self.wfile.write(body)


class _WholeHandler(_RangeHandler):
    """A server that ignores Range: every GET is the whole file."""

    def do_GET(self):
        del self.headers["Range"]
        self.server.requests.append(("GET", self.path, "ignored"))
        return super().do_GET()


@pytest.fixture
def served():
    """serve(directory) -> the server's URL of that directory; the server's
    requests in serve.requests."""
    servers = []

    def serve(directory, handler_class=_RangeHandler):
        handler = lambda *a, **k: handler_class(*a, directory=str(directory), **k)  # noqa: E731
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        server.requests = serve.requests
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
        return f"http://127.0.0.1:{server.server_address[1]}"

    serve.requests = []
    yield serve
    for server in servers:
        server.shutdown()
        server.server_close()


def _record(tmp_path, frames, name="rec"):
    samples = noise(frames, 3, seed=frames)
    rec = ecgdsp.Recording(samples, 250, leads=["I", "II", "V1"], adc_zero=[0, 5, -3],
                           annotations=[(0.5, None, "N"), (frames / 500, None, "V")], name=name)
    (tmp_path / "db").mkdir(exist_ok=True)
    ecgdsp.write(rec, tmp_path / "db" / name)
    return rec


def _same(a, b):
    np.testing.assert_array_equal(a.samples, b.samples)
    assert (a.name, a.fs, a.leads, a.gain, a.adc_zero) == (b.name, b.fs, b.leads, b.gain, b.adc_zero)
    assert a.annotations.keys() == b.annotations.keys()
    for k in a.annotations:
        np.testing.assert_array_equal(a.annotations[k]["sample"], b.annotations[k]["sample"])


@pytest.mark.parametrize("frames", [1000, 400_000])
def test_a_remote_record_takes_one_request_per_file_whatever_its_length(tmp_path, served, frames):
    _record(tmp_path, frames)
    url = served(tmp_path / "db")
    rec = ecgdsp.read(f"{url}/rec")
    _same(rec, ecgdsp.read(tmp_path / "db" / "rec"))
    assert rec.annotations["atr"]["sample"].tolist() == [125, frames // 2]
    # the header, the directory's listing (for the annotation files), the
    # signal file and the annotation file, each once
    paths = sorted(p for _, p, _ in served.requests)
    assert paths == ["/", "/rec.atr", "/rec.dat", "/rec.hea"], served.requests


def test_a_window_of_a_remote_record_fetches_only_its_bytes(tmp_path, served):
    _record(tmp_path, 400_000)
    url = served(tmp_path / "db")
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no checksum of the whole file is checked on a window
        part = ecgdsp.read(f"{url}/rec.hea", start=199_000, stop=201_500)
    whole = ecgdsp.read(tmp_path / "db" / "rec")
    np.testing.assert_array_equal(part.samples, whole.samples[199_000:201_500])
    assert part.annotations["atr"]["sample"].tolist() == [1000]
    ranges = [r for _, p, r in served.requests if p == "/rec.dat" and r]
    # one range of the window's 2,500 frames of 3 signals in format 16
    assert ranges == [f"bytes={199_000 * 6}-{201_500 * 6 - 1}"], served.requests
    assert not [p for m, p, r in served.requests if p == "/rec.dat" and m == "GET" and not r]


def test_a_multi_segment_record_comes_with_its_segments(served):
    folder = SHARED_DATA / "wfdb" / "multi-segment"
    need((folder / "041s" / "041s.hea").exists(), f"record {folder / '041s'}")
    url = served(folder)
    _same(ecgdsp.read(f"{url}/041s/041s", quiet=True), ecgdsp.read(folder / "041s" / "041s", quiet=True))


def _sources(path):
    data = path.read_bytes()
    return {
        "str": str(path),
        "PathLike": path,
        "file URL": path.as_uri(),
        "bytes": data,
        "bytearray": bytearray(data),
        "memoryview": memoryview(data),
        "BytesIO": io.BytesIO(data),
        "open file": open(path, "rb"),
    }


@pytest.mark.parametrize("kind", ["str", "PathLike", "file URL", "bytes", "bytearray", "memoryview", "BytesIO",
                                  "open file", "http"])
def test_an_edf_file_reads_the_same_from_every_kind_of_source(tmp_path, served, kind):
    path = pathlib.Path(shared_record("test01_00s") + ".edf")
    source = f"{served(path.parent)}/{path.name}" if kind == "http" else _sources(path)[kind]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        rec = ecgdsp.read(source, start=100, stop=3000)
    whole = ecgdsp.read(path, quiet=True)
    np.testing.assert_array_equal(rec.samples, whole.samples[100:3000])
    assert rec.leads == whole.leads and rec.annotations[""]["aux"].tolist() == ["Calibration", "Beat marker test"]
    assert caught and not [w for w in caught if "ecgdsp-input-" in str(w.message)]
    shown = {"http": source, "BytesIO": "<bytes>", "bytes": "<bytes>", "bytearray": "<bytes>",
             "memoryview": "<bytes>", "open file": str(path)}.get(kind, str(path))
    assert all(str(w.message).startswith(shown) for w in caught), [str(w.message) for w in caught]
    assert {w.filename for w in caught} == {__file__}  # the caller's line, whatever the source


def test_a_packed_container_reads_from_bytes(tmp_path):
    rec = _record(tmp_path, 2000)
    data = bytes(ecgdsp.pack_recording(rec))
    (tmp_path / "r.pack").write_bytes(data)
    np.testing.assert_array_equal(ecgdsp.read(data).samples, ecgdsp.read(tmp_path / "r.pack").samples)


@pytest.mark.parametrize("source, error, text", [
    (b"#  not a recording\n", ValueError, "EDF/BDF file or a packed container"),
    (io.StringIO("0       "), TypeError, "binary mode"),
    (12, TypeError, "not int"),
    ("file://elsewhere/x.edf", ValueError, "this machine"),
])
def test_sources_that_hold_no_recording_are_refused_plainly(source, error, text):
    with pytest.raises(error, match=text):
        ecgdsp.read(source)


def test_a_missing_remote_file_is_file_not_found_naming_the_url(tmp_path, served):
    url = served(tmp_path)
    with pytest.raises(FileNotFoundError) as e:
        ecgdsp.read(f"{url}/nothing")
    assert e.value.filename == f"{url}/nothing.hea"
    _record(tmp_path, 100)
    (tmp_path / "db" / "rec.dat").unlink()
    with pytest.raises(FileNotFoundError, match="rec.dat"):
        ecgdsp.read(f"{url}/db/rec")


def test_without_fsspec_a_url_is_refused_and_local_reading_works(monkeypatch, tmp_path):
    monkeypatch.setitem(sys.modules, "fsspec", None)
    with pytest.raises(ImportError, match="python3-fsspec"):
        ecgdsp.read("https://example.org/db/100")
    _record(tmp_path, 100)
    assert ecgdsp.read(tmp_path / "db" / "rec").frames == 100
    assert ecgdsp.read((tmp_path / "db" / "rec").as_uri()).frames == 100


def test_the_temporary_copy_is_gone_after_the_call(tmp_path, served, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path / "tmp"))
    (tmp_path / "tmp").mkdir()
    import tempfile
    monkeypatch.setattr(tempfile, "tempdir", None)
    _record(tmp_path, 100)
    url = served(tmp_path / "db")
    ecgdsp.read(f"{url}/rec")
    with pytest.raises(OSError):
        ecgdsp.read(f"{url}/missing")
    assert os.listdir(tmp_path / "tmp") == []


def test_records_of_one_remote_folder_list_it_once(tmp_path, served):
    names = [f"r{i}" for i in range(5)]
    for name in names:
        _record(tmp_path, 1000 + len(name), name=name)
    url = served(tmp_path / "db")
    for name in names:
        _same(ecgdsp.read(f"{url}/{name}"), ecgdsp.read(tmp_path / "db" / name))
    listed = [p for _, p, _ in served.requests if p == "/"]
    assert listed == ["/"], served.requests
    # each record: its header, signal file and annotation file, once
    files = collections.Counter(p for _, p, _ in served.requests if p != "/")
    assert files == {f"/{n}.{ext}": 1 for n in names for ext in ("hea", "dat", "atr")}


class _ObjectStore(MemoryFileSystem):
    """An object store in memory under the s3:// scheme, as s3fs answers
    (no s3fs here): what it is asked is counted; `lists` False makes it a
    store that lists no folder."""

    protocol = ("s3", "s3a")
    store, pseudo_dirs = {}, [""]
    asked = collections.Counter()
    lists = True

    @classmethod
    def _strip_protocol(cls, path):
        for scheme in ("s3://", "s3a://"):
            path = path[len(scheme):] if path.startswith(scheme) else path
        path = path.strip("/")
        return "/" + path if path else ""

    def ls(self, path, detail=False, **kwargs):
        self.asked["ls"] += 1
        if not self.lists:
            raise NotImplementedError("no listing")
        return super().ls(path, detail=detail, **kwargs)

    def cat_file(self, path, start=None, end=None, **kwargs):
        self.asked["cat_file" if start is None and end is None else "range"] += 1
        return super().cat_file(path, start=start, end=end, **kwargs)

    def get_file(self, rpath, lpath, **kwargs):
        self.asked["get_file"] += 1
        return super().get_file(rpath, lpath, **kwargs)


@pytest.fixture
def bucket(monkeypatch, tmp_path):
    """s3://bucket/ in memory: put(local file, name) stores a file there."""
    monkeypatch.setitem(sys.modules["fsspec.registry"]._registry, "s3", _ObjectStore)
    _ObjectStore.clear_instance_cache()
    monkeypatch.setattr(_ObjectStore, "store", {})
    monkeypatch.setattr(_ObjectStore, "asked", collections.Counter())

    def put(path, name):
        _ObjectStore().pipe_file(f"s3://bucket/{name}", pathlib.Path(path).read_bytes())

    yield put
    _ObjectStore.clear_instance_cache()


def test_an_object_store_is_read_as_any_fsspec_url(tmp_path, bucket):
    for name in ("a", "b"):
        _record(tmp_path, 3000, name=name)
        for ext in ("hea", "dat", "atr"):
            bucket(tmp_path / "db" / f"{name}.{ext}", f"db/{name}.{ext}")
    for name in ("a", "b"):
        _same(ecgdsp.read(f"s3://bucket/db/{name}"), ecgdsp.read(tmp_path / "db" / name))
    part = ecgdsp.read("s3://bucket/db/a.hea", start=1000, stop=1600)
    np.testing.assert_array_equal(part.samples, ecgdsp.read(tmp_path / "db" / "a").samples[1000:1600])
    # one listing for the folder; headers whole, the window's signal bytes
    # by one range, every other file copied in one get
    assert _ObjectStore.asked == {"ls": 1, "cat_file": 3, "range": 1, "get_file": 5}, _ObjectStore.asked
    edf = pathlib.Path(shared_record("test01_00s") + ".edf")
    bucket(edf, "x/test01_00s.edf")
    got = ecgdsp.read("s3://bucket/x/test01_00s.edf", quiet=True)
    np.testing.assert_array_equal(got.samples, ecgdsp.read(edf, quiet=True).samples)


def test_a_store_that_lists_no_folder_says_its_annotations_are_not_fetched(tmp_path, bucket, monkeypatch):
    monkeypatch.setattr(_ObjectStore, "lists", False)
    _record(tmp_path, 2000)
    for ext in ("hea", "dat", "atr"):
        bucket(tmp_path / "db" / f"rec.{ext}", f"db/rec.{ext}")
    with pytest.warns(ecgdsp.EcgdspWarning, match="s3://bucket/db: the store does not list this folder: no "
                      "annotation files of rec are fetched") as caught:
        rec = ecgdsp.read("s3://bucket/db/rec")
    assert {w.filename for w in caught} == {__file__}
    np.testing.assert_array_equal(rec.samples, ecgdsp.read(tmp_path / "db" / "rec").samples)
    assert rec.annotations == {}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ecgdsp.read("s3://bucket/db/rec", quiet=True)
    assert _ObjectStore.asked["ls"] == 1  # the folder that lists nothing is asked once too


FOLDERS = {"a": ["x.atr", "x.qrs", "y.atr", "x.hea", "x.dat"], "b": ["x.atr", "q.atr", "z.atr"], "c": []}


class _Folders:
    """A store whose folder NAME lists the names given for it."""

    def __init__(self, folders):
        self.folders, self.asked = folders, []

    def ls(self, path, detail=False):
        self.asked.append(path)
        return [f"{path}/{n}" for n in self.folders[path]]


@pytest.mark.parametrize("bounds, order, listed", [
    # a folder listed again only once it has been put out (LRU of 2 folders)
    ({"folders": 2}, "abab c a", "ab ca"),
    # 5 names in all: b's listing puts a's out; the one folder always kept
    ({"names": 5}, "a b a", "a b a"),
    ({"names": 1}, "a a", "a"),
    ({}, "abcabc", "abc"),
])
def test_folder_listings_are_kept_within_their_bounds(bounds, order, listed):
    store = _Folders(FOLDERS)
    kept = fetching._Listings(**bounds)
    for folder in order.replace(" ", ""):
        assert kept.names_of(store, folder, "x") == {"a": ["x.atr", "x.qrs"], "b": ["x.atr"], "c": []}[folder]
    assert "".join(store.asked) == listed.replace(" ", "")


def test_a_listing_is_fetched_again_once_it_is_old():
    store, now = _Folders(FOLDERS), [0.0]
    kept = fetching._Listings(seconds=10, clock=lambda: now[0])
    for t in (0.0, 10.0, 10.5, 12.0):
        now[0] = t
        kept.names_of(store, "a", "x")
    assert store.asked == ["a", "a"]


def test_a_listing_gives_the_records_annotation_files_alone():
    store = _Folders({"d": ["100.atr", "100.qrs", "100.hea", "100.dat", "100a.atr", "100.atr.bak", "10.atr",
                            "100.", "100.ATR_2", "sub/", "100.x y"]})
    assert fetching._Listings().names_of(store, "d", "100") == ["100.ATR_2", "100.atr", "100.qrs"]


def _plain_edf(path, per_record, records, bdf=False):
    """An EDF (or BDF) file without annotations: signals of per_record
    samples in each data record of 1 s, noise for samples."""
    ns, width = len(per_record), 3 if bdf else 2
    top = 2 ** (8 * width - 1)

    def fields(*values, size):
        return b"".join(str(v).ljust(size)[:size].encode() for v in values)

    head = ((b"\xffBIOSEMI" if bdf else fields(0, size=8)) + fields("X X X X", "Startdate X X X X", size=80) +
            fields("01.02.03", "04.05.06", 256 * (ns + 1), size=8) + fields("24BIT" if bdf else "", size=44) +
            fields(records, 1, size=8) + fields(ns, size=4))
    head += (fields(*(f"S{i}" for i in range(ns)), size=16) + fields(*[""] * ns, size=80) +
             fields(*["uV"] * ns, *[-top / 10] * ns, *[(top - 1) / 10] * ns, *[-top] * ns, *[top - 1] * ns, size=8) +
             fields(*[""] * ns, size=80) + fields(*per_record, size=8) + fields(*[""] * ns, size=32))
    rng = np.random.default_rng(len(per_record) + records)
    data = rng.integers(-top, top, size=(records, sum(per_record))).astype("<i4")
    body = data.view(np.uint8).reshape(records, -1, 4)[:, :, :width].tobytes()
    path.write_bytes(head + body)
    return path


@pytest.mark.parametrize("bdf", [False, True], ids=["edf", "bdf"])
def test_a_window_of_a_remote_edf_file_fetches_its_header_and_records(tmp_path, served, bdf):
    # signals at 250, 250 and 100 Hz in records of 1 s; start and stop count
    # the frames of each rate (all_rates), so a window needs the records of
    # both: frames 1240 .. 1760 lie in records 4 .. 7 at 250 Hz, 12 .. 17 at
    # 100 Hz
    path = _plain_edf(tmp_path / ("p.bdf" if bdf else "p.edf"), [250, 250, 100], 400, bdf=bdf)
    url = f"{served(tmp_path)}/{path.name}"
    header, record = 256 * 4, 600 * (3 if bdf else 2)
    cases = [(0, 10, [0]), (1240, 1760, list(range(4, 18))), (99_990, None, [399]), (99_000, 10**9, [396, 397, 398, 399]),
             (10**9, None, [])]
    for start, stop, held in cases:
        served.requests.clear()
        for rates in (False, True):
            got = ecgdsp.read(url, start=start, stop=stop, quiet=True, all_rates=rates)
            want = ecgdsp.read(path, start=start, stop=stop, quiet=True, all_rates=rates)
            for g, w in zip(*((x if rates else [x]) for x in (got, want))):
                np.testing.assert_array_equal(g.samples, w.samples)
                assert (g.fs, g.leads, g.gain, g.start, g.annotations) == (w.fs, w.leads, w.gain, w.start, {})
        assert len(got) == 2 and got[1].fs == 100
        ranges = {r for m, p, r in served.requests if m == "GET" and p == f"/{path.name}"}
        # the header, then the data records the window needs at both rates
        data = {f"bytes={header + held[0] * record}-{header + (held[-1] + 1) * record - 1}"} if held else set()
        assert ranges == {f"bytes=0-{256 * 32 - 1}"} | data, (start, stop, served.requests)


def test_a_window_of_a_remote_edf_plus_file_is_read_from_the_whole_file(tmp_path, served):
    # its annotations may lie in any data record: the window's are those
    # of the whole file that fall in it, as when it is read here
    rec = ecgdsp.Recording(noise(5000, 2, seed=3), 250, annotations=[(1.0, None, "early"), (15.0, None, "late")],
                           name="plus")
    ecgdsp.write(rec, tmp_path / "plus.edf")
    url = f"{served(tmp_path)}/plus.edf"
    got = ecgdsp.read(url, start=3000, stop=4500, quiet=True)
    want = ecgdsp.read(tmp_path / "plus.edf", start=3000, stop=4500, quiet=True)
    np.testing.assert_array_equal(got.samples, want.samples)
    assert got.annotations[""]["aux"].tolist() == want.annotations[""]["aux"].tolist() == ["late"]
    assert ("GET", "/plus.edf", None) in served.requests


def test_a_window_from_a_server_that_ignores_ranges_is_still_the_window(tmp_path, served):
    _record(tmp_path, 20_000)
    edf = _plain_edf(tmp_path / "db" / "p.edf", [250, 100], 60)
    url = served(tmp_path / "db", _WholeHandler)
    for source, local in ((f"{url}/rec", tmp_path / "db" / "rec"), (f"{url}/p.edf", edf)):
        got = ecgdsp.read(source, start=3000, stop=7000, quiet=True)
        np.testing.assert_array_equal(got.samples, ecgdsp.read(local, start=3000, stop=7000, quiet=True).samples)
        assert got.frames == 4000
