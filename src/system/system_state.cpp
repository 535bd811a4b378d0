// The system services' state in a snapshot: the engine switches and the cursor. The
// registry, profile files and the files on disc are the game's world outside the
// engine and are not kept (a restored engine sees them as they are now).
#include "machine/engine.h"
#include "machine/state_io.h"
#include "system/system.h"

namespace m32vn {

void SystemServices::TransferState(StateIO& io) {
  io.Fields(settings, cursorHidden);
  if (io.loading()) engine().platform().ShowCursor(!cursorHidden);
}

}  // namespace m32vn
