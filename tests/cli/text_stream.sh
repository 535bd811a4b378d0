#!/usr/bin/env bash
# The text as a stream: JSON lines of pages (with the sound file started for them) and
# choice items on a local socket; --speak without speech-dispatcher changes nothing.
set -euo pipefail
m32vn="$1"; tool="$2"
work="$(mktemp -d)"; trap 'kill $listener 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
sox -q -n -r 8000 -c 1 -b 16 voice01.wav trim 0 0.1 2>/dev/null || printf 'RIFF' > voice01.wav
printf 'let v[1023], 0\n_set_text_area 0, 10, 10, 300, 100\n_dsound_load_play 0, 0, "voice01.wav", 0, 1, 0, 0\n_mes 0, "こんにちは\\"A\\"$H0"\n_add_select_text 1, "はい"\n_add_select_text 2, "いいえ"\nSelect v[10], 3, 0, 10, 120, 200, 60\nend\n' > t.asm
"$tool" asm t.asm -o INIT.SO4
python3 - "$work/hook.sock" "$work/lines.txt" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1]); s.listen(1)
open(sys.argv[2] + ".ready", "w").close()
c, _ = s.accept()
with open(sys.argv[2], "wb") as out:
    while True:
        b = c.recv(4096)
        if not b: break
        out.write(b); out.flush()
PY
listener=$!
for i in $(seq 50); do [ -e lines.txt.ready ] && break; sleep 0.1; done
printf '5 keydown 13\n' > keys.txt
"$m32vn" --headless --max-ticks 30 --input keys.txt --texthook=unix:"$work/hook.sock" --speak INIT.SO4 > out.txt 2> err.txt \
  || fail "the run: $(cat err.txt)"
wait $listener || true
[ ! -s out.txt ] || fail "the socket form also wrote to stdout: $(cat out.txt)"
[ "$(sed -n 1p lines.txt)" = '{"type":"page","text":"こんにちは\"A\"","voice":"voice01.wav"}' ] || fail "page: $(cat lines.txt)"
[ "$(sed -n 2p lines.txt)" = '{"type":"choice","items":["はい","いいえ"]}' ] || fail "choice: $(cat lines.txt)"
# Nothing listening: one warning, and the game runs.
"$m32vn" --headless --max-ticks 30 --input keys.txt --texthook=unix:"$work/none.sock" INIT.SO4 2> none.txt \
  || fail "a missing listener stopped the game"
grep -q "text stream: nothing listens on $work/none.sock" none.txt || fail "warning: $(cat none.txt)"
echo "text_stream: ok"
