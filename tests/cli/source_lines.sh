#!/usr/bin/env bash
# The assembler's line table: an error box's log line names the source line; without the
# table the line is as before.
set -euo pipefail
m32vn="$1"; tool="$2"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir game
printf 'let v[1], 1\n; a comment\n\n_mes 300, "x"\nend\n' > story.asm
"$tool" asm story.asm -o game/INIT.SO4 --lines
[ "$(head -2 game/INIT.SO4.lines)" = "$(printf 'm32vn-lines 1\nsource story.asm')" ] || fail "table: $(cat game/INIT.SO4.lines)"
"$m32vn" --headless --max-ticks 5 --data-dir "$work/d" game/INIT.SO4 2> err.txt || true
grep -q "error in INIT.SO4 .* (story.asm:4)$" d/m32vn.log || fail "the log names no source line: $(cat d/m32vn.log)"
rm game/INIT.SO4.lines
"$m32vn" --headless --max-ticks 5 --data-dir "$work/e" game/INIT.SO4 2> err.txt || true
grep -q '\[box\] .* -> OK$' e/m32vn.log || fail "without a table: $(cat e/m32vn.log)"
echo "source_lines: ok"
