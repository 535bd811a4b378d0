// The SDL backend's one class, whose parts live in the files of this folder by concern:
// sdl_platform.cpp (start, logs, the clock), sdl_window.cpp (the window, its picture and
// scaling, the desktop's metrics), sdl_events.cpp (the pass and SDL's events as the
// engine's input), sdl_modal.cpp (the dialog layer: boxes, dialogs, forms, the menu bar,
// the engine menu, popups, debug windows) and sdl_audio.cpp (the sound device).
// Nothing outside this folder includes it: the backend's interface is sdl_platform.h.
#pragma once
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/presentation.h"
#include "platform/scripted_input.h"
#include "platform/sdl/sdl_pad.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/ui/debug_ui.h"
#include "platform/ui/dialog_ui.h"
#include "platform/ui/form_ui.h"

namespace m32vn {

class SdlAudioDevice;  // sdl_audio.cpp

class SdlPlatform final : public Platform {
  // --- start, logs, the clock and the timer (sdl_platform.cpp) ---------------------------
 public:
  explicit SdlPlatform(const SdlOptions& o);
  ~SdlPlatform() override;
  bool Init();
  void SetDiagnosticSink(std::function<void(const std::string&)> sink) override;
  static void LogLine(void* self, int category, SDL_LogPriority priority, const char* message);
  std::string VideoDriver() const;
  uint32_t NowMs() override;

  // A restored snapshot's engine goes on from its own time: the wall clock, shifted, or
  // the virtual clock put back with its pass.
  ClockState SaveClock() override;
  void RestoreClock(const ClockState& c) override;
  bool Replaying() const { return replay_ != nullptr && !replay_->finished(); }
  uint64_t ClockPass() const { return vclockUs_ / 55000 + (passes_ - std::min(passes_, vpass_)); }
  void ChargeWork(uint64_t units) override;
  bool CheckSlice(uint32_t deadlineMs) override;
  void BusyWaitUntil(uint32_t ms) override;
  bool StartTimer(uint32_t periodMs) override;
  void StopTimer() override { period_ = 0; }
  void SetIdleHook(std::function<void()> hook, uint32_t periodMs) override;
  bool QuitRequested() override;

  // --- the window, its picture and scaling, the desktop (sdl_window.cpp) -----------------
 public:
  bool ReadPixels(std::vector<uint32_t>& argb, int& w, int& h);
  bool OpenMainWindow(const std::string& caption, int width, int height) override;
  void CloseMainWindow() override;
  void Present(const Frame& f) override;
  void SetMainClientSize(int w, int h) override { FitWindow(w, h); }
  bool SetFullScreen(bool on) override;
  std::vector<DisplayMode> DisplayModes() override;
  DisplayMode CurrentDisplayMode() override;
  void GetDesktopSize(int& width, int& height) override;
  bool GetClientOrigin(int window, int& x, int& y) override;
  void GetCursorPos(int& x, int& y) override;
  void SetCursorPos(int x, int y) override { SDL_WarpMouseGlobal(x, y); }
  void ShowCursor(bool shown) override { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }
  int SystemMetric(int index) override;
  int64_t FindWindow(const std::string& classCp932, const std::string& titleCp932) override;
  void ShowWindow(int window, int command) override;
  void ActivateWindow(int window) override;

 private:
  int Display() const;
  bool NewTexture(int w, int h);

  // Where the picture goes in the window's pixels (aspect kept, black bars).
  PixelRect PictureRect();
  void ApplyFilter();

  // The picture into the window: sharp scaling repeats its pixels into a texture of the
  // largest whole multiple first and smooths that to the final size.
  void DrawPicture(const PixelRect& p);
  bool SharpTexture(int k);

  // Something of the window changed (an input the dialog layer may answer, the window's
  // size): the next frames are drawn. The layer settles within three frames of an input
  // (a popup opened by it is measured unseen in its first).
  void Invalidate(int frames = 3) { framesOwed_ = std::max(framesOwed_, frames); }

  // The frames an input asked for are drawn before the next input is looked at, so the
  // dialog layer sees every press and release in a frame of its own however short the
  // press. Nothing changed: nothing is drawn.
  void DrawOwedFrames();

  // The game's picture as it is, into the pictures folder.
  void Screenshot();

  // A point of the window (window coordinates) in the picture's pixels; points on the
  // bars lie outside the picture.
  void ToSurface(int wx, int wy, int& x, int& y);
  PixelRect Usable();
  PixelRect Placement(int w, int h, const FrameBorders& b) { return PlaceWindow(w, h, Usable(), b); }
  bool KnownBorders(FrameBorders& b);

  // Every size change of the window, whoever asks (the game's scale, the engine menu),
  // fits the desktop the same way: the picture at the asked size, but never a window
  // larger than the desktop's usable part with its frame.
  void FitWindow(int w, int h);

  // The first time the desktop has told the frame it drew, the window is placed by it.
  void PlaceByFrame();
  void MoveWithin(int w, int h, const FrameBorders& b);
  void ToggleFullScreen();

  // --- the pass and SDL's events as the engine's input (sdl_events.cpp) ------------------
 public:
  bool InputArrived() override;
  void FlushInput() override;
  bool IsKeyDown(int code) override;
  bool WaitTick(std::vector<InputEvent>& events) override;
  size_t openControllers() const { return pads_ != nullptr ? pads_->open() : 0; }

 private:
  // Follows the pointer for the dialog layer from the events themselves.
  void TrackPointer(const SDL_Event& ev);

  // Alt+Enter and F11 belong to the player: they switch full screen and never reach the
  // game.
  bool FullScreenKey(const SDL_KeyboardEvent& k);

  // False when the program must end.
  bool Translate(const SDL_Event& ev, std::vector<InputEvent>& out);

  // --- the dialog layer (sdl_modal.cpp) --------------------------------------------------
 public:
  BoxResult ShowBox(const BoxRequest& box) override;
  void SetPlayerMenu(const std::vector<PlayerMenuItem>& items) override { playerMenu_ = items; }
  void OpenEngineMenu() override;
  void OpenMenuBar() override;
  void SetMenuBar(const std::vector<MenuBarItem>& items) override;
  BoxResult ShowDialog(DialogRequest& d) override;

  // A settings form over the picture until OK or Cancel; its controls change in place.
  BoxResult ShowForm(FormDialog& f) override;
  void SetDebugView(const DebugView& view) override;

  // The places stay known after the window has closed: the engine saves them at its end.
  bool DebugWindowPlace(int window, int& left, int& top, int& width, int& height) override;
  int32_t TrackPopupMenu(const std::vector<MenuBarItem>& items, int x, int y) override;

  // For tests under a driver nobody sees: the next popup menu is dismissed after so many
  // frames (a picture of it can be read before).
  void DismissPopupsAfter(int frames) { popupFrames_ = frames; }

  // For tests under a driver nobody sees: the next dialog confirms itself after so many
  // frames.
  void ConfirmDialogsAfter(int frames) { dialogFrames_ = frames; }
  // For tests: called before each frame of a box, dialog, form or popup menu, with the
  // frame's number (0 the first), so a test can act while one is open.
  void OnModalFrames(std::function<void(int)> hook) { modalFrameHook_ = std::move(hook); }

 private:
  // Draws and presents one frame now.
  void Redraw(const DialogRequest* dialog = nullptr, std::optional<BoxResult>* closed = nullptr);

  // A modal layer (a box, a dialog, a form, a popup menu) over the picture: its events go
  // to the layer alone until `done` holds a value; closing the window or a quit signal
  // answers `onQuit` (and every later layer at once, so Ctrl+C and SIGTERM end the
  // player whatever is open). `frame` draws one frame: one after every event, so each
  // press and release is seen however short, and one now and then for the text cursor;
  // nothing more while nothing happens. `selfClose` ends it after so many frames (tests
  // under a driver nobody sees, drawn without waiting), answering `onTimeout`.
  template <class T>
  void RunModalLayer(std::optional<T>& done, T onQuit, int& selfClose, T onTimeout,
                     const std::function<void()>& frame);  // sdl_modal.cpp

  // Picture items are drawn from textures made once from their pixels.
  ui::PictureTexture Pictures();
  SDL_Texture* TextureOf(const MenuBarItem& it);
  void ForgetPictures();
  int BarHeight() const { return bar_.empty() ? 0 : kMenuBarHeight; }

  // Whether a menu of the bar (or any popup of the layer) is open now.
  bool MenuOpen() const;
  void StartDialogLayer();
  void StopDialogLayer();

  // One frame of the layer over what the renderer holds: the menu bar, and the dialog
  // when one is open. A dialog's answer lands in `closed`.
  void DrawDialogLayer(const DialogRequest* dialog, std::optional<BoxResult>* closed);

  // The player's own menu on F10: the window, the filter, the master volume, the text
  // hook, a screenshot and quitting. Nothing of it reaches the game.
  void DrawEngineMenu();

  // The quick slots: save to one, load one (its thumbnail shown while pointed at), and
  // a page back or forward. Each pick goes to the engine as a Player message.
  void SetPlayerSlots(const std::vector<MenuBarItem>& slots) override;
  void DrawPlayerSlots();
  SDL_Texture* SlotPicture(const MenuBarItem& s);

  // The debug windows and their keys: an item does what its key does (the engine opens
  // or closes the window while the game waits on a page or a choice).
  void DrawDebugWindowsMenu();
  bool EngineMenuKey(const SDL_KeyboardEvent& k);

  // Alt and a top-level item's access key opens it; the key never reaches the game.
  bool AccessKey(const SDL_KeyboardEvent& k);
  BoxResult LayerBox(const BoxRequest& box);
  BoxResult SystemBox(const BoxRequest& box);

  // --- the sound device (sdl_audio.cpp) --------------------------------------------------
 public:
  std::unique_ptr<AudioDevice> OpenAudio(AudioRender render, std::string& why) override;

 private:
  // Queued mode: mixes `frames` more frames now and queues them.
  void QueueAudio(size_t frames);

  // --- state -------------------------------------------------------------------------------
 private:
  uint32_t clockShift_ = 0;
  std::unique_ptr<ScriptedInput> replay_;

  // Passes begun (WaitTick calls, which a restored clock does not take back: the record's
  // lines are numbered by them), and the pass the engine's clock has reached in them.
  uint64_t passes_ = 0;

  // The virtual clock: as the headless backend's, an instruction 10 us, work by its units,
  // each pass starting no earlier than its 55 ms.
  static constexpr uint64_t kVirtualInstructionUs = 10, kVirtualWorkUnitsPerUs = 1000;
  uint64_t vclockUs_ = 0, vwork_ = 0, vpass_ = 0, vaudioFrames_ = 0;
  uint64_t audioPasses_ = 0;  // passes of the sound, which a restored clock does not take back
  SdlAudioDevice* queuedAudio_ = nullptr;
  SdlOptions options_;
  bool initialised_ = false;

  // Reading the clock costs about as much as two simple instructions.
  static constexpr int kMaxReadInterval = 256;
  int readInterval_ = 1;
  uint32_t lastClockRead_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* sharp_ = nullptr;  // the whole-multiple picture of sharp scaling
  int sharpW_ = 0, sharpH_ = 0;
  int framesOwed_ = 0;
  float pointerX_ = 0, pointerY_ = 0;
  bool pointerKnown_ = false;
  bool framePlaced_ = false;
  SDL_LogOutputFunction sdlLogBefore_ = nullptr;
  void* sdlLogBeforeData_ = nullptr;
  std::function<void(const std::string&)> diagnostics_;
  std::vector<std::string> pendingDiagnostics_;
  std::vector<uint32_t> argb_;
  int width_ = 0, height_ = 0;
  std::string caption_;  // code page 932
  uint32_t period_ = 55;
  uint32_t nextTick_ = 0;
  std::function<void()> idleHook_;
  uint32_t idlePeriod_ = 10, nextIdle_ = 0;
  bool held_[256] = {};
  bool quit_ = false;
  ImGuiContext* imgui_ = nullptr;
  bool fontsReleased_ = false;  // the font atlas's build data freed after its first frame
  std::vector<MenuBarItem> bar_;
  std::vector<int> picked_;
  std::vector<MenuBarItem> slots_;
  std::map<int, SDL_Texture*> slotPictures_;
  std::vector<InputEvent> playerPicks_;
  char altKey_ = 0;
  ui::DialogState dialogState_;
  const BoxRequest* box_ = nullptr;  // the message box open, if any
  ui::MessageBoxState boxState_;
  std::optional<BoxResult> boxClosed_;
  FormDialog* form_ = nullptr;  // the form open, if any
  ui::FormState formState_;
  std::optional<BoxResult> formClosed_;
  int dialogFrames_ = 0;
  std::function<void(int)> modalFrameHook_;
  enum class EngineMenu { kClosed, kToOpen, kOpen };
  EngineMenu engineMenu_ = EngineMenu::kClosed;
  std::vector<PlayerMenuItem> playerMenu_;
  std::unique_ptr<SdlPads> pads_;
  bool layerPopup_ = false;  // a popup of the layer is open (the bar's, the engine menu)
  std::array<bool, static_cast<size_t>(PadButton::Count)> padForwarded_{};  // presses the game got
  DebugView debugView_;
  bool debugAny_ = false;
  ui::DebugUiState debugUi_;
  std::vector<InputEvent> debugEvents_;
  std::map<const MenuBarItem*, SDL_Texture*> pictures_;
  const std::vector<MenuBarItem>* popup_ = nullptr;
  float popupX_ = 0, popupY_ = 0;
  int popupFrame_ = 0, popupFrames_ = 0;
  std::optional<int32_t> popupPick_;
};

}  // namespace m32vn
