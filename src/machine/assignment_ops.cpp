// Assignment, arithmetic and conditional jumps.
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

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

const OpcodeInfo kRows[] = {
    {0x200, "let", "RV", &Let},
    {0x20C, "let_add", "RVV", &LetAdd},
    {0x20D, "let_sub", "RVV", &LetSub},
    {0x24D, "eval", "V*", &Eval},
    {0x24E, "if_goto", "JV", &IfGoto},
    {0x24F, "unless_goto", "JV", &UnlessGoto},
    {0x251, "let_const", "RD", &LetConst},
    {0x25C, "inc", "R", &Inc},
    {0x25D, "dec", "R", &Dec},
    {0x269, "add", "RV", &Add},
};

}  // namespace

std::span<const OpcodeInfo> AssignmentOpcodes() { return kRows; }

}  // namespace m32vn
