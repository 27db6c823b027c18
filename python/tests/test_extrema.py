"""quer4.extrema() and quer4.fit_ephemeris(): one result a cycle, the same
numbers as quer4-batch --ephemeris, gaps, O - C and the refined ephemeris."""
import math
import pickle
import subprocess

import numpy as np
import pytest

import quer4
from conftest import BATCH, SOURCE, run_batch

LIGHT_CURVE = SOURCE / "examples" / "eclipses" / "lightcurve.csv"
T0, PERIOD = 2459421.30115, 1.93372


@pytest.fixture(scope="module")
def curve():
    t, y, e = np.loadtxt(LIGHT_CURVE, delimiter=",", skiprows=1).T
    return t, y, e


@pytest.mark.parametrize("method", ["nets", "fit"])
def test_the_batch_programs_rows(curve, method):
    t, y, _ = curve
    cycles = quer4.extrema(t, y, t0=T0, period=PERIOD, method=method, timing_error=True,
                           window=0.43)
    rows, _ = run_batch(["--ephemeris", f"{T0},{PERIOD}", "--window", "0.43", "--method", method,
                         "--timing-error", LIGHT_CURVE])
    assert len(cycles) == len(rows) == 57
    for c, row in zip(cycles, rows):
        assert (str(c.cycle), repr(c.predicted), c.status) == (row["cycle"],
                                                              repr(float(row["predicted"])),
                                                              row["status"])
        assert c.window == float(row["window"]) == 0.43
        if c.status == "ok":
            assert c.to == float(row["to"])
            assert c.o_c == float(row["o_c"]) == c.to - c.predicted
            assert np.float32(c.timing_error) == np.float32(row["timing_error"])
            assert c.model == (row["model"] or None)
        else:
            assert c.status == "gap" and c.code == 2100 and c.message == row["message"]
            assert c.to is None and c.o_c is None


def test_gaps_have_their_status_and_the_rest_their_times(curve):
    t, y, e = curve
    truth = {}
    with open(SOURCE / "examples" / "eclipses" / "eclipses.csv") as f:
        next(f)
        for line in f:
            cycle, kind, time, whole = line.strip().split(",")
            if kind == "primary":
                truth[int(cycle)] = (float(time), whole == "yes")
    cycles = quer4.extrema(t, y, t0=T0, period=PERIOD, errors=e, method="fit")
    assert [c.cycle for c in cycles] == sorted(truth)
    for c in cycles:
        time, whole = truth[c.cycle]
        assert (c.status == "ok") == whole, c
        if whole:
            assert abs(c.to - time) < 0.001
    assert {c.message for c in cycles if c.status == "gap"} <= {
        "no samples in the window", "the samples do not reach a side of the extremum",
        "a gap takes away part of a side of the extremum", "a wide gap inside the extremum's span",
        "too few samples in the window"}


def test_the_fit_reaches_the_timing_floor_of_one_eclipse(curve):
    # The light curve's primaries: floor = (noise / depth) sqrt(ingress cadence / 2).
    t, y, e = curve
    floor = (0.002 / 0.08) * math.sqrt(0.02 * (200 / 86400) / 2)
    truth = {}
    with open(SOURCE / "examples" / "eclipses" / "eclipses.csv") as f:
        next(f)
        for line in f:
            cycle, kind, time, _ = line.strip().split(",")
            if kind == "primary":
                truth[int(cycle)] = float(time)
    timed = [c for c in quer4.extrema(t, y, t0=T0, period=PERIOD, errors=e, method="fit",
                                      timing_error=True) if c.status == "ok"]
    miss = np.array([c.to - truth[c.cycle] for c in timed])
    errors = np.array([c.timing_error for c in timed])
    assert len(timed) == 40
    assert np.sqrt(np.mean(miss ** 2)) <= 1.5 * floor
    assert 0.55 <= np.mean(np.abs(miss) <= errors) <= 0.80


def test_the_refined_ephemeris_is_the_batch_programs(curve):
    t, y, _ = curve
    cycles = quer4.extrema(t, y, t0=T0, period=PERIOD, method="fit", timing_error=True)
    fit = quer4.fit_ephemeris(cycles)
    done = subprocess.run([BATCH, "--ephemeris", f"{T0},{PERIOD}", "--method", "fit",
                           "--timing-error", "--oc-fit", str(LIGHT_CURVE)],
                          capture_output=True, text=True, check=False)
    line = done.stdout.splitlines()[-1]
    fields = dict(item.split("=", 1) for item in line.split()[2:])
    assert fit.weighted and fields["weighted"] == "yes"
    assert (fit.t0, fit.period, fit.e_period, fit.chi2_dof, fit.n) == (
        float(fields["t0"]), float(fields["period"]), float(fields["e_period"]),
        float(fields["chi2_dof"]), int(fields["n"]))


def test_an_exact_line_at_a_julian_epoch():
    # Gaussian dips exactly on the ephemeris: the refined one is the same.
    # The data start 0.1 before the first dip, short of its left side.
    t = 2460000.0 + np.arange(0.0, 30.0, 0.002)
    phase = (t - 2460000.1) / 2.5
    y = 1.0 - 0.3 * np.exp(-0.5 * ((phase - np.round(phase)) * 2.5 / 0.05) ** 2)
    cycles = quer4.extrema(t, y, t0=2460000.1, period=2.5, extremum="min", method="fit")
    assert [c.cycle for c in cycles] == list(range(0, 12))
    assert cycles[0].status == "gap"
    assert cycles[0].message == "the samples do not reach a side of the extremum"
    assert all(c.status == "ok" and abs(c.o_c) < 1e-4 for c in cycles[1:])
    fit = quer4.fit_ephemeris(cycles)
    assert abs(fit.t0 - 2460000.1) < 1e-4 and abs(fit.period - 2.5) < 1e-5 and not fit.weighted
    again = pickle.loads(pickle.dumps(cycles[3]))
    assert again == cycles[3] and again.to_dict()["o_c"] == cycles[3].o_c


def test_models_and_frame_are_the_batch_programs(tmp_path):
    # Gaussian dips: the fit's model is named as in the batch's rows, and
    # the cycles' frame has the rows' columns, the cycle's own among them.
    rng = np.random.default_rng(11)
    t = 100.0 + np.arange(0.0, 20.0, 0.004)
    phase = (t - 100.3) / 2.0
    y = 1.0 - 0.2 * np.exp(-0.5 * ((phase - np.round(phase)) * 2.0 / 0.08) ** 2)
    y += rng.normal(0.0, 0.01, t.size)
    path = tmp_path / "dips.txt"
    np.savetxt(path, np.column_stack([t, y]), fmt="%.17g")
    cycles = quer4.extrema(*quer4.read_samples(path), t0=100.3, period=2.0, method="fit")
    rows, _ = run_batch(["--ephemeris", "100.3,2", "--method", "fit", path])
    assert [c.model for c in cycles] == [row["model"] or None for row in rows]
    assert "gaussian" in {c.model for c in cycles}
    pandas = pytest.importorskip("pandas")
    frame = quer4.to_frame(cycles)
    assert list(frame.columns) == [name for name in rows[0] if name != "file"]
    assert frame.cycle.tolist() == [int(row["cycle"]) for row in rows]
    assert frame.o_c.tolist() == [c.o_c for c in cycles]


def test_magnitudes_and_read_samples(curve):
    # read_samples keeps the Julian dates in float64; as magnitudes, the
    # eclipses are the faintest light.
    t, y, e = quer4.read_samples(LIGHT_CURVE, columns="time,flux,flux_err")
    assert t.dtype == np.float64
    flux = quer4.extrema(t, y, t0=T0, period=PERIOD, errors=e, method="fit", extremum="min")
    mags = quer4.extrema(t, -2.5 * np.log10(y.astype(np.float64)), t0=T0, period=PERIOD,
                         errors=e, method="fit", extremum="min", magnitudes=True)
    assert [c.status for c in mags] == [c.status for c in flux]
    for f, m in zip(flux, mags):
        if f.status == "ok":
            assert m.extremum == "faintest" and abs(m.o_c - f.o_c) < 0.001


def test_arguments_are_checked():
    t = np.linspace(0.0, 20.0, 1000)
    y = np.cos(t)
    with pytest.raises(ValueError, match="period"):
        quer4.extrema(t, y, t0=0.0, period=0.0)
    with pytest.raises(ValueError, match="window"):
        quer4.extrema(t, y, t0=0.0, period=1.0, window=-1.0)
    with pytest.raises(TypeError, match="t0"):
        quer4.extrema(t, y, t0="now", period=1.0)
    with pytest.raises(ValueError, match="cycles"):
        quer4.extrema(t, y, t0=0.0, period=1e-9)
    with pytest.raises(TypeError):
        quer4.extrema(t, y, 0.0, 1.0)  # t0 and period are keywords
    dates = np.datetime64("2024-01-01") + np.arange(1000).astype("m8[D]")
    with pytest.raises(TypeError, match=r"not as time objects: such as \(t - t\[0\]\)"):
        quer4.extrema(dates, y, t0=0.0, period=1.0)
    time = pytest.importorskip("astropy.time")
    with pytest.raises(TypeError, match=r"not as time objects: such as t.jd or t.value"):
        quer4.extrema(time.Time(2460000.0 + t, format="jd"), y, t0=2460000.0, period=1.0)
    cycles = quer4.extrema(t, y, t0=math.pi, period=2 * math.pi)
    with pytest.raises(ValueError, match="at least two"):
        quer4.fit_ephemeris(cycles[:1])
    other = quer4.extrema(t, y, t0=math.pi + 0.01, period=2 * math.pi)
    with pytest.raises(ValueError, match="different ephemerides"):
        quer4.fit_ephemeris(cycles + other)
    with pytest.raises(TypeError, match="CycleResult"):
        quer4.fit_ephemeris([quer4.estimate(t[100:250], y[100:250])] * 2)
