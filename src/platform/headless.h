// A platform with no display: a virtual clock, input from a list of timed events,
// message boxes answered by a policy, and the last presented frame kept as pixels.
// Runs are deterministic: every timer pass starts 55 ms after the previous one and every
// instruction costs a fixed few microseconds of virtual time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/scripted_input.h"

namespace m32vn {

enum class BoxPolicy { Ok, Retry, Cancel };

// Parses the --input format: one event per line, "TICK EVENT ARGS"; '#' starts a
// comment. "TICK text STRING" types the rest of the line into the next text dialog;
// "TICK control ITEM VALUE" and "TICK tab N" change the next form; "TICK popup ID" picks
// an item of the next popup menu; "TICK answer ok|cancel|yes|no|retry|abort|ignore" answers the next
// message box or dialog; "TICK debug close|scroll|click LETTER [ROW [COLUMN]]"
// acts in the debug window of that letter (D, F, W, P, R). Returns an error message
// naming the line on failure.
std::optional<std::string> ParseInputScript(const std::string& text, std::vector<TimedInput>& out);

class HeadlessPlatform : public Platform {
 public:
  static constexpr uint32_t kTickMs = 55;
  static constexpr uint32_t kInstructionCostUs = 10;
  // Under the retry policy, Retry is answered this many times per instruction.
  static constexpr int kRetriesPerStep = 3;
  static constexpr int kMaxWindowSide = 16384;
  // Bulk work costs a nanosecond per cell, pixel or byte, about what memory takes.
  static constexpr uint64_t kWorkUnitsPerUs = 1000;

  HeadlessPlatform() = default;
  ~HeadlessPlatform() override;
  HeadlessPlatform(const HeadlessPlatform&) = delete;
  HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;

  // The null audio device renders at this rate in virtual time: the frames of each 55 ms
  // pass are pulled when the pass begins, so a run's sound is the same on every machine.
  static constexpr uint32_t kAudioRate = AudioDevice::kPreferredRate;
  std::unique_ptr<AudioDevice> OpenAudio(AudioRender render, std::string& why) override;
  // Writes every frame played (silence while no device is open) to a 16-bit stereo .wav
  // file; false when it cannot be created. The file is complete when the platform ends.
  bool SetAudioOut(const std::string& path);
  // Frames rendered so far, and how many passes had a device open.
  uint64_t audioFrames() const { return audioFrames_; }
  // Pulls the frames due up to the present tick (also done by every WaitTick).
  void RenderAudio();
  // Refuses the next OpenAudio calls, for tests of a device that cannot open.
  void SetAudioUnavailable(bool unavailable) { audioUnavailable_ = unavailable; }

  void SetMaxTicks(uint64_t n) { maxTicks_ = n; }
  void SetBoxPolicy(BoxPolicy p) { policy_ = p; }
  void SetInput(std::vector<TimedInput> input);
  // Where box texts are echoed (UTF-8); stderr when unset.
  void SetBoxEcho(std::function<void(const std::string&)> echo) { echo_ = std::move(echo); }

  uint64_t ticks() const { return tick_; }
  const std::vector<std::string>& boxes() const { return boxes_; }  // UTF-8 "title: text"
  // The dialogs shown, as their echo lines.
  const std::vector<std::string>& dialogs() const { return dialogs_; }
  // The forms shown, as their echo lines, with a line before for each scripted change.
  const std::vector<std::string>& forms() const { return forms_; }

  // The last presented frame as 24-bit RGB, top row first.
  int frameWidth() const { return frameW_; }
  int frameHeight() const { return frameH_; }
  const std::vector<uint8_t>& frameRgb() const { return rgb_; }
  bool windowOpen() const { return windowOpen_; }
  // How many frames were presented, and the part of the picture the last one changed.
  uint64_t presents() const { return presents_; }
  struct DirtyRect {
    int x, y, w, h;
  };
  DirtyRect lastDirty() const { return lastDirty_; }
  void FlushInput() override;
  void SetMenuBar(const std::vector<MenuBarItem>& items) override { menuBar_ = items; }
  const std::vector<MenuBarItem>& menuBar() const { return menuBar_; }
  // A popup menu picks the identifier of the next due "popup" line, when it holds an
  // enabled item with it, or else of a due "menu" line it holds; else it is dismissed.
  int32_t TrackPopupMenu(const std::vector<MenuBarItem>& items, int x, int y) override;
  // The popup menus shown: their items and where.
  struct ShownPopup {
    std::vector<MenuBarItem> items;
    int x = 0, y = 0;
    int32_t picked = -1;
  };
  const std::vector<ShownPopup>& popups() const { return popups_; }
  // The debug windows as the engine last described them.
  void SetDebugView(const DebugView& view) override {
    debugView_ = view;
    ++debugViews_;
  }
  const DebugView& debugView() const { return debugView_; }
  uint64_t debugViews() const { return debugViews_; }
  // The main window's client size as the engine last asked for it; full screen on or off.
  void SetMainClientSize(int width, int height) override {
    clientW_ = width;
    clientH_ = height;
  }
  bool SetFullScreen(bool on) override {
    fullScreen_ = on;
    return true;
  }
  int clientWidth() const { return clientW_; }
  int clientHeight() const { return clientH_; }
  bool fullScreen() const { return fullScreen_; }

  void ChargeWork(uint64_t units) override {
    ClockMoves();
    workUnits_ += units;
    clockUs_ += workUnits_ / kWorkUnitsPerUs;
    workUnits_ %= kWorkUnitsPerUs;
  }
  uint32_t NowMs() override { return static_cast<uint32_t>(ClockUs() / 1000); }
  void BusyWaitUntil(uint32_t ms) override;
  bool OpenMainWindow(const std::string& captionCp932, int width, int height) override;
  void CloseMainWindow() override { windowOpen_ = false; }
  void Present(const Frame& frame) override;
  bool IsKeyDown(int vkCode) override { return input_.held(vkCode); }
  bool StartTimer(uint32_t) override { return true; }
  void StopTimer() override {}
  bool WaitTick(std::vector<InputEvent>& events) override;
  bool InputArrived() override;
  bool QuitRequested() override { return maxTicks_ != 0 && ClockPass() >= maxTicks_; }
  ClockState SaveClock() override;
  void RestoreClock(const ClockState& c) override;

  // --- desktop, windows, cursor and metrics: fixed answers -------------------------
  // A 1920 x 1080 desktop with the main window's client area at (200, 150); the cursor
  // follows the positions of the scripted mouse events and _set_cursor; the local time
  // starts at 2001-01-01 00:00:00.000 (a Monday) and runs with the virtual clock.
  static constexpr int kDesktopWidth = 1920, kDesktopHeight = 1080;
  static constexpr int kClientOriginX = 200, kClientOriginY = 150;
  static constexpr int64_t kMainWindowHandle = 0x10010;
  void GetDesktopSize(int& width, int& height) override {
    width = kDesktopWidth;
    height = kDesktopHeight;
  }
  bool GetClientOrigin(int window, int& x, int& y) override;
  void GetCursorPos(int& x, int& y) override {
    x = cursorX_;
    y = cursorY_;
  }
  void SetCursorPos(int x, int y) override {
    cursorX_ = x;
    cursorY_ = y;
  }
  int64_t FindWindow(const std::string& classCp932, const std::string& titleCp932) override;
  void ShowWindow(int window, int command) override;
  void ActivateWindow(int window) override;
  LocalTime GetLocalTime() override;
  // What the script did to the main window: the last show command (-1 none yet) and how
  // often it was activated.
  int lastShowCommand() const { return lastShowCommand_; }
  int activations() const { return activations_; }

 protected:
  BoxResult ShowBox(const BoxRequest& box) override;
  // Under the cancel policy every dialog is cancelled; otherwise it is confirmed, with
  // the next due "text" typed into its field (cut to the field's byte limit).
  BoxResult ShowDialog(DialogRequest& dialog) override;
  // A form: the due "tab" and "control" lines are applied in order (each through the
  // form's change callback; one the player could not make is echoed as refused), then it
  // is cancelled under the cancel policy and confirmed otherwise.
  BoxResult ShowForm(FormDialog& form) override;

 private:
  void Echo(const std::string& line);
  ScriptedInput input_;
  std::vector<std::string> forms_;
  std::vector<ShownPopup> popups_;
  DebugView debugView_;
  uint64_t debugViews_ = 0;
  std::vector<MenuBarItem> menuBar_;
  // The virtual clock: clockUs_ holds the instructions charged up to the last settling;
  // those counted down since (armed_ - instructionsBeforeCheck_) are added when the clock
  // is read. The count is armed to run out exactly when the slice's deadline is reached.
  bool CheckSlice(uint32_t deadlineMs) override;
  void SettleClock() {
    const int32_t done = armed_ - instructionsBeforeCheck_;
    clockUs_ += static_cast<uint64_t>(done) * kInstructionCostUs;
    instructionsCharged_ += static_cast<uint64_t>(done);
    armed_ = instructionsBeforeCheck_;
  }
  uint64_t ClockUs() {
    SettleClock();
    return clockUs_;
  }
  // Before the clock moves other than by instructions: the next instruction looks again.
  void ClockMoves() {
    SettleClock();
    instructionsBeforeCheck_ = armed_ = 1;
  }
  // The Retry answers left to the instruction running now.
  int& RetriesThisInstruction();
  uint64_t clockUs_ = 0;
  int32_t armed_ = 1;
  uint64_t instructionsCharged_ = 0;
  uint64_t retriesAt_ = 0;
  uint64_t workUnits_ = 0;  // charged work not yet a whole microsecond
  uint64_t tick_ = 0;       // passes started so far
  // How many passes the engine's clock is behind tick_ (a restored snapshot took it
  // back); the pass the clock has reached is ClockPass().
  uint64_t passShift_ = 0;
  uint64_t ClockPass() { return ClockUs() / (kTickMs * 1000ull) + passShift_; }
  uint64_t maxTicks_ = 0;
  BoxPolicy policy_ = BoxPolicy::Ok;
  std::function<void(const std::string&)> echo_;
  std::vector<std::string> boxes_;
  std::vector<std::string> dialogs_;
  // Retry answers given since the last instruction ended (or the last pass began).
  int retriesThisStep_ = 0;
  bool windowOpen_ = false;
  int frameW_ = 0, frameH_ = 0;
  std::vector<uint8_t> rgb_;
  std::string caption_;  // the main window's class name and title
  int cursorX_ = kClientOriginX, cursorY_ = kClientOriginY;
  int lastShowCommand_ = -1;
  uint64_t presents_ = 0;
  DirtyRect lastDirty_{0, 0, 0, 0};
  int clientW_ = 0, clientH_ = 0;
  bool fullScreen_ = false;
  int activations_ = 0;
  // The null audio device: the render callback of the open device, if any.
  friend class NullAudioDevice;
  AudioRender* audioRender_ = nullptr;
  bool audioUnavailable_ = false;
  uint64_t audioFrames_ = 0;
  std::FILE* audioOut_ = nullptr;
  uint64_t audioOutFrames_ = 0;
  std::vector<int16_t> audioBuffer_;
};

}  // namespace m32vn
