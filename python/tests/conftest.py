"""Shared helpers of the module's tests: the programs under test, seeded
data files, and quer4-batch's result lines."""
import csv
import io
import os
import pathlib
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("QUER4_SOURCE", pathlib.Path(__file__).parents[2])).resolve()
BATCH = os.environ.get("QUER4_BATCH", "quer4-batch")


def run_batch(args, cwd=None):
    """quer4-batch's rows (as dicts, in the order given) and its exit status."""
    done = subprocess.run([BATCH, "--format", "tsv", *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, check=False)
    assert done.returncode in (0, 1), done.stderr
    rows = list(csv.DictReader(io.StringIO(done.stdout), delimiter="\t",
                               quoting=csv.QUOTE_NONE))
    return rows, done.returncode


def write_series(path, rng, n=None, start=0.0, centre=None):
    """A seeded noisy dip or peak, written with full double digits."""
    n = n if n is not None else int(rng.integers(5, 700))
    x = rng.random(n)
    centre = rng.random() if centre is None else centre
    sign = rng.choice([-1.0, 1.0])
    y = 2.0 - sign * np.exp(-0.5 * ((x - centre) / 0.15) ** 2) + 0.2 * rng.random(n)
    t = start + 10.0 * x
    with open(path, "w") as f:
        for ti, yi in zip(t, y):
            f.write(f"{ti!r} {yi!r}\n")
    return t, y


def f32(text):
    """The float32 a text of digits stands for (None for an empty field)."""
    return None if text == "" else np.float32(float(text))


def same_float(a, b):
    """Bit for bit, as float32."""
    if a is None or b is None:
        return a is None and b is None
    return np.float32(a).tobytes() == np.float32(b).tobytes()


@pytest.fixture
def seeded_files(tmp_path):
    rng = np.random.default_rng(20261222)
    paths = []
    for i in range(150):
        p = tmp_path / f"s{i:03d}.dat"
        write_series(p, rng)
        paths.append(p)
    return paths
