#!/usr/bin/env bash
# --cd-dir names the folder of the audio CD's track files; --soundfont and the settings
# file's soundfont key choose the MIDI soundfont, and a missing one warns once while the
# tune keeps its time.
set -euo pipefail
m32vn="$1"; tool="$2"; src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 run

mkdir game rips data
# A second of silence as track 2, in a folder no convention would find.
python3 - <<'PY'
import struct
frames = 44100
data = b"\0\0\0\0" * frames
with open("rips/Track02.wav", "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 2, 44100, 44100 * 4, 4, 16) + b"data" + struct.pack("<I", len(data)) + data)
with open("game/TUNE.MID", "wb") as f:
    track = bytes([0, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0, 0xFF, 0x2F, 0])
    f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)
PY
printf '  _read_cdda_toc v[10]\n  _get_cdda_tracks v[11]\n  _find_cdda_drive v[12]\n  _play_midi "TUNE.MID", 1\n  _is_midi_playing v[13]\n  end\n' > init.asm
"$tool" asm init.asm -o game/INIT.SO4
cell() { od -An -td4 -j $(( $1 * 4 )) -N4 cells.bin | tr -d ' '; }

"$m32vn" --headless --max-ticks 20 --data-dir data --cd-dir rips --soundfont "$work/none.sf2" --dump-vars cells.bin \
  game/INIT.SO4 2> log.txt || fail "run failed: $(cat log.txt)"
[ "$(cell 10)" = 0 ] && [ "$(cell 11)" = 2 ] && [ "$(cell 12)" = 17 ] || fail "the CD of --cd-dir: $(cell 10) $(cell 11) $(cell 12)"
[ "$(cell 13)" = 1 ] || fail "the tune does not play without its soundfont"
[ "$(grep -c 'none.sf2' log.txt)" = 1 ] || fail "the missing soundfont: $(cat log.txt)"

# Without --cd-dir the game folder has no tracks: no audio CD, said once.
"$m32vn" --headless --max-ticks 20 --data-dir data --dump-vars cells.bin game/INIT.SO4 2> log.txt || fail "run"
[ "$(cell 10)" = 1 ] && [ "$(cell 12)" = -1 ] || fail "a CD without tracks: $(cell 10) $(cell 12)"
[ "$(grep -c 'no CD track files' log.txt)" = 1 ] || fail "no tracks: $(cat log.txt)"

# The settings file's soundfont, relative to its folder.
echo 'soundfont = other.sf2' > data/settings.txt
"$m32vn" --headless --max-ticks 20 --data-dir data --dump-vars cells.bin game/INIT.SO4 2> log.txt || fail "run"
grep -q "data/other.sf2" log.txt || fail "the settings file's soundfont: $(cat log.txt)"
"$m32vn" --headless --cd-dir nowhere game/INIT.SO4 2>/dev/null && fail "a missing CD folder was taken"
"$m32vn" --help | grep -q -- '--soundfont FILE' || fail "--help lacks --soundfont"
exit 0
