# The tests and reference outputs again on the generic code path.
ci_linux_build
ECGDSP_CODE_PATH=generic ctest --test-dir build --output-on-failure -j"$ci_jobs"
