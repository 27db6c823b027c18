"""The result of one series' estimate, and a table of many."""
from __future__ import annotations

from typing import Any, Iterable

import numpy as np

__all__ = ["Result", "to_frame", "COLUMNS"]

# quer4-batch's result columns, less the file: the keys of Result.to_dict().
COLUMNS = ("status", "code", "message", "samples_given", "samples_used", "grid", "extremum",
           "to", "e_to", "timing_error", "k", "warnings", "method", "model")

_FIELDS = ("status", "code", "message", "to", "e_to", "timing_error", "extremum", "grid",
           "samples_given", "samples_used", "k", "method", "model", "warnings",
           "signal_times", "signal_values")


class Result:
    """One series' estimate, read-only; its attributes are named like
    quer4-batch's columns.

    Attributes
    ----------
    status : str
        ``"ok"``, or why the series has no result: ``"no_samples"``,
        ``"no_time_span"``, ``"constant_signal"``, ``"arithmetic"``,
        ``"no_extremum"``.
    code : int
        0, or the program's code of the status (2001 to 2005).
    message : str
        A sentence for the status.
    to : float or astropy.time.Time or numpy.datetime64 or None
        The time of extremum To, in the units of the times (the epoch, when
        one was taken off, added back in double precision); a Time in the
        times' format and scale, or a datetime64, when the times were such.
        None without a result.
    e_to : float or None
        The error e(To): half the rms of what the net smoothed away, times
        the time span, in the units of the times (days for datetime64
        times).
    timing_error : float or None
        One standard deviation of To, when ``timing_error=True`` asked for
        it and it could be found; else None.
    extremum : str or None
        ``"min"`` or ``"max"``: the kind of extremum found (or sought);
        of magnitudes, ``"faintest"`` or ``"brightest"``.
    grid : int
        The points of the recognized signal (50 to 100; 0 when none).
    samples_given, samples_used : int
        The samples estimated, and those used (all, or the first
        ``max_samples`` asked for).
    k : float
        The memory parameter, as the single-precision number used.
    method : str
        How To was found: ``"nets"`` or ``"fit"`` (``"nets"`` when a fit
        was asked for but failed; the warning ``fit_failed`` says so).
    model : str or None
        The model fitted: ``"trapezoid"``, ``"two_sided"``, ``"skewed"``,
        ``"pulse"``, ``"gaussian"``, ``"power"`` or ``"lopsided"``, with
        ``"+slope"`` when its baseline slopes; None for the nets.
    warnings : tuple of str
        The short names of the warnings (e.g. ``("time_precision",)``), in
        quer4-batch's order; see :class:`quer4.Quer4Warning`.
    signal_times, signal_values : numpy.ndarray or None
        The recognized signal, ``grid`` points (float32; the times float64
        when an epoch was taken off, and of the times' own kind for Time
        or datetime64 times), when the signal was asked for; else None.

    Results compare equal when every attribute is equal, and can be
    pickled (so they travel between processes, e.g. with Dask or
    multiprocessing).
    """

    __module__ = "quer4"

    __slots__ = _FIELDS

    def __init__(self, status, code, message, to, e_to, timing_error, extremum, grid,
                 samples_given, samples_used, k, method, model, warnings, signal_times=None,
                 signal_values=None):
        put = object.__setattr__
        put(self, "status", status)
        put(self, "code", code)
        put(self, "message", message)
        put(self, "to", to)
        put(self, "e_to", e_to)
        put(self, "timing_error", timing_error)
        put(self, "extremum", extremum)
        put(self, "grid", grid)
        put(self, "samples_given", samples_given)
        put(self, "samples_used", samples_used)
        put(self, "k", k)
        put(self, "method", method)
        put(self, "model", model)
        put(self, "warnings", warnings)
        put(self, "signal_times", signal_times)
        put(self, "signal_values", signal_values)

    def __setattr__(self, name, value):
        raise AttributeError(f"quer4.Result is read-only: cannot set {name}")

    def __delattr__(self, name):
        raise AttributeError(f"quer4.Result is read-only: cannot delete {name}")

    def __reduce__(self):
        return Result, tuple(getattr(self, f) for f in _FIELDS)

    def __eq__(self, other):
        if not isinstance(other, Result):
            return NotImplemented
        for f in _FIELDS:
            a, b = getattr(self, f), getattr(other, f)
            if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
                if a is None or b is None or not np.array_equal(a, b):
                    return False
            elif not bool(np.all(a == b)):
                return False
        return True

    __hash__ = None  # equal results may hold unequal (mutable) arrays

    def __repr__(self):
        shown = [("status", self.status)]
        if self.status == "ok":
            shown += [("to", self.to), ("e_to", self.e_to)]
            if self.timing_error is not None:
                shown.append(("timing_error", self.timing_error))
            shown += [("extremum", self.extremum), ("grid", self.grid)]
        else:
            shown.append(("code", self.code))
        shown += [("method", self.method), ("model", self.model), ("warnings", self.warnings)]
        return "quer4.Result(" + ", ".join(f"{name}={_text(value)}" for name, value in shown) + ")"

    def to_dict(self) -> dict[str, Any]:
        """The result as quer4-batch's row, less the file.

        Returns
        -------
        dict
            The keys are the batch's column names (``status``, ``code``,
            ``message``, ``samples_given``, ``samples_used``, ``grid``,
            ``extremum``, ``to``, ``e_to``, ``timing_error``, ``k``,
            ``warnings``, ``method``, ``model``), the values this result's
            attributes, but ``warnings`` joined by ``";"`` as in the column
            (``""`` when there are none).  The signal is left out.

        Examples
        --------
        >>> import numpy as np, quer4
        >>> t = np.linspace(0.0, 1.0, 200)
        >>> r = quer4.estimate(t, 1.0 - np.exp(-0.5 * ((t - 0.45) / 0.2) ** 2))
        >>> row = r.to_dict()
        >>> list(row)[:6], row["warnings"]
        (['status', 'code', 'message', 'samples_given', 'samples_used', 'grid'], '')
        """
        row = {name: getattr(self, name) for name in COLUMNS}
        row["warnings"] = ";".join(self.warnings)
        return row


def _text(value):
    """A float stored in single precision by its shortest digits."""
    if isinstance(value, float) and float(np.float32(value)) == value:
        return str(np.float32(value))
    return repr(value)


def to_frame(results: Iterable[Result]) -> Any:
    """The results as a pandas DataFrame, one row a result.

    Parameters
    ----------
    results : iterable of Result
        E.g. what :func:`quer4.estimate_many` returns.

    Returns
    -------
    pandas.DataFrame
        The columns of :meth:`Result.to_dict`, in quer4-batch's order; of
        the cycles that :func:`quer4.extrema` returns, with ``cycle``,
        ``predicted``, ``o_c`` and ``window`` as in ``--ephemeris`` rows.

    Raises
    ------
    ImportError
        When pandas is not installed (it is optional: Debian's
        python3-pandas).
    TypeError
        When an element is not a Result.

    Examples
    --------
    >>> import numpy as np, quer4
    >>> t = np.linspace(0.0, 1.0, 200)
    >>> y = 1.0 - np.exp(-0.5 * ((t - 0.45) / 0.2) ** 2)
    >>> frame = quer4.to_frame(quer4.estimate_many([(t, y), (t, -y)]))
    >>> frame[["status", "extremum", "grid"]]
      status extremum  grid
    0     ok      min   100
    1     ok      max   100
    """
    try:
        import pandas
    except ImportError:
        raise ImportError("quer4.to_frame needs pandas (Debian's python3-pandas)") from None
    rows = []
    for i, r in enumerate(results):
        if not isinstance(r, Result):
            raise TypeError(f"element {i} is a {type(r).__name__}, not a quer4.Result")
        rows.append(r.to_dict())
    # A cycle's row has columns of its own (cycle, predicted, o_c, window):
    # every key of any row, in the order of the rows' own keys.
    columns = dict.fromkeys(COLUMNS if not rows else ())
    for row in rows:
        columns.update(dict.fromkeys(row))
    return pandas.DataFrame(rows, columns=list(columns))
