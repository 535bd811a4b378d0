/*
 * Sorts one list of timed input into an event list and four queues of answer lines, then hands the
 * entries out as their ticks come due. Events are read through next_: Deliver advances it, while
 * Arrived, Flush and TakeMenuLine look from it onward and leave it in place. The answer queues are
 * consumed from the front instead. Every scan stops at the first entry that is not yet due, so the
 * list given to Set must be in ascending tick order.
 */
#include "platform/scripted_input.h"

#include <algorithm>

namespace m32vn {
namespace {

constexpr std::pair<BoxResult, const char*> kAnswers[] = {{BoxResult::Ok, "ok"},         {BoxResult::Cancel, "cancel"},
                                                          {BoxResult::Abort, "abort"},   {BoxResult::Retry, "retry"},
                                                          {BoxResult::Ignore, "ignore"}, {BoxResult::Yes, "yes"},
                                                          {BoxResult::No, "no"}};

template <typename T>
std::optional<T> TakeDue(std::vector<TimedInput>& queue, uint64_t due, T TimedInput::*field) {
  // Only the front is tested: with ticks 10 and 4 queued and due at 5, nothing is taken, because
  // 10 hides the 4.
  if (queue.empty() || queue.front().tick > due) return std::nullopt;
  T v = std::move(queue.front().*field);
  queue.erase(queue.begin());
  return v;
}

}  // namespace

std::optional<BoxResult> AnswerOfName(const std::string& word) {
  for (auto [r, name] : kAnswers)
    if (word == name) return r;
  return std::nullopt;
}

const char* NameOfAnswer(BoxResult r) {
  for (auto [a, name] : kAnswers)
    if (a == r) return name;
  return "ok";
}

void ScriptedInput::Set(std::vector<TimedInput> input) {
  events_.clear(), texts_.clear(), forms_.clear(), popups_.clear(), answers_.clear();
  // The first test that matches decides the queue, and push_back keeps the list's order within
  // each one.
  for (TimedInput& t : input)
    (t.isText                                ? texts_
     : t.isPopup                             ? popups_
     : t.answer                              ? answers_
     : t.form != TimedInput::FormLine::kNone ? forms_
                                             : events_)
        .push_back(std::move(t));
  next_ = 0;
}

void ScriptedInput::Deliver(uint64_t tick, std::vector<InputEvent>& events) {
  while (next_ < events_.size() && events_[next_].tick <= tick) {
    const InputEvent& ev = events_[next_++].event;
    if ((ev.kind == InputKind::KeyDown || ev.kind == InputKind::MouseDown) && ev.code >= 0 && ev.code < 256)
      held_[ev.code] = true;
    if ((ev.kind == InputKind::KeyUp || ev.kind == InputKind::MouseUp) && ev.code >= 0 && ev.code < 256)
      held_[ev.code] = false;
    if (ev.kind == InputKind::MouseMove || ev.kind == InputKind::MouseDown || ev.kind == InputKind::MouseUp) {
      pointerMoved_ = true;
      x_ = ev.x, y_ = ev.y;
    }
    InputEvent delivered = ev;
    // The held state was updated just above, so a Shift press itself carries 1 and its release 0.
    if (ev.kind == InputKind::KeyDown || ev.kind == InputKind::KeyUp) delivered.shift = held_[vk::kShift] ? 1 : 0;
    events.push_back(delivered);
  }
}

bool ScriptedInput::Arrived(uint64_t due) const {
  for (size_t i = next_; i < events_.size() && events_[i].tick <= due; ++i)
    if (events_[i].event.kind == InputKind::KeyDown || events_[i].event.kind == InputKind::MouseDown) return true;
  return false;
}

void ScriptedInput::Flush(uint64_t due, const std::function<void(const InputEvent&, uint64_t)>& watcher) {
  bool seen[16] = {};
  for (size_t i = next_; i < events_.size() && events_[i].tick <= due;) {
    const InputEvent& ev = events_[i].event;
    // Kinds 0 and 1 are key down and up for any key; 2 to 4 are left, right and other button
    // presses, 5 to 7 their releases. A right release is 2 + 3 + 1 = 6. Moves and menu events stay
    // at -1 and are kept.
    int kind = -1;
    if (ev.kind == InputKind::KeyDown) kind = 0;
    else if (ev.kind == InputKind::KeyUp) kind = 1;
    else if (ev.kind == InputKind::MouseDown || ev.kind == InputKind::MouseUp)
      kind = 2 + (ev.kind == InputKind::MouseUp ? 3 : 0) +
             (ev.code == vk::kLButton   ? 0
              : ev.code == vk::kRButton ? 1
                                        : 2);
    if (kind >= 0 && !seen[kind]) {
      seen[kind] = true;
      // The watcher runs before the erase, since ev refers into events_ and would no longer name
      // this event afterwards.
      if (watcher) watcher(ev, events_[i].tick);
      // A dropped message is never seen, but the key or button it pressed or let go of
      // is held or free as the player left it.
      if (ev.code >= 0 && ev.code < 256)
        held_[ev.code] = ev.kind == InputKind::KeyDown || ev.kind == InputKind::MouseDown;
      // The next event slides into place i, so i does not advance; next_ stays valid because
      // nothing before it is erased.
      events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

std::optional<std::string> ScriptedInput::TakeText(uint64_t due) { return TakeDue(texts_, due, &TimedInput::text); }

std::optional<BoxResult> ScriptedInput::TakeAnswer(uint64_t due) {
  auto a = TakeDue(answers_, due, &TimedInput::answer);
  // TakeDue wraps the field, itself an optional, in a second one; this flattens the two.
  return a ? *a : std::nullopt;
}

std::optional<int32_t> ScriptedInput::TakePopup(uint64_t due) {
  auto ev = TakeDue(popups_, due, &TimedInput::event);
  if (!ev) return std::nullopt;
  return ev->code;
}

std::optional<int32_t> ScriptedInput::TakeMenuLine(uint64_t due, const std::function<bool(int32_t)>& holds) {
  for (size_t i = next_; i < events_.size() && events_[i].tick <= due; ++i) {
    const InputEvent& ev = events_[i].event;
    // Events passed over here stay queued for Deliver.
    if (ev.kind != InputKind::Menu || !holds(ev.code)) continue;
    const int32_t id = ev.code;
    events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
    return id;
  }
  return std::nullopt;
}

std::vector<TimedInput> ScriptedInput::TakeFormLines(uint64_t due) {
  size_t n = 0;
  while (n < forms_.size() && forms_[n].tick <= due) ++n;
  std::vector<TimedInput> out(forms_.begin(), forms_.begin() + static_cast<std::ptrdiff_t>(n));
  forms_.erase(forms_.begin(), forms_.begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

}  // namespace m32vn
