"""Real data: the minima and maxima of the solar cycles in the monthly
sunspot number.

The series is R's datasets::sunspot.month, written to data/sunspot.month.csv
by export-sunspots.R (run by study/run when Rscript is there).  Each minimum
of the table below gets a window of +-48 months centred on its published
month, and, as a control, windows shifted by 18 months either way, in
which the extremum no longer lies in the middle.

The maxima need no table: the truth is the month in which the series'
own 13-month smoothed mean (the standard tapered one, the ends weighed a
half) is highest between two published minima.  Each gets a window of
+-36 months around it, and the same shifted controls.
"""

import csv
import os

# Months of the minima of the 13-month smoothed monthly sunspot number, as
# published by SILSO (World Data Center for the sunspot index, Royal
# Observatory of Belgium, "Cycle minima and maxima" table, sunspot number
# version 2), cycles 10 to 24 (the start of each cycle).  R's series is the
# older version 1 of the sunspot number, whose minima can fall a month or
# two away from these.
SOURCE = ("SILSO, World Data Center for the Sunspot Index, Royal Observatory of Belgium: "
          "table of solar cycle minima and maxima (13-month smoothed monthly sunspot number)")
MINIMA = (
    (10, 1855, 12), (11, 1867, 3), (12, 1878, 12), (13, 1890, 3), (14, 1902, 1),
    (15, 1913, 7), (16, 1923, 8), (17, 1933, 9), (18, 1944, 2), (19, 1954, 4),
    (20, 1964, 10), (21, 1976, 3), (22, 1986, 9), (23, 1996, 8), (24, 2008, 12),
)
HALF_WINDOW = 48  # months
MAXIMUM_HALF_WINDOW = 36  # months: a maximum is narrower than a minimum
SHIFT = 18  # months, for the control windows

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data", "sunspot.month.csv")


def month_index(year, month):
    """Months since January 1749, the first month of the series."""
    return (year - 1749) * 12 + (month - 1)


def load():
    """(month index, sunspot number) pairs, or None when not exported."""
    if not os.path.exists(DATA):
        return None
    rows = []
    with open(DATA, newline="") as f:
        for row in csv.DictReader(f):
            rows.append((float(row["time"]), float(row["sunspots"])))
    # R's time is the decimal year of the month's start: 1749.0, 1749.083...
    return [(round((year - 1749.0) * 12.0), value) for year, value in rows]


def shifted_windows(by_month, centres, half_window):
    """For each (cycle, centre month index): (cycle, centre, [(shift, times,
    values)]) with shifts 0, -SHIFT, +SHIFT, the windows that lie inside the
    series; a cycle without its unshifted window is left out."""
    first, last = min(by_month), max(by_month)
    out = []
    for cycle, centre in centres:
        shifted = []
        for shift in (0, -SHIFT, SHIFT):
            lo, hi = centre + shift - half_window, centre + shift + half_window
            if lo < first or hi > last:
                continue
            times = [float(m) for m in range(lo, hi + 1)]
            shifted.append((shift, times, [by_month[m] for m in range(lo, hi + 1)]))
        if shifted and shifted[0][0] == 0:
            out.append((cycle, centre, shifted))
    return out


def windows(series):
    """For each minimum of the table inside the series: (cycle, published
    month index, [(shift, times, values)]) with shifts 0, -SHIFT, +SHIFT."""
    centres = [(cycle, month_index(year, month)) for cycle, year, month in MINIMA]
    return shifted_windows(dict(series), centres, HALF_WINDOW)


def smoothed(by_month, month):
    """The tapered 13-month mean centred on `month`: the months 6 before and
    6 after weigh a half, the 11 between one; None near the series' ends."""
    if month - 6 not in by_month or month + 6 not in by_month:
        return None
    total = 0.5 * (by_month[month - 6] + by_month[month + 6])
    total += sum(by_month[m] for m in range(month - 5, month + 6))
    return total / 12.0


def maxima(series):
    """(cycle, month index) of each cycle's maximum of the smoothed series,
    the cycle lying between two minima of the table that the smoothed series
    covers; of months as high, the first."""
    by_month = dict(series)
    starts = [month_index(year, month) for _, year, month in MINIMA]
    out = []
    for (cycle, _, _), start, end in zip(MINIMA, starts, starts[1:]):
        values = [(smoothed(by_month, m), m) for m in range(start, end + 1)]
        if any(v is None for v, _ in values):
            continue
        best = max(v for v, _ in values)
        out.append((cycle, next(m for v, m in values if v == best)))
    return out


def maxima_windows(series):
    """As windows(), around each cycle's maximum of the smoothed series."""
    return shifted_windows(dict(series), maxima(series), MAXIMUM_HALF_WINDOW)


def month_text(index):
    """A month index as YYYY-MM."""
    return f"{1749 + index // 12}-{index % 12 + 1:02d}"
