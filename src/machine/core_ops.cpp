// The end of a script.
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

int End(Engine& e) {
  Begin(e);
  e.m.timerEventKind = 0;
  // Menu and key registrations are cleared by the event layer when it exists.
  e.StopMachine();
  return -1;
}

const OpcodeInfo kRows[] = {
    {0x000, "end", "", &End},
    {0x001, "end_script", "", &End},
};

}  // namespace

std::span<const OpcodeInfo> MachineCoreOpcodes() { return kRows; }

}  // namespace m32vn
