#!/usr/bin/env bash
# Builds everything and runs every test: the release build, the build under AddressSanitizer and
# UBSan, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-20}

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSIRKANTO_SANITIZE=ON -DSIRKANTO_BENCH=OFF >/dev/null
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSIRKANTO_FUZZ=ON \
  -DSIRKANTO_GUI=OFF >/dev/null

# The three builds share the cores.
cmake --build build/release -j "$jobs"
cmake --build build/asan -j "$jobs"
cmake --build build/fuzz -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$(pwd)/tests/lsan.supp
export QT_QPA_PLATFORM=offscreen
(cd build/asan && ctest -j "$jobs" --output-on-failure --timeout 600) > build/asan-ctest.log 2>&1 &
asan_pid=$!

fuzz_one() {
  local f=$1 name corpus
  name=$(basename "$f")
  corpus="fuzz/corpus/${name#fuzz_}"
  mkdir -p "build/fuzz/work/$name"
  local args=("build/fuzz/work/$name")
  [ -d "$corpus" ] && args+=("$corpus")
  if "$f" -seed=1 -artifact_prefix="build/fuzz/$name-" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -timeout=10 "${args[@]}" >"build/fuzz/$name.log" 2>&1; then
    echo "fuzz target $name: $(grep -a -o 'Done [0-9]* runs' "build/fuzz/$name.log" | tail -1), no crash"
  else
    echo "fuzz target $name failed:"
    tail -40 "build/fuzz/$name.log"
    return 1
  fi
}
# All targets at once, each on its own core.
run_fuzz() {
  local pids=() status=0
  for f in build/fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    fuzz_one "$f" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
  return $status
}
run_fuzz > build/fuzz.log 2>&1 &
fuzz_pid=$!

asan_status=0
wait $asan_pid || asan_status=$?
echo "--- sanitizer build:"
tail -n 20 build/asan-ctest.log
fuzz_status=0
wait $fuzz_pid || fuzz_status=1
echo "--- fuzz targets:"
cat build/fuzz.log

echo "--- release build:"
cd build/release
ctest -j "$jobs" --output-on-failure --timeout 600
[ $asan_status -eq 0 ] && [ $fuzz_status -eq 0 ]
