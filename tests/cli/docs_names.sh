#!/usr/bin/env bash
# The docs name only what the code has: every `Type::member` and every file of the tree
# written in backticks exists, and the check catches one that does not.
set -euo pipefail
src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
python3 "$src/scripts/check_docs.py" "$src" || fail "the docs name what the code does not have"

mkdir -p "$work/docs" "$work/src/machine"
printf 'struct Engine {\n  int pass;\n};\n' > "$work/src/machine/engine.h"
printf '`Engine::pass`, `machine/engine.h`, `GAME.cfg`, `C:\\\\GAME\\\\A.TXT`\n' > "$work/docs/good.md"
printf 'Gone: `Engine::resetHooks` and `src/machine/gone.cpp`.\n' > "$work/docs/bad.md"
if python3 "$src/scripts/check_docs.py" "$work" 2> "$work/out"; then fail "names of nothing passed"; fi
grep -q 'bad.md:1: `Engine::resetHooks`' "$work/out" || fail "$(cat "$work/out")"
grep -q 'bad.md:1: `src/machine/gone.cpp`' "$work/out" || fail "$(cat "$work/out")"
if grep -q "good.md" "$work/out"; then fail "$(cat "$work/out")"; fi
echo "docs names: ok"
