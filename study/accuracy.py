"""The accuracy study: quer4 against Kwee-van Woerden and a local parabola
on seeded synthetic series, the coverage of e(To) and of the timing error,
and the minima and maxima of the solar cycles.  Writes docs/accuracy.md and the data
of its picture; study/run draws the picture and runs this.

    PYTHONPATH=build/python /usr/bin/python3 study/accuracy.py PAGE PICTURE_DATA
"""

import collections
import itertools
import math
import statistics
import sys
import warnings

import numpy as np

import carter
import peers
import sunspots
import synth

try:
    import quer4
except ImportError:
    sys.exit("accuracy.py: the Python module quer4 is not on PYTHONPATH (build it; see study/run)")

# The study reads each result's own flags where it needs them; the summary
# warnings of estimate_many would only fill the terminal.
warnings.simplefilter("ignore", quer4.Quer4Warning)

KS = (0.2, 0.3, 0.4, 0.5, 0.7, 0.9)
TARGET_KS = (0.2, 0.3, 0.4, 0.5)
MAIN_K = 0.4
REPLICATES = 36
GROSS = 0.1  # a miss beyond this many window lengths is gross
THREADS = 2


def fit_available():
    """Whether this build of the module has the fitted estimate."""
    t = np.linspace(0.0, 1.0, 40)
    try:
        quer4.estimate(t, (t - 0.5) ** 2, extremum="min", method="fit")
    except TypeError:
        return False
    return True


FIT = fit_available()
# The estimators compared: the nets (the program's To), the fit when the
# module has it, and the two peers.
METHODS = ("nets", "fit", "KvW", "parabola") if FIT else ("nets", "KvW", "parabola")


def make_cases():
    cases = []
    for shape, noise, count, offset in itertools.product(synth.SHAPES, synth.NOISES, synth.COUNTS,
                                                          synth.OFFSETS):
        for rep in range(REPLICATES):
            t, y, truth = synth.make_series(shape, noise, count, offset, rep)
            cases.append(dict(shape=shape, noise=noise, count=count, offset=offset, t=t, y=y,
                              truth=truth, kind=synth.KINDS[shape]))
    return cases


def make_red_cases():
    cases = []
    for shape, noise, count in itertools.product(synth.SHAPES, synth.RED_NOISES, synth.RED_COUNTS):
        for rep in range(REPLICATES):
            t, y, truth = synth.make_red_series(shape, noise, count, rep)
            cases.append(dict(shape=shape, noise=noise, count=count, t=t, y=y, truth=truth,
                              kind=synth.KINDS[shape]))
    return cases


CARTER_KEYS = ("shape", "noise", "centring", "window", "cadence")


def make_carter_cases(rows, trend=0.0):
    """The rows' series; a row may name its cadence after the window."""
    cases = []
    for row in rows:
        shape, noise, centring, window, *cadence = row
        for rep in range(carter.REPLICATES):
            t, y, truth = carter.make_series(shape, noise, centring, window, rep, trend=trend,
                                             cadence=cadence[0] if cadence else carter.CADENCE)
            cases.append(dict(zip(CARTER_KEYS, row), t=t, y=y, truth=truth, kind="minimum"))
    return cases


def run_quer4(cases, k, extremum=None, timing_error=True, method="nets"):
    """(error, e(To), timing error) per case, None for a failure."""
    out = [None] * len(cases)
    groups = collections.defaultdict(list)
    for i, c in enumerate(cases):
        kind = extremum or ("min" if c["kind"] == "minimum" else "max")
        groups[kind].append(i)
    chosen = {} if method == "nets" else {"method": method}
    for kind, idx in sorted(groups.items()):
        series = [(cases[i]["t"].astype(np.float64), cases[i]["y"].astype(np.float64)) for i in idx]
        results = quer4.estimate_many(series, k=k, extremum=kind, timing_error=timing_error,
                                      threads=THREADS, **chosen)
        for i, r in zip(idx, results):
            if r.to is not None:
                te = r.timing_error if r.timing_error is not None else float("nan")
                out[i] = (r.to - cases[i]["truth"], r.e_to, te)
    return out


def run_peer(cases, method):
    out = []
    for c in cases:
        r = method(c["t"], c["y"], c["kind"])
        # The peers' own error stands in both columns of e(To) and timing error.
        out.append(None if r is None else (r[0] - c["truth"], r[1], r[1]))
    return out


def run_all(cases, k=MAIN_K):
    """Every method's results on the cases: the error column of each is 2."""
    out = {"nets": run_quer4(cases, k)}
    if FIT:
        out["fit"] = run_quer4(cases, k, method="fit")
    out["KvW"] = run_peer(cases, peers.kwee_van_woerden)
    out["parabola"] = run_peer(cases, peers.local_parabola)
    return out


class Summary:
    """Bias and rms error (gross misses left out), gross misses, failures."""

    def __init__(self, results, gross=GROSS):
        self.n = len(results)
        self.failures = sum(r is None for r in results)
        errors = np.array([r[0] for r in results if r is not None])
        gross = np.abs(errors) > gross
        self.gross = int(gross.sum())
        good = errors[~gross]
        self.bias = float(good.mean()) if len(good) else float("nan")
        self.rms = float(np.sqrt(np.mean(good ** 2))) if len(good) else float("nan")
        # Every series counted: a miss capped at the gross limit, a failure
        # as one, so that a method that fails on the hard series is not
        # measured on the easy ones alone.
        capped = np.minimum(np.abs(errors), GROSS)
        self.capped_rms = (float(np.sqrt((np.sum(capped ** 2) + self.failures * GROSS ** 2)
                                         / self.n)) if self.n else float("nan"))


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


SUNSPOT_SKIPPED = (
    "The sunspot part was skipped: `study/data/sunspot.month.csv` is not there, because R "
    "(`Rscript`) is not installed. With R installed, `study/run` exports R's "
    "`datasets::sunspot.month` through `study/export-sunspots.R` and this section holds the "
    "table.")


def sunspot_results(extremum="min"):
    """Every method on every window of the solar minima (or, with "max", of
    the maxima): a list of (cycle, truth, shift, {method: (To - truth, error)
    or None}), or None when the series was not exported."""
    series = sunspots.load()
    if series is None:
        return None
    windows = sunspots.windows(series) if extremum == "min" else sunspots.maxima_windows(series)
    kind = "minimum" if extremum == "min" else "maximum"
    out = []
    for cycle, centre, shifted in windows:
        for shift, times, values in shifted:
            by = {}
            for name in METHODS:
                if name in ("nets", "fit"):
                    chosen = {} if name == "nets" else {"method": name}
                    try:
                        r = quer4.estimate(np.array(times), np.array(values), k=MAIN_K,
                                           extremum=extremum, timing_error=True, **chosen)
                    except quer4.EstimateError:
                        r = None
                    by[name] = None if r is None else (r.to - centre, r.timing_error)
                else:
                    method = peers.kwee_van_woerden if name == "KvW" else peers.local_parabola
                    x = method(times, values, kind)
                    by[name] = None if x is None else (x[0] - centre, x[1])
            out.append((cycle, centre, shift, by))
    return out


def sunspot_part(out, results, extremum="min"):
    if results is None:
        if extremum == "min":
            print("accuracy.py: " + SUNSPOT_SKIPPED.replace("`", ""), file=sys.stderr)
        out.append(SUNSPOT_SKIPPED + "\n")
        return
    truth = "published" if extremum == "min" else "truth"
    rows = []
    misses = collections.defaultdict(list)
    ours = [m for m in METHODS if m in ("nets", "fit")]
    for cycle, centre, shift, by in results:
        cells = [str(cycle), sunspots.month_text(centre), f"{shift:+d}"]
        for name in METHODS:
            r = by[name]
            if r is not None:
                misses[(name, shift)].append(r[0])
            if name in ours:
                if r is None:
                    cells += ["failed", ""]
                else:
                    if abs(r[0]) <= r[1]:
                        misses[(name, shift, "covered")].append(r[0])
                    if abs(r[0]) <= 2.0 * r[1]:
                        misses[(name, shift, "covered twice")].append(r[0])
                    cells += [f"{r[0]:+.1f}", f"{r[1]:.1f}"]
            else:
                cells.append("failed" if r is None else f"{r[0]:+.1f}")
        rows.append(cells)
    if extremum == "min":
        half = sunspots.HALF_WINDOW
        out.append(f"Published months: {sunspots.SOURCE}. Windows of ±{half} months "
                   f"around each published minimum (shift 0) and shifted by ±{sunspots.SHIFT} "
                   f"months (the control); differences in months, k = {MAIN_K} with the minimum "
                   "sought.\n\n")
    else:
        half = sunspots.MAXIMUM_HALF_WINDOW
        out.append("No table is needed here: the truth is the month in which the series' own "
                   "13-month smoothed mean (the standard tapered one: the months 6 before and "
                   "after weigh a half) is highest between two of the published minima above. "
                   "R's series is the older version 1 of the sunspot number, so a month may "
                   f"differ from a published maximum. Windows of ±{half} months around each "
                   f"maximum (shift 0) and shifted by ±{sunspots.SHIFT} months; differences in "
                   f"months, k = {MAIN_K} with the maximum sought.\n\n")
    header = ["cycle", truth, "shift"]
    for name in ours:
        header += [f"{name} − {truth}", f"{name} timing error"]
    out.append(table(header + [f"KvW − {truth}", f"parabola − {truth}"], rows))
    out.append("\n")
    summary = []
    for name in METHODS:
        for shift in (0, -sunspots.SHIFT, sunspots.SHIFT):
            d = np.array(misses[(name, shift)])
            if len(d):
                summary.append([name, f"{shift:+d}", len(d), f"{d.mean():+.1f}",
                                f"{np.sqrt(np.mean(d ** 2)):.1f}"])
    out.append(table(["method", "shift", "windows", "mean difference", "rms difference"], summary))
    for name in ours:
        n = len(misses[(name, 0)])
        one, two = len(misses[(name, 0, "covered")]), len(misses[(name, 0, "covered twice")])
        every = sum(len(misses[(name, shift)]) for shift in (0, -sunspots.SHIFT, sunspots.SHIFT))
        every_one = sum(len(misses[(name, shift, "covered")])
                        for shift in (0, -sunspots.SHIFT, sunspots.SHIFT))
        every_two = sum(len(misses[(name, shift, "covered twice")])
                        for shift in (0, -sunspots.SHIFT, sunspots.SHIFT))
        out.append(f"\n{name}: {one} of {n} windows at shift 0 hold the {truth} month within one "
                   f"timing error and {two} within two; of all {every} windows, {every_one} and "
                   f"{every_two}.\n")


def calibrated_below(cases, share, quantile=0.68):
    """The chance that a class of `cases` cases holds fewer than `share` of
    them within an error that holds `quantile` of all misses."""
    need = math.ceil(share * cases)
    return sum(math.comb(cases, i) * quantile ** i * (1.0 - quantile) ** (cases - i)
               for i in range(need))


def class_coverage(cases, results, shape, keys):
    """Within-one coverage of each class (the values of `keys`) of a shape."""
    classes = collections.defaultdict(list)
    for c, r in zip(cases, results):
        if c["shape"] == shape:
            classes[tuple(c[k] for k in keys)].append(r)
    return {key: coverage(sel, 2) for key, sel in sorted(classes.items())}


def coverage_part(out, cases, by_method, q):
    coarse, fine = ("noise", "count"), ("noise", "count", "offset")
    n_coarse = REPLICATES * len(synth.OFFSETS)
    out.append(
        "The targets, for every shape: 68 % ± 7 % of the cases within one error, at least 93 % "
        f"within two, no class of noise × samples ({n_coarse} series) below 50 % within one, "
        f"and of the finer classes of noise × samples × offset ({REPLICATES} series) none below "
        f"40 % and few below 50 %: a perfectly calibrated error leaves a class of {REPLICATES} "
        f"below 50 % with chance {100 * calibrated_below(REPLICATES, 0.5):.1f} % and below "
        f"40 % with chance {100 * calibrated_below(REPLICATES, 0.4):.3f} %. Gross misses "
        "count as not covered; failures are left out; a NaN error covers nothing.\n\n")
    rows = []
    entries = [(name, MAIN_K if name in ("nets", "fit") else None, by_method[name])
               for name in METHODS]
    entries[1:1] = [("nets", k, q[k]) for k in TARGET_KS if k != MAIN_K]
    for name, k, res in entries:
        for shape in synth.SHAPES:
            sel = select(cases, res, shape=shape)
            one, two = coverage(sel, 2), coverage(sel, 2, 2.0)
            wide = class_coverage(cases, res, shape, coarse)
            worst_key = min(wide, key=lambda key: wide[key])
            classes = class_coverage(cases, res, shape, fine)
            below50 = sum(v < 0.5 for v in classes.values())
            below40 = sum(v < 0.4 for v in classes.values())
            met = abs(one - 0.68) <= 0.07 and two >= 0.93 and wide[worst_key] >= 0.5
            noise, count = worst_key
            rows.append([name, "" if k is None else k, shape, pct(one), pct(two),
                         f"{pct(wide[worst_key])} ({100 * noise:g} %, {count})",
                         f"{below50} / {below40} of {len(classes)}", "yes" if met else "no"])
    out.append(table(["method", "k", "shape", "within 1", "within 2",
                      "worst class (noise, samples)", "finer classes below 50 % / 40 %",
                      "targets met"], rows))
    for name, ks in (("nets", TARGET_KS),) + ((("fit", (MAIN_K,)),) if FIT else ()):
        runs = [q[k] if name == "nets" else by_method[name] for k in ks]
        results = [r for res in runs for r in res]
        classes = [v for res in runs for shape in synth.SHAPES
                   for v in class_coverage(cases, res, shape, fine).values()]
        out.append(f"\n{name}, k {', '.join(str(k) for k in ks)}, all shapes: "
                   f"{pct(coverage(results, 2))} within one error, "
                   f"{pct(coverage(results, 2, 2.0))} within two; of the {len(classes)} finer "
                   f"classes {sum(v < 0.5 for v in classes)} below 50 % (a calibrated error: "
                   f"{len(classes) * calibrated_below(REPLICATES, 0.5):.1f} expected) and "
                   f"{sum(v < 0.4 for v in classes)} below 40 %.\n")


def carter_table(out, rows, cases, res):
    """The rows' misses in floors and each method's coverage."""
    table_rows = []
    nans = collections.Counter()
    fails = collections.Counter()
    with_cadence = len(rows[0]) == len(CARTER_KEYS)
    for row_key in rows:
        want = dict(zip(CARTER_KEYS, row_key))
        shape, noise = want["shape"], want["noise"]
        floor = carter.floor(shape, noise, want.get("cadence", carter.CADENCE))
        count = len(next(c["t"] for c in cases if all(c[k] == v for k, v in want.items())))
        row = [shape, f"{noise:g}", want["centring"], want["window"]]
        if with_cadence:
            row.append(f"{want['cadence']:.2e}")
        row += [count, f"{floor:.2e}"]
        for name in METHODS:
            sel = select(cases, res[name], **want)
            s = Summary([None if r is None else (r[0] / floor,) + r[1:] for r in sel], math.inf)
            nans[name] += sum(r is not None and r[2] != r[2] for r in sel)
            fails[name] += s.failures
            row += [f"{s.rms:.2f}" if s.rms == s.rms else "–",
                    f"{pct(coverage(sel, 2))} / {pct(coverage(sel, 2, 2.0))}"]
        table_rows.append(row)
    header = (["shape", "noise", "truth", "window"] + (["cadence (d)"] if with_cadence else []) +
              ["samples", "floor (d)"])
    for name in METHODS:
        header += [f"{name} rms / floor", f"{name} within 1 / 2"]
    out.append(table(header, table_rows))
    out.append("\nEvery result counts in the rms here. Failures / NaN errors of "
               f"{len(cases)} series: " +
               ", ".join(f"{name} {fails[name]} / {nans[name]}" for name in METHODS) + ".\n")


def carter_rows_part(out, rows, text, trend=0.0):
    """The text, then the rows' table; every method's results and the cases."""
    cases = make_carter_cases(rows, trend)
    res = run_all(cases)
    out.append(text + "\n\n")
    carter_table(out, rows, cases, res)
    return res, cases


def carter_trend_part(out):
    carter_rows_part(
        out, carter.trend_rows(),
        f"The same eclipses, centred, on a trend of {carter.TREND:g} of their depth over the "
        f"window, rising or falling, as light curves under a changing airmass have them; "
        f"{carter.REPLICATES} series a row. The floor is the same.", carter.TREND)


def carter_cadence_part(out):
    carter_rows_part(
        out, carter.cadence_rows(),
        f"The same eclipses, centred, in the window twice as wide, sampled "
        f"{' and '.join(f'{round(carter.CADENCE / c)}' for c in carter.FINER)} times as densely: "
        f"the floor falls as the square root of the cadence, and a method that takes every "
        f"sample should fall with it. {carter.REPLICATES} series a row.")


def carter_part(out):
    return carter_rows_part(
        out, carter.rows(),
        f"The set-up of Carter et al. (2008, ApJ 689, 499), times in days: a trapezoid of "
        f"depth {carter.DEPTH} on a baseline of 1, duration {carter.DURATION} d from mid-ingress "
        f"to mid-egress, ingress {carter.INGRESSES['flat']} d (**flat**) or the whole duration "
        f"(**V**), a sample every {carter.CADENCE} d at a random phase, white noise of "
        f"{' and '.join(f'{x:g}' for x in carter.NOISES)}. The truth lies within half a "
        f"cadence of the window's centre (**centred**) or within ±0.1 of the duration of it "
        f"(**off-centre**); the window runs from first to last contact (**contacts**) or is "
        f"twice as wide (**twice**). The floor is σ = (noise / depth) · √(ingress · cadence / 2), "
        f"the least rms error any unbiased estimator reaches; misses are in units of it. "
        f"{carter.REPLICATES} series a row (`study/carter.py`, seed {carter.SEED}); nets and fit "
        f"at k = {MAIN_K}, the minimum sought.")


def red_part(out):
    cases = make_red_cases()
    res = run_all(cases)
    out.append(
        f"The three shapes with 1/f noise in place of white: noise whose power falls as 1/f "
        f"over the samples in time order, of {', '.join(f'{100 * x:g} %' for x in synth.RED_NOISES)} "
        f"of the depth (its standard deviation), the extremum in the middle, "
        f"{REPLICATES} series a row. Such noise wanders slowly: neighbouring samples share it, "
        f"so an error from the residuals alone is too small. rms in window lengths; within "
        f"one / two of each method's own error.\n\n")
    rows = []
    for shape, noise, count in itertools.product(synth.SHAPES, synth.RED_NOISES,
                                                 synth.RED_COUNTS):
        row = [shape, f"{100 * noise:g} %", count]
        for name in METHODS:
            sel = select(cases, res[name], shape=shape, noise=noise, count=count)
            s = Summary(sel)
            row += [num(s.rms), f"{pct(coverage(sel, 2))} / {pct(coverage(sel, 2, 2.0))}"]
        rows.append(row)
    header = ["shape", "noise", "samples"]
    for name in METHODS:
        header += [f"{name} rms", f"{name} within 1 / 2"]
    out.append(table(header, rows))
    rows = []
    for name in METHODS:
        row = [name]
        for shape in synth.SHAPES:
            sel = select(cases, res[name], shape=shape)
            row.append(f"{pct(coverage(sel, 2))} / {pct(coverage(sel, 2, 2.0))}")
        rows.append(row)
    out.append("\nAll red-noise rows of a shape, within one / two errors:\n\n")
    out.append(table(["method"] + list(synth.SHAPES), rows))
    return res, cases


def special_part(out):
    out.append(
        f"Classes of their own, where an error sized for the grid's shapes could miss, "
        f"{synth.SPECIAL_REPLICATES} series each (`study/synth.py`): the grid's peak at 3 % "
        "noise and 120 samples, k = 0.5; a flare whose top falls by 5 % from its maximum "
        "over 0.15 window lengths, so that a smoothed To lies on the top's middle; seasonal "
        "minima of 12 or 13 samples a period, as a monthly record gives. Noise in units of the "
        "depth or height; rms in window lengths.\n\n")
    rows = []
    for name, (kind, _, noise, count, even, k, _) in synth.SPECIAL.items():
        cases = []
        for rep in range(synth.SPECIAL_REPLICATES):
            t, y, truth = synth.make_special_series(name, rep)
            cases.append(dict(t=t, y=y, truth=truth, kind=kind))
        row = [name, f"{100 * noise:g} %", count, "even" if even else "uneven", k]
        res = run_all(cases, k)
        for method in METHODS:
            s = Summary(res[method], math.inf)
            row += [num(s.rms), f"{pct(coverage(res[method], 2))} / "
                    f"{pct(coverage(res[method], 2, 2.0))}"]
        rows.append(row)
    header = ["class", "noise", "samples", "times", "k"]
    for name in METHODS:
        header += [f"{name} rms", f"{name} within 1 / 2"]
    out.append(table(header, rows))


def unequal_part(out):
    out.append(
        "Extrema between unequal sides, as the cycles of an activity record have them "
        f"(`study/synth.py`, `study/cycles.py`), {synth.UNEQUAL_REPLICATES} series each: the "
        "minimum between a decaying cycle and the next rising one, and a cycle's maximum on "
        "the tails of its neighbours. Three successive cycles a (x³ / (exp(x²) − c)) "
        f"(Hathaway, Wilson & Reichmann 1994) of their own c, scale (about "
        f"{synth.UNEQUAL_SCALE:g} window lengths, a factor {synth.UNEQUAL_VARIATION:g} either "
        "way), height (a factor 2 either way) and overlap (each starts where the one before "
        "has decayed to 1–30 % of its peak); noise that grows as the square root of the "
        f"level, of {100 * synth.UNEQUAL_NOISE:g} % of the higher side's depth (rms); even "
        "samples; the truth is the noiseless curve's extremum, found numerically, within 0.1 "
        f"of the window's middle; k = {MAIN_K}. rms in window lengths.\n\n")
    rows = []
    for name, (valley, count) in synth.UNEQUAL.items():
        cases = []
        for rep in range(synth.UNEQUAL_REPLICATES):
            t, y, truth = synth.make_unequal_series(name, rep)
            cases.append(dict(t=t, y=y, truth=truth, kind="minimum" if valley else "maximum"))
        row = [name, count]
        res = run_all(cases)
        for method in METHODS:
            s = Summary(res[method], math.inf)
            row += [num(s.rms), f"{pct(coverage(res[method], 2))} / "
                    f"{pct(coverage(res[method], 2, 2.0))}"]
        rows.append(row)
    header = ["class", "samples"]
    for name in METHODS:
        header += [f"{name} rms", f"{name} within 1 / 2"]
    out.append(table(header, rows))


def advice_part(out, grid_cases, by_method, carter_res, carter_cases, solar, solar_maxima):
    """Each method's rms and coverage on each family, the method with the
    smallest rms, and the one to use: the smallest rms among those whose
    error holds 55 to 85 % of the misses within one.  The solar minima and
    maxima, when there, are families of real series: their misses are from
    the published month (the smoothed series' maximum), in months, over
    every window."""
    families = [(shape, grid_cases, by_method, dict(shape=shape)) for shape in synth.SHAPES]
    families += [(f"{shape} eclipse (Carter)", carter_cases, carter_res, dict(shape=shape))
                 for shape in carter.INGRESSES]
    rows = []
    for label, cases, res, want in families:
        row = [label]
        rms_of, covered = {}, {}
        for name in METHODS:
            sel = select(cases, res[name], **want)
            if label.endswith("(Carter)"):
                shape = want["shape"]
                scaled = [(r[0] / carter.floor(shape, c["noise"]),) + r[1:]
                          for c, r in zip(cases, res[name])
                          if r is not None and c["shape"] == shape]
                rms_of[name] = Summary(scaled, math.inf).rms
                row.append(f"{rms_of[name]:.2f} floors")
            else:
                rms_of[name] = Summary(sel).rms
                row.append(num(rms_of[name]))
            covered[name] = coverage(sel, 2)
            row[-1] += f", {pct(covered[name])}"
        ranked = sorted((m for m in METHODS if rms_of[m] == rms_of[m]), key=lambda m: rms_of[m])
        usable = [m for m in ranked if 0.55 <= covered[m] <= 0.85]
        rows.append(row + [ranked[0], usable[0] if usable else "–"])
    for label, results in (("solar-cycle minima (real)", solar),
                           ("solar-cycle maxima (real)", solar_maxima)):
        if results is None:
            continue
        row = [label]
        rms_of, covered = {}, {}
        for name in METHODS:
            misses = [by[name] for _, _, _, by in results if by[name] is not None]
            rms_of[name] = math.sqrt(sum(d * d for d, _ in misses) / len(misses))
            covered[name] = sum(abs(d) <= e for d, e in misses) / len(misses)
            row.append(f"{rms_of[name]:.1f} months, {pct(covered[name])}")
        ranked = sorted(METHODS, key=lambda m: rms_of[m])
        usable = [m for m in ranked if 0.55 <= covered[m] <= 0.85]
        rows.append(row + [ranked[0], usable[0] if usable else "–"])
    out.append(table(["family"] + [f"{name} rms, within 1" for name in METHODS] +
                     ["smallest rms", "use (smallest rms of an error within 55–85 %)"], rows))


def main():
    page, picture_data = sys.argv[1], sys.argv[2]
    cases = make_cases()
    q = {k: run_quer4(cases, k) for k in KS}
    auto = run_quer4(cases, MAIN_K, extremum="auto", timing_error=False)
    by_method = {"nets": q[MAIN_K]}
    if FIT:
        by_method["fit"] = run_quer4(cases, MAIN_K, method="fit")
    by_method["KvW"] = run_peer(cases, peers.kwee_van_woerden)
    by_method["parabola"] = run_peer(cases, peers.local_parabola)

    out = []
    out.append("# How accurate is quer4?\n\n")
    out.append("This page is written by `study/run`; do not edit it by hand. "
               f"It compares quer4's time of extremum To ({' and '.join(m for m in METHODS if m in ('nets', 'fit'))}) "
               "with two classic methods on seeded "
               "synthetic series whose true extremum is known, in the transit set-up of Carter "
               "et al. (2008) and with red noise, measures how often e(To) and "
               "each method's error cover the truth, and looks at the minima and maxima of the "
               "solar cycles.\n\n")
    out.append("**nets** is the program's To (the default, `method=\"nets\"`), whose timing error "
               "is read off calibrated nets ([timing-error.md](timing-error.md))")
    out.append("; **fit** is `method=\"fit\"`, the extremum of a least-squares model of the "
               "series' own shape.\n\n" if FIT else ". The fitted estimate (`method=\"fit\"`) "
               "is not in this build of the module, so it has no column.\n\n")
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
        f"**KvW**, Kwee and van Woerden (1956), folding the series about trial times on the "
        f"samples and half way between them, starting from the middle of the half-depth "
        f"crossings, and fitting a parabola to the sum of squared differences, with its classic "
        f"error; **parabola**, a "
        f"least-squares parabola over the samples within 0.1 window lengths of the lowest one, "
        f"with the standard error of its vertex. A miss of more than {GROSS} window lengths is "
        f"**gross**; bias and rms error leave gross misses and failures out.\n\n")

    out.append("## Which method for which shape\n\n")
    carter_out, red_out = [], []
    carter_res, carter_cases = carter_part(carter_out)
    red_part(red_out)
    out.append(f"The rms error (window lengths on the grid, at k = {MAIN_K}; floors in the "
               "Carter set-up; months from the published minimum or the smoothed maximum on "
               "the solar cycles, every window) and the share within one of the method's own error, on all "
               "series of each family; the tables below break them down.\n\n")
    solar = sunspot_results()
    solar_maxima = sunspot_results("max")
    advice_part(out, cases, by_method, carter_res, carter_cases, solar, solar_maxima)

    out.append(f"\n## Error against noise (k = {MAIN_K})\n\n")
    out.append("![rms error against noise for each method](accuracy.png)\n\n")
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
        f.write(f"# noise, rms error of each method; one block per shape\n# {' '.join(METHODS)}\n")
        f.write("\n".join(picture))
    header = ["shape", "noise"]
    for name in METHODS:
        header += [f"{name} bias", f"{name} rms", f"{name} gross/failed"]
    n_cond = len(synth.COUNTS) * len(synth.OFFSETS) * REPLICATES
    out.append(f"Each row: {n_cond} series (all sample counts and offsets).\n\n")
    out.append(table(header, rows))

    out.append(f"\n## Error against the number of samples (k = {MAIN_K})\n\n")
    rows = []
    wins = collections.Counter()
    fit_ratios = collections.defaultdict(list)
    for shape in synth.SHAPES:
        for count in synth.COUNTS:
            row = [shape, count]
            for name in METHODS:
                s = Summary(select(cases, by_method[name], shape=shape, count=count))
                row.append(num(s.rms))
            rows.append(row)
        for noise, count in itertools.product(synth.NOISES, synth.COUNTS):
            summaries = {name: Summary(select(cases, by_method[name], shape=shape, noise=noise,
                                              count=count)) for name in METHODS}
            rms = {name: summaries[name].rms for name in METHODS}
            best = min(METHODS, key=lambda m: (rms[m] if rms[m] == rms[m] else math.inf))
            wins[(shape, best)] += 1
            if FIT:
                others = min((rms[m] for m in METHODS if m != "fit" and rms[m] == rms[m]),
                             default=math.inf)
                capped = min(summaries[m].capped_rms for m in METHODS if m != "fit")
                fit_ratios[shape].append((rms["fit"] / others, noise, count,
                                          summaries["fit"].capped_rms / capped))
    out.append(table(["shape", "samples"] + [f"{name} rms" for name in METHODS], rows))
    out.append("\nConditions (noise × samples, 16 per shape) in which each method has the "
               "smallest rms error:\n\n")
    out.append(table(["shape"] + list(METHODS),
                     [[shape] + [wins[(shape, m)] for m in METHODS] for shape in synth.SHAPES]))
    if FIT:
        out.append("\nThe fit's rms error over the smallest of the other methods' in the same "
                   "condition (below 1: the fit is the best). Each method's rms leaves out its "
                   "own gross misses and failures, so a method that fails on the hard series of "
                   "a condition is measured on its easy ones; the last three columns count every "
                   f"series, a miss capped at {GROSS:g} and a failure as {GROSS:g}:\n\n")
        rows = []
        for shape in synth.SHAPES:
            ratios = sorted(fit_ratios[shape], reverse=True)
            worst, noise, count, _ = ratios[0]
            every = sorted(fit_ratios[shape], key=lambda r: r[3], reverse=True)
            rows.append([shape, f"{worst:.2f} ({100 * noise:g} %, {count})",
                         sum(1 for r in ratios if r[0] > 1.10), len(ratios),
                         f"{statistics.median(r[0] for r in ratios):.2f}",
                         f"{every[0][3]:.2f} ({100 * every[0][1]:g} %, {every[0][2]})",
                         sum(1 for r in every if r[3] > 1.10),
                         f"{statistics.median(r[3] for r in every):.2f}"])
        out.append(table(["shape", "worst (noise, samples)", "conditions above 1.10", "of",
                          "median", "every series: worst", "above 1.10", "median"], rows))

    out.append("\n## The nets against k\n\n")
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

    out.append("\n## Coverage of each method's error\n\n")
    coverage_part(out, cases, by_method, q)
    out.append("\nFor errors that follow a normal distribution, one standard deviation holds "
               "68 % of them. The nets' timing error was calibrated by `study/calibrate.py` "
               "and the fit's by `study/calibrate_fit.py`, each on other series (a broader "
               "family, other seeds), so these figures are measured on series they were not "
               "fitted on; see [timing-error.md](timing-error.md) and [fit.md](fit.md). "
               "The peers' errors are their classic ones.\n")

    out.append("\n## The transit set-up of Carter et al.\n\n")
    out += carter_out
    out.append("\n### On a trend\n\n")
    carter_trend_part(out)
    out.append("\n### At finer cadences\n\n")
    carter_cadence_part(out)
    out.append("\n## Red noise\n\n")
    out += red_out
    out.append("\n## Classes of their own\n\n")
    special_part(out)
    out.append("\n## Extrema between unequal sides\n\n")
    unequal_part(out)

    out.append("\n## The kind of extremum\n\n")
    out.append(f"With `extremum=\"auto\"` (the program's rule: a maximum is sought when the middle "
               f"of the window lies high), k = {MAIN_K}: gross misses and failures of the nets against the "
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
    sunspot_part(out, solar)
    out.append("\n## The maxima of the solar cycles\n\n")
    sunspot_part(out, solar_maxima, "max")

    with open(page, "w") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
