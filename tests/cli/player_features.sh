#!/usr/bin/env bash
# The player features as the program runs them: the --input lines, settings.txt, the
# record of read text in the data folder, and the text hook's marks.
set -euo pipefail
m32vn="$1"; tool="$2"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
{
  printf 'let v[1023], 7\n_set_text_area 0, 10, 10, 300, 100\n'
  for i in 1 2 3 4; do printf '_mes 0, "page %d$H0"\n' "$i"; done
  printf 'end\n'
} > t.asm
"$tool" asm t.asm -o INIT.SO4

# The first run reads two pages; the record stays in the data folder.
printf '20 key 13\n' > read.txt
"$m32vn" --headless --max-ticks 30 --input read.txt --data-dir "$work/d" --texthook=first.txt INIT.SO4
[ "$(cat first.txt)" = "$(printf 'page 1\npage 2')" ] || fail "first run: $(cat first.txt)"
[ "$(grep -vc '^#' d/read-text.txt)" = 2 ] || fail "the record: $(cat d/read-text.txt)"

# Skip mode skips them, stops at page 3; the backlog shows the three pages.
printf '0 skip on\n40 backlog open\n42 backlog close\n' > skip.txt
"$m32vn" --headless --max-ticks 50 --input skip.txt --data-dir "$work/d" --texthook=second.txt INIT.SO4
expected="$(printf '[skipped] page 1\n[skipped] page 2\npage 3\n[backlog] page 1\n[backlog] page 2\n[backlog] page 3')"
[ "$(cat second.txt)" = "$expected" ] || fail "second run: $(cat second.txt)"

# Scrolling the backlog up past its oldest page closes it and steps back a page.
printf '20 key 13\n40 key 13\n60 backlog open\n62 backlog scroll 5\n' > past.txt
"$m32vn" --headless --max-ticks 70 --input past.txt --data-dir "$work/p" INIT.SO4 2> past.err
grep -q '^m32vn: back to page' past.err || fail "no step back past the backlog's top: $(cat past.err)"

# settings.txt: a feature turned off, and a bad value reported with its default kept.
printf 'skip = off\nauto-speed = warp\n' > d/settings.txt
"$m32vn" --headless --max-ticks 50 --input skip.txt --data-dir "$work/d" --texthook=third.txt INIT.SO4 2> third.err
grep -q 'auto-speed takes slow, normal or fast, not "warp"' third.err || fail "the bad value: $(cat third.err)"
[ "$(head -1 third.txt)" = "page 1" ] || fail "skip was off, yet: $(cat third.txt)"

# A line the parser does not know names the new events.
printf '3 pad z\n' > bad.txt
if "$m32vn" --headless --max-ticks 5 --input bad.txt INIT.SO4 2> bad.err; then fail "a bad pad button was taken"; fi
grep -q 'expected a button' bad.err || fail "bad pad line: $(cat bad.err)"
echo "player features: ok"
