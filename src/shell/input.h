// Input of the main window and the script windows: mouse polling with the three button
// trackers, press and release handling by wait mode, the keyboard table, the wheel
// mapping, the two input hooks, activation and the window size.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "platform/platform.h"

namespace m32vn {

class Engine;

struct WheelEntry {
  int32_t message = 0, first = 0, second = 0;
};

// What later parts of the engine do with input that reaches them. Each keeps its default
// (nothing taken, nothing done) until that part exists.
struct InputHooks {
  // Screen buttons: a primary press or release they take (true) ends the handling.
  std::function<bool(Engine&, bool press)> screenButton;
  // Hover over a slot's window at a point in surface pixels.
  std::function<void(Engine&, int slot, int32_t x, int32_t y)> hover;
  // The choice (mode 9): presses, releases of button 1, 2 or 4, and keys; a key it does
  // not take (false) goes on to the debug key check.
  std::function<void(Engine&)> choicePress;
  std::function<void(Engine&, int button)> choiceRelease;
  std::function<bool(Engine&, int key)> choiceKey;
  std::function<void(Engine&, int key)> choiceKeyUp;
  // The message display while it writes (mode 5): a primary release, a Return or Space
  // release.
  std::function<void(Engine&)> messageClick;
  std::function<void(Engine&, int key)> messageKeyUp;
  // Shift+D, F, R or W: the debug windows.
  std::function<void(Engine&, int letter)> debugWindow;
  // The version item of the menu.
  std::function<void(Engine&)> versionBox;
  // Activation: restore (true) or lower (false) the volumes.
  std::function<void(Engine&, bool active)> volumes;
};

struct InputState {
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
  int32_t zOrderGuard = -1;
  int32_t activationHandling = 1;
  int32_t activationMarker = 0;  // 2 after a graph movie stopped
  bool keyboardHook = false, mouseHook = false;
  int32_t dragToleranceX = 3, dragToleranceY = 3;
  // A drag of a script window by the primary button.
  int dragSlot = -1;
  bool dragWhole = false;
  int32_t dragFromX = 0, dragFromY = 0, dragWindowX = 0, dragWindowY = 0;
  // Messages posted to the main window by the wheel mapping and the hooks.
  std::deque<InputEvent> posted;
  bool handling = false;
  InputHooks hooks;
};

// Reset steps and hooks; the Engine constructor calls it.
void InstallInput(Engine& e);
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

}  // namespace m32vn
