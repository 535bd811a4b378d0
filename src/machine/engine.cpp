#include "machine/engine.h"

#include <cstdio>
#include <cstring>

#include "machine/calls.h"
#include "strings/cp932.h"

namespace m32vn {

Engine::Engine(Platform& platform, Configuration config)
    : files(*this), platform_(platform), config_(std::move(config)) {
  dispatch_.fill(&UndefinedInstruction);
  for (const OpcodeInfo* row : OpcodeTable::Get().all())
    if (row->handler != nullptr) dispatch_[row->opcode] = row->handler;
  InstallCallHooks(*this);
  InstallGraphics(*this);
  InstallInput(*this);
}

Engine::~Engine() { ShutDown(); }

void Engine::ShutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  auto step = [this](const std::function<void(Engine&)>& hook) {
    if (hook) hook(*this);
  };
  const ShutdownHooks& h = shutdownHooks;
  step(h.soundDevice);
  step(h.movie);
  step(h.mixerSettings);
  step(h.menus);
  step(h.decoderLibrary);
  step(h.displayMode);
  files.CloseOpenFile();
  files.ClosePKVAll();
  if (timerStarted_) platform_.StopTimer();
  timerStarted_ = false;
  // The single-instance lock belongs to the program and is released after the engine.
  for (Level& level : m.levels) level.Release();
  for (auto& lib : calls.librarySlots) lib.reset();
  ReleaseSlots(*this);
  step(h.pictureReaders);
  snapshots.ReleaseAll();
  step(h.textState);
  step(h.cdAudio);
  step(h.sprites);
  m.vars.Release();
  step(h.mediaDevices);
  step(h.icons);
  step(h.wheelMapping);
  step(h.fonts);
  step(h.debugWindows);
  step(h.directorySearch);
  step(h.inputHooks);
}

bool Engine::Start(const std::filesystem::path& gameFolder, std::unique_ptr<ImageBuffer> startImage) {
  StartOptions o;
  o.gameFolder = gameFolder;
  o.startImage = std::move(startImage);
  return Start(std::move(o));
}

namespace {

// A folder a game stored in its registry. On this host an existing host folder is taken
// as it is; a Windows path means the game folder, where the game's files now live.
std::filesystem::path FolderFromRegistry(const Registry::Value& v, const std::filesystem::path& gameFolder) {
  std::string text(v.bytes.begin(), v.bytes.end());
  text.resize(std::strlen(text.c_str()));
  std::error_code ec;
  std::filesystem::path host(Cp932ToUtf8(text));
  if (host.is_absolute() && std::filesystem::is_directory(host, ec)) return host;
  return gameFolder;
}

bool Set(const std::string& value) { return !value.empty() && static_cast<unsigned char>(value[0]) >= 0x20; }

}  // namespace

bool Engine::Start(StartOptions o) {
  const std::string& caption = config_[kCfgCaption];
  auto failed = [&](const char* textUtf8) {
    platform_.ShowMessageBox({caption, Sjis(textUtf8), BoxButtons::Ok, true});
    return false;
  };
  files.paths().SetRoot(o.gameFolder);
  files.programFolder = o.gameFolder;
  files.writableRoot = o.writableRoot;
  files.executablePath = o.executable;
  if (!o.registryFile.empty()) registry = Registry(o.registryFile);
  // The disc prompt. Until the settings dialogs give it its real look it is a box: Retry
  // looks in the game folder (where a copied disc's files live on this host), Cancel
  // gives up.
  files.pathPromptDialog = [this, folder = o.gameFolder](const PathPromptRequest& r)
      -> std::optional<std::filesystem::path> {
    BoxResult b = platform_.ShowMessageBox({r.captionCp932, r.textCp932, BoxButtons::RetryCancel, true});
    if (b != BoxResult::Retry) return std::nullopt;
    return folder;
  };
  files.storeDiscFolder = [this](const std::filesystem::path& p) {
    if (!Set(config_[kCfgDiscRegistry])) return;
    auto loc = SplitRegPath(config_[kCfgDiscRegistry]);
    if (!loc) return;
    std::string text = Utf8ToCp932(p.string());
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    registry.Set(loc->root, loc->key, loc->value, {Registry::kString, std::move(bytes)});
  };

  // What reading the configuration sets up.
  m.waits.Reset();
  m.strVars.Reset();
  m.scriptFileName = config_[kCfgStartScript];
  WiderReset(*this);

  if (!platform_.OpenMainWindow(caption, config_.Number(kCfgScreenWidth), config_.Number(kCfgScreenHeight)))
    return failed("初期化に失敗しました(InitNext)");

  // The machine proper, in the order the engine has always started it.
  m.vars.Allocate(config_.Number(kCfgSavedCells), config_.Number(kCfgExtraCells));
  m.vars.WriteDefaults();
  for (int line : {kCfgInstallRegistry, kCfgDiscRegistry}) {
    if (!Set(config_[line])) continue;
    auto loc = SplitRegPath(config_[line]);
    if (!loc) continue;
    if (auto v = registry.Get(loc->root, loc->key, loc->value)) {
      (line == kCfgInstallRegistry ? files.installFolder : files.discFolder) = FolderFromRegistry(*v, o.gameFolder);
    }
  }
  std::string mode = Set(config_[kCfgArchiveMode]) ? config_[kCfgArchiveMode] : "";
  std::string dir = Set(config_[kCfgArchiveDirectory]) ? config_[kCfgArchiveDirectory] : "";
  std::string tags = Set(config_[kCfgArchiveTags]) ? config_[kCfgArchiveTags] : "";
  std::string folded = FoldAsciiCase(mode);
  if (folded == "debug") {
    if (!o.executable.empty()) files.InitPKVExe(o.executable);
  } else if (folded == "exe") {
    if (o.executable.empty() || !files.InitPKVExe(o.executable)) {
      failed("ファイルが壊れています。ファイルを確認してください。(InitPKVExe)");
      return failed("初期化に失敗しました(InitNext)");
    }
  } else if (!mode.empty() && !dir.empty()) {
    std::optional<std::string_view> tagFile;
    if (!tags.empty()) tagFile = tags;
    if (!files.OpenPKVMulti(7, mode, dir, tagFile, false)) return failed("初期化に失敗しました(InitNext)");
  }

  Level& level0 = m.levels[0];
  level0.Release();
  if (o.startImage != nullptr) {
    level0.owned = std::move(o.startImage);
  } else if (!LoadFileImage(m.scriptFileName, level0.owned, 0)) {
    return failed("初期化に失敗しました(InitNext)");
  }
  level0.image = level0.owned.get();
  m.EnterLevel(0, 0);
  MachineReset(*this);

  if (!StartDisplay(*this, config_.Number(kCfgScreenWidth), config_.Number(kCfgScreenHeight)))
    return failed("初期化に失敗しました(InitNext)");
  while (!platform_.StartTimer(55)) {
    BoxResult r = platform_.ShowMessageBox({caption, Sjis("タイマーが使用できません"), BoxButtons::RetryCancel, true});
    if (r != BoxResult::Retry) return failed("初期化に失敗しました(InitNext)");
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
    // The last picture is shown too, also when the pass stopped the machine.
    PresentScreen();
  }
}

void Engine::PresentScreen() {
  Frame f = ComposeScreen(*this, false);
  if (f.width == 0 || f.dirtyWidth == 0) return;
  platform_.Present(f);
  ++gfx.presentCount;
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
