"""The Python module quer4: the same numbers as quer4-batch, its errors, its
threads and its attribute names."""
import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import quer4
from conftest import SOURCE, f32, run_batch, same_float, write_series

RESULT_ATTRIBUTES = {"status", "code", "message", "to", "e_to", "timing_error", "extremum",
                     "grid", "samples_given", "samples_used", "k", "warnings",
                     "signal_times", "signal_values"}

# The batch compared with says its warnings on its own standard error.
QUIET_AS_THE_BATCH = pytest.mark.filterwarnings("ignore::quer4.Quer4Warning")


def example_and_golden_files(directory):
    """The examples, and the data file of each golden case that ends
    normally, under names of their own."""
    files = sorted((SOURCE / "examples").glob("*.dat"))
    for case in sorted((SOURCE / "tests" / "e2e" / "cases").iterdir()):
        if (case / "expect" / "exit").read_text().strip() == "0":
            # In input/, or in feed/ when the case feeds it through a FIFO.
            (data,) = [f for d in ("input", "feed") if (case / d).exists()
                       for f in (case / d).iterdir()]
            files.append(directory / (case.name + ".dat"))
            files[-1].write_bytes(data.read_bytes())
    return files


def check_same_as_batch(result, row):
    assert result.status == row["status"]
    assert result.code == int(row["code"])
    assert result.samples_given == int(row["samples_given"])
    assert result.samples_used == int(row["samples_used"])
    assert ";".join(result.warnings) == row["warnings"]
    assert same_float(result.k, f32(row["k"]))
    if row["status"] == "ok":
        assert result.grid == int(row["grid"])
        assert result.extremum == row["extremum"]
        assert same_float(result.to, f32(row["to"]))
        assert same_float(result.e_to, f32(row["e_to"]))
    else:
        assert result.to is None and result.e_to is None


@QUIET_AS_THE_BATCH
def test_results_equal_the_batch_bit_for_bit(seeded_files, tmp_path):
    (tmp_path / "golden").mkdir()
    (tmp_path / "sig").mkdir()
    files = example_and_golden_files(tmp_path / "golden") + seeded_files
    rows, _ = run_batch(["--signal-dir", tmp_path / "sig"] + files)
    assert [r["file"] for r in rows] == [str(f) for f in files]
    series = [quer4.read_samples(f) for f in files]
    many = quer4.estimate_many(series, signal=True)
    assert sum(r.status == "ok" for r in many) > 100
    for path, (t, y), result, row in zip(files, series, many, rows):
        check_same_as_batch(result, row)
        if result.status != "ok":
            with pytest.raises(quer4.EstimateError):
                quer4.estimate(t, y)
            continue
        single = quer4.estimate(t, y)
        assert single.to == result.to and single.e_to == result.e_to
        assert np.array_equal(single.signal_values, result.signal_values)
        # The signal file holds the same points in quer4's seven digits.
        sig = np.loadtxt(tmp_path / "sig" / (path.stem + ".sig"), ndmin=2)
        assert len(sig) == result.grid == len(result.signal_times)
        if result.signal_times.dtype == np.float32:
            np.testing.assert_allclose(sig[:, 0], result.signal_times, rtol=6e-7, atol=1e-37)
        else:  # an epoch was taken off: the file counts the times from it
            np.testing.assert_allclose(np.diff(sig[:, 0]), np.diff(result.signal_times),
                                       rtol=1e-5)
        np.testing.assert_allclose(sig[:, 1], result.signal_values, rtol=6e-7, atol=1e-37)


@QUIET_AS_THE_BATCH
def test_with_quer4s_limits_the_results_are_the_batchs_and_so_quer4s(seeded_files, tmp_path):
    # The batch's identity test holds quer4-batch --max-samples 512 --epoch none
    # to quer4's bits; the module with the same limits gives the batch's.
    (tmp_path / "golden").mkdir()
    rng = np.random.default_rng(11)
    extra = [tmp_path / "long.dat", tmp_path / "jd.dat"]
    write_series(extra[0], rng, n=700, centre=0.3)
    write_series(extra[1], rng, n=200, start=2460123.25, centre=0.5)
    files = example_and_golden_files(tmp_path / "golden") + seeded_files + extra
    rows, _ = run_batch(["--max-samples", "512", "--epoch", "none"] + files)
    series = [quer4.read_samples(f) for f in files]
    many = quer4.estimate_many(series, max_samples=512, epoch=None)
    for result, row in zip(many, rows):
        check_same_as_batch(result, row)
    assert many[-2].samples_used == 512 and "samples_beyond_max" in many[-2].warnings
    assert "time_precision" in many[-1].warnings


@QUIET_AS_THE_BATCH
def test_options_reach_the_estimate_as_in_the_batch(tmp_path):
    rng = np.random.default_rng(5)
    path = tmp_path / "d.dat"
    write_series(path, rng, n=600, centre=0.15)
    t, y = quer4.read_samples(path)
    assert len(t) == 600 and len(quer4.read_samples(path, limit=512)[0]) == 512
    for k, extremum in [(0.4, "auto"), (0.2, "min"), (0.75, "max")]:
        (row,), _ = run_batch(["-k", k, "--extremum", extremum, path])
        r = quer4.estimate(t, y, k=k, extremum=extremum)
        check_same_as_batch(r, row)
        assert "samples_beyond_max" not in r.warnings and r.samples_used == 600
    assert "polarity_doubtful" in quer4.estimate(t, y).warnings
    assert "polarity_doubtful" not in quer4.estimate(t, y, extremum="min").warnings


@QUIET_AS_THE_BATCH
def test_an_epoch_is_taken_off_in_double_precision(tmp_path):
    rng = np.random.default_rng(6)
    path = tmp_path / "jd.dat"
    t, y = write_series(path, rng, n=200, start=2460123.25, centre=0.5)
    plain = quer4.estimate(t, y, epoch=None)
    assert "time_precision" in plain.warnings
    assert quer4.estimate(t, y).to == quer4.estimate(t, y, epoch="auto").to
    for epoch, arg in [("auto", "auto"), (2460000.0, "2460000")]:
        (row,), _ = run_batch(["--epoch", arg, path])
        r = quer4.estimate(t, y, epoch=epoch)
        assert r.to == float(row["to"])  # the float64 To, bit for bit
        assert same_float(r.e_to, f32(row["e_to"]))
        assert "time_precision" not in r.warnings
        assert r.signal_times.dtype == np.float64
        assert r.signal_times[0] == pytest.approx(t.min(), abs=1e-6)
    assert quer4.estimate(t, y, epoch="auto").to == pytest.approx(2460128.25, abs=0.5)


def test_conditions_without_a_result_raise_estimate_error():
    cases = [([], [], 2001, "no_samples"),
             ([1.0], [2.0], 2002, "no_time_span"),
             ([1, 2, 3], [2, 2, 2], 2003, "constant_signal"),
             ([-3e38, 3e38, 0], [1, 2, 0], 2004, "arithmetic"),
             ([1, 2, 3, 4], [1, 2, 3, 4], 2005, "no_extremum")]
    for t, y, code, status in cases:
        with pytest.raises(quer4.EstimateError) as e:
            quer4.estimate(t, y)
        assert (e.value.code, e.value.status) == (code, status)
    many = quer4.estimate_many([(t, y) for t, y, _, _ in cases])
    assert [(r.code, r.status) for r in many] == [(c, s) for _, _, c, s in cases]


@pytest.mark.parametrize("call, error", [
    (lambda: quer4.estimate([1, 2], [1]), ValueError),
    (lambda: quer4.estimate([[1, 2]], [[1, 2]]), ValueError),
    (lambda: quer4.estimate([1, 2], [1, 1e39]), ValueError),
    (lambda: quer4.estimate([1, 2], [1, 2], k=1.0), ValueError),
    (lambda: quer4.estimate([1, 2], [1, 2], extremum="both"), ValueError),
    (lambda: quer4.estimate([1, 2], [1, 2], epoch="first"), ValueError),
    (lambda: quer4.estimate([1, 2], [1, 2], epoch=[1]), TypeError),
    (lambda: quer4.estimate(["a", "b"], [1, 2]), (TypeError, ValueError)),
    (lambda: quer4.estimate_many([([1, 2],)]), TypeError),
    (lambda: quer4.estimate_many([([1, 2], [1, 2]), ([1, 2], [1, float("inf")])]), ValueError),
    (lambda: quer4.estimate_many([([1, 2], [1, 2])], threads=0), ValueError),
    (lambda: quer4.estimate([1, 2], [1, 2], method="guess"), ValueError),
    (lambda: quer4.estimate([1, 2], [1, 2], method=1), TypeError),
])
def test_bad_arguments(call, error):
    with pytest.raises(error):
        call()


@QUIET_AS_THE_BATCH
def test_the_fit_method_gives_the_batchs_numbers_and_says_how_to_was_found(tmp_path):
    rng = np.random.default_rng(8)
    paths = []
    for i in range(6):
        paths.append(tmp_path / f"s{i}.dat")
        write_series(paths[-1], rng, n=int(rng.integers(40, 300)))
    rows, _ = run_batch(["--method", "fit", "--timing-error"] + paths)
    series = [quer4.read_samples(p) for p in paths]
    results = quer4.estimate_many(series, method="fit", timing_error=True)
    nets = quer4.estimate_many(series)
    assert sum(r.method == "fit" for r in results) >= 4
    for result, row, plain in zip(results, rows, nets):
        check_same_as_batch(result, row)
        assert result.method == row["method"] and (result.model or "") == row["model"]
        assert same_float(result.timing_error, f32(row["timing_error"]))
        assert plain.method == "nets" and plain.model is None
        if result.method == "nets":
            assert "fit_failed" in result.warnings and result.to == plain.to
        else:
            assert result.model.split("+")[0] in ("trapezoid", "two_sided", "skewed", "pulse",
                                                  "gaussian", "power", "lopsided")
    single = quer4.estimate(*series[0], method="fit", timing_error=True)
    assert single.to == results[0].to and single.timing_error == results[0].timing_error


def test_errors_weigh_the_fit_and_alike_errors_change_nothing():
    rng = np.random.default_rng(9)
    t = np.sort(rng.random(300))
    e = np.where(np.arange(300) % 2 == 0, 0.005, 0.05)
    y = 1.0 - 0.3 * np.exp(-0.5 * ((t - 0.55) / 0.08) ** 2) + e * rng.standard_normal(300)
    plain = quer4.estimate(t, y, method="fit", timing_error=True)
    alike = quer4.estimate(t, y, method="fit", timing_error=True, errors=np.full(300, 0.02))
    weighted = quer4.estimate(t, y, method="fit", timing_error=True, errors=e)
    assert plain.method == alike.method == weighted.method == "fit"
    assert abs(alike.to - plain.to) < 1e-3 * plain.timing_error
    assert weighted.timing_error < 0.6 * plain.timing_error
    assert quer4.estimate(t, y, errors=e).to == quer4.estimate(t, y).to  # the nets ignore them
    with pytest.raises(ValueError):
        quer4.estimate(t, y, method="fit", errors=e[:10])


def test_any_k_lets_k_outside_the_range_through():
    t, y = quer4.read_samples(SOURCE / "examples" / "dip.dat")
    assert quer4.estimate(t, y, k=1.0, any_k=True).e_to < 1e-9


@pytest.mark.parametrize("text, code, line, status", [
    ("1 2\n2 3\n1.5+3 0.7\n", 1236, 3, "data_format"),
    ("1 2\n\n'first' 0.7\n", 1281, 3, "list_directed"),
    ("0*5 0.7\n", 1282, 1, "list_directed"),
])
def test_a_refused_file_raises_read_error(tmp_path, text, code, line, status):
    path = tmp_path / "bad.dat"
    path.write_text(text)
    with pytest.raises(quer4.ReadError) as e:
        quer4.read_samples(path)
    assert (e.value.code, e.value.line, e.value.status) == (code, line, status)
    (row,), _ = run_batch([path])
    assert int(row["code"]) == code and f" in line {line}, field 1: " in row["message"]




def test_read_samples_reads_the_programs_forms(tmp_path):
    path = tmp_path / "forms.dat"
    path.write_text("12.5 0.731\n125-1,731-3\n1.25D1\n0.731\n2*7\n,0.5\n3 /\n")
    t, y = quer4.read_samples(path)
    assert t.dtype == np.float64 and y.dtype == np.float32
    assert t.tolist() == [12.5, 12.5, 12.5, 7, 0, 3]
    assert y.tolist() == [np.float32(v) for v in [0.731, 0.731, 0.731, 7, 0.5, 0]]


def test_the_attribute_names_are_fixed():
    t, y = quer4.read_samples(SOURCE / "examples" / "dip.dat")
    r = quer4.estimate(t, y, timing_error=False)
    assert RESULT_ATTRIBUTES <= set(dir(r))
    assert r.timing_error is None and r.warnings == () and r.extremum == "min"
    assert r.signal_times.dtype == np.float32 and r.signal_values.dtype == np.float32
    assert len(r.signal_times) == r.grid == 75


def test_estimate_many_runs_without_the_gil_and_in_any_threads():
    rng = np.random.default_rng(7)
    series = []
    for _ in range(3000):
        x = rng.random(512)
        series.append((x, np.exp(-((x - 0.5) / 0.2) ** 2) + 0.1 * rng.random(512)))
    one = quer4.estimate_many(series[:300], threads=1)
    for threads in (2, 4, None):
        other = quer4.estimate_many(series[:300], threads=threads)
        assert [r.to for r in other] == [r.to for r in one]
    # While one thread estimates, another runs Python.
    ticks = 0
    worker = threading.Thread(target=quer4.estimate_many, args=(series,), kwargs={"threads": 1})
    worker.start()
    while worker.is_alive():
        ticks += 1
    worker.join()
    assert ticks > 1000


@pytest.mark.skipif("QUER4_BUILD" not in os.environ, reason="needs the build tree")
def test_installed_where_debians_python_finds_it_under_the_prefix(tmp_path):
    """Under /usr/local: lib/python3.X/dist-packages, which is on the path."""
    subprocess.run(["cmake", "--install", os.environ["QUER4_BUILD"], "--prefix", "/usr/local"],
                   env={**os.environ, "DESTDIR": str(tmp_path)}, check=True,
                   capture_output=True)
    where = f"/usr/local/lib/python{sys.version_info.major}.{sys.version_info.minor}/dist-packages"
    assert where in sys.path
    env = {**os.environ, "PYTHONPATH": str(tmp_path) + where}
    found = subprocess.run([sys.executable, "-c", "import quer4; print(quer4.__file__)"],
                           env=env, cwd=tmp_path, capture_output=True, text=True, check=True)
    assert found.stdout == str(tmp_path) + where + "/quer4/__init__.py\n"


def test_one_version_from_cmake():
    import re
    version = re.search(r"project\(quer4 VERSION ([0-9.]+)",
                        (SOURCE / "CMakeLists.txt").read_text()).group(1)
    batch = subprocess.run([os.environ.get("QUER4_BATCH", "quer4-batch"), "--version"],
                           capture_output=True, text=True, check=True)
    assert quer4.__version__ == version and batch.stdout == f"quer4-batch {version}\n"
    assert f'version: "{version}"' in (SOURCE / "CITATION.cff").read_text()
