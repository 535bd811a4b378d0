#include "shell/assembly.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "archive/archive.h"
#include "base/cp932.h"
#include "dialogs/dialogs.h"
#include "formats/file_layer.h"
#include "formats/registry.h"
#include "graphics/animation.h"
#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "graphics/sprites.h"
#include "machine/calls.h"
#include "player/player.h"
#include "shell/input.h"
#include "sound/media.h"
#include "sound/movies.h"
#include "sound/sound.h"
#include "strings/string_ops.h"
#include "system/system.h"
#include "text/text_system.h"

namespace m32vn {

namespace {
std::vector<SubcommandRows> LibrarySubcommands() {
  std::vector<SubcommandRows> rows{PictureGraphicsLibRows(), ChoiceIconLibRows(), InputIconLibRows(),
                                   ScriptDialogRows(),       MovieLibRows(),      MenuSubcommandRows(),
                                   FolderDialogRows()};
  for (const SubcommandRows& r : SettingsDialogRows()) rows.push_back(r);
  return rows;
}
}  // namespace

const OpcodeTable& StandardOpcodes() {
  static const OpcodeTable table(OpcodeSources{
      .rows = {MachineCoreOpcodes(), AssignmentOpcodes(), StructuredOpcodes(),   CallOpcodes(),
               CoreCommandOpcodes(), StringOpcodes(),     FileLibraryOpcodes(),  SlotOpcodes(),
               InputOpcodes(),       PictureOpcodes(),    EffectOpcodes(),       LineOpcodes(),
               AnimationOpcodes(),   SpriteOpcodes(),     TextOpcodes(),         MessageOpcodes(),
               ChoiceOpcodes(),      FontOpcodes(),       OsServiceOpcodes(),    SystemStatusOpcodes(),
               MenuOpcodes(),        ModalBoxOpcodes(),   ScreenButtonOpcodes(), DebugWindowOpcodes(),
               SoundOpcodes(),       MediaOpcodes()},
      .subcommands = LibrarySubcommands(),
  });
  return table;
}

// Callers that know only OpcodeTable get the same object that AssembleEngine hands to its engines.
const OpcodeTable& OpcodeTable::Get() { return StandardOpcodes(); }

namespace {

// What every adapter of the assembly is: the engine keeps it (Engine::Keep); it answers
// one subsystem's interface from another's state and takes part in no step.
class Adapter {
 public:
  explicit Adapter(Engine& e) : engine_(e) {}
  virtual ~Adapter() = default;

 protected:
  Engine& engine() { return engine_; }

 private:
  Engine& engine_;
};

// The metered copy's bar, drawn by the effects' plain copy.
class MeterBarByCopy final : public Adapter, public MeterBarPainter {
 public:
  explicit MeterBarByCopy(Engine& e) : Adapter(e) {}
  void DrawMeterBar(const MeterBar& bar, int32_t w) override {
    CopyRect(engine(), 0, -1, false, bar.srcSlot, bar.srcX, bar.srcY, w, bar.height, bar.dstSlot, bar.dstX, bar.dstY,
             true);
  }
};

// The system libraries' settings, kept by the input routing and the message display.
class SystemLinksOfInput final : public Adapter, public SystemLinks {
 public:
  SystemLinksOfInput(Engine& e, InputState& input, TextSystem& text) : Adapter(e), input_(input), text_(text) {}
  int32_t ActiveFlag() override { return input_.activeFlag; }
  void SetActiveFlag(int32_t v) override { input_.activeFlag = v; }
  void SetActivationHandling(int32_t on) override { input_.activationHandling = on; }
  void SetDragTolerance(int32_t dx, int32_t dy) override {
    input_.dragToleranceX = dx;
    input_.dragToleranceY = dy;
  }
  void SetClickSkip(int32_t on) override { text_.message.clickSkip = on; }
  void SetClickSkipDelay(int32_t ms) override { text_.message.clickSkipDelay = ms; }
  void SetWheelEntry(int list, int entry, int32_t message, int32_t first, int32_t second) override {
    input_.wheelMap[static_cast<size_t>(list)][static_cast<size_t>(entry)] = {message, first, second};
  }
  void ClearWheelList(int list) override { input_.wheelMap[static_cast<size_t>(list)] = {}; }
  void SetWheelOn(bool on) override { input_.wheelMapOn = on; }
  bool WheelOn() override { return input_.wheelMapOn; }
  void SetInputHooks(bool on) override { input_.keyboardHook = input_.mouseHook = on; }

 private:
  InputState& input_;
  TextSystem& text_;
};

// Input for the message display, handed to the text subsystem.
class MessageInputOfText final : public Adapter, public MessageInput {
 public:
  MessageInputOfText(Engine& e, TextSystem& text) : Adapter(e), text_(text) {}
  void Click() override { text_.Click(); }
  void KeyUp(int key) override { text_.KeyUp(key); }
  void EndPageWait() override { text_.EndPageWait(); }

 private:
  TextSystem& text_;
};

// Input for a running choice.
class ChoiceInputOfText final : public Adapter, public ChoiceInput, public PointerInput {
 public:
  explicit ChoiceInputOfText(Engine& e) : Adapter(e) {}
  void Press() override { ChoiceLeftDown(engine()); }
  void Release(int button) override { ChoiceButtonUp(engine(), button); }
  bool Key(int key) override { return ChoiceKeyDown(engine(), key); }
  void KeyUp(int key) override { ChoiceKeyUp(engine(), key); }
  void Hover(int slot, int32_t x, int32_t y) override { ChoicePointerMove(engine(), slot, x, y); }
};

// Screen buttons and the version item for the input routing; menu commands and input
// flushes for the dialogs.
class MenuInputOfDialogs final : public Adapter,
                                 public MenuInput,
                                 public PointerInput,
                                 public DebugInput,
                                 public MainWindowLink {
 public:
  MenuInputOfDialogs(Engine& e, Dialogs& d) : Adapter(e), d_(d) {}
  bool ScreenButton(bool press) override { return d_.PressOrRelease(press); }
  void VersionBox() override { d_.ShowVersionBox(); }
  void Hover(int slot, int32_t x, int32_t y) override { d_.Hover(slot, x, y); }
  void Toggle(int letter) override { d_.ToggleDebugWindow(letter); }
  void Action(int action, int window, int32_t row, int32_t column) override {
    d_.DebugWindowAction(action, window, row, column);
  }
  void FlushInput(Engine& e) override { m32vn::FlushInput(e); }
  void PostMenuCommand(Engine& e, int32_t id) override { PostToMainWindow(e, 0x111, id & 0xFFFF, 0); }

 private:
  Dialogs& d_;
};

// The folder dialog's browser sees the drives the game sees, and nothing else.
class GameFoldersOfDrives final : public Adapter, public GameFolders {
 public:
  GameFoldersOfDrives(Engine& e, SystemServices& system) : Adapter(e), system_(system) {}
  std::vector<std::string> Roots() override {
    std::vector<std::string> roots;
    for (char d = 'A'; d <= 'Z'; ++d)
      if (system_.drives.HasDrive(d)) roots.push_back(std::string(1, d) + ":\\");
    return roots;
  }
  bool Subfolders(const std::string& folder, std::vector<std::string>& names) override {
    names.clear();
    auto place = system_.drives.Resolve(folder);
    if (!place) return false;
    const HostPaths& paths = engine().files().paths();
    bool any = false;
    for (const std::filesystem::path& layer : system_.drives.FindAll(paths, *place)) {
      std::error_code ec;
      if (!std::filesystem::is_directory(layer, ec)) continue;
      any = true;
      for (const auto& entry : std::filesystem::directory_iterator(layer, ec)) {
        std::error_code ec2;
        // Links might lead out of the game's world: they are not shown.
        if (entry.is_symlink(ec2) || !entry.is_directory(ec2)) continue;
        const std::string name = Utf8ToCp932(entry.path().filename().string());
        if (name.empty() || Cp932ToUtf8(name) != entry.path().filename().string()) continue;  // no code page 932 name
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return FoldAsciiCase(n) == FoldAsciiCase(name); }))
          names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return FoldAsciiCase(a) < FoldAsciiCase(b); });
    return any;
  }

 private:
  SystemServices& system_;
};

// Focus changes reach the sound's volumes.
class FocusOfSound final : public Adapter, public FocusInput {
 public:
  FocusOfSound(Engine& e, Sound& sound) : Adapter(e), sound_(sound) {}
  void Activated(bool active) override { sound_.Activated(active); }

 private:
  Sound& sound_;
};

// The CD's engine setting and its drive, kept by the system services.
class MediaLinksOfSystem final : public Adapter, public MediaLinks {
 public:
  MediaLinksOfSystem(Engine& e, SystemServices& system) : Adapter(e), system_(system) {}
  bool CloseAndReopenCd() override { return system_.settings[5] != 0; }
  void ShowCdDrive(char letter) override { system_.drives.audioCdLetter = letter; }

 private:
  SystemServices& system_;
};

// The movies' pictures, shown as overlays over the slots' windows: the composer draws
// them after their slot's window, so nothing the window shows is overwritten and the
// picture is gone as soon as the movie is.
class MovieScreenOfGraphics final : public Adapter, public MovieScreen {
 public:
  MovieScreenOfGraphics(Engine& e, Graphics& g) : Adapter(e), g_(g) {}
  bool SlotSize(int slot, int& w, int& h) override { return g_.SlotSurfaceSize(slot, w, h); }
  Surface* PlaceOverlay(int layer, int slot, const Rect& rect, bool fullScreen, int w, int h) override {
    RemoveOverlay(layer);
    ScreenOverlay& o = g_.overlays[static_cast<size_t>(layer)];
    // In the composed screen's own format, so a frame at its own size is copied row by row.
    if (!o.picture.Create(w, h, 32)) return nullptr;
    o.on = true;
    o.slot = slot;
    o.rect = rect;
    o.fullScreen = fullScreen;
    MarkOverlayDirty(engine(), layer);
    return &o.picture;
  }
  void OverlayChanged(int layer) override { MarkOverlayDirty(engine(), layer); }
  void Present() override { PresentScreen(engine()); }
  void RemoveOverlay(int layer) override {
    ScreenOverlay& o = g_.overlays[static_cast<size_t>(layer)];
    if (o.on) MarkOverlayDirty(engine(), layer);
    o = ScreenOverlay{};
  }

 private:
  Graphics& g_;
};

// The active flag and the activation marker for the movies.
class MovieInputOfInput final : public Adapter, public MovieInputLink {
 public:
  MovieInputOfInput(Engine& e, InputState& in) : Adapter(e), in_(in) {}
  int32_t ActiveFlag() override { return in_.activeFlag; }
  void SetActivationMarker(int32_t marker) override { in_.activationMarker = marker; }

 private:
  InputState& in_;
};

// Which keys and buttons the game reads itself, for the player features: theirs give way.
class GameInputsOfInput final : public Subsystem, public GameInputs {
 public:
  GameInputsOfInput(Engine& e, InputState& in, TextSystem& text) : Subsystem(e), in_(in), text_(text) {}
  const char* name() const override { return "game inputs"; }
  bool ReadsKey(int code) override {
    if (code < 0 || code >= 256) return false;
    const Engine& e = engine_;
    const auto i = static_cast<size_t>(code);
    if (e.calls.events[static_cast<size_t>(EventKind::Key)].kind != 0 && e.calls.keyEventTable[i] != 0) return true;
    if (in_.waitKeyTable[i] == 1) return true;
    // The any-input and click waits take whatever comes.
    const int mode = e.m.waits.current();
    if (mode == wait::kAnyInput || mode == wait::kVideoOrClick || mode == wait::kMovieOrClick) return true;
    return mode == wait::kChoice && text_.choice.endingEnabled[i];
  }
  bool ReadsWheel() override { return in_.wheelMapOn; }
  std::vector<Rect> PressTargets() override {
    std::vector<Rect> out;
    Engine& e = engine();
    const Dialogs& d = e.dialogs();
    if (!d.anyButtonEnabled) return out;
    const Graphics& g = e.gfx();
    for (const ScreenButton& b : d.buttons) {
      if (b.enabled() == 0 || b.inert() || b.slot() < 0 || b.slot() >= kSlotCount) continue;
      const WinSlot& s = g.slots[static_cast<size_t>(b.slot())];
      if (!s.shown()) continue;
      // Surface pixels to the main window's, as the pointer's are.
      auto wx = [&](int64_t v) { return static_cast<int32_t>(v * g.scaleX.percent / 100); };
      auto wy = [&](int64_t v) { return static_cast<int32_t>(v * g.scaleY.percent / 100); };
      out.push_back({s.clientX + wx(b.x()), s.clientY + wy(b.y()), wx(b.width()), wy(b.height())});
    }
    return out;
  }

 private:
  InputState& in_;
  TextSystem& text_;
};

// Whether a configuration line is set: not empty, and not starting with a control byte.
bool Set(const std::string& value) { return !value.empty() && static_cast<unsigned char>(value[0]) >= 0x20; }

template <class T, class... Args>
T& Add(Engine& e, Args&... args) {
  if constexpr (std::is_base_of_v<Adapter, T>) return e.Keep(std::make_unique<T>(e, args...));
  else return static_cast<T&>(e.Attach(std::make_unique<T>(e, args...)));
}

}  // namespace

std::unique_ptr<Engine> AssembleEngine(Platform& platform, Configuration config) {
  auto engine = std::make_unique<Engine>(platform, std::move(config), StandardOpcodes());
  Engine& e = *engine;
  EngineParts& p = e.parts();

  SystemServices& system = Add<SystemServices>(e);
  p.registry = &system.registry;
  p.system = &system;

  Archive& archive = Add<Archive>(e);
  p.files = &archive.files;
  system.drives.overlay = &archive.files.overlay;
  // The disc folder the player chose is kept where the configuration says, as the game's
  // own name of it (the disc's root, without its backslash), never the host's: a later
  // start reads it back as a path of the drives.
  archive.keepDiscFolder = [&e, &system](const std::filesystem::path&) {
    const std::string& line = e.config()[kCfgDiscRegistry];
    if (!Set(line)) return;
    auto loc = SplitRegPath(line);
    if (!loc) return;
    std::string text{system.drives.discLetter, ':'};
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    e.registry().Set(loc->root, loc->key, loc->value, {Registry::kString, std::move(bytes)});
  };
  p.fileLibrary = &archive.library;
  p.snapshots = &archive.snapshots;
  e.SetWaitOwner(wait::kMeterCopy, &archive);
  e.SetWaitOwner(wait::kMeterCopyMember, &archive);

  Graphics& gfx = Add<Graphics>(e);
  p.gfx = &gfx;
  e.SetQueries(&gfx);
  e.memory.AddHolder([&gfx] { return SurfaceBytes(gfx); });
  e.memory.AddHolder([&snapshots = archive.snapshots] { return snapshots.bytesInUse(); });

  EffectState& effects = Add<EffectState>(e);
  p.effects = &effects;
  e.SetWaitOwner(wait::kFillTransition, &effects);
  e.SetWaitOwner(wait::kCopyTransition, &effects);
  archive.library.painter = &Add<MeterBarByCopy>(e);

  Sprites& sprites = Add<Sprites>(e);
  p.sprites = &sprites;
  e.memory.AddHolder([&sprites] {
    return uint64_t(sprites.sprites.capacity()) + uint64_t(sprites.chips.capacity()) +
           uint64_t(sprites.icons.capacity());
  });
  p.animation = &Add<Animation>(e);
  p.sound = &Add<Sound>(e);
  e.memory.AddHolder([&sound = *p.sound] { return sound.bytesHeld(); });
  Media& media = Add<Media>(e);
  p.media = &media;
  e.SetWaitOwner(wait::kCd, &media);
  media.links = &Add<MediaLinksOfSystem>(e, system);
  p.sound->onTargetStop = [&media](VolumeTargetId id) {
    media.TargetStopped(id == VolumeTargetId::kMain || id == VolumeTargetId::kCd,
                        id == VolumeTargetId::kMain || id == VolumeTargetId::kMidi);
  };
  TextSystem& text = Add<TextSystem>(e);
  p.text = &text;
  e.SetWaitOwner(wait::kMessage, &text);
  e.SetWaitOwner(wait::kPage, &text);
  e.SetWaitOwner(wait::kChoice, &text);

  InputState& input = Add<InputState>(e);
  p.input = &input;
  e.SetInputHandler(&input);
  e.SetWaitOwner(wait::kAnyInput, &input);
  input.message = &Add<MessageInputOfText>(e, text);
  input.focus = &Add<FocusOfSound>(e, *p.sound);
  auto& choice = Add<ChoiceInputOfText>(e);
  input.choice = &choice;
  input.pointer.push_back(&choice);
  system.links = &Add<SystemLinksOfInput>(e, input, text);

  Movies& movies = Add<Movies>(e, *p.sound);
  p.movies = &movies;
  movies.screen = &Add<MovieScreenOfGraphics>(e, gfx);
  movies.input = &Add<MovieInputOfInput>(e, input);
  for (int mode : {wait::kVideoOrClick, wait::kVideo, wait::kMovieOrClick, wait::kMovie}) e.SetWaitOwner(mode, &movies);

  Dialogs& dialogs = Add<Dialogs>(e);
  p.dialogs = &dialogs;
  auto& menuInput = Add<MenuInputOfDialogs>(e, dialogs);
  input.menu = &menuInput;
  input.pointer.push_back(&menuInput);
  input.debug = &menuInput;
  dialogs.link = &menuInput;
  dialogs.folders = &Add<GameFoldersOfDrives>(e, system);

  // The player features sit around the game: input reaches the game through them.
  PlayerFeatures& features = Add<PlayerFeatures>(e, static_cast<InputHandler&>(input));
  p.features = &features;
  e.SetInputHandler(&features);
  e.SetPlayer(&features);
  gfx.cover = &features;
  features.gameInputs = &Add<GameInputsOfInput>(e, input, text);
  return engine;
}

// The remaining options stay empty: no registry is kept, no separate writable folder is set, and
// with the archive mode "DEBUG" no archive is opened, since no executable is named.
bool StartEngine(Engine& e, const std::filesystem::path& gameFolder, std::unique_ptr<ImageBuffer> startImage) {
  StartOptions o;
  o.gameFolder = gameFolder;
  o.startImage = std::move(startImage);
  return StartEngine(e, std::move(o));
}

namespace {

// The text of a registry value up to its first NUL.
std::string RegistryText(const Registry::Value& v) {
  std::string text(v.bytes.begin(), v.bytes.end());
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Whether a code page 932 text ends with a backslash character (not a trail byte).
bool EndsWithBackslash(std::string_view s) {
  bool last = false;
  for (size_t i = 0; i < s.size(); ++i) {
    last = s[i] == '\\';
    if (IsLeadByte(static_cast<uint8_t>(s[i])) && i + 1 < s.size()) ++i;
  }
  return last;
}

// A folder a game stored in its registry is a path of its own drives, never a host
// folder: scripts write the registry, and only the player names host folders. The
// host folder behind it, or `otherwise` when the drives have no such folder.
std::filesystem::path FolderFromRegistry(Engine& e, const std::string& textCp932,
                                         const std::filesystem::path& otherwise) {
  const DriveLayout& drives = e.system().drives;
  auto place = drives.Resolve(textCp932);
  if (!place) return otherwise;
  auto host = drives.Find(e.files().paths(), *place);
  std::error_code ec;
  return host && std::filesystem::is_directory(*host, ec) ? *host : otherwise;
}

}  // namespace

bool StartEngine(Engine& e, StartOptions o) {
  const Configuration& config = e.config();
  Platform& platform = e.platform();
  const std::string& caption = config[kCfgCaption];
  auto failed = [&](const char* textUtf8) {
    platform.ShowMessageBox({caption, Sjis(textUtf8), BoxButtons::Ok, true});
    return false;
  };
  FileLayer& files = e.files();
  SystemServices& system = e.system();
  for (const auto& s : e.subsystems()) s->OnStart(o);

  // What reading the configuration sets up.
  Machine& m = e.m;
  m.waits.Reset();
  m.strVars.Reset();
  e.SetScriptFileName(config[kCfgStartScript]);
  e.WiderReset();

  // A cell count beyond what a cell number can name would leave cells no script can
  // reach and sizes that do not fit their fields: such a game is refused before it runs.
  const int64_t savedCells = config.WideNumber(kCfgSavedCells), extraCells = config.WideNumber(kCfgExtraCells);
  if (!VarArray::Fits(savedCells, extraCells)) {
    failed("変数の数が多すぎます(設定の 4 行目と 5 行目)");
    return failed("初期化に失敗しました(InitNext)");
  }

  // No surface is larger than its sides allow: a larger screen would fail only after
  // the platform had given its window the memory.
  if (config.Number(kCfgScreenWidth) > kMaxSurfaceSide || config.Number(kCfgScreenHeight) > kMaxSurfaceSide ||
      !platform.OpenMainWindow(caption, config.Number(kCfgScreenWidth), config.Number(kCfgScreenHeight)))
    return failed("初期化に失敗しました(InitNext)");

  // The machine proper, in the order the engine has always started it.
  while (!m.vars.Allocate(savedCells, extraCells)) {
    if (platform.ShowMessageBox({caption, Sjis("メモリーが確保できません"), BoxButtons::RetryCancel, true}) !=
        BoxResult::Retry)
      return failed("初期化に失敗しました(InitNext)");
  }
  m.vars.WriteDefaults();
  // The disc is the player's folder when one was named, else the game folder.
  system.drives.discFolder = o.discFolder;
  for (int line : {kCfgInstallRegistry, kCfgDiscRegistry}) {
    if (!Set(config[line])) continue;
    auto loc = SplitRegPath(config[line]);
    if (!loc) continue;
    auto v = e.registry().Get(loc->root, loc->key, loc->value);
    if (!v) continue;
    std::string text = RegistryText(*v);
    if (line == kCfgInstallRegistry) {
      // The install folder is the root of C:, which is the game folder; names are made
      // by appending to it, so it ends with a backslash.
      if (!text.empty() && !EndsWithBackslash(text)) text.push_back('\\');
      system.drives.installFolderCp932 = text;
      files.installNameCp932 = text;
      files.installFolder = o.gameFolder;
    } else {
      files.discFolder = FolderFromRegistry(e, text, o.discFolder.empty() ? o.gameFolder : o.discFolder);
    }
  }
  if (!o.discFolder.empty()) files.discFolder = o.discFolder;
  if (files.discFolder != o.gameFolder) system.drives.discFolder = files.discFolder;
  std::string mode = Set(config[kCfgArchiveMode]) ? config[kCfgArchiveMode] : "";
  std::string dir = Set(config[kCfgArchiveDirectory]) ? config[kCfgArchiveDirectory] : "";
  std::string tags = Set(config[kCfgArchiveTags]) ? config[kCfgArchiveTags] : "";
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
  } else if (!e.LoadFileImage(m.scriptFileName, level0.owned, 0)) {
    return failed("初期化に失敗しました(InitNext)");
  }
  level0.image = level0.owned.get();
  level0.name = m.scriptFileName;
  m.EnterLevel(0, 0);
  MachineReset(e);

  if (!StartDisplay(e, config.Number(kCfgScreenWidth), config.Number(kCfgScreenHeight)))
    return failed("初期化に失敗しました(InitNext)");
  while (!platform.StartTimer(55)) {
    BoxResult r = platform.ShowMessageBox({caption, Sjis("タイマーが使用できません"), BoxButtons::RetryCancel, true});
    if (r != BoxResult::Retry) return failed("初期化に失敗しました(InitNext)");
  }
  e.SetTimerStarted(true);
  return true;
}

}  // namespace m32vn
