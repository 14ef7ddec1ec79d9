"""Where a batch's records run: a dask.distributed cluster (a scheduler's
address, or a LocalCluster of single-threaded worker processes), or a
process pool where distributed is not installed. Each runner yields one row
per job as the jobs finish; a job that raises, or that a worker could not
even load, is a row with its error."""

import concurrent.futures
import importlib.util
import multiprocessing
import os
import signal
from concurrent.futures.process import BrokenProcessPool

from ._batch_task import FIELDS, run_chunk


def error_row(job, error):
    row = dict.fromkeys(FIELDS, "")
    row["record"], row["command"] = job["record"], job["command"]
    row["error"] = f"{type(error).__name__}: {error}"
    return row


def chunks_of(jobs, workers):
    """The jobs in tasks of a few records where there are many for each
    worker (at least 20 tasks a worker, at most 32 records a task): a task's
    own cost (its message each way, its future) is then spread over them."""
    size = max(1, min(32, len(jobs) // (20 * max(workers, 1))))
    return [jobs[i:i + size] for i in range(0, len(jobs), size)]


def have_distributed():
    return importlib.util.find_spec("distributed") is not None


def local_worker_environment():
    """The settings a LocalCluster's workers start with: dask's, less its
    MALLOC_TRIM_THRESHOLD_ of 64 KiB and its statistical profiler. With
    that threshold, glibc hands each record's buffers (some 100 KB to a few
    MB) back to the system and maps them again, a fifth of a worker's time
    for a 10-second record (a record's memory is held for its task alone, so
    glibc's own threshold is kept); the profiler samples the task's stack
    every 10 ms, some 8 % more CPU a record (the dashboard's profile page is
    left empty)."""
    import dask

    key = "distributed.nanny.pre-spawn-environ"
    spawned = {k: v for k, v in dask.config.get(key, {}).items() if k != "MALLOC_TRIM_THRESHOLD_"}
    return dask.config.set({key: spawned, "distributed.worker.profile.enabled": False})


class DistributedRunner:
    """The jobs as tasks of a cluster; a task lost with its worker runs
    again (the scheduler's rescheduling, and `retries` more tries)."""

    def __init__(self, scheduler=None, workers=1, retries=2, say=print):
        from distributed import Client, LocalCluster

        self._cluster = None
        self.retries = retries
        if scheduler:
            self._client = Client(scheduler)
        else:
            # Port 0: any free port, never a clash with another cluster's.
            with local_worker_environment():
                self._cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                             dashboard_address=":0")
            self._client = Client(self._cluster)
        self.workers = len(self._client.scheduler_info()["workers"])
        say(self._dashboard_line())

    def _dashboard_line(self):
        if importlib.util.find_spec("bokeh") is None and self._cluster is not None:
            return "dashboard: not started (bokeh is not installed)"
        services = self._client.scheduler_info().get("services", {})
        if "dashboard" not in services:
            return "dashboard: none on this scheduler"
        return f"dashboard: {self._client.dashboard_link}"

    def rows(self, jobs):
        from distributed import as_completed

        chunks = chunks_of(jobs, self.workers)
        futures = self._client.map(run_chunk, chunks, key=[f"ecgdsp-{c[0]['command']}-{c[0]['record']}"
                                                            for c in chunks], retries=self.retries, pure=False)
        chunk_of = dict(zip((f.key for f in futures), chunks))
        # The results come back as they finish, fetched side by side (one
        # fetch at a time would hold the workers back).
        for future, result in as_completed(futures, with_results=True, raise_errors=False):
            if future.status == "error":  # the worker could not run or load the task
                yield from (error_row(job, result[1]) for job in chunk_of[future.key])
            else:
                yield from result
            future.release()

    def close(self):
        self._client.close()
        if self._cluster is not None:
            self._cluster.close()


def _worker_start():
    # Ctrl-C is the batch's, which stops the pool; a worker goes on with its record.
    signal.signal(signal.SIGINT, signal.SIG_IGN)


class ProcessRunner:
    """The jobs on a pool of worker processes; when a worker dies the pool is
    started again and the jobs it had not finished run again, each at most
    `retries` more times."""

    def __init__(self, workers=1, retries=2, say=print):
        self.workers = workers
        self.retries = retries
        self._pool = None
        say(f"workers: a process pool of {workers}" + ("" if have_distributed() else " (no dask.distributed)"))

    def rows(self, jobs):
        tries = {j["record"]: 0 for j in jobs}
        pending = list(jobs)
        while pending:
            # Fresh processes, not forks: a fork of a process whose fsspec
            # thread is running (a listing read from a URL) hangs.
            self._pool = concurrent.futures.ProcessPoolExecutor(
                self.workers, mp_context=multiprocessing.get_context("forkserver"), initializer=_worker_start)
            futures = {self._pool.submit(run_chunk, chunk): chunk for chunk in chunks_of(pending, self.workers)}
            pending = []
            for future in concurrent.futures.as_completed(futures):
                try:
                    yield from future.result()
                except BrokenProcessPool as e:
                    for job in futures[future]:
                        tries[job["record"]] += 1
                        if tries[job["record"]] > self.retries:
                            yield error_row(job, e)
                        else:
                            pending.append(job)
                except Exception as e:
                    yield from (error_row(job, e) for job in futures[future])
            self._pool.shutdown()
            self._pool = None

    def close(self):
        if self._pool is not None:
            self._pool.shutdown(wait=False, cancel_futures=True)


def runner(scheduler=None, workers=None, processes=False, retries=2, say=print):
    """The runner that the command line asks for; ValueError for a choice
    that cannot be had."""
    if scheduler and processes:
        raise ValueError("--processes runs on this machine: not with --scheduler")
    if scheduler and not have_distributed():
        raise ValueError("--scheduler needs dask.distributed (Debian's python3-distributed)")
    workers = workers or os.cpu_count() or 1
    if scheduler or (not processes and have_distributed()):
        return DistributedRunner(scheduler, workers, retries, say)
    return ProcessRunner(workers, retries, say)
