#!/bin/sh
# Peak memory (maximum resident set, from GNU time) of the demo played to its last
# scene: headless with timed clicks, and, when DISPLAY is set, the same play recorded
# and replayed in a real window (on the virtual clock, paced to real time: about 85 s),
# ended by SIGTERM once the record is over. A second program (another build's m32vn) is
# measured on the same play after the first. Prints the peaks in MB.
#   bench/memory.sh BUILD_DIR [OTHER_M32VN]
set -eu
build=${1:?usage: memory.sh BUILD_DIR [OTHER_M32VN]}
other=${2:-}
ticks=1500
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/demo" "$work/demo"
{
  echo "5 click 400 286"
  echo "6 text 葵"
  t=30
  while [ "$t" -le "$ticks" ]; do
    echo "$t click 150 500"
    t=$((t + 10))
  done
} >"$work/input"
peak() {  # label command...
  label=$1
  shift
  rm -rf "$work/data"
  /usr/bin/time -f "%M" -o "$work/peak" "$@" >/dev/null 2>&1 || true
  printf '%-22s %.1f MB\n' "$label" "$(tail -1 "$work/peak" | awk '{print $1 / 1024}')"
}
for prog in "$build/m32vn" $other; do
  name=$( [ "$prog" = "$build/m32vn" ] && echo "" || echo "other-")
  peak "${name}headless" "$prog" --headless --max-ticks $((ticks + 10)) --input "$work/input" \
    --data-dir "$work/data" "$work/demo"
  if [ -n "${DISPLAY:-}" ]; then
    rm -rf "$work/data"
    "$prog" --headless --max-ticks $((ticks + 10)) --input "$work/input" --record "$work/record" \
      --data-dir "$work/data" "$work/demo" >/dev/null 2>&1
    # A timer pass is 55 ms; a few seconds more for the start and the last frames.
    peak "${name}window" timeout -s TERM $((ticks * 55 / 1000 + 5)) "$prog" --windowed \
      --replay "$work/record" --data-dir "$work/data" "$work/demo"
  fi
done
