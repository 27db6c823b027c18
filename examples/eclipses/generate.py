#!/usr/bin/env python3
"""Writes a synthetic light curve of an eclipsing binary, as a satellite
survey such as TESS would record it, and the true times of its eclipses.

    python3 examples/eclipses/generate.py [--cadence S] [--sectors N] [--seed N] [OUTDIR]

With no options it writes the committed files, byte for byte (fixed seed,
fixed number formats):

  lightcurve.csv  time (barycentric Julian date), flux (relative), flux_err:
                  three sectors of about 27 days at a cadence of 200 s,
                  each with the 1-day gap of its data downlink in the
                  middle and a few short gaps where the pointing was
                  reset; a whole sector missing between the second and
                  the third.
  eclipses.csv    cycle, kind (primary, secondary), the true time of every
                  eclipse whose predicted time lies within the data, and
                  whether the data hold it whole: both contacts reached,
                  and no gap taking away half of the ingress or the egress.

The binary: period 1.93372 d, first primary at BJD 2459421.30115 (cycle 0).
Both eclipses are flat-bottomed trapezoids of the same duration: 0.14 d
from mid-ingress to mid-egress, each ingress 0.02 d; the primary 8 % deep,
the secondary (at phase 0.5) 3 %.  Their times wander from that ephemeris
by a light-travel-time orbit around a third body (amplitude 0.0025 d,
period 160 d), so that the O-C diagram shows a curve, and the white noise
is 0.002 of the flux.  The timing floor of one primary eclipse is then
(noise / depth) * sqrt(ingress * cadence / 2) = 1.2e-4 d (10 s).
"""
import argparse
import math
import os

import numpy as np

SEED = 20240611
T0 = 2459421.30115
PERIOD = 1.93372
DURATION = 0.14  # mid-ingress to mid-egress, days
INGRESS = 0.02  # days
DEPTHS = {"primary": 0.08, "secondary": 0.03}
PHASES = {"primary": 0.0, "secondary": 0.5}
LTT_AMPLITUDE = 0.0025  # days
LTT_PERIOD = 160.0  # days
NOISE = 0.002
SECTOR_DAYS = 27.4
FIRST_SECTOR_START = 2459420.0


def true_time(cycle, kind):
    """The true mid-eclipse time of a cycle: the ephemeris plus the wander."""
    t = T0 + (cycle + PHASES[kind]) * PERIOD
    return t + LTT_AMPLITUDE * math.sin(2 * math.pi * (t - T0) / LTT_PERIOD)


def trapezoid(dt, depth):
    """The drop of flux at dt from mid-eclipse."""
    x = np.abs(dt)
    half = DURATION / 2
    d = np.zeros_like(x)
    bottom = x <= half - INGRESS / 2
    edge = (x > half - INGRESS / 2) & (x < half + INGRESS / 2)
    d[bottom] = depth
    d[edge] = depth * (half + INGRESS / 2 - x[edge]) / INGRESS
    return d


def sample_times(cadence_days, sectors, rng):
    """The times of the samples: sectors 0, 1, then (for three or more)
    one sector missing before each further one."""
    starts = []
    k = 0
    for s in range(sectors):
        starts.append(FIRST_SECTOR_START + k * SECTOR_DAYS)
        k += 1 if s == 0 else 2
    times = []
    for start in starts:
        orbit = (SECTOR_DAYS - 1.0) / 2  # two orbits with the downlink between them
        for o in range(2):
            first = start + o * (orbit + 1.0) + 0.3 * rng.random()
            t = np.arange(first, start + o * (orbit + 1.0) + orbit, cadence_days)
            # Short gaps where the pointing was reset: 30 to 50 minutes
            # every 3.1 days or so.
            keep = np.ones(t.size, dtype=bool)
            reset = first + 1.5 + 3.1 * rng.random()
            while reset < t[-1]:
                keep &= ~((t >= reset) & (t < reset + (30 + 20 * rng.random()) / 1440))
                reset += 2.9 + 0.4 * rng.random()
            times.append(t[keep])
    return np.concatenate(times)


def whole(t, centre, cadence_days):
    """The data hold the eclipse whole: they reach both contacts (to within
    a cadence), and no gap takes away more than half of the ingress or of
    the egress.  A gap in the flat bottom leaves it whole: the sides time it."""
    half = (DURATION + INGRESS) / 2
    near = t[(t >= centre - half - 0.1) & (t <= centre + half + 0.1)]
    if near.size == 0 or near[0] > centre - half + cadence_days or near[-1] < centre + half - cadence_days:
        return False
    for side in (-1, 1):
        lo, hi = sorted((centre + side * (half - INGRESS), centre + side * half))
        for a, b in zip(near[:-1], near[1:]):
            if min(b, hi) - max(a, lo) > INGRESS / 2:
                return False
    return True


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--cadence", type=float, default=200.0, help="seconds (default 200)")
    ap.add_argument("--sectors", type=int, default=3, help="default 3")
    ap.add_argument("--seed", type=int, default=SEED, help=f"default {SEED}")
    ap.add_argument("outdir", nargs="?", default=here)
    args = ap.parse_args()
    rng = np.random.default_rng(args.seed)

    t = sample_times(args.cadence / 86400.0, args.sectors, rng)
    flux = np.ones(t.size)
    rows = []
    first_cycle = math.floor((t[0] - T0) / PERIOD)
    last_cycle = math.ceil((t[-1] - T0) / PERIOD)
    for cycle in range(first_cycle, last_cycle + 1):
        for kind in ("primary", "secondary"):
            centre = true_time(cycle, kind)
            near = np.abs(t - centre) < DURATION
            flux[near] -= trapezoid(t[near] - centre, DEPTHS[kind])
            predicted = T0 + (cycle + PHASES[kind]) * PERIOD
            if t[0] <= predicted <= t[-1]:
                rows.append((cycle, kind, centre, whole(t, centre, args.cadence / 86400.0)))
    flux += NOISE * rng.standard_normal(t.size)

    with open(os.path.join(args.outdir, "lightcurve.csv"), "w") as f:
        f.write("time,flux,flux_err\n")
        for ti, fi in zip(t, flux):
            f.write(f"{ti:.6f},{fi:.5f},{NOISE:.4f}\n")
    with open(os.path.join(args.outdir, "eclipses.csv"), "w") as f:
        f.write("cycle,kind,true_time,whole\n")
        for cycle, kind, centre, is_whole in rows:
            f.write(f"{cycle},{kind},{centre:.6f},{'yes' if is_whole else 'no'}\n")


if __name__ == "__main__":
    main()
