// Input of the main window and the script windows: mouse polling with the three button
// trackers, press and release handling by wait mode, the keyboard table, the wheel
// mapping, the two input hooks, activation and the window size.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "machine/machine_queries.h"
#include "machine/opcode_table.h"
#include "machine/subsystem.h"
#include "machine/wait_modes.h"
#include "platform/platform.h"

namespace m32vn {

class Engine;

struct WheelEntry {
  int32_t message = 0, first = 0, second = 0;
};

// What the input routing asks of the subsystems that take input. Each pointer of
// InputState stays null until that subsystem is attached; null means nothing is taken
// there (and a page wait ends by popping its mode).
class MessageInput {
 public:
  virtual ~MessageInput() = default;
  // While the text is written (mode 5): a primary release; a Return or Space release.
  virtual void Click() = 0;
  virtual void KeyUp(int key) = 0;
  // The page wait (mode 6) ends.
  virtual void EndPageWait() = 0;
};

class ChoiceInput {
 public:
  virtual ~ChoiceInput() = default;
  // Mode 9: a primary press, a release of button 1, 2 or 4, keys. A key it does not take
  // (false) goes on to the debug key check.
  virtual void Press() = 0;
  virtual void Release(int button) = 0;
  virtual bool Key(int key) = 0;
  virtual void KeyUp(int key) = 0;
};

class MenuInput {
 public:
  virtual ~MenuInput() = default;
  // Screen buttons: a primary press or release they take (true) ends the handling.
  virtual bool ScreenButton(bool press) = 0;
  // The version item of the menu.
  virtual void VersionBox() = 0;
};

class PointerInput {
 public:
  virtual ~PointerInput() = default;
  // The pointer is over a slot's window, at a point in surface pixels.
  virtual void Hover(int slot, int32_t x, int32_t y) = 0;
};

class DebugInput {
 public:
  virtual ~DebugInput() = default;
  // Shift+D, F, P, R or W.
  virtual void Toggle(int letter) = 0;
  // Something done in a debug window (a DebugAction).
  virtual void Action(int action, int window, int32_t row, int32_t column) {
    (void)action;
    (void)window;
    (void)row;
    (void)column;
  }
};

class FocusInput {
 public:
  virtual ~FocusInput() = default;
  // The program became active (true) or inactive: restore or lower the volumes.
  virtual void Activated(bool active) = 0;
};

// The input subsystem: the main window's and the script windows' input. It receives
// every input message between passes and owns the any-input wait (mode 7).
struct InputState final : Subsystem, InputHandler, WaitOwner {
  explicit InputState(Engine& e) : Subsystem(e) {}
  const char* name() const override { return "input"; }
  void OnReset(ResetStep step) override;
  void OnShutdown(ShutdownStep step) override;
  void HandleInput(const InputEvent& ev) override;
  void DeliverPosted() override;
  void TransferState(StateIO& io) override;  // input_state.cpp
  void PollWait(int32_t mode, WaitPass& pass) override { pass.Service(); }

  MessageInput* message = nullptr;
  ChoiceInput* choice = nullptr;
  MenuInput* menu = nullptr;
  std::vector<PointerInput*> pointer;
  DebugInput* debug = nullptr;
  FocusInput* focus = nullptr;

  int32_t activeFlag = 1;
  int32_t clickIsRelease = 0;
  // Per button (primary, secondary, middle): the slot whose window saw it go down,
  // kNone, or kBlocked (it went down outside every surface).
  static constexpr int kNone = -1, kBlocked = -2;
  std::array<int, 3> trackers{kNone, kNone, kNone};
  std::array<bool, 3> buttonsDown{};
  std::array<int32_t, 256> waitKeyTable{};
  std::array<int32_t, 36> waitKeyFlags{};  // 10..35 of _set_wait_key; 10, 12, 14, 16, 18 read
  int32_t lastWaitKey = 0;
  std::array<std::array<WheelEntry, 8>, 2> wheelMap{};  // [0] toward the user, [1] away
  bool wheelMapOn = false;
  int mainWidth = -1, mainHeight = -1;  // MainWindowSize
  int32_t activationHandling = 1;
  int32_t activationMarker = 0;  // 2 after a graph movie stopped
  bool keyboardHook = false, mouseHook = false;
  int32_t dragToleranceX = 3, dragToleranceY = 3;
  // A drag of a script window by the primary button.
  int dragSlot = -1;
  bool dragWhole = false;
  int32_t dragFromX = 0, dragFromY = 0, dragWindowX = 0, dragWindowY = 0;
  // The close button: when the last close went to the script, unanswered so far.
  bool closePending = false;
  uint32_t closeSentMs = 0;
  // Messages posted to the main window by the wheel mapping and the hooks.
  std::deque<InputEvent> posted;
  bool handling = false;
};

// The menu command of the window's close button and the desktop's close key.
constexpr int kCloseCommand = 0xFFFE;
// How long a script has to answer a close before a second close makes the engine ask.
constexpr uint32_t kCloseGraceMs = 2000;

// What the input hooks do before the windows see an input message (false: swallowed),
// and the window and wait handling after the key and menu events had their say.
bool PrepareInput(Engine& e, InputEvent& ev);
void RouteInput(Engine& e, const InputEvent& ev);
// Ends the message wait (mode 6) with a key code.
void EndTextWait(Engine& e, int code);
// Removes at most one pending message of each input kind.
void FlushInput(Engine& e);
// Posts a window message (as numbered by Windows) to the main window.
void PostToMainWindow(Engine& e, int32_t message, int32_t first, int32_t second);

std::span<const OpcodeInfo> InputOpcodes();
SubcommandRows InputIconLibRows();  // the wait keys of the icon library

}  // namespace m32vn
