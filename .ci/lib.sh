# Helpers of the CI sections (sourced by .ci/run): each build is done once
# per run, whichever section asks first, and Wine is started once.
export DEBIAN_FRONTEND=noninteractive
# Tests that read the recordings in ../shared/data fail instead of skipping
# when they are missing.
export ECGDSP_REQUIRE_SHARED_DATA=1
ci_jobs=$(nproc 2>/dev/null || echo 2)

ci_ms() { echo $(( $(date +%s%N) / 1000000 )); }
ci_deps() { scripts/install-deps "$@"; }

# The Release build of the README's commands, in build/.
ci_linux_build() {
  [ -z "${ci_linux_built-}" ] || return 0
  ci_deps build ecgtool tests
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j"$ci_jobs"
  ci_linux_built=1
}

# One Wine server and its services for the whole run, in a fresh prefix
# under build-win, detached from the output pipes: otherwise each program
# starts its own and ctest waits for it to linger out (2.5 s per test). No
# display: the message box is never shown (the tests reach the report
# through its seam).
ci_wine_up() {
  [ -z "${ci_wine_started-}" ] || return 0
  ci_deps windows
  mkdir -p build-win
  export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX"
  local start; start=$(ci_ms)
  trap 'wineserver -k 2>/dev/null || true' EXIT
  (wineserver -p && wineboot --init) </dev/null >/dev/null 2>&1
  echo "Wine prefix and server: $(( $(ci_ms) - start )) ms"
  ci_wine_started=1
}

# The cross-built DLL, its tests and its package (build-win/package).
ci_windows_build() {
  [ -z "${ci_windows_built-}" ] || return 0
  ci_wine_up
  cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
    -DECGDSP_BUILD_BENCH=OFF -DECGDSP_BUILD_TOOLS=OFF
  cmake --build build-win -j"$ci_jobs"   # test discovery runs the test program under Wine
  rm -rf build-win/package
  cmake --install build-win --prefix build-win/package
  ci_windows_built=1
}
