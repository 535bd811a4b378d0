// The message display: a message string laid out character by character into the text
// area of a window slot, at the speed cell 1023 sets, with wrapping, hanging punctuation,
// the indent character, tabs, escapes, page waits and timed pauses. It runs as wait modes
// of the machine: 5 while it writes, 6 while a page waits for the player (4 for "$W"
// pauses belongs to the machine).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/opcode_table.h"
#include "machine/player_hooks.h"

namespace m32vn {

class Engine;
struct WinSlot;

// What the message display asks of the glyph layer, with the style cells in force.
class MessageGlyphs {
 public:
  struct Cell {
    int32_t width = 0, height = 0;
    int bytes = 0;  // 1 or 2; 0 at the end of the text
  };
  struct Extent {
    int32_t width = 0, height = 0;
  };
  virtual ~MessageGlyphs() = default;
  // The cell of the character at text (NUL-terminated code page 932).
  virtual Cell MeasureChar(const char* text) = 0;
  // Draws it with its cell's top-left at (x, y) (in a column x is the right edge) and,
  // when immediate and the slot is shown, shows the cell.
  virtual void DrawChar(int slot, const char* text, int32_t x, int32_t y, bool immediate, bool vertical) = 0;
  // A whole string as one line or one column, and its drawing (shown when the slot is).
  virtual Extent MeasureString(const char* text, bool vertical) = 0;
  virtual void DrawString(int slot, const char* text, int32_t x, int32_t y, bool vertical) = 0;
  // Whether the face has the character at text (a missing one draws as a box or not at all).
  virtual bool HasGlyph(const char*) { return true; }
};

// What a message needs of its text area, laid out without drawing from where the pen is.
struct MessageNeed {
  int pages = 1, lines = 1;
  std::string missing;  // the characters the face lacks (code page 932), each once
};

// Told, when it is given, of every message whose text was read in place of the script's
// own (the run-time translation): what the original and the text shown need.
class FitWatcher {
 public:
  virtual ~FitWatcher() = default;
  virtual void Message(const uint8_t* imageBase, uint32_t instruction, const MessageNeed& original,
                       const MessageNeed& shown) = 0;
};

// Where text goes to be read outside the game (the text hook): each page as it is laid
// out, and each choice's items.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void Page(const std::string& cp932) = 0;
  // The text items of a choice that waits for the player; by default one line.
  virtual void Choice(const std::vector<std::string>& itemsCp932) {
    std::string line;
    for (const std::string& it : itemsCp932) line += (line.empty() ? "" : " / ") + it;
    if (!line.empty()) Page(line);
  }
  // A page the player skipped past (held Ctrl, skip mode): marked as such where the
  // sink can; by default it is a page like any other.
  virtual void SkippedPage(const std::string& cp932) { Page(cp932); }
  // A page the backlog shows as the player opens or scrolls it.
  virtual void BacklogPage(const std::string& cp932) { (void)cp932; }
};

constexpr size_t kMessageBufferBytes = 32800;

struct MessageState {
  int32_t slot = 0;  // the current text slot
  std::vector<char> buffer = std::vector<char>(kMessageBufferBytes, 0);
  size_t pos = 0;        // the text position in the buffer
  std::string pageText;  // the characters drawn on this page (text hook)
  PageId page;           // the page being written, for the read-text record
  int32_t perStep = 10000, skipTicks = 0, skipCounter = 0, speedFrom = 0;
  int32_t savedPerStep = 10000, savedSkipTicks = 0;
  bool pageFull = false;
  bool autoAdvance = false;
  int32_t clickSkip = 0, clickSkipDelay = 0;
  uint32_t clickSkipDeadline = 0;
  bool overflowWarning = false;
  // Word wrap for half-width text, a player's choice (a translation asks for it): lines
  // break at spaces, a word longer than a line where it must, and a line the layout
  // wrapped to never starts with a space. Off, the layout is the game's own.
  bool wordWrap = false;
  bool lineWrapped = false;  // the pen is at the start of a line the layout wrapped to
  // A layout that only measures (MessageNeed): nothing is drawn, no escape acts.
  MessageNeed* dry = nullptr;
  // The seven style cells 1017-1023 as they were before the message overrode them.
  std::array<int32_t, 7> savedStyle{};
  std::array<bool, 7> styleOverridden{};
};

// The step results of the display.
enum class TextStepResult { kDone = 0, kMore = 1, kPageWait = 2, kPause = 3 };

// Loads the speed from cell 1023 and saves the pair.
void LoadSpeed(Engine& e);
// One timer step of the current message.
TextStepResult TextStep(Engine& e);
// The next step shows the rest of the page at once.
void FlushText(Engine& e);
// Ends a page wait: pops the mode, stops the wait icon, clears the area when the page
// was full.
void EndPageWait(Engine& e);
void StartWaitIcon(Engine& e);
void StopWaitIcon(Engine& e);
// Style cell 1017 + n takes value until the message ends; false for n outside 0-6.
bool SetStyleOverride(Engine& e, int32_t n, int32_t value);
void RestoreStyleOverrides(Engine& e);
// Lays the text at the position out at once with no waits, without showing it.
void LayOutAtOnce(Engine& e);
// What the text (an S operand) needs in the slot's text area from the pen's place.
MessageNeed MeasureMessage(Engine& e, int32_t slot, const char* source);
// Expands a message into the buffer and makes the slot current.
void BeginMessage(Engine& e, int32_t slot, const char* source);

std::span<const OpcodeInfo> MessageOpcodes();

}  // namespace m32vn
