"""The study's synthetic series: three shapes, noise levels, sample counts
and window offsets, each case drawn from its own seed.

Every window runs from time 0 to time 1, so errors are in window lengths.
The extremum lies at 0.5 + offset; its value is 0 for the dips (baseline 1)
and 1 for the peak (baseline 0), so the noise level is a fraction of the
depth or height.
"""

import math
import os

import numpy as np

import cycles

# QUER4_STUDY_SEED draws every series of the study from other seeds, to check
# its figures on series no one has looked at; the page is written from these.
SEED = int(os.environ.get("QUER4_STUDY_SEED", "20261222"))

SHAPES = ("symmetric dip", "asymmetric dip", "fast-rise slow-decay peak")
# Which kind of extremum each shape has.
KINDS = {"symmetric dip": "minimum", "asymmetric dip": "minimum",
         "fast-rise slow-decay peak": "maximum"}
NOISES = (0.01, 0.03, 0.10, 0.30)
COUNTS = (30, 60, 120, 400)
OFFSETS = (0.0, 0.1, 0.2)

# Widths in window lengths.
SYMMETRIC_WIDTH = 0.10
ASYMMETRIC_LEFT, ASYMMETRIC_RIGHT = 0.06, 0.16
# The peak is a pulse exp(-RISE / s - s / DECAY) with s the time since its
# start; its maximum lies sqrt(RISE * DECAY) after the start.
RISE, DECAY = 0.01, 0.20


def shape_values(shape, u):
    """Noiseless values at u = time - time of extremum."""
    u = np.asarray(u, dtype=np.float64)
    if shape == "symmetric dip":
        return 1.0 - np.exp(-0.5 * (u / SYMMETRIC_WIDTH) ** 2)
    if shape == "asymmetric dip":
        w = np.where(u < 0.0, ASYMMETRIC_LEFT, ASYMMETRIC_RIGHT)
        return 1.0 - np.exp(-0.5 * (u / w) ** 2)
    if shape == "fast-rise slow-decay peak":
        s = u + math.sqrt(RISE * DECAY)
        out = np.zeros_like(s)
        pos = s > 0.0
        out[pos] = np.exp(2.0 * math.sqrt(RISE / DECAY) - RISE / s[pos] - s[pos] / DECAY)
        return out
    raise ValueError(shape)


def case_seed(shape, noise, count, offset, replicate):
    """The seed sequence of one case: the same series at every k."""
    key = [SEED, SHAPES.index(shape), NOISES.index(noise) if noise in NOISES else int(noise * 1e6),
           count, int(round(offset * 1000)), replicate]
    return np.random.SeedSequence(key)


def make_series(shape, noise, count, offset, replicate):
    """Times (uneven: uniform at random over the window) and noisy values,
    as float32, and the true time of extremum."""
    rng = np.random.Generator(np.random.PCG64(case_seed(shape, noise, count, offset, replicate)))
    truth = 0.5 + offset
    t = np.sort(rng.uniform(0.0, 1.0, count))
    y = shape_values(shape, t - truth) + noise * rng.standard_normal(count)
    return t.astype(np.float32), y.astype(np.float32), truth


# The red-noise arm: noise whose power falls as 1/f over the samples in
# time order, at these levels and sample counts, the extremum in the middle.
RED_NOISES = (0.03, 0.10)
RED_COUNTS = (60, 120, 400)


def pink_noise(rng, count):
    """count values of 1/f noise of mean 0 and standard deviation 1."""
    f = np.fft.rfftfreq(count)
    amplitude = np.zeros_like(f)
    amplitude[1:] = 1.0 / np.sqrt(f[1:])
    spectrum = amplitude * (rng.standard_normal(len(f)) + 1j * rng.standard_normal(len(f)))
    x = np.fft.irfft(spectrum, count)
    x -= x.mean()
    return x / x.std()


def make_red_series(shape, noise, count, replicate):
    """As make_series, with 1/f noise and the extremum in the middle."""
    key = [SEED, 99, SHAPES.index(shape), int(round(noise * 1e6)), count, replicate]
    rng = np.random.Generator(np.random.PCG64(np.random.SeedSequence(key)))
    truth = 0.5
    t = np.sort(rng.uniform(0.0, 1.0, count))
    y = shape_values(shape, t - truth) + noise * pink_noise(rng, count)
    return t.astype(np.float32), y.astype(np.float32), truth


# Classes of their own, where an error sized for the grid's shapes could
# miss: each a shape, a noise, a sample count and k, 100 series.
def flare_values(u):
    """A flare: a rise of width 0.01 to the maximum at u = 0, a top that
    falls by 5 % over 0.15, then a decay of width 0.15."""
    u = np.asarray(u, dtype=np.float64)
    return np.where(u < 0.0, np.exp(-0.5 * (u / 0.01) ** 2),
                    np.where(u <= 0.15, 1.0 - 0.05 * u / 0.15,
                             0.95 * np.exp(-0.5 * ((u - 0.15) / 0.15) ** 2)))


def season_values(u):
    """A seasonal minimum: a cosine whose period is the window."""
    return 0.5 * (1.0 - np.cos(2.0 * math.pi * np.asarray(u, dtype=np.float64)))


# name: (kind, values at time - truth, noise, samples, even, k, truth)
SPECIAL = {
    "clean fast-rise slow-decay peak": ("maximum", lambda u: shape_values(SHAPES[2], u), 0.03,
                                        120, False, 0.5, 0.5),
    "flare with a falling top": ("maximum", flare_values, 0.03, 200, False, 0.4, 0.4),
    "seasonal minimum, 12 samples": ("minimum", season_values, 0.02, 12, True, 0.4, 0.5),
    "seasonal minimum, 13 samples": ("minimum", season_values, 0.02, 13, True, 0.4, 0.5),
}
SPECIAL_REPLICATES = 100


def make_special_series(name, replicate):
    kind, values, noise, count, even, k, centre = SPECIAL[name]
    key = [SEED, 77, list(SPECIAL).index(name), replicate]
    rng = np.random.Generator(np.random.PCG64(np.random.SeedSequence(key)))
    if even:
        t = (np.arange(count) + rng.uniform()) / count
        truth = centre + rng.uniform(-0.5, 0.5) / count
    else:
        t = np.sort(rng.uniform(0.0, 1.0, count))
        truth = centre
    y = values(t - truth) + noise * rng.standard_normal(count)
    return t.astype(np.float32), y.astype(np.float32), truth


# Extrema between unequal sides (study/cycles.py): the minimum between a
# decaying cycle and the next rising one, and a cycle's maximum on the tails
# of its neighbours; three successive cycles of Hathaway's shape of their own
# asymmetry, scale (about 0.4 window lengths, VARIATION either way), height
# and overlap; noise that grows with the level, as a count's does, of NOISE
# of the depth on the higher side; even samples; the truth is the noiseless
# curve's extremum, within 0.1 of the window's middle.
UNEQUAL = {
    "minimum between unequal cycles": (True, 97),
    "maximum on its neighbours' tails": (False, 73),
}
UNEQUAL_NOISE = 0.05
UNEQUAL_SCALE, UNEQUAL_VARIATION = 0.4, 1.3
UNEQUAL_REPLICATES = 200


def make_unequal_series(name, replicate):
    valley, count = UNEQUAL[name]
    key = [SEED, 78, list(UNEQUAL).index(name), replicate]
    rng = np.random.Generator(np.random.PCG64(np.random.SeedSequence(key)))

    def spread(low, high):
        return math.exp(rng.uniform(math.log(low), math.log(high)))
    drawn = None
    while drawn is None:
        curve = cycles.Cycles(
            [cycles.hathaway(rng.uniform(0.2, 0.8)) for _ in range(3)],
            [UNEQUAL_SCALE * spread(1 / UNEQUAL_VARIATION, UNEQUAL_VARIATION) for _ in range(3)],
            [spread(0.5, 2.0) for _ in range(3)], [spread(0.01, 0.3) for _ in range(2)])
        drawn = cycles.between_sides(curve, valley, least_side=0.2)
    bump, level = drawn
    t = (np.arange(count) + rng.uniform()) / count
    truth = 0.5 + rng.uniform(-0.1, 0.1)
    y = bump(t - truth)
    if valley:
        y = 1.0 - y
    y = y + UNEQUAL_NOISE * cycles.level_noise(rng, level(t - truth))
    return t.astype(np.float32), y.astype(np.float32), truth
