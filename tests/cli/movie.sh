#!/usr/bin/env bash
# A movie on the headless runner: --screenshot at a tick shows the frame current then,
# and _wait_movie ends when the movie does, in virtual time. The movie is made with the
# ffmpeg command line; without it the check is skipped.
set -euo pipefail
m32vn="$1" tool="$2"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 run
if ! ffmpeg -version > /dev/null 2>&1; then echo "skipped: the ffmpeg command line is not installed"; exit 0; fi
# Frame n, pixel (x, y): red n * 12, green x * 4, blue y * 5; ten frames a second, 2 s.
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "nullsrc=s=64x48:r=10:d=2,format=rgb24,geq=r='N*12':g='X*4':b='Y*5'" \
  -c:v rawvideo -pix_fmt bgr24 PAT.AVI
cat > game.asm <<'ASM'
        _get_time v[2]
        _play_movie v[1], "PAT.AVI", 0, 0, 0, 0, 0, 0, 1
        _wait_movie
        _get_time v[3]
        _wait_time 100000
ASM
"$tool" asm game.asm -o GAME.SO4
"$m32vn" --headless --max-ticks 20 --screenshot shot.bmp GAME.SO4 2> log.txt || fail "the run failed: $(cat log.txt)"
# A 24-bit BMP, rows bottom first: the blue, green and red bytes of (x, y).
pixel() {
  local data w h stride
  data=$(od -An -tu4 -j 10 -N4 shot.bmp | tr -d ' ')
  w=$(od -An -tu4 -j 18 -N4 shot.bmp | tr -d ' ')
  h=$(od -An -tu4 -j 22 -N4 shot.bmp | tr -d ' ')
  stride=$(( (w * 3 + 3) / 4 * 4 ))
  od -An -tu1 -j $(( data + (h - 1 - $2) * stride + 3 * $1 )) -N3 shot.bmp | tr -s ' ' | sed 's/^ //'
}
# Pass 20 is 19 passes (1,045 ms) after the one that started it: frame 10.
[ "$(pixel 0 0)" = "0 0 120" ] || fail "the frame at pass 20 is not frame 10: $(pixel 0 0)"
[ "$(pixel 10 5)" = "25 40 120" ] || fail "the frame's picture differs: $(pixel 10 5)"
"$m32vn" --headless --max-ticks 60 --dump-vars cells.bin GAME.SO4 2> log.txt || fail "the run failed: $(cat log.txt)"
cell() { od -An -tu4 -j $(( $1 * 4 )) -N4 cells.bin | tr -d ' '; }
[ "$(cell 1)" = 0 ] || fail "_play_movie gave $(cell 1)"
took=$(( $(cell 3) - $(cell 2) ))
[ "$took" -ge 2000 ] && [ "$took" -lt 2110 ] || fail "_wait_movie ended after $took ms"
echo "1 passed, 0 failed"
