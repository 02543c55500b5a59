"""pip install . builds the module kalvo._kalvo with the project's own CMake build, for the Python
that runs pip (offline, with that Python's setuptools: pip install --no-build-isolation .)."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    """Builds the target kalvo_python of the CMake build and takes its module."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            "-DPython3_EXECUTABLE=" + sys.executable, "-DBUILD_TESTING=OFF", "-DKALVO_BENCH=OFF",
            "-DKALVO_REQUIRE_PYTHON=ON",
        ]
        subprocess.run(configure, check=True)
        # As many jobs as CMake's own setting asks for, else one per processor.
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        subprocess.run(["cmake", "--build", str(build), "--target", "kalvo_python", "--parallel", jobs], check=True)
        built = list((build / "python" / "kalvo").glob("_kalvo*.so"))
        if not built:
            raise RuntimeError("the CMake build made no module _kalvo")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


# setuptools' record of the package (kalvo.egg-info) goes under build/ with the rest of what pip
# builds, not into the clone.
EGG_BASE = ROOT / "build" / "python-metadata"
EGG_BASE.mkdir(parents=True, exist_ok=True)

setup(ext_modules=[Extension("kalvo._kalvo", sources=[])], cmdclass={"build_ext": CMakeBuild},
      options={"egg_info": {"egg_base": str(EGG_BASE)}})
