"""The exceptions and the warning category of quer4."""

__all__ = ["EstimateError", "ReadError", "Quer4Warning"]


class EstimateError(ValueError):
    """The series has no defined result.

    Raised by :func:`quer4.estimate` for the conditions that the program
    ``quer4`` reports with the codes 2001 to 2005 (:func:`quer4.estimate_many`
    gives a :class:`quer4.Result` with that status instead).

    Attributes
    ----------
    code : int
        The program's code: 2001 no samples, 2002 no time span, 2003 a
        constant signal, 2004 an arithmetic fault, 2005 no extremum.
    status : str
        Its short name, as in quer4-batch's status column: ``"no_samples"``,
        ``"no_time_span"``, ``"constant_signal"``, ``"arithmetic"`` or
        ``"no_extremum"``.
    """

    __module__ = "quer4"

    def __init__(self, message, code=0, status=""):
        super().__init__(message)
        self.code = code
        self.status = status

    def __reduce__(self):
        return type(self), (self.args[0], self.code, self.status)


class ReadError(ValueError):
    """The text of a data file cannot be read as samples.

    A file that is missing or cannot be opened raises the standard
    :class:`OSError` subclasses instead (:class:`FileNotFoundError`,
    :class:`PermissionError`, :class:`IsADirectoryError`).

    Attributes
    ----------
    path : str or bytes or os.PathLike
        The file, as it was given (a file object by its name).
    line : int
        The line of the refused value (counted from 1), or 0 when the fault
        is not in one line.
    code : int
        The program's error code (e.g. 1236 for a malformed number).
    status : str
        The kind of error, as in quer4-batch's status column (e.g.
        ``"data_format"``).
    """

    __module__ = "quer4"

    def __init__(self, message, path=None, line=0, code=0, status=""):
        super().__init__(message)
        self.path = path
        self.line = line
        self.code = code
        self.status = status

    def __reduce__(self):
        return type(self), (self.args[0], self.path, self.line, self.code, self.status)


class Quer4Warning(UserWarning):
    """A warning about an estimate: the number may not be the one you wanted.

    :func:`quer4.estimate` gives one through :func:`warnings.warn` for each
    warning of its result; :func:`quer4.estimate_many` and
    :func:`quer4.extrema` keep them in each result's ``warnings`` and give
    one summary warning.  A warning never
    changes a number.

    Attributes
    ----------
    name : str or None
        The warning's short name (e.g. ``"time_precision"``), as in the
        result's ``warnings``; None for the summary of
        :func:`quer4.estimate_many` or :func:`quer4.extrema`.
    advice : str
        What it means and what to do.
    """

    __module__ = "quer4"

    def __init__(self, message, name=None, advice=""):
        super().__init__(message)
        self.name = name
        self.advice = advice

    def __reduce__(self):
        return type(self), (self.args[0], self.name, self.advice)
