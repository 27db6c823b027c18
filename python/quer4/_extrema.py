"""extrema() and fit_ephemeris(): every extremum of a long series, one
result a cycle of an ephemeris, and the ephemeris refined by those times."""
import numbers
from dataclasses import dataclass

import numpy as np

from . import _quer4
from ._estimate import (_EXTREMA, _METHOD_NAMES, _METHODS, _MODEL_NAMES, _STATUSES,
                        _Settings, _checked_threads, _names, _summarize_warnings)
from ._inputs import _AstropyTimes, not_one_object, one_object_columns, series_of
from ._result import Result

__all__ = ["extrema", "fit_ephemeris", "CycleResult", "EphemerisFit"]

_COVERAGE = dict(_quer4.coverages())
_GAP = 2100
_OWN = ("cycle", "predicted", "o_c", "window", "t0", "period", "phase")


class CycleResult(Result):
    """The estimate of one cycle's window of a long series: a
    :class:`quer4.Result` with the cycle's own attributes.

    Attributes
    ----------
    cycle : int
        The cycle number E.
    predicted : float
        The predicted time of its extremum, t0 + (E + phase) * period.
    o_c : float or None
        Observed minus computed, ``to - predicted`` in double precision;
        None without a result.
    window : float
        The width of the window (the same for every cycle of a call).
    t0, period, phase : float
        The ephemeris the cycle was predicted by.

    The other attributes are a Result's; ``status`` is ``"gap"`` (code
    2100) when the window does not show its whole extremum, and then
    ``message`` says why.
    """

    __module__ = "quer4"
    __slots__ = _OWN

    def __init__(self, cycle, predicted, o_c, window, t0, period, phase, *result):
        super().__init__(*result)
        put = object.__setattr__
        for name, value in zip(_OWN, (cycle, predicted, o_c, window, t0, period, phase)):
            put(self, name, value)

    def __reduce__(self):
        return CycleResult, (tuple(getattr(self, f) for f in _OWN) +
                             Result.__reduce__(self)[1])

    def __eq__(self, other):
        if not isinstance(other, CycleResult):
            return NotImplemented
        return (all(getattr(self, f) == getattr(other, f) for f in _OWN) and
                Result.__eq__(self, other))

    __hash__ = None

    def __repr__(self):
        inner = Result.__repr__(self)[len("quer4.Result("):-1]
        return (f"quer4.CycleResult(cycle={self.cycle}, predicted={self.predicted!r}, "
                f"o_c={self.o_c!r}, {inner})")

    def to_dict(self):
        """The cycle as quer4-batch's row in the ephemeris mode, less the
        file: ``cycle``, ``predicted``, a Result's keys, ``o_c`` and
        ``window``."""
        row = {"cycle": self.cycle, "predicted": self.predicted}
        row.update(Result.to_dict(self))
        row["o_c"] = self.o_c
        row["window"] = self.window
        return row


@dataclass(frozen=True)
class EphemerisFit:
    """The weighted least-squares line through the times of extremum,
    To = t0 + (E + phase) * period.

    Attributes
    ----------
    t0, period : float
        The refined ephemeris.
    e_t0, e_period : float
        Their standard errors.
    covariance : float
        The covariance of t0 and period.
    chi2_dof : float
        The residuals' chi-squared per degree of freedom (n - 2): near 1
        when the timing errors are realistic; NaN for two times.
    n : int
        The times used.
    weighted : bool
        True when every time had a timing error and was weighted by
        1 / timing_error**2; else the times were weighted alike and the
        standard errors scaled by the residuals.
    """

    t0: float
    e_t0: float
    period: float
    e_period: float
    covariance: float
    chi2_dof: float
    n: int
    weighted: bool


def _real(value, name, positive=False):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    value = float(value)
    if not np.isfinite(value) or (positive and value <= 0):
        raise ValueError(f"{name} must be a finite{' positive' if positive else ''} number, "
                         f"not {value!r}")
    return value


def extrema(times, values=None, *, t0, period, window=None, phase=0.0, extremum="auto",
            method="nets", timing_error=False, errors=None, k=0.4, threads=None,
            magnitudes=False):
    """The time of every extremum of a long series: one result a cycle.

    The extremum of cycle E is predicted at ``t0 + (E + phase) * period``.
    Every cycle from the first to the last whose predicted time lies within
    the span of the data gets a result, in cycle order: its window, centred
    on the predicted time and ``window`` wide, is estimated as a series of
    its own, with the predicted time taken off the times in double
    precision before they are rounded to single, so that the times keep
    their precision at any epoch (Julian dates included).  A window that
    does not show its whole extremum (no samples, too few, a side of the
    extremum or its bottom in a gap) has the status ``"gap"`` and no To.
    The windows run on threads, with the GIL released.

    Parameters
    ----------
    times : array_like or light curve
        The times, as numbers in the unit of t0 and period (e.g. BJD); or,
        with values left out, one object with ``time`` and ``flux`` (and
        optionally ``flux_err``), as a light curve has, or rows of (time,
        value[, error]), as :func:`quer4.estimate` takes them.
    values : array_like, optional
        The values, as long as times.
    t0, period : float
        The ephemeris: the extremum of cycle 0, and the period (> 0).
    window : float, optional
        The width of each window.  By default it is derived from the data:
        the series folded on the ephemeris, three times the extremum's width
        at half its depth, at most one period.
    phase : float, default 0.0
        0 for primary eclipses, 0.5 for secondaries.
    extremum, method, timing_error, k
        As for :func:`quer4.estimate`.
    errors : array_like, optional
        The values' standard errors, one a sample, which weigh
        ``method="fit"`` (a light curve's ``flux_err`` when not given).
    threads : int, optional
        As for :func:`quer4.estimate_many`.
    magnitudes : bool, default False
        As for :func:`quer4.estimate`: the values are magnitudes, and
        extremum refers to the light.

    Returns
    -------
    list of CycleResult
        One a cycle; ``o_c`` is ``to - predicted``.  The warnings are in each
        result's ``warnings``; one :class:`quer4.Quer4Warning` sums them up.

    Raises
    ------
    TypeError, ValueError
        For arguments of the wrong type or out of range, e.g. a period that
        is not positive.

    Examples
    --------
    Dips every 2.5 days at Julian dates, the first of them cut by the
    start of the data:

    >>> import numpy as np, quer4
    >>> t = 2460000.0 + np.arange(0.0, 30.0, 0.002)
    >>> phase = (t - 2460000.1) / 2.5
    >>> y = 1.0 - 0.3 * np.exp(-0.5 * ((phase - np.round(phase)) * 2.5 / 0.05) ** 2)
    >>> cycles = quer4.extrema(t, y, t0=2460000.1, period=2.5, method="fit",
    ...                        timing_error=True)
    >>> [(c.cycle, c.status, c.model) for c in cycles][:3]
    [(0, 'gap', None), (1, 'ok', 'gaussian'), (2, 'ok', 'gaussian')]
    >>> cycles[0].message
    'the samples do not reach a side of the extremum'
    >>> round(cycles[1].o_c, 6)
    0.0
    >>> fit = quer4.fit_ephemeris(cycles)
    >>> round(fit.period, 6), fit.n
    (2.5, 11)
    """
    settings = _Settings(k, extremum, None, timing_error, False, False, method,
                         magnitudes=magnitudes)
    threads = _checked_threads(threads)
    t0 = _real(t0, "t0")
    period = _real(period, "period", positive=True)
    phase = _real(phase, "phase")
    width = 0.0 if window is None else _real(window, "window", positive=True)
    errors_name = "errors"
    if values is None:
        columns = one_object_columns(times)
        if columns is None:
            raise TypeError(not_one_object(times, "extrema"))
        times, values, light_curve_errors = columns
        if errors is None:
            errors, errors_name = light_curve_errors, "flux_err"
    series = series_of(times, values, errors, None, errors_name)
    if series.time_kind is not None:
        numbers = ("t.jd or t.value" if isinstance(series.time_kind, _AstropyTimes) else
                   "(t - t[0]) / numpy.timedelta64(1, 'D')")
        raise TypeError("extrema takes the times as numbers in the unit of t0 and period "
                        f"(e.g. Julian dates, decimal years), not as time objects: such as "
                        f"{numbers}")
    c = _quer4.extrema(series.times, series.values, series.errors, t0, period, phase, width,
                       settings.k, _EXTREMA[settings.extremum], settings.timing_error,
                       _METHODS[settings.method], settings.magnitudes, threads)
    # Of magnitudes, the extremum in the words of the light.
    words = {"min": "faintest", "max": "brightest"} if settings.magnitudes else {}
    fixed = None if settings.extremum == "auto" else words.get(settings.extremum,
                                                                 settings.extremum)
    window_used = float(c["window"])
    results = []
    for (cycle, predicted, to, o_c, e_to, terr, code, coverage, grid, given, used, flipped,
         bits, method_used, model) in zip(
            c["cycle"].tolist(), c["predicted"].tolist(), c["to"].tolist(), c["o_c"].tolist(),
            c["e_to"].tolist(), c["timing_error"].tolist(), c["code"].tolist(),
            c["coverage"].tolist(), c["grid"].tolist(), c["samples_given"].tolist(),
            c["samples_used"].tolist(), c["flipped"].tolist(), c["warnings"].tolist(),
            c["method"].tolist(), c["model"].tolist()):
        status, message = _STATUSES[code]
        if code == _GAP:
            message = _COVERAGE[coverage]
        if code == 0:
            kind = "max" if flipped else "min"
            kind = words.get(kind, kind)
            terr = None if terr != terr else terr
            method_name = _METHOD_NAMES[method_used]
            model_name = _MODEL_NAMES.get(model)
        else:
            to = o_c = e_to = terr = None
            kind = fixed
            method_name = settings.method
            model_name = None
        results.append(CycleResult(cycle, predicted, o_c, window_used, t0, period, phase,
                                   status, code, message, to, e_to, terr, kind, grid, given,
                                   used, settings.k, method_name, model_name,
                                   _names(bits, series.nan_dropped, series.times_rounded)))
    _summarize_warnings(results)
    return results


def fit_ephemeris(results):
    """The ephemeris refined by the times of extremum of cycles.

    Parameters
    ----------
    results : iterable of CycleResult
        E.g. what :func:`quer4.extrema` returns; those with status ``"ok"``
        are used, and they must share one ephemeris.

    Returns
    -------
    EphemerisFit
        The weighted least-squares line To = t0 + (E + phase) * period,
        weighted by 1 / timing_error**2 when every time has a timing error.

    Raises
    ------
    TypeError
        When an element is not a CycleResult.
    ValueError
        With fewer than two times, or times of different ephemerides.

    Examples
    --------
    Of the cycles of :func:`quer4.extrema`'s example:

    >>> fit = quer4.fit_ephemeris(cycles)  # doctest: +SKIP
    >>> fit.t0, fit.period, fit.e_period, fit.chi2_dof  # doctest: +SKIP
    """
    timed = []
    for i, r in enumerate(results):
        if not isinstance(r, CycleResult):
            raise TypeError(f"element {i} is a {type(r).__name__}, not a quer4.CycleResult")
        if r.status == "ok":
            timed.append(r)
    if len(timed) < 2:
        raise ValueError(f"at least two timed cycles are needed, not {len(timed)}")
    ephemeris = {(r.t0, r.period, r.phase) for r in timed}
    if len(ephemeris) != 1:
        raise ValueError("the cycles come from different ephemerides")
    t0, period, phase = ephemeris.pop()
    f = _quer4.fit_ephemeris([r.cycle for r in timed], np.array([r.o_c for r in timed]),
                             np.array([np.nan if r.timing_error is None else r.timing_error
                                       for r in timed]), t0, period, phase)
    return EphemerisFit(f["t0"], f["e_t0"], f["period"], f["e_period"], f["covariance"],
                        f["chi2_dof"], f["n"], f["weighted"])
