#!/usr/bin/env bash
# What a player meets: no silent run without a display, the start line, the log with
# boxes and named undefined instructions, and settings kept by --save-settings.
set -euo pipefail
m32vn="$1"; tool="$2"; src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 run

# 0x026 is no instruction of the engine.
printf '        .bytes 0x26, 0x00, 0x04, 0x00\n        end\n' > game.asm
"$tool" asm game.asm -o GAME.SO4

# No desktop and no driver asked for: a message and status 1, never an unseen run.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$m32vn" GAME.SO4 > nodisplay.txt 2>&1; status=$?
set -e
[ $status = 1 ] || fail "without a display the status is $status: $(cat nodisplay.txt)"
grep -q -e 'no display found: run on a desktop, or use --headless' -e 'cannot open the display' nodisplay.txt \
  || fail "without a display it said: $(cat nodisplay.txt)"

# The log keeps the box and names the instruction; the exit list names it too.
"$m32vn" --headless --max-ticks 5 --data-dir "$work/d" --verbose GAME.SO4 2> run.txt || fail "run: $(cat run.txt)"
grep -q '^m32vn: .*GAME.SO4 "m32vn"; saves in .*/d, settings in .*/d, log .*/d/m32vn.log$' run.txt || fail "start line: $(cat run.txt)"
grep -q 'instructions met: 0x026 ×1$' run.txt || fail "exit list: $(cat run.txt)"
grep -q '\[box\] m32vn: 未定義命令です(0) (GAME.SO4) -> OK' d/m32vn.log || fail "log: $(cat d/m32vn.log)"
grep -q 'instructions met: 0x026 ×1' d/m32vn.log || fail "log lacks the list: $(cat d/m32vn.log)"

# A start-up failure gives its English reason first in the box, then the engine's words.
mkdir broken && echo 'not a program' > broken/GAME.EXE
set +e
"$m32vn" --headless --data-dir "$work/d" broken 2> broken.txt; status=$?
set -e
[ $status = 1 ] || fail "a broken game's status is $status"
grep -A1 -F '[box] m32vn: no GAME.cfg and no configuration in' broken.txt | grep -qF '初期化に失敗しました(InitPre)' \
  || fail "the box lacks the reason: $(cat broken.txt)"

# Settings given with --save-settings come back on the next run; the command line wins.
"$m32vn" --headless --max-ticks 1 --data-dir "$work/d" --scale 150 --filter integer --fullscreen --save-settings \
  GAME.SO4 2> save.txt || fail "save: $(cat save.txt)"
grep -q '^scale = 150$' d/settings.txt || fail "settings file: $(cat d/settings.txt)"
"$m32vn" --headless --max-ticks 1 --data-dir "$work/d" --verbose --windowed GAME.SO4 2> again.txt || fail "again"
grep -q 'display: headless, windowed, scale 150%, filter integer' again.txt || fail "settings not read: $(cat again.txt)"
echo 'filter = blurry' >> d/settings.txt
"$m32vn" --headless --max-ticks 1 --data-dir "$work/d" GAME.SO4 2> bad.txt || fail "a bad setting stopped the game"
grep -q 'filter takes sharp, nearest, linear or integer' bad.txt || fail "bad setting: $(cat bad.txt)"
echo "1 passed, 0 failed"
