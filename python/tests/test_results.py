"""The Result: its repr, dict and DataFrame forms with quer4-batch's column
names, equality, pickling, read-only; and how much memory many take."""
import csv
import io
import pickle
import subprocess
import sys
import warnings

import numpy as np
import pytest

import quer4
from conftest import BATCH, SOURCE, run_batch

DIP = SOURCE / "examples" / "dip.dat"


def batch_header():
    done = subprocess.run([BATCH, DIP], capture_output=True, text=True, check=True)
    return next(csv.reader(io.StringIO(done.stdout)))


def test_repr_shows_status_to_timing_error_method_model_and_warnings():
    t, y = quer4.read_samples(DIP)
    plain = repr(quer4.estimate(t, y))
    assert plain.startswith("quer4.Result(status='ok', to=0.14406312, e_to=0.0033675793")
    assert "method='nets'" in plain and "model=None" in plain and "warnings=()" in plain
    assert "timing_error" not in plain
    (row,), _ = run_batch(["--timing-error", DIP])
    asked = repr(quer4.estimate(t, y, timing_error=True))
    assert f"timing_error={row['timing_error']}" in asked
    with pytest.warns(quer4.Quer4Warning):
        warned = repr(quer4.estimate(t + 2.46e6, y, epoch=None))
    assert "warnings=('time_precision'" in warned
    (failed,) = quer4.estimate_many([([1, 2, 3], [2, 2, 2])])
    assert repr(failed).startswith("quer4.Result(status='constant_signal', code=2003")


def test_to_dict_and_to_frame_have_the_batch_columns():
    files = [DIP, SOURCE / "examples" / "peak.dat"]
    results = quer4.estimate_many([quer4.read_samples(f) for f in files] + [([1], [1])],
                                  timing_error=True)
    header = batch_header()
    rows, _ = run_batch(["--timing-error", *files])
    for r, row in zip(results, rows):
        d = r.to_dict()
        assert ["file", *d] == header
        assert d["status"] == row["status"] and d["warnings"] == row["warnings"]
        assert str(np.float32(d["to"])) == row["to"]
        assert str(np.float32(d["timing_error"])) == row["timing_error"]
    assert results[2].to_dict()["to"] is None
    pandas = pytest.importorskip("pandas")
    frame = quer4.to_frame(results)
    assert isinstance(frame, pandas.DataFrame) and ["file", *frame.columns] == header
    assert frame.status.tolist() == ["ok", "ok", "no_time_span"]
    assert frame.to[0] == results[0].to
    with pytest.raises(TypeError, match="element 1 is a tuple"):
        quer4.to_frame([results[0], (1, 2)])


def test_to_frame_without_pandas_says_what_it_needs(tmp_path):
    # pandas hidden from a fresh interpreter.
    (tmp_path / "pandas.py").write_text("raise ImportError('hidden')\n")
    code = ("import quer4\n"
            "try:\n    quer4.to_frame([])\n"
            "except ImportError as e:\n    print(e)\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env={"PYTHONPATH": f"{tmp_path}:{':'.join(sys.path)}"}, check=True)
    assert "python3-pandas" in done.stdout


def test_equality_and_pickling():
    t, y = quer4.read_samples(DIP)
    a, b = quer4.estimate(t, y), quer4.estimate(t.copy(), y.copy())
    assert a == b and a is not b
    assert a != quer4.estimate(t, y, k=0.3) and a != quer4.estimate(t, y, signal=False)
    assert a != "not a result"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", quer4.Quer4Warning)
        many = quer4.estimate_many([(t, y), (t + 2.46e6, y), ([1, 2], [3, 3])],
                                   timing_error=True, signal=True)
    for r in [a, *many]:
        for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1):
            back = pickle.loads(pickle.dumps(r, protocol))
            assert back == r and repr(back) == repr(r)
    error = pickle.loads(pickle.dumps(quer4.EstimateError("m", 2003, "constant_signal")))
    assert (error.code, error.status) == (2003, "constant_signal")


def test_a_result_is_read_only():
    r = quer4.estimate(*quer4.read_samples(DIP))
    with pytest.raises(AttributeError, match="read-only"):
        r.to = 1.0
    with pytest.raises(TypeError):
        hash(r)


def test_many_results_are_compact():
    """10**6 series must fit in a few hundred MB: well under 400 bytes a
    result without their signals."""
    import tracemalloc
    t, y = quer4.read_samples(DIP)
    series = [(t, y)] * 20_000
    tracemalloc.start()
    results = quer4.estimate_many(series)
    size, _ = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    assert len(results) == 20_000 and results[-1].signal_times is None
    assert size / len(results) < 400, size / len(results)
