"""The Dask example of docs/python.md, run as written on a small local cluster in a
directory of data files, gives quer4-batch's results."""
import os
import pathlib
import subprocess
import sys

import numpy as np

from conftest import SOURCE, f32, run_batch, same_float, write_series

HEADING = "### Many files with Dask"


def readme_example():
    """The first code block (indented by four blanks) after the heading."""
    lines = (SOURCE / "docs" / "python.md").read_text().splitlines()
    start = lines.index(HEADING)
    block = []
    for line in lines[start + 1:]:
        if line.startswith("    ") or (block and line == ""):
            block.append(line[4:])
        elif block:
            break
    assert "LocalCluster" in "\n".join(block) and "dask.bag" in "\n".join(block)
    return "\n".join(block).rstrip() + "\n"


def test_the_readme_example_gives_the_batch_results(tmp_path):
    rng = np.random.default_rng(11)
    for i in range(40):
        write_series(tmp_path / f"s{i:02d}.dat", rng)
    for example in (SOURCE / "examples").glob("*.dat"):
        (tmp_path / example.name).write_bytes(example.read_bytes())
    (tmp_path / "refused.dat").write_text("1 2\n1.5+3 0.7\n")
    (tmp_path / "rising.dat").write_text("1 1\n2 2\n3 3\n4 4\n")
    (tmp_path / "example.py").write_text(readme_example())

    env = {k: v for k, v in os.environ.items() if k != "DASK_SCHEDULER_ADDRESS"}  # a local cluster
    done = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, env=env,
                          capture_output=True, text=True, timeout=240, check=False)
    assert done.returncode == 0, done.stderr
    printed = [line.split("\t") for line in done.stdout.splitlines()]
    names = sorted(p.name for p in tmp_path.glob("*.dat"))
    assert [p[0] for p in printed] == [str(tmp_path / name) for name in names]
    printed = [[pathlib.Path(p[0]).name] + p[1:] for p in printed]

    rows, status = run_batch(names, cwd=tmp_path)
    assert status == 1  # the two bad files
    for (path, state, to, e_to, warnings), row in zip(printed, rows):
        assert path == row["file"]
        assert state == row["status"]
        if state == "ok":
            assert same_float(float(to), f32(row["to"]))
            assert same_float(float(e_to), f32(row["e_to"]))
            assert warnings == row["warnings"]
        else:
            assert to == "None" and row["to"] == ""
    assert sum(p[1] == "ok" for p in printed) >= 30
