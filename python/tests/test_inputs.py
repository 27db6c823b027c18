"""What estimate() takes: NumPy dtypes, sequences, pandas, astropy, masked
arrays, NaN, datetime64 and light curves, the caller's data never changed;
and the short errors for what it does not take."""
import datetime
import pickle
import types
import warnings

import numpy as np
import pytest

import quer4


def dip(n=300, seed=3, centre=0.45):
    rng = np.random.default_rng(seed)
    x = rng.random(n)
    return x, 1.0 - np.exp(-0.5 * ((x - centre) / 0.2) ** 2) + 0.05 * rng.random(n)


def quiet_estimate(*args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", quer4.Quer4Warning)
        return quer4.estimate(*args, **kwargs)


T, Y = dip()
PLAIN = quiet_estimate(T, Y)


@pytest.mark.parametrize("convert", [
    lambda a: a.astype(np.float32),
    lambda a: a.astype(np.longdouble),
    lambda a: a.tolist(),
    lambda a: tuple(a.tolist()),
    lambda a: np.repeat(a, 2)[::2],  # not contiguous
])
def test_real_dtypes_and_sequences_give_the_same_result(convert):
    # Values that float32 holds exactly, so that every conversion keeps them.
    t32, y32 = T.astype(np.float32).astype(np.float64), Y.astype(np.float32).astype(np.float64)
    assert quiet_estimate(convert(t32), convert(y32)) == quiet_estimate(t32, y32)


def test_integer_dtypes():
    t = np.arange(200, dtype=np.int64)
    y = (1000 - 900 * np.exp(-0.5 * ((t - 80) / 15.0) ** 2)).astype(np.int32)
    expected = quiet_estimate(t.astype(float), y.astype(float), extremum="min")
    for tt, yy in [(t.astype(np.uint16), y.astype(np.int16)), (t, y.astype(np.uint32))]:
        assert quiet_estimate(tt, yy, extremum="min") == expected


def test_the_callers_arrays_are_not_changed():
    t, y = dip(seed=1)
    y[5] = np.nan
    masked = np.ma.masked_array(y.copy(), mask=np.zeros(300, bool))
    masked[7] = np.ma.masked
    copies = t.copy(), y.copy(), masked.data.copy(), masked.mask.copy()
    quiet_estimate(t, y)
    quiet_estimate(t, masked, epoch="auto")
    with pytest.warns(quer4.Quer4Warning, match="nan_dropped"):
        quer4.estimate_many([(t, y), (t, masked)])
    for before, after in zip(copies, (t, y, masked.data, masked.mask)):
        np.testing.assert_array_equal(before, after)


def test_masked_samples_are_left_out_without_a_warning():
    masked = np.ma.masked_array(Y, mask=np.zeros(len(Y), bool))
    masked[::3] = np.ma.masked
    keep = ~np.ma.getmaskarray(masked)
    with warnings.catch_warnings():
        warnings.simplefilter("error", quer4.Quer4Warning)
        assert quer4.estimate(T, masked, extremum="min") == quer4.estimate(T[keep], Y[keep],
                                                                           extremum="min")
    # A mask on the times counts as well.
    assert quiet_estimate(np.ma.masked_array(T, ~keep), Y) == quiet_estimate(T[keep], Y[keep])


def test_nan_samples_are_left_out_with_a_warning():
    y = Y.copy()
    y[[3, 10, 50]] = np.nan
    t = T.copy()
    t[60] = np.nan
    keep = ~(np.isnan(t) | np.isnan(y))
    with pytest.warns(quer4.Quer4Warning, match="4 samples") as caught:
        r = quer4.estimate(t, y)
    assert "nan_dropped" in r.warnings and r.samples_given == len(T) - 4
    with pytest.warns(quer4.Quer4Warning, match="nan_dropped: 1 sample holding NaN was left out;"):
        quer4.estimate(t, Y)
    assert any(w.message.name == "nan_dropped" for w in caught)
    assert r.to == quiet_estimate(T[keep], Y[keep]).to
    with pytest.warns(quer4.Quer4Warning, match="1 of 2 series have warnings: nan_dropped"):
        many = quer4.estimate_many([(t, y), (T, Y)])
    assert "nan_dropped" in many[0].warnings and "nan_dropped" not in many[1].warnings


def test_pandas_series_and_frames():
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame({"time": T, "flux": Y})
    assert quiet_estimate(frame["time"], frame["flux"]) == PLAIN
    assert quiet_estimate(frame) == PLAIN  # columns named time and flux
    flux = pandas.Series(Y, dtype="Float64")
    flux[4] = pandas.NA
    r = quiet_estimate(frame["time"], flux)
    assert r.samples_given == len(Y) - 1 and "nan_dropped" in r.warnings


def test_light_curve_objects():
    curve = types.SimpleNamespace(time=T, flux=Y, flux_err=np.full(len(T), 0.05))
    assert quiet_estimate(curve) == PLAIN
    assert quiet_estimate({"time": T, "flux": Y}) == PLAIN
    records = np.zeros(len(T), dtype=[("time", "f8"), ("flux", "f8")])
    records["time"], records["flux"] = T, Y
    assert quiet_estimate(records) == PLAIN
    many = quer4.estimate_many([curve, (T, Y)])
    assert many[0] == many[1] and many[0].to == PLAIN.to
    with pytest.raises(ValueError, match="flux_err and y differ in length"):
        quer4.estimate(types.SimpleNamespace(time=T, flux=Y, flux_err=[1.0]))


def test_times_rounded_before_they_came_are_warned_of():
    # Julian dates in float32 are a quarter of a day apart: the warning says
    # so, in estimate, estimate_many and extrema alike; float32 times that
    # keep their resolution, and float64 Julian dates, have no warning.
    jd = 2460000.0 + T
    with pytest.warns(quer4.Quer4Warning, match="times_rounded: .* give them as float64"):
        r = quer4.estimate(jd.astype(np.float32), Y)
    assert r.warnings == ("times_rounded",)
    with pytest.warns(quer4.Quer4Warning, match="times_rounded"):
        (many,) = quer4.estimate_many([(jd.astype(np.float32), Y)])
    assert many.warnings == ("times_rounded",)
    with pytest.warns(quer4.Quer4Warning, match="times_rounded"):
        cycles = quer4.extrema(jd.astype(np.float32), Y, t0=2460000.45, period=2.0)
    assert all("times_rounded" in c.warnings for c in cycles)
    for fine in (jd, T.astype(np.float32), (1000 * T).astype(np.float32)):
        assert "times_rounded" not in quiet_estimate(fine, Y).warnings
    assert quiet_estimate(T.astype(np.float16), Y).warnings == ("times_rounded",)
    pandas = pytest.importorskip("pandas")
    assert quiet_estimate(pandas.Series(jd, dtype="float32"), Y).warnings == ("times_rounded",)


def test_tables_given_alone():
    # A table of rows (a 2-D array, a list of tuples) and columns named in
    # capitals are the samples they hold; an error column weighs the fit.
    e = np.linspace(0.02, 0.08, len(T))
    fitted = quiet_estimate(T, Y, errors=e, method="fit")
    assert fitted != quiet_estimate(T, Y, method="fit")  # the errors count
    rows = np.column_stack([T, Y])
    assert quiet_estimate(rows) == PLAIN
    assert quiet_estimate(list(zip(T, Y))) == PLAIN
    assert quiet_estimate(list(zip(T, Y, e)), method="fit") == fitted
    masked = np.ma.masked_array(rows, mask=np.zeros(rows.shape, bool))
    masked.mask[::7, 1] = True
    keep = np.ones(len(T), bool)
    keep[::7] = False
    assert quiet_estimate(masked) == quiet_estimate(T[keep], Y[keep])
    many = quer4.estimate_many([rows, (T, Y)])
    assert many[0] == many[1] and many[0].to == PLAIN.to
    # Many series with their errors: triples.
    weighed, plain = quer4.estimate_many([(T, Y, e), [T, Y, None]], method="fit")
    assert weighed.to == fitted.to and plain.to == quiet_estimate(T, Y, method="fit").to
    pandas = pytest.importorskip("pandas")
    capitals = pandas.DataFrame({"TIME": T, "FLUX": Y, "FLUX_ERR": e})
    assert quiet_estimate(capitals, method="fit") == fitted
    assert quiet_estimate(capitals.set_index("TIME"), method="fit") == fitted  # indexed by time
    # errors= given beside a light curve's own is the one used.
    assert quiet_estimate(capitals, method="fit", errors=np.full(len(T), 0.05)) != fitted


@pytest.mark.parametrize("make, words", [
    (lambda p: p.DataFrame({"jd": T, "mag": Y}), "no time and flux columns, but 'jd', 'mag': quer4.estimate(x['jd'], x['mag'])"),
    (lambda p: {"jd": T}, "but 'jd': quer4.estimate(x['jd'], x['jd'])"),
    (lambda p: p.Series(Y, index=T), "quer4.estimate(s.index, s)"),
    (lambda p: p.DataFrame({"flux": Y}, index=T),
     "no time column, but 'flux': quer4.estimate(x.index, x['flux']) if its index holds"),
    (lambda p: np.vstack([T, Y]), "shape (2, 300) holds its columns as rows: quer4.estimate(*a)"),
    (lambda p: (T, Y), "shape (2, 300) holds its columns as rows"),
    (lambda p: T, "give t and y, or one object with time and flux"),
    (lambda p: np.column_stack([T, Y, Y, Y]), "give t and y"),
])
def test_one_object_that_is_no_series_is_told_what_to_give(make, words):
    pandas = pytest.importorskip("pandas")
    with pytest.raises(TypeError) as caught:
        quer4.estimate(make(pandas))
    message = str(caught.value)
    assert words in message and len(message) < 150 and "0.1" not in message


def test_datetime64_times_are_taken_in_days():
    start = np.datetime64("2024-03-01T00:00:00", "ns")
    times = start + (T * 86_400e9).astype("int64").astype("m8[ns]")
    r = quiet_estimate(times, Y, extremum="min")
    days = quiet_estimate(T, Y, extremum="min", epoch=float(T[0]))  # the first time as epoch
    assert isinstance(r.to, np.datetime64)
    assert abs((r.to - (start + np.timedelta64(int(days.to * 86_400e9), "ns")))
               / np.timedelta64(1, "s")) < 1.0
    assert r.e_to == pytest.approx(days.e_to, rel=1e-5)
    assert r.signal_times.dtype.kind == "M"
    # Seconds or days as the unit of the times: the same To.
    coarse = quiet_estimate(times.astype("M8[s]"), Y, extremum="min")
    assert abs((coarse.to - r.to) / np.timedelta64(1, "s")) < 1.0
    given = quiet_estimate(times, Y, extremum="min", epoch=np.datetime64("2024-03-01"))
    assert abs((given.to - r.to) / np.timedelta64(1, "s")) < 1.0
    assert pickle.loads(pickle.dumps(r)) == r
    with pytest.raises(TypeError, match="datetime64"):
        quer4.estimate(times, Y, epoch=2460000.0)
    # Python's datetime objects, and pandas times with a time zone, are the same times.
    objects = [datetime.datetime(2024, 3, 1) + datetime.timedelta(days=float(d)) for d in T]
    assert abs((quiet_estimate(objects, Y, extremum="min").to - r.to)
               / np.timedelta64(1, "s")) < 1.0
    pandas = pytest.importorskip("pandas")
    zoned = pandas.Series(times).dt.tz_localize("UTC").dt.tz_convert("Europe/Vienna")
    assert quiet_estimate(zoned, Y, extremum="min").to == r.to


def test_astropy_time_and_quantity():
    time = pytest.importorskip("astropy.time")
    units = pytest.importorskip("astropy.units")
    jd = 2460000.5 + T
    plain = quiet_estimate(jd, Y, epoch="auto")
    for fmt in ("jd", "mjd"):
        t = time.Time(jd, format="jd", scale="tdb")
        t.format = fmt
        r = quiet_estimate(t, Y, epoch="auto")
        assert isinstance(r.to, time.Time) and r.to.format == fmt and r.to.scale == "tdb"
        assert abs(r.to.jd - plain.to) < 1e-6
        assert pickle.loads(pickle.dumps(r)) == r
    iso = time.Time(jd, format="jd", scale="utc")
    iso.format = "isot"
    r = quiet_estimate(iso, Y, epoch="auto")
    assert r.to.format == "isot" and abs(r.to.jd - plain.to) < 1e-6
    assert quiet_estimate(T * units.day, Y * units.mag) == PLAIN
    r = quiet_estimate(time.Time(jd, format="jd"), Y, epoch=time.Time(2460000.0, format="jd"))
    assert abs(r.to.jd - plain.to) < 1e-6


@pytest.mark.parametrize("kwargs, error, words", [
    ({"k": "0.4"}, TypeError, "k must be a number, not str"),
    ({"k": 1.5}, ValueError, "k must lie in 0 < k < 1"),
    ({"k": True}, TypeError, "k must be a number"),
    ({"k": np.ones(100_000)}, TypeError, "k must be a number, not ndarray: give a third array "
                                         "as errors=..."),
    ({"k": 1e40, "any_k": True}, ValueError, "k must be a finite single-precision number, not 1e+40"),
    ({"k": float("nan"), "any_k": True}, ValueError, "k must be a finite single-precision number, not nan"),
    ({"k": 10**400, "any_k": True}, ValueError, "k must be a finite single-precision number, not 1000"),
    ({"max_samples": 0}, ValueError, "max_samples must lie in 1 to 2147483647, not 0"),
    ({"max_samples": 2**70}, ValueError, "max_samples must lie in 1 to 2147483647, not 1180591620"),
    ({"y": (v for v in range(3))}, TypeError, "y must be a sequence of numbers, not generator"),
    ({"extremum": "both"}, ValueError, "extremum must be"),
    ({"extremum": 1}, TypeError, "extremum must be"),
    ({"epoch": "first"}, ValueError, "epoch must be"),
    ({"epoch": [1]}, TypeError, "epoch must be"),
    ({"timing_error": "yes"}, TypeError, "timing_error must be True or False"),
    ({"y": np.zeros(5)}, ValueError, "differ in length: 100000 and 5"),
    ({"y": np.zeros((2, 3))}, ValueError, "one-dimensional"),
    ({"y": ["a"] * 100_000}, TypeError, "y must hold real numbers, not strings"),
    ({"y": np.zeros(100_000, complex)}, TypeError, "not complex numbers"),
    ({"y": 5.0}, TypeError, "not a single value"),
    ({"y": None}, TypeError, "give t and y, or one object with time and flux"),
    ({"errors": np.ones(3)}, ValueError, "errors and y differ in length: 3 and 100000"),
    ({"errors": 0.1}, TypeError, "errors must be one number a sample, not a single value (one "
                                 "error for all weighs them alike, as errors=None does)"),
])
def test_bad_arguments_get_short_messages_without_the_data(kwargs, error, words):
    t = np.linspace(0.123456789, 1.0, 100_000)
    arguments = {"y": np.cos(t), **kwargs}
    with pytest.raises(error) as caught:
        quer4.estimate(t, **arguments)
    message = str(caught.value)
    assert words in message and len(message) < 150 and "0.1234" not in message


def test_bad_series_in_estimate_many_are_named():
    cases = [([([1, 2],)], TypeError, "series 0 must be a pair"),
             ([(T, Y), (T, Y[:5])], ValueError, "series 1: t and y differ in length"),
             ([(T, Y), 7], TypeError, "series 1 must be a pair"),
             ([(T, Y, Y, Y)], TypeError, "a triple .* not tuple of length 4"),
             ([("night 1", {"time": T, "flux": Y})], TypeError,
              r"series 0 is a pair \(key, group\), as groupby gives: "
              r"quer4.estimate_many\(g for _, g in groups\)"),
             ([(T, Y, Y[:5])], ValueError, "series 0: errors and y differ in length"),
             ([(T, Y), (T, np.where(T > 0.5, 1e39, Y))], ValueError, "series 1: sample"),
             (5, TypeError, "series must be an iterable")]
    for series, error, words in cases:
        with pytest.raises(error, match=words):
            quer4.estimate_many(series)


def test_samples_beyond_single_precision_are_refused():
    with pytest.raises(ValueError, match="sample 1 is not a finite single-precision number"):
        quer4.estimate([1, 2], [1, 1e39])
    with pytest.raises(ValueError, match="not a finite"):
        quer4.estimate([1, np.inf], [1, 2])
