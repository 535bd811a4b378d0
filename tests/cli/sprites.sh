#!/usr/bin/env bash
# Sprite stores end to end: pack PNGs, list, extract, pack the extraction again and get
# the same store back; keys survive through store.txt.
set -euo pipefail
tool="$2"; src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
pics="$src/tests/fixtures/pictures"

"$tool" sprites --help | grep -q "sprites pack" || fail "--help on stdout"
mkdir in
cp "$pics/indexed16.png" in/a.png
cp "$pics/rgb.png" in/b.png
printf '0 -1 8 a.png\n3 5 8 a.png\n4 0 24 b.png\n' > in/store.txt
"$tool" sprites pack in -o first.dat
[ -f first.dat.hdr ] || fail "no header file"
"$tool" sprites list first.dat > list.txt
grep -q "^5 entries" list.txt || fail "list: $(cat list.txt)"
grep -Eq "^ +1  empty" list.txt || fail "entry 1 should be empty: $(cat list.txt)"
grep -Eq "^ +4 +24 +0 " list.txt || fail "entry 4 should be a 24-bit sprite with key 0: $(cat list.txt)"
"$tool" sprites extract first.dat -o out --palette "$pics/indexed16.png"
[ -f out/0000.png ] && [ -f out/0003.png ] && [ -f out/0004.png ] || fail "extracted files: $(ls out)"
"$tool" sprites pack out -o second.dat --header second.hdr
cmp first.dat second.dat || fail "repacked data differs"
cmp first.dat.hdr second.hdr || fail "repacked header differs"

# A store without store.txt, as chips; a damaged store is refused.
mkdir plain && cp "$pics/rgb.png" "$pics/indexed256.png" plain/
"$tool" sprites pack plain -o chips.dat --chips --capacity 100000
"$tool" sprites list chips.dat --chips | grep -q "^2 entries" || fail "chip store"
head -c 30 first.dat > cut.dat
cp first.dat.hdr cut.dat.hdr
if "$tool" sprites list cut.dat 2> err.txt; then fail "a cut store was listed"; fi
grep -q "damaged" err.txt || fail "no clear error: $(cat err.txt)"
if "$tool" sprites pack plain 2> /dev/null; then fail "pack without -o"; fi
exit 0
