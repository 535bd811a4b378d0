#!/usr/bin/env bash
# A second copy of a running game says so and ends at once; once the first has ended the
# game starts again.
set -euo pipefail
m32vn="$1"; tool="$2"; src="$3"
work="$(mktemp -d)"; trap 'kill $first 2>/dev/null || true; rm -rf "$work"' EXIT
# Whatever the engine keeps for a game stays in the scratch folder.
export XDG_DATA_HOME="$work/data-home" XDG_CONFIG_HOME="$work/config-home"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir game
# Line 19 names the single-instance lock; a name of its own keeps other runs out of it.
{ printf 'Lock\n800\n600\n100\n100\nINIT.SO4\nDEBUG\n'; for i in $(seq 8 18); do echo; done
  echo "M32VN_TEST_$$"; } > game/GAME.cfg
printf 'top: _wait_time 100000000\ngoto top\n' > loop.asm
"$tool" asm loop.asm -o game/INIT.SO4
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 run
# Tens of millions of empty passes keep the first copy running for seconds.
"$m32vn" --headless --max-ticks 400000000 --data-dir "$work/d1" game &
first=$!
for _ in $(seq 50); do [ -n "$(ls run)" ] && break; sleep 0.1; done
[ -n "$(ls run)" ] || fail "the first copy took no lock"
"$m32vn" --headless --max-ticks 10 --data-dir "$work/d2" --dump-vars second.bin game > out.txt 2>&1 \
  || fail "the second copy failed"
[ ! -e second.bin ] || fail "the second copy ran the game"
[ "$(cat out.txt)" = "m32vn: Lock is already running" ] || fail "the second copy said: $(cat out.txt)"
kill $first; wait $first 2>/dev/null || true
"$m32vn" --headless --max-ticks 10 --data-dir "$work/d3" --dump-vars third.bin game || fail "third run"
[ -e third.bin ] || fail "the game did not start again after the first copy ended"
echo "1 passed, 0 failed"
