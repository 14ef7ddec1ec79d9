"""The diagnostic filters from Python: filter_record's and StreamFilter's
preset mode, check_response and filter_presets."""

import numpy as np
import pytest

import ecgdsp


def signal(frames=20 * 500, channels=2, seed=5):
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / 500.0
    x = 800 * np.sin(2 * np.pi * 1.2 * t)[:, None] + 300 * np.sin(2 * np.pi * 0.15 * t)[:, None]
    x = x + 120 * np.sin(2 * np.pi * 50 * t)[:, None] + rng.integers(-40, 40, size=(frames, channels))
    return np.round(x).astype(np.int16)


def test_presets_are_listed():
    names = [p["name"] for p in ecgdsp.filter_presets()]
    assert names == ["diagnostic", "monitoring", "st", "surgery"]
    diagnostic = ecgdsp.filter_presets()[0]
    assert (diagnostic["hp"], diagnostic["lp"], diagnostic["notch"]) == (0.05, 150.0, False)


def test_stream_matches_the_whole_record_inside():
    x = signal()
    whole = ecgdsp.filter_record(x, 500, preset="monitoring", notch=50, zero=[0, 10])
    f = ecgdsp.StreamFilter(500, 2, preset="monitoring", notch=50, zero=[0, 10])
    d = f.delay
    assert d > 0
    parts = [f.process(x[k : k + 777]) for k in range(0, len(x), 777)]
    parts.append(f.finish())
    streamed = np.concatenate(parts)
    assert streamed.shape == x.shape
    np.testing.assert_array_equal(streamed[d:-d], whole[d:-d])
    # The notch: 50 Hz is gone from the output.
    t = np.arange(len(x)) / 500.0
    mid = slice(4 * 500, 16 * 500)
    amp = 2 * abs(np.mean(whole[mid, 0] * np.exp(-2j * np.pi * 50 * t[mid])))
    assert amp < 120 * 10 ** (-30 / 20)


def test_zero_phase_leaves_no_delay():
    x = np.zeros((40 * 500, 1), dtype=np.int16)
    x[20 * 500, 0] = 20000
    y = ecgdsp.filter_record(x, 500, preset="diagnostic", zero_phase=True)[:, 0].astype(int)
    assert int(np.argmax(np.abs(y))) == 20 * 500
    k = np.arange(1, 5 * 500)
    assert np.max(np.abs(y[20 * 500 + k] - y[20 * 500 - k])) <= 1
    # Without the diagnostic options, filter_record is FIdAll's as before.
    assert not np.array_equal(ecgdsp.filter_record(x, 500), y[:, None])


def test_check_response():
    r = ecgdsp.check_response(preset="diagnostic", fs=500, curve=True)
    assert r["passes"], [c for c in r["checks"] if c["verdict"] == "FAIL"]
    assert len(r["curve"]) > 40
    # The library's streaming setting at 0.5 Hz fails the impulse test.
    lib = ecgdsp.check_response(stream=True, lp=40, hp=0.5, fs=500)
    assert not lib["passes"]
    impulse = next(c for c in lib["checks"] if c["test"].startswith("impulse 3 mV x 100 ms: displacement"))
    assert impulse["verdict"] == "FAIL" and impulse["value"] > 0.1
    notch = ecgdsp.check_response(preset="st", notch=60, fs=360)
    rejection = next(c for c in notch["checks"] if c["test"].startswith("notch rejection"))
    assert rejection["value"] >= 30 and rejection["verdict"] == "PASS"
    assert not ecgdsp.check_response(preset="diagnostic", fs=250)["passes"]  # 150 Hz cannot be carried


@pytest.mark.parametrize(
    "call",
    [
        lambda: ecgdsp.filter_record(signal(), 500, preset="holter"),
        lambda: ecgdsp.filter_record(signal(), 500, notch=55),
        lambda: ecgdsp.filter_record(signal(), 500, preset="diagnostic", harmonics=11),
        lambda: ecgdsp.StreamFilter(250, 2, preset="diagnostic"),  # 150 Hz above half the rate
        lambda: ecgdsp.check_response(preset="st", zero_phase=True, stream=True),
    ],
)
def test_bad_settings_raise_value_error(call):
    with pytest.raises(ValueError):
        call()
