"""The examples: the quickstart and the Dask batch on a LocalCluster of two
workers."""

import csv
import os
import subprocess
import sys

import numpy as np

import ecgdsp
from support import REPO, ecgtool, noise, shared_record

EXAMPLES = REPO / "examples" / "python"


def run_example(name, *args):
    env = dict(os.environ, MPLBACKEND="Agg")
    return subprocess.run([sys.executable, str(EXAMPLES / name), *map(str, args)], env=env, capture_output=True,
                          text=True, timeout=600)


def test_quickstart_prints_the_prd_and_plots(tmp_path):
    done = run_example("quickstart.py", shared_record("100"), tmp_path / "plot.png")
    assert done.returncode == 0, done.stderr
    assert "PRD 0.242 %, PRDN 7.825 %" in done.stdout
    assert (tmp_path / "plot.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_batch_packs_a_folder_on_two_workers(tmp_path):
    folder, out = tmp_path / "in", tmp_path / "out"
    folder.mkdir()
    source = ecgdsp.read(shared_record("test01_00s"))
    ecgdsp.write(source, folder / "a")
    ecgdsp.write(source, folder / "b.edf")
    made = ecgdsp.Recording(noise(2500, 3, seed=1, amplitude=500), 250, leads=["I", "II", "III"], name="c")
    ecgdsp.write(made, folder / "c", wfdb_format=212)
    (folder / "broken.hea").write_text("broken 2 360\nbroken.dat 212 200 11 1024\n")

    done = run_example("batch.py", folder, out, "--workers", "2", "--seconds", "3")
    assert done.returncode == 1, done.stderr  # one record failed
    assert "4 records on 2 workers" in done.stdout
    rows = {r["name"]: r for r in csv.DictReader(open(out / "batch.csv"))}
    assert sorted(rows) == ["a", "b.edf", "broken", "c"]
    assert "header declares 2 signals" in rows["broken"]["error"]
    for name, path in [("a", folder / "a"), ("b.edf", folder / "b.edf"), ("c", folder / "c")]:
        row = rows[name]
        assert row["error"] == ""
        subprocess.run([ecgtool(), "pack", str(path), "-o", str(tmp_path / "tool.ecgpack"), "--seconds", "3", "-q"],
                       check=True, capture_output=True)
        written = (out / f"{name}.ecgpack").read_bytes()
        assert written == (tmp_path / "tool.ecgpack").read_bytes()
        assert int(row["bytes_out"]) == len(written)
        rec = ecgdsp.read(path)
        assert (int(row["frames"]), int(row["leads"])) == (rec.frames, len(rec.leads))
        prd, prdn = ecgdsp.read_packed(out / f"{name}.ecgpack").quality(rec)
        assert np.isclose(float(row["prd"]), prd, atol=1e-4) and np.isclose(float(row["prdn"]), prdn, atol=1e-4)
    assert int(rows["b.edf"]["bytes_in"]) == (folder / "b.edf").stat().st_size
    assert int(rows["a"]["bytes_in"]) == (folder / "a.hea").stat().st_size + (folder / "a.dat").stat().st_size


def test_batch_runs_on_a_scheduler_it_is_given(tmp_path):
    from dask.distributed import LocalCluster

    folder = tmp_path / "in"
    folder.mkdir()
    ecgdsp.write(ecgdsp.Recording(noise(2000, 2, seed=4), 250, name="d"), folder / "d")
    with LocalCluster(n_workers=1, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        done = run_example("batch.py", folder, tmp_path / "out", "--scheduler", cluster.scheduler_address)
    assert done.returncode == 0, done.stderr
    assert "1 records on 1 workers" in done.stdout
    rows = list(csv.DictReader(open(tmp_path / "out" / "batch.csv")))
    assert [(r["name"], r["frames"], r["error"]) for r in rows] == [("d", "2000", "")]
