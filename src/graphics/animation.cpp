/*
 * Runs lists of drawing commands on the engine's timer tick and holds the script commands that set
 * them up. On the tick's animation step the shared phase moves on, and a running record whose mask
 * has that phase's bit either counts down its wait or takes a turn. A turn reads commands from the
 * record's own cells and carries them out until a wait, a stop or a fault ends it; position and
 * countdown carry its progress to the next tick. The script handlers write the same records, and
 * nothing is drawn until enabled is set.
 */
#include "graphics/animation.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "formats/drawing_list.h"
#include "graphics/sprites.h"
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {

namespace {

// A turn ends at a wait or a stop; a list that reaches neither (a jump loop without a
// wait) is cut after this many commands, as many as a list can hold.
constexpr int kMaxTurnCommands = kAnimCells;

bool RecordNumber(int64_t n) { return n >= 0 && n < kAnimRecords; }

}  // namespace

Animation::Animation(Engine& e) : Subsystem(e), records_(std::make_unique<std::array<AnimRecord, kAnimRecords>>()) {}

void Animation::OnTick(TickStep step) {
  if (step == TickStep::Animation) Step();
}

// Progress, the on switch, the phase and the record count go back to their start values. The cells
// and phase masks stay, so a record set up before the reset can be started again without new data.
void Animation::OnReset(ResetStep step) {
  if (step != ResetStep::Animations) return;
  StopAll();
  enabled = false;
  phase = 11;
  recordCount = 31;
}

void Animation::StopAll() {
  ++stopAllCount;
  for (AnimRecord& r : records()) r.active = 0, r.position = 0, r.countdown = 0;
}

void Animation::Start(int32_t n) {
  if (!RecordNumber(n)) return;
  AnimRecord& r = records()[static_cast<size_t>(n)];
  r.active = 1, r.position = 0, r.countdown = 0;
}

// Position and countdown are kept, so a record made active again by _anime goes on where it stood;
// Start instead rewinds it to cell 0.
void Animation::Stop(int32_t n) {
  if (RecordNumber(n)) records()[static_cast<size_t>(n)].active = 0;
}

void Animation::Step() {
  // The phase moves before the enabled test, so the cycle keeps time while animations are off.
  // After a reset sets 11, the first tick runs as phase 10; phase 0 is followed by 11.
  if (--phase < 0) phase = kAnimPhases - 1;
  if (!enabled) return;
  // The count is a public field, so it is held to the size of the array here; zero or a negative
  // count visits no record.
  const int32_t count = std::min(recordCount, kAnimRecords);
  for (int32_t n = 0; n < count; ++n) {
    AnimRecord& r = records()[static_cast<size_t>(n)];
    if (r.active != 1 || ((r.phaseMask >> phase) & 1) == 0) continue;
    // Ticks outside the mask do not reach this line, so a wait is measured in eligible ticks. A
    // wait of 3 lets three of them pass and the turn comes on the fourth; with one mask bit set
    // that is 48 ticks after the wait was read.
    if (r.countdown != 0) {
      --r.countdown;
      continue;
    }
    Turn(n, r);
    // A command or an error report can stop the engine; the remaining records then get no turn on
    // this tick.
    if (engine().stopped()) return;
  }
}

// Runs the commands from r.position on until one ends the turn. Step calls it with countdown at 0,
// which is why the stop case need not clear it.
void Animation::Turn(int32_t n, AnimRecord& r) {
  Engine& e = engine();
  const std::span<const int32_t> cells = r.data;
  const auto& counts = e.sprites().libraryCounts;
  for (int i = 0; i < kMaxTurnCommands; ++i) {
    DrawRecord d;
    const ListError err = ReadRecord(cells, r.position, ListDialect::kAnimation, counts, d);
    if (err != ListError::kNone) {
      // The cell is kept for the message, since the next line sets the position back to 0. The
      // record is already stopped when the report is made.
      const int32_t at = r.position;
      r.active = 0, r.position = 0, r.countdown = 0;
      ++stoppedByFault;
      e.ReportError(
          Utf8ToCp932("anime " + std::to_string(n) + ": " + ListErrorText(err) + " (cell " + std::to_string(at) + ")"));
      return;
    }
    switch (d.kind) {
      case DrawKind::kEnd: r.active = 0, r.position = 0; return;
      case DrawKind::kWait:
        // A negative wait would count down for ever; it waits no tick.
        r.countdown = std::max(0, d.operands[0]);
        // The position moves past the wait now, so the next turn starts with the command after it
        // and does not read the wait again.
        r.position = static_cast<int32_t>(d.next);
        return;
      // A jump counts against the turn's limit like any other command. The target is not looked at
      // here; the next pass hands it to ReadRecord.
      case DrawKind::kJump: r.position = d.operands[0]; continue;
      default:
        // A refused record has shown its box; the record stops so that it does not
        // show it again on every tick.
        if (!RunDrawRecord(e, d)) {
          r.active = 0, r.position = 0, r.countdown = 0;
          ++stoppedByFault;
          return;
        }
        r.position = static_cast<int32_t>(d.next);
    }
  }
  // Reached when 2048 commands ran without ending the turn, as with a jump at cell 0 whose target
  // is cell 0.
  r.active = 0, r.position = 0, r.countdown = 0;
  ++stoppedByFault;
  e.ReportError(Utf8ToCp932("anime " + std::to_string(n) + ": the list runs " + std::to_string(kMaxTurnCommands) +
                            " commands without a wait or a stop"));
}

namespace {

template <bool kOn>
Flow AnimeSwitch(Engine& e) {
  // Switching off leaves every record's position and countdown as they are, so switching on again
  // resumes them.
  e.animation().enabled = kOn;
  return Flow::kContinue;
}

// The record number operand; numbers above 31 or below 0 are refused naming the command.
AnimRecord* Record(Engine& e, int32_t n, const char* command) {
  if (RecordNumber(n)) return &e.animation().records()[static_cast<size_t>(n)];
  e.FatalUtf8(std::string("anime 番号が高すぎますす (") + command + ")");
  return nullptr;
}

Flow Anime(Engine& e) {
  Machine& m = e.m;
  // All four operands are read before the record number is checked. From here on -1 means leave
  // the field alone.
  const auto [n, active, start, countdown] = ReadValues<4>(m);
  AnimRecord* r = Record(e, n, "_anime");
  if (r == nullptr) return Flow::kStopped;
  if (active != -1) r->active = active;
  if (start != -1) r->position = start;
  if (countdown != -1) r->countdown = countdown;
  return Flow::kContinue;
}

Flow SetAnimeValue(Engine& e) {
  Machine& m = e.m;
  const int32_t n = m.ReadValue();
  uint32_t mask = 0;
  // The first value ends up in bit 11 and the twelfth in bit 0: 1 followed by eleven zeros gives
  // 2048. The values are ORed in as they come, so each must be 0 or 1 to touch its own phase
  // alone.
  for (int i = 0; i < kAnimPhases; ++i) mask = (mask << 1) | static_cast<uint32_t>(m.ReadValue());
  AnimRecord* r = Record(e, n, "_set_anime_value");
  if (r == nullptr) return Flow::kStopped;
  r->phaseMask = static_cast<int32_t>(mask);
  return Flow::kContinue;
}

Flow SetAnimeData(Engine& e) {
  Machine& m = e.m;
  const int32_t n = m.ReadValue(), start = m.ReadValue();
  // The operands are collected first because their number is known only at the end of the
  // instruction. From start 2040 up to 8 values fit; start 2048 is accepted with none.
  std::vector<int32_t> values;
  while (m.MoreOperands()) values.push_back(m.ReadValue());
  AnimRecord* r = Record(e, n, "_set_anime_data");
  if (r == nullptr) return Flow::kStopped;
  // All the values land inside the record's cells, or none is stored.
  if (start < 0 || start > kAnimCells || static_cast<int64_t>(values.size()) > kAnimCells - start)
    return e.FatalUtf8("anime data が多すぎます (_set_anime_dataa)");
  ChargeWork(e, values.size());
  std::copy(values.begin(), values.end(), r->data.begin() + start);
  return Flow::kContinue;
}

Flow SetAnimeMax(Engine& e) {
  const int32_t n = e.m.ReadValue();
  if (n < 1 || n > kAnimRecords) return e.FatalUtf8("anime 番号が高すぎますす (_set_anime_max)");
  // Stored one lower than the operand: 5 gives a count of 4, and Step visits records 0 to 3.
  e.animation().recordCount = n - 1;
  return Flow::kContinue;
}

// clang-format off
const OpcodeInfo kRows[] = {
    {0x0B4, "_anime_on", "", &AnimeSwitch<true>, {"", "Turns animations on"}},
    {0x0B5, "_anime_off", "", &AnimeSwitch<false>, {"", "Turns animations off"}},
    {0x0B6, "_anime", "VVVV", &Anime, {"n, active, start, countdown", "Sets up an animation record", "n: the animation record, 0-31\nactive: 1 runs the record, other values stop it; -1 leaves it as it is\nstart: the data cell its next command is read from, 0-2047; -1 leaves the position\ncountdown: ticks on which the record may run that it waits before its next commands; -1 leaves it"}},
    {0x0B7, "_set_anime_value", "VVVVVVVVVVVVV", &SetAnimeValue, {"n, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12", "Sets which phases of an animation run", "n: the animation record, 0-31\nv1: 1 the record runs on ticks of phase 11, 0 not (the phase counts 11 down to 0, one a tick)\nv2: 1 the record runs on ticks of phase 10, 0 not (the phase counts 11 down to 0, one a tick)\nv3: 1 the record runs on ticks of phase 9, 0 not (the phase counts 11 down to 0, one a tick)\nv4: 1 the record runs on ticks of phase 8, 0 not (the phase counts 11 down to 0, one a tick)\nv5: 1 the record runs on ticks of phase 7, 0 not (the phase counts 11 down to 0, one a tick)\nv6: 1 the record runs on ticks of phase 6, 0 not (the phase counts 11 down to 0, one a tick)\nv7: 1 the record runs on ticks of phase 5, 0 not (the phase counts 11 down to 0, one a tick)\nv8: 1 the record runs on ticks of phase 4, 0 not (the phase counts 11 down to 0, one a tick)\nv9: 1 the record runs on ticks of phase 3, 0 not (the phase counts 11 down to 0, one a tick)\nv10: 1 the record runs on ticks of phase 2, 0 not (the phase counts 11 down to 0, one a tick)\nv11: 1 the record runs on ticks of phase 1, 0 not (the phase counts 11 down to 0, one a tick)\nv12: 1 the record runs on ticks of phase 0, 0 not (the phase counts 11 down to 0, one a tick)"}},
    {0x0B8, "_set_anime_data", "VVV*", &SetAnimeData, {"n, start, values_up_to_the_end_of_the_instruction", "Stores an animation's data cells", "n: the animation record, 0-31\nstart: the first data cell written, 0-2048\nvalues_up_to_the_end_of_the_instruction: the commands stored from start on, all inside the 2048 cells: a sprite number (then slot, x, y, show), -1 stop, -2 n wait n ticks, -3 k go on at cell k, -4 to -46 copies, fills and blends"}},
    {0x0B9, "_set_anime_max", "V", &SetAnimeMax, {"n", "Sets how many animation records run", "n: 1-32: records 0 to n - 2 are run on each tick (1 none)"}},
};
// clang-format on

}  // namespace

std::span<const OpcodeInfo> AnimationOpcodes() { return kRows; }

}  // namespace m32vn
