// Input messages between passes: key, button and menu events.
#include "machine/engine.h"

namespace m32vn {

void Engine::HandleInput(const InputEvent& ev) {
  (void)ev;
}

}  // namespace m32vn
