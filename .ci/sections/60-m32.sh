# 32-bit Linux: ecgtool, its tests and the host program built with -m32.
# Optional: only where the 32-bit toolchain and libraries can be had.
if ci_deps m32 && echo 'int main() {}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
  cmake -S . -B build-m32 -DCMAKE_BUILD_TYPE=Release -DECGDSP_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32
  cmake --build build-m32 -j"$ci_jobs" --target ecgtool records_tests ecgtool_tests ecgtool_e2e_tests ecgdsp_host_check
  build-m32/tests/records/records_tests --gtest_brief=1
  build-m32/tests/tools/ecgtool_tests --gtest_brief=1
  build-m32/tests/tools/ecgtool_e2e_tests --gtest_brief=1
  ctest --test-dir build-m32 --output-on-failure -R '^host_check'
else
  echo "no 32-bit toolchain: skipped"
fi
