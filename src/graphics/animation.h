// The animation engine. Until its records land it keeps the switch that lets the
// animation step draw, and answers a stop of every record.
#pragma once
#include <cstdint>
#include <span>

#include "machine/opcode_table.h"
#include "machine/subsystem.h"

namespace m32vn {

class Animation final : public Subsystem {
 public:
  explicit Animation(Engine& e) : Subsystem(e) {}
  const char* name() const override { return "animation"; }
  void OnReset(ResetStep step) override;
  // Stops every animation record; starts one from its first frame; stops one.
  void StopAll() { ++stopAllCount; }
  void Start(int32_t record) {}
  void Stop(int32_t record) {}

  // While not set, the animation step only counts its phases and draws nothing.
  bool enabled = false;
  uint64_t stopAllCount = 0;  // how often every record was stopped
};

std::span<const OpcodeInfo> AnimationOpcodes();

}  // namespace m32vn
