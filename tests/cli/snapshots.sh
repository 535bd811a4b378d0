#!/usr/bin/env bash
# The whole engine in a file, on the bundled demo's story read by clicks: a quick save
# taken at one pass and loaded after a detour gives the same cells, screen and sound as
# the run that never left; so does stepping back two pages; a damaged quick save is
# refused and the game goes on; the tool lists what a snapshot holds; a record of a run
# replays to the same cells and screen, and not with other game files.
set -euo pipefail
m32vn="$1"; tool="$2"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 run

# "はじめる", a name, then a click every ten passes from FROM to TO, shifted by SHIFT.
clicks() { for t in $(seq "$1" 10 "$2"); do echo "$(( t + ${3:-0} )) click 150 500"; done; }
start() { echo "5 click 400 286"; echo "6 text 葵"; }
run() { # NAME TICKS INPUT [OPTIONS]: cells, screenshot, sound and log of a run
  "$m32vn" --headless --max-ticks "$2" --data-dir "$work/$1" --input "$3" --dump-vars "$1.cells" \
    --screenshot "$1.png" --audio-out "$1.wav" "${@:4}" 2> "$1.log" || fail "run $1: $(cat "$1.log")"
}
# The sound of a run from pass P on: 44,100 frames of 4 bytes a second, 55 ms a pass, after
# the 44-byte header (P even, so that the frames are whole).
sound_from() { tail -c +$(( 44 + $2 * 55 * 441 / 10 * 4 + 1 )) "$1.wav"; }
same() { # A B PASS_A PASS_B
  cmp -s "$1.cells" "$2.cells" || fail "$1 and $2: the cells differ"
  cmp -s "$1.png" "$2.png" || fail "$1 and $2: the screens differ"
  cmp -s <(sound_from "$1" "$3") <(sound_from "$2" "$4") || fail "$1 from pass $3 and $2 from pass $4: the sound differs"
}

# Saved at 300, played on to 400 (pages turned, the CD track begun), loaded there: at 580
# it is the run that went from 300 to 480 without the detour, through the CD track and
# the MIDI tune after it, sample for sample.
{ start; clicks 30 290; echo "300 quicksave"; clicks 300 390; echo "400 quickload"; clicks 400 580; } > detour.txt
{ start; clicks 30 480; } > through.txt
{ start; clicks 30 400; } > straight.txt
run detour 580 detour.txt
run through 480 through.txt
run straight 400 straight.txt --record story.rec
grep -q "quick save 0: .*/m32vn-snapshots/quick0.m32snap" detour.log || fail "no quick save: $(cat detour.log)"
grep -q "quick load 0: " detour.log || fail "no quick load: $(cat detour.log)"
same detour through 400 300

# The tool lists the snapshot.
"$tool" snapshot info detour/m32vn-snapshots/quick0.m32snap > info.txt || fail "snapshot info: $(cat info.txt)"
grep -q '^script    INIT.SO4 (level 1, offset 0x' info.txt || fail "info: $(cat info.txt)"
grep -q '^thumbnail 160x120$' info.txt || fail "info: $(cat info.txt)"
grep -q '^  graphics  *[0-9]* bytes$' info.txt || fail "info: $(cat info.txt)"

# Two pages back: the page's state was taken before pass N; from there the run goes on as
# the one that never turned those pages, through the CD track and the MIDI tune that the
# probe had played once already.
{ start; clicks 30 600; echo "604 rollback"; echo "606 rollback"; } > probe.txt
run probe 607 probe.txt
n=$(sed -n 's/.*back to page .* taken before input pass \([0-9]*\)$/\1/p' probe.log | tail -1)
[ -n "$n" ] || fail "no rollback: $(cat probe.log)"
# The second step back at an even distance from N, the later clicks shifted as far.
back=$(( 606 + (606 - n) % 2 )); shift=$(( back - n ))
{ start; clicks 30 600; echo "604 rollback"; echo "$back rollback"; clicks $(( (n / 10 + 1) * 10 )) $(( n + 160 )) $shift; } > back.txt
{ start; clicks 30 $(( n + 160 )); } > ahead.txt
run back $(( back + 160 )) back.txt
run ahead $(( n + 160 )) ahead.txt
same back ahead "$back" "$n"

# Back at the choice after taking the market, the lighthouse is taken instead: the click
# that picked the second item is undone, and the first item's line is clicked.
{ start; clicks 30 320; echo "325 rollback"; echo "330 click 150 470"; echo "340 click 150 500"; } > again.txt
run again 345 again.txt --texthook=again.hook
grep -q "back to page .* taken before input pass" again.log || fail "no rollback: $(cat again.log)"
grep -q '^市場には' again.hook || fail "the market was not taken first: $(cat again.hook)"
tail -1 again.hook | grep -q '^坂道を登りきると、灯台の光' || fail "the choice made again: $(cat again.hook)"

# One byte changed in the middle of a quick save: refused, and the game goes on as if the
# load had not been asked for.
mkdir -p damaged/m32vn-snapshots
cp detour/m32vn-snapshots/quick0.m32snap damaged/m32vn-snapshots/quick0.m32snap
size=$(stat -c %s damaged/m32vn-snapshots/quick0.m32snap)
printf '\xA5' | dd of=damaged/m32vn-snapshots/quick0.m32snap bs=1 seek=$(( size / 2 )) conv=notrunc status=none
{ start; clicks 30 200; echo "205 quickload"; clicks 210 400; } > damaged.txt
run damaged 400 damaged.txt
grep -q "quick0.m32snap: the snapshot is damaged (its check sum does not match)" damaged.log || fail "not refused: $(cat damaged.log)"
same damaged straight 0 0
"$tool" snapshot info damaged/m32vn-snapshots/quick0.m32snap > /dev/null 2> info.txt && fail "the tool read a damaged snapshot"
grep -q "damaged" info.txt || fail "tool: $(cat info.txt)"

# The record of the straight run replays to the same cells and screen.
head -1 story.rec | grep -qx '# m32vn record 1' || fail "record header: $(head -3 story.rec)"
grep -q '^6 text 葵$' story.rec || fail "the typed name is not recorded"
"$m32vn" --headless --max-ticks 400 --replay story.rec --data-dir "$work/rep" --dump-vars rep.cells \
  --screenshot rep.png 2> rep.log || fail "replay: $(cat rep.log)"
cmp -s straight.cells rep.cells || fail "the replay's cells differ"
cmp -s straight.png rep.png || fail "the replay's screen differs"
grep -q '^6 answer ok$' story.rec || fail "the dialog's answer is not recorded"
# Recording begun at pass 150 (the engine menu's Record) starts from a snapshot beside the
# record: replayed, it arrives where the straight run did (a click the game threw away
# unread is kept at the record's own pass).
{ start; clicks 30 400; echo "150 record"; } > take.txt
run take 400 take.txt
takes=(take/m32vn-records/take-*.rec)
[ -f "${takes[0]}" ] && [ -f "${takes[0]%.rec}.snap" ] || fail "no take: $(ls -R take) $(cat take.log)"
grep -q '^# snapshot take-.*\.snap$' "${takes[0]}" || fail "take header: $(head -4 "${takes[0]}")"
"$m32vn" --headless --max-ticks 250 --replay "${takes[0]}" --data-dir "$work/trep" --dump-vars trep.cells \
  --screenshot trep.png 2> trep.log || fail "take replay: $(cat trep.log)"
cmp -s straight.cells trep.cells || fail "the take's replay's cells differ"
cmp -s straight.png trep.png || fail "the take's replay's screen differs"
# "record = always" keeps the last three runs' records.
mkdir always && echo "record = always" > always/settings.txt
for i in 1 2 3 4; do "$m32vn" --headless --max-ticks 5 --data-dir "$work/always" 2> /dev/null || fail "always $i"; done
[ "$(ls always/m32vn-records | grep -c '^record-.*\.rec$')" = 3 ] || fail "records kept: $(ls always/m32vn-records)"
# A record of other game files is refused.
sed 's/^# game .*/# game 0123456789abcdef/' story.rec > other.rec
set +e
"$m32vn" --headless --max-ticks 5 --replay other.rec --data-dir "$work/o" 2> other.log; status=$?
set -e
[ $status = 2 ] || fail "another game's record: status $status"
grep -q "was recorded with other game files" other.log || fail "other game: $(cat other.log)"
