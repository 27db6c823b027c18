"""The accuracy study: quer4 against Kwee-van Woerden and a local parabola
on seeded synthetic series, the coverage of e(To) and of the timing error,
and the minima of the solar cycles.  Writes docs/accuracy.md and the data
of its picture; study/run draws the picture and runs this.

    PYTHONPATH=build/python /usr/bin/python3 study/accuracy.py PAGE PICTURE_DATA
"""

import collections
import itertools
import math
import sys

import numpy as np

import peers
import sunspots
import synth

try:
    import quer4
except ImportError:
    sys.exit("accuracy.py: the Python module quer4 is not on PYTHONPATH (build it; see study/run)")

KS = (0.2, 0.3, 0.4, 0.5, 0.7, 0.9)
TARGET_KS = (0.2, 0.3, 0.4, 0.5)
MAIN_K = 0.4
REPLICATES = 36
GROSS = 0.1  # a miss beyond this many window lengths is gross
METHODS = ("quer4", "KvW", "parabola")
THREADS = 2


def make_cases():
    cases = []
    for shape, noise, count, offset in itertools.product(synth.SHAPES, synth.NOISES, synth.COUNTS,
                                                          synth.OFFSETS):
        for rep in range(REPLICATES):
            t, y, truth = synth.make_series(shape, noise, count, offset, rep)
            cases.append(dict(shape=shape, noise=noise, count=count, offset=offset, t=t, y=y,
                              truth=truth))
    return cases


def run_quer4(cases, k, extremum=None, timing_error=True):
    """(error, e(To), timing error) per case, None for a failure."""
    out = [None] * len(cases)
    groups = collections.defaultdict(list)
    for i, c in enumerate(cases):
        kind = extremum or ("min" if synth.KINDS[c["shape"]] == "minimum" else "max")
        groups[kind].append(i)
    for kind, idx in sorted(groups.items()):
        series = [(cases[i]["t"].astype(np.float64), cases[i]["y"].astype(np.float64)) for i in idx]
        results = quer4.estimate_many(series, k=k, extremum=kind, timing_error=timing_error,
                                      threads=THREADS)
        for i, r in zip(idx, results):
            if r.to is not None:
                te = r.timing_error if r.timing_error is not None else float("nan")
                out[i] = (r.to - cases[i]["truth"], r.e_to, te)
    return out


def run_peer(cases, method):
    out = []
    for c in cases:
        r = method(c["t"], c["y"], synth.KINDS[c["shape"]])
        out.append(None if r is None else (r[0] - c["truth"], r[1]))
    return out


class Summary:
    """Bias and rms error (gross misses left out), gross misses, failures."""

    def __init__(self, results):
        self.n = len(results)
        self.failures = sum(r is None for r in results)
        errors = np.array([r[0] for r in results if r is not None])
        gross = np.abs(errors) > GROSS
        self.gross = int(gross.sum())
        good = errors[~gross]
        self.bias = float(good.mean()) if len(good) else float("nan")
        self.rms = float(np.sqrt(np.mean(good ** 2))) if len(good) else float("nan")


def coverage(results, column, factor=1.0):
    """Share of the cases with a result whose |error| <= factor * sigma."""
    pairs = [(abs(r[0]), r[column]) for r in results if r is not None]
    if not pairs:
        return float("nan")
    return sum(e <= factor * s for e, s in pairs if s == s) / len(pairs)


def pct(x):
    return "–" if x != x else f"{100.0 * x:.0f} %"


def num(x):
    return "–" if x != x else f"{x:.4f}"


def select(cases, results, **want):
    return [r for c, r in zip(cases, results) if all(c[k] == v for k, v in want.items())]


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(x) for x in row) + " |" for row in rows]
    return "\n".join(lines) + "\n"


def sunspot_part(out):
    series = sunspots.load()
    if series is None:
        msg = ("The sunspot part was skipped: `study/data/sunspot.month.csv` is not there, "
               "because R (`Rscript`) is not installed. With R installed, `study/run` exports "
               "R's `datasets::sunspot.month` through `study/export-sunspots.R` and this "
               "section holds the table.")
        print("accuracy.py: " + msg.replace("`", ""), file=sys.stderr)
        out.append(msg + "\n")
        return
    published = {cycle: (year, month) for cycle, year, month in sunspots.MINIMA}
    rows = []
    misses = collections.defaultdict(list)
    for cycle, centre, shifted in sunspots.windows(series):
        for shift, times, values in shifted:
            try:
                r = quer4.estimate(np.array(times), np.array(values), k=MAIN_K, extremum="min",
                                   timing_error=True)
            except quer4.EstimateError:
                r = None
            k_ = peers.kwee_van_woerden(times, values, "minimum")
            p_ = peers.local_parabola(times, values, "minimum")
            year, month = published[cycle]
            cells = [str(cycle), f"{year}-{month:02d}", f"{shift:+d}"]
            if r is None:
                cells += ["failed", "", ""]
            else:
                d = r.to - centre
                misses[("quer4", shift)].append(d)
                cells += [f"{d:+.1f}", f"{r.timing_error:.1f}", f"{r.e_to:.1f}"]
            for name, x in (("KvW", k_), ("parabola", p_)):
                if x is None:
                    cells.append("failed")
                else:
                    misses[(name, shift)].append(x[0] - centre)
                    cells.append(f"{x[0] - centre:+.1f}")
            rows.append(cells)
    out.append(f"Published months: {sunspots.SOURCE}. Windows of ±{sunspots.HALF_WINDOW} months "
               f"around each published minimum (shift 0) and shifted by ±{sunspots.SHIFT} months "
               f"(the control); differences in months, quer4 at k = {MAIN_K} with the minimum "
               "sought.\n\n")
    out.append(table(["cycle", "published", "shift", "quer4 − published", "timing error",
                      "e(To)", "KvW − published", "parabola − published"], rows))
    out.append("\n")
    summary = []
    for name in METHODS:
        for shift in (0, -sunspots.SHIFT, sunspots.SHIFT):
            d = np.array(misses[(name, shift)])
            if len(d):
                summary.append([name, f"{shift:+d}", len(d), f"{d.mean():+.1f}",
                                f"{np.sqrt(np.mean(d ** 2)):.1f}"])
    out.append(table(["method", "shift", "windows", "mean difference", "rms difference"], summary))


def main():
    page, picture_data = sys.argv[1], sys.argv[2]
    cases = make_cases()
    q = {k: run_quer4(cases, k) for k in KS}
    auto = run_quer4(cases, MAIN_K, extremum="auto", timing_error=False)
    kvw = run_peer(cases, peers.kwee_van_woerden)
    par = run_peer(cases, peers.local_parabola)
    by_method = {"quer4": q[MAIN_K], "KvW": kvw, "parabola": par}

    out = []
    out.append("# How accurate is quer4?\n\n")
    out.append("This page is written by `study/run`; do not edit it by hand. "
               "It compares quer4's time of extremum To with two classic methods on seeded "
               "synthetic series whose true extremum is known, measures how often e(To) and "
               "the timing error cover the truth, and looks at the minima of the solar cycles.\n\n")
    out.append("## The synthetic series\n\n")
    out.append(
        f"Each window runs from time 0 to 1, so every error below is in window lengths. Three "
        f"shapes: a symmetric dip (a Gaussian of width {synth.SYMMETRIC_WIDTH}), an asymmetric dip "
        f"(widths {synth.ASYMMETRIC_LEFT} before and {synth.ASYMMETRIC_RIGHT} after the minimum) "
        f"and a fast-rise slow-decay peak (exp(−{synth.RISE}/s − s/{synth.DECAY}), s the time since "
        f"its start), of depth or height 1; Gaussian noise of "
        f"{', '.join(f'{100 * x:g} %' for x in synth.NOISES)} of that; "
        f"{', '.join(str(n) for n in synth.COUNTS)} samples at times drawn uniformly at random "
        f"(uneven); the extremum at the middle of the window or moved "
        f"{', '.join(f'{x:g}' for x in synth.OFFSETS[1:])} window lengths towards its end. "
        f"{REPLICATES} series per condition, {len(cases)} in all, each from its own seed "
        f"(`study/synth.py`, seed {synth.SEED}); the same series serve every method and every k.\n\n"
        f"quer4 is given the kind of extremum (`extremum=\"min\"` or `\"max\"`), as the peers are; "
        f"what the automatic choice does is in [The kind of extremum](#the-kind-of-extremum). "
        f"The peers, written in `study/peers.py` from their published descriptions: "
        f"**KvW**, Kwee and van Woerden (1956), folding the series about trial times and fitting "
        f"a parabola to the sum of squared differences, with its classic error; **parabola**, a "
        f"least-squares parabola over the samples within 0.1 window lengths of the lowest one, "
        f"with the standard error of its vertex. A miss of more than {GROSS} window lengths is "
        f"**gross**; bias and rms error leave gross misses and failures out.\n\n")

    out.append(f"## Error against noise (k = {MAIN_K})\n\n")
    out.append("![rms error against noise for the three methods](accuracy.png)\n\n")
    rows = []
    picture = []
    for shape in synth.SHAPES:
        for noise in synth.NOISES:
            row = [shape, f"{100 * noise:g} %"]
            line = [f"{noise:g}"]
            for name in METHODS:
                s = Summary(select(cases, by_method[name], shape=shape, noise=noise))
                row += [num(s.bias), num(s.rms), f"{s.gross}/{s.failures}"]
                line.append(f"{s.rms:.6g}")
            rows.append(row)
            picture.append(" ".join(line))
        picture += ["", ""]
    with open(picture_data, "w") as f:
        f.write("# noise, rms error of quer4, KvW, parabola; one block per shape\n")
        f.write("\n".join(picture))
    header = ["shape", "noise"]
    for name in METHODS:
        header += [f"{name} bias", f"{name} rms", f"{name} gross/failed"]
    n_cond = len(synth.COUNTS) * len(synth.OFFSETS) * REPLICATES
    out.append(f"Each row: {n_cond} series (all sample counts and offsets).\n\n")
    out.append(table(header, rows))

    out.append("\n## Error against the number of samples (k = 0.4)\n\n")
    rows = []
    wins = collections.Counter()
    for shape in synth.SHAPES:
        for count in synth.COUNTS:
            row = [shape, count]
            for name in METHODS:
                s = Summary(select(cases, by_method[name], shape=shape, count=count))
                row.append(num(s.rms))
            rows.append(row)
        for noise, count in itertools.product(synth.NOISES, synth.COUNTS):
            rms = {name: Summary(select(cases, by_method[name], shape=shape, noise=noise,
                                        count=count)).rms for name in METHODS}
            best = min(METHODS, key=lambda m: (rms[m] if rms[m] == rms[m] else math.inf))
            wins[(shape, best)] += 1
    out.append(table(["shape", "samples", "quer4 rms", "KvW rms", "parabola rms"], rows))
    out.append("\nConditions (noise × samples, 16 per shape) in which each method has the "
               "smallest rms error:\n\n")
    out.append(table(["shape"] + list(METHODS),
                     [[shape] + [wins[(shape, m)] for m in METHODS] for shape in synth.SHAPES]))

    out.append("\n## quer4 against k\n\n")
    out.append("rms error (window lengths), gross misses and failures, and the share of cases "
               "with |To − truth| ≤ e(To) and ≤ the timing error.\n\n")
    rows = []
    for shape in synth.SHAPES:
        for k in KS:
            sel = select(cases, q[k], shape=shape)
            s = Summary(sel)
            rows.append([shape, k, num(s.rms), f"{s.gross}/{s.failures}", pct(coverage(sel, 1)),
                         pct(coverage(sel, 2))])
    out.append(table(["shape", "k", "rms", "gross/failed", "within e(To)", "within timing error"],
                     rows))

    out.append("\n## Coverage of the timing error\n\n")
    out.append("The targets, for every shape at k from 0.2 to 0.5: 68 % ± 7 % of the cases within "
               "one timing error, at least 93 % within two, and no class (shape × noise × "
               "samples) below 50 % within one. Gross misses count as not covered; failures are "
               "left out.\n\n")
    rows = []
    for shape in synth.SHAPES:
        for k in TARGET_KS:
            sel = select(cases, q[k], shape=shape)
            one, two = coverage(sel, 2), coverage(sel, 2, 2.0)
            classes = []
            for noise, count in itertools.product(synth.NOISES, synth.COUNTS):
                classes.append((coverage(select(cases, q[k], shape=shape, noise=noise,
                                                count=count), 2), noise, count))
            worst = min(classes)
            met = ("yes" if abs(one - 0.68) <= 0.07 and two >= 0.93 and worst[0] >= 0.5 else "no")
            ratio = np.median([abs(r[0]) / r[2] for r in sel if r is not None and r[2] > 0])
            rows.append([shape, k, pct(one), pct(two),
                         f"{pct(worst[0])} ({100 * worst[1]:g} %, {worst[2]})", f"{ratio:.2f}",
                         met])
    out.append(table(["shape", "k", "within 1", "within 2", "worst class (noise, samples)",
                      "median of miss / timing error", "targets met"], rows))
    out.append("\nFor errors that follow a normal distribution, one standard deviation holds "
               "68 % of them and the median of miss / standard deviation is 0.67: a larger "
               "median means the timing error is too small for that shape, a smaller one that "
               "it is too large. The timing error's nets were calibrated by `study/calibrate.py` "
               "on other series (a broader family, other seeds), so these figures are measured "
               "on series they were not fitted on; see [timing-error.md](timing-error.md) for "
               "its design.\n")
    sel = [r for k in TARGET_KS for r in q[k]]
    out.append(f"\nAll shapes, k 0.2 to 0.5: {pct(coverage(sel, 2))} within one timing error, "
               f"{pct(coverage(sel, 2, 2.0))} within two.\n\n")
    out.append("The errors of the peers, for comparison (share of the cases with a result within "
               "one and two of the method's own error):\n\n")
    rows = []
    for shape in synth.SHAPES:
        row = [shape]
        for res in (kvw, par):
            sel = select(cases, res, shape=shape)
            row += [pct(coverage(sel, 1)), pct(coverage(sel, 1, 2.0))]
        rows.append(row)
    out.append(table(["shape", "KvW within 1", "KvW within 2", "parabola within 1",
                      "parabola within 2"], rows))

    out.append("\n## The kind of extremum\n\n")
    out.append(f"With `extremum=\"auto\"` (the program's rule: a maximum is sought when the middle "
               f"of the window lies high), k = {MAIN_K}: gross misses and failures against the "
               f"offset of the extremum from the middle of the window, out of "
               f"{len(synth.NOISES) * len(synth.COUNTS) * REPLICATES} series each.\n\n")
    rows = []
    for shape in synth.SHAPES:
        row = [shape]
        for offset in synth.OFFSETS:
            s_auto = Summary(select(cases, auto, shape=shape, offset=offset))
            s_given = Summary(select(cases, q[MAIN_K], shape=shape, offset=offset))
            row += [f"{s_auto.gross}/{s_auto.failures}", f"{s_given.gross}/{s_given.failures}"]
        rows.append(row)
    header = ["shape"]
    for offset in synth.OFFSETS:
        header += [f"offset {offset:g}: auto", f"offset {offset:g}: given"]
    out.append(table(header, rows))

    out.append("\n## The minima of the solar cycles\n\n")
    sunspot_part(out)

    with open(page, "w") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
