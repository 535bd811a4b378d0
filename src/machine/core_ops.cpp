// The machine's own instructions: end, jumps, assignment and arithmetic, waits.
#include "machine/engine.h"

namespace m32vn {
namespace {

inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Every handler starts past the 4-byte header.
inline Machine& Begin(Engine& e) {
  e.m.pc += 4;
  return e.m;
}

int End(Engine& e) {
  Begin(e);
  e.m.timerEventKind = 0;
  // Menu and key registrations are cleared by the event layer when it exists.
  e.StopMachine();
  return -1;
}

int WaitTime(Engine& e) {
  Machine& m = Begin(e);
  int32_t ms = m.ReadValue();
  if (ms == 0) return 0;
  m.timedWaitEnd = e.platform().NowMs() + static_cast<uint32_t>(ms);
  if (!e.PushWaitMode(4)) return -1;
  return 1;
}

int GetTime(Engine& e) {
  Machine& m = Begin(e);
  int32_t x = m.ReadVarIndex();
  m.vars.Set(x, static_cast<int32_t>(e.platform().NowMs()));
  return 0;
}

int ContinuousOff(Engine& e) { Begin(e).continuousRun = false; return 0; }
int ContinuousOn(Engine& e) { Begin(e).continuousRun = true; return 0; }

int Goto(Engine& e) {
  Machine& m = Begin(e);
  m.pc = static_cast<uint32_t>(m.ReadDword());
  return 0;
}

int IfGoto(Engine& e) {
  Machine& m = Begin(e);
  int32_t target = m.ReadDword();
  if (m.ReadValue() != 0) m.pc = static_cast<uint32_t>(target);
  return 0;
}

int UnlessGoto(Engine& e) {
  Machine& m = Begin(e);
  int32_t target = m.ReadDword();
  if (m.ReadValue() == 0) m.pc = static_cast<uint32_t>(target);
  return 0;
}

int Let(Engine& e) {
  Machine& m = Begin(e);
  int32_t x = m.ReadVarIndex();
  m.vars.Set(x, m.ReadValue());
  return 0;
}

int LetConst(Engine& e) {
  Machine& m = Begin(e);
  int32_t x = m.ReadVarIndex();
  m.vars.Set(x, m.ReadDword());
  return 0;
}

int LetAdd(Engine& e) {
  Machine& m = Begin(e);
  int32_t x = m.ReadVarIndex();
  int32_t a = m.ReadValue();
  int32_t b = m.ReadValue();
  m.vars.Set(x, Wrap(static_cast<int64_t>(a) + b));
  return 0;
}

int LetSub(Engine& e) {
  Machine& m = Begin(e);
  int32_t x = m.ReadVarIndex();
  int32_t a = m.ReadValue();
  int32_t b = m.ReadValue();
  m.vars.Set(x, Wrap(static_cast<int64_t>(a) - b));
  return 0;
}

int Add(Engine& e) {
  Machine& m = Begin(e);
  int32_t x = m.ReadVarIndex();
  int32_t a = m.ReadValue();
  m.vars.Set(x, Wrap(static_cast<int64_t>(m.vars.Get(x)) + a));
  return 0;
}

int Inc(Engine& e) {
  Machine& m = Begin(e);
  int32_t x = m.ReadVarIndex();
  m.vars.Set(x, Wrap(static_cast<int64_t>(m.vars.Get(x)) + 1));
  return 0;
}

int Dec(Engine& e) {
  Machine& m = Begin(e);
  int32_t x = m.ReadVarIndex();
  m.vars.Set(x, Wrap(static_cast<int64_t>(m.vars.Get(x)) - 1));
  return 0;
}

int Eval(Engine& e) {
  Machine& m = Begin(e);
  while (m.MoreOperands()) m.ReadValue();
  return 0;
}

const OpcodeInfo kRows[] = {
    {0x000, "end", "", &End},
    {0x001, "end_script", "", &End},
    {0x008, "_wait_time", "V", &WaitTime},
    {0x053, "_get_time", "R", &GetTime},
    {0x08E, "_continuous_off", "", &ContinuousOff},
    {0x08F, "_continuous_on", "", &ContinuousOn},
    {0x200, "let", "RV", &Let},
    {0x20C, "let_add", "RVV", &LetAdd},
    {0x20D, "let_sub", "RVV", &LetSub},
    {0x21A, "goto", "J", &Goto},
    {0x24D, "eval", "V*", &Eval},
    {0x24E, "if_goto", "JV", &IfGoto},
    {0x24F, "unless_goto", "JV", &UnlessGoto},
    {0x251, "let_const", "RD", &LetConst},
    {0x25C, "inc", "R", &Inc},
    {0x25D, "dec", "R", &Dec},
    {0x269, "add", "RV", &Add},
};

}  // namespace

std::span<const OpcodeInfo> MachineCoreOpcodes() { return kRows; }

}  // namespace m32vn
