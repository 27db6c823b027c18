"""The Python package's build for setuptools (pip install .): the extension
quer4._quer4 is built by the project's own CMake build, for the Python that
runs this; the rest is in pyproject.toml."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def version():
    """The one version of the project: CMake's project(VERSION)."""
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(quer4 VERSION ([0-9][0-9.]*)", text).group(1)


class CMakeBuild(build_ext):
    """Configures the project for this Python and builds only the extension."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build),
                        f"-DPython3_EXECUTABLE={sys.executable}", "-DBUILD_TESTING=OFF"],
                       check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "quer4_python", "-j", jobs],
                       check=True)
        (built,) = (build / "python" / "quer4").glob("_quer4*.so")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=version(),
    ext_modules=[Extension("quer4._quer4", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Out of the way of a CMake build directory build/.
    options={"build": {"build_base": "build/python-package"}},
)
