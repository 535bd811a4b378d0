// Instructions of the main window's input: wait-cancel keys, click-on-release, flushing input, wait keys.
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "shell/input.h"

namespace m32vn {
namespace {

// Shared body of the on and off instructions; the flag lives in the input state, where it stays
// until the next of them runs or the state is reset or loaded.
Flow ClickIsRelease(Engine& e, int32_t v) {
  e.input().clickIsRelease = v;
  return Flow::kContinue;
}
Flow ClickIsReleaseOn(Engine& e) { return ClickIsRelease(e, 1); }
Flow ClickIsReleaseOff(Engine& e) { return ClickIsRelease(e, 0); }

// The two table entries are joined bit by bit, not tested for 1: entries 1 and 0 give 1, but 2 and
// 4 give 6.
Flow GetWaitCancel(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  const auto& t = e.input().waitKeyTable;
  m.vars.Set(x, t[vk::kEscape] | t[vk::kRButton]);
  return Flow::kContinue;
}

// One value goes into both entries, replacing what _set_wait_key 1 or 3 or _set_wait_vkey stored
// there; those can make the two differ again afterwards.
Flow SetWaitCancel(Engine& e) {
  Machine& m = e.m;
  int32_t a = m.ReadValue();
  e.input().waitKeyTable[vk::kEscape] = a;
  e.input().waitKeyTable[vk::kRButton] = a;
  return Flow::kContinue;
}

Flow GetWaitKey(Engine& e) {
  Machine& m = e.m;
  m.vars.Set(m.ReadVarIndex(), e.input().lastWaitKey);
  return Flow::kContinue;
}

// The keys of _set_wait_key 0..9; 10..35 are flags of their own.
constexpr int kWaitKeyEntries[10] = {vk::kLButton, vk::kRButton, vk::kReturn, vk::kEscape, vk::kUp,
                                     vk::kDown,    vk::kLeft,    vk::kRight,  vk::kPrior,  vk::kNext};

// Numbers 0-9 go through kWaitKeyEntries to a virtual-key entry, so 9 sets the entry of vk::kNext;
// 10-35 index waitKeyFlags directly, so 12 sets flag 12. Elements 0-9 of waitKeyFlags are not
// written here.
Flow SetWaitKey(Engine& e) {
  Machine& m = e.m;
  int32_t which = m.ReadValue(), a = m.ReadValue();
  // Both operands are read before this check, and nothing is stored for a refused number. The
  // bound 35 is the last index of waitKeyFlags.
  if (which < 0 || which > 35) return RefuseNumber(e, " の番号が異常です", which);
  if (which < 10) e.input().waitKeyTable[static_cast<size_t>(kWaitKeyEntries[which])] = a;
  else e.input().waitKeyFlags[static_cast<size_t>(which)] = a;
  return Flow::kContinue;
}

// Without an operand both bits count as set. The instruction yields even when flags is 0, so the
// rest of the script waits for a later pass.
Flow FlushInputOp(Engine& e) {
  Machine& m = e.m;
  int32_t flags = m.MoreOperands() ? m.ReadValue() : 3;
  // Set by hand before the wait is pushed, so that the script goes on behind this instruction once
  // the wait is over.
  m.pc = m.InstructionEnd();
  // FlushInput takes out at most one pending message of each kind, so a longer queue is not
  // emptied by one call.
  if (flags & 2) FlushInput(e);
  if (flags & 1) {
    // Cleared before the wait begins, so that it starts without bits left from earlier presses.
    m.releaseBits = 0;
    if (!e.PushWaitMode(wait::kReleaseService)) return Flow::kStopped;
  }
  return Flow::kYield;
}

// The icon library's wait-key sub-commands; codes outside the table are refused.
Flow ClearWaitKeys(Engine& e) {
  // Only the virtual-key table is cleared; waitKeyFlags and lastWaitKey keep their values.
  e.input().waitKeyTable.fill(0);
  return Flow::kContinue;
}

// Here the code is itself the index into the 256 entries, unlike the short numbers of
// _set_wait_key. It is checked before the cast to size_t, which would turn a negative code into a
// huge index.
Flow SetWaitVkey(Engine& e) {
  Machine& m = e.m;
  const int32_t code = m.ReadValue(), value = m.ReadValue();
  if (code < 0 || code > 255) return RefuseNumber(e, " の key 番号が異常です", code);
  e.input().waitKeyTable[static_cast<size_t>(code)] = value;
  return Flow::kContinue;
}

// clang-format off
const SubcommandInfo kIconLibRows[] = {
    {14, "_clear_wait_keys", "", &ClearWaitKeys, {"", "Clears the keys that end a wait"}},
    {15, "_set_wait_vkey", "VV", &SetWaitVkey, {"code, value", "Sets what a key does during a wait", "code: the virtual-key code, 0-255 (1 left, 2 right and 4 middle button)\nvalue: 1 the key ends a message wait, other values not"}},
};
// clang-format on

// clang-format off
const OpcodeInfo kRows[] = {
    {0x0C1, "_get_wait_cancel", "R", &GetWaitCancel, {"x", "Reads whether Escape and the right button end waits", "x: a variable: gets Escape's entry ORed with the right button's: 1 when either ends message waits, 0 when neither"}},
    {0x0C2, "_set_wait_cancel", "V", &SetWaitCancel, {"a", "Sets whether Escape and the right button end waits", "a: 1 Escape and the right button end message waits, other values not"}},
    {0x0C5, "_click_is_release_on", "", &ClickIsReleaseOn, {"", "Makes a click count on release"}},
    {0x0C6, "_click_is_release_off", "", &ClickIsReleaseOff, {"", "Makes a click count on press"}},
    {0x0D6, "_flush_input", "v", &FlushInputOp, {"flags", "Drops pending input", "flags: bit 1 drops the input not yet handled; bit 0 forgets the pressed buttons and waits until every key and button is up; left out: 3, both"}},
    {0x0D7, "_get_wait_key", "R", &GetWaitKey, {"x", "Reads the last key that ended a wait", "x: a variable: gets the key that ended the last message wait: 1 left, 2 right, 4 middle button, else its virtual-key code"}},
    {0x0D8, "_set_wait_key", "VV", &SetWaitKey, {"which, a", "Sets whether a key ends waits", "which: 0 left button, 1 right button, 2 Return, 3 Escape, 4 Up, 5 Down, 6 Left, 7 Right, 8 Page Up, 9 Page Down; 10, 12, 14, 16, 18 let keypad 0, 2, 4, 6, 8 end waits (they also do whenever Escape, Down, Left, Right or Up does); 11, 13, 15, 17, 19-35 flags nothing reads; others are refused\na: for 0-9, 1 the key ends message waits, other values not; for the keypad entries, not 0 it ends them"}},
};
// clang-format on

}  // namespace

// The span only points at the table, which has static storage, so it stays valid for the whole
// run.
std::span<const OpcodeInfo> InputOpcodes() { return kRows; }
SubcommandRows InputIconLibRows() { return {0x0E0, kIconLibRows}; }

}  // namespace m32vn
