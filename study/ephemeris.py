"""The ephemeris mode on synthetic light curves of an eclipsing binary with
a known truth: examples/eclipses/generate.py with its own seed (the
committed example) and nine more.

    PYTHONPATH=build/python /usr/bin/python3 study/ephemeris.py

For each light curve and each kind of eclipse (primaries, and secondaries at
phase 0.5), quer4.extrema(method="fit", timing_error=True) with the default
window: the rows against the predicted eclipses, the gap statuses against
the eclipses the data hold whole, the rms miss against the true times in
units of one eclipse's timing floor, and the share of misses within one and
two timing errors.
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

import quer4

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATE = os.path.join(HERE, "..", "examples", "eclipses", "generate.py")
sys.path.insert(0, os.path.dirname(GENERATE))
import generate  # noqa: E402  (the binary's parameters)

SEEDS = [generate.SEED] + list(range(1, 10))
PHASES = {"primary": 0.0, "secondary": 0.5}


def floor(kind, cadence_days):
    return (generate.NOISE / generate.DEPTHS[kind]) * math.sqrt(generate.INGRESS * cadence_days / 2)


def one(seed, work, cadence=200.0):
    subprocess.run([sys.executable, GENERATE, "--seed", str(seed), "--cadence", str(cadence), work],
                   check=True)
    t, y, e = np.loadtxt(os.path.join(work, "lightcurve.csv"), delimiter=",", skiprows=1).T
    truth = {}
    with open(os.path.join(work, "eclipses.csv")) as f:
        next(f)
        for line in f:
            cycle, kind, time, whole = line.strip().split(",")
            truth[(int(cycle), kind)] = (float(time), whole == "yes")
    rows = []
    for kind, phase in PHASES.items():
        cycles = quer4.extrema(t, y, t0=generate.T0, period=generate.PERIOD, phase=phase,
                               method="fit", timing_error=True, errors=e)
        expected = sorted(c for c, k in truth if k == kind)
        misses, errors, wrong_status = [], [], 0
        for c in cycles:
            time, whole = truth[(c.cycle, kind)]
            wrong_status += (c.status == "ok") != whole
            if c.status == "ok":
                misses.append(c.to - time)
                errors.append(c.timing_error)
        misses, errors = np.array(misses), np.array(errors)
        rows.append(dict(seed=seed, kind=kind, rows=len(cycles),
                         predicted=len(expected), same_cycles=[c.cycle for c in cycles] == expected,
                         ok=len(misses), wrong_status=wrong_status,
                         rms_floor=float(np.sqrt(np.mean(misses ** 2)) / floor(kind, cadence / 86400)),
                         within1=float(np.mean(np.abs(misses) <= errors)),
                         within2=float(np.mean(np.abs(misses) <= 2 * errors)),
                         misses=misses, errors=errors, window=cycles[0].window))
    return rows


def main():
    import warnings
    warnings.simplefilter("ignore", quer4.Quer4Warning)
    all_rows = []
    with tempfile.TemporaryDirectory() as work:
        for seed in SEEDS:
            all_rows += one(seed, work)
    print("| seed | eclipse | rows / predicted | timed | status wrong | window (d) | "
          "rms / floor | within 1 σ | within 2 σ |")
    print("|---|---|---|---|---|---|---|---|---|")
    for r in all_rows:
        print(f"| {r['seed']} | {r['kind']} | {r['rows']} / {r['predicted']}"
              f"{'' if r['same_cycles'] else ' (other cycles!)'} | {r['ok']} | "
              f"{r['wrong_status']} | {r['window']:.3f} | {r['rms_floor']:.2f} | "
              f"{100 * r['within1']:.0f} % | {100 * r['within2']:.0f} % |")
    for kind in PHASES:
        rs = [r for r in all_rows if r["kind"] == kind]
        m = np.concatenate([r["misses"] for r in rs])
        e = np.concatenate([r["errors"] for r in rs])
        print(f"\nall {kind} eclipses: {m.size} timed; rms / floor "
              f"{np.sqrt(np.mean(m ** 2)) / floor(kind, 200 / 86400):.2f}; "
              f"within 1 σ {100 * np.mean(np.abs(m) <= e):.1f} %, "
              f"within 2 σ {100 * np.mean(np.abs(m) <= 2 * e):.1f} %")


if __name__ == "__main__":
    main()
