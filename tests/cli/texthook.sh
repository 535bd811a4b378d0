#!/usr/bin/env bash
# The text hook writes each page as it appears, to stdout or to a file.
set -euo pipefail
m32vn="$1"; tool="$2"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
printf 'let v[1023], 0\n_set_text_area 0, 10, 10, 200, 100\n_mes 0, "こんにちは、世界。$H0二ページ目"\n_wait_time 100\nend\n' > t.asm
"$tool" asm t.asm -o INIT.SO4
printf '5 keydown 13\n' > keys.txt
"$m32vn" --headless --max-ticks 20 --input keys.txt --texthook INIT.SO4 > out.txt
[ "$(cat out.txt)" = "$(printf 'こんにちは、世界。\n二ページ目')" ] || fail "stdout: $(cat out.txt)"
"$m32vn" --headless --max-ticks 20 --input keys.txt --texthook=pages.txt INIT.SO4 > none.txt
[ ! -s none.txt ] || fail "the file form also wrote to stdout: $(cat none.txt)"
[ "$(head -1 pages.txt)" = "こんにちは、世界。" ] || fail "file: $(cat pages.txt)"
echo "texthook: ok"
