"""The transit set-up of Carter et al. (2008, ApJ 689, 499): a trapezoid of
depth 0.1 on a baseline of 1, duration 0.10 d from mid-ingress to
mid-egress, an ingress of 0.02 d (flat-bottomed) or of the whole duration
(V-shaped), evenly sampled every 0.0024 d with white noise.  Its timing
floor is sigma = (noise / depth) * sqrt(ingress * cadence / 2).

Rows: both shapes, two noises, the truth within half a cadence of the
window's centre or within +-0.1 of the duration of it, and a window from
first to last contact or one twice as wide.  Times are in days.  The same
eclipses on a trend (trend_rows()), as light curves under a changing
airmass have them: a linear slope of TREND depths over the window, up or
down, the truth centred.  And the same eclipses sampled more densely
(cadence_rows()), as the fit, which takes every sample, should then reach
the smaller floor: the window twice as wide, the truth centred.
"""

import itertools
import math
import os

import numpy as np

SEED = int(os.environ.get("QUER4_STUDY_SEED", "20081101"))
DEPTH = 0.1
DURATION = 0.10
CADENCE = 0.0024
INGRESSES = {"flat": 0.02, "V": DURATION}
NOISES = (0.005, 0.02)
CENTRINGS = ("centred", "off-centre")
WINDOWS = ("contacts", "twice")
# 400 series a row: from 100 a row a share within one error is only known to
# about 5 points, and a perfectly calibrated error would miss a row's targets
# (61-75 % within one, 93 % within two) in one row of four; from 400 a row to
# about 2.3 points, and in one row of a hundred.
REPLICATES = 400
TREND = 0.5
# Cadences a quarter and a sixteenth of CADENCE: up to 2,700 samples a window.
FINER = (CADENCE / 4.0, CADENCE / 16.0)


def floor(shape, noise, cadence=CADENCE):
    return noise / DEPTH * math.sqrt(INGRESSES[shape] * cadence / 2.0)


def trapezoid(u, ingress):
    """Flux at u = time - mid-transit: 1 outside, 1 - DEPTH on the bottom,
    linear over an ingress centred on +-DURATION / 2."""
    a = np.abs(np.asarray(u, dtype=np.float64))
    edge = (a - (DURATION / 2.0 - ingress / 2.0)) / ingress  # 0 at second contact, 1 at first
    return 1.0 - DEPTH * (1.0 - np.clip(edge, 0.0, 1.0))


def rows():
    return list(itertools.product(INGRESSES, NOISES, CENTRINGS, WINDOWS))


def trend_rows():
    return list(itertools.product(INGRESSES, NOISES, ("centred",), WINDOWS))


def cadence_rows():
    return list(itertools.product(INGRESSES, NOISES, ("centred",), ("twice",), FINER))


def make_series(shape, noise, centring, window, replicate, seed=SEED, trend=0.0,
                cadence=CADENCE):
    """Times and fluxes (float32) and the true mid-transit time; the window
    is centred on time 0.5 d.  With a trend (in depths over the window) the
    flux also rises or falls linearly by that much; every other draw is the
    same.  Another cadence draws series of its own."""
    key = [seed, list(INGRESSES).index(shape), NOISES.index(noise), CENTRINGS.index(centring),
           WINDOWS.index(window), replicate]
    if cadence != CADENCE:
        key.append(round(CADENCE / cadence))
    rng = np.random.Generator(np.random.PCG64(np.random.SeedSequence(key)))
    ingress = INGRESSES[shape]
    width = (DURATION + ingress) * (1.0 if window == "contacts" else 2.0)
    count = int(round(width / cadence)) + 1
    t = 0.5 - width / 2.0 + cadence * np.arange(count)
    # The samples fall anywhere with respect to the cadence.
    t = t + cadence * (rng.uniform() - 0.5)
    spread = cadence / 2.0 if centring == "centred" else 0.1 * DURATION
    truth = 0.5 + rng.uniform(-spread, spread)
    y = trapezoid(t - truth, ingress) + noise * rng.standard_normal(count)
    if trend:
        sign = 1.0 if rng.uniform() < 0.5 else -1.0
        y = y + sign * trend * DEPTH * (t - 0.5) / width
    return t.astype(np.float32), y.astype(np.float32), float(truth)
