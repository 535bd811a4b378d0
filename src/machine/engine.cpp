#include "machine/engine.h"

#include <cstdio>

#include "machine/calls.h"
#include "strings/cp932.h"

namespace m32vn {

Engine::Engine(Platform& platform, Configuration config)
    : files(*this), platform_(platform), config_(std::move(config)) {
  dispatch_.fill(&UndefinedInstruction);
  for (const OpcodeInfo* row : OpcodeTable::Get().all())
    if (row->handler != nullptr) dispatch_[row->opcode] = row->handler;
  // A grey ramp until the palette subsystem sets real colours.
  for (int i = 0; i < 256; ++i) displayPalette[static_cast<size_t>(i)] = (i << 16) | (i << 8) | i;
  InstallCallHooks(*this);
}

Engine::~Engine() {
  if (timerStarted_) platform_.StopTimer();
}

bool Engine::Start(const std::filesystem::path& gameFolder, std::unique_ptr<ImageBuffer> startImage) {
  files.paths().SetRoot(gameFolder);
  m.waits.Reset();
  m.strVars.Reset();
  m.vars.Allocate(config_.Number(kCfgSavedCells), config_.Number(kCfgExtraCells));
  m.vars.WriteDefaults();
  m.scriptFileName = config_[kCfgStartScript];
  WiderReset(*this);

  if (!platform_.OpenMainWindow(config_[kCfgCaption], config_.Number(kCfgScreenWidth),
                                config_.Number(kCfgScreenHeight))) {
    platform_.ShowMessageBox({"m32vn", Sjis("初期化に失敗しました(InitPre)"), BoxButtons::Ok, true});
    return false;
  }

  Level& level0 = m.levels[0];
  level0.Release();
  if (startImage != nullptr) {
    level0.owned = std::move(startImage);
  } else if (!LoadFileImage(m.scriptFileName, level0.owned, 0)) {
    platform_.ShowMessageBox({config_[kCfgCaption], Sjis("初期化に失敗しました(InitNext)"), BoxButtons::Ok, true});
    return false;
  }
  level0.image = level0.owned.get();
  m.EnterLevel(0, 0);
  MachineReset(*this);

  if (!screen.Create(config_.Number(kCfgScreenWidth), config_.Number(kCfgScreenHeight), 8)) {
    platform_.ShowMessageBox({config_[kCfgCaption], Sjis("初期化に失敗しました(InitNext)"), BoxButtons::Ok, true});
    return false;
  }
  while (!platform_.StartTimer(55)) {
    BoxResult r = platform_.ShowMessageBox(
        {config_[kCfgCaption], Sjis("タイマーが使用できません"), BoxButtons::RetryCancel, true});
    if (r != BoxResult::Retry) return false;
  }
  timerStarted_ = true;
  return true;
}

void Engine::Run() {
  std::vector<InputEvent> events;
  while (!stopped_) {
    events.clear();
    bool go = platform_.WaitTick(events);
    for (const InputEvent& ev : events) {
      if (stopped_) break;
      HandleInput(ev);
    }
    if (!go || stopped_) break;
    TimerPass();
    if (screenDirty && !stopped_) PresentScreen();
  }
}

void Engine::PresentScreen() {
  if (screen.empty()) return;
  Frame f;
  f.width = screen.width();
  f.height = screen.height();
  f.bitsPerPixel = screen.bitsPerPixel();
  f.stride = screen.stride();
  f.pixels = screen.data();
  f.palette = displayPalette.data();
  platform_.Present(f);
  screenDirty = false;
}

BoxResult Engine::ReportError(std::string_view text, BoxButtons buttons) {
  return ReportNamedError("", text, buttons);
}

BoxResult Engine::ReportNamedError(std::string_view name, std::string_view text, BoxButtons buttons) {
  std::string message;
  message.reserve(name.size() + text.size() + m.scriptFileName.size() + 3);
  message.append(name).append(text).append(" (").append(m.scriptFileName).append(")");
  // The box is modal: timer passes while it is open must do nothing. A full stack
  // (itself an error being reported) still gets its box.
  bool pushed = m.waits.CanPush();
  if (pushed) m.waits.Push(1);
  BoxResult r = platform_.ShowMessageBox({config_[kCfgCaption], message, buttons, true});
  if (pushed) m.waits.Pop();
  return r;
}

int Engine::Fatal(std::string_view text) {
  ReportError(text);
  stoppedByError_ = true;
  StopMachine();
  return -1;
}

int Engine::FatalUtf8(std::string_view text) { return Fatal(Sjis(text)); }

void Engine::StopMachine() {
  if (stopped_) return;
  stopped_ = true;
  if (timerStarted_) {
    platform_.StopTimer();
    timerStarted_ = false;
  }
  platform_.CloseMainWindow();
}

bool Engine::PushWaitMode(int mode) {
  if (!m.waits.CanPush()) {
    FatalUtf8("WaitMode の stack が overflow しました");
    return false;
  }
  m.waits.Push(mode);
  return true;
}

bool Engine::PushWaitModeBelow(int mode) {
  if (!m.waits.CanPush()) {
    FatalUtf8("WaitMode の stack が overflow しました");
    return false;
  }
  m.waits.PushBelow(mode);
  return true;
}

bool Engine::PopWaitMode() { return PopWaitModes(1); }

bool Engine::PopWaitModes(int n) {
  if (!m.waits.CanPop(n)) {
    FatalUtf8("WaitMode の stack が underflow しました");
    return false;
  }
  m.waits.Pop(n);
  return true;
}

}  // namespace m32vn
