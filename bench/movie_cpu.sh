#!/usr/bin/env bash
# Movie playback against FFmpeg's own decoding, as whole processes, side by side in one
# run: the CPU time (user + system, every thread) of `m32vn --headless` playing a 30
# frames/s MPEG-1 movie with MPEG audio at its own size on the main window, over that of
# `ffmpeg -i same -f null -`, for 640 x 480 and 800 x 600. Each round runs both sides one
# after the other, so a busy machine weighs on both; the ratio is given as min/median.
#   bench/movie_cpu.sh [BUILD_DIR] [ROUNDS] [SECONDS]
set -euo pipefail
build="${1:-build}"
rounds="${2:-5}"
seconds="${3:-20}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cpu() {  # the command's user + system seconds
  /usr/bin/time -f "%U %S" -o "$tmp/time" "$@" >/dev/null 2>&1
  awk '{ print $1 + $2 }' "$tmp/time"
}
for size in 640x480 800x600; do
  game="$tmp/$size"
  mkdir -p "$game"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=$size:r=30:d=$seconds" \
    -f lavfi -i "sine=f=440:r=44100:d=$seconds" -c:v mpeg1video -q:v 4 -c:a mp2 "$game/MOVIE.MPG"
  printf '_play_movie v[1], "MOVIE.MPG", 0, 0, 0, 0, 0, 0, 1\n_wait_movie\nend\n' > "$game/start.asm"
  "$build/m32vntool" asm "$game/start.asm" -o "$game/INIT.SO4"
  ratios=()
  for ((r = 0; r < rounds; ++r)); do
    engine=$(cpu "$build/m32vn" --headless --max-ticks $((seconds * 20 + 200)) "$game/INIT.SO4")
    decoder=$(cpu ffmpeg -nostdin -hide_banner -loglevel error -i "$game/MOVIE.MPG" -f null -)
    ratios+=("$(awk -v a="$engine" -v b="$decoder" 'BEGIN { printf "%.3f", a / b }')")
    echo "$size round $r: m32vn ${engine}s ffmpeg ${decoder}s ratio ${ratios[-1]}"
  done
  printf '%s\n' "${ratios[@]}" | sort -n | awk -v s="$size" '{ v[NR] = $1 } END {
    printf "%s: m32vn / ffmpeg CPU min %.3f median %.3f\n", s, v[1], v[int((NR + 1) / 2)] }'
done
