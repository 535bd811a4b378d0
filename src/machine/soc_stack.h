// The stack that return positions of calls and the values scripts push share. Every
// push and pop goes through these two, so a full or empty stack is refused the same way
// everywhere: with the one message, the machine stopped and nothing written outside it.
#pragma once
#include <cstdint>
#include <optional>

#include "machine/engine.h"

namespace m32vn {

// False when the stack was full: the error has been shown and the machine stopped.
inline bool SocPush(Engine& e, int32_t value) {
  Machine& m = e.m;
  if (m.socCount >= kSocStackSize) {
    e.FatalUtf8("SocStack が overflow しました");
    return false;
  }
  m.socStack[static_cast<size_t>(m.socCount++)] = value;
  return true;
}

// nullopt when the stack was empty: the error has been shown and the machine stopped.
inline std::optional<int32_t> SocPop(Engine& e) {
  Machine& m = e.m;
  if (m.socCount <= 0) {
    e.FatalUtf8("SocStack が overflow しました");
    return std::nullopt;
  }
  return m.socStack[static_cast<size_t>(--m.socCount)];
}

}  // namespace m32vn
