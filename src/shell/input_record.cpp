#include "shell/input_record.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "base/cp932.h"
#include "platform/atomic_file.h"
#include "platform/scripted_input.h"

namespace m32vn {
namespace {
constexpr const char* kFirstLine = "# m32vn record 1";
}

std::string InputLineOf(uint64_t pass, const InputEvent& ev) {
  const std::string at = std::to_string(pass) + " ";
  auto button = [](int code) { return code == vk::kRButton ? "right" : code == vk::kMButton ? "middle" : "left"; };
  auto xy = [&] { return " " + std::to_string(ev.x) + " " + std::to_string(ev.y); };
  switch (ev.kind) {
    case InputKind::KeyDown: return at + "keydown " + std::to_string(ev.code);
    case InputKind::KeyUp: return at + "keyup " + std::to_string(ev.code);
    case InputKind::MouseDown: return at + "mousedown " + button(ev.code) + xy();
    case InputKind::MouseUp: return at + "mouseup " + button(ev.code) + xy();
    case InputKind::MouseMove: return at + "move" + xy();
    case InputKind::Wheel: return at + "wheel " + std::to_string(ev.delta);
    case InputKind::Menu: return at + "menu " + std::to_string(ev.code);
    case InputKind::Activate: return at + "activate";
    case InputKind::Deactivate: return at + "deactivate";
    case InputKind::Player: {
      static constexpr const char* kNames[] = {"", "quicksave", "quickload", "rollback", "rollforward"};
      if (ev.code >= 1 && ev.code <= 4) return at + kNames[ev.code] + (ev.x >= 0 ? " " + std::to_string(ev.x) : "");
      // The player features' commands that have input lines; the menu's other switches
      // change no page the game shows and are not kept.
      const std::string onOff = ev.x != 0 ? " on" : " off";
      switch (static_cast<PlayerCommand>(ev.code)) {
        case PlayerCommand::SkipMode: return ev.x < 0 ? "" : at + "skip" + onOff;
        case PlayerCommand::AutoMode: return ev.x < 0 ? "" : at + "auto" + onOff;
        case PlayerCommand::Backlog: return at + "backlog " + (ev.x != 0 ? "open" : "close");
        case PlayerCommand::BacklogScroll: return at + "backlog scroll " + std::to_string(ev.x);
        case PlayerCommand::Hide: return at + "hide";
        default: return "";
      }
    }
    case InputKind::Pad: {
      const char* name = PadButtonName(static_cast<PadButton>(ev.code));
      return name == nullptr ? "" : at + "pad " + name + (ev.x != 0 ? " down" : " up");
    }
    case InputKind::Resize:
    case InputKind::Debug: return "";
  }
  return "";
}

InputRecorder::InputRecorder(std::filesystem::path file, std::vector<std::string> options, uint64_t gameHash)
    : file_(std::move(file)) {
  lines_.push_back(kFirstLine);
  std::string opts = "# options";
  for (const std::string& o : options) opts += " " + o;
  lines_.push_back(opts);
  char hash[64];
  std::snprintf(hash, sizeof hash, "# game %016" PRIx64, gameHash);
  lines_.push_back(hash);
  headerLines_ = lines_.size();
}

void InputRecorder::StartsFrom(const std::string& snapshotName, uint64_t pass) {
  firstPass_ = pass;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(headerLines_++), "# snapshot " + snapshotName);
  // Begun inside a pass, which is the record's first: its messages still to come are of
  // pass 0 (where the replay puts the snapshot back).
  passes_ = 1;
}

void InputRecorder::NoteAnswer(BoxResult r) {
  lines_.push_back(std::to_string(passes_ == 0 ? 0 : passes_ - 1) + " answer " + NameOfAnswer(r));
}

void InputRecorder::Note(const InputEvent& ev) {
  // The messages of a pass arrive after its Pass(): they were delivered before it.
  if (std::string line = InputLineOf(passes_ == 0 ? 0 : passes_ - 1, ev); !line.empty()) lines_.push_back(line);
}

void InputRecorder::NoteDropped(const InputEvent& ev, uint64_t pass) {
  // The pass is the run's; a message due before the record began was not its.
  if (pass < firstPass_) return;
  if (std::string line = InputLineOf(pass - firstPass_, ev); !line.empty()) lines_.push_back(line);
}

void InputRecorder::NoteTyped(const std::string& cp932) {
  lines_.push_back(std::to_string(passes_ == 0 ? 0 : passes_ - 1) + " text " + Cp932ToUtf8(cp932));
}

std::string InputRecorder::Save() const {
  // Dropped messages are noted when they are dropped, before some that were due earlier:
  // the lines go in the order of their passes (the header first), the same pass's in the
  // order they came.
  std::vector<std::string> lines = lines_;
  std::stable_sort(lines.begin() + static_cast<std::ptrdiff_t>(headerLines_), lines.end(),
                   [](const std::string& a, const std::string& b) {
                     return std::strtoull(a.c_str(), nullptr, 10) < std::strtoull(b.c_str(), nullptr, 10);
                   });
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return WriteFileAtomically(file_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<RecordHeader> ReadRecordHeader(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kFirstLine) return std::nullopt;
  RecordHeader h;
  while (std::getline(in, line) && line.starts_with("# ")) {
    std::istringstream words(line.substr(2));
    std::string kind;
    words >> kind;
    if (kind == "options") {
      for (std::string w; words >> w;) h.options.push_back(w);
    } else if (kind == "game") {
      std::string hex;
      words >> hex;
      h.gameHash = std::strtoull(hex.c_str(), nullptr, 16);
    } else if (kind == "snapshot") {
      words >> h.snapshot;
    }
  }
  return h;
}

}  // namespace m32vn
