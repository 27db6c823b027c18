"""Extrema between unequal sides: successive cycles that overlap, as the
cycles of an activity record do.  The minimum between a decaying cycle and
the next rising one, and the maximum of a fast-rise slow-decay cycle on the
tails of its neighbours, lie where no single bump on one baseline puts
them: the two sides rise to different levels, at different rates.

A cycle is a shape h(x) that is zero before its start (x <= 0) and peaks
at 1: either a (x^3 / (exp(x^2) - c)) (Hathaway, Wilson & Reichmann 1994;
c from 0, a slow decay, towards 1, a fast one) or the pulse exp(2 sqrt(r) -
r / x - x) of a rise r (a fast rise and an exponential decay).  A curve is
the sum of cycles of their own scales, heights and starts.  The truth is the
noiseless curve's extremum, found numerically.
"""

import math

import numpy as np

PEAK_GRID = np.linspace(1e-3, 8.0, 4001)


def hathaway(c):
    """x^3 / (exp(x^2) - c), 0 <= c < 1, scaled to peak at 1."""
    def raw(x):
        x = np.asarray(x, dtype=np.float64)
        out = np.zeros_like(x)
        on = x > 0.0
        z = np.minimum(x[on], 20.0)
        out[on] = z ** 3 / (np.exp(z * z) - c)
        return out
    peak = float(np.max(raw(PEAK_GRID)))
    return lambda x: raw(x) / peak


def pulse(rise):
    """exp(2 sqrt(rise) - rise / x - x): peaks at 1 where x = sqrt(rise)."""
    def shape(x):
        x = np.asarray(x, dtype=np.float64)
        out = np.zeros_like(x)
        on = x > 0.0
        out[on] = np.exp(2.0 * math.sqrt(rise) - rise / x[on] - x[on])
        return out
    return shape


def decay_to(shape, share):
    """Where a cycle has decayed to `share` of its peak, in its own units."""
    values = shape(PEAK_GRID)
    top = int(np.argmax(values))
    after = np.nonzero(values[top:] <= share)[0]
    return float(PEAK_GRID[top + after[0]]) if len(after) else float(PEAK_GRID[-1])


class Cycles:
    """A sum of cycles: shapes, scales, heights; each starts where the one
    before has decayed to `overlaps[j]` of its peak (a share)."""

    def __init__(self, shapes, scales, heights, overlaps):
        self.shapes, self.scales, self.heights = list(shapes), list(scales), list(heights)
        self.starts = [0.0]
        for j, share in enumerate(overlaps):
            self.starts.append(self.starts[j] + self.scales[j] * decay_to(self.shapes[j], share))

    def __call__(self, t):
        t = np.asarray(t, dtype=np.float64)
        return sum(a * h((t - s) / b)
                   for h, b, a, s in zip(self.shapes, self.scales, self.heights, self.starts))

    def peak(self, j):
        """The time of cycle j's own peak."""
        values = self.shapes[j](PEAK_GRID)
        return self.starts[j] + self.scales[j] * float(PEAK_GRID[int(np.argmax(values))])


def extremum(f, low, high, kind, steps=4000):
    """The time of f's extremum ("min" or "max") strictly inside [low, high]:
    the most extreme grid point that is a local extremum, refined on finer
    grids between its neighbours; None when f has none inside."""
    sign = 1.0 if kind == "max" else -1.0
    t = np.linspace(low, high, steps + 1)
    v = sign * f(t)
    inner = np.nonzero((v[1:-1] > v[:-2]) & (v[1:-1] >= v[2:]))[0] + 1
    if not len(inner):
        return None
    i = inner[np.argmax(v[inner])]
    for _ in range(4):
        t = np.linspace(t[i - 1], t[i + 1], 201)
        v = sign * f(t)
        i = min(max(int(np.argmax(v)), 1), len(t) - 2)
    return float(t[i])


def between_sides(curve, valley, least_side=0.1):
    """The extremum of a sum of three cycles between unequal sides, as a
    bump and a level over the window (half a window either side of it):
    (bump, level) with bump(u) the curve u after its extremum, peaking at 1
    at u = 0 and of height 1 on its higher side, and level(u) the curve's
    own level from 0 to 1; valley: the minimum between cycles 0 and 1, else
    the maximum of cycle 1 between its two minima.  None when the curve has
    no such extremum, when it is not the window's own, or when its lower
    side rises by less than least_side of its higher."""
    first = extremum(curve, curve.peak(0), curve.peak(1), "min")
    if valley:
        at = first
    else:
        second = extremum(curve, curve.peak(1), curve.peak(2), "min")
        at = None if first is None or second is None else extremum(curve, first, second, "max")
    if at is None:
        return None
    u = np.linspace(-0.5, 0.5, 1001)
    v = curve(at + u)
    top = v[500]
    before, after = np.max(np.abs(v[:501] - top)), np.max(np.abs(v[500:] - top))
    extreme = np.min(v) if valley else np.max(v)
    if extreme != top or min(before, after) < least_side * max(before, after):
        return None
    depth = max(before, after)
    sign = 1.0 if valley else -1.0
    highest = float(np.max(v))

    def bump(x):
        return 1.0 - sign * (curve(at + x) - top) / depth

    def level(x):
        return np.clip(curve(at + x) / highest, 0.0, 1.0)
    return bump, level


def level_noise(rng, level):
    """Unit noise whose spread grows as the square root of the level (0 to
    1), as a count's does, of rms 1 over the samples."""
    spread = np.sqrt(0.02 + level)
    return rng.standard_normal(len(level)) * spread / math.sqrt(np.mean(spread ** 2))
