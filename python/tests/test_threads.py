"""Calls on different arrays and objects from several threads give what the
same calls give one after another."""

import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import ecgdsp
from support import noise

THREADS = 8


def run_both(jobs):
    sequential = [job() for job in jobs]
    with ThreadPoolExecutor(THREADS) as pool:
        threaded = list(pool.map(lambda job: job(), jobs))
    return sequential, threaded


def test_filter_record_on_threads():
    signals = [noise(20000, 2, seed=s) for s in range(2 * THREADS)]
    jobs = [lambda x=x, i=i: ecgdsp.filter_record(x, 360 + i, lp=30 + i) for i, x in enumerate(signals)]
    sequential, threaded = run_both(jobs)
    for a, b in zip(sequential, threaded):
        np.testing.assert_array_equal(a, b)


def test_pack_and_unpack_on_threads():
    blocks = [noise(3000, 8, seed=s) for s in range(2 * THREADS)]
    jobs = [lambda b=b, i=i: ecgdsp.unpack(ecgdsp.pack(b, 500, hp=0.5 + i / 10)) for i, b in enumerate(blocks)]
    sequential, threaded = run_both(jobs)
    for a, b in zip(sequential, threaded):
        np.testing.assert_array_equal(a, b)


def test_stream_filters_on_threads():
    signals = [noise(6000, 3, seed=s) for s in range(2 * THREADS)]

    def stream(x, i):
        f = ecgdsp.StreamFilter(500, 3, lp=20 + i, zero=i)
        return np.concatenate([f.process(x[k:k + 500]) for k in range(0, len(x), 500)])

    jobs = [lambda x=x, i=i: stream(x, i) for i, x in enumerate(signals)]
    sequential, threaded = run_both(jobs)
    for a, b in zip(sequential, threaded):
        np.testing.assert_array_equal(a, b)


def test_the_gil_is_released_while_filtering():
    # A second thread makes progress in Python while a long filter runs.
    x = noise(2_000_000, 2, seed=4)
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(1)
            done.wait(0.001)

    t = threading.Thread(target=tick)
    t.start()
    try:
        ecgdsp.filter_record(x, 360, fir_seconds=0.5)
    finally:
        done.set()
        t.join()
    assert len(ticks) > 5


def test_recordings_packed_and_restored_on_threads(tmp_path):
    recs = [ecgdsp.Recording(noise(5000, 1 + s % 8, seed=s, amplitude=800), 250 + 50 * s, name=f"r{s}")
            for s in range(THREADS)]

    def round_trip(i):
        packed = ecgdsp.pack_recording(recs[i], seconds=3)
        ecgdsp.write(recs[i], tmp_path / f"w{i}_{threading.get_ident()}")
        return bytes(packed), ecgdsp.unpack_recording(packed).samples, packed.quality(recs[i])

    jobs = [lambda i=i: round_trip(i) for i in range(THREADS)]
    sequential, threaded = run_both(jobs)
    for (pa, sa, qa), (pb, sb, qb) in zip(sequential, threaded):
        assert pa == pb and qa == qb
        np.testing.assert_array_equal(sa, sb)


def test_progress_callbacks_on_threads_get_their_own_texts():
    blocks = [noise(2000, 8, seed=s) for s in range(THREADS)]

    def packed_with_texts(b):
        texts = []
        return ecgdsp.pack(b, 500, progress=texts.append), texts

    jobs = [lambda b=b: packed_with_texts(b) for b in blocks]
    sequential, threaded = run_both(jobs)
    assert sequential == threaded
    assert all(texts and texts[-1].endswith(" 100%") for _, texts in threaded)


def test_edf_files_read_on_threads_give_each_its_own_samples(tmp_path):
    # different files are open at once; a file open in one call makes a
    # call of the same file wait for it, never fail
    recs = [ecgdsp.Recording(noise(3000, 3, seed=s), 250) for s in range(4)]
    for i, rec in enumerate(recs):
        ecgdsp.write(rec, tmp_path / f"f{i}.edf")
    jobs = [i % 4 for i in range(64)]
    with ThreadPoolExecutor(8) as pool:
        got = list(pool.map(lambda i: ecgdsp.read(tmp_path / f"f{i}.edf", quiet=True, start=i, stop=2000 + i), jobs))
    for i, rec in zip(jobs, got):
        np.testing.assert_array_equal(rec.samples, recs[i].samples[i : 2000 + i])


@pytest.mark.parametrize("options", [{"lossless": True}, {}, {"container_version": 3}])
def test_a_recording_packed_and_restored_on_any_number_of_threads_is_the_same(options):
    samples = noise(40 * 250 + 77, 6, seed=9, amplitude=900)
    rec = ecgdsp.Recording(samples, 250, annotations=[(1.0, None, "a"), (33.5, None, "b")])
    one = ecgdsp.pack_recording(rec, seconds=1, threads=1, **options)
    assert one.records == 41
    restored = ecgdsp.unpack_recording(one, threads=1)
    for threads in (2, 5, 0, None):
        assert bytes(ecgdsp.pack_recording(rec, seconds=1, threads=threads, **options)) == bytes(one)
        again = ecgdsp.unpack_recording(bytes(one), threads=threads)
        np.testing.assert_array_equal(again.samples, restored.samples)
        assert again.annotations[""]["aux"].tolist() == ["a", "b"]
    if options.get("lossless"):
        np.testing.assert_array_equal(restored.samples, samples)


def test_a_damaged_record_fails_as_on_one_thread():
    rec = ecgdsp.Recording(noise(30 * 250, 3, seed=2, amplitude=500), 250)
    data = bytearray(bytes(ecgdsp.pack_recording(rec, seconds=1, lossless=True)))
    data[len(data) // 2] ^= 0x20
    messages = []
    for threads in (1, 4):
        with pytest.raises(ValueError) as failure:
            ecgdsp.unpack_recording(bytes(data), threads=threads)
        messages.append(str(failure.value))
    assert messages[0] == messages[1] and "checksum mismatch" in messages[0]


@pytest.mark.parametrize("threads", [-1, 257, 1.5, "2"])
def test_threads_out_of_range_are_refused(threads):
    rec = ecgdsp.Recording(noise(1000, 2, seed=1), 250)
    with pytest.raises((ValueError, TypeError)):
        ecgdsp.pack_recording(rec, threads=threads)
