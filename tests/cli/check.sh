#!/usr/bin/env bash
# The compatibility report: the demo uses only what is built (exit 0); a script with an
# opcode the engine does not know, twice, and an unknown sub-command once lists them, with
# counts and the script.
set -euo pipefail
m32vn="$1"; tool="$2"; src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
# Whatever the engine keeps for a game stays in the scratch folder.
export XDG_DATA_HOME="$work/data-home" XDG_CONFIG_HOME="$work/config-home"
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

demo="$(dirname "$m32vn")/demo"
"$tool" check "$demo" > demo.txt || fail "the demo reports something not built: $(cat demo.txt)"
grep -q "everything this game uses is built" demo.txt || fail "demo report: $(cat demo.txt)"

mkdir game
printf '  .bytes 0x26, 0x00, 0x04, 0x00\n  .bytes 0x26, 0x00, 0x04, 0x00\n  .bytes 0xE4, 0x00, 0x05, 0x00, 30\n  let v[3], 1\n  end\n' > init.asm
"$tool" asm init.asm -o game/INIT.SO4
set +e
"$tool" check game > pending.txt
rc=$?
set -e
[ "$rc" = 1 ] || fail "exit status $rc for a game with unknown instructions"
grep -Eq 'opcode 0x026 \(unknown\) +2 +INIT\.SO4' pending.txt || fail "instruction count: $(cat pending.txt)"
grep -Eq 'unknown sub-command \(0x0E4 _cdda_avi_lib, sub-command 30\) +1 +INIT\.SO4' pending.txt ||
  fail "sub-command: $(cat pending.txt)"
grep -q "let" pending.txt && fail "a built instruction is listed: $(cat pending.txt)"
"$tool" check "$work/none" 2>/dev/null && fail "a missing game passed"
exit 0
