"""Builds slidepack._slidepack with the project's own CMake (python/CMakeLists.txt).

The extension is the module's sources and the tool libraries it needs, compiled here as the
Linux build compiles them (-ffp-contract=off, the same flags), position-independent so that they
link into a shared object. Environment:
  SLIDEPACK_CMAKE_ARGS  extra arguments for the CMake configure step (split on spaces)
  SLIDEPACK_BUILD_JOBS  parallel build jobs (default 4)
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
# Licences of what the wheel carries besides the project's own code.
BUNDLED_LICENCES = {
    "lcms2": Path("/usr/share/doc/liblcms2-2/copyright"),
    "nettle": Path("/usr/share/doc/libnettle8/copyright"),
}


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        import pybind11

        build = Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DCMAKE_POSITION_INDEPENDENT_CODE=ON",
            "-DSLIDEPACK_BUILD_PYTHON=ON",
            "-DSLIDEPACK_BUILD_TESTS=OFF",
            "-DSLIDEPACK_BUILD_TOOLS=ON",
            f"-DPython_EXECUTABLE={sys.executable}",
            f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
        ]
        configure += os.environ.get("SLIDEPACK_CMAKE_ARGS", "").split()
        subprocess.run(configure, check=True)
        jobs = os.environ.get("SLIDEPACK_BUILD_JOBS", "4")
        subprocess.run(["cmake", "--build", str(build), "--target", "slidepack_python", "-j", jobs],
                       check=True)

        built = build / "python" / "slidepack"
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        target.parent.mkdir(parents=True, exist_ok=True)
        extension = next(built.glob("_slidepack*.so"))
        shutil.copy2(extension, target)
        for library in built.glob("libslidepack-*.so*"):
            shutil.copy2(library, target.parent / library.name)
        licences = target.parent / "licences"
        licences.mkdir(exist_ok=True)
        for name, path in BUNDLED_LICENCES.items():
            if path.is_file():
                shutil.copy2(path, licences / name)


setup(ext_modules=[CMakeExtension("slidepack._slidepack")], cmdclass={"build_ext": CMakeBuild})
