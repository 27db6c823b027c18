# The types of the package quer4 (the docstrings say the rest).
import os
from typing import IO, Any, Iterable, Literal, Sequence

import numpy as np
import numpy.typing as npt

__version__: str
max_samples: int

_Extremum = Literal["auto", "min", "max"]
# Numbers, datetime64, pandas Series, astropy Time or Quantity, masked arrays.
_Times = npt.ArrayLike | Any
_Values = npt.ArrayLike | Any
_Epoch = None | Literal["auto"] | float | np.datetime64 | np.timedelta64 | Any
_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes] | IO[Any]

class Result:
    status: str
    code: int
    message: str
    to: float | np.datetime64 | np.timedelta64 | Any | None
    e_to: float | None
    timing_error: float | None
    extremum: Literal["min", "max"] | None
    grid: int
    samples_given: int
    samples_used: int
    k: float
    method: str
    model: str | None
    warnings: tuple[str, ...]
    signal_times: npt.NDArray[Any] | None
    signal_values: npt.NDArray[np.float32] | None
    def to_dict(self) -> dict[str, Any]: ...
    def __eq__(self, other: object) -> bool: ...

class CycleResult(Result):
    cycle: int
    predicted: float
    o_c: float | None
    window: float
    t0: float
    period: float
    phase: float

class EphemerisFit:
    t0: float
    e_t0: float
    period: float
    e_period: float
    covariance: float
    chi2_dof: float
    n: int
    weighted: bool

class EstimateError(ValueError):
    code: int
    status: str

class ReadError(ValueError):
    path: _Path | None
    line: int
    code: int
    status: str

class Quer4Warning(UserWarning):
    name: str | None
    advice: str

def estimate(
    t: _Times,
    y: _Values | None = ...,
    k: float = ...,
    extremum: _Extremum = ...,
    epoch: _Epoch = ...,
    timing_error: bool = ...,
    any_k: bool = ...,
    signal: bool = ...,
    method: Literal["nets", "fit"] = ...,
    errors: _Values | None = ...,
    max_samples: int | None = ...,
    magnitudes: bool = ...,
) -> Result: ...
def estimate_many(
    series: Iterable[tuple[_Times, _Values] | Any],
    k: float = ...,
    extremum: _Extremum = ...,
    epoch: _Epoch = ...,
    timing_error: bool = ...,
    any_k: bool = ...,
    threads: int | None = ...,
    signal: bool = ...,
    method: Literal["nets", "fit"] = ...,
    max_samples: int | None = ...,
    magnitudes: bool = ...,
) -> list[Result]: ...
def extrema(
    times: npt.ArrayLike | Any,
    values: npt.ArrayLike | None = ...,
    *,
    t0: float,
    period: float,
    window: float | None = ...,
    phase: float = ...,
    extremum: _Extremum = ...,
    method: Literal["nets", "fit"] = ...,
    timing_error: bool = ...,
    errors: npt.ArrayLike | None = ...,
    k: float = ...,
    threads: int | None = ...,
    magnitudes: bool = ...,
) -> list[CycleResult]: ...
def fit_ephemeris(results: Iterable[CycleResult]) -> EphemerisFit: ...
def read_samples(
    path: _Path,
    limit: int | None = ...,
    columns: str | Sequence[int | str] | None = ...,
    delimiter: Literal["auto", "blank", "comma", "semicolon"] | None = ...,
) -> (
    tuple[npt.NDArray[np.float64], npt.NDArray[np.float32]]
    | tuple[npt.NDArray[np.float64], npt.NDArray[np.float32], npt.NDArray[np.float32]]
): ...
def to_frame(results: Iterable[Result]) -> Any: ...
def warning_advice(name: str) -> str: ...
