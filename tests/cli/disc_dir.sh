#!/usr/bin/env bash
# --disc-dir names the folder behind the game's disc drive D:, read only.
set -euo pipefail
m32vn="$1"; tool="$2"; src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
# Whatever the engine keeps for a game stays in the scratch folder.
export XDG_DATA_HOME="$work/data-home" XDG_CONFIG_HOME="$work/config-home"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir game disc data
echo disc > disc/ON_DISC.TXT
printf '  _exist_path v[10], "D:\\\\on_disc.txt"\n  _exist_path v[11], "C:\\\\on_disc.txt"\n  _get_drive_type v[12], "D:\\\\"\n  _copy_file "D:\\\\ON_DISC.TXT", "C:\\\\copy.txt", v[13]\n  end\n' > init.asm
"$tool" asm init.asm -o game/INIT.SO4
"$m32vn" --headless --max-ticks 20 --data-dir data --disc-dir disc --dump-vars cells.bin game/INIT.SO4 2> log.txt ||
  fail "run failed: $(cat log.txt)"
cell() { od -An -tu4 -j $(( $1 * 4 )) -N4 cells.bin | tr -d ' '; }
[ "$(cell 10)" = 1 ] || fail "the disc's file is not on D: ($(cell 10))"
[ "$(cell 11)" = 0 ] || fail "the disc's file is on C:"
[ "$(cell 12)" = 5 ] || fail "D: is no CD-ROM ($(cell 12))"
[ "$(cell 13)" = 0 ] && [ "$(cat data/copy.txt)" = disc ] || fail "copy from the disc"
"$m32vn" --headless --disc-dir nowhere game/INIT.SO4 2>/dev/null && fail "a missing disc folder was taken"
exit 0
