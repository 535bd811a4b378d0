// One running game. The engine owns the machine's own state (images, cells, calls,
// control flow, waits) and holds every other subsystem behind a forward declaration:
// a subsystem is a class of its own folder, attached once when the engine is assembled
// (shell/assembly.h), stepped at the named points of subsystem.h. Nothing of it lives in
// globals, so several engines can run side by side (the tests do).
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/configuration.h"
#include "machine/call_state.h"
#include "machine/control_state.h"
#include "machine/file_names.h"
#include "machine/machine.h"
#include "machine/machine_queries.h"
#include "machine/memory_budget.h"
#include "machine/opcode_table.h"
#include "machine/player_hooks.h"
#include "machine/subsystem.h"
#include "machine/wait_modes.h"
#include "platform/platform.h"

namespace m32vn {

// The subsystems, each in its own folder.
class FileLayer;
struct FileLibrary;
class SnapshotTable;
class Registry;
class SystemServices;
struct Graphics;
struct EffectState;
struct InputState;
class TextSystem;
class Animation;
class Sprites;
class Dialogs;
class Sound;
class Media;
class Movies;
class PlayerFeatures;

struct TraceSink {
  bool enabled = false;
  std::function<void(const std::string&)> write;
  // Where an error box is told about in full (UTF-8, one line): the script, the offset,
  // the instruction and an English sentence. Empty: nowhere.
  std::function<void(const std::string&)> errors;
};

// The subsystems an engine holds. Assembly fills every pointer; each points into a
// subsystem the engine owns.
struct EngineParts {
  FileLayer* files = nullptr;
  FileLibrary* fileLibrary = nullptr;
  SnapshotTable* snapshots = nullptr;
  Registry* registry = nullptr;
  SystemServices* system = nullptr;
  Graphics* gfx = nullptr;
  EffectState* effects = nullptr;
  InputState* input = nullptr;
  TextSystem* text = nullptr;
  Animation* animation = nullptr;
  Sprites* sprites = nullptr;
  Dialogs* dialogs = nullptr;
  Sound* sound = nullptr;
  Media* media = nullptr;
  Movies* movies = nullptr;
  PlayerFeatures* features = nullptr;  // the player features around the game
};

class Engine {
 public:
  // A bare engine: the machine alone. shell/assembly.h's AssembleEngine gives one with
  // every subsystem attached, which is what the program, the tools and the tests run.
  Engine(Platform& platform, Configuration config, const OpcodeTable& opcodes);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Platform& platform() { return platform_; }
  const Configuration& config() const { return config_; }
  // The instructions this engine runs.
  const OpcodeTable& opcodes() const { return opcodes_; }

  // --- subsystems ----------------------------------------------------------------
  // Takes ownership; the subsystem takes part in the steps of subsystem.h.
  Subsystem& Attach(std::unique_ptr<Subsystem> s);
  const std::vector<std::unique_ptr<Subsystem>>& subsystems() const { return subsystems_; }
  // Keeps an object that connects subsystems (an adapter answering one subsystem's
  // interface from another's state) for the engine's lifetime. It takes part in no step.
  template <class T>
  T& Keep(std::unique_ptr<T> glue) {
    T& kept = *glue;
    glue_.push_back(std::shared_ptr<void>(std::move(glue)));
    return kept;
  }
  EngineParts& parts() { return parts_; }
  FileLayer& files() { return *parts_.files; }
  FileLibrary& fileLibrary() { return *parts_.fileLibrary; }
  SnapshotTable& snapshots() { return *parts_.snapshots; }
  Registry& registry() { return *parts_.registry; }
  SystemServices& system() { return *parts_.system; }
  Graphics& gfx() { return *parts_.gfx; }
  EffectState& effects() { return *parts_.effects; }
  InputState& input() { return *parts_.input; }
  TextSystem& text() { return *parts_.text; }
  Animation& animation() { return *parts_.animation; }
  Sprites& sprites() { return *parts_.sprites; }
  Dialogs& dialogs() { return *parts_.dialogs; }
  Sound& sound() { return *parts_.sound; }
  Media& media() { return *parts_.media; }
  Movies& movies() { return *parts_.movies; }
  PlayerFeatures& features() { return *parts_.features; }
  // What the machine asks of the rest (machine_queries.h); the defaults stand in for an
  // absent subsystem.
  MachineQueries& queries() { return *queries_; }
  void SetQueries(MachineQueries* q) { queries_ = q != nullptr ? q : &defaultQueries_; }
  void SetInputHandler(InputHandler* h) { inputHandler_ = h; }
  // What the player features around the game answer (player_hooks.h); the defaults stand
  // in while none is attached.
  PlayerHooks& player() { return *player_; }
  void SetPlayer(PlayerHooks* p) { player_ = p != nullptr ? p : &defaultPlayer_; }
  // The player's features around the game (quick save, rollback): every input message
  // goes to it first, between passes; true takes the message from the game.
  std::function<bool(const InputEvent&)> playerInput;
  // Called by Run between passes, after the platform's wait and before the input it
  // brought: where a quick save is taken, the rollback notes its pages.
  std::function<void()> betweenPasses;

  // --- wait modes ------------------------------------------------------------------
  // The owner that polls `mode` on each pass. The engine owns modes 0, 1, 4, 10, 13, 14;
  // the others belong to the subsystems, and a mode whose subsystem is absent ends at
  // once.
  void SetWaitOwner(int32_t mode, WaitOwner* owner);
  WaitOwner* waitOwner(int32_t mode) const;
  // Pushing beyond the stack or popping the bottom entry stops the machine with a
  // message instead of corrupting the stack; they return false then.
  bool PushWaitMode(int mode);
  bool PushWaitModeBelow(int mode);
  bool PopWaitMode();
  bool PopWaitModes(int n);
  void ResetWaitModes() { m.waits.Reset(); }

  // --- the passes ------------------------------------------------------------------
  // One timer message: what the current wait mode says, or a time slice.
  void TimerPass();
  // The time-driven services. 0 when the machine was stopped during them.
  int TickService();
  // One input message between passes (the input subsystem routes it).
  void HandleInput(const InputEvent& ev);
  // Runs the main loop until the machine stops or the platform ends the program.
  void Run();
  // The wider reset, every step of ResetStep in order.
  void WiderReset();
  // Releases everything in ShutdownStep's order; run once, by the destructor at the latest.
  void ShutDown();
  // Whether the timer runs; start-up starts it, StopMachine and the shut-down stop it.
  void SetTimerStarted(bool on) { timerStarted_ = on; }

  bool stopped() const { return stopped_; }
  bool stoppedByError() const { return stoppedByError_; }

  // --- errors and boxes ----------------------------------------------------------
  // Shows text + " (" + start script + ")" with the configuration caption; code page 932.
  BoxResult ReportError(std::string_view textCp932, BoxButtons buttons = BoxButtons::Ok);
  BoxResult ReportNamedError(std::string_view nameCp932, std::string_view textCp932,
                             BoxButtons buttons = BoxButtons::Ok);
  // The same as an information box without the warning icon (OK only).
  BoxResult ReportPlain(std::string_view textCp932);
  // A fatal script error: the box, then the machine stops. Returns kStopped for the
  // handler.
  Flow Fatal(std::string_view textCp932);
  // The modal-box sequence: while `show` runs the machine is in mode 1, so passes do
  // nothing; afterwards a release wait (mode 13) keeps the closing key or click from also
  // ending the next wait. One release wait covers boxes shown one after another.
  void RunModal(const std::function<void()>& show);
  Flow FatalUtf8(std::string_view textUtf8);
  // Stops the machine on a failure (a refused or cancelled operation): the run counts as
  // ended by an error. EndMachine is an end that is no failure (an end instruction, the
  // main window deleted, the player's quit).
  void StopMachine();
  void EndMachine();
  // The full line trace.errors gets for an error box of that text (code page 932).
  std::string ErrorDetail(std::string_view boxCp932) const;

  // --- files ---------------------------------------------------------------------
  // Loads a whole file: mode 0 unpacks a packed block, 1 decides by content, 2 is raw.
  bool LoadFileImage(std::string_view nameCp932, std::unique_ptr<ImageBuffer>& slot, int mode);
  int32_t loadedImageSize = 0;
  // The last name a kind of file command used (after expansion), for the files debug
  // window. Commands note it as soon as they have the name, so a failing one shows too.
  void NoteFileName(FileRow row, std::string_view nameCp932) { fileNames_.Note(row, nameCp932); }
  const FileNameRecord& fileNames() const { return fileNames_; }
  // The level-0 script's name, as errors quote it and the files window shows it.
  void SetScriptFileName(std::string nameCp932);

  // --- the machine's own state -------------------------------------------------------
  Machine m;
  CallState calls;
  ControlState control;
  TraceSink trace;
  MemoryBudget memory;  // for surfaces and snapshots together
  bool displayRefreshPending = false;

  // Opcodes that reached the undefined-instruction handler, with counts.
  std::map<uint16_t, uint64_t> undefinedOpcodes;
  uint64_t instructionsExecuted = 0;

 private:
  class OwnWaits;
  class AbsentOwner;
  void RunModeZero();
  void RunWaitMode(int mode);
  void TraceInstruction(const OpcodeInfo* info);
  void MachineShutdownStep(ShutdownStep step);
  BoxResult ShowReport(std::string_view name, std::string_view text, BoxButtons buttons, bool warningIcon);
  void InstallOwnWaits();

  Platform& platform_;
  Configuration config_;
  const OpcodeTable& opcodes_;
  // Declared first, so it outlives the subsystems the adapters point at.
  std::vector<std::shared_ptr<void>> glue_;
  std::vector<std::unique_ptr<Subsystem>> subsystems_;
  EngineParts parts_;
  MachineQueries defaultQueries_;
  MachineQueries* queries_ = &defaultQueries_;
  InputHandler* inputHandler_ = nullptr;
  PlayerHooks defaultPlayer_;
  PlayerHooks* player_ = &defaultPlayer_;
  FileNameRecord fileNames_;
  std::unique_ptr<WaitOwner> ownWaits_;
  std::unique_ptr<WaitOwner> absentOwner_;
  std::array<WaitOwner*, wait::kCount> waitOwners_{};
  std::array<Handler, 0x1000> dispatch_{};
  bool stopped_ = false;
  bool stoppedByError_ = false;
  bool timerStarted_ = false;
  bool eventEntered_ = false;
  bool skipSliceService_ = false;
  bool shutDown_ = false;
};

// Handlers every engine has: the undefined instruction and the end of a script.
Flow UndefinedInstruction(Engine& e);
// Counts the instruction being run in undefinedOpcodes when NotBuilt says the engine
// does not build it: the runner's list and `m32vntool check` give one answer.
void NoteIfNotBuilt(Engine& e);

}  // namespace m32vn
