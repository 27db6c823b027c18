"""estimate_many's threads: an absurd number refused, threads that cannot
be made done without, and Ctrl-C heard while they run."""
import os
import signal
import subprocess
import sys
import time

import pytest

import quer4
from conftest import SOURCE

DIP = SOURCE / "examples" / "dip.dat"


class Untouchable:
    """Series that fail the test if anything reads them."""

    def __iter__(self):
        pytest.fail("the series were read before the threads were refused")


@pytest.mark.parametrize("threads", [40000, 10**9, 4 * len(os.sched_getaffinity(0)) + 9])
def test_an_absurd_number_of_threads_is_refused_before_any_work(threads):
    with pytest.raises(ValueError, match=f"threads={threads} is more than"):
        quer4.estimate_many([quer4.read_samples(DIP)], threads=threads)
    with pytest.raises(ValueError, match=f"threads={threads} is more than"):
        quer4.estimate_many(Untouchable(), threads=threads)


def run_python(code, **kwargs):
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
    return subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, **kwargs)


@pytest.mark.parametrize("room_mb", [3, 12, 40])
def test_the_run_goes_on_with_the_threads_that_could_be_made(room_mb):
    """Under an address-space limit only a few threads (8 MB of stack each)
    can be made, or none: the results are those of one thread."""
    code = f"""
import resource, quer4
series = [quer4.read_samples({str(DIP)!r})] * 300
alone = quer4.estimate_many(series, threads=1)
used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + {room_mb} * 2**20, resource.RLIM_INFINITY))
print(quer4.estimate_many(series, threads=12) == alone)
"""
    child = run_python(code)
    out, err = child.communicate(timeout=120)
    assert child.returncode == 0 and out == "True\n", err


def test_no_memory_is_a_memory_error_of_the_modules_own():
    code = f"""
import resource, quer4
t, y = (a.astype(float) for a in quer4.read_samples({str(DIP)!r}))
# float64: no array made for them; more results than any free heap holds
series = [(t, y)] * 100_000
used = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used, resource.RLIM_INFINITY))
try:
    quer4.estimate_many(series, threads=4)
except MemoryError as e:
    print("MemoryError:", e)
"""
    child = run_python(code)
    out, err = child.communicate(timeout=120)
    assert out.startswith("MemoryError: ") and "std::" not in out and "bad_alloc" not in out, err


def test_ctrl_c_is_heard_long_before_the_run_would_end():
    code = f"""
import sys, time, quer4
series = [quer4.read_samples({str(DIP)!r})] * 200_000
print("go", flush=True)
try:
    quer4.estimate_many(series, timing_error=True, threads=2)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""
    child = run_python(code)
    assert child.stdout.readline() == "go\n"
    time.sleep(1.0)  # inside estimate_many, which would take minutes
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=60)
    assert out == "interrupted\n", err
    # Heard between batches, within a fraction of a second on an idle
    # machine; the bound leaves room for a loaded one, and is still far
    # below the minutes the whole run takes.
    assert time.monotonic() - sent < 10.0
