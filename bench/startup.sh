#!/bin/sh
# Start-up beside a bare SDL program, as whole processes, alternating so that both sides
# see the same machine: the time to the end of the first timer pass headless, for the
# demo and for the demo with a 50 MB archive member beside it, and the time a program
# takes to initialise SDL and exit. Prints min and median of each in milliseconds. A
# second program (another build's m32vn) is run on the same games in the same rounds.
#   bench/startup.sh BUILD_DIR [RUNS [OTHER_M32VN]]
set -eu
build=${1:?usage: startup.sh BUILD_DIR [RUNS [OTHER_M32VN]]}
runs=${2:-20}
other=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/demo" "$work/demo"
# A game whose archive is 50 MB: the demo's members and a 50 MB one packed anew.
mkdir "$work/members" "$work/big"
"$build/m32vntool" pkv extract "$build/demo/DEMO.DAT" -o "$work/members/" >/dev/null
head -c 52428800 /dev/urandom >"$work/members/FILLER.BIN"
"$build/m32vntool" pkv pack "$work/members" -o "$work/big/DEMO" --split >/dev/null
cp "$build/demo/DEMO.cfg" "$build/demo/DEMO.VER" "$work/big/"
cp -r "$build/demo/CD" "$work/big/"
. "$(dirname "$0")/process_times.sh"
measure() { time_run "$@"; }
i=0
while [ "$i" -lt "$runs" ]; do
  measure bare env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$build/bench/m32vn_bare_sdl"
  measure demo "$build/m32vn" --headless --max-ticks 1 --data-dir "$work/data" "$work/demo"
  measure big50 "$build/m32vn" --headless --max-ticks 1 --data-dir "$work/data" "$work/big"
  if [ -n "$other" ]; then
    measure other-demo "$other" --headless --max-ticks 1 --data-dir "$work/data" "$work/demo"
    measure other-big50 "$other" --headless --max-ticks 1 --data-dir "$work/data" "$work/big"
  fi
  i=$((i + 1))
done
names="bare demo big50"
[ -z "$other" ] || names="$names other-demo other-big50"
report $names
