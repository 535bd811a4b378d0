#include "player/player.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/cp932.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/start_options.h"
#include "platform/atomic_file.h"
#include "sound/sound.h"
#include "text/glyphs.h"
#include "text/text_system.h"

namespace m32vn {

// --- settings ------------------------------------------------------------------------

namespace {

// The menu command of the window's close button.
constexpr int kCloseCommandId = 0xFFFE;

constexpr const char* kPadActionNames[] = {"none", "click", "cancel", "backlog", "hide",  "skip",
                                           "menu", "up",    "down",   "left",    "right", "menubar"};

struct KeyName {
  const char* name;
  int code;
};
constexpr KeyName kKeyNames[] = {
    {"Ctrl", vk::kControl},  {"Shift", vk::kShift},   {"Alt", vk::kMenu},      {"Tab", vk::kTab},
    {"Space", vk::kSpace},   {"Return", vk::kReturn}, {"Escape", vk::kEscape}, {"Backspace", vk::kBack},
    {"PageUp", vk::kPrior},  {"PageDown", vk::kNext}, {"Home", vk::kHome},     {"End", vk::kEnd},
    {"Insert", vk::kInsert}, {"Delete", vk::kDelete}, {"Up", vk::kUp},         {"Down", vk::kDown},
    {"Left", vk::kLeft},     {"Right", vk::kRight},
};

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
    const size_t from = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != ',') ++i;
    if (i > from) out.push_back(s.substr(from, i - from));
  }
  return out;
}

std::optional<bool> Switch(const std::string& v) {
  if (v == "on" || v == "yes" || v == "1") return true;
  if (v == "off" || v == "no" || v == "0") return false;
  return std::nullopt;
}

}  // namespace

const char* PadActionName(PadAction a) { return kPadActionNames[static_cast<int>(a)]; }

int KeyOfName(std::string_view name) {
  if (name.empty()) return 0;
  for (const KeyName& k : kKeyNames)
    if (SameLetters(name, k.name)) return k.code;
  if (name.size() == 1) {
    const char c = name[0] >= 'a' && name[0] <= 'z' ? static_cast<char>(name[0] - 32) : name[0];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
  }
  if ((name[0] == 'F' || name[0] == 'f') && name.size() <= 3) {
    const int n = std::atoi(std::string(name.substr(1)).c_str());
    if (n >= 1 && n <= 16 && std::to_string(n) == name.substr(1)) return vk::kF1 + n - 1;
  }
  char* end = nullptr;
  const std::string s(name);
  const long v = std::strtol(s.c_str(), &end, 0);
  return *end == 0 && v > 0 && v < 256 ? static_cast<int>(v) : 0;
}

std::string NameOfKey(int code) {
  for (const KeyName& k : kKeyNames)
    if (k.code == code) return k.name;
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return std::string(1, static_cast<char>(code));
  if (code >= vk::kF1 && code < vk::kF1 + 16) return "F" + std::to_string(code - vk::kF1 + 1);
  return std::to_string(code);
}

PlayerSettings::PlayerSettings()
    : keySkipHold{vk::kControl, vk::kF1 + 3},
      keySkip{vk::kF1 + 5, 'S'},
      keyAuto{vk::kF1 + 2, 'A'},
      keyBacklog{vk::kPrior, vk::kHome},
      keyHide{vk::kDelete, 'H'} {
  auto at = [this](PadButton b) -> PadAction& { return pad[static_cast<size_t>(b)]; };
  at(PadButton::A) = PadAction::Click;
  at(PadButton::B) = PadAction::Cancel;
  at(PadButton::X) = PadAction::Backlog;
  at(PadButton::Y) = PadAction::Hide;
  at(PadButton::RightTrigger) = PadAction::Skip;
  at(PadButton::Start) = PadAction::Menu;
  at(PadButton::Back) = PadAction::MenuBar;
  at(PadButton::Up) = PadAction::Up;
  at(PadButton::Down) = PadAction::Down;
  at(PadButton::Left) = PadAction::Left;
  at(PadButton::Right) = PadAction::Right;
}

std::vector<std::string> ReadPlayerSettings(const std::function<std::optional<std::string>(std::string_view)>& get,
                                            PlayerSettings& d) {
  std::vector<std::string> faults;
  auto onOff = [&](const char* key, bool& into) {
    auto v = get(key);
    if (!v) return;
    if (auto b = Switch(*v)) into = *b;
    else faults.push_back(std::string(key) + " takes on or off, not \"" + *v + "\"");
  };
  onOff("skip", d.skip);
  onOff("skip-all", d.skipAll);
  onOff("auto", d.autoMode);
  onOff("backlog", d.backlog);
  onOff("hide", d.hide);
  onOff("gamepad", d.gamepad);
  auto ms = [&](const char* key, int32_t& into) {
    auto v = get(key);
    if (!v) return;
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    if (v->empty() || *end != 0 || n < 0 || n > 60000)
      faults.push_back(std::string(key) + " takes 0 to 60000 (ms), not \"" + *v + "\"");
    else into = static_cast<int32_t>(n);
  };
  ms("auto-base-ms", d.autoBaseMs);
  ms("auto-char-ms", d.autoCharMs);
  if (auto v = get("auto-speed")) {
    if (*v == "slow") d.autoSpeed = 0;
    else if (*v == "normal") d.autoSpeed = 1;
    else if (*v == "fast") d.autoSpeed = 2;
    else faults.push_back("auto-speed takes slow, normal or fast, not \"" + *v + "\"");
  }
  if (auto v = get("voice-channels")) {
    uint32_t mask = 0;
    bool ok = true;
    for (std::string_view w : Words(*v)) {
      if (w == "none") continue;
      if (w.size() == 1 && w[0] >= '0' && w[0] <= '3') mask |= 1u << (w[0] - '0');
      else ok = false;
    }
    if (ok) d.voiceChannels = mask;
    else faults.push_back("voice-channels takes channel numbers 0 to 3 or none, not \"" + *v + "\"");
  }
  if (auto v = get("wheel-advance")) {
    if (*v == "auto") d.wheelAdvance = PlayerSettings::Wheel::kAuto;
    else if (auto b = Switch(*v)) d.wheelAdvance = *b ? PlayerSettings::Wheel::kOn : PlayerSettings::Wheel::kOff;
    else faults.push_back("wheel-advance takes auto, on or off, not \"" + *v + "\"");
  }
  auto keys = [&](const char* key, std::vector<int>& into) {
    auto v = get(key);
    if (!v) return;
    std::vector<int> codes;
    for (std::string_view w : Words(*v)) {
      const int code = KeyOfName(w);
      if (code == 0) {
        faults.push_back(std::string(key) + ": no key is called \"" + std::string(w) + "\"");
        return;
      }
      codes.push_back(code);
    }
    into = codes;  // an empty list: the feature has no key
  };
  keys("key-skip-hold", d.keySkipHold);
  keys("key-skip", d.keySkip);
  keys("key-auto", d.keyAuto);
  keys("key-backlog", d.keyBacklog);
  keys("key-hide", d.keyHide);
  if (auto v = get("pad-map")) {
    for (std::string_view w : Words(*v)) {
      const size_t colon = w.find(':');
      const PadButton b = colon == std::string_view::npos ? PadButton::Count : PadButtonOfName(w.substr(0, colon));
      int action = -1;
      for (int i = 0; colon != std::string_view::npos && i < static_cast<int>(std::size(kPadActionNames)); ++i)
        if (w.substr(colon + 1) == kPadActionNames[i]) action = i;
      if (b == PadButton::Count || action < 0) {
        faults.push_back("pad-map: \"" + std::string(w) + "\" is not BUTTON:ACTION");
        continue;
      }
      d.pad[static_cast<size_t>(b)] = static_cast<PadAction>(action);
    }
  }
  return faults;
}

// --- the read-text record ------------------------------------------------------------

bool ReadText::Add(const PageId& p) {
  if (!pages_.insert(p).second) return false;
  ++unsaved_;
  return true;
}

// One line a page: the offset and the page number in decimal, then the script's name
// (code page 932 bytes) to the end of the line.
std::string ReadText::Load(const std::filesystem::path& file) {
  file_ = file;
  pages_.clear();
  unsaved_ = 0;
  std::error_code ec;
  if (file.empty() || !std::filesystem::exists(file, ec)) return "";
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot read " + file.string();
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    PageId p;
    long long offset = -1, page = -1;
    if (!(words >> offset >> page) || offset < 0 || offset > 0xFFFFFFFFll || page < 0 || page > INT32_MAX) continue;
    std::string name;
    std::getline(words, name);
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    p.script = name;
    p.offset = static_cast<uint32_t>(offset);
    p.page = static_cast<int32_t>(page);
    pages_.insert(p);
  }
  return "";
}

std::string ReadText::Save() {
  if (file_.empty() || unsaved_ == 0) return "";
  std::string text = "# m32vn: the pages of this game the player has read\n";
  for (const PageId& p : pages_)
    text += std::to_string(p.offset) + " " + std::to_string(p.page) + " " + p.script + "\n";
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  std::string err = WriteFileAtomically(file_, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  if (err.empty()) unsaved_ = 0;
  return err;
}

// --- the features ----------------------------------------------------------------------

PlayerFeatures::PlayerFeatures(Engine& e, InputHandler& next) : Subsystem(e), next_(next) {}

void PlayerFeatures::OnStart(const StartOptions& o) {
  if (std::string why = read.Load(o.readTextFile); !why.empty())
    std::fprintf(stderr, "m32vn: the read-text record: %s; it starts empty\n", why.c_str());
  UpdateMenu();
}

void PlayerFeatures::OnShutdown(ShutdownStep step) {
  if (step != ShutdownStep::TextState) return;
  if (state.replayVoice != 0)
    if (Mixer* mixer = engine().sound().mixer()) mixer->Stop(state.replayVoice);
  state.replayVoice = 0;
  const std::string err = read.Save();
  if (!err.empty()) std::fprintf(stderr, "m32vn: the read-text record: %s\n", err.c_str());
}

bool PlayerFeatures::Skipping() const {
  return (settings.skip && (state.skipHeld || state.padSkipHeld)) || state.skipMode;
}

void PlayerFeatures::PollVoices() {
  Sound& sound = engine().sound();
  for (int ch = 0; ch < Sound::kChannels; ++ch) {
    SoundChannel& c = sound.channel(ch);
    Mixer::VoiceId& seen = state.seenVoice[static_cast<size_t>(ch)];
    if (c.voice == 0 || c.voice == seen) continue;
    seen = c.voice;
    // Music loops; a voice plays once, on a channel the player counts as a voice's.
    if (c.looping || (settings.voiceChannels & (1u << ch)) == 0) continue;
    state.pendingVoice = c.voice;
    state.pendingPcm = c.pcm;
  }
}

bool PlayerFeatures::VoicePlaying() {
  Mixer* mixer = engine().sound().mixer();
  return state.pageVoice != 0 && mixer != nullptr && mixer->IsPlaying(state.pageVoice);
}

void PlayerFeatures::KeyPolled(int code) {
  if (code < 0 || code >= static_cast<int>(polledUntil_.size())) return;
  const bool fresh = polledUntil_[static_cast<size_t>(code)] <= passes_;
  polledUntil_[static_cast<size_t>(code)] = passes_ + kPollPasses;
  // The menu names the keys that are free.
  if (fresh) UpdateMenu();
}

void PlayerFeatures::BeforePass() {
  ++passes_;
  for (uint64_t& until : polledUntil_)
    if (until != 0 && until == passes_) {
      until = 0;
      UpdateMenu();  // a key the game let go of is the feature's again
      break;
    }
  PollVoices();
  // Held skip follows the key's state, not only its messages: a flush of input may take
  // the release away, and a key that went down while the game read it (an any-key wait)
  // skips once the game leaves it to the player.
  if (settings.skip) {
    const int key = FirstFree(settings.keySkipHold);
    state.skipHeld = key != 0 && engine().platform().IsKeyDown(key);
    state.skipHeldKey = key;
  }
  // Skip mode stops where the player has to decide: a choice, a box or a dialog (the
  // release wait after one).
  const int mode = engine().m.waits.current();
  if (state.skipMode && !state.backlogOpen &&
      (mode == wait::kChoice || mode == wait::kModalBox || mode == wait::kRelease))
    SetSkipMode(false);
}

bool PlayerFeatures::SkipPage(const PageId& page) {
  if (state.backlogOpen) return false;
  if (settings.skip && (state.skipHeld || state.padSkipHeld)) return true;
  // A page not read yet is written as the game writes it; skip mode ends once it is shown.
  return state.skipMode && (settings.skipAll || read.Contains(page));
}

void PlayerFeatures::PageShown(const PageId& page, const std::string& text) {
  PollVoices();
  Engine& e = engine();
  state.pageReadBefore = read.Contains(page);
  // Skip mode stops at the first page the player has not read.
  if (state.skipMode && !settings.skipAll && !state.pageReadBefore) SetSkipMode(false);
  state.pageSkipped = Skipping() && !state.backlogOpen &&
                      (state.skipHeld || state.padSkipHeld || settings.skipAll || state.pageReadBefore);
  if (read.Add(page) && read.unsaved() >= kSaveEvery) read.Save();
  state.pageShownMs = e.platform().NowMs();
  int32_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i, ++chars)
    if (IsLeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) ++i;
  state.pageChars = chars;
  state.pageVoice = state.pendingVoice;
  std::shared_ptr<SeekablePcm> voice = std::move(state.pendingPcm);
  state.pendingVoice = 0;
  state.pendingPcm.reset();
  state.backlog.push_back({page, text, state.pageReadBefore, std::move(voice)});
  while (state.backlog.size() > kBacklogPages) state.backlog.pop_front();
  // Only the newest pages keep their voices: sounds are large.
  if (state.backlog.size() > static_cast<size_t>(kVoicePages))
    state.backlog[state.backlog.size() - kVoicePages - 1].voice.reset();
}

bool PlayerFeatures::EndPageWaitNow() {
  if (state.backlogOpen || state.hidden) return false;
  PollVoices();
  if (settings.skip && (state.skipHeld || state.padSkipHeld)) return true;
  if (state.skipMode) {
    if (settings.skipAll || state.pageReadBefore) return true;
    SetSkipMode(false);
  }
  if (!state.autoMode) return false;
  static constexpr int kSpeedShare[3] = {3, 2, 1};  // halves: slow 3/2, normal 2/2, fast 1/2
  const int64_t delay = (int64_t{settings.autoBaseMs} + int64_t{settings.autoCharMs} * state.pageChars) *
                        kSpeedShare[settings.autoSpeed] / 2;
  const uint32_t waited = engine().platform().NowMs() - state.pageShownMs;
  return waited >= delay && !VoicePlaying();
}

bool PlayerFeatures::Hurry() { return Skipping() && !state.backlogOpen; }

// --- switches and the menu ------------------------------------------------------------

void PlayerFeatures::SetSkipMode(bool on) {
  on = on && settings.skip;
  if (state.skipMode == on) return;
  state.skipMode = on;
  UpdateMenu();
}

void PlayerFeatures::SetAutoMode(bool on) {
  on = on && settings.autoMode;
  if (state.autoMode == on) return;
  state.autoMode = on;
  // The page already waiting counts from now.
  state.pageShownMs = engine().platform().NowMs();
  UpdateMenu();
}

void PlayerFeatures::SetHidden(bool on) {
  on = on && settings.hide;
  if (on) {
    // Text the game writes into the main picture itself is part of the picture: there is
    // no window to leave out. Say so rather than seem to do nothing.
    Engine& e = engine();
    const TextSystem& text = e.text();
    const bool choiceWindow = e.m.waits.current() == wait::kChoice && text.choice.slot != 0;
    if (text.message.slot == 0 && !choiceWindow) {
      ShowNotice("The text is drawn into the picture here: it cannot be hidden");
      return;
    }
  }
  if (state.hidden == on) return;
  state.hidden = on;
  Redraw();
}

void PlayerFeatures::Redraw() { MarkAllDirty(engine()); }

void PlayerFeatures::UpdateMenu() {
  std::vector<PlayerMenuItem> items;
  // Each entry names the key that does the same, where one is free.
  auto key = [&](const std::vector<int>& keys) {
    const int k = FirstFree(keys);
    return k != 0 ? NameOfKey(k) : std::string();
  };
  auto add = [&](const char* label, PlayerCommand c, int arg, bool checkable, bool checked,
                 const std::string& shortcut = std::string()) {
    items.push_back({label, c, arg, checked, checkable, shortcut});
  };
  if (settings.skip) {
    // The switches say what they turn to, so that a record of the run can keep them.
    add("Skip read text", PlayerCommand::SkipMode, state.skipMode ? 0 : 1, true, state.skipMode, key(settings.keySkip));
    add("Skip unread text too", PlayerCommand::SkipAll, -1, true, settings.skipAll);
  }
  if (settings.autoMode) {
    add("Auto mode", PlayerCommand::AutoMode, state.autoMode ? 0 : 1, true, state.autoMode, key(settings.keyAuto));
    add("Auto speed: slow", PlayerCommand::AutoSpeed, 0, true, settings.autoSpeed == 0);
    add("Auto speed: normal", PlayerCommand::AutoSpeed, 1, true, settings.autoSpeed == 1);
    add("Auto speed: fast", PlayerCommand::AutoSpeed, 2, true, settings.autoSpeed == 2);
  }
  if (settings.backlog) add("Backlog", PlayerCommand::Backlog, 1, false, false, key(settings.keyBacklog));
  if (settings.hide) add("Hide the message window", PlayerCommand::Hide, 1, false, false, key(settings.keyHide));
  add("Wheel down turns the page", PlayerCommand::WheelAdvance, -1, true,
      settings.wheelAdvance == PlayerSettings::Wheel::kOn ||
          (settings.wheelAdvance == PlayerSettings::Wheel::kAuto && !GameReadsWheel()));
  engine().platform().SetPlayerMenu(items);
}

void PlayerFeatures::Command(PlayerCommand c, int arg) {
  auto flip = [arg](bool now) { return arg < 0 ? !now : arg != 0; };
  switch (c) {
    case PlayerCommand::SkipMode: SetSkipMode(flip(state.skipMode)); break;
    case PlayerCommand::SkipAll:
      settings.skipAll = flip(settings.skipAll);
      UpdateMenu();
      break;
    case PlayerCommand::AutoMode: SetAutoMode(flip(state.autoMode)); break;
    case PlayerCommand::AutoSpeed:
      settings.autoSpeed = std::clamp(arg, 0, 2);
      UpdateMenu();
      break;
    case PlayerCommand::Backlog:
      if (flip(state.backlogOpen)) OpenBacklog();
      else CloseBacklog();
      break;
    case PlayerCommand::BacklogScroll: ScrollBacklog(arg); break;
    case PlayerCommand::Hide: SetHidden(flip(state.hidden)); break;
    case PlayerCommand::WheelAdvance: {
      const bool now = settings.wheelAdvance == PlayerSettings::Wheel::kOn ||
                       (settings.wheelAdvance == PlayerSettings::Wheel::kAuto && !GameReadsWheel());
      settings.wheelAdvance = flip(now) ? PlayerSettings::Wheel::kOn : PlayerSettings::Wheel::kOff;
      UpdateMenu();
      break;
    }
    default: break;  // the snapshots' commands (quick save and load, page back and forward)
  }
}

// --- input -------------------------------------------------------------------------------

bool PlayerFeatures::GameReadsKey(int code) const {
  if (code >= 0 && code < static_cast<int>(polledUntil_.size()) && polledUntil_[static_cast<size_t>(code)] > passes_)
    return true;
  return gameInputs != nullptr && gameInputs->ReadsKey(code);
}
bool PlayerFeatures::GameReadsWheel() const { return gameInputs != nullptr && gameInputs->ReadsWheel(); }

int PlayerFeatures::FirstFree(const std::vector<int>& keys) const {
  for (int k : keys)
    if (!GameReadsKey(k)) return k;
  return 0;
}

bool PlayerFeatures::Bound(const std::vector<int>& keys, int code) const {
  const int k = FirstFree(keys);
  return k != 0 && k == code;
}

void PlayerFeatures::Tap(int key, bool down) { Send({down ? InputKind::KeyDown : InputKind::KeyUp, key}); }

// A key a feature takes; true when it is taken (it never reaches the game).
bool PlayerFeatures::FeatureKey(const InputEvent& ev) {
  const bool down = ev.kind == InputKind::KeyDown;
  const int k = ev.code;
  if (settings.skip && Bound(settings.keySkipHold, k)) {
    state.skipHeld = down;
    state.skipHeldKey = k;
    return true;
  }
  struct Toggle {
    bool on;
    const std::vector<int>& keys;
    PlayerCommand command;
  };
  const Toggle toggles[] = {{settings.skip, settings.keySkip, PlayerCommand::SkipMode},
                            {settings.autoMode, settings.keyAuto, PlayerCommand::AutoMode},
                            {settings.backlog, settings.keyBacklog, PlayerCommand::Backlog},
                            {settings.hide, settings.keyHide, PlayerCommand::Hide}};
  for (const Toggle& t : toggles) {
    if (!t.on || !Bound(t.keys, k)) continue;
    if (down) Command(t.command, t.command == PlayerCommand::Backlog ? 1 : -1);
    return true;
  }
  return false;
}

void PlayerFeatures::HandleInput(const InputEvent& ev) {
  Engine& e = engine();
  if (ev.kind == InputKind::Player) {
    Command(static_cast<PlayerCommand>(ev.code), ev.x);
    return;
  }
  if (ev.kind == InputKind::Pad) {
    if (settings.gamepad && ev.code >= 0 && ev.code < static_cast<int>(PadButton::Count))
      PadInput(static_cast<PadButton>(ev.code), ev.x != 0);
    return;
  }
  if (state.backlogOpen) {
    BacklogInput(ev);
    return;
  }
  const bool press = ev.kind == InputKind::KeyDown || ev.kind == InputKind::MouseDown || ev.kind == InputKind::Wheel;
  const bool release = ev.kind == InputKind::KeyUp || ev.kind == InputKind::MouseUp;
  // The notice goes at the next input, which goes on as it would.
  if (state.notice && press) ClearNotice();
  if (state.hidden && press) {
    // Any input shows the windows again, and does nothing else.
    SetHidden(false);
    state.eatRelease = ev.kind == InputKind::Wheel ? 0 : ev.code;
    return;
  }
  if (release && state.eatRelease != 0 && ev.code == state.eatRelease) {
    state.eatRelease = 0;
    return;
  }
  if ((ev.kind == InputKind::KeyDown || ev.kind == InputKind::KeyUp) && FeatureKey(ev)) return;
  if (ev.kind == InputKind::MouseDown && ev.code == vk::kMButton && settings.hide && !GameReadsKey(vk::kMButton)) {
    SetHidden(true);
    state.eatRelease = vk::kMButton;
    return;
  }
  if (ev.kind == InputKind::Wheel) {
    const bool gameWheel = GameReadsWheel();
    if (ev.delta > 0 && settings.backlog && !gameWheel) {
      OpenBacklog();
      return;
    }
    const bool advance = settings.wheelAdvance == PlayerSettings::Wheel::kOn ||
                         (settings.wheelAdvance == PlayerSettings::Wheel::kAuto && !gameWheel);
    if (ev.delta < 0 && advance) {
      // A notch toward the player turns a waiting page, as Return does; a game that
      // reads the wheel itself sees it too.
      if (gameWheel) Send(ev);
      if (e.m.waits.current() == wait::kPage) {
        Tap(vk::kReturn, true);
        Tap(vk::kReturn, false);
      }
      return;
    }
  }
  // A click or Return while skip mode runs stops it, and is taken for that.
  if (state.skipMode && ((ev.kind == InputKind::MouseDown && ev.code == vk::kLButton) ||
                         (ev.kind == InputKind::KeyDown && ev.code == vk::kReturn))) {
    SetSkipMode(false);
    state.eatRelease = ev.code;
    return;
  }
  if (ev.kind == InputKind::MouseMove) {
    state.pointerX = ev.x;
    state.pointerY = ev.y;
  }
  Send(ev);
}

void PlayerFeatures::PadInput(PadButton b, bool down) {
  Engine& e = engine();
  const PadAction a = settings.pad[static_cast<size_t>(b)];
  if (state.backlogOpen) {
    if (!down) return;
    if (a == PadAction::Up) ScrollBacklog(1);
    else if (a == PadAction::Down) ScrollBacklog(-1);
    else if (a == PadAction::Cancel || a == PadAction::Backlog) CloseBacklog();
    else if (a == PadAction::Click && !state.backlog.empty()) {
      const size_t newest = state.backlog.size() - 1 - static_cast<size_t>(state.backlogScroll);
      ReplayVoice(newest);
    }
    return;
  }
  if (state.notice && down) ClearNotice();
  if (state.hidden) {
    if (down) SetHidden(false);
    return;
  }
  const bool choice = e.m.waits.current() == wait::kChoice;
  // The pointer starts in the middle of the picture.
  if (state.pointerX < 0) {
    state.pointerX = e.gfx().composedWidth / 2;
    state.pointerY = e.gfx().composedHeight / 2;
  }
  auto click = [&](int button) {
    Send({down ? InputKind::MouseDown : InputKind::MouseUp, button, state.pointerX, state.pointerY});
  };
  switch (a) {
    case PadAction::None: break;
    case PadAction::Click:
      // A choice and a page take Return; elsewhere the game's own buttons take a click.
      if (choice || e.m.waits.current() == wait::kPage) Tap(vk::kReturn, down);
      else click(vk::kLButton);
      break;
    case PadAction::Cancel:
      if (choice) Tap(vk::kEscape, down);
      else click(vk::kRButton);
      break;
    case PadAction::Backlog:
      if (down && settings.backlog) OpenBacklog();
      break;
    case PadAction::Hide:
      if (down) SetHidden(true);
      break;
    case PadAction::Skip: state.padSkipHeld = down; break;
    case PadAction::Menu:
      if (down) e.platform().OpenEngineMenu();
      break;
    case PadAction::MenuBar:
      if (down) e.platform().OpenMenuBar();
      break;
    case PadAction::Up:
    case PadAction::Down:
    case PadAction::Left:
    case PadAction::Right: {
      static constexpr int kArrows[] = {vk::kUp, vk::kDown, vk::kLeft, vk::kRight};
      const int i = static_cast<int>(a) - static_cast<int>(PadAction::Up);
      if (choice) {
        // A choice moves between its items as the arrows move it.
        Tap(kArrows[i], down);
        break;
      }
      static constexpr int kDx[] = {0, 0, -1, 1}, kDy[] = {-1, 1, 0, 0};
      if (down) MovePointer(kDx[i], kDy[i]);
      break;
    }
  }
}

void PlayerFeatures::MovePointer(int dx, int dy) {
  Engine& e = engine();
  const int32_t px = state.pointerX, py = state.pointerY;
  int64_t best = -1;
  int32_t toX = px, toY = py;
  if (gameInputs != nullptr) {
    for (const Rect& r : gameInputs->PressTargets()) {
      const int32_t cx = r.x + r.w / 2, cy = r.y + r.h / 2;
      const int64_t along = int64_t{cx - px} * dx + int64_t{cy - py} * dy;
      const int64_t across = std::abs(int64_t{cx - px} * dy) + std::abs(int64_t{cy - py} * dx);
      if (along <= 0) continue;
      // Straight ahead counts more than off to the side.
      const int64_t cost = along + 2 * across;
      if (best < 0 || cost < best) {
        best = cost;
        toX = cx;
        toY = cy;
      }
    }
  }
  if (best < 0) {
    static constexpr int kStep = 16;
    toX = px + dx * kStep;
    toY = py + dy * kStep;
  }
  state.pointerX = std::clamp(toX, 0, std::max(0, e.gfx().composedWidth - 1));
  state.pointerY = std::clamp(toY, 0, std::max(0, e.gfx().composedHeight - 1));
  int sx = state.pointerX, sy = state.pointerY;
  if (e.platform().ClientToScreen(0, sx, sy)) e.platform().SetCursorPos(sx, sy);
  Send({InputKind::MouseMove, 0, state.pointerX, state.pointerY});
}

// --- the backlog ---------------------------------------------------------------------------

void PlayerFeatures::OpenBacklog() {
  Engine& e = engine();
  if (state.backlogOpen || !settings.backlog) return;
  // The game is held as under a modal box: its passes do nothing, its timer waits.
  if (!e.PushWaitMode(wait::kModalBox)) return;
  state.backlogOpen = true;
  state.backlogScroll = 0;
  RenderBacklog();
}

void PlayerFeatures::CloseBacklog() {
  Engine& e = engine();
  if (!state.backlogOpen) return;
  state.backlogOpen = false;
  backlogPicture_.Release();
  voiceButtons_.clear();
  Redraw();
  if (e.m.waits.current() != wait::kModalBox || !e.PopWaitMode()) return;
  // As after a box: the key or click that closed it does not end the next wait.
  e.m.releaseBits = 0;
  if (e.m.waits.current() != wait::kRelease) e.PushWaitMode(wait::kRelease);
}

void PlayerFeatures::ScrollBacklog(int pages) {
  if (!state.backlogOpen) return;
  const int oldest = std::max<int>(0, static_cast<int>(state.backlog.size()) - 1);
  const int to = state.backlogScroll + pages;
  if (to < 0) {
    CloseBacklog();  // down past the newest page
    return;
  }
  if (to > oldest) {
    state.backlogScroll = oldest;
    if (onPastTop) {
      onPastTop();  // it may close the backlog and put the engine back a page
      if (!state.backlogOpen) return;
    }
  } else {
    state.backlogScroll = to;
  }
  RenderBacklog();
}

void PlayerFeatures::BacklogInput(const InputEvent& ev) {
  switch (ev.kind) {
    case InputKind::Wheel: ScrollBacklog(ev.delta > 0 ? 1 : -1); return;
    case InputKind::KeyDown:
      if (ev.code == vk::kEscape) CloseBacklog();
      else if (ev.code == vk::kPrior || ev.code == vk::kUp) ScrollBacklog(1);
      else if (ev.code == vk::kNext || ev.code == vk::kDown) ScrollBacklog(-1);
      return;
    case InputKind::MouseUp:
      if (ev.code == vk::kRButton) CloseBacklog();
      return;
    case InputKind::MouseDown: {
      if (ev.code != vk::kLButton) return;
      const WinSlot& main = engine().gfx().slots[0];
      const int cw = std::max(1, engine().gfx().composedWidth), ch = std::max(1, engine().gfx().composedHeight);
      const int32_t x = static_cast<int32_t>(int64_t{ev.x} * main.width / cw);
      const int32_t y = static_cast<int32_t>(int64_t{ev.y} * main.height / ch);
      for (const VoiceButton& b : voiceButtons_)
        if (x >= b.rect.x && y >= b.rect.y && x < b.rect.x + b.rect.w && y < b.rect.y + b.rect.h) ReplayVoice(b.page);
      return;
    }
    case InputKind::Menu:
      // The window's close button still reaches the game, which decides; the backlog
      // gives way first. Other commands wait until it is closed.
      if (ev.code == kCloseCommandId) {
        CloseBacklog();
        Send(ev);
      }
      return;
    case InputKind::Resize:
    case InputKind::Activate:
    case InputKind::Deactivate:
    case InputKind::Debug:
      Send(ev);  // the window's own messages, no input of the game's
      return;
    default: return;  // the game sees nothing while the backlog is open
  }
}

void PlayerFeatures::ReplayVoice(size_t page) {
  if (page >= state.backlog.size() || !state.backlog[page].voice) return;
  Mixer* mixer = engine().sound().EnsureMixer();
  if (mixer == nullptr) return;
  if (state.replayVoice != 0) mixer->Stop(state.replayVoice);
  // A copy of its own plays beside the game's channels, which it leaves alone.
  std::shared_ptr<SeekablePcm> again = state.backlog[page].voice->Again();
  if (again) state.replayVoice = mixer->Start(std::move(again), Bus::kWave, false, kUnityGain);
}

namespace {

constexpr uint32_t kKey = 0xFF00FF;  // what the backlog picture leaves to the darkened game
constexpr int kText = 1, kReadText = 2, kShadow = 3, kButton = 4;

// The characters of a page cut into lines no wider than `width`.
std::vector<std::string> WrapLines(GlyphRenderer& r, const TextStyle& st, const std::string& text, int32_t width,
                                   int32_t& lineHeight) {
  std::vector<std::string> lines(1);
  int32_t x = 0;
  lineHeight = 1;
  for (size_t i = 0; i < text.size();) {
    const CharMeasure m = r.MeasureChar(std::string_view(text).substr(i), st);
    const size_t n = static_cast<size_t>(std::max(1, m.bytes));
    lineHeight = std::max(lineHeight, m.h);
    if (x + m.w > width && !lines.back().empty()) {
      lines.emplace_back();
      x = 0;
    }
    lines.back().append(text, i, n);
    x += m.w;
    i += n;
  }
  return lines;
}

}  // namespace

void PlayerFeatures::RenderBacklog() {
  Engine& e = engine();
  voiceButtons_.clear();
  const WinSlot& main = e.gfx().slots[0];
  if (!BlankPicture(backlogPicture_)) return;
  Palette palette{};
  palette[kText] = 0xFFFFFF;
  palette[kReadText] = 0xA8C8E8;
  palette[kShadow] = 0x000000;
  palette[kButton] = 0xF0D060;
  // The game's own message font, in the player's colours.
  GlyphRenderer& r = e.text().renderer();
  TextStyle st;
  st.shadowColour = kShadow;
  st.flags = 2;
  const int32_t margin = std::max(8, main.width / 40);
  CharMeasure probe = r.MeasureChar("\x82\xA0", st);
  const int32_t button = std::max<int32_t>(12, probe.w);
  const int32_t left = margin + button + margin / 2, width = main.width - left - margin;
  int32_t bottom = main.height - margin;
  std::vector<std::string> shown;
  for (int i = static_cast<int>(state.backlog.size()) - 1 - state.backlogScroll; i >= 0 && bottom > margin; --i) {
    const BacklogPage& page = state.backlog[static_cast<size_t>(i)];
    int32_t lineHeight = 1;
    const std::vector<std::string> lines = WrapLines(r, st, page.text, std::max(16, width), lineHeight);
    const int32_t top = bottom - lineHeight * static_cast<int32_t>(lines.size());
    st.colour = page.readBefore ? kReadText : kText;
    for (size_t l = 0; l < lines.size(); ++l)
      r.DrawString(backlogPicture_, palette, lines[l], left, top + lineHeight * static_cast<int32_t>(l), st, false);
    if (page.voice) {
      // The replay button: a triangle beside the page's first line.
      const Rect b{margin, top, button, lineHeight};
      for (int32_t y = 0; y < b.h; ++y) {
        const int32_t half = b.h / 2, reach = (y <= half ? y : b.h - 1 - y) * b.w / std::max(1, half);
        if (b.y + y < 0 || b.y + y >= backlogPicture_.height()) continue;
        uint8_t* row = backlogPicture_.row(b.y + y);
        for (int32_t x = 0; x < std::min(reach, b.w); ++x) {
          row[3 * (b.x + x)] = 0x60;
          row[3 * (b.x + x) + 1] = 0xD0;
          row[3 * (b.x + x) + 2] = 0xF0;
        }
      }
      voiceButtons_.push_back({b, static_cast<size_t>(i)});
    }
    shown.push_back(page.text);
    bottom = top - lineHeight / 2;
  }
  // The text hook reads what the backlog shows, oldest first.
  if (TextSink* sink = e.text().sink)
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) sink->BacklogPage(*it);
  Redraw();
}

bool PlayerFeatures::BlankPicture(Surface& picture) {
  const WinSlot& main = engine().gfx().slots[0];
  if (main.width <= 0 || main.height <= 0 || !picture.Create(main.width, main.height, 24)) return false;
  for (int y = 0; y < picture.height(); ++y) {
    uint8_t* row = picture.row(y);
    for (int x = 0; x < picture.width(); ++x) {
      row[3 * x] = kKey & 0xFF;
      row[3 * x + 1] = (kKey >> 8) & 0xFF;
      row[3 * x + 2] = kKey >> 16;
    }
  }
  return true;
}

void PlayerFeatures::ShowNotice(const std::string& cp932) {
  if (!BlankPicture(noticePicture_)) return;
  Palette palette{};
  palette[kText] = 0xFFFFFF;
  palette[kShadow] = 0x000000;
  GlyphRenderer& r = engine().text().renderer();
  TextStyle st;
  st.colour = kText;
  st.shadowColour = kShadow;
  st.flags = 2;
  int32_t w = 0, h = 1;
  for (size_t i = 0; i < cp932.size();) {
    const CharMeasure m = r.MeasureChar(std::string_view(cp932).substr(i), st);
    w += m.w;
    h = std::max(h, m.h);
    i += static_cast<size_t>(std::max(1, m.bytes));
  }
  // A dark band along the top of the picture, the text in the middle of it.
  const int32_t pad = std::max(4, h / 2);
  const int32_t bandH = std::min(noticePicture_.height(), h + 2 * pad);
  for (int32_t y = 0; y < bandH; ++y) std::fill_n(noticePicture_.row(y), 3 * noticePicture_.width(), uint8_t{0x20});
  r.DrawString(noticePicture_, palette, cp932, std::max(pad, (noticePicture_.width() - w) / 2), pad, st, false);
  state.notice = true;
  Redraw();
}

void PlayerFeatures::ClearNotice() {
  state.notice = false;
  noticePicture_.Release();
  Redraw();
}

bool PlayerFeatures::HidesSlot(int slot) {
  if (!state.hidden || slot == 0) return false;
  Engine& e = engine();
  const TextSystem& text = e.text();
  return slot == text.message.slot || (slot == text.choice.slot && e.m.waits.current() == wait::kChoice);
}

void PlayerFeatures::Paint(uint32_t* pixels, int width, int height, const Rect& region) {
  // The backlog darkens the game where it draws nothing; the notice leaves it as it is.
  const bool darken = state.backlogOpen;
  if (!darken && !state.notice) return;
  const Surface& picture = darken ? backlogPicture_ : noticePicture_;
  const int sw = picture.width(), sh = picture.height();
  for (int32_t y = region.y; y < region.y + region.h; ++y) {
    uint32_t* out = pixels + static_cast<size_t>(y) * width;
    const uint8_t* src = sh > 0 ? picture.row(static_cast<int>(int64_t{y} * sh / std::max(1, height))) : nullptr;
    for (int32_t x = region.x; x < region.x + region.w; ++x) {
      uint32_t c = kKey;
      if (src != nullptr) {
        const uint8_t* p = src + 3 * static_cast<size_t>(int64_t{x} * sw / std::max(1, width));
        c = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
      }
      // The game shows through, darkened, where the backlog draws nothing.
      if (c != kKey) out[x] = c;
      else if (darken) out[x] = (out[x] >> 3) & 0x1F1F1Fu;
    }
  }
}

}  // namespace m32vn
