// What the engine needs of the machine it runs on. Two backends implement it: SDL2 (a
// real window, real time) and headless (a virtual clock, scripted input, boxes answered
// by a policy). The engine never talks to SDL, the clock or the screen in any other way.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace m32vn {

// Virtual-key codes as the scripts use them (the mouse buttons are 1, 2 and 4).
namespace vk {
constexpr int kLButton = 0x01, kRButton = 0x02, kMButton = 0x04;
constexpr int kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kShift = 0x10, kControl = 0x11, kMenu = 0x12;
constexpr int kPause = 0x13, kCapital = 0x14, kEscape = 0x1B, kSpace = 0x20;
constexpr int kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24;
constexpr int kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
constexpr int kInsert = 0x2D, kDelete = 0x2E;
constexpr int kNumpad0 = 0x60, kMultiply = 0x6A, kAdd = 0x6B, kSubtract = 0x6D, kDecimal = 0x6E, kDivide = 0x6F;
constexpr int kF1 = 0x70;
}  // namespace vk

// Resize: the main window's client area became (x, y) pixels. Activate / Deactivate: the
// program became the active application or stopped being it. Debug: something done in
// a debug window (DebugAction in code, the window in x, a row in y, a column in delta).
// Pad: a game-controller button (a PadButton in code) went down (x 1) or up (x 0).
// Player: one of the player's own commands around the game (a PlayerCommand in code, its
// argument in x: a slot, -1 for the default, or as the command says), from the engine
// menu, a key or a headless input line; the game never sees it.
enum class InputKind : uint8_t {
  KeyDown,
  KeyUp,
  MouseDown,
  MouseUp,
  MouseMove,
  Wheel,
  Menu,
  Resize,
  Activate,
  Deactivate,
  Debug,
  Pad,
  Player
};

// The buttons of a game controller, as SDL's game-controller layout names them; the
// left stick arrives as the four directions, each trigger as a button.
enum class PadButton : int {
  A,
  B,
  X,
  Y,
  Back,
  Guide,
  Start,
  LeftStick,
  RightStick,
  LeftShoulder,
  RightShoulder,
  Up,
  Down,
  Left,
  Right,
  LeftTrigger,
  RightTrigger,
  Count
};
// "a", "b", ..., "rt"; nullptr outside the buttons.
const char* PadButtonName(PadButton b);
// The button of a name; Count when there is none.
PadButton PadButtonOfName(std::string_view name);

// What the player asks of the features around the game. The snapshots' (quick save and
// load to a slot, a page back or forward) and the player features' (src/player): their
// switches take 1 (on), 0 (off) or -1 (the other way); Backlog 1 opens it and 0 closes
// it; BacklogScroll scrolls it by its argument (pages, positive toward older ones);
// AutoSpeed picks slow (0), normal (1) or fast (2).
enum class PlayerCommand : int {
  QuickSave = 1,
  QuickLoad = 2,
  StepBack = 3,
  StepForward = 4,
  SkipMode,
  SkipAll,
  AutoMode,
  AutoSpeed,
  Backlog,
  BacklogScroll,
  Hide,
  WheelAdvance,
  Record  // start or stop the input record (the runner's, which holds it)
};
// One entry of the player's part of the engine menu: picking it sends the command with
// its argument.
struct PlayerMenuItem {
  std::string label;  // UTF-8
  PlayerCommand command = PlayerCommand::SkipMode;
  int arg = -1;
  bool checked = false;
  bool checkable = false;
  std::string shortcut;  // the key that does the same, UTF-8 ("" none)
};

// One input message. Key codes are virtual-key codes; mouse buttons are 1, 2 or 4;
// positions are in the main window's client area, in window pixels (the surface pixels
// times the window scale).
struct InputEvent {
  InputKind kind = InputKind::KeyDown;
  int code = 0;
  int x = 0, y = 0;
  int delta = 0;  // wheel: 120 per notch, positive away from the user
  // Keys: whether Shift was down at this very event (1 or 0), as the backend saw it when
  // the key went down or up; -1 for a message posted by the engine, whose Shift is the
  // key's state when it is handled.
  int8_t shift = -1;
};

enum class BoxButtons : uint8_t { Ok, RetryCancel, OkCancel, YesNo, AbortRetryIgnore, YesNoCancel };
// The numbers a Windows message box answers with; scripts store them.
enum class BoxResult : int { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
// A script's box names its icon; the engine's own boxes go by warningIcon.
enum class BoxIcon : uint8_t { ByWarningFlag, None, Error, Question, Warning, Information };

struct BoxRequest {
  std::string title;  // code page 932
  std::string text;   // code page 932
  BoxButtons buttons = BoxButtons::Ok;
  bool warningIcon = true;
  BoxIcon icon = BoxIcon::ByWarningFlag;
};

// A modal dialog of the engine's own with a text field (the input and folder dialogs) or
// none (the version box). The platform edits `text` in place; it stays code page 932 and
// never grows beyond maxBytes.
struct DialogRequest {
  // Input, Folder and DefaultInput have a text field; Choice two options, Check a check
  // box and one button.
  enum class Kind : uint8_t { Version, Input, Folder, DefaultInput, Choice, Check };
  Kind kind = Kind::Input;
  std::string title, prompt;       // code page 932
  std::string okText, cancelText;  // labels of the two buttons; empty: OK and Cancel
  std::string text;                // the field, or the version box's two lines
  std::string secondLine;          // the version box's second text
  size_t maxBytes = 0;
  // The two options (Choice), the check box's label (Check, in the first), the text and
  // label of the default button (DefaultInput).
  std::string firstOption, secondOption;
  // The option chosen (0 or 1), the check box's state (1 checked).
  int32_t choice = 0;
  // Folder: the folders the browse button may show, as Windows paths in code page 932.
  // `drives` are the roots ("C:\"); `subfolders` lists the folders in one of them (false
  // when it is no folder of the game's). Without them there is no browse button.
  std::vector<std::string> drives;
  std::function<bool(const std::string& folder, std::vector<std::string>& names)> subfolders;

  bool hasField() const { return kind == Kind::Input || kind == Kind::Folder || kind == Kind::DefaultInput; }
};

// A form of the engine's own (the settings dialogs): pages of controls named by their
// item numbers, each page a tab when there are several, OK and Cancel. The platform
// shows it, lets the player change the controls in place, and calls `onChange` after
// each change (a moved slider, a picked entry, a clicked box, a pressed button, another
// tab), so that the engine applies it at once and updates the other controls.
struct FormControl {
  enum class Kind : uint8_t { Slider, List, Check, Button, Label, Group };
  Kind kind = Kind::Label;
  int32_t item = 0;   // the item number; unique within its page
  std::string label;  // code page 932; "&" before an access key
  // A slider's range and its end labels; a list's entries (code page 932).
  int32_t low = 0, high = 0;
  std::string lowText, highText;
  std::vector<std::string> entries;
  // Slider position, list entry (-1 none), check box 0 or 1.
  int32_t value = 0;
  bool enabled = true, visible = true;
  // Drawn on the line of the control before it.
  bool sameLine = false;
};

struct FormPage {
  std::string tab;  // the tab's label, code page 932
  std::vector<FormControl> controls;
  FormControl* Find(int32_t item);
  const FormControl* Find(int32_t item) const { return const_cast<FormPage*>(this)->Find(item); }
};

struct FormDialog {
  std::string title;               // code page 932
  std::string okText, cancelText;  // empty: OK and Cancel
  // Width in dialog units (the font's average character is 4 units wide).
  int width = 240;
  std::vector<FormPage> pages;
  int page = 0;  // the page shown
  struct Change {
    enum class What : uint8_t { Value, Press, Tab };
    What what = What::Value;
    int page = 0;
    int32_t item = 0;
  };
  std::function<void(FormDialog&, const Change&)> onChange;

  // What the player can do, as the platform does it: false (nothing changed) for a
  // control not on the page shown, hidden, disabled, or a value it cannot take (a list
  // entry beyond its list). A slider's value is held to its range; a check box takes
  // 0 or 1; a button is pressed whatever the value. Each change calls onChange.
  bool SetControl(int32_t item, int32_t value);
  bool SelectTab(int page);
};

// The main window's menu bar as the platform shows it: texts in code page 932 with "&"
// before an access key; an item with children opens them as a popup.
struct MenuBarItem {
  std::string text;
  int32_t id = 0;
  bool separator = false, checked = false, enabled = true;
  std::vector<MenuBarItem> children;
  bool popup = false;
  // A picture shown instead of the text: 0x00RRGGBB pixels, rows top first.
  int pictureWidth = 0, pictureHeight = 0;
  std::vector<uint32_t> picture;
};
// Its height in window pixels, what the frame metrics report for a menu bar.
constexpr int kMenuBarHeight = 19;

// The debug windows as the engine hands them to the platform once a pass while one is
// open. Rows are code page 932 text in the windows' character columns; `rows` holds
// rows `firstRow` .. of `rowCount` (the variables window gets a page, the others all).
// Places are in the main window's pixels; a window the player moved keeps its own place
// (DebugWindowPlace says where it is now).
enum DebugWindowIndex : int { kDebugLog, kDebugFiles, kDebugWindows, kDebugPalette, kDebugVariables, kDebugViewCount };
struct DebugWindowView {
  bool open = false;
  int left = 0, top = 0, width = 0, height = 0;
  int rowCount = 0, firstRow = 0;
  std::vector<std::string> rows;
  // The row shown at the top when the window opens.
  int topRow = 0;
  // Bumped when the rows change, so the platform can keep what it drew from them.
  uint64_t revision = 0;
  // The log scrolls to its end when a line arrives.
  bool followEnd = false;
  // No place was saved for it (the position file had none): the platform lays it out
  // beside the others, sized to its rows.
  bool defaultPlace = false;
};
struct DebugView {
  DebugWindowView windows[kDebugViewCount];
  uint32_t palette[256] = {};  // the palette window's colours, 0x00RRGGBB
};
// What the player did in a debug window (InputKind::Debug): closed it (its letter or
// the close box), scrolled the variables window so that a row is at its top, clicked a
// row (delta: the character column clicked, -1 unknown).
enum class DebugAction : int { Close = 1, Scroll = 2, Click = 3 };

// A picture to put on the screen: 8-bit indices through a 256-entry palette of
// 0x00RRGGBB values, 24-bit blue-green-red pixels, or 32-bit 0x00RRGGBB numbers (the
// composed main window); rows top first. Only the dirty rectangle changed since the
// previous frame of the same size; a frame of another size is new throughout.
struct Frame {
  int width = 0, height = 0;
  int bitsPerPixel = 8;
  int stride = 0;  // bytes per row
  const uint8_t* pixels = nullptr;
  const uint32_t* palette = nullptr;                              // 256 entries for 8-bit frames
  int dirtyX = 0, dirtyY = 0, dirtyWidth = -1, dirtyHeight = -1;  // -1: the whole frame
};

// Reads pixel (x, y) of a frame as 0x00RRGGBB.
inline uint32_t FramePixel(const Frame& f, int x, int y) {
  const uint8_t* row = f.pixels + static_cast<size_t>(y) * f.stride;
  if (f.bitsPerPixel == 8) return f.palette[row[x]] & 0xFFFFFFu;
  if (f.bitsPerPixel == 24) return (uint32_t{row[3 * x + 2]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x];
  uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  return v & 0xFFFFFFu;
}

// A display mode as the platform reports it.
struct DisplayMode {
  int width = 0, height = 0, bitsPerPixel = 32, refreshRate = 0;
};

// The sound output. The device pulls mixed 16-bit stereo frames (left, right
// interleaved) at its own rate through the render callback: from its own thread on a real
// device, from the machine's thread between timer passes on the null device.
using AudioRender = std::function<void(int16_t* frames, size_t count)>;

// Scales `count` interleaved stereo frames by a master volume of 0 (silence) to 100 (as
// mixed). The gain is the square of the share, so that equal steps of the slider sound
// like equal steps of loudness: 50 plays at a quarter of the amplitude.
void ApplyMasterVolume(int16_t* frames, size_t count, int percent);

class AudioDevice {
 public:
  static constexpr uint32_t kPreferredRate = 44100;
  // Stops pulling before it returns: the render callback is never called afterwards.
  virtual ~AudioDevice() = default;
  // Frames per second the render callback is asked for.
  virtual uint32_t rate() const = 0;
  // False for a device rendered in virtual time: its mix must not depend on how fast
  // other threads run, so it waits for streams rather than playing silence.
  virtual bool realTime() const { return true; }
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Milliseconds since some fixed point, wrapping at 2^32 like the system's multimedia
  // timer. Deadlines are compared with it as unsigned numbers.
  virtual uint32_t NowMs() = 0;
  // The clock as a snapshot keeps it, and putting it back: a restored engine goes on
  // from the time it was saved at. `passes` is the virtual clock's pass count (0 for a
  // real clock, which keeps an offset).
  struct ClockState {
    uint64_t micros = 0;
    uint64_t passes = 0;
  };
  virtual ClockState SaveClock() { return {uint64_t{NowMs()} * 1000, 0}; }
  virtual void RestoreClock(const ClockState& c) { (void)c; }
  // Called once per instruction executed in a time slice that ends at `deadlineMs`: true
  // when the slice is over. Most calls only count down, without a call into the
  // backend: a simple instruction costs less than reading a clock. When the count runs
  // out, the backend's CheckSlice looks at its clock and sets the count anew.
  bool ChargeInstruction(uint32_t deadlineMs) {
    if (--instructionsBeforeCheck_ > 0) return false;
    return CheckSlice(deadlineMs);
  }
  // Called by instructions that do bulk work (fills, copies, picture loads) with the
  // number of cells, pixels or bytes they handled, so that a virtual clock charges work
  // done and not only instructions executed. A real clock sees the time itself.
  virtual void ChargeWork(uint64_t units) { (void)units; }
  // Blocks, reading nothing else, until NowMs() >= ms (as unsigned numbers, at most
  // the given span). The window must not be left frozen beyond that.
  virtual void BusyWaitUntil(uint32_t ms) = 0;

  virtual bool OpenMainWindow(const std::string& captionCp932, int width, int height) = 0;
  virtual void CloseMainWindow() = 0;
  virtual void Present(const Frame& frame) = 0;
  // The main window's client size in window pixels (the scaled surface); the platform
  // sizes its window to it unless it shows the picture full screen.
  virtual void SetMainClientSize(int width, int height) {
    (void)width;
    (void)height;
  }
  // Full screen the modern way: the window covers the desktop and the picture is scaled
  // into it with black bars; the monitor's mode never changes. False when refused.
  virtual bool SetFullScreen(bool on) {
    (void)on;
    return true;
  }
  // The display modes the monitor offers, in the platform's order, and the present one.
  virtual std::vector<DisplayMode> DisplayModes() {
    return {{640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}, {1920, 1080, 32, 60}};
  }
  virtual DisplayMode CurrentDisplayMode() {
    DisplayMode m;
    GetDesktopSize(m.width, m.height);
    return m;
  }

  // Shows a modal box and answers with the button pressed. Whoever watches boxes (the
  // player's log) hears of every one, whichever part of the engine showed it.
  BoxResult ShowMessageBox(const BoxRequest& box) {
    const BoxResult r = ShowBox(box);
    if (boxWatcher_) boxWatcher_(box, r);
    if (answerWatcher_) answerWatcher_(r);
    return r;
  }
  // Shows one of the engine's dialogs: Ok when it was confirmed, Cancel otherwise.
  // Watched like the boxes.
  BoxResult ShowDialogBox(DialogRequest& dialog) {
    const BoxResult r = ShowDialog(dialog);
    if (boxWatcher_) boxWatcher_({dialog.title, dialog.prompt + dialog.text, BoxButtons::OkCancel, false}, r);
    if (answerWatcher_) answerWatcher_(r);
    if (dialogWatcher_) dialogWatcher_(dialog, r);
    return r;
  }
  // Shows a form until OK or Cancel closes it; the controls hold what the player left
  // in them. Watched like the boxes.
  BoxResult ShowFormDialog(FormDialog& form) {
    const BoxResult r = ShowForm(form);
    if (boxWatcher_) boxWatcher_({form.title, "", BoxButtons::OkCancel, false}, r);
    return r;
  }
  void SetBoxWatcher(std::function<void(const BoxRequest&, BoxResult)> watcher) { boxWatcher_ = std::move(watcher); }
  // Sees the messages FlushInput drops, with the pass they were due at, where the backend
  // knows them (the headless backend's scripted input; the input record keeps them).
  void SetFlushWatcher(std::function<void(const InputEvent&, uint64_t pass)> watcher) {
    flushWatcher_ = std::move(watcher);
  }
  // The quick slots the player's menu offers: each item's text says the slot and its
  // time, its id is the slot number, its picture the thumbnail (none when empty; a
  // disabled item cannot be loaded). A pick arrives as a Player message.
  virtual void SetPlayerSlots(const std::vector<MenuBarItem>& slots) { (void)slots; }
  // Hears the answer to every message box and dialog (the input record keeps them, so
  // that a replay answers as the player did).
  void SetAnswerWatcher(std::function<void(BoxResult)> watcher) { answerWatcher_ = std::move(watcher); }
  // Sees every dialog as it closed (the input record keeps what was typed).
  void SetDialogWatcher(std::function<void(const DialogRequest&, BoxResult)> watcher) {
    dialogWatcher_ = std::move(watcher);
  }

  // --- the player's own settings (the engine menu); the game never sees them ---------
  // The master volume, 0 to 100: the backend scales everything it plays by it (see
  // ApplyMasterVolume), after the game's own mix, so no level the game sets or reads
  // changes. Read on the sound thread.
  void SetMasterVolume(int percent) { masterVolume_.store(std::clamp(percent, 0, 100)); }
  int masterVolume() const { return masterVolume_.load(); }
  // Whether the text hook passes the pages it is given on (it exists only where the
  // runner made one).
  void SetTextHookOn(bool on) { textHookOn_.store(on); }
  bool textHookOn() const { return textHookOn_.load(); }
  // Whether the input is being recorded (the engine menu's Record shows it).
  void SetRecordingOn(bool on) { recordingOn_ = on; }
  bool recordingOn() const { return recordingOn_; }

  // The player features' entries of the engine menu, as they stand now.
  virtual void SetPlayerMenu(const std::vector<PlayerMenuItem>& items) { (void)items; }
  // Opens the engine menu as its key does (a controller's Start button).
  virtual void OpenEngineMenu() {}
  // Opens the first menu of the game's menu bar, as Alt and its key would (a
  // controller's Back button); nothing without a bar.
  virtual void OpenMenuBar() {}

  // The menu bar above the picture (empty: none). A picked item arrives as a menu
  // input message with its identifier.
  virtual void SetMenuBar(const std::vector<MenuBarItem>& items) { (void)items; }
  // A popup menu at a point of the main window's client area, until an item is picked
  // or it is dismissed: the picked identifier, or -1.
  virtual int32_t TrackPopupMenu(const std::vector<MenuBarItem>& items, int x, int y) {
    (void)items;
    (void)x;
    (void)y;
    return -1;
  }
  // The debug windows to draw; closed ones are not drawn.
  virtual void SetDebugView(const DebugView& view) { (void)view; }
  // Where a debug window is now, when the player moved or sized it; false when the
  // platform does not draw it.
  virtual bool DebugWindowPlace(int window, int& left, int& top, int& width, int& height) {
    (void)window;
    (void)left;
    (void)top;
    (void)width;
    (void)height;
    return false;
  }

  // Where the backend's libraries tell what they have to say (the sound library's errors,
  // the windowing library's log): one UTF-8 line at a time, into the player's log, so the
  // terminal keeps only the engine's own warnings.
  virtual void SetDiagnosticSink(std::function<void(const std::string&)> sink) { (void)sink; }

  // Drops at most one pending message of each kind: each button's press and release, a
  // key press and a key release.
  virtual void FlushInput() {}
  // Whether a key or mouse-button press is waiting that has not been delivered yet:
  // instructions that run for a while on their own (the screen wipes) end early on it.
  virtual bool InputArrived() { return false; }

  // Opens the sound output; nullptr with the reason when there is none. One device at a
  // time: close the previous one first.
  virtual std::unique_ptr<AudioDevice> OpenAudio(AudioRender render, std::string& why) {
    (void)render;
    why = "this platform has no sound output";
    return nullptr;
  }

  // Whether a key or mouse button (virtual-key code) is held now.
  virtual bool IsKeyDown(int vkCode) = 0;

  // The 55 ms timer that drives the machine.
  virtual bool StartTimer(uint32_t periodMs) = 0;
  virtual void StopTimer() = 0;
  // Blocks until the next timer message. Input that arrived meanwhile is appended to
  // `events` in order. Returns false when the program must end without the script's
  // say (a quit signal, the headless tick limit).
  virtual bool WaitTick(std::vector<InputEvent>& events) = 0;
  // Called about every periodMs while WaitTick waits for the next timer message (an empty
  // function: never), for what moves faster than the timer: a movie's frames. Input that
  // arrives meanwhile still waits for the pass. A virtual clock never calls it, so its
  // runs do not depend on it.
  virtual void SetIdleHook(std::function<void()> hook, uint32_t periodMs) {
    (void)hook;
    (void)periodMs;
  }
  // Asked between time slices of a long pass: true when the program must end now.
  virtual bool QuitRequested() = 0;

  // --- desktop, windows, cursor and system metrics -----------------------------------
  // Windows are named by slot number: 0 is the main window, other numbers are script
  // windows once they have been opened. Positions are screen pixels, unscaled.
  virtual void GetDesktopSize(int& width, int& height) {
    width = 1920;
    height = 1080;
  }
  // The screen position of a window's client area; false when there is no such window.
  virtual bool GetClientOrigin(int window, int& x, int& y) {
    (void)window;
    x = y = 0;
    return false;
  }
  virtual void GetCursorPos(int& x, int& y) { x = y = 0; }
  virtual void SetCursorPos(int x, int y) {
    (void)x;
    (void)y;
  }
  // Shows or hides the mouse cursor over the main window.
  virtual void ShowCursor(bool shown) { (void)shown; }
  // A system metric by its Windows index (SM_CXSCREEN = 0, ...); 0 for unknown ones.
  virtual int SystemMetric(int index);
  // The handle, as a number, of the top-level window with that class and title (an empty
  // title matches any), or 0.
  virtual int64_t FindWindow(const std::string& classCp932, const std::string& titleCp932) {
    (void)classCp932;
    (void)titleCp932;
    return 0;
  }
  // A show command as Windows numbers them (0 hide, 1 normal, 2 minimised, 3 maximised,
  // 5 show, 6 minimise, 9 restore, ...).
  virtual void ShowWindow(int window, int command) {
    (void)window;
    (void)command;
  }
  virtual void ActivateWindow(int window) { (void)window; }
  struct LocalTime {
    int year = 0, month = 0, weekday = 0, day = 0;  // month 1..12, weekday 0 = Sunday
    int hour = 0, minute = 0, second = 0, millisecond = 0;
  };
  virtual LocalTime GetLocalTime();

  // Point conversions between a window's client area and the screen; false (and the
  // point unchanged) when the window does not exist.
  bool ClientToScreen(int window, int& x, int& y) {
    int ox, oy;
    if (!GetClientOrigin(window, ox, oy)) return false;
    // A script's point may be anywhere: it wraps as 32-bit window coordinates do.
    x = static_cast<int>(static_cast<uint32_t>(x) + static_cast<uint32_t>(ox));
    y = static_cast<int>(static_cast<uint32_t>(y) + static_cast<uint32_t>(oy));
    return true;
  }
  bool ScreenToClient(int window, int& x, int& y) {
    int ox, oy;
    if (!GetClientOrigin(window, ox, oy)) return false;
    x = static_cast<int>(static_cast<uint32_t>(x) - static_cast<uint32_t>(ox));
    y = static_cast<int>(static_cast<uint32_t>(y) - static_cast<uint32_t>(oy));
    return true;
  }

 protected:
  // The backend's own box.
  virtual BoxResult ShowBox(const BoxRequest& box) = 0;
  // A backend without dialogs of its own cancels them: nothing is changed.
  virtual BoxResult ShowDialog(DialogRequest& dialog) {
    (void)dialog;
    return BoxResult::Cancel;
  }
  // A backend without forms cancels them with nothing changed.
  virtual BoxResult ShowForm(FormDialog& form) {
    (void)form;
    return BoxResult::Cancel;
  }

 private:
  std::function<void(const BoxRequest&, BoxResult)> boxWatcher_;
  std::function<void(const DialogRequest&, BoxResult)> dialogWatcher_;
  std::function<void(BoxResult)> answerWatcher_;

 protected:
  std::function<void(const InputEvent&, uint64_t pass)> flushWatcher_;
  std::atomic<int> masterVolume_{100};
  std::atomic<bool> textHookOn_{false};
  bool recordingOn_ = false;

 protected:
  // The slow side of ChargeInstruction, when instructionsBeforeCheck_ has run out: says
  // whether the slice is over and sets instructionsBeforeCheck_ (at least 1) to the
  // number of instructions that may run before the next look. A backend whose clock
  // counts instructions must make every read of it see the ones counted down meanwhile.
  virtual bool CheckSlice(uint32_t deadlineMs) {
    instructionsBeforeCheck_ = 1;
    return static_cast<int32_t>(NowMs() - deadlineMs) >= 0;
  }
  int32_t instructionsBeforeCheck_ = 1;
};

// The buttons of a box in their order, each with the answer it gives and its label; the
// first takes Return, the last Escape.
std::vector<BoxResult> BoxButtonAnswers(BoxButtons buttons);
// "OK", "Cancel", "Retry", ...: a button's label and the answer's name in the echo.
const char* AnswerName(BoxResult answer);

// A box as one UTF-8 line, "[box] TITLE: TEXT -> ANSWER", as the backends echo it.
std::string BoxEchoLine(const BoxRequest& box, BoxResult answer);
// The menu holds an enabled command item with this identifier, at any depth.
bool MenuHoldsCommand(const std::vector<MenuBarItem>& items, int32_t id);
// A dialog as one UTF-8 line, "[dialog] TITLE: PROMPT -> ANSWER "TEXT"".
std::string DialogEchoLine(const DialogRequest& dialog, BoxResult answer);
// A form as one UTF-8 line, "[form] TITLE -> ANSWER".
std::string FormEchoLine(const FormDialog& form, BoxResult answer);
// The button set and icon a script's message-box type (its Windows flags) asks for; an
// unknown set of buttons is a box with OK alone.
BoxButtons BoxButtonsOfType(int32_t type);
BoxIcon BoxIconOfType(int32_t type);

// The metrics of a common desktop of the given size with classic window frames and a
// three-button wheel mouse on a Japanese system, for the indices scripts ask about; 0
// for the others. Platforms that know better answer those they can themselves.
inline int StandardSystemMetric(int index, int desktopWidth, int desktopHeight) {
  constexpr int kTaskBar = 40, kCaption = 19;
  switch (index) {
    case 0:
    case 16:
    case 78: return desktopWidth;  // screen, full-screen client, virtual screen
    case 1:
    case 79: return desktopHeight;
    case 17: return desktopHeight - kTaskBar - kCaption;  // full-screen client height
    case 2:
    case 3:
    case 9:
    case 10:
    case 20:
    case 21: return 16;  // scroll bars and thumbs
    case 4: return kCaption;
    case 5:
    case 6: return 1;  // border
    case 7:
    case 8: return 3;  // fixed (dialog) frame
    case 11:
    case 12:
    case 13:
    case 14: return 32;  // icon, cursor
    case 15: return 19;  // menu bar
    case 19: return 1;   // mouse present
    case 23: return 0;   // buttons swapped
    case 28:
    case 34: return 112;  // minimum window width
    case 29:
    case 35: return 27;  // minimum window height
    case 30:
    case 31: return 18;  // caption buttons
    case 32:
    case 33: return 4;  // sizing frame
    case 36:
    case 37: return 4;  // double-click rectangle
    case 42: return 1;  // double-byte character set
    case 43: return 3;  // mouse buttons
    case 45:
    case 46: return 2;  // 3-D edge
    case 49:
    case 50: return 16;  // small icon
    case 75: return 1;   // wheel present
    case 80: return 1;   // monitors
    case 82: return 1;   // input method enabled
    default: return 0;
  }
}

inline int Platform::SystemMetric(int index) {
  int w, h;
  GetDesktopSize(w, h);
  return StandardSystemMetric(index, w, h);
}

inline Platform::LocalTime Platform::GetLocalTime() {
  // The host's local time, as the system clock gives it.
  struct timespec ts {};
  timespec_get(&ts, TIME_UTC);
  std::tm tm{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.weekday = tm.tm_wday;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return t;
}

}  // namespace m32vn
