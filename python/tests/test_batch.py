"""python3 -m ecgdsp.batch: a tree of records packed, filtered or converted on
worker processes; a bad record, a worker that dies or cannot import the
package, and an interrupted run each leave a whole CSV and whole outputs."""

import csv
import hashlib
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

import ecgdsp
from support import noise

EIGHT = "0,1,2,3,4,5,6,7"
# The EDF writer's and reader's notes on the made-up records.
pytestmark = pytest.mark.filterwarnings("ignore::ecgdsp.EcgdspWarning")


def batch(*args, wait=True, **kw):
    command = [sys.executable, "-m", "ecgdsp.batch", *map(str, args)]
    if not wait:
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **kw)


def rows_of(csv_path):
    with open(csv_path, newline="") as f:
        return list(csv.DictReader(f))


def by_record(csv_path):
    rows = rows_of(csv_path)
    assert len({r["record"] for r in rows}) == len(rows), "one row per record"
    return {r["record"]: r for r in rows}


def recording(name, frames=2500, leads=8, seed=0, fs=250):
    return ecgdsp.Recording(noise(frames, leads, seed=seed, amplitude=400), fs, name=name)


def make_tree(root):
    """WFDB records at three depths, an EDF file, a multi-segment record
    (whose segments are no records of their own), a corrupt header and a
    signal file cut short."""
    for i, folder in enumerate(["", "p10", "p10/s20"]):
        (root / folder).mkdir(parents=True, exist_ok=True)
        for j in range(2):
            ecgdsp.write(recording(f"r{i}{j}", seed=10 * i + j), root / folder / f"r{i}{j}", wfdb_format=212 if j else 16)
    ecgdsp.write(recording("e", seed=7), root / "p10" / "e.edf")
    for k in (1, 2):
        ecgdsp.write(recording(f"seg{k}", frames=1000, seed=20 + k), root / "p10" / f"seg{k}")
    (root / "p10" / "multi.hea").write_text("multi/2 8 250 2000\nseg1 1000\nseg2 1000\n")
    (root / "p10" / "broken.hea").write_text("broken 2 360\nbroken.dat 212 200 11 1024\n")
    ecgdsp.write(recording("cut", seed=9), root / "cut")
    with open(root / "cut.dat", "r+b") as f:
        f.truncate(100)
    return {"r00", "r01", "p10/r10", "p10/r11", "p10/s20/r20", "p10/s20/r21", "p10/e.edf", "p10/multi",
            "p10/broken", "cut"}


def expected_pack(path):
    return bytes(ecgdsp.pack_recording(ecgdsp.read(path, leads=EIGHT)))


def test_a_tree_packs_into_a_mirrored_tree_with_a_row_per_record(tmp_path):
    tree, out = tmp_path / "db", tmp_path / "out"
    names = make_tree(tree)
    done = batch(tree, out, "--workers", "2", "--leads", EIGHT)
    assert done.returncode == 1, done.stderr  # two records failed
    assert "dashboard: " in done.stderr
    assert f"{len(names)} records on 2 workers" in done.stdout and "8 done, 0 skipped as complete, 2 failed" in done.stdout
    rows = by_record(out / "batch.csv")
    assert set(rows) == names
    assert "header declares 2 signals" in rows["p10/broken"]["error"]
    assert rows["cut"]["error"].startswith("OSError") and rows["cut"]["outputs"] == ""
    for name in names - {"p10/broken", "cut"}:
        row = rows[name]
        assert row["error"] == "", row
        stem = name[:-4] if name.endswith(".edf") else name
        assert row["outputs"] == stem + ".pack"
        written = (out / row["outputs"]).read_bytes()
        assert written == expected_pack(tree / name)
        assert (int(row["bytes_out"]), row["sha256"]) == (len(written), hashlib.sha256(written).hexdigest())
        prd, prdn = ecgdsp.PackedRecording(written).quality(ecgdsp.read(tree / name, leads=EIGHT))
        assert np.isclose(float(row["prd"]), prd, atol=1e-4) and np.isclose(float(row["prdn"]), prdn, atol=1e-4)
    assert int(rows["p10/multi"]["frames"]) == 2000
    assert int(rows["p10/e.edf"]["bytes_in"]) == (tree / "p10" / "e.edf").stat().st_size
    assert int(rows["r01"]["bytes_in"]) == sum((tree / f).stat().st_size for f in ("r01.hea", "r01.dat"))
    assert sorted(p.name for p in out.rglob("*") if p.is_file()) == sorted(
        [Path(rows[n]["outputs"]).name for n in names - {"p10/broken", "cut"}] + ["batch.csv"])


@pytest.mark.parametrize("command, fmt, suffixes", [
    ("filter", None, {".hea", ".dat"}),
    ("convert", "edf", {".edf"}),
])
def test_filter_and_convert_write_records_in_the_mirrored_tree(tmp_path, command, fmt, suffixes):
    tree, out = tmp_path / "db", tmp_path / "out"
    (tree / "a").mkdir(parents=True)
    source = recording("rec", seed=3)
    ecgdsp.write(source, tree / "a" / "rec")
    done = batch(tree, out, "--processes", "--workers", "1", "--command", command,
                 *(["--format", fmt] if fmt else []), "--lp", "30")
    assert done.returncode == 0, done.stderr
    (row,) = rows_of(out / "batch.csv")
    files = row["outputs"].split(";")
    assert {Path(f).suffix for f in files} == suffixes and all(f.startswith("a/rec.") for f in files)
    assert files[-1].endswith(".hea") or len(files) == 1  # the header is put in place last
    got = ecgdsp.read(out / ("a/rec.edf" if fmt else "a/rec"))
    want = ecgdsp.filter_record(source, lp=30) if command == "filter" else source
    assert np.array_equal(got.samples, want.samples)


def test_records_and_list_files_name_the_records(tmp_path):
    tree = tmp_path / "db"
    make_tree(tree)
    # PhysioNet's nested form: a folder line reads that folder's RECORDS.
    (tree / "RECORDS").write_text("r00\np10/\n")
    (tree / "p10" / "RECORDS").write_text("r10\ns20/r21\n")
    done = batch(tree / "RECORDS", tmp_path / "out", "--processes", "--workers", "2", "--leads", EIGHT)
    assert done.returncode == 0, done.stderr
    rows = by_record(tmp_path / "out" / "batch.csv")
    assert set(rows) == {"r00", "p10/r10", "p10/s20/r21"}
    assert (tmp_path / "out" / "p10" / "s20" / "r21.pack").read_bytes() == expected_pack(tree / "p10" / "s20" / "r21")
    # A list: absolute paths (outputs mirror the folder they share), .hea
    # named or not, comments and blank lines.
    listing = tmp_path / "lists" / "mine.txt"
    listing.parent.mkdir()
    listing.write_text(f"# two records\n{tree / 'p10' / 'r11.hea'}\n\n{tree / 'p10' / 's20' / 'r20'}\n")
    done = batch(listing, tmp_path / "out2", "--processes", "--leads", EIGHT)
    assert done.returncode == 0, done.stderr
    assert set(by_record(tmp_path / "out2" / "batch.csv")) == {"r11", "s20/r20"}
    assert (tmp_path / "out2" / "s20" / "r20.pack").is_file()


def long_tree(root, count, seconds=240):
    root.mkdir()
    for i in range(count):
        ecgdsp.write(recording(f"l{i:02d}", frames=seconds * 250, seed=i), root / f"l{i:02d}")


def wait_for_rows(csv_path, count, run, timeout=120):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        assert run.poll() is None, run.communicate()
        if csv_path.exists() and len(rows_of(csv_path)) >= count:
            return rows_of(csv_path)
        time.sleep(0.02)
    pytest.fail("no rows")


@pytest.mark.parametrize("runner", [[], ["--processes"]], ids=["distributed", "processes"])
def test_a_killed_worker_loses_no_record(tmp_path, runner):
    tree, out = tmp_path / "db", tmp_path / "out"
    long_tree(tree, 24)
    run = batch(tree, out, "--workers", "2", *runner, wait=False)
    try:
        seen = wait_for_rows(out / "batch.csv", 2, run)
        victim = int(seen[0]["worker"].split(":")[1])
        os.kill(victim, signal.SIGKILL)  # busy with a record of its own: each takes a while
        assert len(seen) < 24
        stdout, stderr = run.communicate(timeout=300)
    finally:
        run.kill()
    assert run.returncode == 0, stderr
    rows = by_record(out / "batch.csv")
    assert len(rows) == 24 and all(r["error"] == "" for r in rows.values())
    assert f"{os.uname().nodename}:{victim}" in {r["worker"] for r in rows.values()}
    for name, row in rows.items():
        assert (out / row["outputs"]).read_bytes() == bytes(ecgdsp.pack_recording(ecgdsp.read(tree / name)))


def test_an_interrupted_run_resumes_and_redoes_what_is_not_whole(tmp_path):
    tree, out = tmp_path / "db", tmp_path / "out"
    long_tree(tree, 24)
    run = batch(tree, out, "--workers", "2", wait=False)
    wait_for_rows(out / "batch.csv", 4, run)
    run.send_signal(signal.SIGINT)
    stdout, stderr = run.communicate(timeout=120)
    assert run.returncode == 130, stderr
    assert "interrupted: " in stderr and "run again to resume" in stderr
    before = by_record(out / "batch.csv")
    assert 4 <= len(before) < 24 and all(r["error"] == "" for r in before.values())
    assert not [p for p in out.rglob("*") if p.name.startswith(".batch-tmp-")]
    damaged, removed, *kept = sorted(before)
    with open(out / before[damaged]["outputs"], "r+b") as f:  # same size, other bytes
        f.seek(40)
        byte = f.read(1)
        f.seek(40)
        f.write(bytes([byte[0] ^ 0xFF]))
    (out / before[removed]["outputs"]).unlink()
    kept_stats = {n: os.stat(out / before[n]["outputs"]).st_mtime_ns for n in kept}

    again = batch(tree, out, "--workers", "2")
    assert again.returncode == 0, again.stderr
    assert f"{24 - len(kept)} done, {len(kept)} skipped as complete, 0 failed" in again.stdout
    rows = by_record(out / "batch.csv")
    assert len(rows) == 24 and all(r["error"] == "" for r in rows.values())
    assert {n: rows[n] for n in kept} == {n: before[n] for n in kept}
    assert kept_stats == {n: os.stat(out / before[n]["outputs"]).st_mtime_ns for n in kept}
    for name, row in rows.items():
        assert (out / row["outputs"]).read_bytes() == bytes(ecgdsp.pack_recording(ecgdsp.read(tree / name)))


def test_a_worker_that_cannot_import_the_package_is_a_row_each(tmp_path):
    from distributed import Client, LocalCluster

    tree, out = tmp_path / "db", tmp_path / "out"
    tree.mkdir()
    for i in range(3):
        ecgdsp.write(recording(f"w{i}", seed=i), tree / f"w{i}")
    # The worker finds, ahead of any installed copy, a package of that name
    # that fails to import as a missing one does.
    shadow = tmp_path / "shadow" / "ecgdsp"
    shadow.mkdir(parents=True)
    (shadow / "__init__.py").write_text(
        "raise ModuleNotFoundError(\"No module named 'ecgdsp'\", name='ecgdsp')\n")
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(shadow.parent)
    with LocalCluster(n_workers=0, processes=True, dashboard_address=":0") as cluster:
        worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", cluster.scheduler_address,
                                   "--nthreads", "1", "--no-nanny"], env=env, cwd=tmp_path,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            done = batch(tree, out, "--scheduler", cluster.scheduler_address)
        finally:
            worker.terminate()
            worker.wait()
        assert done.returncode == 1, done.stderr
        rows = by_record(out / "batch.csv")
        assert set(rows) == {"w0", "w1", "w2"}
        assert all(r["error"] == "ModuleNotFoundError: No module named 'ecgdsp'" for r in rows.values())
        # A worker that has the package does them on the next run.
        cluster.scale(1)
        with Client(cluster) as client:
            client.wait_for_workers(1)
        again = batch(tree, out, "--scheduler", cluster.scheduler_address)
    assert again.returncode == 0, again.stderr
    assert all(r["error"] == "" for r in by_record(out / "batch.csv").values())


def test_bad_command_lines_stop_before_any_work(tmp_path):
    for args, message in [
        ([tmp_path / "none", tmp_path / "out"], "no folder or list of records"),
        ([tmp_path, tmp_path / "out", "--workers", "0"], "--workers must be at least 1"),
        ([tmp_path, tmp_path / "out", "--scheduler", "tcp://x:1", "--workers", "2"], "not allowed with"),
        ([tmp_path, tmp_path / "out", "--command", "frob"], "invalid choice"),
        ([tmp_path, tmp_path / "out"], "no WFDB record or EDF/BDF file"),
    ]:
        done = batch(*args)
        assert done.returncode == 2 and message in done.stderr, (args, done.stderr)
    assert not (tmp_path / "out").exists()


def test_a_records_file_at_a_url_is_read_over_http(tmp_path):
    pytest.importorskip("fsspec")
    pytest.importorskip("aiohttp")
    import functools
    import http.server
    import threading

    tree = tmp_path / "db"
    make_tree(tree)
    (tree / "RECORDS").write_text("r00\np10/\n")
    (tree / "p10" / "RECORDS").write_text("r10\ne.edf\ns20/r21.hea\n")
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=str(tree))
    handler.log_message = lambda *a: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/RECORDS"
        done = batch(url, tmp_path / "out", "--processes", "--workers", "2", "--leads", EIGHT)
    finally:
        server.shutdown()
    assert done.returncode == 0, done.stderr
    rows = by_record(tmp_path / "out" / "batch.csv")
    assert set(rows) == {"r00", "p10/r10", "p10/e.edf", "p10/s20/r21"}
    for name, row in rows.items():
        assert (tmp_path / "out" / row["outputs"]).read_bytes() == expected_pack(tree / name)
        assert row["bytes_in"] == ""


def _trim_threshold():
    return os.environ.get("MALLOC_TRIM_THRESHOLD_")


def _profiled():
    import dask

    return dask.config.get("distributed.worker.profile.enabled")


def test_local_workers_run_without_the_trim_threshold_and_the_profiler(monkeypatch):
    # dask's 64 KiB threshold makes glibc return and fetch again each
    # record's buffers: a fifth of the work of a 10-second record; its
    # profiler samples each task's stack every 10 ms
    pytest.importorskip("distributed")
    from ecgdsp._batch_runners import DistributedRunner

    monkeypatch.delenv("MALLOC_TRIM_THRESHOLD_", raising=False)
    run = DistributedRunner(workers=1, say=lambda line: None)
    try:
        assert list(run._client.run(_trim_threshold).values()) == [None]
        assert list(run._client.run(os.environ.get, "OMP_NUM_THREADS").values()) == ["1"]
        assert list(run._client.run(_profiled).values()) == [False]
    finally:
        run.close()


@pytest.mark.parametrize("jobs, workers, sizes", [
    (10, 1, [1] * 10),             # few records: one a task
    (100, 1, [5] * 20),            # 20 tasks a worker
    (1000, 2, [25] * 40),
    (10_000, 1, [32] * 312 + [16]),  # at most 32 a task
    (0, 4, []),
])
def test_jobs_go_to_workers_in_tasks_of_a_few_records(jobs, workers, sizes):
    from ecgdsp._batch_runners import chunks_of

    chunks = chunks_of(list(range(jobs)), workers)
    assert [len(c) for c in chunks] == sizes
    assert [j for c in chunks for j in c] == list(range(jobs))


def test_a_pool_worker_killed_amid_tasks_of_several_records_loses_none(tmp_path):
    from ecgdsp._batch_runners import ProcessRunner

    tree, out = tmp_path / "db", tmp_path / "out"
    tree.mkdir()
    jobs = []
    for i in range(200):
        ecgdsp.write(recording(f"k{i:03d}", frames=7500, seed=i), tree / f"k{i:03d}")
        jobs.append({"record": f"k{i:03d}", "path": str(tree / f"k{i:03d}"), "stem": f"k{i:03d}", "out": str(out),
                     "command": "pack", "options": {"lp": 40.0, "hp": 0.5, "seconds": 10.0, "lossless": False,
                                                    "format": None, "leads": None}})
    run = ProcessRunner(workers=1, retries=1, say=lambda line: None)
    rows = []
    try:
        for row in run.rows(jobs):  # tasks of 10 records
            rows.append(row)
            if len(rows) == 10:
                os.kill(int(row["worker"].split(":")[1]), signal.SIGKILL)
    finally:
        run.close()
    assert sorted(r["record"] for r in rows) == [j["record"] for j in jobs]  # each once
    assert [r["error"] for r in rows] == [""] * 200
    assert len({r["worker"] for r in rows}) == 2
