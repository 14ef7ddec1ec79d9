# The tests under AddressSanitizer + UndefinedBehaviorSanitizer.
ci_deps build ecgtool tests
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DECGDSP_SANITIZE=ON -DECGDSP_BUILD_BENCH=OFF
cmake --build build-asan -j"$ci_jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$ci_jobs"
