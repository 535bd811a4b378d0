// What the engine needs of the machine it runs on. Two backends implement it: SDL2 (a
// real window, real time) and headless (a virtual clock, scripted input, boxes answered
// by a policy). The engine never talks to SDL, the clock or the screen in any other way.
#pragma once
#include <cstdint>
#include <string>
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

enum class InputKind : uint8_t { KeyDown, KeyUp, MouseDown, MouseUp, MouseMove, Wheel, Menu };

// One input message. Key codes are virtual-key codes; mouse buttons are 1, 2 or 4;
// positions are in the main window's client area, in surface pixels.
struct InputEvent {
  InputKind kind = InputKind::KeyDown;
  int code = 0;
  int x = 0, y = 0;
  int delta = 0;  // wheel: 120 per notch, positive away from the user
};

enum class BoxButtons : uint8_t { Ok, RetryCancel };
// The numbers a Windows message box answers with; scripts store them.
enum class BoxResult : int { Ok = 1, Cancel = 2, Retry = 4 };

struct BoxRequest {
  std::string title;  // code page 932
  std::string text;   // code page 932
  BoxButtons buttons = BoxButtons::Ok;
  bool warningIcon = true;
};

// A picture to put on the screen: 8-bit indices through a 256-entry palette of
// 0x00RRGGBB values, or 24-bit blue-green-red pixels; rows top first.
struct Frame {
  int width = 0, height = 0;
  int bitsPerPixel = 8;
  int stride = 0;  // bytes per row
  const uint8_t* pixels = nullptr;
  const uint32_t* palette = nullptr;  // 256 entries for 8-bit frames
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Milliseconds since some fixed point, wrapping at 2^32 like the system's multimedia
  // timer. Deadlines are compared with it as unsigned numbers.
  virtual uint32_t NowMs() = 0;
  // Called once per executed instruction; a virtual clock charges the instruction's cost.
  virtual void ChargeInstruction() {}
  // Blocks, reading nothing else, until NowMs() >= ms (as unsigned numbers, at most
  // the given span). The window must not be left frozen beyond that.
  virtual void BusyWaitUntil(uint32_t ms) = 0;

  virtual bool OpenMainWindow(const std::string& captionCp932, int width, int height) = 0;
  virtual void CloseMainWindow() = 0;
  virtual void Present(const Frame& frame) = 0;

  virtual BoxResult ShowMessageBox(const BoxRequest& box) = 0;

  // Whether a key or mouse button (virtual-key code) is held now.
  virtual bool IsKeyDown(int vkCode) = 0;

  // The 55 ms timer that drives the machine.
  virtual bool StartTimer(uint32_t periodMs) = 0;
  virtual void StopTimer() = 0;
  // Blocks until the next timer message. Input that arrived meanwhile is appended to
  // `events` in order. Returns false when the program must end without the script's
  // say (a quit signal, the headless tick limit).
  virtual bool WaitTick(std::vector<InputEvent>& events) = 0;
  // Asked between time slices of a long pass: true when the program must end now.
  virtual bool QuitRequested() = 0;
};

}  // namespace m32vn
