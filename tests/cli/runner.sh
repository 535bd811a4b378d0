#!/usr/bin/env bash
# The command-line contract of m32vn and m32vntool, end to end: assemble, pack, run
# headless with scripted input, dump cells, disassemble and reassemble.
set -euo pipefail
m32vn="$1"; tool="$2"; src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
# Whatever the engine keeps for a game stays in the scratch folder.
export XDG_DATA_HOME="$work/data-home" XDG_CONFIG_HOME="$work/config-home"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

cat > game.asm <<'ASM'
; Waits for a key event, then stores what it saw and ends.
        _set_key_event_mode 13, 1
        _set_key_event on_key
        let v[10], 7
wait:   _wait_time 55
        if_goto wait, v[11] == 0
        end
on_key: _get_key_event v[11], v[12]
        _return_event_one
ASM
"$tool" asm game.asm -o GAME.SO4
"$tool" disasm GAME.SO4 -o round.asm
"$tool" asm round.asm -o round.SO4
cmp GAME.SO4 round.SO4 || fail "disassembly does not reassemble to the same image"
"$tool" lzss unpack GAME.SO4 raw.bin
"$tool" lzss pack raw.bin repacked.SO4
cmp GAME.SO4 repacked.SO4 || fail "lzss pack of the unpacked image differs"

printf '5 keydown 13\n6 keyup 13\n' > keys.txt
"$m32vn" --headless --max-ticks 50 --input keys.txt --dump-vars cells.bin --screenshot shot.png GAME.SO4 \
  2> log.txt || fail "headless run failed: $(cat log.txt)"
cell() { od -An -tu4 -j $(( $1 * 4 )) -N4 cells.bin | tr -d ' '; }
[ "$(cell 10)" = 7 ] || fail "cell 10 is $(cell 10)"
[ "$(cell 11)" = 13 ] || fail "the key event did not record VK 13 (cell 11 is $(cell 11))"
[ "$(cell 12)" = 1 ] || fail "the key event state is $(cell 12)"
[ "$(cell 1000)" = 256 ] || fail "default of cell 1000 missing"
[ "$(head -c 8 shot.png | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "screenshot is not a PNG"

# A script stopped by an error exits 1; a bad command line 2; a missing game 2.
printf '.bytes 0x00, 0x02, 0x02, 0x00\n' > bad.asm
"$tool" asm bad.asm -o BAD.SO4
set +e
"$m32vn" --headless --max-ticks 5 BAD.SO4 2> bad.log; status=$?
set -e
[ $status = 1 ] || fail "malformed script exit status $status"
grep -q '命令の長さが異常です(0) (BAD.SO4)' bad.log || fail "the error box was not echoed: $(cat bad.log)"
# A failure answered Cancel (here after the capped Retry answers) is an error stop too.
printf '_load_reg v[100], "NONE.DAT"\nend\n' > missing.asm
"$tool" asm missing.asm -o MISSING.SO4
set +e
"$m32vn" --headless --boxes retry --max-ticks 5 MISSING.SO4 2> missing.log; status=$?
set -e
[ $status = 1 ] || fail "cancelled failure exit status $status"
[ "$(grep -c -- '-> Retry' missing.log)" = 3 ] || fail "Retry was not answered three times: $(cat missing.log)"
# The memory budget is a setting: 3 MB hold the screen and one 1600 x 1200 surface, not two.
printf '_create_window 1, 0, 0, 0, 1600, 1200, 0, 0\nlet v[1], 1\n_create_window 2, 0, 0, 0, 1600, 1200, 0, 0\nend\n' > budget.asm
"$tool" asm budget.asm -o BUDGET.SO4
set +e
"$m32vn" --headless --memory-limit 3 --max-ticks 5 --dump-vars budget.bin BUDGET.SO4 2> budget.log; status=$?
"$m32vn" --headless --memory-limit 0 BUDGET.SO4 2>/dev/null; [ $? = 2 ] || fail "memory limit 0 accepted"
set -e
[ $status = 1 ] || fail "a surface beyond the budget: exit status $status"
grep -q '画面が確保できません(CreateDIB)' budget.log || fail "no surface failure box: $(cat budget.log)"
[ "$(od -An -tu4 -j 4 -N4 budget.bin | tr -d ' ')" = 1 ] || fail "the first surface within the budget failed"
set +e
"$m32vn" --headless --no-such-option GAME.SO4 2>/dev/null; [ $? = 2 ] || fail "unknown option"
"$m32vn" --headless "$work/none.SO4" 2>/dev/null; [ $? = 2 ] || fail "missing game"
"$tool" asm 2>/dev/null; [ $? = 2 ] || fail "asm usage"
set -e

# The tick limit ends a script that never stops, with status 0, and --trace lists it.
printf 'top: goto top\n' > loop.asm
"$tool" asm loop.asm -o LOOP.SO4
"$m32vn" --headless --max-ticks 3 --trace LOOP.SO4 2> trace.txt || fail "tick limit status"
grep -q '00000000 L0 goto 0' trace.txt || fail "trace lacks the goto: $(head -3 trace.txt)"

# The bundled demo runs until the player ends it: a tap of Escape, or the close button.
"$m32vn" --headless --max-ticks 200 2> demo.log || fail "demo: $(cat demo.log)"
printf '30 key 27\n' > tap.txt
"$m32vn" --headless --max-ticks 2000 --input tap.txt --dump-vars demo.bin || fail "demo with a tap"
cell() { od -An -tu4 -j $(( $2 * 4 )) -N4 "$1" | tr -d ' '; }
[ "$(cell demo.bin 10)" = 27 ] && [ "$(cell demo.bin 11)" = 1 ] || fail "the demo missed the tap of Escape"
printf '40 menu 65534\n' > close.txt
"$m32vn" --headless --max-ticks 2000 --input close.txt --dump-vars demo.bin 2> close.log || fail "demo close"
[ "$(cell demo.bin 12)" = 65534 ] || fail "the demo did not hear its close button"
[ ! -s close.log ] || fail "the demo's close asked the engine: $(cat close.log)"

# The master volume scales all the demo's music plays: silence at 0, a quarter of the
# amplitude at 50. (The music starts at once, on the title screen.)
peak() { od -An -v -td2 -j 44 -w2 "$1" | tr -d ' -' | sort -n | tail -1; }
"$m32vn" --headless --max-ticks 40 --data-dir "$work/v" --audio-out full.wav || fail "demo sound"
"$m32vn" --headless --max-ticks 40 --data-dir "$work/v" --audio-out half.wav --volume 50 || fail "demo at 50"
"$m32vn" --headless --max-ticks 40 --data-dir "$work/v" --audio-out none.wav --volume=0 || fail "demo at 0"
full=$(peak full.wav) half=$(peak half.wav)
[ "$full" -gt 1000 ] || fail "the demo's music is silent: $full"
[ $(( half * 4 - full )) -le 4 ] && [ $(( full - half * 4 )) -le 4 ] || fail "volume 50: peak $half of $full"
[ "$(peak none.wav)" = 0 ] || fail "volume 0 is not silent: $(peak none.wav)"
set +e
"$m32vn" --headless --volume 101 GAME.SO4 2>/dev/null; [ $? = 2 ] || fail "volume 101 accepted"
set -e

# A game folder the player may write to is still never written: saves, deletions and
# overwrites land in the game's data folder, laid over it; removing that folder gives
# the game back as it shipped.
mkdir -p shipped
printf 'shipped\n' > shipped/GFILE.TXT
printf '  _delete_file "GFILE.TXT"\n  _exist_file v[10], "GFILE.TXT"\n  _save_game "SAVE.DAT"\n  _exist_file v[11], "SAVE.DAT"\n  end\n' > over.asm
"$tool" asm over.asm -o shipped/INIT.SO4
before=$(cd shipped && find . -type f -exec md5sum {} + | sort)
"$m32vn" --headless --max-ticks 10 --dump-vars over.bin shipped/INIT.SO4 2> over.log || fail "overlay run: $(cat over.log)"
ovcell() { od -An -tu4 -j $(( $1 * 4 )) -N4 over.bin | tr -d ' '; }
[ "$(ovcell 10)" = 0 ] && [ "$(ovcell 11)" = 1 ] || fail "the game does not see its own changes"
[ "$(cd shipped && find . -type f -exec md5sum {} + | sort)" = "$before" ] || fail "the game folder was written"
ls "$XDG_DATA_HOME"/m32vn/INIT-*/SAVE.DAT > /dev/null || fail "the save is not in the data folder"
rm -rf "$XDG_DATA_HOME"/m32vn
printf '  _exist_file v[10], "GFILE.TXT"\n  end\n' > back.asm
"$tool" asm back.asm -o BACK.SO4
cp BACK.SO4 shipped/INIT.SO4
"$m32vn" --headless --max-ticks 10 --dump-vars over.bin shipped/INIT.SO4 2> over.log || fail "second run: $(cat over.log)"
[ "$(ovcell 10)" = 1 ] || fail "the shipped file is not back"
# A data folder that holds the game folder would write through to it: refused.
set +e
"$m32vn" --headless --max-ticks 10 --data-dir . shipped/INIT.SO4 2> holds.log; status=$?
set -e
[ $status = 2 ] && grep -q "holds the game folder" holds.log || fail "a data folder holding the game was taken ($status)"
echo "1 passed, 0 failed"
