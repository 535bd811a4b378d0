#!/bin/sh
# The first frame in a window beside a bare SDL program, as whole processes, alternating
# so that both sides see the same machine: each runs until its first frame is presented
# (the probe libm32vn_exit_at_present ends it there; PRESENT=2 waits for the game's first
# picture instead). Needs a display (DISPLAY). Prints min and median in milliseconds. A
# second program (another build's m32vn) is run on the same game in the same rounds.
#   bench/first_frame.sh BUILD_DIR [RUNS [OTHER_M32VN]]
set -eu
build=${1:?usage: first_frame.sh BUILD_DIR [RUNS [OTHER_M32VN]]}
runs=${2:-20}
other=${3:-}
probe=$(cd "$build/bench" && pwd)/libm32vn_exit_at_present.so
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/demo" "$work/demo"
. "$(dirname "$0")/process_times.sh"
measure() {  # name command...
  name=$1
  shift
  time_run "$name" env LD_PRELOAD="$probe" M32VN_EXIT_AT_PRESENT="${PRESENT:-1}" "$@"
}
i=0
while [ "$i" -lt "$runs" ]; do
  measure bare "$build/bench/m32vn_bare_sdl_window"
  measure bare-soft env SDL_RENDER_DRIVER=software "$build/bench/m32vn_bare_sdl_window"
  measure demo "$build/m32vn" --windowed --data-dir "$work/data" "$work/demo"
  [ -z "$other" ] || measure other-demo "$other" --windowed --data-dir "$work/data" "$work/demo"
  i=$((i + 1))
done
names="bare bare-soft demo"
[ -z "$other" ] || names="$names other-demo"
report $names
