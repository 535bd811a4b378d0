#!/usr/bin/env bash
# A player starts the bundled demo from its title screen, gives a name, and reads the
# story by clicking: every click turns a page, and the click that lands on the second
# item of the choice takes the market branch. The text hook's transcript is the story as
# read, with the name in it. The title's buttons show their looks; a game saved from the
# menu bar comes back at its scene with the name; a close of the window ends the demo.
set -euo pipefail
m32vn="$1"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
mkdir -m 700 run
# "R G B" of a pixel of an 800 x 600 24-bit BMP (rows bottom first, blue first).
pixel() {
  local b g r
  read -r b g r < <(od -An -tu1 -j $(( 54 + (599 - $3) * 2400 + $2 * 3 )) -N3 "$1")
  echo "$r $g $b"
}

# The title: the pointer over "はじめる" gives it its hover look (a yellow frame);
# "つづきから" is greyed while there is no saved game; a held press shows the pressed look
# (a darker inside). The help menu's version item shows the demo's version file.
printf '5 move 400 286\n10 menu 65535\n' > hover.txt
"$m32vn" --headless --max-ticks 20 --data-dir "$work/d" --input hover.txt --screenshot hover.bmp 2> err.txt ||
  fail "the title failed: $(cat err.txt)"
grep -q '^\[dialog\] ﾊﾞｰｼﾞｮﾝ情報: .* -> OK "港町の夕暮れ　m32vn デモ 1.0"$' err.txt || fail "version box: $(cat err.txt)"
[ "$(pixel hover.bmp 291 261)" = "250 230 120" ] || fail "no hover look: $(pixel hover.bmp 291 261)"
[ "$(pixel hover.bmp 291 331)" = "112 112 112" ] || fail "つづきから is not greyed: $(pixel hover.bmp 291 331)"
[ "$(pixel hover.bmp 291 401)" = "160 200 230" ] || fail "おわる is not in its normal look: $(pixel hover.bmp 291 401)"
printf '5 move 400 286\n6 mousedown left 400 286\n' > press.txt
"$m32vn" --headless --max-ticks 20 --data-dir "$work/d" --input press.txt --screenshot press.bmp 2> err.txt ||
  fail "the press failed: $(cat err.txt)"
[ "$(pixel press.bmp 300 270)" = "10 20 40" ] || fail "no pressed look: $(pixel press.bmp 300 270)"
[ ! -e "$work/d/SAVE1.DAT" ] || fail "a saved game before any was saved"

# The story: "はじめる", the name typed into the name box, then a click every ten ticks,
# at the height of the choice's second line.
{ echo "5 click 400 286"; echo "6 text 葵"; for t in $(seq 30 10 1500); do echo "$t click 150 500"; done; } > clicks.txt
"$m32vn" --headless --max-ticks 1500 --data-dir "$work/d" --input clicks.txt --texthook=story.txt \
  --screenshot end.png 2> err.txt || fail "the demo failed: $(cat err.txt)"
grep -q '^\[dialog\] 名前の入力: .* -> OK "葵"$' err.txt || fail "no name box: $(cat err.txt)"
cat > expected.txt <<'TEXT'
夕暮れの港町に、汽笛が低く響いた。長い旅を終えて、船がゆっくりと岸壁へ近づいてくる。
「ただいま、葵。この町の夕日は、十年前と少しも変わらないね。あの坂の上の灯台も、まだ光っているかな」彼女はそう言って、小さく笑った。
さて、どこへ行こうか。
　灯台へ登る / 　市場を歩く / 　港で船を見送る
市場には、干した魚と焼きたての饅頭の匂いが漂っていた。
夜が更けて、港の灯がひとつずつ消えていく。波の音だけが、いつまでも続いていた。
朝。この滑らかな文字は、二十四ビットの窓に、縁をぼかして描かれている。物語はここでおしまい。ありがとう。
TEXT
diff -u expected.txt story.txt || fail "the transcript differs"
[ -s end.png ] || fail "no screenshot"
# Return on the title starts a new game as "はじめる" does.
printf '5 keydown 13\n7 keyup 13\n' > return.txt
"$m32vn" --headless --max-ticks 30 --data-dir "$work/r" --input return.txt 2> err.txt || fail "Return: $(cat err.txt)"
grep -q '^\[dialog\] 名前の入力: ' err.txt || fail "Return did not start a game: $(cat err.txt)"
# A name box cancelled keeps the name the demo offers.
"$m32vn" --headless --max-ticks 1500 --data-dir "$work/c" --boxes cancel --input clicks.txt --texthook=cancelled.txt \
  2> err.txt || fail "the demo with a cancelled name failed: $(cat err.txt)"
grep -q '^「ただいま、ミナト。' cancelled.txt || fail "no default name: $(cat cancelled.txt)"

# Saving: nothing before the story; in the story the first page waits for a click (none
# comes until tick 1200), the click turns it, and the game is saved on the second page.
{ echo "5 click 400 286"; echo "6 text 葵"; echo "100 menu 101"; echo "1200 click 150 500"; echo "1250 menu 101"; } > save.txt
"$m32vn" --headless --max-ticks 1300 --data-dir "$work/s" --input save.txt --texthook=saved.txt 2> err.txt ||
  fail "saving failed: $(cat err.txt)"
[ "$(grep -c 'セーブしました' err.txt)" = 1 ] || fail "not one save: $(cat err.txt)"
[ -s "$work/s/SAVE1.DAT" ] || fail "no saved game"
[ "$(wc -l < saved.txt)" = 2 ] || fail "the save disturbed the story: $(cat saved.txt)"
# Loading from the title ("つづきから", no longer greyed) comes back to that page, with the
# name saved with it, and the story goes on to its end.
{ echo "5 click 400 356"; for t in $(seq 30 10 600); do echo "$t click 150 500"; done; } > load.txt
"$m32vn" --headless --max-ticks 600 --data-dir "$work/s" --input load.txt --texthook=loaded.txt 2> err.txt ||
  fail "loading failed: $(cat err.txt)"
[ ! -s err.txt ] || fail "loading asked something: $(cat err.txt)"
tail -n +2 expected.txt | diff -u - loaded.txt || fail "the loaded game did not go on from its page"
# Loading from the menu bar in the middle of a new game (another name, on its second
# page) goes back to the saved page too, with the saved name.
{ echo "5 click 400 286"; echo "6 text 港"; echo "1200 click 150 500"; echo "1250 menu 102"
  for t in $(seq 1300 10 1800); do echo "$t click 150 500"; done; } > again.txt
"$m32vn" --headless --max-ticks 1800 --data-dir "$work/s" --input again.txt --texthook=again.txt 2> err.txt ||
  fail "loading from the menu failed: $(cat err.txt)"
{ head -n 2 expected.txt | sed 's/葵/港/'; tail -n +2 expected.txt; } | diff -u - again.txt ||
  fail "the saved page did not come back"

# The window's close button ends the demo at once, in the middle of the story.
{ cat clicks.txt; echo "300 menu 65534"; } > close.txt
"$m32vn" --headless --max-ticks 1500 --data-dir "$work/d" --input close.txt --texthook=closed.txt 2> err.txt \
  || fail "closing failed: $(cat err.txt)"
[ "$(wc -l < closed.txt)" -lt "$(wc -l < expected.txt)" ] || fail "the demo went on after its window was closed: $(cat closed.txt)"
echo "1 passed, 0 failed"
