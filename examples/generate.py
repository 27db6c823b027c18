#!/usr/bin/env python3
"""Writes the example series of quer4 and their answers files.

    cd examples && python3 generate.py

The committed .dat and .answers files are what users run; this script only
shows how they were made and makes them again, byte for byte (fixed seed,
fixed number formats).  Each series is a known curve plus Gaussian noise,
sampled at random times, so that the program's To can be compared with the
time the curve was built around.

  dip.dat     75 samples of a light-curve minimum: relative flux against
              time in days; the curve is lowest at t = 0.1432.
  peak.dat    140 samples of an afternoon temperature maximum: degrees
              Celsius against the hour of the day; highest at t = 14.60.
              More than 100 samples, so the grid has its full 100 points.
  uneven.dat  40 samples of a brightness minimum in magnitudes against
              days, taken on scattered nights, two readings sharing one
              time on some of them, written with commas, tabs, exponents
              and blank lines between the nights; lowest at t = 5.30.
              Fewer than 50 samples, so the grid has its least 50 points.
"""
import math
import random

MEMORY_K = "0.4"


def write_answers(stem):
    # The four typed answers: input data file, output data file,
    # recognized-signal file, memory parameter.
    with open(stem + ".answers", "w", newline="\n") as f:
        f.write(f"{stem}.dat\n{stem}.out\n{stem}.sig\n{MEMORY_K}\n")


def dip(rng):
    t0, width = 0.1432, 0.045
    samples = []
    for _ in range(75):
        t = rng.uniform(0.0, 0.30)
        flux = 1.0 - 0.32 * math.exp(-0.5 * ((t - t0) / width) ** 2)
        samples.append((t, flux + rng.gauss(0.0, 0.012)))
    samples.sort()
    with open("dip.dat", "w", newline="\n") as f:
        for t, y in samples:
            f.write(f"{t:.5f} {y:.4f}\n")


def peak(rng):
    t0 = 14.60
    samples = []
    for _ in range(140):
        t = rng.uniform(6.0, 23.0)
        temp = 17.5 + 9.0 * math.cos((t - t0) * math.pi / 18.0) ** 3
        samples.append((t, temp + rng.gauss(0.0, 0.7)))
    samples.sort()
    with open("peak.dat", "w", newline="\n") as f:
        for t, y in samples:
            f.write(f"{t:7.3f}  {y:6.2f}\n")


def uneven(rng):
    t0 = 5.30
    nights = [(0.35, 4), (1.42, 4), (3.38, 5), (4.61, 4), (5.27, 5),
              (6.40, 4), (8.33, 4), (9.55, 3)]
    lines = []
    for start, count in nights:
        night = []
        for _ in range(count):
            t = round(start + rng.uniform(0.0, 0.25), 4)
            night.append(t)
            if rng.random() < 0.3:
                night.append(t)  # a second reading at the same time
        night.sort()
        for t in night:
            mag = 11.85 - 0.9 * math.cos((t - t0) * math.pi / 12.0)
            y = mag + rng.gauss(0.0, 0.05)
            form = rng.random()
            if form < 0.55:
                lines.append(f"{t:.4f},{y:.3f}")
            elif form < 0.8:
                lines.append(f"{t:.4f}\t{y:.3f}")
            else:
                lines.append(f"{t:.4E}, {y:.4E}")
        lines.append("")  # a blank line between the nights
    with open("uneven.dat", "w", newline="\n") as f:
        f.write("\n".join(lines))


def main():
    rng = random.Random(20260101)
    dip(rng)
    peak(rng)
    uneven(rng)
    for stem in ("dip", "peak", "uneven"):
        write_answers(stem)


if __name__ == "__main__":
    main()
