#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the normal build (g++),
# the streaming and media tests under ThreadSanitizer, then the same tests as the first
# under AddressSanitizer + UndefinedBehaviorSanitizer (clang), then every fuzz target from
# that build over its stored inputs and a fixed number of runs from a fixed seed
# (M32VN_FUZZ_RUNS; scripts/fuzz.sh fuzzes for longer). Tests, fuzzers and benchmarks
# write only inside temporary folders: in a git checkout the run fails when the work tree
# differs afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${M32VN_BUILD_DIR:-$root/build}"
jobs="$(nproc)"
"$root/scripts/setup.sh"

# What the work tree looks like: the status lines and the content of every changed or
# new file, so a test that rewrites an already modified file is caught too.
tree_state() {
  git -C "$root" status --porcelain --untracked-files=all
  git -C "$root" status --porcelain -z --untracked-files=all | tr '\0' '\n' | cut -c4- |
    while IFS= read -r f; do [ -f "$root/$f" ] && sha256sum "$root/$f"; done || true
}
in_git=false
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  in_git=true
  before="$(tree_state)"
fi

echo "== build and test"
# Optimised as players get it, without debug information: on two cores the debug
# information of the optimised build costs more than the whole test run.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300

# ThreadSanitizer over the streaming and media tests (mixer, streams, MIDI, CD, movies):
# only the engine-free layers and those tests are built, well under a minute on two cores.
echo "== ThreadSanitizer (streaming and media tests)"
cmake -S "$root" -B "$build-tsan" -DM32VN_TSAN=ON -DM32VN_SDL=OFF -DM32VN_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 >/dev/null
cmake --build "$build-tsan" -j"$jobs" --target m32vn_stream_tests
ctest --test-dir "$build-tsan" --output-on-failure -j"$jobs" --timeout 300 -R '^stream\.'

# The checking build: clang with AddressSanitizer and UndefinedBehaviorSanitizer, the
# sources also instrumented for the fuzzer, so that one build runs the whole suite under
# the sanitizers and gives the fuzz targets. At -O1 it costs no more to build than an
# unoptimised one and runs the suite twice as fast.
echo "== sanitizers (ASan + UBSan) and fuzz targets"
CC=clang CXX=clang++ cmake -S "$root" -B "$build-check" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_C_FLAGS_DEBUG=-O1 \
  -DM32VN_SANITIZE=ON -DM32VN_FUZZ=ON -DM32VN_BENCH=OFF >/dev/null
cmake --build "$build-check" -j"$jobs" --target all fuzz_targets
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$build-check" --output-on-failure -j"$jobs" --timeout 600

echo "== fuzz targets (stored inputs and fixed runs)"
# Deterministic: each target replays its stored inputs (fuzz/corpus/<target>/, where
# scripts/fuzz.sh keeps what longer runs find) and then makes a fixed number of inputs of
# its own from a fixed seed (M32VN_FUZZ_RUNS sets it for all), so that a run does not
# pass or fail by chance.
# The targets run side by side, as many at once as there are cores, each in a scratch
# folder; crash inputs are kept beside the checking build. Any failure fails the run.
mkdir -p "$build-check/artifacts"
# Runs a target makes: fewer for the slow ones (a media probe opens a demuxer, ~40 ms;
# a message lays out and draws its text), so that all of them take some 10 s on 2 cores.
fuzz_runs() {
  case "$1" in
    media_probe_fuzz) echo 200 ;;
    message_fuzz) echo 1000 ;;
    *) echo 2000 ;;
  esac
}
fuzz_one() {
  local target="$1" corpus seeds runs
  corpus="$(mktemp -d)"
  seeds="$root/fuzz/corpus/$(basename "$target")"
  runs="${M32VN_FUZZ_RUNS:-$(fuzz_runs "$(basename "$target")")}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  local log="$corpus.log" status=0
  (cd "$corpus" && "$target" -seed=1 -runs="$runs" -timeout=60 -rss_limit_mb=2048 \
    -artifact_prefix="$build-check/artifacts/" "$corpus" > "$log" 2>&1) || status=$?
  echo "$(basename "$target"): $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
  [ $status -eq 0 ] || { echo "== FAILED: $(basename "$target")" >&2; tail -n 40 "$log" >&2; }
  rm -rf "$corpus" "$log"
  return $status
}
pids=()
for target in "$build-check"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
  fuzz_one "$target" &
  pids+=($!)
done
fuzz_failed=0
for pid in "${pids[@]}"; do wait "$pid" || fuzz_failed=1; done
[ $fuzz_failed -eq 0 ] || exit 1
if $in_git && [ "$(tree_state)" != "$before" ]; then
  echo "== FAILED: the run changed the work tree:" >&2
  diff <(echo "$before") <(tree_state) >&2 || true
  exit 1
fi
echo "== all tests passed"
