// The end of a script.
#include "machine/calls.h"
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

// Both end opcodes share this handler. EndMachine sets stopped_ but leaves stoppedByError_ alone,
// so the run does not count as a failure, and kStopped makes RunModeZero leave its loop once this
// instruction is counted.
Flow End(Engine& e) {
  EventKindOf(e, EventKind::Menu) = 0;
  EventKindOf(e, EventKind::Key) = 0;
  EventKindOf(e, EventKind::Timer) = 0;
  e.calls.savedKeyEventKind = 0;
  e.EndMachine();
  return Flow::kStopped;
}

// clang-format off
const OpcodeInfo kRows[] = {
    {0x000, "end", "", &End, {"", "An end statement: clears the events and stops the machine"}},
    {0x001, "end_script", "", &End, {"", "The final end of a script image: stops the machine like end"}},
};
// clang-format on

}  // namespace

std::span<const OpcodeInfo> MachineCoreOpcodes() { return kRows; }

}  // namespace m32vn
