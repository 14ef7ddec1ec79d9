# The Python package: its pytest suite against the module of the Release
# build (with the shared library and ecgtool to compare against, the
# quickstart and the Dask example among the tests), then the offline
# installs that users make -- pip into a folder, and the wheel into a fresh
# venv with the system's packages -- each passing the same tests.
ci_deps python
ci_linux_build
cmake -S . -B build -DECGDSP_BUILD_PYTHON=ON -DPython_EXECUTABLE=/usr/bin/python3
cmake --build build -j"$ci_jobs"
ctest --test-dir build --output-on-failure -R '^python_tests$'
MPLBACKEND=Agg PYTHONPATH=build/python /usr/bin/python3 examples/python/quickstart.py ../shared/data/100 \
  build/python/quickstart.png

py_tests() {  # the suite against the package that PYTHON imports
  ECGDSP_SHARED_LIBRARY=$PWD/build/libecgdsp.so ECGDSP_ECGTOOL=$PWD/build/tools/ecgtool \
    "$@" -m pytest -q -p no:cacheprovider python/tests
}
rm -rf build/python-target build/python-dist build/python-venv
/usr/bin/python3 -m pip install --no-build-isolation --no-index -q ./python --target build/python-target
PYTHONPATH=$PWD/build/python-target py_tests /usr/bin/python3
/usr/bin/python3 -m build --no-isolation --wheel --outdir build/python-dist python
/usr/bin/python3 -m venv --system-site-packages build/python-venv
build/python-venv/bin/python -m pip install --no-index -q build/python-dist/ecgdsp-*.whl
(cd build && python-venv/bin/python -c 'import ecgdsp, sys; sys.exit(0 if "python-venv" in ecgdsp.__file__ else 1)')
py_tests build/python-venv/bin/python

# The threaded tests under ThreadSanitizer (the module alone built with it;
# the interpreter loads the run time first): any race fails the run.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECGDSP_BUILD_PYTHON=ON \
  -DPython_EXECUTABLE=/usr/bin/python3 -DECGDSP_BUILD_TESTS=OFF -DECGDSP_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan -j"$ci_jobs" --target _ecgdsp
LD_PRELOAD=$(g++ -print-file-name=libtsan.so) TSAN_OPTIONS=halt_on_error=1 PYTHONPATH=build-tsan/python \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests/test_threads.py
