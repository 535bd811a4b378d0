#!/usr/bin/env bash
# The tools behave like tools: help on stdout with status 0, every verb and option listed,
# --name=value, unknown verbs named; describe and the trace use the listing's names.
set -euo pipefail
m32vn="$1"; tool="$2"; src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
# Whatever the engine keeps for a game stays in the scratch folder.
export XDG_DATA_HOME="$work/data-home" XDG_CONFIG_HOME="$work/config-home"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$tool" --help > help.txt 2> help.err
[ ! -s help.err ] || fail "top-level help wrote to stderr"
for word in asm disasm describe strings lzss img pkv merge --into --coding --explain --remap-static --tsv; do
  grep -q -- "$word" help.txt || fail "top-level help lacks $word"
done
for verb in asm disasm describe strings lzss img pkv; do
  "$tool" "$verb" --help > verb.txt || fail "$verb --help status"
  grep -q "m32vntool $verb" verb.txt || fail "$verb --help printed: $(cat verb.txt)"
done
set +e
"$tool" frobnicate 2> unknown.txt; [ $? = 2 ] || fail "unknown verb status"
"$tool" pkv frobnicate 2> unknown2.txt
"$tool" img frobnicate 2>> unknown2.txt
"$tool" lzss frobnicate 2>> unknown2.txt
"$tool" strings frobnicate 2>> unknown2.txt
"$tool" pkv pack . -o X 2> modes.txt
set -e
grep -q "unknown verb 'frobnicate'" unknown.txt || fail "unknown verb not named: $(cat unknown.txt)"
[ "$(grep -c "unknown verb 'frobnicate'" unknown2.txt)" = 4 ] || fail "unknown sub-verbs not named: $(cat unknown2.txt)"
grep -q -- '--exe' modes.txt && grep -q -- '--split' modes.txt || fail "pkv pack does not list its modes"

printf '  _find_positive v[1], 0, v[100], 4\n  end\n' > a.asm
"$tool" asm a.asm --output=ignored -o A.SO4 2>/dev/null && fail "an unknown long option was accepted"
"$tool" asm a.asm -o A.SO4 --into=arch
[ -f arch.DAT ] || fail "--into=BASE did not work"
"$tool" asm a.asm -o A.SO4
"$tool" disasm A.SO4 --explain > a.txt
grep -q '_find_positive v\[1\], 0, v\[100\], 4  ; result \[receives the index of the cell found.*\], skip \[how many cells above 0 are passed over first\], first \[.*\], count \[.*\] - ' a.txt || fail "explain: $(cat a.txt)"
"$tool" describe _find_positive > d.txt
grep -q 'V skip' d.txt && grep -q 'extend02' d.txt || fail "describe: $(cat d.txt)"
"$m32vn" --headless --max-ticks 3 --trace A.SO4 2> trace.txt || true
grep -q ' _find_positive v\[1\], 0, v\[100\], 4' trace.txt || fail "trace names: $(head -3 trace.txt)"

# A configuration saved as UTF-8 runs, with one warning line.
mkdir utf8game
cp A.SO4 utf8game/INIT.SO4
printf 'テストゲーム\n800\n600\n42000\n30096\nINIT.SO4\nDEBUG\n' > utf8game/GAME.cfg
"$m32vn" --headless --max-ticks 3 --data-dir "$work/data" utf8game 2> utf8.txt || fail "the UTF-8 configured game: $(cat utf8.txt)"
[ "$(grep -c 'UTF-8' utf8.txt)" = 1 ] || fail "UTF-8 warning: $(cat utf8.txt)"

# Screenshots take the format their name asks for, or are refused.
"$m32vn" --headless --max-ticks 3 --data-dir "$work/data" --screenshot shot.bmp utf8game 2>/dev/null
[ "$(head -c 2 shot.bmp)" = BM ] || fail "--screenshot .bmp is not a BMP"
"$m32vn" --headless --max-ticks 3 --data-dir "$work/data" --screenshot=shot.png utf8game 2>/dev/null
[ "$(head -c 4 shot.png | tail -c 3)" = PNG ] || fail "--screenshot .png is not a PNG"
set +e
"$m32vn" --headless --screenshot shot.gif utf8game 2> gif.txt; gif=$?
"$m32vn" --max-ticks 3 utf8game 2> ticks.txt; ticks=$?
mkdir lone && cp A.SO4 lone/INIT.SO4
"$m32vn" --headless lone 2> lone.txt
set -e
[ "$gif" = 2 ] && grep -q 'png or .bmp' gif.txt || fail "a .gif screenshot was not refused: $(cat gif.txt)"
[ "$ticks" = 2 ] && grep -q -- '--max-ticks needs --headless' ticks.txt || fail "--max-ticks with a window: $(cat ticks.txt)"
grep -q 'name it: m32vn lone/INIT.SO4' lone.txt || fail "a lone script folder: $(cat lone.txt)"

# A true-colour picture's colours land in the static entries of a bmp8 unless moved.
"$tool" img to-png shot.bmp shot2.png
"$tool" img from-png shot2.png pic.bmp --format=bmp8 2> warn.txt
grep -q 'static palette entries 0' warn.txt || fail "no static-entry warning: $(cat warn.txt)"
"$tool" img from-png shot2.png moved.bmp --remap-static --format bmp8 2> warn2.txt
[ ! -s warn2.txt ] || fail "--remap-static still warns: $(cat warn2.txt)"
"$tool" img to-png moved.bmp back.png
"$tool" img to-png pic.bmp back0.png
cmp back.png back0.png || fail "--remap-static changed what the picture shows"
