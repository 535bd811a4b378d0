// Input that comes from a list instead of a person: the headless backend's --input, and
// a record played back (headless or in the window). Events are due by pass number; the
// lines that answer boxes, dialogs, forms and popups wait in their own queues.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace m32vn {

struct TimedInput {
  uint64_t tick = 0;  // delivered before the pass of this tick
  InputEvent event;
  // "text STRING": no event, but what the first dialog with a text field opened at or
  // after this tick is given (UTF-8), and confirmed.
  bool isText = false;
  std::string text;
  // "control ITEM VALUE" and "tab N": no event either, but a change made in the first
  // form opened at or after this tick, before it is answered. Form lines wait in their
  // own queue, in order.
  enum class FormLine : uint8_t { kNone, kControl, kTab };
  FormLine form = FormLine::kNone;
  int32_t item = 0, value = 0;
  // "popup ID": no event, but the first popup menu opened at or after this tick picks
  // the item with that identifier (0: it is dismissed).
  bool isPopup = false;
  // "answer ok|cancel|yes|no|retry|abort|ignore": the first message box or dialog shown
  // at or after this tick is answered so (what the player pressed when it was recorded).
  std::optional<BoxResult> answer;
};

// "ok", "cancel", ... as the answer lines write them; nothing for another word.
std::optional<BoxResult> AnswerOfName(const std::string& word);
const char* NameOfAnswer(BoxResult r);

class ScriptedInput {
 public:
  void Set(std::vector<TimedInput> input);
  // Moves the events due by `tick` into `events`, keeping the held buttons and the
  // pointer as they said.
  void Deliver(uint64_t tick, std::vector<InputEvent>& events);
  // A key or button press is due by `due` and not yet delivered.
  bool Arrived(uint64_t due) const;
  // Drops the first undelivered event of each kind due by `due` (what emptying the
  // system's queue drops), telling the watcher.
  void Flush(uint64_t due, const std::function<void(const InputEvent&, uint64_t)>& watcher);
  // The first text, answer or popup line due by `due`, taken from its queue.
  std::optional<std::string> TakeText(uint64_t due);
  std::optional<BoxResult> TakeAnswer(uint64_t due);
  std::optional<int32_t> TakePopup(uint64_t due);
  // The first undelivered menu line due by `due` that `holds`, taken.
  std::optional<int32_t> TakeMenuLine(uint64_t due, const std::function<bool(int32_t)>& holds);
  // The form lines due by `due`, taken in order.
  std::vector<TimedInput> TakeFormLines(uint64_t due);
  bool held(int code) const { return code >= 0 && code < 256 && held_[code]; }
  // Where the last mouse event put the pointer, in the client area; whether any did.
  bool pointerMoved() const { return pointerMoved_; }
  int pointerX() const { return x_; }
  int pointerY() const { return y_; }
  // Every event has been delivered.
  bool finished() const { return next_ >= events_.size(); }

 private:
  std::vector<TimedInput> events_, texts_, forms_, popups_, answers_;
  size_t next_ = 0;
  bool held_[256] = {};
  bool pointerMoved_ = false;
  int x_ = 0, y_ = 0;
};

}  // namespace m32vn
