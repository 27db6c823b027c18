"""Calibrates the timing error: computes its features (through the Python
module) on many seeded synthetic series of known extremum, fits the small
nets that turn them into one standard deviation of To, and writes the nets
to src/core/timing_error_net.h.

    PYTHONPATH=build/python /usr/bin/python3 study/calibrate.py [SERIES]
    PYTHONPATH=build/python /usr/bin/python3 study/calibrate.py --check SERIES
    PYTHONPATH=build/python /usr/bin/python3 study/calibrate.py --blank

The second form checks the timing error the module has on fresh series of
the family, by shape.  The third writes nets of the public header's
timing_feature_count inputs that give a timing error of a tenth of the time
span, to build the module with when the number of features changes.

The calibration family is broader than the study's grid, reaching past it
on every side, and drawn from other seeds, so the study measures the timing
error on series it was not fitted on and never at the edge of what the nets
saw (SHAPES gives the shares): dips and peaks that are two half-Gaussians
of any widths (equal in 65 % of them), a fast-rise slow-decay pulse of any
rise and decay either way round, a trapezoid (an eclipse, flat-bottomed or
V-shaped, the window from contact to contact, wider, or cutting into the
ingress and egress), a flare whose top
falls off slowly, or a season (a cosine of about the window's period, 10
to 40 samples); noise from 0.5 % to 40 % of the depth, white or 1/f;
20 to 512 samples, uneven (uniform at random) or even (always for
trapezoids and seasons, at a random phase); the extremum anywhere in the
middle half of the window (within 0.1 of its middle for trapezoids and
seasons); k from 0.15 to 0.55.

The timing error is the mean of NETS small nets, fitted alike from other
seeds, so that no one fit's chance shape decides it.  Each has 39 inputs
(the features, standardized), two layers of 64 tanh units and one output,
the logarithm of the timing error over the time span.  Each is fitted to
the 68th percentile of log |To - truth| (the pinball loss, by Adam on
random batches of 2048); their mean is then shifted so that one timing
error holds exactly 68 % of the calibration misses.  With the same NumPy
the header comes out the same every time.
"""

import concurrent.futures
import math
import os
import shutil
import subprocess
import sys

# One BLAS thread per fit: the nets are fitted side by side in processes.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import warnings  # noqa: E402

import numpy as np  # noqa: E402

try:
    import quer4
except ImportError:
    sys.exit("calibrate.py: the Python module quer4 is not on PYTHONPATH (build it first)")
warnings.simplefilter("ignore", quer4.Quer4Warning)

SEED = 20261223
SERIES = 320000
# The share of the two-half-Gaussian shapes that are symmetric.
SYMMETRIC = 0.65
NETS = int(os.environ.get("QUER4_CALIBRATION_NETS", "8"))
HIDDEN = int(os.environ.get("QUER4_CALIBRATION_HIDDEN", "64"))
ITERATIONS = int(os.environ.get("QUER4_CALIBRATION_ITERATIONS", "30000"))
BATCH = 2048
QUANTILE = 0.68
HEADER = os.environ.get("QUER4_CALIBRATION_HEADER",
                        os.path.join(os.path.dirname(__file__), "..", "src", "core", "timing_error_net.h"))


def log_uniform(rng, low, high):
    return math.exp(rng.uniform(math.log(low), math.log(high)))


def pulse(rng):
    """A fast-rise slow-decay pulse of any rise and decay, either way round."""
    rise = log_uniform(rng, 0.003, 0.03)
    decay = log_uniform(rng, 0.1, 0.4)
    mirrored = rng.uniform() < 0.5

    def bump(u):
        s = (-u if mirrored else u) + math.sqrt(rise * decay)
        out = np.zeros_like(s)
        pos = s > 0.0
        out[pos] = np.exp(2.0 * math.sqrt(rise / decay) - rise / s[pos] - s[pos] / decay)
        return out
    return bump


def two_half_gaussians(rng):
    left = log_uniform(rng, 0.04, 0.2)
    right = left if rng.uniform() < SYMMETRIC else log_uniform(rng, 0.04, 0.2)

    def bump(u):
        return np.exp(-0.5 * (u / np.where(u < 0.0, left, right)) ** 2)
    return bump


def trapezoid(rng):
    """An eclipse or transit: flat-bottomed, or V-shaped when the ingress
    takes the whole duration; the window from contact to contact, wider, or
    narrower."""
    # First to last contact, in windows: past 1 the window cuts into the
    # ingress and egress, so that one from contact to contact is no edge.
    total = rng.uniform(0.3, 1.25)
    # From a contact to the bottom: half the total on a V.
    ingress = total * (0.5 if rng.uniform() < 0.25 else rng.uniform(0.03, 0.45))

    def bump(u):
        return np.clip((total / 2.0 - np.abs(u)) / ingress, 0.0, 1.0)
    return bump


def flat_top(rng):
    """A flare: a fast rise to the extremum, a top that falls off slowly
    (To tends to its middle), then a decay; either way round."""
    rise = log_uniform(rng, 0.005, 0.05)
    top = rng.uniform(0.05, 0.3)
    drop = log_uniform(rng, 0.02, 0.25)
    decay = log_uniform(rng, 0.05, 0.3)
    mirrored = rng.uniform() < 0.5

    def bump(u):
        v = -u if mirrored else u
        return np.where(v < 0.0, np.exp(-0.5 * (v / rise) ** 2),
                        np.where(v <= top, 1.0 - drop * v / top,
                                 (1.0 - drop) * np.exp(-0.5 * ((v - top) / decay) ** 2)))
    return bump


def season(rng):
    """A seasonal extremum: a cosine of a period about the window's length."""
    period = rng.uniform(0.7, 1.5)

    def bump(u):
        return 0.5 * (1.0 + np.cos(2.0 * math.pi * np.clip(u / period, -0.5, 0.5)))
    return bump


# The shapes and their shares.
SHAPES = ((two_half_gaussians, 0.45), (pulse, 0.25), (trapezoid, 0.15), (flat_top, 0.08),
          (season, 0.07))
# The share of series with 1/f noise in place of white.
RED = 0.15


def pink_noise(rng, count):
    f = np.fft.rfftfreq(count)
    amplitude = np.zeros_like(f)
    amplitude[1:] = 1.0 / np.sqrt(f[1:])
    x = np.fft.irfft(amplitude * (rng.standard_normal(len(f)) + 1j * rng.standard_normal(len(f))),
                     count)
    x -= x.mean()
    return x / x.std()


def make_series(rng):
    """Times, values (as float32), the true time of extremum, the kind, k."""
    kind = "min" if rng.uniform() < 0.5 else "max"
    truth = 0.5 + rng.uniform(-0.25, 0.25)
    shape = rng.choice(len(SHAPES), p=[share for _, share in SHAPES])
    maker = SHAPES[shape][0]
    bump = maker(rng)
    if maker is season:
        n = int(round(log_uniform(rng, 10, 40)))
        truth = 0.5 + rng.uniform(-0.1, 0.1)
    else:
        n = int(round(log_uniform(rng, 20, 512)))
    if maker is trapezoid:
        truth = 0.5 + rng.uniform(-0.1, 0.1)
    noise = log_uniform(rng, 0.005, 0.4)
    if maker is trapezoid or maker is season:
        # Even at a random phase, as a photometer's cadence or a monthly record.
        t = (np.arange(n) + rng.uniform()) / n
    elif rng.uniform() < 0.8:
        t = np.sort(rng.uniform(0.0, 1.0, n))
    else:
        t = (np.arange(n) + 0.5) / n
    y = bump(t - truth)
    if kind == "min":
        y = 1.0 - y
    red = rng.uniform() < RED
    if red:
        y = y + noise * pink_noise(rng, n)
    else:
        y = y + noise * rng.standard_normal(n)
    k = rng.uniform(0.15, 0.55)
    label = maker.__name__.replace("_", " ") + (", 1/f noise" if red else "")
    return t.astype(np.float32), y.astype(np.float32), truth, kind, float(np.float32(k)), label


def features_of(case):
    t, y, truth, kind, k, _ = case
    out = quer4._timing_features(t.astype(np.float64), y.astype(np.float64), k=k, extremum=kind)
    if out is None:
        return None
    to, span, features = out
    return features, math.log(abs(to - truth) / span + 1e-7)


def collect(count):
    rng = np.random.Generator(np.random.PCG64(SEED))
    cases = [make_series(rng) for _ in range(count)]
    threads = int(os.environ.get("QUER4_CALIBRATION_THREADS", str(os.cpu_count())))
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        results = [r for r in pool.map(features_of, cases, chunksize=64) if r is not None]
    x = np.array([r[0] for r in results], dtype=np.float64)
    y = np.array([r[1] for r in results], dtype=np.float64)
    return x, y


def standardization(x):
    mean = x.mean(axis=0)
    scale = x.std(axis=0)
    scale[scale == 0.0] = 1.0
    z = (x - mean) / scale
    return mean, scale, z.min(axis=0), z.max(axis=0)


def fit(job):
    """One net's parameters, fitted to the QUANTILE of y given the
    standardized features z."""
    z, y, seed = job
    rng = np.random.Generator(np.random.PCG64(seed))
    p = z.shape[1]
    params = [rng.normal(0.0, 1.0 / math.sqrt(p), (p, HIDDEN)), np.zeros(HIDDEN),
              rng.normal(0.0, 1.0 / math.sqrt(HIDDEN), (HIDDEN, HIDDEN)), np.zeros(HIDDEN),
              rng.normal(0.0, 1.0 / math.sqrt(HIDDEN), HIDDEN), np.array(np.quantile(y, QUANTILE))]
    first_moment = [np.zeros_like(q) for q in params]
    second_moment = [np.zeros_like(q) for q in params]
    for step in range(1, ITERATIONS + 1):
        rate = 3e-4 + 2.7e-3 * 0.5 * (1.0 + math.cos(math.pi * step / ITERATIONS))
        batch = rng.integers(0, len(y), BATCH)
        zb, yb = z[batch], y[batch]
        w1, b1, w2, b2, w3, b3 = params
        h1 = np.tanh(zb @ w1 + b1)
        h2 = np.tanh(h1 @ w2 + b2)
        out = h2 @ w3 + b3
        g = -np.where(yb > out, QUANTILE, QUANTILE - 1.0) / BATCH  # d loss / d out
        d2 = np.outer(g, w3) * (1.0 - h2 ** 2)
        d1 = (d2 @ w2.T) * (1.0 - h1 ** 2)
        grads = [zb.T @ d1, d1.sum(axis=0), h1.T @ d2, d2.sum(axis=0), h2.T @ g, np.array(g.sum())]
        for i, (q, dq) in enumerate(zip(params, grads)):
            first_moment[i] = 0.9 * first_moment[i] + 0.1 * dq
            second_moment[i] = 0.999 * second_moment[i] + 0.001 * dq * dq
            q -= rate * (first_moment[i] / (1.0 - 0.9 ** step)) / (
                np.sqrt(second_moment[i] / (1.0 - 0.999 ** step)) + 1e-8)
    return params


def fit_ensemble(x, y):
    """The standardization and the NETS nets, their mean shifted onto the
    QUANTILE of y."""
    mean, scale, low, high = standardization(x)
    z = (x - mean) / scale
    jobs = [(z, y, SEED + 1 + i) for i in range(NETS)]
    with concurrent.futures.ProcessPoolExecutor(NETS) as pool:
        nets = list(pool.map(fit, jobs))
    ensemble = (mean, scale, low, high, nets)
    shift = np.quantile(y - predict(x, ensemble), QUANTILE)
    for params in nets:
        params[5] = params[5] + shift
    return ensemble


def predict(x, ensemble):
    mean, scale, low, high, nets = ensemble
    z = np.clip((x - mean) / scale, low, high)
    return np.mean([np.tanh(np.tanh(z @ w1 + b1) @ w2 + b2) @ w3 + b3
                    for w1, b1, w2, b2, w3, b3 in nets], axis=0)


def floats(values):
    return ", ".join(repr(float(np.float32(v))) for v in np.ravel(values))


def braced(values, depth=0):
    """A nested std::array initializer: two braces a level (the array and
    its built-in array), one row of numbers a line."""
    values = np.asarray(values)
    if values.ndim == 1:
        return "{{" + floats(values) + "}}"
    indent = "\n" + "  " * (depth + 2)
    return "{{" + ",".join(indent + braced(v, depth + 1) for v in values) + "}}"


def write_header(ensemble, path, note):
    mean, scale, low, high, nets = ensemble
    w1, b1, w2, b2, w3, b3 = (np.array([params[i] for params in nets]) for i in range(6))
    text = f"""// The nets of the timing error, written by study/calibrate.py from
// {note}: do not edit by hand.  Inputs are standardized, held
// within what the calibration saw, and pass each net's two layers of tanh
// units; the mean of the nets' outputs is log(timing error / time span).
#pragma once

#include <array>

namespace quer4::detail::timing_net {{

inline constexpr int nets = {len(nets)};
inline constexpr int inputs = {len(mean)};
inline constexpr int hidden = {HIDDEN};

template <typename T, int n>
using Of = std::array<T, n>;

inline constexpr Of<float, inputs> input_mean = {braced(mean)};
inline constexpr Of<float, inputs> input_scale = {braced(scale)};
inline constexpr Of<float, inputs> input_low = {braced(low)};
inline constexpr Of<float, inputs> input_high = {braced(high)};

inline constexpr Of<Of<Of<float, hidden>, inputs>, nets> first_weight = {braced(w1)};
inline constexpr Of<Of<float, hidden>, nets> first_bias = {braced(b1)};
inline constexpr Of<Of<Of<float, hidden>, hidden>, nets> second_weight = {braced(w2)};
inline constexpr Of<Of<float, hidden>, nets> second_bias = {braced(b2)};
inline constexpr Of<Of<float, hidden>, nets> output_weight = {braced(w3)};
inline constexpr Of<float, nets> output_bias = {braced(b3)};

}}  // namespace quer4::detail::timing_net
"""
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    # In the repository's own format, as every other source.
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i", path], check=True)


def check(count):
    """The timing error the module has now, on `count` fresh series of the
    family (other seeds than the calibration's): within one and two, by
    shape and noise."""
    rng = np.random.Generator(np.random.PCG64(SEED + 1000))
    cases = [make_series(rng) for _ in range(count)]

    def covered(case):
        t, y, truth, kind, k, label = case
        try:
            r = quer4.estimate(t.astype(np.float64), y.astype(np.float64), k=k, extremum=kind,
                               timing_error=True)
        except quer4.EstimateError:
            return label, None
        if r.timing_error is None or not r.timing_error > 0.0:
            return label, None
        return label, abs(r.to - truth) / r.timing_error

    threads = int(os.environ.get("QUER4_CALIBRATION_THREADS", str(os.cpu_count())))
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        results = list(pool.map(covered, cases, chunksize=64))
    by_label = {}
    for label, ratio in results:
        if ratio is not None:
            by_label.setdefault(label, []).append(ratio)
    for label in sorted(by_label):
        ratio = np.array(by_label[label])
        print(f"{label}: {len(ratio)} series, {100 * np.mean(ratio <= 1):.0f} % within one, "
              f"{100 * np.mean(ratio <= 2):.0f} % within two")


def blank_ensemble(inputs):
    """Nets that give a tenth of the span whatever the inputs."""
    zero = [np.zeros((inputs, HIDDEN)), np.zeros(HIDDEN), np.zeros((HIDDEN, HIDDEN)),
            np.zeros(HIDDEN), np.zeros(HIDDEN), np.array(math.log(0.1))]
    return (np.zeros(inputs), np.ones(inputs), -np.ones(inputs), np.ones(inputs),
            [list(zero) for _ in range(NETS)])


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--blank":
        header = os.path.join(os.path.dirname(__file__), "..", "include", "quer4", "quer4.h")
        with open(header, encoding="utf-8") as f:
            inputs = int(f.read().split("timing_feature_count = ")[1].split(";")[0])
        write_header(blank_ensemble(inputs), HEADER, "no series (a tenth of the span)")
        return
    if len(sys.argv) > 2 and sys.argv[1] == "--check":
        check(int(sys.argv[2]))
        return
    count = int(sys.argv[1]) if len(sys.argv) > 1 else SERIES
    # Refitting (other HIDDEN, ITERATIONS) need not compute the features again.
    cache = os.environ.get("QUER4_CALIBRATION_FEATURES")
    if cache and os.path.exists(cache):
        saved = np.load(cache)
        x, y = saved["x"], saved["y"]
    else:
        x, y = collect(count)
        if cache:
            np.savez(cache, x=x, y=y)
    print(f"calibrate.py: {len(y)} of {count} series have features", file=sys.stderr)
    net = fit_ensemble(x, y)
    out = predict(x, net)
    within_one = np.mean(y <= out)
    within_two = np.mean(y <= out + math.log(2.0))
    print(f"calibrate.py: on the calibration series, {100 * within_one:.1f} % within one "
          f"timing error, {100 * within_two:.1f} % within two", file=sys.stderr)
    write_header(net, HEADER, f"{len(y)} series, seed {SEED}")
    print(f"calibrate.py: wrote {os.path.normpath(HEADER)}", file=sys.stderr)


if __name__ == "__main__":
    main()
