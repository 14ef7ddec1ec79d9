"""The package in a long-lived process (a notebook kernel, a worker): signals
reach Python's handlers and never end the process from the package, a fork
at any moment leaves a working child, a call's inputs are its own, standard
input is read once a call, FIFOs never freeze the interpreter, and objects
made without __init__ raise TypeError."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import ecgdsp
from support import noise


def run(script, timeout=120, **kw):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True,
                          timeout=timeout, **kw)


# A write long enough to be caught in its middle: a thread sends the signal
# once the write's first temporary is there.
SIGNAL_PRELUDE = """
    import os, signal, sys, threading, time, numpy as np, ecgdsp
    out = sys.argv[1]
    signal.signal(signal.SIGINT, signal.default_int_handler)  # a background job inherits it ignored
    rec = ecgdsp.Recording(np.zeros((8_000_000, 4), np.int16), 500)
    seen = []
    def user_handler(sig, frame):
        seen.append(sig)
    def send_when_writing(sig):
        deadline = time.monotonic() + 60
        while not any(n.startswith('.ecgtool-') for n in os.listdir(out)) and time.monotonic() < deadline:
            time.sleep(0.001)
        os.kill(os.getpid(), sig)
    def left():
        return sorted(os.listdir(out))
"""

SIGNAL_CASES = [
    # name, body, expected stdout
    ("SIGINT during write: KeyboardInterrupt",
     """
     threading.Thread(target=send_when_writing, args=(signal.SIGINT,)).start()
     try:
         try:
             ecgdsp.write(rec, out + '/r')
         finally:
             print('finally')
     except KeyboardInterrupt:
         print('KeyboardInterrupt', left())
     """, "finally\nKeyboardInterrupt []\n"),
    ("SIGTERM during write: the user's handler, then InterruptedError",
     """
     signal.signal(signal.SIGTERM, user_handler)
     threading.Thread(target=send_when_writing, args=(signal.SIGTERM,)).start()
     try:
         ecgdsp.write(rec, out + '/r.edf')
     except InterruptedError as e:
         print('InterruptedError', seen, 'SIGTERM' in str(e), left())
     """, "InterruptedError [15] True []\n"),
    ("SIGHUP during PackedRecording.write: the user's handler",
     """
     signal.signal(signal.SIGHUP, user_handler)
     packed = ecgdsp.pack_recording(ecgdsp.Recording(np.zeros((4000, 1), np.int16), 400))
     threading.Thread(target=send_when_writing, args=(signal.SIGHUP,)).start()
     # Writes until the signal has come: during a write, or between two.
     try:
         while not seen:
             packed.write(out + '/p.pack')
         print('between', seen)
     except InterruptedError:
         print('InterruptedError', seen)
     """, None),
    ("SIGINT while another thread writes: both see it",
     """
     result = []
     def work():
         try:
             ecgdsp.write(rec, out + '/r')
             result.append('completed')
         except InterruptedError:
             result.append('InterruptedError')
     t = threading.Thread(target=work)
     t.start()
     send = threading.Thread(target=send_when_writing, args=(signal.SIGINT,))
     try:
         send.start()  # the write is under way: the signal may come at once
         while t.is_alive():
             time.sleep(0.01)
         print('no KeyboardInterrupt')
     except KeyboardInterrupt:
         t.join()
         print('KeyboardInterrupt', result, left())
     """, "KeyboardInterrupt ['InterruptedError'] []\n"),
    ("SIGINT while standard input blocks: KeyboardInterrupt",
     """
     def send():
         time.sleep(0.5)
         os.kill(os.getpid(), signal.SIGINT)
     threading.Thread(target=send).start()
     try:
         ecgdsp.read('-')
     except KeyboardInterrupt:
         print('KeyboardInterrupt', [n for n in os.listdir(os.environ['TMPDIR'])])
     """, "KeyboardInterrupt []\n"),
]


@pytest.mark.parametrize("name, body, expected", SIGNAL_CASES, ids=[c[0] for c in SIGNAL_CASES])
def test_a_signal_during_a_call_reaches_pythons_handlers(tmp_path, name, body, expected):
    out = tmp_path / "out"
    out.mkdir()
    spool = tmp_path / "tmp"
    spool.mkdir()
    script = textwrap.dedent(SIGNAL_PRELUDE) + textwrap.dedent(body) + "print('alive')\n"
    # Standard input: a pipe that stays open and empty.
    reader, writer = os.pipe()
    try:
        done = subprocess.run([sys.executable, "-c", script, str(out)], capture_output=True, text=True, timeout=120,
                              stdin=reader, env={**os.environ, "TMPDIR": str(spool)})
    finally:
        os.close(reader), os.close(writer)
    assert done.returncode == 0, done.stderr
    assert "ecgtool: interrupted" not in done.stderr
    if expected is None:  # the signal may fall between writes: then no write is cut
        assert done.stdout in ("InterruptedError [1]\nalive\n", "between [1]\nalive\n"), done.stdout + done.stderr
    else:
        assert done.stdout == expected + "alive\n", done.stderr
    assert not [n for n in os.listdir(out) if n.startswith(".ecgtool-")]


def test_sigterm_with_its_default_action_ends_the_process_after_the_temporaries_are_removed(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    script = textwrap.dedent(SIGNAL_PRELUDE) + textwrap.dedent("""
        threading.Thread(target=send_when_writing, args=(signal.SIGTERM,)).start()
        try:
            ecgdsp.write(rec, out + '/r')
        finally:
            print('finally', flush=True)
        print('alive')
        """)
    done = subprocess.run([sys.executable, "-c", script, str(out)], capture_output=True, text=True, timeout=120)
    # Python's own action for SIGTERM: the process ends by the signal, not
    # with the package's exit status 143.
    assert done.returncode == -signal.SIGTERM, (done.returncode, done.stderr)
    assert "ecgtool: interrupted" not in done.stderr and "alive" not in done.stdout
    assert os.listdir(out) == []


def test_a_fork_while_threads_read_and_write_leaves_a_working_child(tmp_path):
    rec = ecgdsp.Recording(noise(20000, 2, seed=1), 250)
    ecgdsp.write(rec, tmp_path / "in.edf")
    ecgdsp.write(rec, tmp_path / "in")
    stop = threading.Event()
    failures = []

    def busy(i):
        try:
            while not stop.is_set():
                ecgdsp.read(tmp_path / "in.edf")
                ecgdsp.write(rec, tmp_path / f"w{i}")
                ecgdsp.read(tmp_path / "in")
                ecgdsp.write(rec, tmp_path / f"w{i}.edf")
        except Exception as e:  # noqa: BLE001 - reported below
            failures.append(e)

    threads = [threading.Thread(target=busy, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    hung = 0
    try:
        for k in range(20):
            time.sleep(0.005 * k)
            pid = os.fork()
            if pid == 0:
                try:
                    back = ecgdsp.read(tmp_path / "in.edf")
                    ecgdsp.write(back, tmp_path / f"child{k}")
                    os._exit(0 if ecgdsp.read(tmp_path / f"child{k}").frames == 20000 else 3)
                except BaseException as e:  # noqa: BLE001 - the child's status tells it
                    sys.stderr.write(f"child: {type(e).__name__}: {e}\n")
                finally:
                    os._exit(4)
            deadline = time.monotonic() + 30
            while True:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    assert os.waitstatus_to_exitcode(status) == 0
                    break
                if time.monotonic() > deadline:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                    hung += 1
                    break
                time.sleep(0.01)
    finally:
        stop.set()
        for t in threads:
            t.join()
    assert hung == 0 and not failures, (hung, failures)


def test_a_file_read_by_one_call_may_be_written_by_the_next(tmp_path):
    rec = ecgdsp.Recording(noise(1000, 1, seed=2), 250)
    for name in ["r", "r.edf"]:
        ecgdsp.write(rec, tmp_path / name)
        back = ecgdsp.read(tmp_path / name)
        ecgdsp.write(back, tmp_path / name)  # was: "is an input of this command"
        assert ecgdsp.read(tmp_path / name).frames == 1000


@pytest.mark.parametrize("between, second", [
    ("", "refused OSError []"),  # nothing left: refused, never the first stream again
    ("os.dup2(os.open(sys.argv[1], os.O_RDONLY), 0)", "600 []"),  # another file on standard input
])
def test_standard_input_is_read_once_a_call_and_its_copy_removed(tmp_path, between, second):
    ecgdsp.write(ecgdsp.Recording(noise(1000, 1, seed=3), 250), tmp_path / "a.edf")
    ecgdsp.write(ecgdsp.Recording(noise(600, 1, seed=4), 250), tmp_path / "b.edf")
    spool = tmp_path / "tmp"
    spool.mkdir()
    script = f"""
        import os, sys, ecgdsp
        print(ecgdsp.read('-').frames, os.listdir(os.environ['TMPDIR']))
        {between}
        try:
            print(ecgdsp.read('-').frames, os.listdir(os.environ['TMPDIR']))
        except OSError as e:
            print('refused', type(e).__name__, os.listdir(os.environ['TMPDIR']))
        """
    with open(tmp_path / "a.edf", "rb") as stdin:
        done = subprocess.run([sys.executable, "-c", textwrap.dedent(script), str(tmp_path / "b.edf")],
                              capture_output=True, text=True, timeout=60, stdin=stdin,
                              env={**os.environ, "TMPDIR": str(spool)})
    assert done.stdout.splitlines() == ["1000 []", second], done.stderr


def test_a_fifo_is_refused_without_freezing_the_interpreter(tmp_path):
    fifo = tmp_path / "stuck.edf"
    os.mkfifo(fifo)
    script = f"""
        import threading, time, ecgdsp
        ticks = []
        def tick():
            for _ in range(50):
                ticks.append(time.monotonic())
                time.sleep(0.01)
        t = threading.Thread(target=tick)
        t.start()
        try:
            ecgdsp.read({str(fifo)!r})
        except OSError as e:
            print('refused', 'FIFO' in str(e))
        t.join()
        print(len(ticks))
        """
    done = run(script, timeout=30)
    assert done.stdout == "refused True\n50\n", done.stderr


@pytest.mark.parametrize("make, use", [
    ("ecgdsp.Recording", "repr(x)"),
    ("ecgdsp.Recording", "x.samples"),
    ("ecgdsp.Recording", "ecgdsp.write(x, 'never')"),
    ("ecgdsp.Recording", "ecgdsp.pack_recording(x)"),
    ("ecgdsp.PackedRecording", "x.frames"),
    ("ecgdsp.PackedRecording", "bytes(x)"),
    ("ecgdsp.PackedRecording", "ecgdsp.unpack_recording(x)"),
    ("ecgdsp.PackedRecording", "__import__('pickle').dumps(x)"),
    ("ecgdsp.StreamFilter", "x.process(__import__('numpy').zeros((10, 1), 'int16'))"),
    ("ecgdsp.StreamFilter", "x.fs"),
])
def test_an_object_made_without_init_raises_type_error(make, use):
    # In a child: the fault this guards against was a crash.
    done = run(f"""
        import ecgdsp
        x = {make}.__new__({make})
        try:
            {use}
            print('used')
        except TypeError as e:
            print('TypeError', 'without __init__' in str(e))
        """, timeout=60)
    assert (done.returncode, done.stdout) == (0, "TypeError True\n"), done.stderr


@pytest.mark.parametrize("source", ["in", "in.edf"])
@pytest.mark.parametrize("target", ["out", "out.edf"])
def test_stream_moves_the_start_with_the_frames_that_primed_its_filters(tmp_path, source, target):
    import datetime
    from support import ecgtool
    start = datetime.datetime(2024, 12, 31, 23, 59, 59, 800000)
    rec = ecgdsp.Recording(noise(5000, 2, seed=5, amplitude=300), 500, start=start, annotations=[(1.0, None, "N")])
    ecgdsp.write(rec, tmp_path / source)
    done = subprocess.run([ecgtool(), "stream", str(tmp_path / source), "-o", str(tmp_path / target), "--format",
                           "edf" if target.endswith(".edf") else "wfdb"], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    primed = int(done.stdout.split("the first ")[1].split(" frames primed")[0])
    back = ecgdsp.read(tmp_path / target)
    moved = datetime.timedelta(seconds=primed / 500)
    assert back.start == start + moved  # 0.8 s: past midnight, into the next year
    # Every absolute time stays where it was: the annotation too.
    (marks,) = back.annotations.values()
    onset = float(marks["time"][0])
    assert abs(back.start + datetime.timedelta(seconds=onset) - (start + datetime.timedelta(seconds=1))) < \
        datetime.timedelta(milliseconds=1)


def _zeros(frames=100, leads=1):
    return np.zeros((frames, leads), np.int16)


LOW_CASES = [
    # what, call, the exception, a text it holds
    ("NUL in a path", lambda p: ecgdsp.read(str(p / "a\0b")), ValueError, "NUL"),
    ("NUL in a path to write", lambda p: ecgdsp.write(ecgdsp.Recording(_zeros(), 100), str(p / "a\0b")), ValueError,
     "NUL"),
    ("leads as bytes", lambda p: ecgdsp.read(p / "r", leads=b"MLII"), TypeError, "leads must be a str"),
    ("a cut-off too small to design", lambda p: ecgdsp.lowpass_taps(11, 1e-320), ValueError, "too small"),
    ("a masked array", lambda p: ecgdsp.Recording(np.ma.masked_array(_zeros(), mask=True), 100), TypeError,
     "masked array"),
    ("a masked array to filter", lambda p: ecgdsp.filter_record(np.ma.masked_array(_zeros(1000)), 250), TypeError,
     "masked array"),
    ("baseline=None", lambda p: ecgdsp.filter_record(_zeros(1000), 250, baseline=None), TypeError,
     "baseline must be True or False"),
    ("lowpass=None to a stream filter", lambda p: ecgdsp.StreamFilter(250, 1).process(_zeros(4000), lowpass=None),
     TypeError, "lowpass must be True or False"),
    ("an empty recording to WFDB", lambda p: ecgdsp.write(ecgdsp.Recording(_zeros(0), 100), p / "e"), OSError,
     "holds no frames"),
    ("an empty recording to EDF", lambda p: ecgdsp.write(ecgdsp.Recording(_zeros(0), 100), p / "e.edf"), OSError,
     "holds no frames"),
    ("an empty .pack", lambda p: (p / "e.pack").write_bytes(b"") and None or ecgdsp.read(p / "e.pack"), OSError,
     r"not an ecgtool container \(empty file\)"),
    ("standard input's copy with TMPDIR missing", None, OSError, "its copy in"),
]


@pytest.mark.parametrize("what, call, error, text", LOW_CASES, ids=[c[0] for c in LOW_CASES])
def test_a_bad_argument_raises_the_exception_that_names_its_cause(tmp_path, what, call, error, text):
    ecgdsp.write(ecgdsp.Recording(_zeros(), 100, leads=["MLII"]), tmp_path / "r")
    if call is None:  # in a child: TMPDIR is read per call
        with open(tmp_path / "r.dat", "rb") as stdin:
            done = subprocess.run([sys.executable, "-c", "import ecgdsp\ntry:\n    ecgdsp.read('-')\n"
                                   "except OSError as e:\n    print(type(e).__name__, e)\n"], stdin=stdin,
                                  capture_output=True, text=True, timeout=60,
                                  env={**os.environ, "TMPDIR": str(tmp_path / "missing")})
        assert "Error" in done.stdout and text in done.stdout and "missing" in done.stdout, done
        return
    with pytest.raises(error, match=text):
        call(tmp_path)
    assert not (tmp_path / "e.hea").exists() and not (tmp_path / "e.edf").exists()
    assert not (tmp_path / "e.pack.hea").exists()


def test_a_file_name_that_is_not_utf8_is_read_and_written(tmp_path):
    name = os.fsdecode(b"caf\xe9")  # Latin-1: surrogate-escaped by Python
    rec = ecgdsp.Recording(_zeros(), 100)
    ecgdsp.write(rec, tmp_path / (name + ".edf"))
    assert os.listdir(tmp_path) == [name + ".edf"]
    assert ecgdsp.read(tmp_path / (name + ".edf")).frames == 100
    assert ecgdsp.read(tmp_path / (name + ".edf")).name == name


def test_a_latin1_signal_description_reads_as_surrogate_escapes(tmp_path):
    ecgdsp.write(ecgdsp.Recording(_zeros(), 100, leads=["lead"]), tmp_path / "r")
    header = (tmp_path / "r.hea").read_bytes().replace(b" lead", b" d\xe9riv", 1)
    (tmp_path / "r.hea").write_bytes(header)
    back = ecgdsp.read(tmp_path / "r")
    assert back.leads == [os.fsdecode(b"d\xe9riv")]
