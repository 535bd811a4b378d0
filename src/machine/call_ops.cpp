// Jumps, calls into images, script files and libraries, and their returns.
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

int Goto(Engine& e) {
  Machine& m = Begin(e);
  m.pc = static_cast<uint32_t>(m.ReadDword());
  return 0;
}

const OpcodeInfo kRows[] = {
    {0x21A, "goto", "J", &Goto},
};

}  // namespace

std::span<const OpcodeInfo> CallOpcodes() { return kRows; }

}  // namespace m32vn
