// The engine's sprite store, chip store and icon data, the choice-library values the
// icon library keeps (cursor mode, icon value), and the running of drawing-list records,
// which the choice display and the animation engine share.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "formats/drawing_list.h"
#include "formats/sprite_store.h"
#include "machine/opcode_table.h"
#include "machine/subsystem.h"

namespace m32vn {

class Sprites final : public Subsystem {
 public:
  explicit Sprites(Engine& e);
  const char* name() const override { return "sprites"; }
  void OnReset(ResetStep step) override;
  void OnShutdown(ShutdownStep step) override;
  void TransferState(StateIO& io) override;  // graphics_state.cpp

  SpriteStore sprites;
  ChipStore chips;
  IconData icons;
  // While not 0 the choice display does not hit-test the pointer when a choice starts.
  int32_t cursorMode = 0;
  int32_t iconValue = 0;  // stored and read back by scripts only
  // Operand counts of the graphics library's sub-commands (-1: not reachable from lists).
  std::vector<int> libraryCounts;
};

// The pixels of a w x h rectangle (0 when it is empty), for charging the work.
inline uint64_t Area(int32_t w, int32_t h) {
  return w > 0 && h > 0 ? static_cast<uint64_t>(w) * static_cast<uint64_t>(h) : 0;
}

// PutSprite: an 8-bit sprite onto a slot of either depth, shown when asked. The error
// says why nothing was drawn.
StoreError PutSprite(Engine& e, int32_t sprite, int32_t slot, int32_t x, int32_t y, bool show);

// Runs one drawing record (a sprite, copy, fill, exchange or library record; end, wait
// and jump are the caller's). Copies and fills draw at once whatever their transition
// mode. False when the record was refused (its message shown or traced).
bool RunDrawRecord(Engine& e, const DrawRecord& r);

// Runs the drawing list that starts at an IconData cell. The whole list is read first;
// a damaged one draws nothing and is reported once per call. False then.
bool RunDrawingList(Engine& e, int64_t cell);

// True when the point lies in a rectangle of the rectangle list at that cell (left and
// top inclusive); the first rectangle's box in `first` (empty when the list is empty).
bool InRectangleList(Engine& e, int64_t cell, int32_t px, int32_t py, Rect* first = nullptr);

std::span<const OpcodeInfo> SpriteOpcodes();

}  // namespace m32vn
