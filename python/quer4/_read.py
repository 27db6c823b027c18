"""read_samples(): a data file through the reader of data files."""
from __future__ import annotations

import errno
import numbers
import os
import stat
import sys
import warnings as _warnings
from typing import IO, Any, Sequence

import numpy as np

from . import _quer4
from ._errors import Quer4Warning, ReadError

__all__ = ["read_samples"]


def _source(path):
    """(what the extension opens, the name for messages) of a path or a file
    object.  A path is opened here first, so that a missing, protected or
    unsuitable file raises Python's own OSError with its name."""
    if path is sys.stdin or path is sys.__stdin__:
        return "-", "<stdin>"
    if hasattr(path, "fileno") and not isinstance(path, (str, bytes, os.PathLike)):
        try:
            fd = path.fileno()
        except (OSError, ValueError, AttributeError):
            raise TypeError("read_samples needs a path, or a file that has a file "
                            "descriptor") from None
        name = getattr(path, "name", f"<file descriptor {fd}>")
        return ("-" if fd == 0 else f"/dev/fd/{fd}"), name
    try:
        encoded = os.fsencode(path)
    except TypeError:
        raise TypeError(f"path must be a str, bytes or os.PathLike, not "
                        f"{type(path).__name__}") from None
    if b"\0" in encoded:
        raise ValueError("path must not hold a NUL byte")
    shown = os.fspath(path)
    fd = os.open(shown, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC | getattr(os, "O_NOCTTY", 0))
    try:
        mode = os.fstat(fd).st_mode
    finally:
        os.close(fd)
    if stat.S_ISDIR(mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), shown)
    # The reader takes "-" alone for standard input: a file of that name is ./-.
    return (b"./-" if encoded == b"-" else encoded), os.fsdecode(encoded)


def _printable(name):
    """The name with its control characters as \\xHH, so that a message
    cannot move the terminal's cursor or forge a line."""
    return "".join(c if c.isprintable() else f"\\x{ord(c):02x}" if ord(c) < 256
                   else f"\\u{ord(c):04x}" for c in name)


_ROWS_DROPPED_ADVICE = "rows with an empty field or a non-finite value were left out"


def _columns_text(columns):
    if columns is None:
        return ""
    if isinstance(columns, str):
        return columns
    try:
        items = list(columns)
    except TypeError:
        raise TypeError(f"columns must be a text such as \"time,flux\" or a sequence of "
                        f"numbers and names, not {type(columns).__name__}") from None
    for c in items:
        if isinstance(c, bool) or not isinstance(c, (str, numbers.Integral)):
            raise TypeError(f"a column must be a number from 1 or a name, not "
                            f"{type(c).__name__}")
    return ",".join(str(c) for c in items)


def read_samples(path: str | bytes | os.PathLike | IO[Any], limit: int | None = None,
                 columns: str | Sequence[int | str] | None = None,
                 delimiter: str | None = None) -> tuple[np.ndarray, ...]:
    """The samples of a data file.

    The file holds one sample a line: fields separated by blanks or tabs,
    by commas or by semicolons (found out for each file), lines starting
    with ``#`` left out, a header line naming the columns allowed, a UTF-8
    byte-order mark and CR LF line ends too.  A row with an empty field or a
    non-finite value (NaN, inf) in a column used is left out, with the
    warning ``rows_dropped``.  A file that the program quer4 reads gives
    exactly quer4's samples; one written with decimal commas ("3,5 4,2") is
    refused.  See docs/data-files.md.

    Parameters
    ----------
    path : str, bytes, os.PathLike or file
        The data file.  A path names a file (``"-"`` too is a file name);
        standard input is read only when given as ``sys.stdin``.  A file
        object is read from its file descriptor.
    limit : int, optional
        Read at most this many samples (the first ones); all by default.
    columns : str or sequence, optional
        The time, value and optionally error columns, by number from 1 or
        by the header's name: ``"time,flux,flux_err"``, ``(1, 3)``.  By
        default the first two columns.
    delimiter : {"auto", "blank", "comma", "semicolon"}, optional
        What separates the fields; by default found out for each file.

    Returns
    -------
    times, values : numpy.ndarray
        The times as float64 (taken in double precision, so that Julian
        dates keep their digits), the values as float32, in the order of the
        file.  With an error column, ``times, values, errors`` (float32).

    Raises
    ------
    FileNotFoundError, PermissionError, IsADirectoryError
        When the file is missing or cannot be opened (the name is in
        ``.filename``).
    ReadError
        When the text cannot be read as samples; ``.path`` and ``.line`` say
        where, and the message names the field.
    ValueError
        When path holds a NUL byte, limit is negative, or columns or
        delimiter cannot be understood.
    TypeError
        When an argument is of the wrong type.

    Examples
    --------
    >>> import os, tempfile, quer4
    >>> path = os.path.join(tempfile.mkdtemp(), "series.dat")
    >>> with open(path, "w") as f:
    ...     _ = f.write("0.0 1.0\\n0.5 0.2\\n1.0 0.9\\n")
    >>> t, y = quer4.read_samples(path)
    >>> t, y
    (array([0. , 0.5, 1. ]), array([1. , 0.2, 0.9], dtype=float32))
    """
    if limit is None:
        wanted = -1
    elif isinstance(limit, bool) or not isinstance(limit, numbers.Integral):
        raise TypeError(f"limit must be a whole number or None, not {type(limit).__name__}")
    else:
        wanted = int(limit)
        if wanted < 0:
            raise ValueError(f"limit must not be negative, not {wanted}")
    if delimiter is not None and not isinstance(delimiter, str):
        raise TypeError(f"delimiter must be a str or None, not {type(delimiter).__name__}")
    source, shown = _source(path)
    try:
        out = _quer4.read_samples(os.fsencode(source), wanted, _columns_text(columns),
                                  delimiter or "")
    except MemoryError:  # the extension's says std::bad_alloc
        raise MemoryError(f"not enough memory to read {_printable(shown)}") from None
    if "message" in out:
        # A file object's name stands for it, so that the error pickles.
        given = path if isinstance(path, (str, bytes, os.PathLike)) else shown
        raise ReadError(f"{_printable(shown)}: {out['message']}", path=given, line=out["line"],
                        code=out["code"], status=out["status"])
    if out["rows_dropped"]:
        _warnings.warn(Quer4Warning(
            f"rows_dropped: {_printable(shown)}: {out['rows_dropped']} rows left out, the first in line "
            f"{out['first_dropped_line']}; {_ROWS_DROPPED_ADVICE}", "rows_dropped",
            _ROWS_DROPPED_ADVICE), stacklevel=2)
    if "errors" in out:
        return out["times"], out["values"], out["errors"]
    return out["times"], out["values"]
