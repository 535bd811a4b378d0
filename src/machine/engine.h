// One running game. The engine owns every piece of machine state; nothing of it lives in
// globals, so several engines can run side by side (the tests do).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "archive/file_layer.h"
#include "archive/file_library.h"
#include "archive/snapshot_table.h"
#include "machine/call_state.h"
#include "machine/command_state.h"
#include "machine/control_state.h"
#include "graphics/graphics.h"
#include "graphics/effects.h"
#include "machine/machine.h"
#include "machine/opcode_table.h"
#include "platform/platform.h"
#include "shell/configuration.h"
#include "shell/input.h"
#include "system/registry.h"

namespace m32vn {

// The steps that other parts of the engine contribute to each timer pass, in the order
// the pass runs them. An engine without the part keeps the default.
struct DispatchHooks {
  // Enters the registered timer event; false when that failed and stopped the machine.
  std::function<bool(Engine&)> enterTimerEvent;
  // TickService, after the timer event.
  std::function<void(Engine&)> volumeFaderStep, gaugeStep, animationStep, paletteFadeStep;
  // Re-apply the palette after a size or display-mode change.
  std::function<void(Engine&)> refreshDisplay;
  // One step of a timed transition (mode 2: first kind, mode 3: second kind); the step
  // pops the mode when the transition is complete.
  std::function<void(Engine&, int mode)> transitionStep;
  // One step of the message display: 0 done, 1 continue, 2 page full, 3 timed pause.
  std::function<int(Engine&)> textStep;
  std::function<uint32_t(Engine&)> textPauseLength;
  std::function<void(Engine&)> startWaitIcon, stopWaitIcon;
  // The page wait: whether it advances by itself, and what ends it.
  std::function<bool(Engine&)> autoAdvance;
  std::function<void(Engine&)> endPageWait, rearmClickSkip;
  // Media: whether each kind is still playing.
  std::function<bool(Engine&)> videoPlaying, moviePlaying, cdPlaying;
  // One step of a metered copy (modes 12 and 18): 0 done, 1 failed, other continue.
  std::function<int(Engine&, int mode)> copyStep;
  std::function<int64_t(Engine&)> copyResultCell;  // -1: none
};

// Releases that later subsystems add to the shut-down, in the order it runs them
// around the machine's own (archives, timer, images, surfaces, snapshots, cells).
struct ShutdownHooks {
  std::function<void(Engine&)> soundDevice, movie, mixerSettings, menus, decoderLibrary, displayMode;
  // after the archives and the timer:
  std::function<void(Engine&)> pictureReaders, textState, cdAudio, sprites;
  // after the cells:
  std::function<void(Engine&)> mediaDevices, icons, wheelMapping, fonts, debugWindows, directorySearch, inputHooks;
};

// Where a game is and where it may write, for start-up.
struct StartOptions {
  std::filesystem::path gameFolder;    // the program folder; game files are found here
  std::filesystem::path executable;    // whose appended archive opens into slot 7 ("" none)
  std::filesystem::path writableRoot;  // where saves go ("" the game folder)
  std::filesystem::path registryFile;  // the game's registry ("" none kept)
  std::unique_ptr<ImageBuffer> startImage;  // run instead of loading the start script
};

struct TraceSink {
  bool enabled = false;
  std::function<void(const std::string&)> write;
};

class Engine {
 public:
  Engine(Platform& platform, Configuration config);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Platform& platform() { return platform_; }
  const Configuration& config() const { return config_; }

  // Allocates the machine, loads the start script and opens the main window. `gameFolder`
  // is where game files are looked up. A start image given here is run instead of
  // loading the start script (tests, benchmarks, fuzzing). False when start-up failed
  // (already reported).
  bool Start(const std::filesystem::path& gameFolder, std::unique_ptr<ImageBuffer> startImage = nullptr);
  bool Start(StartOptions options);
  // One timer message: what the current wait mode says, or a time slice.
  void TimerPass();
  // The time-driven services. 0 when the machine was stopped during them.
  int TickService();
  // One input message between passes.
  void HandleInput(const InputEvent& ev);
  // Runs the main loop until the machine stops or the platform ends the program.
  void Run();

  bool stopped() const { return stopped_; }
  bool stoppedByError() const { return stoppedByError_; }

  // --- errors and boxes ----------------------------------------------------------
  // Shows text + " (" + start script + ")" with the configuration caption; code page 932.
  BoxResult ReportError(std::string_view textCp932, BoxButtons buttons = BoxButtons::Ok);
  BoxResult ReportNamedError(std::string_view nameCp932, std::string_view textCp932,
                             BoxButtons buttons = BoxButtons::Ok);
  // A fatal script error: the box, then the machine stops. Returns -1 for the handler.
  int Fatal(std::string_view textCp932);
  int FatalUtf8(std::string_view textUtf8);
  void StopMachine();

  // --- wait modes ------------------------------------------------------------------
  // Pushing beyond the stack or popping the bottom entry stops the machine with a
  // message instead of corrupting the stack; they return false then.
  bool PushWaitMode(int mode);
  bool PushWaitModeBelow(int mode);
  bool PopWaitMode();
  bool PopWaitModes(int n);
  void ResetWaitModes() { m.waits.Reset(); }

  // --- files ---------------------------------------------------------------------
  // Loads a whole file: mode 0 unpacks a packed block, 1 decides by content, 2 is raw.
  bool LoadFileImage(std::string_view nameCp932, std::unique_ptr<ImageBuffer>& slot, int mode);
  int32_t loadedImageSize = 0;

  // --- state -----------------------------------------------------------------------
  Machine m;
  CallState calls;
  ControlState control;
  CommandState commands;
  SnapshotTable snapshots;
  Registry registry;
  FileLayer files;
  FileLibrary fileLibrary;  // search, loaded text and metered copy of the file library
  DispatchHooks hooks;
  ShutdownHooks shutdownHooks;
  // Releases everything in the engine's fixed order; run once, by the destructor at the
  // latest.
  void ShutDown();
  TraceSink trace;
  bool displayRefreshPending = false;

  // The window slots (slot 0's surface is the screen), the palette and the display mode;
  // and the input state of the windows.
  Graphics gfx;
  // Copy patterns, pending transitions and the gauge; installs their timer steps.
  EffectState effects{*this};
  InputState input;
  // Shows what changed in the main window since the last call (once per frame).
  void PresentScreen();

  // Opcodes that reached the undefined-instruction handler, with counts.
  std::map<uint16_t, uint64_t> undefinedOpcodes;
  uint64_t instructionsExecuted = 0;

 private:
  void RunModeZero();
  void RunWaitMode(int mode);
  void TraceInstruction(const OpcodeInfo* info);

  Platform& platform_;
  Configuration config_;
  std::array<Handler, 0x1000> dispatch_{};
  bool stopped_ = false;
  bool stoppedByError_ = false;
  bool timerStarted_ = false;
  bool eventEntered_ = false;
  bool skipSliceService_ = false;
  bool shutDown_ = false;
};

// Handlers every engine has: the undefined instruction and the end of a script.
int UndefinedInstruction(Engine& e);

}  // namespace m32vn
