"""The package as pip installs it into a fresh venv (.ci/run): imported from
there, one version everywhere, its stub and its numbers."""
import importlib.metadata
import importlib.resources
import os
import pathlib
import pickle
import re
import subprocess
import sys

import pytest

import quer4
from conftest import SOURCE, f32, run_batch, same_float

pytestmark = pytest.mark.skipif("QUER4_VENV" not in os.environ,
                                reason="runs in the venv that .ci/run installs into")


def test_imported_from_the_venv():
    venv = pathlib.Path(os.environ["QUER4_VENV"]).resolve()
    assert pathlib.Path(sys.prefix).resolve() == venv
    assert pathlib.Path(quer4.__file__).resolve().is_relative_to(venv)
    assert pathlib.Path(quer4._quer4.__file__).resolve().is_relative_to(venv)


def test_one_version_everywhere():
    cmake = re.search(r"project\(quer4 VERSION ([0-9.]+)",
                      (SOURCE / "CMakeLists.txt").read_text()).group(1)
    assert quer4.__version__ == cmake == importlib.metadata.version("quer4")
    batch = subprocess.run([os.environ["QUER4_BATCH"], "--version"], capture_output=True,
                           text=True, check=True)
    assert batch.stdout == f"quer4-batch {cmake}\n"


def test_the_stub_and_py_typed_are_installed():
    files = importlib.resources.files("quer4")
    assert files.joinpath("py.typed").is_file()
    stub = files.joinpath("__init__.pyi").read_text()
    for name in quer4.__all__:
        if name != "__version__":
            assert re.search(rf"^(def|class) {name}\b|^{name}:", stub, re.M), name


def test_the_numbers_are_the_batch_programs():
    path = SOURCE / "examples" / "dip.dat"
    r = quer4.estimate(*quer4.read_samples(path))
    (row,), _ = run_batch([path])
    assert same_float(r.to, f32(row["to"])) and same_float(r.e_to, f32(row["e_to"]))
    assert pickle.loads(pickle.dumps(r)) == r
