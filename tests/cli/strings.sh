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
