"""read_samples(): a data file by the program's rules."""
from __future__ import annotations

import errno
import numbers
import os
import stat
import sys
from typing import IO, Any

import numpy as np

from . import _quer4
from ._errors import ReadError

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


def read_samples(path: str | bytes | os.PathLike | IO[Any],
                 limit: int | None = None) -> tuple[np.ndarray, np.ndarray]:
    """The samples of a data file, read by the rules of the program quer4.

    Parameters
    ----------
    path : str, bytes, os.PathLike or file
        The data file: one sample (a time and a value) to a line, as quer4
        reads it.  A path names a file (``"-"`` too is a file name);
        standard input is read only when given as ``sys.stdin``.  A file
        object is read from its file descriptor.
    limit : int, optional
        Read at most this many samples (the first ones); all by default.

    Returns
    -------
    times, values : numpy.ndarray
        float32 arrays of the samples, in the order of the file.

    Raises
    ------
    FileNotFoundError, PermissionError, IsADirectoryError
        When the file is missing or cannot be opened (the name is in
        ``.filename``).
    ReadError
        When the text cannot be read as samples; ``.path`` and ``.line`` say
        where.
    ValueError
        When path holds a NUL byte, or limit is negative.
    TypeError
        When path or limit is of the wrong type.

    Examples
    --------
    >>> import os, tempfile, quer4
    >>> path = os.path.join(tempfile.mkdtemp(), "series.dat")
    >>> with open(path, "w") as f:
    ...     _ = f.write("0.0 1.0\\n0.5 0.2\\n1.0 0.9\\n")
    >>> t, y = quer4.read_samples(path)
    >>> t, y
    (array([0. , 0.5, 1. ], dtype=float32), array([1. , 0.2, 0.9], dtype=float32))
    """
    if limit is None:
        wanted = -1
    elif isinstance(limit, bool) or not isinstance(limit, numbers.Integral):
        raise TypeError(f"limit must be a whole number or None, not {type(limit).__name__}")
    else:
        wanted = int(limit)
        if wanted < 0:
            raise ValueError(f"limit must not be negative, not {wanted}")
    source, shown = _source(path)
    try:
        out = _quer4.read_samples(os.fsencode(source), wanted)
    except MemoryError:  # the extension's says std::bad_alloc
        raise MemoryError(f"not enough memory to read {_printable(shown)}") from None
    if "message" in out:
        # A file object's name stands for it, so that the error pickles.
        given = path if isinstance(path, (str, bytes, os.PathLike)) else shown
        raise ReadError(f"{_printable(shown)}: {out['message']}", path=given, line=out["line"],
                        code=out["code"], status=out["status"])
    return out["times"], out["values"]
