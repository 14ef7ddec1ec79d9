"""Builds the extension module with the project's own CMake build.

The module is CMake's target _ecgdsp (python/CMakeLists.txt), compiled from
the library's one source list; this script configures the project for the
interpreter that runs it, builds that target alone and puts the module into
the package.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(ecgdsp\s+VERSION\s+([0-9.]+)", text)
    if not match:
        sys.exit(f"no project version in {ROOT / 'CMakeLists.txt'}")
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("ECGDSP_BUILD_JOBS", "6")
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
             f"-DPython_EXECUTABLE={sys.executable}", "-DECGDSP_BUILD_PYTHON=ON",
             "-DECGDSP_BUILD_TESTS=OFF", "-DECGDSP_BUILD_BENCH=OFF", "-DECGDSP_BUILD_TOOLS=OFF",
             "-DECGDSP_WERROR=OFF"],
            check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_ecgdsp", "-j", jobs], check=True)
        built = sorted((build_dir / "python" / "ecgdsp").glob("_ecgdsp*.so"))
        if len(built) != 1:
            sys.exit(f"CMake built {len(built)} modules in {build_dir / 'python' / 'ecgdsp'}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("ecgdsp._ecgdsp", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
