/*
 * Turns the platform layer's small codes into names and button sets, and scales sound by the
 * master volume. A script's message-box type yields a button set and an icon; the set yields the
 * possible answers in button order, and the answer given ends up as a word in the one-line echoes.
 * Nothing here keeps state, so the functions need no order of calls.
 */
#include "platform/platform.h"

#include "base/cp932.h"

#include <iterator>

namespace m32vn {

const char* AnswerName(BoxResult answer) {
  switch (answer) {
    case BoxResult::Ok: return "OK";
    case BoxResult::Abort: return "Abort";
    case BoxResult::Retry: return "Retry";
    case BoxResult::Ignore: return "Ignore";
    case BoxResult::Yes: return "Yes";
    case BoxResult::No: return "No";
    // Takes Cancel itself and any number outside the enumeration, so the result is never null.
    default: return "Cancel";
  }
}

std::vector<BoxResult> BoxButtonAnswers(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::RetryCancel: return {BoxResult::Retry, BoxResult::Cancel};
    case BoxButtons::OkCancel: return {BoxResult::Ok, BoxResult::Cancel};
    case BoxButtons::YesNo: return {BoxResult::Yes, BoxResult::No};
    case BoxButtons::AbortRetryIgnore: return {BoxResult::Abort, BoxResult::Retry, BoxResult::Ignore};
    case BoxButtons::YesNoCancel: return {BoxResult::Yes, BoxResult::No, BoxResult::Cancel};
    default: return {BoxResult::Ok};
  }
}

namespace {
constexpr const char* kPadNames[] = {"a",  "b",  "x",  "y",    "back", "guide", "start", "ls", "rs",
                                     "lb", "rb", "up", "down", "left", "right", "lt",    "rt"};
// Checks the number of names but not their order: each name must stand at the index of its
// PadButton value.
static_assert(std::size(kPadNames) == static_cast<size_t>(PadButton::Count));
}  // namespace

const char* PadButtonName(PadButton b) {
  const int i = static_cast<int>(b);
  return i >= 0 && i < static_cast<int>(PadButton::Count) ? kPadNames[i] : nullptr;
}

PadButton PadButtonOfName(std::string_view name) {
  for (int i = 0; i < static_cast<int>(PadButton::Count); ++i)
    if (name == kPadNames[i]) return static_cast<PadButton>(i);
  return PadButton::Count;
}

std::string BoxEchoLine(const BoxRequest& box, BoxResult answer) {
  return "[box] " + Cp932ToUtf8(box.title) + ": " + Cp932ToUtf8(box.text) + " -> " + AnswerName(answer);
}

bool MenuHoldsCommand(const std::vector<MenuBarItem>& items, int32_t id) {
  for (const MenuBarItem& it : items) {
    // A disabled popup hides its whole subtree, even enabled items in it.
    if (!it.enabled || it.separator) continue;
    // A popup's own id is never matched, only those of its children.
    if (it.popup ? MenuHoldsCommand(it.children, id) : it.id == id) return true;
  }
  return false;
}

std::string DialogEchoLine(const DialogRequest& dialog, BoxResult answer) {
  return "[dialog] " + Cp932ToUtf8(dialog.title) + ": " + Cp932ToUtf8(dialog.prompt) + " -> " + AnswerName(answer) +
         " \"" + Cp932ToUtf8(dialog.text) + "\"";
}

std::string FormEchoLine(const FormDialog& form, BoxResult answer) {
  return "[form] " + Cp932ToUtf8(form.title) + " -> " + AnswerName(answer);
}

void ApplyMasterVolume(int16_t* frames, size_t count, int percent) {
  percent = std::clamp(percent, 0, 100);
  if (percent == 100) return;
  const int32_t gain = percent * percent;  // out of 10,000
  // At 50 the gain is 2500, so a sample of 8000 becomes 2000. The product stays below 2^31 because
  // the gain is at most 9801 here.
  for (size_t i = 0; i < 2 * count; ++i) frames[i] = static_cast<int16_t>(int32_t{frames[i]} * gain / 10000);
}

BoxButtons BoxButtonsOfType(int32_t type) {
  // The low four bits pick the buttons: 0x34 gives 4, YesNo, while BoxIconOfType reads 0x30 from
  // it, Warning.
  switch (type & 0xF) {
    case 1: return BoxButtons::OkCancel;
    case 2: return BoxButtons::AbortRetryIgnore;
    case 3: return BoxButtons::YesNoCancel;
    case 4: return BoxButtons::YesNo;
    case 5: return BoxButtons::RetryCancel;
    default: return BoxButtons::Ok;
  }
}

BoxIcon BoxIconOfType(int32_t type) {
  switch (type & 0xF0) {
    case 0x10: return BoxIcon::Error;
    case 0x20: return BoxIcon::Question;
    case 0x30: return BoxIcon::Warning;
    case 0x40: return BoxIcon::Information;
    default: return BoxIcon::None;
  }
}

}  // namespace m32vn
