"""Calibrates the fit's timing error: fits it (through the Python module) to
many seeded synthetic series of known extremum, fits small nets that read
off the fit's features the factor its raw error is short or long by, and
writes them to src/core/fit_error_calibration.h.

    PYTHONPATH=build/python /usr/bin/python3 study/calibrate_fit.py [SERIES]
    PYTHONPATH=build/python /usr/bin/python3 study/calibrate_fit.py --check SERIES
    PYTHONPATH=build/python /usr/bin/python3 study/calibrate_fit.py --identity

The second form checks the timing error the module has on fresh series of
the family (other seeds), by shape, noise and sample count.  The third
writes a header whose factor is one, to build the module with when the
features change (their number is the public header's
fit_error_feature_count, their order FEATURES here).

The raw error is the fit's own: the centre's covariance, the time-averaging
factor, the spread of the other models' centres and the shift of a fit to
the extremum's core, combined.  Where the noise is white and the model
right it is already the right size; where a model is wrong in a way the
residuals show, or the noise wanders over the whole window, it is short.
The nets read that off the features (see src/core/fit_timing_error.h).
A linear map of them was tried first; it could not tell the classes apart
(a flare's falling top, or red noise, from an eclipse at the same
signal-to-noise), and widened the error everywhere to cover them.  NETS
nets, fitted alike from other seeds (study/calibrate.py's fit, the pinball
loss by Adam), each with two layers of HIDDEN tanh units, take the
standardized features to the 68th percentile of log |To - truth| - log(raw
error); their mean is then moved so that one error holds ONE of the
calibration's misses.

The family reaches past the study's grid, its transit set-up and its
classes on every side, from other seeds (the shapes and their shares are in
SHAPES): dips and peaks of two half-Gaussians of widths 0.03 to 0.25 of the
window (equal in half of them, at least 1.35 times apart in the others); the
fast-rise slow-decay pulse, the flare whose top falls off slowly and the
season of study/calibrate.py; a
trapezoid, flat-bottomed or V-shaped, from first to last contact over 0.3 to
1.15 of the window; noise from 0.3 % to 50 % of the depth (15 % for the
flares: a falling top shows only above the noise), white or (in 15 %, as
in study/calibrate.py's family) 1/f; 20 to 2000 samples (seasons 8 to 48),
uneven (uniform at random) or even (at a random phase; always for
trapezoids and seasons); the extremum within 0.3 of the window's middle
(0.12 for trapezoids and seasons); k from 0.15 to 0.6.  With the same NumPy the header comes out the
same every time.
"""

import concurrent.futures
import math
import os
import shutil
import subprocess
import sys
import warnings

# One BLAS thread per fit: the nets are fitted side by side in processes.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import calibrate  # noqa: E402

try:
    import quer4  # noqa: E402
except ImportError:
    sys.exit("calibrate_fit.py: the Python module quer4 is not on PYTHONPATH (build it first)")
warnings.simplefilter("ignore", quer4.Quer4Warning)

SEED = 20261224
SERIES = 120000
QUANTILE = 0.68
NETS = int(os.environ.get("QUER4_FIT_CALIBRATION_NETS", "4"))
HIDDEN = 32
ITERATIONS = int(os.environ.get("QUER4_FIT_CALIBRATION_ITERATIONS", "8000"))
# The share of the calibration's misses within one error: a little more
# than a normal's 68 %, so that two errors hold at least 93 % of them where
# the misses have longer tails than a normal's.
ONE = 0.70
HEADER = os.environ.get("QUER4_FIT_CALIBRATION_HEADER",
                        os.path.join(os.path.dirname(__file__), "..", "src", "core",
                                     "fit_error_calibration.h"))
FEATURES = ("log raw error", "log beta", "covariance share", "models share", "log samples",
            "log samples per deciding time", "log signal to noise", "lag-1 autocorrelation",
            "log long beta", "log core misfit", "log edge distance", "log width", "asymmetry",
            "flatness", "core tilt", "log detection", "smooth asymmetry gain",
            "kinked asymmetry gain", "slope gain", "trapezoid", "lopsided", "two_sided", "skewed",
            "pulse", "power")

log_uniform = calibrate.log_uniform


# The least asymmetry of an asymmetric pair, |log(right / left)|.  Milder
# pairs are ones the data seldom tell from a symmetric dip, yet the Gaussian
# fitted to them puts its centre beyond its error.  Independent widths put a
# quarter of the asymmetric pairs there, and the calibration widened every
# dip that looks symmetric to cover them, so that a symmetric dip's error
# held 78-80 % of its misses.  Dips are symmetric, as eclipses are, or
# plainly not; the family leaves the thin slice between out.
LEAST_ASYMMETRY = 0.3


def two_half_gaussians(rng):
    left = log_uniform(rng, 0.03, 0.25)
    right = left if rng.uniform() < 0.5 else log_uniform(rng, 0.03, 0.25)

    def bump(u):
        return np.exp(-0.5 * (u / np.where(u < 0.0, left, right)) ** 2)
    bump.left_out = 0.0 < abs(math.log(right / left)) < LEAST_ASYMMETRY
    return bump


def trapezoid(rng):
    """An eclipse or transit, flat-bottomed or V-shaped (a quarter), from
    first to last contact over 0.3 to 1.15 of the window."""
    total = rng.uniform(0.3, 1.15)
    ingress = total * (0.5 if rng.uniform() < 0.25 else rng.uniform(0.03, 0.45))

    def bump(u):
        return np.clip((total / 2.0 - np.abs(u)) / ingress, 0.0, 1.0)
    return bump


SHAPES = ((two_half_gaussians, 0.35), (calibrate.pulse, 0.2), (trapezoid, 0.25),
          (calibrate.flat_top, 0.1), (calibrate.season, 0.1))
RED = 0.15
EVEN = 0.25


def make_series(rng):
    """Times, values (float32), the true time of extremum, the kind, k and a
    label of shape, noise and samples; None for a shape the family leaves
    out."""
    kind = "min" if rng.uniform() < 0.5 else "max"
    maker = SHAPES[rng.choice(len(SHAPES), p=[share for _, share in SHAPES])][0]
    bump = maker(rng)
    regular = maker is trapezoid or maker is calibrate.season
    n = int(round(log_uniform(rng, 8, 48) if maker is calibrate.season
                  else log_uniform(rng, 20, 2000)))
    truth = 0.5 + (rng.uniform(-0.12, 0.12) if regular else rng.uniform(-0.3, 0.3))
    # A flare's falling top is a shape of its own only where the noise lets
    # it show: below 15 % of the height (five times the study's flares').
    noise = log_uniform(rng, 0.003, 0.15 if maker is calibrate.flat_top else 0.5)
    if regular or rng.uniform() < EVEN:
        t = (np.arange(n) + rng.uniform()) / n
    else:
        t = np.sort(rng.uniform(0.0, 1.0, n))
    y = bump(t - truth)
    if kind == "min":
        y = 1.0 - y
    red = rng.uniform() < RED
    y = y + noise * (calibrate.pink_noise(rng, n) if red else rng.standard_normal(n))
    k = float(np.float32(rng.uniform(0.15, 0.6)))
    label = (maker.__name__.replace("_", " ") + (", 1/f" if red else ""),
             "noise < 3 %" if noise < 0.03 else "noise < 15 %" if noise < 0.15 else "noise >= 15 %",
             "n < 60" if n < 60 else "n < 300" if n < 300 else "n >= 300")
    # Left out only once drawn in full, so that every other series is the
    # same draw as with the pair in.
    if getattr(bump, "left_out", False):
        return None
    return t.astype(np.float32), y.astype(np.float32), truth, kind, k, label


def measured(case):
    """(features, log raw error over span, log |miss| over span, timing
    error over span, label) of one series, or None without a fit."""
    t, y, truth, kind, k, label = case
    out = quer4._fit_error_features(t.astype(np.float64), y.astype(np.float64), k=k,
                                    extremum=kind)
    if out is None:
        return None
    to, error, span, raw, _, features = out
    miss = abs(to - truth) / span
    return features, math.log(raw / span), math.log(miss + 1e-9), error / span, label


def collect(count, seed):
    rng = np.random.Generator(np.random.PCG64(seed))
    cases = [c for c in (make_series(rng) for _ in range(count)) if c is not None]
    threads = int(os.environ.get("QUER4_CALIBRATION_THREADS", str(os.cpu_count())))
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        return [r for r in pool.map(measured, cases, chunksize=32) if r is not None]


def fit_net(job):
    """One net fitted to a quantile (calibrate.fit, the nets' own fit)."""
    z, y, seed, quantile = job
    calibrate.QUANTILE, calibrate.HIDDEN, calibrate.ITERATIONS = quantile, HIDDEN, ITERATIONS
    return calibrate.fit((z, y, seed))


class Map:
    """The standardization and the ensemble of nets."""

    def __init__(self, x, y):
        self.mean, self.scale, self.low, self.high = calibrate.standardization(x)
        z = self.standardized(x)
        jobs = [(z, y, SEED + 1 + i, QUANTILE) for i in range(NETS)]
        with concurrent.futures.ProcessPoolExecutor(min(len(jobs), os.cpu_count())) as pool:
            self.nets = list(pool.map(fit_net, jobs))
        # The ensemble's output moved so that one error holds ONE of the
        # calibration's misses.
        shift = np.quantile(y - self.output(z), ONE)
        for params in self.nets:
            params[5] = params[5] + shift
        # The factor's range: what the calibration series took, a little
        # widened, so that no series outside the family is scaled wildly.
        self.least, self.most = -math.inf, math.inf
        f = self.log_factor(x)
        self.least, self.most = np.quantile(f, 0.001) - 0.1, np.quantile(f, 0.999) + 0.1

    def standardized(self, x):
        return np.clip((x - self.mean) / self.scale, self.low, self.high)

    def output(self, z):
        return np.mean([np.tanh(np.tanh(z @ w1 + b1) @ w2 + b2) @ w3 + b3
                        for w1, b1, w2, b2, w3, b3 in self.nets], axis=0)

    def log_factor(self, x):
        return np.clip(self.output(self.standardized(x)), self.least, self.most)


def arrays(results):
    x = np.array([r[0] for r in results], dtype=np.float64)
    raw = np.array([r[1] for r in results])
    miss = np.array([r[2] for r in results])
    return x, raw, miss


def nets_text(nets):
    """The nets' parameters, one array each."""
    w1, b1, w2, b2, w3, b3 = (calibrate.braced(np.array([params[i] for params in nets]))
                              for i in range(6))
    return f"""inline constexpr Of<Of<Of<float, hidden>, inputs>, nets> first_weight = {w1};
inline constexpr Of<Of<float, hidden>, nets> first_bias = {b1};
inline constexpr Of<Of<Of<float, hidden>, hidden>, nets> second_weight = {w2};
inline constexpr Of<Of<float, hidden>, nets> second_bias = {b2};
inline constexpr Of<Of<float, hidden>, nets> output_weight = {w3};
inline constexpr Of<float, nets> output_bias = {b3};"""


class Identity:
    """A map whose factor is one: the header to build the module with when
    the features change, before they are calibrated again."""
    nets = 1

    def __init__(self, count):
        self.mean, self.scale = np.zeros(count), np.ones(count)
        self.low, self.high = np.zeros(count), np.zeros(count)
        net = [np.zeros((count, HIDDEN)), np.zeros(HIDDEN), np.zeros((HIDDEN, HIDDEN)),
               np.zeros(HIDDEN), np.zeros(HIDDEN), np.zeros(())]
        self.nets = [net]
        self.least = self.most = 0.0


def write_header(m, path, note):
    text = f"""// The calibration of the fit's timing error, written by
// study/calibrate_fit.py from {note}: do not edit by hand.
// The features are standardized (less input_mean, over input_scale) and
// held within [input_low, input_high], and pass each net's two layers of
// tanh units; the mean of the nets' outputs, held within
// [least_log_factor, most_log_factor], is the log of the factor on the raw
// error.
#pragma once

#include <array>

#include "quer4/quer4.h"

namespace quer4::detail::fit_calibration {{

inline constexpr int inputs = fit_error_feature_count;
static_assert(inputs == {len(m.mean)});
inline constexpr int nets = {len(m.nets)};
inline constexpr int hidden = {HIDDEN};

template <typename T, int n>
using Of = std::array<T, n>;

inline constexpr Of<float, inputs> input_mean = {calibrate.braced(m.mean)};
inline constexpr Of<float, inputs> input_scale = {calibrate.braced(m.scale)};
inline constexpr Of<float, inputs> input_low = {calibrate.braced(m.low)};
inline constexpr Of<float, inputs> input_high = {calibrate.braced(m.high)};

// Each fitted to the {round(100 * QUANTILE)}th percentile of log |miss| - log(raw error),
// their mean then moved so that one error holds {round(100 * ONE)} % of the misses.
{nets_text(m.nets)}

inline constexpr double least_log_factor = {float(m.least)!r};
inline constexpr double most_log_factor = {float(m.most)!r};

}}  // namespace quer4::detail::fit_calibration
"""
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i", path], check=True)


def report(ratio, labels, out=sys.stdout):
    """Within one and two, by each part of the label and by shape."""
    for part in range(3):
        groups = {}
        for r, label in zip(ratio, labels):
            groups.setdefault(label[part], []).append(r)
        for key in sorted(groups):
            r = np.array(groups[key])
            print(f"  {key}: {len(r)} series, {100 * np.mean(r <= 1):.0f} % within one, "
                  f"{100 * np.mean(r <= 2):.0f} % within two", file=out)
    classes = {}
    for r, label in zip(ratio, labels):
        classes.setdefault(label, []).append(r)
    low = [(np.mean(np.array(v) <= 1), k, len(v)) for k, v in classes.items() if len(v) >= 30]
    print(f"  classes of shape x noise x samples (>= 30 series) below 50 % within one: "
          f"{sum(c < 0.5 for c, _, _ in low)} of {len(low)}", file=out)
    for c, k, n in sorted(low)[:6]:
        print(f"    {' / '.join(k)}: {n} series, {100 * c:.0f} %", file=out)


def check(count):
    results = collect(count, SEED + 1000)
    ratio = [math.exp(r[2]) / r[3] for r in results]
    print(f"calibrate_fit.py --check: {len(results)} of {count} series have a fit; "
          f"{100 * np.mean(np.array(ratio) <= 1):.1f} % within one, "
          f"{100 * np.mean(np.array(ratio) <= 2):.1f} % within two")
    report(ratio, [r[4] for r in results])


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--check":
        check(int(sys.argv[2]))
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--identity":
        write_header(Identity(len(FEATURES)), HEADER, "no series (the factor is one)")
        return
    count = int(sys.argv[1]) if len(sys.argv) > 1 else SERIES
    # Refitting the map need not fit the series again.
    cache = os.environ.get("QUER4_FIT_CALIBRATION_FEATURES")
    if cache and os.path.exists(cache):
        saved = np.load(cache, allow_pickle=False)
        x, raw, miss = saved["x"], saved["raw"], saved["miss"]
    else:
        x, raw, miss = arrays(collect(count, SEED))
        if cache:
            np.savez(cache, x=x, raw=raw, miss=miss)
    y = miss - raw
    print(f"calibrate_fit.py: {len(y)} of {count} series have a fit; raw error: "
          f"{100 * np.mean(y <= 0):.1f} % within one, {100 * np.mean(y <= math.log(2)):.1f} % "
          "within two", file=sys.stderr)
    m = Map(x, y)
    f = m.log_factor(x)
    print(f"calibrate_fit.py: calibrated, {100 * np.mean(y <= f):.1f} % within one, "
          f"{100 * np.mean(y <= f + math.log(2.0)):.1f} % within two; factor "
          f"{math.exp(np.quantile(f, 0.05)):.2f} to {math.exp(np.quantile(f, 0.95)):.2f} "
          "(5th to 95th percentile)", file=sys.stderr)
    write_header(m, HEADER, f"{len(y)} series, seed {SEED}")
    print(f"calibrate_fit.py: wrote {os.path.normpath(HEADER)}", file=sys.stderr)


if __name__ == "__main__":
    main()
