// The animation engine: 32 records, each a list of drawing commands with waits and
// jumps, stepped on every timer tick inside a twelve-phase cycle, so small things move
// while the script waits.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "machine/opcode_table.h"
#include "machine/subsystem.h"

namespace m32vn {

constexpr int kAnimRecords = 32;
constexpr int kAnimCells = 2048;
constexpr int kAnimPhases = 12;

struct AnimRecord {
  int32_t active = 0;     // 1 running, anything else stopped
  int32_t position = 0;   // the cell of the next command
  int32_t countdown = 0;  // eligible ticks still to wait
  int32_t phaseMask = 0;  // bit p: eligible on ticks of phase p
  std::array<int32_t, kAnimCells> data{};
};

class Animation final : public Subsystem {
 public:
  explicit Animation(Engine& e);
  const char* name() const override { return "animation"; }
  void OnTick(TickStep step) override;
  void OnReset(ResetStep step) override;
  void TransferState(StateIO& io) override;  // graphics_state.cpp

  // StopAllAnimations, StartAnimation, StopAnimation; numbers outside 0..31 do nothing.
  void StopAll();
  void Start(int32_t record);
  void Stop(int32_t record);
  // StepAnimation: one tick.
  void Step();

  std::array<AnimRecord, kAnimRecords>& records() { return *records_; }
  // While not set, the tick only counts its phases and draws nothing.
  bool enabled = false;
  int32_t phase = 11;
  int32_t recordCount = 31;     // records 0 .. recordCount - 1 are visited
  uint64_t stopAllCount = 0;    // how often every record was stopped
  uint64_t stoppedByFault = 0;  // records stopped because their list could not go on

 private:
  void Turn(int32_t n, AnimRecord& r);
  std::unique_ptr<std::array<AnimRecord, kAnimRecords>> records_;
};

std::span<const OpcodeInfo> AnimationOpcodes();

}  // namespace m32vn
