// Choices: a list of text, graphic and shape items drawn at a place of a target slot, a
// highlight the player moves with the mouse, the arrows, the numeric pad or Tab, and the
// chosen item's value stored in a script variable. A running choice is wait mode 9.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/opcode_table.h"

namespace m32vn {

class Engine;

struct SelectItem {
  int32_t value = 0;
  int32_t kind = 0;                             // 0 text, 1 graphic
  int32_t x = 0, y = 0, width = 0, height = 0;  // x -3: a shape item (y: its rectangle list)
  int32_t normalSlot = 256, normalX = 0, normalY = 0;
  int32_t highlightSlot = 257, highlightX = 0, highlightY = 0;
  int32_t pressedSlot = 258, pressedX = 0, pressedY = 0;  // pressedX -2: cannot be chosen
  int32_t pointerX = -1, pointerY = -1;
  int32_t tabOrder = 0;
  int32_t up = 0, down = 0, left = 0, right = 0;
  // A text item's text as the instruction gave it, kept here so that the item outlives
  // the script image that added it; expanded each time it is shown.
  std::string text;

  bool shape() const { return x == -3; }
  bool choosable() const { return pressedX != -2; }
};

constexpr size_t kMaxSelectItems = 256;
constexpr int kChoiceLookSlots[3] = {256, 257, 258};

// How far the item under the cursor is on its way to being picked.
enum class ChoiceArm : uint8_t {
  kNone,         // nothing highlighted
  kHighlighted,  // highlighted by the pointer
  kArmed,        // pressed on: a release over it picks it
};

struct ChoiceState {
  std::vector<SelectItem> items;
  int32_t resultVar = 0, slot = 0, originX = 0, originY = 0, flags = 0;
  int32_t cursor = 0;
  ChoiceArm arm = ChoiceArm::kNone;
  int32_t lastInput = 0;
  std::array<bool, 256> endingEnabled{};
  std::array<int32_t, 256> endingValue{};
  int32_t warp = 0;
  int32_t lookDepth = 8;
  // The pointer over the target slot, in its surface pixels, as the last move saw it.
  bool pointerOver = false;
  int32_t pointerX = 0, pointerY = 0;
};

// The choice's mechanics, shared by its instructions (choice_ops.cpp) and its input.
namespace choice {

constexpr int32_t kLookCells = 1005;  // 1005-1008 normal, 1009-1012 highlighted, 1013-1016 pressed
enum Look { kNormal = 0, kHighlight = 1, kPressed = 2 };

inline bool Valid(const ChoiceState& c, int32_t i) { return i >= 0 && static_cast<size_t>(i) < c.items.size(); }

// Cells 1017-1020 and 1023 while a look is measured or drawn, and back afterwards.
class LookCells {
 public:
  explicit LookCells(Engine& e);
  ~LookCells();
  void Use(int look);

 private:
  Engine& e_;
  std::array<int32_t, 5> saved_{};
};

std::string ItemText(Engine& e, const SelectItem& item);
// Whether the pointer at (px, py) of the target slot is on the item.
bool Hit(Engine& e, const ChoiceState& c, const SelectItem& item, int32_t px, int32_t py);
// Where the pointer is on the target slot's surface; false when it is not over it.
bool PointerOnTarget(Engine& e, int32_t& x, int32_t& y);
// The pointer onto the cursor item, for the pointer-warp option.
void WarpPointer(Engine& e);
// The three looks of the text items, with their places; false when a look slot cannot be
// made (reported, machine stopped).
bool LayOut(Engine& e, int32_t w, int32_t h);
// Every item in its look.
void DrawAll(Engine& e);

}  // namespace choice

// Input while a choice runs (wait mode 9).
void ChoicePointerMove(Engine& e, int slot, int32_t x, int32_t y);
void ChoiceLeftDown(Engine& e);
void ChoiceButtonUp(Engine& e, int button);  // 1 left, 2 right, 4 middle
bool ChoiceKeyDown(Engine& e, int key);
void ChoiceKeyUp(Engine& e, int key);

std::span<const OpcodeInfo> ChoiceOpcodes();
// The icon library's sub-commands that read and tune the choice.
SubcommandRows ChoiceIconLibRows();

}  // namespace m32vn
