"""The two peer methods, written from their published descriptions.

Both return (time, error) or None when the method has no answer for the
series; both look for a minimum (a maximum is sought as the minimum of the
negated values).
"""

import numpy as np


def kwee_van_woerden(t, y, kind="minimum", trials=4, rounds=6, reach=1.0):
    """Kwee and van Woerden (1956), Bull. Astron. Inst. Netherlands 12, 327.

    The series is interpolated onto N equal steps (N the number of samples);
    for trial times T on the steps and half way between them the curve is
    folded about T and S(T), the sum of the squared differences of the
    reflected values, is formed over the same number of pairs for every
    trial: as many as the window holds on both sides of every trial, up to
    `reach` widths at half depth.  A parabola S = A T^2 + B T + C fitted to
    the trials about the smallest S gives T0 = -B / 2A and the classic error
    sigma^2 = (4AC - B^2) / (4 A^2 (Z - 1)), with Z = N / 4 the number of
    independent pairs (interpolated points are not independent).

    The first trial centre is the middle of the lightly smoothed curve's
    crossings of half its depth, which holds still on a flat bottom where
    the lowest point wanders; the trials run `trials` half steps (at least a
    tenth of the width at half depth) on either side of the centre, and are
    centred again on the smallest S for up to `rounds` rounds while it lies
    at their edge.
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
    # Trial centres on the grid points and half way between them, so that
    # every pair compares two grid values (interpolated between them, the
    # noise would shrink and S would favour some trials).  The centres
    # count half steps from t[0].
    def folded(centre):
        cs = centre + np.arange(-trials, trials + 1)
        if cs[0] < 0 or cs[-1] > 2 * (n - 1):
            return None
        pairs = min((cs[0] + 1) // 2, n - 1 - cs[-1] // 2, reach)
        if pairs < 3:
            return None
        j = np.arange(1, pairs + 1)
        return cs, pairs, np.array([np.sum((g[c // 2 + j] - g[(c + 1) // 2 - j]) ** 2) for c in cs])

    before, after = half_depth_crossings(grid, smooth)
    centre = int(round((before + after - 2.0 * t[0]) / step))
    width = after - before
    trials = max(trials, int(width / (10.0 * step)))
    reach = max(3, int(reach * width / step))
    for _ in range(rounds):
        got = folded(centre)
        if got is None:
            return None
        cs, pairs, s = got
        m = int(np.argmin(s))
        centre = int(cs[m])
        if 0 < m < len(s) - 1:
            break
    else:
        return None
    # The parabola by least squares over all the trials about the smallest
    # S: on odd and even trials the noise of S differs, pair by pair.
    got = folded(centre)
    if got is None:
        return None
    cs, pairs, s = got
    x = (cs - centre) * (step / 2.0)
    a, b, c = np.polyfit(x, s, 2)
    if a <= 0.0:
        return None
    t0 = t[0] + centre * (step / 2.0) - b / (2.0 * a)
    used = np.sum(np.abs(t - t0) <= pairs * step)
    z = used / 4.0
    if z <= 1.0:
        return None
    var = (4.0 * a * c - b * b) / (4.0 * a * a * (z - 1.0))
    return float(t0), float(np.sqrt(max(var, 0.0)))


def half_depth_crossings(grid, smooth):
    """Where the curve, going out from its lowest point, first
    rises above half way to its highest: the times before and after it."""
    low = int(np.argmin(smooth))
    level = 0.5 * (smooth[low] + smooth.max())
    above = smooth > level
    left = np.nonzero(above[:low])[0]
    right = np.nonzero(above[low:])[0]
    before = grid[left[-1]] if len(left) else grid[0]
    after = grid[low + right[0]] if len(right) else grid[-1]
    return before, after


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
