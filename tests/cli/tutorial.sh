#!/usr/bin/env bash
# docs/making-a-game.md builds a game: its file blocks are assembled and the game is
# played headless through the title's button, two pages, the choice, the picture and a
# save from the menu; then it is packed both ways and run again.
set -euo pipefail
m32vn="$1"; tool="$2"; src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir mygame
# Each block after a "<!-- file: NAME -->" line goes, in order, to NAME.
awk -v dir=mygame '
  /^<!-- file: .* -->$/ { name = $3; next }
  /^```/ { if (inblock) { inblock = 0; name = "" } else if (name != "") inblock = 1; next }
  inblock { print >> (dir "/" name) }' "$src/docs/making-a-game.md"
[ -s mygame/GAME.cfg ] && [ -s mygame/init.asm ] || fail "the tutorial's files: $(ls mygame)"
python3 - mygame/HARBOUR.PNG <<'PY'
import struct, sys, zlib
w, h = 640, 320
row = b"\x00" + bytes([0x30, 0x60, 0xC0]) * w
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) \
    + chunk(b"IDAT", zlib.compress(row * h)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
cp "$(dirname "$m32vn")/demo-sounds/MUSIC.OGG" mygame/TUNE.OGG
"$tool" asm mygame/init.asm -o mygame/INIT.SO4 || fail "the tutorial's script does not assemble"

# The button at (240, 300) of the title, a page turn, the first item, then Save.
printf '5 click 320 320\n10 key 13\n15 key 13\n25 menu 101\n' > play.txt
play() {
  "$m32vn" --headless --max-ticks 40 --input play.txt --data-dir "$work/$2" --texthook="$work/$2.txt" \
    --dump-vars "$work/$2.bin" --screenshot "$work/$2.bmp" "$1" 2> "$work/$2.err" || fail "$1: $(cat "$work/$2.err")"
  cell() { od -An -tu4 -j $(( $1 * 4 )) -N4 "$work/$2.bin" | tr -d ' '; }
  [ "$(cell 30 "$2")" = 1 ] && [ "$(cell 20 "$2")" = 1 ] || fail "$1: the story did not run: $(cat "$work/$2.txt")"
  grep -q "The lighthouse sweeps the dark sea." "$work/$2.txt" || fail "$1: the branch: $(cat "$work/$2.txt")"
  find "$work/$2" -name SAVE1.DAT | grep -q . || fail "$1: nothing was saved"
  # The picture's blue at the top left (the screenshot is a bottom-up 24-bit BMP).
  python3 - "$work/$2.bmp" <<'PY' || fail "$1: the picture is not on the screen"
import struct, sys
b = open(sys.argv[1], "rb").read()
off, w, h = struct.unpack("<I", b[10:14])[0], *struct.unpack("<ii", b[18:26])
stride = (w * 3 + 3) & ~3
at = off + (h - 1 - 10) * stride + 10 * 3
px = b[at:at + 3]
sys.exit(0 if tuple(px) == (0xC0, 0x60, 0x30) else 1)
PY
}
play mygame loose
grep -q "The ferry is late tonight.The harbour lights come on one by one." loose.txt || fail "the first page: $(cat loose.txt)"

# Packed as a three-file archive, and appended to an executable.
mkdir content packed exe
cp mygame/INIT.SO4 mygame/HARBOUR.PNG mygame/TUNE.OGG content/
"$tool" pkv pack content -o packed/MYGAME --split
printf 'My first game\n640\n480\n42000\n30096\nINIT.SO4\nMYGAME.DAT\nMYGAME.LST\nMYGAME.TAG\n\n1632\n1204\n\n1632\n1204\n' > packed/MYGAME.cfg
play packed split
printf 'stub' > STUB
"$tool" pkv pack content -o exe/MYGAME.EXE --exe STUB
printf 'My first game\n640\n480\n42000\n30096\nINIT.SO4\nEXE\n\n\n\n1632\n1204\n\n1632\n1204\n' > exe/MYGAME.cfg
play exe/MYGAME.EXE appended
echo "tutorial: ok"
