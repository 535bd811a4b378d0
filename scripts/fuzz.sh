#!/usr/bin/env bash
# Fuzzes every target for longer than the test run does (MINUTES each, 4 by default),
# side by side, and keeps what it finds in fuzz/corpus/<target>/, so that each fault found
# becomes an input the test run replays: one crash, timeout or out-of-memory input for
# each fault (minimised), and the inputs that reach code the kept ones do not (minimised
# by a merge on code edges, at most M32VN_FUZZ_KEEP of them per target and run, the
# smallest first).
#   scripts/fuzz.sh [MINUTES]
# M32VN_FUZZ_JOBS sets how many targets run at once (default: the number of cores).
# Builds the checking build first (as scripts/test.sh does) unless M32VN_FUZZ_NO_BUILD=1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${M32VN_BUILD_DIR:-$root/build}-check"
minutes="${1:-4}"
seconds="$(awk -v m="$minutes" 'BEGIN { s = int(m * 60); print (s > 0 ? s : 1) }')"
jobs="${M32VN_FUZZ_JOBS:-$(nproc)}"
keep="${M32VN_FUZZ_KEEP:-60}"

if [ "${M32VN_FUZZ_NO_BUILD:-0}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_C_FLAGS_DEBUG=-O1 \
    -DM32VN_SANITIZE=ON -DM32VN_FUZZ=ON -DM32VN_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$jobs" --target fuzz_targets
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fuzz_one() {
  local target="$1" name kept dir
  name="$(basename "$target")"
  kept="$root/fuzz/corpus/$name"
  dir="$scratch/$name"
  mkdir -p "$kept" "$dir/work" "$dir/finds" "$dir/merged"
  cp -r "$kept"/. "$dir/work"/
  # Fork mode goes on after a crash, so that one run can find several faults.
  (cd "$dir" && "$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$dir/finds/" \
    work >"$dir/fuzz.log" 2>&1) || true
  # What reaches new code: merged over a copy of the kept inputs, then the smallest of
  # the files the merge added.
  cp -r "$kept"/. "$dir/merged"/
  (cd "$dir" && "$target" -merge=1 -use_counters=0 -timeout=20 -rss_limit_mb=2048 merged work \
    >"$dir/merge.log" 2>&1) || true
  local added=0 faults=0 f
  while IFS= read -r f; do
    [ -e "$kept/$f" ] && continue
    [ "$added" -lt "$keep" ] || break
    cp "$dir/merged/$f" "$kept/$f"
    added=$((added + 1))
  done < <(cd "$dir/merged" && ls -Sr)
  # One input per fault (what the sanitizer says and where), the smallest, made smaller.
  local seen="" sig
  while IFS= read -r f; do
    sig="$(cd "$dir" && timeout 60 "$target" -rss_limit_mb=2048 "finds/$f" 2>&1 |
      grep -E '^SUMMARY|^ +#[0-9]+ .* in .*/(src|fuzz)/' | head -n 2 | sed 's/0x[0-9a-f]*//g' | tr -s ' ')" || true
    case "$seen" in *"<$sig>"*) continue ;; esac
    seen="$seen<$sig>"
    (cd "$dir" && "$target" -minimize_crash=1 -max_total_time=30 -rss_limit_mb=2048 \
      -exact_artifact_path="small-$f" "finds/$f" >/dev/null 2>&1) || true
    if [ -s "$dir/small-$f" ]; then cp "$dir/small-$f" "$kept/$f"; else cp "$dir/finds/$f" "$kept/$f"; fi
    faults=$((faults + 1))
  done < <(cd "$dir/finds" && ls -Sr)
  echo "$name: $(grep -Eo '^#[0-9]+' "$dir/fuzz.log" | tail -n 1 | tr -d '#') runs, $faults faults kept," \
    "$added new inputs kept"
  if [ "$faults" -gt 0 ]; then
    grep -E '^(SUMMARY|.*runtime error|==[0-9]+==ERROR)' "$dir/fuzz.log" | sed 's/^==[0-9]*==//' | sort | uniq -c |
      head -n 20 || true
  fi
}

pids=()
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  fuzz_one "$target" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
echo "corpus: $(du -sh "$root/fuzz/corpus" | cut -f1) in $(find "$root/fuzz/corpus" -type f | wc -l) files"
