"""Warnings through Python's warnings, errors of Python's own kinds, paths
taken as Python takes them, and the help: docstrings and the stub."""
import ast
import errno
import inspect
import os
import pathlib
import pickle
import re
import subprocess
import sys
import warnings

import numpy as np
import pytest

import quer4
from conftest import SOURCE

DIP = SOURCE / "examples" / "dip.dat"


def julian_dates():
    t, y = quer4.read_samples(DIP)
    return t.astype(np.float64) + 2460123.25, y


def test_each_warning_of_estimate_is_a_quer4_warning_with_its_advice():
    assert issubclass(quer4.Quer4Warning, UserWarning)
    t, y = julian_dates()
    with pytest.warns(quer4.Quer4Warning) as caught:
        r = quer4.estimate(t, y, epoch=None)  # Julian dates kept as they are
    assert [w.message.name for w in caught] == list(r.warnings)
    (w,) = [w for w in caught if w.message.name == "time_precision"]
    assert w.filename == __file__  # points at the caller
    assert w.message.advice == quer4.warning_advice("time_precision")
    assert 'epoch="auto"' in str(w.message) and "time_precision" in str(w.message)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert quer4.estimate(t, y, epoch="auto").warnings == ()
        assert quer4.estimate(t, y).warnings == ()  # the default


def test_estimate_many_keeps_the_warnings_and_sums_them_up_once():
    t, y = julian_dates()
    with pytest.warns(quer4.Quer4Warning) as caught:
        results = quer4.estimate_many([(t, y)] * 5 + [(t - 2460123.25, y)], epoch=None)
    assert len(caught) == 1 and caught[0].message.name is None
    assert "5 of 6 series have warnings: time_precision (5)" in str(caught[0].message)
    assert [r.warnings[:1] for r in results] == [("time_precision",)] * 5 + [()]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        quer4.estimate_many([(t, y)], epoch="auto")


def test_a_missing_or_unopenable_file_raises_the_standard_oserror(tmp_path):
    with pytest.raises(FileNotFoundError) as e:
        quer4.read_samples(tmp_path / "missing.dat")
    assert e.value.errno == errno.ENOENT and e.value.filename == str(tmp_path / "missing.dat")
    with pytest.raises(IsADirectoryError) as e:
        quer4.read_samples(tmp_path)
    assert e.value.filename == str(tmp_path)
    with pytest.raises(FileNotFoundError):
        quer4.read_samples(str(tmp_path / "no" / "such.dat").encode())
    if os.geteuid() != 0:  # root may read anything
        locked = tmp_path / "locked.dat"
        locked.write_text("1 2\n")
        locked.chmod(0)
        with pytest.raises(PermissionError) as e:
            quer4.read_samples(locked)
        assert e.value.filename == str(locked)


@pytest.mark.parametrize("text, line", [("1 2\n2 3\n1.5+3 0.7\n", 3), ("0*5 0.7\n", 1)])
def test_unreadable_text_raises_read_error_a_value_error(tmp_path, text, line):
    path = tmp_path / "bad.dat"
    path.write_text(text)
    with pytest.raises(ValueError) as e:
        quer4.read_samples(path)
    assert isinstance(e.value, quer4.ReadError)
    assert e.value.path == path and e.value.line == line
    assert str(e.value).startswith(f"{path}: ")


def test_a_file_names_control_characters_are_escaped_in_messages(tmp_path):
    path = tmp_path / "bad\x1b[2J\nname.dat"
    path.write_text("1.5+3 0.7\n")
    with pytest.raises(quer4.ReadError) as e:
        quer4.read_samples(path)
    assert "bad\\x1b[2J\\x0aname.dat: " in str(e.value) and e.value.path == path
    with open(path, "rb") as f, pytest.raises(quer4.ReadError) as e:
        quer4.read_samples(f)
    back = pickle.loads(pickle.dumps(e.value))
    assert (back.path, back.line, back.status) == (str(path), 1, "data_format")


def test_paths_are_taken_as_python_takes_them(tmp_path, monkeypatch):
    (tmp_path / "a.dat").write_bytes(DIP.read_bytes())
    for bad in (str(tmp_path / "a.dat") + "\0.x", os.fsencode(tmp_path / "a.dat") + b"\0"):
        with pytest.raises(ValueError, match="NUL"):
            quer4.read_samples(bad)
    # "-" is a file of that name, not standard input.
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError):
        quer4.read_samples("-")
    (tmp_path / "-").write_bytes(DIP.read_bytes())
    assert len(quer4.read_samples("-")[0]) == 75
    with open(tmp_path / "a.dat", "rb") as f:
        assert len(quer4.read_samples(f)[0]) == 75
    with pytest.raises(TypeError, match="path must be"):
        quer4.read_samples(3.5)
    with pytest.raises(ValueError, match="limit must not be negative"):
        quer4.read_samples(DIP, limit=-1)


def test_standard_input_is_read_when_asked_for_as_sys_stdin():
    code = "import sys, quer4; print(len(quer4.read_samples(sys.stdin)[0]))"
    done = subprocess.run([sys.executable, "-c", code], input=DIP.read_bytes(),
                          capture_output=True, check=True)
    assert done.stdout == b"75\n"


def test_no_message_shows_pybind11s_text():
    cases = [lambda: quer4.estimate([1, 2], [1, 2], threads=2),
             lambda: quer4.estimate_many([([1.0, 2.0], [1.0, 2.0])], threads="2"),
             lambda: quer4.estimate_many([([1.0, 2.0], [1.0, 2.0])], threads=2.5),
             lambda: quer4.read_samples(DIP, limit="3"),
             lambda: quer4.read_samples(None)]
    for call in cases:
        with pytest.raises(TypeError) as e:
            call()
        text = str(e.value)
        assert "C++" not in text and "incompatible" not in text and "pybind11" not in text


PUBLIC_FUNCTIONS = [quer4.estimate, quer4.estimate_many, quer4.read_samples, quer4.to_frame,
                    quer4.warning_advice, quer4.Result.to_dict]


@pytest.mark.parametrize("function", PUBLIC_FUNCTIONS, ids=lambda f: f.__qualname__)
def test_every_function_has_a_numpy_style_docstring(function):
    doc = inspect.getdoc(function)
    parameters = [p for p in inspect.signature(function).parameters if p != "self"]
    sections = ["Returns", "Examples"]
    if parameters:
        sections += ["Parameters", "Raises"]
    for section in sections:
        assert re.search(rf"^{section}\n-{{{len(section)}}}$", doc, re.M), section
    # Each parameter is named at the head of an entry ("k : float" or "k, extremum").
    heads = re.findall(r"^(\w+(?:, \w+)*)(?: :.*)?$", doc.split("Parameters\n")[-1], re.M)
    named = {name for head in heads for name in head.split(", ")}
    assert set(parameters) <= named


def test_the_result_and_the_exceptions_are_documented():
    for cls in (quer4.Result, quer4.EstimateError, quer4.ReadError, quer4.Quer4Warning):
        assert cls.__module__ == "quer4" and "Attributes\n----------" in inspect.getdoc(cls)
    for name in ("status", "to", "e_to", "timing_error", "method", "model", "warnings"):
        assert re.search(rf"^    {name}\b", quer4.Result.__doc__, re.M), name


def test_the_stub_declares_the_public_names_with_their_arguments():
    stub = (pathlib.Path(quer4.__file__).parent / "__init__.pyi").read_text()
    assert (pathlib.Path(quer4.__file__).parent / "py.typed").exists()
    ast.parse(stub)  # valid Python
    for function in PUBLIC_FUNCTIONS[:-1]:
        match = re.search(rf"^def {function.__name__}\((.*?)\) ->", stub, re.M | re.S)
        assert match, function.__name__
        declared = re.findall(r"(\w+):", match.group(1))
        assert declared == list(inspect.signature(function).parameters), function.__name__
    for name in quer4.__all__:
        assert re.search(rf"^(class |def )?{name}\b", stub, re.M), name


def test_the_docstrings_examples_run_as_written():
    import doctest
    pytest.importorskip("pandas")  # to_frame's example
    modules = [quer4] + [getattr(quer4, name)
                         for name in ("_estimate", "_extrema", "_read", "_result")]
    for module in modules:
        failed, tried = doctest.testmod(module, optionflags=doctest.NORMALIZE_WHITESPACE)
        assert failed == 0 and tried > 0, module.__name__
