// State of script calls, libraries and the registered events.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace m32vn {

class Engine;
using ImageBuffer = std::vector<uint8_t>;

constexpr int kLibrarySlotCount = 1024;
constexpr int kKeyEventCodes = 256;
// Every file name the machine keeps is at most this many bytes, the NUL included.
constexpr size_t kFileNameBytes = 260;

// The four events a script can register a handler for.
enum class EventKind : uint8_t { Menu, Key, Timer, Exit };
constexpr int kEventKindCount = 4;

struct EventRegistration {
  // 0 none, 1 a routine in an image, 2 a script file. The timer's kind is not kept here
  // but in Machine::timerEventKind, beside the countdown the dispatcher runs.
  int kind = 0;
  ImageBuffer* image = nullptr;  // kind 1: the image the routine is in
  uint32_t offset = 0;           // kind 1: its offset in that image
  std::string fileName;          // kind 2, code page 932
};

struct KeyEvent {
  int32_t code = 0;   // virtual-key code; 1, 2 or 4 for the mouse buttons
  int32_t state = 0;  // 1 pressed, 2 released
};

// A kind-1 handler that lives in another image than the level it interrupted runs on
// that level with the handler's image lent to it; this is what the level had before.
struct LentImage {
  int level;
  int socIndex;  // where the return position of the entry lies on the SocStack
  ImageBuffer* levelImage;
};

struct CallState {
  std::array<EventRegistration, kEventKindCount> events;
  EventRegistration& event(EventKind k) { return events[static_cast<size_t>(k)]; }
  int savedKeyEventKind = 0;

  std::array<uint8_t, kKeyEventCodes> keyEventTable{};  // bit 0 press, bit 1 release
  KeyEvent lastKeyEvent;
  int32_t lastMenuId = 0;

  std::array<std::unique_ptr<ImageBuffer>, kLibrarySlotCount> librarySlots;

  // Handlers running on a level whose own image is set aside, innermost last.
  std::vector<LentImage> lentImages;
  // Images that were released while something could still run them (a level, a lent
  // handler or a kind-1 registration); freed once nothing refers to them any more.
  std::vector<std::unique_ptr<ImageBuffer>> retiredImages;
};

}  // namespace m32vn
