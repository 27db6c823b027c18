"""quer4: the time of extremum of a randomly sampled, noisy time series, and
its error, by the estimator of the programs quer4 and quer4-batch (bit for
bit the same numbers).

The functions
-------------
estimate(t, y, ...)
    One series: a Result, or EstimateError.
estimate_many(series, ...)
    Many series on all cores: a list of Results.
extrema(t, y, t0=..., period=..., ...)
    Every extremum of a long series, one result a cycle of an ephemeris,
    with its O - C; fit_ephemeris(results) refines the ephemeris.
read_samples(path)
    A data file's samples, by the program's rules.
to_frame(results)
    Results as a pandas DataFrame.

Warnings are :class:`Quer4Warning`; a file that cannot be read as samples
raises :class:`ReadError`.  See docs/python.md for the whole story.

Examples
--------
>>> import numpy as np, quer4
>>> t = np.linspace(0.0, 1.0, 200)
>>> r = quer4.estimate(t, 1.0 - np.exp(-0.5 * ((t - 0.45) / 0.2) ** 2))
>>> r.status, r.extremum, round(r.to, 3)
('ok', 'min', 0.45)
"""
# The extension (_quer4) only moves numbers; each module here gives one
# part its Python habits: _inputs the caller's objects, _result the results,
# _estimate the estimates, _read the data files, _errors what is raised and
# warned.  A new part gets a module of its own, imported below.
from . import _quer4
from ._errors import EstimateError, Quer4Warning, ReadError
from ._estimate import estimate, estimate_many, warning_advice
from ._extrema import CycleResult, EphemerisFit, extrema, fit_ephemeris
from ._read import read_samples
from ._result import Result, to_frame

__version__ = _quer4.version()
max_samples = _quer4.max_samples

__all__ = ["estimate", "estimate_many", "extrema", "fit_ephemeris", "CycleResult", "EphemerisFit", "read_samples", "to_frame", "warning_advice", "Result",
           "EstimateError", "ReadError", "Quer4Warning", "max_samples", "__version__"]


def _timing_features(t, y, k=0.4, extremum="auto"):
    """(To, time span, measures) of the timing error, for its calibration
    (study/calibrate.py); None when the series has none."""
    import numpy as np
    from ._estimate import _EXTREMA
    return _quer4.timing_features(np.ascontiguousarray(t, dtype=np.float64),
                                  np.ascontiguousarray(y, dtype=np.float64), float(k),
                                  _EXTREMA[extremum])


def _fit_error_features(t, y, k=0.4, extremum="auto"):
    """(To, timing error, time span, raw error, model, measures) of the fit,
    for the calibration of its timing error (study/calibrate_fit.py); None
    when the series has no fit."""
    import numpy as np
    from ._estimate import _EXTREMA
    return _quer4.fit_error_features(np.ascontiguousarray(t, dtype=np.float64),
                                     np.ascontiguousarray(y, dtype=np.float64), float(k),
                                     _EXTREMA[extremum])
