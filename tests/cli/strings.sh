#!/usr/bin/env bash
# Translator's round trip: extract the texts of a packed game, insert them unchanged
# (scripts come back byte for byte), then insert a longer text and run the patched game.
set -euo pipefail
m32vn="$1"; tool="$2"; src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
# Whatever the engine keeps for a game stays in the scratch folder.
export XDG_DATA_HOME="$work/data-home" XDG_CONFIG_HOME="$work/config-home"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir content game
printf '  _strlen v[20], "abc"\n  if v[20] == 3\n    goto short\n  endif\n  let v[21], 1\nshort:\n  _strcpy 1, 0, "テスト"\n  end\n' > init.asm
"$tool" asm init.asm -o content/INIT.SO4
# -o names the data file: no GAME.DAT.DAT.
"$tool" pkv pack content -o game/GAME.DAT --split
[ -f game/GAME.DAT ] && [ -f game/GAME.LST ] && [ ! -e game/GAME.DAT.DAT ] || fail "split archive names"

"$tool" strings extract game/GAME.DAT -o texts.po
grep -q 'msgid "テスト"' texts.po || fail "extract lacks the Japanese text: $(cat texts.po)"
grep -q '^#\. _strlen' texts.po || fail "extract lacks the instruction"
"$tool" strings extract game/GAME.DAT -o texts.tsv --tsv
grep -q "$(printf 'INIT.SO4\t0x000000\t1\t_strlen\tabc\t')" texts.tsv || fail "tsv form: $(cat texts.tsv)"

# Unchanged translations give the same script image.
awk '/^msgid /{id=$0; sub(/^msgid /,"",id); print; next} /^msgstr ""$/ && id!="" && id!="\"\"" {print "msgstr " id; next} {print}' \
  texts.po > same.po
"$tool" strings insert game/GAME.DAT same.po -o SAME.DAT
"$tool" pkv extract SAME.DAT INIT.SO4 -o same --unpack
"$tool" lzss unpack content/INIT.SO4 original.bin
cmp same/INIT.SO4 original.bin || fail "an unchanged insert changed the script"

# A longer text moves everything after it; the jump still lands on its label.
sed 's/^msgid "abc"$/msgid "abc"\nmsgstr "abcdefgh"/' texts.po | awk '!(prev ~ /^msgstr "abcdefgh"$/ && $0 == "msgstr \"\"") {print} {prev=$0}' > long.po
"$tool" strings insert game/GAME.DAT long.po -o PATCH.DAT
"$tool" pkv merge PATCH game/GAME MERGED
printf 'Patched\n800\n600\n42000\n30096\nINIT.SO4\nMERGED.DAT\nMERGED.LST\nMERGED.TAG\n' > GAME.cfg
mkdir run && mv MERGED.* GAME.cfg run/
"$m32vn" --headless --max-ticks 20 --data-dir "$work/data" --dump-vars cells.bin run 2> run.log \
  || fail "running the patched game: $(cat run.log)"
[ "$(od -An -tu4 -j 80 -N4 cells.bin | tr -d ' ')" = 8 ] || fail "the longer text was not used"
[ "$(od -An -tu4 -j 84 -N4 cells.bin | tr -d ' ')" = 1 ] || fail "the branch after the longer text went astray"

# A text code page 932 cannot hold is reported with its line.
sed 's/^msgstr "abcdefgh"$/msgstr "abc😀"/' long.po > bad.po
set +e
"$tool" strings insert game/GAME.DAT bad.po -o BAD.DAT 2> bad.log
[ $? = 1 ] || fail "an impossible text was accepted"
set -e
grep -q 'bad.po:[0-9]*: .*code page 932' bad.log || fail "no line for the impossible text: $(cat bad.log)"
[ ! -e BAD.DAT ] || fail "a patch was written despite the error"

# A table whose original text no longer matches the game is refused with its line.
sed 's/^msgid "abc"$/msgid "abd"/' long.po > stale.po
set +e
"$tool" strings insert game/GAME.DAT stale.po -o STALE.DAT 2> stale.log
[ $? = 1 ] || fail "a stale table was accepted"
set -e
grep -q 'stale.po:[0-9]*: the game.s text here is "abc"' stale.log || fail "stale table message: $(cat stale.log)"

# The tab-separated form goes back in too.
awk -F'\t' 'BEGIN{OFS="\t"} $5=="abc"{$6="abcdefgh"} {print}' texts.tsv > long.tsv
"$tool" strings insert game/GAME.DAT long.tsv -o TSV.DAT
"$tool" pkv extract TSV.DAT INIT.SO4 -o tsvout --unpack
"$tool" pkv extract PATCH.DAT INIT.SO4 -o poout --unpack
cmp tsvout/INIT.SO4 poout/INIT.SO4 || fail "the tsv and po inserts differ"

# Message text in the notation: a line break is \n, escapes go in braces, and a
# translation's plain "-", "|", "/" and "$" are drawn as written.
mkdir -p mes/content mes/game
printf '  let v[1023], 0\n  _strcpy 1, 0, "X"\n  _set_text_area 0, 0, 0, 600, 200\n  _mes 0, "あ-い$S1"\n  end\n' > mes.asm
"$tool" asm mes.asm -o mes/content/INIT.SO4
"$tool" pkv pack mes/content -o mes/game/GAME.DAT --split
"$tool" strings extract mes/game/GAME.DAT -o mes.po
grep -q '^msgid "あ\\nい{\$S1}"$' mes.po || fail "the message's notation: $(cat mes.po)"
awk '/^msgid "あ/{print; getline; print "msgstr \"Now - a well-known and/or tricky | choice: 100$ or {$S1}?\""; next} {print}' mes.po > mes-en.po
"$tool" strings check mes/game/GAME.DAT mes-en.po > check.out || fail "check refused a good translation: $(cat check.out)"
grep -q '^1 translated, 0 fuzzy, 1 untranslated, 0 not in the table; 0 errors$' check.out || fail "check counts: $(cat check.out)"
"$tool" strings insert mes/game/GAME.DAT mes-en.po -o MES.DAT
mkdir mesrun && "$tool" pkv extract MES.DAT INIT.SO4 -o mesrun
"$m32vn" --headless --max-ticks 5 --texthook=mes.txt mesrun/INIT.SO4 2> mes.log || fail "the translated game: $(cat mes.log)"
[ "$(cat mes.txt)" = "Now - a well-known and/or tricky | choice: 100$ or X?" ] || fail "drawn: $(cat mes.txt)"

# check names what a translation loses or cannot hold, with its line and column.
sed 's/^msgstr "Now.*/msgstr "un café"/' mes-en.po > bad-en.po
set +e
"$tool" strings check mes/game/GAME.DAT bad-en.po > bad-check.out
[ $? = 1 ] || fail "check passed a translation code page 932 cannot hold"
set -e
grep -q '^bad-en.po:[0-9]*: code page 932 cannot hold the character "é" (U+00E9) at column 7$' bad-check.out \
  || fail "the unholdable character: $(cat bad-check.out)"
sed 's/^msgstr "Now.*/msgstr "gone"/' mes-en.po > lost-en.po
set +e
"$tool" strings check mes/game/GAME.DAT lost-en.po > lost-check.out
[ $? = 1 ] || fail "check passed a translation that lost an escape"
set -e
grep -q "^lost-en.po:[0-9]*: the translation lost the original's {\$S1}$" lost-check.out || fail "lost mark: $(cat lost-check.out)"

# The same translation at run time, without repacking; a stale entry falls back to the
# original and is counted in the log.
printf 'Mes\n800\n600\n42000\n30096\nINIT.SO4\nGAME.DAT\nGAME.LST\nGAME.TAG\n' > mes/game/GAME.cfg
"$m32vn" --headless --max-ticks 5 --data-dir "$work/rt" --translation mes-en.po --texthook=rt.txt mes/game 2> rt.log \
  || fail "the run-time translation: $(cat rt.log)"
[ "$(cat rt.txt)" = "Now - a well-known and/or tricky | choice: 100$ or X?" ] || fail "run-time drawn: $(cat rt.txt)"
grep -q 'translation: INIT.SO4: 1 texts translated; 1 untranslated, 0 stale' rt/m32vn.log || fail "log: $(cat rt/m32vn.log)"
sed 's/^msgid "あ\\nい/msgid "う\\nい/' mes-en.po > stale-en.po
"$m32vn" --headless --max-ticks 5 --data-dir "$work/st" --translation stale-en.po --texthook=st.txt mes/game 2> st.log
[ "$(cat st.txt)" = "あいX" ] || fail "a stale entry was applied: $(cat st.txt)"
grep -q '0 texts translated; 1 untranslated, 1 stale' st/m32vn.log || fail "stale count: $(cat st/m32vn.log)"
# A lone .po beside the game is used; --no-translation turns it off.
cp mes-en.po mes/game/english.po
"$m32vn" --headless --max-ticks 5 --texthook=beside.txt mes/game 2> beside.log
[ "$(cat beside.txt)" = "Now - a well-known and/or tricky | choice: 100$ or X?" ] || fail "beside: $(cat beside.txt)"
"$m32vn" --headless --max-ticks 5 --no-translation --texthook=off.txt mes/game 2> off.log
[ "$(cat off.txt)" = "あいX" ] || fail "--no-translation: $(cat off.txt)"

# The translation's header asks for word wrap and a proportional half-width face: the
# picture changes only when it does.
mkdir -p wrap/content wrap/game
printf '  let v[1023], 0\n  _set_text_area 0, 8, 8, 130, 200\n  _mes 0, "あ"\n  end\n' > wrap.asm
"$tool" asm wrap.asm -o wrap/content/INIT.SO4
"$tool" pkv pack wrap/content -o wrap/game/GAME.DAT --split
cp mes/game/GAME.cfg wrap/game/
"$tool" strings extract wrap/game/GAME.DAT -o wrap.po
sed 's/^msgstr ""$/msgstr "Lighthouses wait patiently forever"/' wrap.po | awk 'NR>3 || !/^msgstr "Light/' > plain.po
shot() { "$m32vn" --headless --max-ticks 3 --data-dir "$work/w$2" --translation "$1" --screenshot "$2.png" wrap/game 2>/dev/null; }
shot plain.po plain
{ printf 'msgid ""\nmsgstr ""\n"X-M32VN-Wrap: words\\n"\n\n'; tail -n +5 plain.po; } > words.po
shot words.po words
{ printf 'msgid ""\nmsgstr ""\n"X-M32VN-Font: DejaVu Sans\\n"\n\n'; tail -n +5 plain.po; } > face.po
shot face.po face
cmp -s plain.png words.png && fail "word wrap changed nothing"
cmp -s plain.png face.png && fail "the half-width face changed nothing"
"$m32vn" --headless --max-ticks 3 --data-dir "$work/w0" --no-translation --screenshot none.png wrap/game 2>/dev/null
"$m32vn" --headless --max-ticks 3 --data-dir "$work/w1" --no-translation --screenshot none2.png wrap/game 2>/dev/null
cmp -s none.png none2.png || fail "the untranslated picture is not stable"

# The fit report: a message that needs more lines than the original, and a character
# the face lacks (a user-defined code), in the log and as .po references.
"$m32vn" --headless --max-ticks 3 --data-dir "$work/fit" --translation plain.po --fit-report fit.po wrap/game 2>/dev/null
grep -q '^#: INIT.SO4:0x000032:1$' fit.po || fail "fit report: $(cat fit.po)"
grep -q '^# 1 page and 3 lines where the original needs 1 page and 1 lines$' fit.po || fail "fit why: $(cat fit.po)"
grep -q 'fit: INIT.SO4:0x000032:1: 1 page and 3 lines' fit/m32vn.log || fail "fit log: $(cat fit/m32vn.log)"
sed 's/^msgstr "Lighthouses.*/msgstr "\xee\x80\x80"/' plain.po > gaiji.po
"$m32vn" --headless --max-ticks 3 --data-dir "$work/fit2" --translation gaiji.po --fit-report fit2.po wrap/game 2>/dev/null
grep -q '^# the face lacks ".*"$' fit2.po || fail "missing glyph: $(cat fit2.po)"
"$m32vn" --headless --max-ticks 3 --data-dir "$work/fit3" --no-translation --fit-report fit3.po wrap/game 2>/dev/null
[ ! -e fit3.po ] || fail "a fit report without a translation"
echo "strings: ok"
