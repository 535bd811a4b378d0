// Small instructions of the machine itself: timing, settings read elsewhere, queries.
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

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

int ContinuousOff(Engine& e) {
  Begin(e).continuousRun = false;
  return 0;
}

int ContinuousOn(Engine& e) {
  Begin(e).continuousRun = true;
  return 0;
}

const OpcodeInfo kRows[] = {
    {0x008, "_wait_time", "V", &WaitTime},
    {0x053, "_get_time", "R", &GetTime},
    {0x08E, "_continuous_off", "", &ContinuousOff},
    {0x08F, "_continuous_on", "", &ContinuousOn},
};

}  // namespace

std::span<const OpcodeInfo> CoreCommandOpcodes() { return kRows; }

}  // namespace m32vn
