#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the normal build,
# then the same tests under AddressSanitizer + UndefinedBehaviorSanitizer, then a short
# run of every fuzz target.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${M32VN_BUILD_DIR:-$root/build}"
jobs="$(nproc)"
"$root/scripts/setup.sh"

echo "== build and test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300

echo "== sanitizers (ASan + UBSan)"
cmake -S "$root" -B "$build-asan" -DCMAKE_BUILD_TYPE=Debug -DM32VN_SANITIZE=ON -DM32VN_BENCH=OFF >/dev/null
cmake --build "$build-asan" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build-asan" --output-on-failure -j"$jobs" --timeout 600

if command -v clang++ >/dev/null; then
  echo "== fuzz targets (short runs)"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DM32VN_FUZZ=ON \
    -DM32VN_SDL=OFF >/dev/null
  cmake --build "$build-fuzz" -j"$jobs"
  for target in "$build-fuzz"/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    corpus="$(mktemp -d)"
    seeds="$root/fuzz/corpus/$(basename "$target")"
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    "$target" -max_total_time="${M32VN_FUZZ_SECONDS:-15}" -rss_limit_mb=2048 "$corpus" 2>&1 | tail -n 2
    rm -rf "$corpus"
  done
fi
echo "== all tests passed"
