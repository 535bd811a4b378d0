#!/usr/bin/env bash
# A player reads the bundled demo's story by clicking: every click turns a page, and the
# click that lands on the second item of the choice takes the market branch. The text
# hook's transcript is the story as read. A close of the window ends the demo.
set -euo pipefail
m32vn="$1"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 run

# A click every ten ticks, at the height of the choice's second line.
for t in $(seq 0 10 1500); do echo "$t click 150 500"; done > clicks.txt
"$m32vn" --headless --max-ticks 1500 --data-dir "$work/d" --input clicks.txt --texthook=story.txt \
  --screenshot end.png 2> err.txt || fail "the demo failed: $(cat err.txt)"
cat > expected.txt <<'TEXT'
夕暮れの港町に、汽笛が低く響いた。長い旅を終えて、船がゆっくりと岸壁へ近づいてくる。
「ただいま。この町の夕日は、十年前と少しも変わらないね。あの坂の上の灯台も、まだ光っているかな」彼女はそう言って、小さく笑った。
さて、どこへ行こうか。
　灯台へ登る / 　市場を歩く / 　港で船を見送る
市場には、干した魚と焼きたての饅頭の匂いが漂っていた。
夜が更けて、港の灯がひとつずつ消えていく。波の音だけが、いつまでも続いていた。
朝。この滑らかな文字は、二十四ビットの窓に、縁をぼかして描かれている。物語はここでおしまい。ありがとう。
TEXT
diff -u expected.txt story.txt || fail "the transcript differs"
[ -s end.png ] || fail "no screenshot"

# The window's close button ends the demo at once, in the middle of the story.
{ cat clicks.txt; echo "300 menu 65534"; } > close.txt
"$m32vn" --headless --max-ticks 1500 --data-dir "$work/d" --input close.txt --texthook=closed.txt 2> err.txt \
  || fail "closing failed: $(cat err.txt)"
[ "$(wc -l < closed.txt)" -lt "$(wc -l < expected.txt)" ] || fail "the demo went on after its window was closed: $(cat closed.txt)"
echo "1 passed, 0 failed"
