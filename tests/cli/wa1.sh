#!/usr/bin/env bash
# The WA1 converter end to end: a wave through every codec and back, refusals of bad
# input and bad command lines.
set -euo pipefail
m32vn="$1"; tool="$2"; src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

python3 - <<'PY'
import math, struct, wave
for name, channels in (("mono.wav", 1), ("stereo.wav", 2)):
    with wave.open(name, "wb") as w:
        w.setnchannels(channels); w.setsampwidth(2); w.setframerate(22050)
        frames = b"".join(struct.pack("<" + "h" * channels,
                          *[int(8000 * min(1, i / 300) * math.sin(2 * math.pi * 440 * (1 + c / 2) * i / 22050))
                            for c in range(channels)]) for i in range(5000))
        w.writeframes(frames)
PY

for codec in 0 1 2 3 4 8 9 12; do
  "$tool" wa1 encode mono.wav "c$codec.WA1" --codec "$codec" || fail "encode codec $codec"
  "$tool" wa1 decode "c$codec.WA1" "c$codec.wav" || fail "decode codec $codec"
  python3 - "$codec" <<'PY' || fail "codec $1 round trip"
import struct, sys, wave
codec = int(sys.argv[1])
src = wave.open("mono.wav", "rb"); out = wave.open(f"c{codec}.wav", "rb")
assert out.getframerate() == 22050 and out.getnframes() == 5000, (out.getframerate(), out.getnframes())
a = struct.unpack("<5000h", src.readframes(5000))
width, ch = out.getsampwidth(), out.getnchannels()
raw = out.readframes(5000)
if width == 2:
    b = struct.unpack(f"<{5000 * ch}h", raw)
else:
    b = [(v - 128) * 256 for v in raw]
b = b[::ch]
worst = max(abs(x - y) for x, y in zip(a, b))
assert worst < 1600, worst
PY
done
head -c 4 c8.WA1 | od -An -tu4 | grep -q ' 8$' || fail "codec number not stored"
"$tool" wa1 encode stereo.wav s4.WA1 --codec 4 || fail "stereo to a mono codec"

# Ogg input, when the sound theme is installed.
ogg=/usr/share/sounds/freedesktop/stereo/bell.oga
if [ -f "$ogg" ]; then
  "$tool" wa1 encode "$ogg" bell.WA1 --codec 8 || fail "Ogg input"
  "$tool" wa1 decode bell.WA1 bell.wav || fail "decode of the Ogg conversion"
fi

"$tool" wa1 --help | grep -q "encode IN.wav" || fail "--help on stdout"
head -c 60 c0.WA1 > short.WA1
if "$tool" wa1 decode short.WA1 out.wav 2> err.txt; then fail "truncated file accepted"; fi
grep -q "ends early" err.txt || fail "truncation message: $(cat err.txt)"
[ ! -e out.wav ] || fail "output written for a refused file"
printf 'RIFF\377\377\377\377WAVEfmt ' > bad.wav
if "$tool" wa1 encode bad.wav x.WA1 --codec 0 2> err.txt; then fail "bad wav accepted"; fi
grep -q "m32vntool wa1:" err.txt || fail "bad wav message: $(cat err.txt)"
set +e
"$tool" wa1 encode mono.wav x.WA1 --codec 5 2> /dev/null; [ $? -eq 2 ] || fail "codec 5 not a usage error"
"$tool" wa1 encode mono.wav x.WA1 2> /dev/null; [ $? -eq 2 ] || fail "missing --codec not a usage error"
"$tool" wa1 decode 2> /dev/null; [ $? -eq 2 ] || fail "missing operands not a usage error"
exit 0
