"""The caller's series as the arrays the extension takes.

Any real NumPy dtype, sequences, pandas Series, astropy Time and Quantity,
masked arrays, datetime64 and timedelta64 times, and light-curve objects
with ``time``, ``flux`` and ``flux_err``.  The caller's objects are only
read: where samples are left out or a type converted, the arrays are new.
astropy and pandas are optional and never imported here: an object of theirs
can only come from a program that has imported them.
"""
import datetime
import sys

import numpy as np

__all__ = ["Series", "plain_series", "series_of", "light_curve_columns", "one_object_columns",
           "not_one_object", "is_astropy_time"]

_DAY = np.timedelta64(86_400_000_000_000, "ns")


class _AstropyTimes:
    """Gives To and the signal's times back as astropy Time in the times'
    own format and scale."""

    __slots__ = ("format", "scale", "numeric_format")

    def __init__(self, times):
        self.format = times.format
        self.scale = times.scale
        self.numeric_format = times.format if _holds_numbers(times) else "jd"

    def numbers(self, times):
        return np.asarray(times.to_value(self.numeric_format), dtype=np.float64)

    def epoch_number(self, epoch):
        """An epoch given as a Time, in the numbers of the times."""
        return float(epoch.to_value(self.numeric_format))

    def time(self, value):
        time_type = sys.modules["astropy.time"].Time
        t = time_type(value, format=self.numeric_format, scale=self.scale)
        t.format = self.format
        return t

    def __eq__(self, other):
        return (type(other) is _AstropyTimes and (self.format, self.scale, self.numeric_format)
                == (other.format, other.scale, other.numeric_format))

    def __reduce__(self):
        return _restore_astropy_times, (self.format, self.scale, self.numeric_format)


def _restore_astropy_times(format, scale, numeric_format):
    times = _AstropyTimes.__new__(_AstropyTimes)
    times.format, times.scale, times.numeric_format = format, scale, numeric_format
    return times


def _holds_numbers(times):
    try:
        return np.asarray(times.value).dtype.kind in "iuf"
    except (TypeError, ValueError):
        return False


class _NumpyTimes:
    """datetime64 or timedelta64 times, taken as days since an origin (the
    first time, or the epoch); To and the signal's times go back to the
    times' kind in nanoseconds."""

    __slots__ = ("origin",)

    def __init__(self, origin):
        self.origin = origin

    def time(self, days):
        offset = np.rint(np.asarray(days, dtype=np.float64) * 86_400e9).astype("int64")
        return self.origin + offset.astype("m8[ns]")

    def __eq__(self, other):
        return type(other) is _NumpyTimes and self.origin == other.origin

    def __reduce__(self):
        return _NumpyTimes, (self.origin,)


class Series:
    """One series ready for the extension: float64 arrays of the samples
    left in, and how its times go back to the caller's kind."""

    __slots__ = ("times", "values", "errors", "nan_dropped", "time_kind", "epoch",
                 "times_rounded")

    def __init__(self, times, values, errors, nan_dropped, time_kind, epoch,
                 times_rounded=False):
        self.times = times
        self.values = values
        self.errors = errors  # None, or the values' standard errors
        # Samples left out because their error was NaN (those with a NaN
        # time or value are left out by the extension).
        self.nan_dropped = nan_dropped
        self.time_kind = time_kind  # None: plain numbers
        self.epoch = epoch  # None, "auto" or a number in the units of times
        # The caller's times came in less than double precision, which could
        # not hold their resolution (Julian dates in float32).
        self.times_rounded = times_rounded


def light_curve_columns(obj):
    """(time, flux, flux_err or None) of an object that has them, as
    attributes (a light curve, a DataFrame) or as keys (a mapping, a table,
    a structured array); None when it has no time and flux."""
    for get in (_attribute, _item):
        time, flux = get(obj, "time"), get(obj, "flux")
        if time is not None and flux is not None:
            return time, flux, get(obj, "flux_err")
    return None


def one_object_columns(obj):
    """(time, flux, flux_err or None) of one object given without values: a
    light curve's columns, or a table's named ``time``, ``flux`` and
    ``flux_err`` in any case (``TIME``, ``FLUX``, as FITS tables name them),
    or the columns of a table of more than three rows of (time, value[,
    error]): a 2-D array, a list of tuples.  None when it is none of these."""
    found = light_curve_columns(obj)
    if found is not None:
        return found
    names = _column_names(obj)
    if names is not None:
        by_case = {}
        for name in names:
            if isinstance(name, str):
                by_case.setdefault(name.lower(), name)
        if "flux" not in by_case:
            return None
        error = by_case.get("flux_err")
        error = None if error is None else _item(obj, error)
        if "time" in by_case:
            return _item(obj, by_case["time"]), _item(obj, by_case["flux"]), error
        index = _time_index(obj)
        return None if index is None else (index, _item(obj, by_case["flux"]), error)
    table = _table(obj)
    if table is None or table.ndim != 2 or table.shape[1] not in (2, 3) or table.shape[0] <= 3:
        return None
    return table[:, 0], table[:, 1], table[:, 2] if table.shape[1] == 3 else None


def _time_index(obj):
    """A DataFrame's index when it is named time (in any case): the times of
    a frame indexed by them, as set_index("time") makes it."""
    index = _attribute(obj, "index")
    name = getattr(index, "name", None)
    if isinstance(name, str) and name.lower() == "time" and hasattr(index, "to_numpy"):
        return index
    return None


def not_one_object(obj, call="estimate"):
    """Why one object given without values is not a series, and the call of
    quer4.<call> that would take it."""
    more = ", ..." if call == "extrema" else ""
    names = _column_names(obj)
    if names:
        shown = ", ".join(repr(str(n)[:20]) for n in names[:4]) + (", ..." if len(names) > 4
                                                                   else "")
        if hasattr(obj, "index") and (len(names) == 1 or "flux" in map(str.lower, map(str, names))):
            # A frame whose index may hold the times.
            value = next((n for n in names if str(n).lower() == "flux"), names[0])
            return (f"no time column, but {shown}: quer4.{call}(x.index, x[{str(value)[:20]!r}]"
                    f"{more}) if its index holds the times")
        a, b = (repr(str(n)[:20]) for n in (names + names)[:2])
        return f"no time and flux columns, but {shown}: quer4.{call}(x[{a}], x[{b}]{more})"
    if hasattr(obj, "index") and hasattr(obj, "to_numpy") and getattr(obj, "ndim", 0) == 1:
        return (f"a pandas Series alone holds no times: quer4.{call}(s.index, s{more}) "
                "if its index holds them")
    table = _table(obj)
    if table is not None and table.ndim == 2 and table.shape[0] in (2, 3):
        return f"an array of shape {table.shape} holds its columns as rows: quer4.{call}(*a{more})"
    pair = "times and values" if call == "extrema" else "t and y"
    return (f"give {pair}, or one object with time and flux (a light curve), "
            "or rows of (time, value)")


def _column_names(obj):
    """The names of a table's columns (a DataFrame, an astropy table, a
    mapping, a structured array), or None for an object without them."""
    if isinstance(obj, np.ndarray):
        return list(obj.dtype.names) if obj.dtype.names else None
    if isinstance(obj, dict) or _is_instance(obj, "collections.abc", "Mapping"):
        return list(obj.keys())
    for attribute in ("colnames", "columns"):
        names = _attribute(obj, attribute)
        if names is not None and not callable(names):
            try:
                return list(names)
            except TypeError:
                return None
    return None


def _table(obj):
    """A 2-D list, tuple or array as an array (masks kept), else None."""
    if isinstance(obj, np.ndarray):
        return obj
    if isinstance(obj, (list, tuple)):
        try:
            return np.asarray(obj, dtype=np.float64)
        except (TypeError, ValueError):
            return None
    return None


def _attribute(obj, name):
    try:
        return getattr(obj, name, None)
    except Exception:  # a property that cannot be computed: not a column
        return None


def _item(obj, name):
    if isinstance(obj, (str, bytes)) or (isinstance(obj, np.ndarray) and not obj.dtype.names):
        return None  # no columns by name
    try:
        return obj[name]
    except Exception:  # no such key, or not subscriptable by name
        return None


def _is_instance(obj, module, name):
    """isinstance(obj, module.name) if that module has been imported."""
    found = sys.modules.get(module)
    return found is not None and isinstance(obj, getattr(found, name))


def is_astropy_time(x):
    return _is_instance(x, "astropy.time", "Time")


def _column(x, name):
    """(array, mask of samples to leave out or None, astropy Time or None) of
    one argument.  The array is float64, datetime64 or timedelta64."""
    mask = None
    if _is_instance(x, "astropy.time", "Time"):
        return x, None, x
    if isinstance(x, np.ma.MaskedArray):
        mask = np.ma.getmaskarray(x)
        x = np.ma.getdata(x)
    elif _is_instance(x, "astropy.utils.masked", "Masked"):
        mask = np.asarray(x.mask)
        x = x.unmasked
    if _is_instance(x, "astropy.units", "Quantity"):
        x = x.value
    if hasattr(x, "to_numpy") and hasattr(x, "dtype") and not isinstance(x, np.ndarray):
        x = _pandas_numbers(x, name)
    try:
        a = np.asarray(x)
    except Exception:
        raise TypeError(f"{name} must be a sequence of numbers") from None
    if a.ndim == 0:
        # NumPy makes one object of what it cannot take as a sequence (a
        # generator, an object whose __len__ fails): that is no single value.
        what = "a single value" if a.dtype.kind != "O" else type(x).__name__
        raise TypeError(f"{name} must be a sequence of numbers, not {what}")
    if a.dtype.kind not in "iufMm":
        if a.dtype.kind in "bcSUV":
            raise TypeError(f"{name} must hold real numbers, not {_kind_name(a)}")
        # Python's datetime and timedelta objects as NumPy's, else numbers.
        kind = "M8[us]" if isinstance(a.flat[0] if a.size else None, datetime.date) else (
            "m8[us]" if isinstance(a.flat[0] if a.size else None, datetime.timedelta)
            else np.float64)
        try:
            a = a.astype(kind)
        except (TypeError, ValueError):
            raise TypeError(f"{name} must hold real numbers, not {_kind_name(a)}") from None
    if a.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {a.shape}")
    if mask is not None and mask.shape != a.shape:
        raise ValueError(f"{name}'s mask differs in shape from its data")
    return a, mask, None


def _pandas_numbers(x, name):
    """A pandas Series or Index as a NumPy array, its missing values NaN (NaT
    for times; times with a time zone in UTC)."""
    if getattr(x.dtype, "tz", None) is not None:
        x = (x.dt if hasattr(x, "dt") else x).tz_convert(None)
    if getattr(x.dtype, "kind", "O") in "Mm":
        return x.to_numpy()
    try:
        return x.to_numpy(dtype=np.float64, na_value=np.nan)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must hold real numbers, not {x.dtype}") from None


def _kind_name(a):
    return {"b": "booleans", "c": "complex numbers", "S": "bytes", "U": "strings",
            "V": "records", "O": "objects"}.get(a.dtype.kind, str(a.dtype))


def plain_series(t, y, epoch):
    """The Series of two one-dimensional float arrays of the same length
    without copies where they are float64, or None for anything else (which
    series_of() then takes)."""
    if (type(t) is np.ndarray and type(y) is np.ndarray and t.ndim == 1 and y.ndim == 1
            and t.dtype == np.float64 and y.dtype.kind == "f" and len(t) == len(y)):
        return Series(np.ascontiguousarray(t, dtype=np.float64),
                      np.ascontiguousarray(y, dtype=np.float64), None, 0, None, epoch)
    return None


def series_of(t, y, errors, epoch, errors_name="errors"):
    """The Series of the arguments t, y and errors (errors may be None, and
    errors_name is its name in messages).  epoch is None, "auto", a number,
    or for such times a Time or datetime64."""
    times, time_mask, astropy_times = _column(t, "t")
    values, value_mask, _ = _column(y, "y")
    if values.dtype.kind in "Mm":
        raise TypeError("y must hold real numbers, not times")
    n = len(astropy_times) if astropy_times is not None else len(times)
    if astropy_times is not None and astropy_times.ndim != 1:
        raise ValueError(f"t must be one-dimensional, not of shape {astropy_times.shape}")
    if n != len(values):
        raise ValueError(f"t and y differ in length: {n} and {len(values)}")
    error_values = error_mask = None
    if errors is not None:
        if np.ndim(errors) == 0 and not _is_instance(errors, "astropy.time", "Time"):
            raise TypeError(f"{errors_name} must be one number a sample, not a single value (one "
                            "error for all weighs them alike, as errors=None does)")
        error_values, error_mask, _ = _column(errors, errors_name)
        if len(error_values) != n:
            raise ValueError(f"{errors_name} and y differ in length: {len(error_values)} and {n}")

    time_kind = None
    if astropy_times is not None:
        time_kind = _AstropyTimes(astropy_times)
        times = time_kind.numbers(astropy_times)
        time_mask = getattr(astropy_times, "mask", None)
        time_mask = None if time_mask is None or not np.any(time_mask) else np.asarray(time_mask)
        if _is_instance(epoch, "astropy.time", "Time"):
            epoch = time_kind.epoch_number(epoch)
    elif times.dtype.kind in "Mm":
        times, time_mask, time_kind, epoch = _numpy_times(times, time_mask, epoch)
    elif _is_instance(epoch, "astropy.time", "Time") or isinstance(epoch, np.datetime64):
        raise TypeError("epoch may be a time object only when t holds such times")

    left_out = None
    for mask in (time_mask, value_mask, error_mask):
        if mask is not None and mask.any():
            left_out = mask if left_out is None else left_out | mask
    times = np.ascontiguousarray(times, dtype=np.float64)
    values = np.ascontiguousarray(values, dtype=np.float64)
    nan_dropped = 0
    if error_values is not None:
        # A NaN in the times or the values is left out by the extension.
        error_values = np.ascontiguousarray(error_values, dtype=np.float64)
        nan = np.isnan(error_values) & ~np.isnan(times) & ~np.isnan(values)
        if left_out is not None:
            nan &= ~left_out
        nan_dropped = int(np.count_nonzero(nan))
        if nan_dropped:
            left_out = nan if left_out is None else left_out | nan
    if left_out is not None:
        kept = ~left_out
        times, values = times[kept], values[kept]
        if error_values is not None:
            error_values = error_values[kept]
    rounded = time_kind is None and _rounded_beyond_resolution(t, times)
    return Series(times, values, error_values, nan_dropped, time_kind, epoch, rounded)


def _rounded_beyond_resolution(given, times):
    """Whether times given in a float type narrower than double (float32,
    float16) were rounded by more than their resolution: the type's spacing
    at the largest time beyond 1/20 of the median step between distinct
    times, as the library tests its own single-precision times."""
    dtype = getattr(given, "dtype", None)
    if (not isinstance(dtype, np.dtype) or dtype.kind != "f" or dtype.itemsize >= 8
            or len(times) < 2):
        return False
    finite = times[np.isfinite(times)]
    distinct = np.unique(finite)
    if len(distinct) < 2:
        return len(finite) >= 2
    step = float(np.median(np.diff(distinct)))
    return float(np.spacing(dtype.type(np.max(np.abs(distinct))))) > step / 20


def _numpy_times(times, mask, epoch):
    """datetime64 or timedelta64 times as float64 days since the origin: the
    epoch if it is given as such a time, else the first time (for
    datetime64) or zero (timedelta64).  NaT becomes NaN."""
    kind = times.dtype.kind
    if epoch is not None and not (isinstance(epoch, str) and epoch == "auto"):
        if kind == "M" and not isinstance(epoch, np.datetime64):
            raise TypeError("with datetime64 times, epoch must be None, \"auto\" or a datetime64")
        if kind == "m" and not isinstance(epoch, np.timedelta64):
            raise TypeError("with timedelta64 times, epoch must be None, \"auto\" or a "
                            "timedelta64")
        origin = epoch
    elif kind == "M":
        usable = ~np.isnat(times) if mask is None else ~(np.isnat(times) | mask)
        origin = times[usable][0] if usable.any() else np.datetime64(0, "ns")
    else:
        origin = np.timedelta64(0, "ns")
    origin = origin.astype(f"{'M8' if kind == 'M' else 'm8'}[ns]")
    days = (times - origin) / _DAY
    return days.astype(np.float64), mask, _NumpyTimes(origin), None
