#!/usr/bin/env bash
# The text hook writes each page as it appears, to stdout or to a file.
set -euo pipefail
m32vn="$1"; tool="$2"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
# Whatever the engine keeps for a game stays in the scratch folder.
export XDG_DATA_HOME="$work/data-home" XDG_CONFIG_HOME="$work/config-home"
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

# A font file that cannot be read: one warning, the default face, the same text.
"$m32vn" --headless --max-ticks 20 --input keys.txt --data-dir "$work/d" --font-gothic missing.ttf --texthook INIT.SO4 \
  > font.txt 2> font.err || fail "a missing font stopped the game: $(cat font.err)"
[ "$(grep -c "the font file \"$work/missing.ttf\" cannot be read; using the default face" font.err)" = 1 ] \
  || fail "the missing font's warning: $(cat font.err)"
cmp -s font.txt out.txt || fail "the text changed with the fallback face: $(cat font.txt)"
# The settings file names font files too, relative to its own folder; the command line wins.
mkdir -p d && printf 'font-mincho = fonts/m.ttf\nfont-gothic = fonts/g.ttf\n' > d/settings.txt
printf '_create_mes_font 16, 0, "ＭＳ 明朝"\n_mes 0, "あ"\nend\n' > m.asm
"$tool" asm m.asm -o M.SO4
"$m32vn" --headless --max-ticks 5 --data-dir "$work/d" M.SO4 2> set.err || fail "settings fonts: $(cat set.err)"
grep -q "the font file \"$work/d/fonts/m.ttf\" cannot be read" set.err || fail "the settings' mincho file: $(cat set.err)"
"$m32vn" --headless --max-ticks 5 --data-dir "$work/d" --font-mincho other.ttf M.SO4 2> cmd.err || fail "option fonts"
grep -q "the font file \"$work/other.ttf\" cannot be read" cmd.err || fail "the option's mincho file: $(cat cmd.err)"
echo "texthook: ok"
