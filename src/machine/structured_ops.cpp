// Structured statements: switch, while, do, if, for. The compiled code holds no jump
// offsets for them: an opener finds its closer by scanning forward instruction by
// instruction and counting nesting by opcode, and the loop and switch closers keep their
// state in their own operand bytes, written into the image while the script runs.
// Positions stored there are offsets from the image base.
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

enum Op : uint16_t {
  kEndScript = 0x001,
  kSwitch = 0x21D,
  kEndSwitch = 0x21E,
  kCase = 0x21F,
  kDefault = 0x220,
  kBreak = 0x221,
  kWhile = 0x222,
  kWhile2 = 0x223,
  kEndWhile = 0x224,
  kDo = 0x225,
  kLoop = 0x226,
  kLoop2 = 0x227,
  kIf = 0x228,
  kIf2 = 0x229,
  kElse = 0x22A,
  kElseIf = 0x22B,
  kElseIf2 = 0x22C,
  kEndIf = 0x22D,
  kFor = 0x22E,
  kEndFor = 0x22F,
};

// ---- the forward scan ------------------------------------------------------------------

// What an opcode means to one kind of scan. Only the statements' own opcodes matter, so a
// rule is a small table over 0x21D..0x22F; everything else is stepped over.
enum Mark : uint8_t { kOther, kUp, kDown, kLabel };
constexpr uint16_t kFirstMarked = kSwitch;
constexpr size_t kMarkedCount = kEndFor - kSwitch + 1;

struct ScanRule {
  std::array<Mark, kMarkedCount> marks{};
  const char* unmatchedUtf8;  // the statement's message for meeting the end of the script
};

constexpr ScanRule Rule(std::initializer_list<uint16_t> up, std::initializer_list<uint16_t> down,
                        std::initializer_list<uint16_t> labels, const char* unmatchedUtf8) {
  ScanRule r{{}, unmatchedUtf8};
  for (uint16_t op : up) r.marks[op - kFirstMarked] = kUp;
  for (uint16_t op : down) r.marks[op - kFirstMarked] = kDown;
  for (uint16_t op : labels) r.marks[op - kFirstMarked] = kLabel;
  return r;
}

constexpr ScanRule kToEndSwitch = Rule({kSwitch}, {kEndSwitch}, {}, "switch の nest が異常です");
constexpr ScanRule kToNextLabel =
    Rule({kSwitch}, {kEndSwitch}, {kCase, kDefault}, "endswitch と case の対応が異常です");
constexpr ScanRule kToBreakTarget =
    Rule({kSwitch, kWhile, kWhile2, kDo, kFor}, {kEndSwitch, kEndWhile, kLoop, kLoop2, kEndFor}, {},
         "endswitch/endfor/endwhile と break の対応が異常です");
constexpr ScanRule kToEndWhile = Rule({kWhile, kWhile2}, {kEndWhile}, {}, "while と endwhile の対応が異常です");
constexpr ScanRule kToLoop = Rule({kDo}, {kLoop, kLoop2}, {}, "do と loop の対応が異常です");
constexpr ScanRule kToBranch = Rule({kIf, kIf2}, {kEndIf}, {kElse, kElseIf, kElseIf2}, "if と endif の対応が異常です");
constexpr ScanRule kToEndIf = Rule({kIf, kIf2}, {kEndIf}, {}, "elseif と endif の対応が異常です");
constexpr ScanRule kToEndFor = Rule({kFor}, {kEndFor}, {}, "for と endfor の対応が異常です");

uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The instruction a scan stopped at.
struct Hit {
  uint32_t at;
  uint16_t opcode;
  uint16_t length;
  uint32_t end() const { return at + length; }
};

// Walks from the instruction at `from` to the first closer (kDown) or label (kLabel) met
// at nesting depth 0. The end of the script stops the machine with the rule's message; a
// header that does not fit in the image or a length below 4 (which would step backwards
// or stand still) stops it as a damaged image. nullopt once the machine is stopped.
std::optional<Hit> Scan(Engine& e, uint32_t from, const ScanRule& rule) {
  const uint8_t* const base = e.m.base();
  const uint32_t size = e.m.imageSize();
  uint32_t pos = from;
  int32_t depth = 0;
  std::optional<Hit> hit;
  for (;;) {
    if (static_cast<uint64_t>(pos) + 4 > size) {
      FatalNumber(e, "スクリプトの終わりを越えました(%d)", pos);
      break;
    }
    const uint16_t op = Load16(base + pos);
    const int16_t length = static_cast<int16_t>(Load16(base + pos + 2));
    if (length < 4) {
      FatalNumber(e, "命令の長さが異常です(%d)", pos);
      break;
    }
    const uint32_t k = static_cast<uint32_t>(op) - kFirstMarked;
    if (k < kMarkedCount) {
      const Mark mark = rule.marks[k];
      if (mark == kUp) {
        ++depth;
      } else if (mark == kDown) {
        if (depth == 0) {
          hit = Hit{pos, op, static_cast<uint16_t>(length)};
          break;
        }
        --depth;
      } else if (mark == kLabel && depth == 0) {
        hit = Hit{pos, op, static_cast<uint16_t>(length)};
        break;
      }
    } else if (op == kEndScript) {
      e.FatalUtf8(rule.unmatchedUtf8);
      break;
    }
    pos += static_cast<uint32_t>(length);
  }
  e.control.scanPosition = pos;
  e.control.scanDepth = depth;
  return hit;
}

// The state bytes of a closer that a scan found, which the opener reads or writes.
// nullptr (after stopping the machine) when the closer is too short to hold them.
uint8_t* StateOf(Engine& e, const Hit& closer, uint32_t bytes) {
  if (closer.length < 4 + bytes || static_cast<uint64_t>(closer.at) + 4 + bytes > e.m.imageSize()) {
    FatalNumber(e, "命令の長さが異常です(%d)", closer.at);
    return nullptr;
  }
  return e.m.base() + closer.at + 4;
}

int32_t Load32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// ---- switch --------------------------------------------------------------------------
// endswitch holds the value (i32) and a state byte: 0 no switch active, 1 active and no
// label taken yet, 2 a label was taken (later labels fall through).

constexpr uint32_t kSwitchStateBytes = 5;

Flow Switch(Engine& e) {
  Machine& m = e.m;
  int32_t value = m.ReadValue();
  std::optional<Hit> end = Scan(e, m.InstructionEnd(), kToEndSwitch);
  if (!end) return Flow::kStopped;
  uint8_t* state = StateOf(e, *end, kSwitchStateBytes);
  if (state == nullptr) return Flow::kStopped;
  Store32(state, static_cast<uint32_t>(value));
  state[4] = 1;
  return Flow::kContinue;
}

Flow EndSwitch(Engine& e) {
  Machine& m = e.m;
  uint8_t* state = StateOf(e, Hit{m.instructionStart, m.currentOpcode, m.currentLength}, kSwitchStateBytes);
  if (state == nullptr) return Flow::kStopped;
  std::memset(state, 0, kSwitchStateBytes);
  m.pc += kSwitchStateBytes;
  return Flow::kContinue;
}

// case and default: labels are tried strictly in order, from the one at hand.
Flow Label(Engine& e) {
  Machine& m = e.m;
  std::optional<Hit> end = Scan(e, m.InstructionEnd(), kToEndSwitch);
  if (!end) return Flow::kStopped;
  uint8_t* state = StateOf(e, *end, kSwitchStateBytes);
  if (state == nullptr) return Flow::kStopped;
  const int32_t value = Load32(state);
  if (state[4] == 0) return e.FatalUtf8("switch を通過していないのに case があります");
  Hit label{m.instructionStart, m.currentOpcode, m.currentLength};
  for (;;) {
    m.pc = label.at + 4;
    // A case key is evaluated even when falling through: its assignments happen.
    bool taken = label.opcode == kDefault || state[4] == 2;
    if (label.opcode == kCase) taken = m.ReadValue() == value || taken;
    if (taken) {
      state[4] = 2;
      return Flow::kContinue;
    }
    std::optional<Hit> next = Scan(e, label.end(), kToNextLabel);
    if (!next) return Flow::kStopped;
    if (next->opcode == kEndSwitch) {
      m.pc = next->at;  // run it: it clears the state
      return Flow::kContinue;
    }
    label = *next;
  }
}

Flow Break(Engine& e) {
  Machine& m = e.m;
  std::optional<Hit> closer = Scan(e, m.InstructionEnd(), kToBreakTarget);
  if (!closer) return Flow::kStopped;
  m.pc = closer->end();
  return Flow::kContinue;
}

// ---- while and do ----------------------------------------------------------------------

// endwhile holds the position of its while, which tests again on every iteration.
Flow While(Engine& e) {
  Machine& m = e.m;
  const bool go = m.ReadValue() != 0;
  std::optional<Hit> end = Scan(e, m.InstructionEnd(), kToEndWhile);
  if (!end) return Flow::kStopped;
  if (!go) {
    m.pc = end->end();
    return Flow::kContinue;
  }
  uint8_t* state = StateOf(e, *end, 4);
  if (state == nullptr) return Flow::kStopped;
  Store32(state, m.instructionStart);
  return Flow::kContinue;
}

Flow EndWhile(Engine& e) {
  Machine& m = e.m;
  m.pc = static_cast<uint32_t>(m.ReadDword());
  return Flow::kContinue;
}

// loop holds the position after its do: the scan runs once per entry, not per iteration.
Flow Do(Engine& e) {
  Machine& m = e.m;
  std::optional<Hit> loop = Scan(e, m.InstructionEnd(), kToLoop);
  if (!loop) return Flow::kStopped;
  uint8_t* state = StateOf(e, *loop, 4);
  if (state == nullptr) return Flow::kStopped;
  Store32(state, m.InstructionEnd());
  m.pc = m.InstructionEnd();
  return Flow::kContinue;
}

Flow Loop(Engine& e) {
  Machine& m = e.m;
  const uint32_t body = static_cast<uint32_t>(m.ReadDword());
  if (m.ReadValue() != 0) m.pc = body;
  return Flow::kContinue;
}

// ---- if -----------------------------------------------------------------------------------

// A false condition looks for the branch to run: an else, an elseif whose condition
// holds, or the end of the statement.
Flow If(Engine& e) {
  Machine& m = e.m;
  if (m.ReadValue() != 0) return Flow::kContinue;
  uint32_t from = m.InstructionEnd();
  for (;;) {
    std::optional<Hit> branch = Scan(e, from, kToBranch);
    if (!branch) return Flow::kStopped;
    if (branch->opcode == kElseIf || branch->opcode == kElseIf2) {
      m.pc = branch->at + 4;
      if (m.ReadValue() != 0) return Flow::kContinue;
      from = branch->end();
      continue;
    }
    m.pc = branch->end();  // after the else or the endif
    return Flow::kContinue;
  }
}

// else and elseif reached at the end of a taken branch: on to the end of the statement.
Flow EndOfBranch(Engine& e) {
  Machine& m = e.m;
  std::optional<Hit> end = Scan(e, m.InstructionEnd(), kToEndIf);
  if (!end) return Flow::kStopped;
  m.pc = end->end();
  return Flow::kContinue;
}

Flow EndIf(Engine& e) { return Flow::kContinue; }

// ---- for --------------------------------------------------------------------------------
// endfor holds the position of the first body instruction, the variable's index, the
// limit and the step.

constexpr uint32_t kForStateBytes = 16;

Flow For(Engine& e) {
  Machine& m = e.m;
  const int32_t x = m.ReadVarIndex();
  const int32_t start = m.ReadValue();
  // A loop variable outside the array could never count: refuse it rather than loop
  // for ever.
  if (!m.vars.InRange(x)) return FatalNumber(e, "for の変数が異常です(%d)", static_cast<uint32_t>(x));
  m.vars.Set(x, start);
  const int32_t limit = m.ReadValue();
  const int32_t step = m.ReadValue();
  const int32_t v = m.vars.Get(x);
  std::optional<Hit> end = Scan(e, m.InstructionEnd(), kToEndFor);
  if (!end) return Flow::kStopped;
  if (step < 0 ? v < limit : v > limit) {
    m.pc = end->end();
    return Flow::kContinue;
  }
  uint8_t* state = StateOf(e, *end, kForStateBytes);
  if (state == nullptr) return Flow::kStopped;
  Store32(state, m.pc);
  Store32(state + 4, static_cast<uint32_t>(x));
  Store32(state + 8, static_cast<uint32_t>(limit));
  Store32(state + 12, static_cast<uint32_t>(step));
  return Flow::kContinue;
}

// The variable keeps the last value for which the body ran.
Flow EndFor(Engine& e) {
  Machine& m = e.m;
  const uint32_t body = static_cast<uint32_t>(m.ReadDword());
  const int32_t x = m.ReadDword();
  const int32_t limit = m.ReadDword();
  const int32_t step = m.ReadDword();
  const int32_t v = Wrap(static_cast<int64_t>(m.vars.Get(x)) + step);
  if (step < 0 ? v >= limit : v <= limit) {
    m.vars.Set(x, v);
    m.pc = body;
  }
  return Flow::kContinue;
}

// clang-format off
const OpcodeInfo kRows[] = {
    {0x21D, "switch", "V", &Switch, {"value", "Starts a switch on a value", "value: the value the case keys are compared with"}},
    {0x21E, "endswitch", "HY", &EndSwitch, {"value, state", "Ends a switch", "value: state written at run time: the switch's value (the assembler writes 0)\nstate: state written at run time: 0 no switch active, 1 active with no case taken yet, 2 a case was taken (later cases fall through)"}},
    {0x21F, "case", "V", &Label, {"key", "One case of a switch", "key: taken when equal to the switch's value, or when an earlier case was taken (fall-through)"}},
    {0x220, "default", "", &Label, {"", "The default case of a switch"}},
    {0x221, "break", "", &Break, {"", "Leaves the innermost loop or switch"}},
    {0x222, "while", "V", &While, {"condition", "Starts a loop that runs while the condition holds", "condition: the body runs when not 0; tested again on every iteration"}},
    {0x223, "while2", "V", &While, {"condition", "Starts a loop that runs while the condition holds (a second opcode for it)", "condition: the body runs when not 0; tested again on every iteration"}},
    {0x224, "endwhile", "H", &EndWhile, {"while_pos", "Ends a while loop: goes back to its test", "while_pos: state written at run time: the code offset of the while, which tests again (the assembler writes 0)"}},
    {0x225, "do", "", &Do, {"", "Starts a do ... loop block"}},
    {0x226, "loop", "HV", &Loop, {"do_pos, condition", "Ends a do block: repeats while the condition holds", "do_pos: state written at run time: the code offset after the do (the assembler writes 0)\ncondition: the body runs again when not 0"}},
    {0x227, "loop2", "HV", &Loop, {"do_pos, condition", "Ends a do block: repeats while the condition holds (a second opcode for it)", "do_pos: state written at run time: the code offset after the do (the assembler writes 0)\ncondition: the body runs again when not 0"}},
    {0x228, "if", "V", &If, {"condition", "Runs the block when the condition holds", "condition: the block runs when not 0; otherwise the next else, elseif whose condition holds, or endif"}},
    {0x229, "if2", "V", &If, {"condition", "Runs the block when the condition holds (a second opcode for it)", "condition: the block runs when not 0; otherwise the next else, elseif whose condition holds, or endif"}},
    {0x22A, "else", "", &EndOfBranch, {"", "Starts the branch taken when no condition held"}},
    {0x22B, "elseif", "V", &EndOfBranch, {"condition", "Tests a further condition of an if", "condition: tested only when no earlier branch ran; the branch runs when not 0"}},
    {0x22C, "elseif2", "V", &EndOfBranch, {"condition", "Tests a further condition of an if (a second opcode for it)", "condition: tested only when no earlier branch ran; the branch runs when not 0"}},
    {0x22D, "endif", "", &EndIf, {"", "Ends an if block"}},
    {0x22E, "for", "RVVV", &For, {"variable, start, limit, step", "Starts a counted loop", "variable: the loop variable; it must be a cell of the array, and keeps the last value the body ran with\nstart: the first value of the variable\nlimit: the last value the body runs with (a step below 0 counts down to it)\nstep: added to the variable at endfor; below 0 counts down, 0 or above counts up"}},
    {0x22F, "endfor", "HHHH", &EndFor, {"for_pos, variable, limit, step", "Ends a counted loop", "for_pos: state written at run time: the code offset of the first body instruction (the assembler writes 0)\nvariable: state written at run time: the loop variable's index\nlimit: state written at run time: the limit\nstep: state written at run time: the step"}},
};
// clang-format on

}  // namespace

std::span<const OpcodeInfo> StructuredOpcodes() { return kRows; }

}  // namespace m32vn
