"""estimate() and estimate_many(): the arguments checked, the series made
into arrays, the extension's columns made into Results, and the warnings
given."""
from __future__ import annotations

import itertools
import numbers
import os
import warnings as _warnings

import numpy as np

from typing import Any, Iterable, Literal, Union

from numpy.typing import ArrayLike

from . import _quer4
from ._errors import EstimateError, Quer4Warning
from ._inputs import (is_astropy_time, not_one_object, one_object_columns, plain_series,
                      series_of)
from ._result import Result

__all__ = ["estimate", "estimate_many", "warning_advice"]

# None, "auto", a number, or an astropy Time or a datetime64 for such times.
Epoch = Union[None, str, float, np.datetime64, np.timedelta64, Any]

_EXTREMA = {"auto": 0, "min": 1, "max": 2}  # the values of quer4::Extremum
_EPOCH_NONE, _EPOCH_AUTO, _EPOCH_GIVEN = 0, 1, 2
_STATUSES = {code: (name, message) for code, name, message in _quer4.statuses()}
_WARNINGS = [(bit, name) for bit, name, _ in _quer4.warnings()]
_ADVICE = {name: advice for _, name, advice in _quer4.warnings()}
# The library's advice in the words of the arguments.
_ADVICE.update({
    "time_precision": "the times lose precision in single precision; leave epoch=\"auto\" "
                      "(the default) or give one near the times",
    "polarity_doubtful": "the polarity rule's choice is doubtful; give extremum=\"min\" or "
                         "\"max\"",
})
# Warnings of the package itself, after the library's.
NAN_DROPPED = "nan_dropped"
_ADVICE[NAN_DROPPED] = ("samples holding NaN were left out; the estimate is of the others "
                        "(mask them, or drop them, to say so)")
TIMES_ROUNDED = "times_rounded"
_ADVICE[TIMES_ROUNDED] = ("the times were given in float32 (or float16), which cannot hold "
                          "their resolution: give them as float64")
_NO_ERRORS = np.empty(0)
_METHODS = {"nets": 0, "fit": 1}  # the values of quer4::Method
_METHOD_NAMES = {v: k for k, v in _METHODS.items()}
# quer4::Model's values; 8 more with a sloping baseline.
_MODEL_NAMES = {1: "trapezoid", 2: "two_sided", 3: "skewed", 4: "pulse",
                5: "gaussian", 6: "power", 7: "lopsided"}
_MODEL_NAMES.update({v + 8: name + "+slope" for v, name in list(_MODEL_NAMES.items())})
# Series handed to the extension at once by estimate_many: bounds the memory
# of the arrays made for them, and lets Python run between the batches.
_BATCH = 4096


def warning_advice(name: str) -> str:
    """What a warning means and what to do.

    Parameters
    ----------
    name : str
        A warning's short name, as in :attr:`Result.warnings`.

    Returns
    -------
    str
        One sentence.

    Raises
    ------
    KeyError
        For a name that is no warning of quer4.

    Examples
    --------
    >>> import quer4
    >>> quer4.warning_advice("time_precision")
    'the times lose precision in single precision; leave epoch="auto" (the default) or give one near the times'
    """
    return _ADVICE[name]


class _Settings:
    """The checked options of one call."""

    def __init__(self, k, extremum, epoch, timing_error, any_k, signal, method="nets",
                 max_samples=None, magnitudes=False):
        if isinstance(k, bool) or not isinstance(k, numbers.Real):
            hint = ""
            if np.ndim(k) == 1:  # the errors of read_samples(..., columns="t,y,e") unpacked
                hint = ": give a third array as errors=..."
            raise TypeError(f"k must be a number, not {type(k).__name__}{hint}")
        try:
            with np.errstate(over="ignore"):
                self.k = float(np.float32(k))  # the single-precision number used
        except OverflowError:  # an integer beyond any float
            self.k = float("inf")
        if not np.isfinite(self.k):
            raise ValueError(f"k must be a finite single-precision number, not {str(k)[:40]}")
        if not _is_bool(any_k):
            raise TypeError(f"any_k must be True or False, not {type(any_k).__name__}")
        if not any_k and not 0.0 < self.k < 1.0:
            raise ValueError(f"k must lie in 0 < k < 1, not {self.k:g} (or give any_k=True)")
        if not isinstance(extremum, str):
            raise TypeError(f"extremum must be \"auto\", \"min\" or \"max\", "
                            f"not {type(extremum).__name__}")
        if extremum not in _EXTREMA:
            raise ValueError(f"extremum must be \"auto\", \"min\" or \"max\", not {extremum!r:.40}")
        self.extremum = extremum
        if not _is_bool(timing_error):
            raise TypeError(f"timing_error must be True or False, not {type(timing_error).__name__}")
        self.timing_error = bool(timing_error)
        if not _is_bool(signal):
            raise TypeError(f"signal must be True or False, not {type(signal).__name__}")
        self.signal = bool(signal)
        self.epoch = _checked_epoch(epoch)
        if not isinstance(method, str):
            raise TypeError(f"method must be \"nets\" or \"fit\", not {type(method).__name__}")
        if method not in _METHODS:
            raise ValueError(f"method must be \"nets\" or \"fit\", not {method!r:.40}")
        self.method = method
        if max_samples is None:
            self.max_samples = 0
        elif isinstance(max_samples, bool) or not isinstance(max_samples, numbers.Integral):
            raise TypeError(f"max_samples must be a whole number or None, not "
                            f"{type(max_samples).__name__}")
        elif not 1 <= max_samples <= 2**31 - 1:
            raise ValueError(f"max_samples must lie in 1 to {2**31 - 1}, not {str(max_samples)[:40]}")
        else:
            self.max_samples = int(max_samples)
        if not _is_bool(magnitudes):
            raise TypeError(f"magnitudes must be True or False, not {type(magnitudes).__name__}")
        self.magnitudes = bool(magnitudes)

    def epoch_of(self, series):
        """(kind, value) of the epoch for the extension."""
        epoch = series.epoch
        if epoch is None:
            return _EPOCH_NONE, 0.0
        if isinstance(epoch, str):
            return _EPOCH_AUTO, 0.0
        return _EPOCH_GIVEN, float(epoch)


def _is_bool(value):
    return isinstance(value, (bool, np.bool_))


def _checked_epoch(epoch):
    if epoch is None:
        return None
    if isinstance(epoch, str):
        if epoch != "auto":
            raise ValueError(f"epoch must be None, \"auto\" or a time, not {epoch!r:.40}")
        return epoch
    if isinstance(epoch, (np.datetime64, np.timedelta64)) or is_astropy_time(epoch):
        return epoch  # checked against the kind of the times
    if isinstance(epoch, bool) or not isinstance(epoch, numbers.Real):
        raise TypeError(f"epoch must be None, \"auto\" or a time, not {type(epoch).__name__}")
    if not np.isfinite(float(epoch)):
        raise ValueError("epoch must be a finite number")
    return epoch


def _one_series(t, y, settings, index=None, errors=None):
    """The Series of estimate's arguments, or of one element of
    estimate_many's series."""
    where = "" if index is None else f"series {index}: "
    try:
        if y is None:
            columns = one_object_columns(t)
            if columns is None:
                raise TypeError(not_one_object(t) if index is None else
                                "must be a pair (t, y) or an object with time and flux")
            time, flux, flux_err = columns
            if errors is None:
                return series_of(time, flux, flux_err, settings.epoch, "flux_err")
            return series_of(time, flux, errors, settings.epoch)
        return series_of(t, y, errors, settings.epoch)
    except (TypeError, ValueError) as e:
        if not where:
            raise
        raise type(e)(where + str(e)) from None


def _columns(batch, settings, threads):
    """The extension's columns for a list of Series, in their order, those of
    each epoch estimated together."""
    groups = {}
    for i, s in enumerate(batch):
        groups.setdefault(settings.epoch_of(s), []).append(i)
    if len(groups) <= 1:
        kind, value = next(iter(groups)) if groups else (_EPOCH_NONE, 0.0)
        return _call(batch, settings, kind, value, threads)
    parts = {key: _call([batch[i] for i in idx], settings, *key, threads)
             for key, idx in groups.items()}
    merged = {}
    for name in next(iter(parts.values())):
        pieces = [None] * len(batch)
        for key, idx in groups.items():
            column = parts[key][name]
            for j, i in enumerate(idx):
                pieces[i] = column[j]
        merged[name] = pieces if isinstance(column, list) else np.array(pieces, column.dtype)
    return merged


def _call(batch, settings, epoch_kind, epoch_value, threads):
    errors = [_NO_ERRORS if s.errors is None else s.errors for s in batch]
    try:
        return _quer4.estimate([s.times for s in batch], [s.values for s in batch], errors,
                               settings.k, _EXTREMA[settings.extremum], epoch_kind, epoch_value,
                               settings.timing_error, _METHODS[settings.method], settings.signal,
                               threads, settings.max_samples, settings.magnitudes)
    except MemoryError:  # the extension's says std::bad_alloc
        raise MemoryError(f"not enough memory to estimate {len(batch)} series") from None


# (warning bits, NaN dropped, times rounded) -> the tuple of names, shared by results
_warning_names = {}


def _names(bits, nan_dropped, times_rounded=False):
    key = (bits, nan_dropped, times_rounded)
    names = _warning_names.get(key)
    if names is None:
        names = tuple(name for bit, name in _WARNINGS if bits & bit)
        if nan_dropped:
            names += (NAN_DROPPED,)
        if times_rounded:
            names += (TIMES_ROUNDED,)
        names = _warning_names.setdefault(key, names)
    return names


def _results(batch, columns, settings, first_index):
    """The Results of a batch of Series from the extension's columns."""
    bad = columns["bad_sample"]
    if (bad >= 0).any():
        i = int(np.argmax(bad >= 0))
        where = "" if first_index is None else f"series {first_index + i}: "
        raise ValueError(f"{where}sample {int(bad[i])} is not a finite single-precision number "
                         "(of the samples left after NaN and masked ones)")
    # Of magnitudes, the extremum in the words of the light.
    words = {"min": "faintest", "max": "brightest"} if settings.magnitudes else {}
    fixed = None if settings.extremum == "auto" else words.get(settings.extremum,
                                                                 settings.extremum)
    signal_times = columns.get("signal_times", itertools.repeat(None))
    signal_values = columns.get("signal_values", itertools.repeat(None))
    results = []
    for (s, code, to, e_to, timing_error, flipped, grid, given, used, bits, method, model, nan,
         st, sv) in zip(batch, columns["code"].tolist(), columns["to"].tolist(),
                    columns["e_to"].tolist(), columns["timing_error"].tolist(),
                    columns["flipped"].tolist(), columns["grid"].tolist(),
                    columns["samples_given"].tolist(), columns["samples_used"].tolist(),
                    columns["warnings"].tolist(), columns["method"].tolist(),
                    columns["model"].tolist(), columns["nan_dropped"].tolist(), signal_times,
                    signal_values):
        status, message = _STATUSES[code]
        if code == 0:
            extremum = "max" if flipped else "min"
            extremum = words.get(extremum, extremum)
            if timing_error != timing_error:  # NaN: not asked, or not found
                timing_error = None
            if s.time_kind is not None:
                to = s.time_kind.time(to)
                st = None if st is None else s.time_kind.time(st)
            method = _METHOD_NAMES[method]
            model = _MODEL_NAMES.get(model)
        else:
            to = e_to = timing_error = None
            extremum = fixed
            st = sv = None
            method = settings.method
            model = None
        results.append(Result(status, code, message, to, e_to, timing_error, extremum, grid,
                              given, used, settings.k, method, model,
                              _names(bits, nan + s.nan_dropped > 0, s.times_rounded), st, sv))
    return results


def estimate(t: ArrayLike, y: ArrayLike | None = None, k: float = 0.4,
             extremum: Literal["auto", "min", "max"] = "auto", epoch: Epoch = "auto",
             timing_error: bool = False, any_k: bool = False, signal: bool = True,
             method: Literal["nets", "fit"] = "nets", errors: ArrayLike | None = None,
             max_samples: int | None = None, magnitudes: bool = False) -> Result:
    """The time of extremum To of one series, and its error.

    The samples may come in any order, and every one is used (or the first
    max_samples).  The times are taken in double precision, the epoch (if
    any) is taken off, and then they are rounded to single precision, as
    quer4-batch does; the values are rounded to single
    precision.  The numbers are quer4-batch's, bit for bit.  Samples that
    are masked (a masked array) are left out, and so are those holding NaN,
    with a warning.  The caller's arrays are never changed.

    Parameters
    ----------
    t : array_like or light curve
        The times: any real NumPy dtype, a sequence, a pandas Series, an
        astropy Quantity (its value) or Time (its numeric value; To is given
        back as a Time in the same format and scale), or datetime64 (taken
        in days since the first time or the epoch; To is given back as a
        datetime64[ns], e_to in days).  Or, with y left out, one object with
        ``time`` and ``flux`` (and optionally ``flux_err``) as attributes or
        keys, as a light curve, a DataFrame or a table has (the names in
        any case; a DataFrame may be indexed by time), or more than three
        rows of (time, value[, error]): a 2-D array of two or three
        columns, a list of tuples.
    y : array_like, optional
        The values, as long as t.
    k : float, default 0.4
        The memory parameter, 0 < k < 1: small k smooths hard.
    extremum : {"auto", "min", "max"}, default "auto"
        The kind of extremum sought; "auto" seeks a minimum unless the
        middle of the series lies high.
    epoch : None, "auto", float, Time or datetime64, default "auto"
        Taken off the times in double precision before they are rounded, and
        added back on To.  "auto" takes the first time (in the order given)
        where single precision would lose the times' resolution, as for
        Julian dates, and nothing elsewhere, so that ordinary times keep
        their bits.  None keeps the times' own single-precision rounding,
        as quer4 does (the warning ``time_precision`` says when that loses
        their resolution).
    timing_error : bool, default False
        Also estimate one standard deviation of To (costs up to 26 further
        estimates).
    any_k : bool, default False
        Let k outside 0 < k < 1 through.
    signal : bool, default True
        Keep the recognized signal in the result.
    method : {"nets", "fit"}, default "nets"
        How To is found: "nets" is quer4's own estimate, bit for bit; "fit"
        fits models of the extremum's shape (a trapezoid, even or lopsided;
        a Gaussian; two half-Gaussians, with or without a free sharpness;
        skewed pulses; each on a sloping baseline where the data plainly ask
        for one) to every sample by least squares and takes the centre of
        the best (``Result.model``), with the fit's own timing error.  When no model
        can be trusted, To is the nets' and the warning ``fit_failed`` says
        so.  See docs/fit.md.
    errors : array_like, optional
        One standard deviation per value (a light curve's ``flux_err`` is
        taken without it): the fit weighs each sample by 1 / error**2 and
        leaves out those whose error is not finite and above zero; the nets
        ignore them.
    max_samples : int, optional
        Use only the first max_samples samples, in the order given (all by
        default; 512 with ``epoch=None`` gives quer4's own bits).
    magnitudes : bool, default False
        The values are magnitudes: smaller is brighter.  extremum then
        refers to the light ("min" is the faintest point, the largest
        number), and the result's extremum is "faintest" or "brightest".

    Returns
    -------
    Result
        The estimate; its ``warnings`` are also given through
        :func:`warnings.warn` as :class:`quer4.Quer4Warning`, one each.

    Raises
    ------
    EstimateError
        When the series has no defined result (codes 2001 to 2005).
    TypeError
        When an argument is of the wrong type.
    ValueError
        When t and y differ in length, are not one-dimensional, hold a
        number beyond single precision, or an option is out of range.

    Examples
    --------
    >>> import numpy as np, quer4
    >>> t = np.linspace(0.0, 1.0, 200)
    >>> y = 1.0 - np.exp(-0.5 * ((t - 0.45) / 0.2) ** 2)
    >>> r = quer4.estimate(t, y)
    >>> r
    quer4.Result(status='ok', to=0.45041054, e_to=0.00255881, extremum='min', grid=100, \
method='nets', model=None, warnings=())
    >>> r = quer4.estimate(t, y, timing_error=True)
    >>> r.timing_error < r.e_to
    True
    """
    settings = _Settings(k, extremum, epoch, timing_error, any_k, signal, method, max_samples,
                         magnitudes)
    series = _one_series(t, y, settings, errors=errors)
    columns = _columns([series], settings, 1)
    (result,) = _results([series], columns, settings, None)
    if result.status != "ok":
        raise EstimateError(result.message, result.code, result.status)
    for name in result.warnings:
        advice = _ADVICE[name]
        if name == NAN_DROPPED:
            dropped = int(columns["nan_dropped"][0]) + series.nan_dropped
            advice = (advice.replace("samples holding NaN were", "1 sample holding NaN was")
                      if dropped == 1 else f"{dropped} {advice}")
        _warnings.warn(Quer4Warning(f"{name}: {advice}", name, advice), stacklevel=2)
    return result


def _cores():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _checked_threads(threads):
    cores = _cores()
    if threads is None:
        return cores
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral):
        raise TypeError(f"threads must be a whole number or None, not {type(threads).__name__}")
    threads = int(threads)
    if threads < 1:
        raise ValueError(f"threads must be at least 1, not {threads}")
    limit = max(4 * cores, 8)
    if threads > limit:
        raise ValueError(f"threads={threads} is more than this process can use well: at most "
                         f"{limit} (4 times its {cores} cores)")
    return threads


def estimate_many(series: Iterable[Any], k: float = 0.4,
                  extremum: Literal["auto", "min", "max"] = "auto", epoch: Epoch = "auto",
                  timing_error: bool = False, any_k: bool = False, threads: int | None = None,
                  signal: bool = False, method: Literal["nets", "fit"] = "nets",
                  max_samples: int | None = None, magnitudes: bool = False) -> list[Result]:
    """The estimates of many series, on threads, with the GIL released.

    Each series is estimated as :func:`estimate` would, with the same
    options.  A series without a result is a Result whose status says why,
    not an exception.  Ctrl-C stops the run within a fraction of a second.

    Parameters
    ----------
    series : iterable
        Pairs ``(t, y)``, triples ``(t, y, errors)`` (the errors weigh
        ``method="fit"``), or light-curve objects (with ``time``, ``flux``
        and optionally ``flux_err``), each of the kinds :func:`estimate`
        takes.  A generator is read a batch at a time.
    k, extremum, epoch, timing_error, any_k, method, max_samples, magnitudes
        As for :func:`estimate`.
    threads : int, optional
        The threads to run on: by default one per core this process may
        use; at most 4 times as many.  Where fewer threads can be made, the
        run goes on with those that could, down to the calling thread alone.
    signal : bool, default False
        Keep each recognized signal in its result (about 1.2 KB a series).

    Returns
    -------
    list of Result
        In the order of series.  The warnings are in each result's
        ``warnings``; one :class:`quer4.Quer4Warning` sums them up.

    Raises
    ------
    TypeError
        When an element is neither a pair, a triple nor a light curve, or
        an argument is of the wrong type.
    ValueError
        As for :func:`estimate`, naming the series; and for threads out of
        range.
    KeyboardInterrupt
        On Ctrl-C.

    Examples
    --------
    >>> import numpy as np, quer4
    >>> t = np.linspace(0.0, 1.0, 200)
    >>> y = 1.0 - np.exp(-0.5 * ((t - 0.45) / 0.2) ** 2)
    >>> results = quer4.estimate_many([(t, y), (t, -y), (t, np.ones(200))])
    >>> [(r.status, r.extremum) for r in results]
    [('ok', 'min'), ('ok', 'max'), ('constant_signal', None)]
    """
    settings = _Settings(k, extremum, epoch, timing_error, any_k, signal, method, max_samples,
                         magnitudes)
    threads = _checked_threads(threads)
    try:
        items = iter(series)
    except TypeError:
        raise TypeError(f"series must be an iterable of (t, y) pairs, not "
                        f"{type(series).__name__}") from None
    results = []
    for first in itertools.count(0, _BATCH):
        batch = []
        for i, item in enumerate(itertools.islice(items, _BATCH), first):
            batch.append(_element(item, settings, i))
        if not batch:
            break
        results += _results(batch, _columns(batch, settings, threads), settings, first)
        if len(batch) < _BATCH:
            break
    _summarize_warnings(results)
    return results


def _element(item, settings, index):
    if type(item) is tuple and len(item) == 2:
        series = plain_series(item[0], item[1], settings.epoch)
        if series is not None:
            return series
    if not isinstance(item, (tuple, list)) and one_object_columns(item) is not None:
        return _one_series(item, None, settings, index)
    if isinstance(item, (tuple, list)) and len(item) in (2, 3):
        if (len(item) == 2 and np.ndim(item[0]) == 0 and not isinstance(item[1], (tuple, list))
                and one_object_columns(item[1]) is not None):
            raise TypeError(f"series {index} is a pair (key, group), as groupby gives: "
                            "quer4.estimate_many(g for _, g in groups)")
        return _one_series(item[0], item[1], settings, index,
                           errors=item[2] if len(item) == 3 else None)
    raise TypeError(f"series {index} must be a pair (t, y), a triple (t, y, errors) or an "
                    "object with time and flux, "
                    f"not {type(item).__name__}" + (f" of length {len(item)}"
                                                    if isinstance(item, (tuple, list)) else ""))


def _summarize_warnings(results):
    counts = {}
    warned = 0
    for r in results:
        if r.warnings:
            warned += 1
            for name in r.warnings:
                counts[name] = counts.get(name, 0) + 1
    if not warned:
        return
    listed = ", ".join(f"{name} ({n})" for name, n in counts.items())
    advice = "; ".join(f"{name}: {_ADVICE[name]}" for name in counts)
    _warnings.warn(Quer4Warning(f"{warned} of {len(results)} series have warnings: {listed}; "
                                f"each result's .warnings names its own. {advice}",
                                None, advice), stacklevel=3)
