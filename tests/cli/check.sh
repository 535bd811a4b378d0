#!/usr/bin/env bash
# The compatibility report: the demo uses only what is built (exit 0); a script with a
# sub-command not built yet, twice, and another once lists them, with counts and the script.
set -euo pipefail
m32vn="$1"; tool="$2"; src="$3"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

demo="$(dirname "$m32vn")/demo"
"$tool" check "$demo" > demo.txt || fail "the demo reports something not built: $(cat demo.txt)"
grep -q "everything this game uses is built" demo.txt || fail "demo report: $(cat demo.txt)"

mkdir game
printf '  _track_popup_menu 0, 0, 0, 0\n  _track_popup_menu 0, 0, 0, 0\n  _folder_dialog v[1], 0, 0, 0, 0, "t", 0, "x"\n  let v[3], 1\n  end\n' > init.asm
"$tool" asm init.asm -o game/INIT.SO4
set +e
"$tool" check game > pending.txt
rc=$?
set -e
[ "$rc" = 1 ] || fail "exit status $rc for a game with pending instructions"
grep -Eq '_track_popup_menu \(0x0E5 _system_mouse_lib, sub-command 14\) +2 +INIT\.SO4' pending.txt || fail "instruction count: $(cat pending.txt)"
grep -Eq '_folder_dialog \(0x0E2 _system_status_lib, sub-command 13\) +1 +INIT\.SO4' pending.txt ||
  fail "sub-command: $(cat pending.txt)"
grep -q "let" pending.txt && fail "a built instruction is listed: $(cat pending.txt)"
"$tool" check "$work/none" 2>/dev/null && fail "a missing game passed"
exit 0
