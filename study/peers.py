"""The two peer methods, written from their published descriptions.

Both return (time, error) or None when the method has no answer for the
series; both look for a minimum (a maximum is sought as the minimum of the
negated values).
"""

import numpy as np


def kwee_van_woerden(t, y, kind="minimum", search=0.1, reach=0.3):
    """Kwee and van Woerden (1956), Bull. Astron. Inst. Netherlands 12, 327.

    The series is interpolated onto N equal steps (N the number of samples);
    for trial times T the curve is folded about T and S(T), the sum of the
    squared differences of the reflected values, is formed over the same
    number of pairs for every trial.  A parabola S = A T^2 + B T + C through
    the smallest S and its two neighbours gives T0 = -B / 2A and the classic
    error sigma^2 = (4AC - B^2) / (4 A^2 (Z - 1)), with Z = N / 4 the number
    of independent pairs (interpolated points are not independent).

    The trial times run over `search` window lengths on either side of the
    lowest point of the lightly smoothed curve, the pairs reach at most
    `reach` window lengths from T.
    """
    t = np.asarray(t, dtype=np.float64)
    v = np.asarray(y, dtype=np.float64) * (1.0 if kind == "minimum" else -1.0)
    order = np.argsort(t, kind="stable")
    t, v = t[order], v[order]
    n = len(t)
    span = t[-1] - t[0]
    if n < 8 or span <= 0.0:
        return None
    step = span / (n - 1)
    grid = t[0] + step * np.arange(n)
    g = np.interp(grid, t, v)
    smooth = np.convolve(g, np.ones(5) / 5.0, mode="same")
    smooth[:2], smooth[-2:] = g[:2], g[-2:]
    t1 = grid[int(np.argmin(smooth))]
    half = step / 2.0
    trials = t1 + half * np.arange(-int(search * span / half), int(search * span / half) + 1)
    trials = trials[(trials > t[0]) & (trials < t[-1])]
    if len(trials) < 3:
        return None
    room = np.minimum(trials - t[0], t[-1] - trials).min()
    pairs = int(min(room, reach * span) / step)
    if pairs < 3:
        return None
    j = step * np.arange(1, pairs + 1)
    s = np.array([np.sum((np.interp(c + j, grid, g) - np.interp(c - j, grid, g)) ** 2) for c in trials])
    m = int(np.argmin(s))
    if m == 0 or m == len(s) - 1:
        return None
    x = trials[m - 1:m + 2] - trials[m]
    a, b, c = np.polyfit(x, s[m - 1:m + 2], 2)
    if a <= 0.0:
        return None
    t0 = trials[m] - b / (2.0 * a)
    used = np.sum(np.abs(t - t0) <= pairs * step)
    z = used / 4.0
    if z <= 1.0:
        return None
    var = (4.0 * a * c - b * b) / (4.0 * a * a * (z - 1.0))
    return float(t0), float(np.sqrt(max(var, 0.0)))


def local_parabola(t, y, kind="minimum", reach=0.1, least=5):
    """A least-squares parabola over the samples within `reach` window
    lengths of the lowest one (at least `least` samples, the nearest in
    time); its vertex, and the vertex's standard error from the fit's
    covariance (first-order propagation)."""
    t = np.asarray(t, dtype=np.float64)
    v = np.asarray(y, dtype=np.float64) * (1.0 if kind == "minimum" else -1.0)
    span = t.max() - t.min()
    if len(t) < least or span <= 0.0:
        return None
    low = t[int(np.argmin(v))]
    near = np.abs(t - low) <= reach * span
    if near.sum() < least:
        near = np.zeros(len(t), dtype=bool)
        near[np.argsort(np.abs(t - low), kind="stable")[:least]] = True
    x = t[near] - low
    design = np.vstack([np.ones_like(x), x, x * x]).T
    coef, _, rank, _ = np.linalg.lstsq(design, v[near], rcond=None)
    if rank < 3 or coef[2] <= 0.0:
        return None
    a0, b, c = coef
    vertex = -b / (2.0 * c)
    dof = near.sum() - 3
    error = float("nan")
    if dof > 0:
        resid = v[near] - design @ coef
        cov = np.linalg.inv(design.T @ design) * (resid @ resid) / dof
        grad = np.array([0.0, -1.0 / (2.0 * c), b / (2.0 * c * c)])
        error = float(np.sqrt(max(grad @ cov @ grad, 0.0)))
    return float(low + vertex), error
