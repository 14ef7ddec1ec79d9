"""Recordings read from URLs, bytes and file-like objects, against an HTTP
server on 127.0.0.1 that serves byte ranges and counts its requests."""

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
from support import SHARED_DATA, need, noise, shared_record

aiohttp = pytest.importorskip("aiohttp")
pytest.importorskip("fsspec")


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


@pytest.fixture
def served():
    """serve(directory) -> the server's URL of that directory; the server's
    requests in serve.requests."""
    servers = []

    def serve(directory):
        handler = lambda *a, **k: _RangeHandler(*a, directory=str(directory), **k)  # noqa: E731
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
