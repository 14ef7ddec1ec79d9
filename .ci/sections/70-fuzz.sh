# libFuzzer targets under ASan + UBSan, about a minute each: every
# tests/fuzz/fuzz_NAME.cpp is the target fuzz_NAME, with its committed seeds
# in tests/fuzz/corpus/NAME (if any).
ci_deps build ecgtool fuzz
fuzz_targets=()
for source in tests/fuzz/fuzz_*.cpp; do
  target=$(basename "$source" .cpp)
  fuzz_targets+=("${target#fuzz_}")
done
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DECGDSP_FUZZ=ON \
  -DECGDSP_BUILD_BENCH=OFF
cmake --build build-fuzz -j"$ci_jobs" --target "${fuzz_targets[@]/#/fuzz_}"
for target in "${fuzz_targets[@]}"; do
  # New inputs go to a scratch corpus; the committed seeds are read only.
  corpus=build-fuzz/corpus/$target
  rm -rf "$corpus" && mkdir -p "$corpus"
  log=build-fuzz/fuzz_$target.log
  if ! ASAN_OPTIONS=detect_leaks=1 build-fuzz/tests/fuzz/fuzz_$target -max_total_time=60 \
      -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/ \
      "$corpus" $(ls -d "tests/fuzz/corpus/$target" 2>/dev/null) >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz_$target failed; the input is in build-fuzz/ (crash-*, leak-*, timeout-*)"
    exit 1
  fi
  echo "fuzz_$target: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') runs," \
       "$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)," \
       "corpus $(ls "$corpus" | wc -l) new inputs"
done
