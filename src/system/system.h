// The system services subsystem: the registry emulation now; the OS services, the system
// status libraries and the debug windows as they land.
#pragma once
#include "machine/subsystem.h"
#include "system/registry.h"

namespace m32vn {

class SystemServices final : public Subsystem {
 public:
  explicit SystemServices(Engine& e) : Subsystem(e) {}
  const char* name() const override { return "system"; }

  Registry registry;
};

}  // namespace m32vn
