/*
 * Runs the platform without a screen, sound card or player: time is a virtual clock, input comes
 * from a script, and what would be shown is kept in memory or echoed as text. ParseInputScript
 * turns script text into events ordered by tick, and SetInput hands them to input_. WaitTick
 * drives a run: it renders the audio due, moves the clock up to the start of the pass, delivers
 * the tick's events and then raises tick_. Boxes, dialogs and popups first look for a scripted
 * reply that is due, then fall back to the policy or to no pick.
 */
#include "platform/headless.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>

#include "base/cp932.h"

namespace m32vn {

namespace {

std::optional<int> ParseButton(const std::string& s) {
  // The words 3 and 4 both mean the middle button, 4 being its Windows virtual-key code.
  if (s == "left" || s == "1") return vk::kLButton;
  if (s == "right" || s == "2") return vk::kRButton;
  if (s == "middle" || s == "4" || s == "3") return vk::kMButton;
  return std::nullopt;
}

std::optional<long> ParseInt(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  // Base 0 lets strtol go by the prefix: 0x1B is 27 and 010 is octal 8. The whole word has to be a
  // number, so 12a gives no value.
  long v = std::strtol(s.c_str(), &end, 0);
  if (*end != 0) return std::nullopt;
  return v;
}

}  // namespace

// Returns nothing on success, or a message with the line number at the first bad line. On such a
// failure out already holds the events of the lines before it, not yet sorted.
std::optional<std::string> ParseInputScript(const std::string& text, std::vector<TimedInput>& out) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // A # cuts the rest of the line wherever it stands, in a text event too, so typed text cannot
    // hold that character.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.empty()) continue;
    auto fail = [&](const char* why) { return "input line " + std::to_string(lineNo) + ": " + why; };
    auto tick = ParseInt(w[0]);
    if (!tick || *tick < 0) return fail("the first word must be a tick number");
    if (w.size() < 2) return fail("missing event name");
    const std::string& ev = w[1];
    std::vector<long> nums;
    // Demands exactly n numbers from word index `from` to the end of the line; a surplus word
    // fails too. The values land in nums, which may be indexed only once this has returned true.
    // The || chains below rely on that order.
    auto need = [&](size_t n, size_t from) -> bool {
      if (w.size() != from + n) return false;
      for (size_t i = from; i < w.size(); ++i) {
        auto v = ParseInt(w[i]);
        if (!v) return false;
        nums.push_back(*v);
      }
      return true;
    };
    auto add = [&](InputKind k, int code, int x = 0, int y = 0, int delta = 0) {
      TimedInput t;
      t.tick = static_cast<uint64_t>(*tick);
      t.event = InputEvent{k, code, x, y, delta};
      out.push_back(t);
    };
    if (ev == "quicksave" || ev == "quickload" || ev == "rollback" || ev == "rollforward" || ev == "record") {
      // The player's own commands, whatever keys the settings give them.
      if (w.size() > 3 || (w.size() == 3 && !need(1, 2))) return fail("expected at most a slot number");
      const PlayerCommand c = ev == "quicksave"   ? PlayerCommand::QuickSave
                              : ev == "quickload" ? PlayerCommand::QuickLoad
                              : ev == "rollback"  ? PlayerCommand::StepBack
                              : ev == "record"    ? PlayerCommand::Record
                                                  : PlayerCommand::StepForward;
      // x carries the slot, or -1 when none was written: "quickload 3" sends 3, a bare "quickload"
      // sends -1.
      add(InputKind::Player, static_cast<int>(c), nums.empty() ? -1 : static_cast<int>(nums[0]));
    } else if (ev == "keydown" || ev == "keyup" || ev == "key") {
      if (!need(1, 2) || nums[0] < 0 || nums[0] > 255) return fail("expected a virtual-key code 0-255");
      int code = static_cast<int>(nums[0]);
      // A "key" line passes both tests and queues the press before the release at the same tick.
      if (ev != "keyup") add(InputKind::KeyDown, code);
      if (ev != "keydown") add(InputKind::KeyUp, code);
    } else if (ev == "mousedown" || ev == "mouseup") {
      if (w.size() != 5) return fail("expected BUTTON X Y");
      auto b = ParseButton(w[2]);
      if (!b) return fail("button must be left, right or middle");
      if (!need(2, 3)) return fail("expected BUTTON X Y");
      add(ev == "mousedown" ? InputKind::MouseDown : InputKind::MouseUp, *b, static_cast<int>(nums[0]),
          static_cast<int>(nums[1]));
    } else if (ev == "click") {
      if (!need(2, 2)) return fail("expected X Y");
      // One click line makes three events at one tick, in the order move, press, release, which
      // the stable sort at the end keeps.
      add(InputKind::MouseMove, 0, static_cast<int>(nums[0]), static_cast<int>(nums[1]));
      add(InputKind::MouseDown, vk::kLButton, static_cast<int>(nums[0]), static_cast<int>(nums[1]));
      add(InputKind::MouseUp, vk::kLButton, static_cast<int>(nums[0]), static_cast<int>(nums[1]));
    } else if (ev == "move") {
      if (!need(2, 2)) return fail("expected X Y");
      add(InputKind::MouseMove, 0, static_cast<int>(nums[0]), static_cast<int>(nums[1]));
    } else if (ev == "wheel") {
      if (!need(1, 2)) return fail("expected DELTA");
      add(InputKind::Wheel, 0, 0, 0, static_cast<int>(nums[0]));
    } else if (ev == "text") {
      // The words after the event name, as they were written.
      const size_t at = line.find("text", line.find(w[0]) + w[0].size()) + 4;
      // The text is cut from the raw line, not joined from the words, so inner spacing survives
      // and only the ends are trimmed. A bare "text" finds nothing after the name and still queues
      // a text event, with an empty text.
      size_t from = line.find_first_not_of(" \t", at), to = line.find_last_not_of(" \t\r");
      TimedInput t;
      t.tick = static_cast<uint64_t>(*tick);
      t.isText = true;
      if (from != std::string::npos && to != std::string::npos && to >= from) t.text = line.substr(from, to - from + 1);
      out.push_back(t);
    } else if (ev == "control" || ev == "tab") {
      const bool control = ev == "control";
      if (!need(control ? 2 : 1, 2)) return fail(control ? "expected ITEM VALUE" : "expected a tab number");
      // long can be 64 bits wide, so the range is checked before the casts to int32_t could change
      // a value. A tab line has no nums[1], hence the test of control before it.
      if (nums[0] < INT32_MIN || nums[0] > INT32_MAX || (control && (nums[1] < INT32_MIN || nums[1] > INT32_MAX)))
        return fail("number out of range");
      TimedInput t;
      t.tick = static_cast<uint64_t>(*tick);
      t.form = control ? TimedInput::FormLine::kControl : TimedInput::FormLine::kTab;
      t.item = static_cast<int32_t>(nums[0]);
      t.value = control ? static_cast<int32_t>(nums[1]) : 0;
      out.push_back(t);
    } else if (ev == "popup") {
      if (!need(1, 2) || nums[0] < 0 || nums[0] > 0xFFFF) return fail("expected a menu id 0-65535");
      TimedInput t;
      t.tick = static_cast<uint64_t>(*tick);
      // Sets this line apart from a "menu" line, which carries the same kind of event;
      // TrackPopupMenu asks for the two separately.
      t.isPopup = true;
      t.event = InputEvent{InputKind::Menu, static_cast<int>(nums[0])};
      out.push_back(t);
    } else if (ev == "debug") {
      static const std::string kLetters = "DFWPR";
      const int action = w.size() < 3 ? 0 : w[2] == "close" ? 1 : w[2] == "scroll" ? 2 : w[2] == "click" ? 3 : 0;
      // The window becomes its index in kLetters, in either letter case: d is 0 and P is 3. A
      // missing or longer word gives npos and is refused below.
      const size_t window = w.size() < 4 || w[3].size() != 1
                                ? std::string::npos
                                : kLetters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(w[3][0]))));
      if (action == 0 || window == std::string::npos || w.size() > 6)
        return fail("expected close|scroll|click, a window letter D, F, W, P or R, and a row and column");
      long row = 0, column = -1;
      if (w.size() > 4) {
        auto r = ParseInt(w[4]);
        if (!r) return fail("expected a row number");
        row = *r;
      }
      if (w.size() > 5) {
        auto c = ParseInt(w[5]);
        if (!c) return fail("expected a column number");
        column = *c;
      }
      // The event's fields are reused: code is the action, x the window, y the row and delta the
      // column. "debug click P 4 2" sends 3, 3, 4 and 2; left out, the row is 0 and the column -1.
      add(InputKind::Debug, action, static_cast<int>(window), static_cast<int>(row), static_cast<int>(column));
    } else if (ev == "skip" || ev == "auto") {
      // The player's switches, as the engine menu or their keys turn them.
      if (w.size() != 3 || (w[2] != "on" && w[2] != "off")) return fail("expected on or off");
      add(InputKind::Player, static_cast<int>(ev == "skip" ? PlayerCommand::SkipMode : PlayerCommand::AutoMode),
          w[2] == "on" ? 1 : 0);
    } else if (ev == "backlog") {
      if (w.size() == 3 && (w[2] == "open" || w[2] == "close")) {
        add(InputKind::Player, static_cast<int>(PlayerCommand::Backlog), w[2] == "open" ? 1 : 0);
      } else if (w.size() == 4 && w[2] == "scroll") {
        auto n = ParseInt(w[3]);
        if (!n || *n < -100000 || *n > 100000) return fail("expected a number of pages");
        add(InputKind::Player, static_cast<int>(PlayerCommand::BacklogScroll), static_cast<int>(*n));
      } else {
        return fail("expected open, close or scroll N");
      }
    } else if (ev == "hide") {
      if (w.size() != 2) return fail("hide takes nothing more");
      add(InputKind::Player, static_cast<int>(PlayerCommand::Hide), -1);
    } else if (ev == "pad") {
      // A press and release of a controller button, or one of them.
      const PadButton b = w.size() >= 3 ? PadButtonOfName(w[2]) : PadButton::Count;
      if (b == PadButton::Count || w.size() > 4 || (w.size() == 4 && w[3] != "down" && w[3] != "up"))
        return fail("expected a button (a b x y back guide start ls rs lb rb up down left right lt rt) and down or up");
      // Without a fourth word both events are queued, the press first; with "down" or "up" only
      // that one is.
      if (w.size() == 3 || w[3] == "down") add(InputKind::Pad, static_cast<int>(b), 1);
      if (w.size() == 3 || w[3] == "up") add(InputKind::Pad, static_cast<int>(b), 0);
    } else if (ev == "activate" || ev == "deactivate") {
      if (w.size() != 2) return fail("expected nothing after activate or deactivate");
      add(ev == "activate" ? InputKind::Activate : InputKind::Deactivate, 0);
    } else if (ev == "answer") {
      auto answer = w.size() == 3 ? AnswerOfName(w[2]) : std::nullopt;
      if (!answer) return fail("expected ok, cancel, yes, no, retry, abort or ignore");
      TimedInput t;
      t.tick = static_cast<uint64_t>(*tick);
      t.answer = answer;
      out.push_back(t);
    } else if (ev == "menu") {
      if (!need(1, 2) || nums[0] < 0 || nums[0] > 0xFFFF) return fail("expected a menu id 0-65535");
      add(InputKind::Menu, static_cast<int>(nums[0]));
    } else {
      return fail(
          "unknown event (keydown, keyup, key, mousedown, mouseup, click, move, wheel, menu, popup, text, answer, "
          "control, tab, debug, activate, deactivate, quicksave, quickload, rollback, rollforward, record, skip, auto, "
          "backlog, hide, pad)");
    }
  }
  // Lines may name their ticks in any order. Stability matters: events of one tick keep the order
  // in which they were written, so a press stays ahead of its release. Events that out held on
  // entry are sorted in as well.
  std::stable_sort(out.begin(), out.end(), [](const TimedInput& a, const TimedInput& b) { return a.tick < b.tick; });
  return std::nullopt;
}

void HeadlessPlatform::SetInput(std::vector<TimedInput> input) { input_.Set(std::move(input)); }

void HeadlessPlatform::BusyWaitUntil(uint32_t ms) {
  uint32_t now = NowMs();
  ClockMoves();
  // The signed difference stays right when the millisecond counter wraps: from 0xFFFFFFF0 to 0x10
  // is 32 ms, which adds 32000 microseconds. A moment already past adds nothing.
  if (static_cast<int32_t>(ms - now) > 0) clockUs_ += static_cast<uint64_t>(ms - now) * 1000;
}

bool HeadlessPlatform::OpenMainWindow(const std::string& caption, int width, int height) {
  // No surface is larger; the frame's memory is taken only for sizes that can be shown.
  if (width > kMaxWindowSide || height > kMaxWindowSide) return false;
  try {
    // Three bytes a pixel, all zero at first, with a negative side counted as 0. The fields below
    // are set only after this allocation, so a refused size leaves them as they were.
    rgb_.assign(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0) * 3, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  windowOpen_ = true;
  caption_ = caption;
  frameW_ = std::max(width, 0);
  frameH_ = std::max(height, 0);
  return true;
}

void HeadlessPlatform::Present(const Frame& f) {
  ++presents_;
  int x0 = 0, y0 = 0, w = f.width, h = f.height;
  // A frame of another size, or a negative dirty extent, replaces the whole picture: x0, y0, w and
  // h then keep their starting values, which cover the full frame.
  if (f.width != frameW_ || f.height != frameH_ || f.dirtyWidth < 0 || f.dirtyHeight < 0) {
    frameW_ = f.width;
    frameH_ = f.height;
    rgb_.assign(static_cast<size_t>(f.width) * f.height * 3, 0);
  } else {
    // Only the changed part is new, as on a real display.
    x0 = std::clamp(f.dirtyX, 0, f.width);
    y0 = std::clamp(f.dirtyY, 0, f.height);
    // The corner is clamped first, then the extent is limited to what remains: in a frame 640
    // wide, dirtyX 600 with dirtyWidth 100 gives w 40. The loops below index both buffers without
    // further checks and depend on this.
    w = std::clamp(f.dirtyWidth, 0, f.width - x0);
    h = std::clamp(f.dirtyHeight, 0, f.height - y0);
  }
  lastDirty_ = {x0, y0, w, h};
  for (int y = y0; y < y0 + h; ++y) {
    uint8_t* dst = rgb_.data() + (static_cast<size_t>(y) * f.width + x0) * 3;
    if (f.bitsPerPixel == 32) {
      // The composed main window, the common case, without the per-pixel depth test.
      const uint8_t* src = f.pixels + static_cast<size_t>(y) * f.stride + 4 * static_cast<size_t>(x0);
      for (int x = 0; x < w; ++x, src += 4, dst += 3) {
        // The source pixel has blue first and a fourth byte that is dropped; the stored picture is
        // red, green, blue.
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
      continue;
    }
    for (int x = x0; x < x0 + w; ++x, dst += 3) {
      const uint32_t c = FramePixel(f, x, y);
      dst[0] = static_cast<uint8_t>(c >> 16);
      dst[1] = static_cast<uint8_t>(c >> 8);
      dst[2] = static_cast<uint8_t>(c);
    }
  }
}

bool HeadlessPlatform::InputArrived() {
  // Scripted input becomes due when the virtual clock reaches its tick.
  return input_.Arrived(ClockPass());
}

void HeadlessPlatform::FlushInput() {
  // The events that arrived during the pass under way (its tick is the one before
  // tick_, which already names the next pass) or at later ticks the virtual clock has
  // reached inside a long instruction, and were not delivered, are the queue. Events of
  // ticks still to come are not pending yet.
  input_.Flush(std::max<uint64_t>(tick_ > 0 ? tick_ - 1 : 0, ClockPass()), flushWatcher_);
}

// Returns true once the deadline is reached. Otherwise it works out how many instructions the
// clock needs to get there and arms instructionsBeforeCheck_ with that number.
bool HeadlessPlatform::CheckSlice(uint32_t deadlineMs) {
  SettleClock();
  const int32_t left = static_cast<int32_t>(deadlineMs - NowMs());
  if (left <= 0) {
    instructionsBeforeCheck_ = armed_ = 1;
    return true;
  }
  // The instructions it takes from here until the clock shows the deadline.
  const uint64_t untilUs = (clockUs_ / 1000 + static_cast<uint64_t>(left)) * 1000 - clockUs_;
  // Rounded up, so that the clock is at the deadline when the count runs out. With clockUs_ at
  // 10500 and left at 2, untilUs is 12000 - 10500 = 1500; at a cost of, say, 7 each that makes 215
  // instructions, as 214 reach only 1498. The cap below keeps the cast in range.
  const uint64_t count = (untilUs + kInstructionCostUs - 1) / kInstructionCostUs;
  instructionsBeforeCheck_ = armed_ = static_cast<int32_t>(std::min<uint64_t>(count, INT32_MAX));
  return false;
}

// Returns a reference so that callers raise the count in place. The count belongs to one value of
// instructionsCharged_ and starts again at 0 when that has moved on; WaitTick clears it as well.
int& HeadlessPlatform::RetriesThisInstruction() {
  SettleClock();
  if (instructionsCharged_ != retriesAt_) {
    retriesAt_ = instructionsCharged_;
    retriesThisStep_ = 0;
  }
  return retriesThisStep_;
}

BoxResult HeadlessPlatform::ShowBox(const BoxRequest& box) {
  boxes_.push_back(Cp932ToUtf8(box.title) + ": " + Cp932ToUtf8(box.text));
  BoxResult r = BoxResult::Ok;
  // A scripted answer that is due wins over the policy, whatever buttons the box has. With no such
  // answer and no branch below for the buttons, the result stays Ok.
  if (auto answer = input_.TakeAnswer(std::max<uint64_t>(tick_, ClockPass()))) {
    // The answer the player gave when the run was recorded.
    r = *answer;
  } else if (box.buttons == BoxButtons::RetryCancel) {
    // Retry is answered a few times within one instruction, then Cancel to every
    // further box of it, so that a failure that persists cannot hang a run, also when
    // the instruction alternates between boxes of different texts.
    if (policy_ == BoxPolicy::Retry) {
      int& retries = RetriesThisInstruction();
      r = retries < kRetriesPerStep ? BoxResult::Retry : BoxResult::Cancel;
      if (r == BoxResult::Retry) ++retries;
    } else {
      // The Ok policy ends here too, since this box offers only Retry and Cancel.
      r = BoxResult::Cancel;
    }
  } else if (box.buttons == BoxButtons::OkCancel) {
    r = policy_ == BoxPolicy::Cancel ? BoxResult::Cancel : BoxResult::Ok;
  } else if (box.buttons == BoxButtons::YesNo) {
    r = policy_ == BoxPolicy::Cancel ? BoxResult::No : BoxResult::Yes;
  } else if (box.buttons == BoxButtons::YesNoCancel) {
    r = policy_ == BoxPolicy::Cancel ? BoxResult::Cancel : BoxResult::Yes;
  } else if (box.buttons == BoxButtons::AbortRetryIgnore) {
    // Retry as above; the cancel policy aborts, the OK policy goes on.
    if (policy_ == BoxPolicy::Retry && RetriesThisInstruction() < kRetriesPerStep) {
      r = BoxResult::Retry;
      ++RetriesThisInstruction();
    } else {
      r = policy_ == BoxPolicy::Ok ? BoxResult::Ignore : BoxResult::Abort;
    }
  }
  Echo(BoxEchoLine(box, r));
  return r;
}

BoxResult HeadlessPlatform::ShowDialog(DialogRequest& dialog) {
  const uint64_t due = std::max<uint64_t>(tick_, ClockPass());
  BoxResult r = input_.TakeAnswer(due).value_or(policy_ == BoxPolicy::Cancel ? BoxResult::Cancel : BoxResult::Ok);
  if (dialog.hasField()) {
    auto typed = input_.TakeText(due);
    // The text line is asked for whatever the result, but replaces the field only on Ok. maxBytes
    // counts CP932 bytes, where a kanji takes two, so the cut has to come after the conversion.
    if (typed && r == BoxResult::Ok) dialog.text = CutToBytes(Utf8ToCp932(*typed), dialog.maxBytes);
  }
  dialogs_.push_back(DialogEchoLine(dialog, r));
  Echo(dialogs_.back());
  return r;
}

BoxResult HeadlessPlatform::ShowForm(FormDialog& form) {
  // The lines are played in turn. SetControl reaches only the current page, so a control on
  // another tab needs a tab line before it. A refused line is logged and the ones after it still
  // run.
  for (const TimedInput& t : input_.TakeFormLines(std::max<uint64_t>(tick_, ClockPass()))) {
    const bool tab = t.form == TimedInput::FormLine::kTab;
    const bool done = tab ? form.SelectTab(t.item) : form.SetControl(t.item, t.value);
    char line[160];
    if (tab) std::snprintf(line, sizeof line, "[form] tab %d%s", t.item, done ? "" : ": no such tab");
    else
      std::snprintf(line, sizeof line, "[form] control %d %d%s", t.item, t.value,
                    done ? "" : ": no such control on this page, or not enabled");
    forms_.push_back(line);
    Echo(line);
  }
  // The policy alone decides how a form closes; no scripted answer is asked for here.
  const BoxResult r = policy_ == BoxPolicy::Cancel ? BoxResult::Cancel : BoxResult::Ok;
  forms_.push_back(FormEchoLine(form, r));
  Echo(forms_.back());
  return r;
}

int32_t HeadlessPlatform::TrackPopupMenu(const std::vector<MenuBarItem>& items, int x, int y) {
  const uint64_t due = std::max<uint64_t>(tick_, ClockPass());
  int32_t picked = -1;
  auto holds = [&items](int32_t id) { return MenuHoldsCommand(items, id); };
  if (auto pick = input_.TakePopup(due)) {
    // "popup 0", or an id that the menu does not hold, leaves the result at -1. Such a line still
    // settles the popup: menu lines are tried only when no popup line is due.
    if (*pick != 0 && holds(*pick)) picked = *pick;
  } else if (auto line = input_.TakeMenuLine(due, holds)) {
    // A menu line due now that the popup holds is its pick, as a click in it would be.
    picked = *line;
  }
  popups_.push_back({items, x, y, picked});
  Echo("[popup] at " + std::to_string(x) + "," + std::to_string(y) + " -> " + std::to_string(picked));
  return picked;
}

void HeadlessPlatform::Echo(const std::string& line) {
  if (echo_) echo_(line);
  else std::fprintf(stderr, "%s\n", line.c_str());
}

// Lends its render callback to the platform, which calls it from RenderAudio as ticks pass; no
// thread or real clock is involved. The platform holds a bare pointer into this object, so the
// destructor clears it. That write goes through platform_, so the platform has to outlive the
// device.
class NullAudioDevice final : public AudioDevice {
 public:
  NullAudioDevice(HeadlessPlatform& p, AudioRender render) : platform_(p), render_(std::move(render)) {
    platform_.audioRender_ = &render_;
  }
  ~NullAudioDevice() override { platform_.audioRender_ = nullptr; }
  uint32_t rate() const override { return HeadlessPlatform::kAudioRate; }
  bool realTime() const override { return false; }

 private:
  HeadlessPlatform& platform_;
  AudioRender render_;
};

std::unique_ptr<AudioDevice> HeadlessPlatform::OpenAudio(AudioRender render, std::string& why) {
  // A non-null audioRender_ means that a device is alive, and there is room for one pointer only.
  // Once that device is destroyed, a new one can be opened.
  if (audioUnavailable_ || audioRender_ != nullptr) {
    why = audioUnavailable_ ? "the audio device is unavailable" : "the audio device is already open";
    return nullptr;
  }
  return std::make_unique<NullAudioDevice>(*this, std::move(render));
}

namespace {

void PutLe(std::FILE* f, uint32_t v, int bytes) {
  // Shifting picks the bytes lowest first whatever the host's byte order: 436 in four bytes is B4
  // 01 00 00.
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

// The 44-byte header of a 16-bit stereo file of `frames` frames.
void WriteWavHeader(std::FILE* f, uint32_t rate, uint64_t frames) {
  // A frame is two samples of two bytes, hence the 4. The size after RIFF is the data plus 36 and
  // has to fit in 32 bits, so the data size is capped 36 below the maximum. 100 frames give 400
  // and 436.
  const uint64_t data = std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36);
  std::fwrite("RIFF", 1, 4, f);
  PutLe(f, static_cast<uint32_t>(data + 36), 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  PutLe(f, 16, 4);
  PutLe(f, 1, 2);
  PutLe(f, 2, 2);
  PutLe(f, rate, 4);
  PutLe(f, rate * 4, 4);
  PutLe(f, 4, 2);
  PutLe(f, 16, 2);
  std::fwrite("data", 1, 4, f);
  PutLe(f, static_cast<uint32_t>(data), 4);
}

}  // namespace

bool HeadlessPlatform::SetAudioOut(const std::string& path) {
  if (audioOut_) return false;
  audioOut_ = std::fopen(path.c_str(), "wb");
  if (!audioOut_) return false;
  // The length is not known yet, so a header for 0 frames holds the place until the destructor
  // writes the final one over it.
  WriteWavHeader(audioOut_, kAudioRate, 0);
  return true;
}

HeadlessPlatform::~HeadlessPlatform() {
  if (!audioOut_) return;
  // The header has a fixed size, so writing it again leaves the samples behind it untouched.
  // audioOutFrames_ counts the frames sent to the file, which are fewer than audioFrames_ when the
  // file was opened after some ticks.
  std::fseek(audioOut_, 0, SEEK_SET);
  WriteWavHeader(audioOut_, kAudioRate, audioOutFrames_);
  std::fclose(audioOut_);
}

void HeadlessPlatform::RenderAudio() {
  // Frame counts follow the tick count exactly, so no rounding drifts over a long run.
  const uint64_t due = tick_ * kTickMs * kAudioRate / 1000;
  if (due <= audioFrames_) return;
  // Only the gap since the last call is rendered. At, say, 10 ms a tick and 22050 Hz, 220 frames
  // are due at tick 1 and 441 at tick 2, so the two calls make 220 and 221.
  const size_t n = static_cast<size_t>(due - audioFrames_);
  // Moved on before the early return, so that ticks with neither device nor file are skipped and
  // not saved up for a device opened later.
  audioFrames_ = due;
  if (!audioRender_ && !audioOut_) return;
  // Zeroed first: with a file but no device, silence is written and the file keeps pace with the
  // ticks.
  audioBuffer_.assign(n * 2, 0);
  if (audioRender_) (*audioRender_)(audioBuffer_.data(), n);
  ApplyMasterVolume(audioBuffer_.data(), n, masterVolume());
  if (audioOut_) {
    // On a little-endian host the samples already lie in the file's byte order and go out in one
    // block.
    if constexpr (std::endian::native == std::endian::little) {
      std::fwrite(audioBuffer_.data(), 4, n, audioOut_);
    } else {
      for (int16_t s : audioBuffer_) PutLe(audioOut_, static_cast<uint16_t>(s), 2);
    }
    audioOutFrames_ += n;
  }
}

bool HeadlessPlatform::WaitTick(std::vector<InputEvent>& events) {
  // A maxTicks_ of 0 sets no limit. With 3, ticks 0, 1 and 2 run and the fourth call returns false
  // before it touches audio, clock or input.
  if (maxTicks_ != 0 && tick_ >= maxTicks_) return false;
  RenderAudio();
  uint64_t passStart = (tick_ - passShift_) * kTickMs * 1000ull;
  ClockMoves();
  // The clock is only ever raised here. A long instruction may have carried it past the start of
  // this pass, and that time must not be taken back.
  if (clockUs_ < passStart) clockUs_ = passStart;
  // The caller's vector may already hold events, so only those that Deliver adds are searched for
  // mouse input.
  const size_t before = events.size();
  input_.Deliver(tick_, events);
  const bool mouse =
      std::any_of(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(), [](const InputEvent& ev) {
        return ev.kind == InputKind::MouseMove || ev.kind == InputKind::MouseDown || ev.kind == InputKind::MouseUp;
      });
  if (mouse) {
    cursorX_ = kClientOriginX + input_.pointerX();
    cursorY_ = kClientOriginY + input_.pointerY();
  }
  // Raised after the work above, which needs the number of this pass; from here on tick_ names the
  // next one, as FlushInput expects.
  ++tick_;
  retriesThisStep_ = 0;
  return true;
}

Platform::ClockState HeadlessPlatform::SaveClock() { return {ClockUs(), tick_ - passShift_}; }

void HeadlessPlatform::RestoreClock(const ClockState& c) {
  // The passes go on being counted (input lines and the audio follow them); only the
  // engine's time goes back, the pass it was at with it.
  ClockMoves();
  clockUs_ = c.micros;
  workUnits_ = 0;
  // Makes tick_ - passShift_ equal the saved count again. A state saved at pass 40 and restored at
  // tick 100 gives a shift of 60, so the next WaitTick starts its pass at 40 * kTickMs, while the
  // script and the audio go on from tick 100.
  passShift_ = tick_ - c.passes;
}

bool HeadlessPlatform::GetClientOrigin(int window, int& x, int& y) {
  if (window != 0 || !windowOpen_) return false;
  x = kClientOriginX;
  y = kClientOriginY;
  return true;
}

namespace {

bool SameClassName(const std::string& a, const std::string& b) {
  // Window class names compare without regard to ASCII letter case.
  if (a.size() != b.size()) return false;
  // The casts are needed because CP932 bytes above 0x7F can be negative as char, a value
  // std::tolower does not accept.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

int64_t HeadlessPlatform::FindWindow(const std::string& classCp932, const std::string& titleCp932) {
  // The only top-level window is the main one: its class name and title are the caption.
  if (!windowOpen_ || !SameClassName(classCp932, caption_)) return 0;
  // An empty title matches whatever the caption is. A given one has to equal it exactly, letter
  // case included, unlike the class name.
  if (!titleCp932.empty() && titleCp932 != caption_) return 0;
  return kMainWindowHandle;
}

void HeadlessPlatform::ShowWindow(int window, int command) {
  // The command is only remembered; for any window but the open main one it is ignored.
  if (window == 0 && windowOpen_) lastShowCommand_ = command;
}

void HeadlessPlatform::ActivateWindow(int window) {
  if (window == 0 && windowOpen_) ++activations_;
}

Platform::LocalTime HeadlessPlatform::GetLocalTime() {
  using namespace std::chrono;
  // The calendar starts at a fixed date and moves with the virtual clock, so the host's date and
  // time zone have no effect on a run.
  const auto start = sys_days{year{2001} / January / 1};
  const auto now = start + milliseconds{static_cast<int64_t>(ClockUs() / 1000)};
  // Splits the time into whole days and the rest. A clock at 90061001 ms is one day, 1 h, 1 min, 1
  // s and 1 ms, which reads as 2 January 2001, 01:01:01.001.
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<milliseconds>(now - day)};
  LocalTime t;
  t.year = static_cast<int>(date.year());
  t.month = static_cast<int>(static_cast<unsigned>(date.month()));
  t.day = static_cast<int>(static_cast<unsigned>(date.day()));
  // c_encoding counts from Sunday as 0, so the starting day, a Monday, gives 1.
  t.weekday = static_cast<int>(weekday{day}.c_encoding());
  t.hour = static_cast<int>(clock.hours().count());
  t.minute = static_cast<int>(clock.minutes().count());
  t.second = static_cast<int>(clock.seconds().count());
  t.millisecond = static_cast<int>(clock.subseconds().count());
  return t;
}

}  // namespace m32vn
