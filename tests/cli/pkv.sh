#!/usr/bin/env bash
# Archives end to end: pack a game into an executable stub and into the three-file form,
# list and extract them, and run the game from each.
set -euo pipefail
m32vn="$1"; tool="$2"; src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
# Whatever the engine keeps for a game stays in the scratch folder.
export XDG_DATA_HOME="$work/data-home" XDG_CONFIG_HOME="$work/config-home"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir content
printf 'let v[20], 1234\n_wait_time 55\nend\n' > init.asm
"$tool" asm init.asm -o content/INIT.SO4
printf 'hello' > content/NOTE.TXT
printf 'MZ stub' > stub.bin

mkdir exe
"$tool" pkv pack content -o exe/GAME.EXE --exe stub.bin
printf 'Packed game\n800\n600\n42000\n30096\nINIT.SO4\nEXE\n' > exe/GAME.cfg
"$tool" pkv list exe/GAME.EXE > list.txt
grep -q INIT.SO4 list.txt || fail "list lacks INIT.SO4: $(cat list.txt)"
grep -q NOTE.TXT list.txt || fail "list lacks NOTE.TXT"
"$tool" pkv extract exe/GAME.EXE -o out
cmp out/INIT.SO4 content/INIT.SO4 || fail "extracted member differs"
"$tool" pkv extract exe/GAME.EXE NOTE.TXT -o one
"$tool" pkv extract exe/GAME.EXE -o slash/ || fail "extraction into DIR/ refused members"
cmp slash/NOTE.TXT content/NOTE.TXT || fail "extraction into DIR/ differs"
[ "$(cat one/NOTE.TXT)" = hello ] || fail "named extraction"
"$tool" pkv extract exe/GAME.EXE INIT.SO4 -o unpacked --unpack
"$tool" lzss unpack content/INIT.SO4 raw.bin
cmp unpacked/INIT.SO4 raw.bin || fail "--unpack differs from lzss unpack"

"$m32vn" --headless --max-ticks 20 --data-dir "$work/data" --dump-vars cells.bin exe/GAME.EXE 2> run.log \
  || fail "running the packed executable: $(cat run.log)"
[ "$(od -An -tu4 -j 80 -N4 cells.bin | tr -d ' ')" = 1234 ] || fail "the archived script did not run"

mkdir split
"$tool" pkv pack content -o split/DATA --split
[ -f split/DATA.DAT ] && [ -f split/DATA.LST ] && [ -f split/DATA.TAG ] || fail "split archive files"
printf 'Split game\n800\n600\n42000\n30096\nINIT.SO4\nDATA.DAT\nDATA.LST\nDATA.TAG\n' > split/GAME.cfg
"$m32vn" --headless --max-ticks 20 --data-dir "$work/data2" --dump-vars cells2.bin split 2> run2.log \
  || fail "running the split archive: $(cat run2.log)"
[ "$(od -An -tu4 -j 80 -N4 cells2.bin | tr -d ' ')" = 1234 ] || fail "the split archive's script did not run"

# asm --into replaces the start script inside the three-file archive.
printf 'let v[20], 4321\nend\n' > init2.asm
"$tool" asm init2.asm -o INIT.SO4 --into split/DATA
"$tool" pkv list split/DATA.DAT > list2.txt
[ "$(grep -c INIT.SO4 list2.txt)" = 1 ] || fail "asm --into left $(grep -c INIT.SO4 list2.txt) INIT.SO4 members"
grep -q NOTE.TXT list2.txt || fail "asm --into lost NOTE.TXT"
"$m32vn" --headless --max-ticks 20 --data-dir "$work/data4" --dump-vars cells3.bin split 2> run3.log \
  || fail "running after asm --into: $(cat run3.log)"
[ "$(od -An -tu4 -j 80 -N4 cells3.bin | tr -d ' ')" = 4321 ] || fail "asm --into did not replace the script"
"$tool" asm init2.asm -o INIT.SO4 --into fresh/NEW 2>/dev/null && fail "asm --into a missing folder succeeded"
mkdir fresh
"$tool" asm init2.asm -o INIT.SO4 --into fresh/NEW
[ -f fresh/NEW.DAT ] && [ -f fresh/NEW.LST ] || fail "asm --into a new archive"

# EXE mode with a plain executable (no archive) stops with the archive message.
mkdir broken
cp stub.bin broken/GAME.EXE
printf 'Broken\n800\n600\n42000\n30096\nINIT.SO4\nEXE\n' > broken/GAME.cfg
set +e
"$m32vn" --headless --max-ticks 5 --data-dir "$work/data3" broken 2> broken.log; status=$?
set -e
[ $status = 1 ] || fail "broken archive status $status"
grep -q '(InitPKVExe)' broken.log || fail "no InitPKVExe box: $(cat broken.log)"
echo "1 passed, 0 failed"
