#!/usr/bin/env bash
# The include directions hold in the tree, and the check catches a wrong one.
set -euo pipefail
src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
python3 "$src/scripts/check_architecture.py" "$src/src" || fail "the tree breaks its own layering"

mkdir -p "$work/machine" "$work/graphics" "$work/formats"
printf '#include "graphics/graphics.h"\n' > "$work/machine/bad.cpp"
printf '#include "machine/engine.h"\n' > "$work/formats/lzss.cpp"
printf '#include "machine/engine.h"\n#include "formats/file_layer.h"\n' > "$work/graphics/fine.cpp"
if python3 "$src/scripts/check_architecture.py" "$work" 2> "$work/out"; then fail "wrong includes passed"; fi
grep -q "machine/bad.cpp:1: may not include graphics/graphics.h" "$work/out" || fail "$(cat "$work/out")"
grep -q "formats/lzss.cpp:1: may not include machine/engine.h" "$work/out" || fail "$(cat "$work/out")"
if grep -q "graphics/fine.cpp" "$work/out"; then fail "a subsystem may use the machine and the file layer"; fi
# A folder that is no layer is named, not passed over.
mkdir -p "$work/stray" && printf '\n' > "$work/stray/x.cpp" && rm "$work/machine/bad.cpp" "$work/formats/lzss.cpp"
if python3 "$src/scripts/check_architecture.py" "$work" 2> "$work/out"; then fail "an unknown folder passed"; fi
grep -q "stray/ is no layer" "$work/out" || fail "$(cat "$work/out")"
echo "architecture: ok"
