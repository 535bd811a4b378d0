#!/usr/bin/env bash
# The include directions hold in the tree, and the check catches a wrong one.
set -euo pipefail
src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
python3 "$src/scripts/check_architecture.py" "$src/src" || fail "the tree breaks its own layering"

mkdir -p "$work/machine" "$work/graphics" "$work/archive"
printf '#include "graphics/graphics.h"\n' > "$work/machine/bad.cpp"
printf '#include "machine/engine.h"\n' > "$work/archive/lzss.cpp"
printf '#include "machine/engine.h"\n#include "archive/file_layer.h"\n' > "$work/graphics/fine.cpp"
if python3 "$src/scripts/check_architecture.py" "$work" 2> "$work/out"; then fail "wrong includes passed"; fi
grep -q "machine/bad.cpp:1: may not include graphics/graphics.h" "$work/out" || fail "$(cat "$work/out")"
grep -q "archive/lzss.cpp:1: may not include machine/engine.h" "$work/out" || fail "$(cat "$work/out")"
if grep -q "graphics/fine.cpp" "$work/out"; then fail "a subsystem may use the machine and the file layer"; fi
echo "architecture: ok"
