// What every subsystem of the engine is to the machine: a class that owns its state and
// takes part in the timer service, the wider reset and the shut-down at named steps.
//
// The three step lists below are the one place that states the order of those runs
// (the start, OnStart, is one step with no order among the subsystems).
// The engine walks each list from top to bottom; at every step it first does the
// machine's own work for that step (if any), then calls the subsystems. Every step has
// one subsystem that acts on it (a subsystem overrides only the hooks it needs and
// switches on the step; the other steps pass it by), so the order of a pass is the order
// of these lists and never the order the subsystems were attached in.
#pragma once
#include <cstdint>

namespace m32vn {

class Engine;
class StateIO;
struct StartOptions;

// TickService, once per timer pass in every wait mode but 1 and 13.
enum class TickStep : uint8_t {
  TimerEvent,    // machine: the timer-event countdown and entry
  VolumeFader,   // the sound volume fader
  CdAndMidi,     // the CD's and the MIDI tune's rendering, after the fader set their levels
  Gauge,         // the gauge of the screen effects, while running and not paused
  Animation,     // the animation engine
  PaletteFade,   // the palette fade toward cells 1000-1004
  Movies,        // the movies' next frames, over what the pass drew
  DebugWindows,  // the debug windows' view of the pass, last, so it shows all of it
  Count
};

// The wider reset of start-up and of the saved-game restores. The machine reset (SocStack,
// routine registrations, wait modes) is its second step.
enum class ResetStep : uint8_t {
  FrameMetrics,            // frame sizes and the menu bar height
  MachineReset,            // machine
  ScaleBlendTables,        // the Scale and Blend tables
  MessageFlags,            // the message display's flags
  CopyPatterns,            // start-up copy patterns, transition tick counters
  Snapshots,               // release every snapshot slot
  ChoiceEndingKeys,        // the choice's ending-key tables
  ScreenButtons,           // screen buttons disabled, wheel mapping off
  WaitKeys,                // wait-key table, auto-advance, last wait key, last choice input
  ContinuousRun,           // machine: ContinuousRun off
  Animations,              // phase 11, all records stopped, animation disabled
  WaitIcon,                // wait icon off, idle animation none
  KeyEventTable,           // machine: the key event table cleared
  TextDirectionAndCursor,  // vertical text off, ClickIsRelease, cursor mode, icon values
  ShowHiddenCursor,        // a hidden cursor is shown again
  EntryRunCount,           // machine: EntryRunCount 0
  ActivationHandling,      // ActivationHandling := 1
  Count
};

// ShutDown, once, in this order.
enum class ShutdownStep : uint8_t {
  SoundDevice,      // sound channels and the sound device
  Movie,            // the playing movie
  MixerSettings,    // the volumes the engine changed
  Menus,            // menus and screen buttons
  DecoderLibrary,   // the Ogg decoder
  DisplayMode,      // the display mode goes back
  Archives,         // the current file and every archive slot
  Timer,            // machine: the timer
  ScriptImages,     // machine: levels and library slots
  Surfaces,         // every window slot
  PictureReaders,   // the picture readers
  Snapshots,        // every snapshot slot
  TextState,        // the message display
  CdAudio,          // the CD
  Sprites,          // sprite and chip stores
  Cells,            // machine: VarArray
  MediaDevices,     // media devices
  Icons,            // icon data
  WheelMapping,     // the wheel mapping
  Fonts,            // fonts and the glyph mask
  DebugWindows,     // debug windows
  DirectorySearch,  // the open directory search
  InputHooks,       // the keyboard and mouse hooks
  Count
};

class Subsystem {
 public:
  explicit Subsystem(Engine& engine) : engine_(engine) {}
  virtual ~Subsystem() = default;
  Subsystem(const Subsystem&) = delete;
  Subsystem& operator=(const Subsystem&) = delete;

  // A short lower-case name for traces and the shut-down order test.
  virtual const char* name() const = 0;
  // Start-up, before the wider reset: the subsystem takes what it needs of the player's
  // options (folders, files, choices). No subsystem's start reads another's: whatever
  // links them is made when the engine is assembled, so the order of these calls does
  // not matter.
  virtual void OnStart(const StartOptions&) {}
  virtual void OnTick(TickStep) {}
  virtual void OnReset(ResetStep) {}
  virtual void OnShutdown(ShutdownStep) {}
  // The subsystem's state in a snapshot, written and read by the same function
  // (machine/state_io.h); caches and device handles stay out. After every part is read,
  // AfterStateLoad lets devices and views follow the state put back.
  virtual void TransferState(StateIO&) {}
  virtual void AfterStateLoad() {}

 protected:
  Engine& engine() { return engine_; }
  Engine& engine_;
};

}  // namespace m32vn
