/*
 * Builds the engine's opcode and wait-owner tables, drives the main loop, and carries out resets,
 * shutdown, error boxes and changes to the wait stack. The constructor fills both tables with
 * fallbacks, which handler rows, InstallOwnWaits and SetWaitOwner then replace. Run passes a
 * tick's input to HandleInput before TimerPass acts on the current mode in m.waits. Wait-stack
 * errors go through FatalUtf8 to StopMachine, and the stopped_ flag set there ends Run.
 */
#include "machine/engine.h"

#include <cstdio>
#include <cstring>

#include "base/cp932.h"
#include "machine/calls.h"
#include "machine/error_report.h"

namespace m32vn {

namespace wait {
const char* Name(int32_t mode) {
  // Indexed by mode number, so the order must match the wait constants: 4 gives "timed wait",
  // while -1 or kCount gives "none".
  static constexpr const char* kNames[] = {"run",
                                           "modal box",
                                           "fill transition",
                                           "copy transition",
                                           "timed wait",
                                           "message display",
                                           "page wait",
                                           "any input",
                                           "video or click",
                                           "choice",
                                           "wait until a time",
                                           "cd",
                                           "metered copy",
                                           "release after a box",
                                           "release",
                                           "video",
                                           "movie or click",
                                           "movie",
                                           "metered member copy"};
  return mode >= 0 && mode < kCount ? kNames[mode] : "none";
}
}  // namespace wait

// The owner of a wait whose subsystem this engine was assembled without (a test's bare
// machine): the wait ends at its first serviced pass, so the script goes on.
class Engine::AbsentOwner final : public WaitOwner {
 public:
  explicit AbsentOwner(Engine& e) : e_(e) {}
  void PollWait(int32_t, WaitPass& pass) override {
    // Service returns false when the machine stopped or a timer event was entered; the mode then
    // stays for a later pass.
    if (pass.Service()) e_.PopWaitMode();
  }

 private:
  Engine& e_;
};

Engine::Engine(Platform& platform, Configuration config, const OpcodeTable& opcodes)
    : platform_(platform),
      config_(std::move(config)),
      opcodes_(opcodes),
      absentOwner_(std::make_unique<AbsentOwner>(*this)) {
  // RunModeZero calls through this table without a null check, so rows that have no handler must
  // keep UndefinedInstruction.
  dispatch_.fill(&UndefinedInstruction);
  for (const OpcodeInfo* row : opcodes_.all())
    if (row->handler != nullptr) dispatch_[row->opcode] = row->handler;
  // Must run before InstallOwnWaits, or the fallback would overwrite the engine's own modes.
  for (int mode = 0; mode < wait::kCount; ++mode) waitOwners_[mode] = absentOwner_.get();
  InstallOwnWaits();
}

Engine::~Engine() { ShutDown(); }

Subsystem& Engine::Attach(std::unique_ptr<Subsystem> s) {
  // Attach order is also the order in which subsystems get each tick, reset and shutdown step. The
  // returned reference outlives growth of the vector, since only the pointers move.
  subsystems_.push_back(std::move(s));
  return *subsystems_.back();
}

void Engine::SetWaitOwner(int32_t mode, WaitOwner* owner) {
  if (mode < 0 || mode >= wait::kCount) return;
  // Null brings back the absent owner, even for a mode that OwnWaits held, so a slot is never null
  // after construction. The pointer is borrowed.
  waitOwners_[mode] = owner != nullptr ? owner : absentOwner_.get();
}

WaitOwner* Engine::waitOwner(int32_t mode) const {
  return mode >= 0 && mode < wait::kCount ? waitOwners_[mode] : nullptr;
}

void Engine::WiderReset() {
  for (int i = 0; i < static_cast<int>(ResetStep::Count); ++i) {
    const auto step = static_cast<ResetStep>(i);
    switch (step) {
      case ResetStep::MachineReset: MachineReset(*this); break;
      case ResetStep::ContinuousRun: m.continuousRun = false; break;
      case ResetStep::KeyEventTable: calls.keyEventTable.fill(0); break;
      case ResetStep::EntryRunCount: m.entryRunCount = 0; break;
      default: break;
    }
    // Runs for steps the switch ignores too, and after the engine's own action for the same step.
    for (auto& s : subsystems_) s->OnReset(step);
  }
}

void Engine::MachineShutdownStep(ShutdownStep step) {
  switch (step) {
    case ShutdownStep::Timer:
      // EndMachine may have stopped the timer already; the flag keeps StopTimer from being called
      // twice.
      if (timerStarted_) platform_.StopTimer();
      timerStarted_ = false;
      break;
    case ShutdownStep::ScriptImages:
      // The single-instance lock belongs to the program and is released after the engine.
      for (Level& level : m.levels) level.Release();
      for (auto& lib : calls.librarySlots) lib.reset();
      break;
    case ShutdownStep::Cells: m.vars.Release(); break;
    default: break;
  }
}

void Engine::ShutDown() {
  if (shutDown_) return;
  // Set before the steps, so the destructor after an explicit call, or a call made from within a
  // step, does nothing.
  shutDown_ = true;
  for (int i = 0; i < static_cast<int>(ShutdownStep::Count); ++i) {
    const auto step = static_cast<ShutdownStep>(i);
    MachineShutdownStep(step);
    for (auto& s : subsystems_) s->OnShutdown(step);
  }
}

void Engine::Run() {
  std::vector<InputEvent> events;
  while (!stopped_) {
    events.clear();
    bool go = platform_.WaitTick(events);
    if (betweenPasses && !stopped_) betweenPasses();
    for (const InputEvent& ev : events) {
      if (stopped_) break;
      HandleInput(ev);
    }
    if (inputHandler_ != nullptr && !stopped_) inputHandler_->DeliverPosted();
    // The go result is tested only here, so input that came with the last tick is still handled,
    // but no further pass runs.
    if (!go || stopped_) break;
    TimerPass();
    // The last picture is shown too, also when the pass stopped the machine.
    queries().Present();
  }
}

BoxResult Engine::ReportError(std::string_view text, BoxButtons buttons) { return ReportNamedError("", text, buttons); }

BoxResult Engine::ReportNamedError(std::string_view name, std::string_view text, BoxButtons buttons) {
  return ShowReport(name, text, buttons, true);
}

void Engine::SetScriptFileName(std::string nameCp932) {
  // Noted before the move below, which may leave nameCp932 empty.
  NoteFileName(FileRow::kScript, nameCp932);
  m.scriptFileName = std::move(nameCp932);
}

BoxResult Engine::ReportPlain(std::string_view text) { return ShowReport("", text, BoxButtons::Ok, false); }

BoxResult Engine::ShowReport(std::string_view name, std::string_view text, BoxButtons buttons, bool warningIcon) {
  std::string message;
  // The 3 covers " (" and ")": an 11-byte text with a 5-byte script name gives 19 bytes.
  message.reserve(name.size() + text.size() + m.scriptFileName.size() + 3);
  message.append(name).append(text).append(" (").append(m.scriptFileName).append(")");
  // The box is modal: timer passes while it is open must do nothing. A full stack
  // (itself an error being reported) still gets its box.
  player().BoxShown();
  // Pushes on m.waits directly, because PushWaitMode on a full stack reports through FatalUtf8 and
  // would come back here without end. The pop must match the push, or it would remove another
  // wait.
  bool pushed = m.waits.CanPush();
  if (pushed) m.waits.Push(wait::kModalBox);
  BoxResult r = platform_.ShowMessageBox({config_[kCfgCaption], message, buttons, warningIcon});
  if (pushed) m.waits.Pop();
  if (warningIcon && trace.errors) trace.errors(ErrorDetail(message));
  return r;
}

std::string Engine::ErrorDetail(std::string_view boxCp932) const {
  const std::string box = Cp932ToUtf8(boxCp932);
  // Above level 0 the name is the last one noted in the kGosubText row.
  const std::string script = Cp932ToUtf8(m.currentLevel == 0 ? std::string_view(m.scriptFileName)
                                                             : std::string_view(fileNames_[FileRow::kGosubText]));
  std::string instruction;
  if (const OpcodeInfo* row = opcodes().Find(m.currentOpcode)) {
    instruction = row->name;
    // Skips the 2-byte opcode and 2-byte length to the sub-command number, which is read only if
    // it lies inside both the image and the instruction.
    const uint32_t at = m.instructionStart + 4;
    if (!row->subcommands.empty() && at < m.imageSize() && m.currentLength > 4)
      if (const SubcommandInfo* sub = OpcodeTable::FindSub(*row, m.base()[at]); sub != nullptr && sub->name != nullptr)
        instruction += std::string(" ") + sub->name;
  }
  char where[96];
  std::snprintf(where, sizeof where, " (level %d) at offset 0x%X, instruction 0x%03X", m.currentLevel,
                static_cast<unsigned>(m.instructionStart), static_cast<unsigned>(m.currentOpcode));
  return "error in " + script + where + (instruction.empty() ? "" : " " + instruction) + ": " + EnglishReason(box) +
         " [box: " + box + "]";
}

Flow Engine::Fatal(std::string_view text) {
  ReportError(text);
  StopMachine();
  return Flow::kStopped;
}

void Engine::RunModal(const std::function<void()>& show) {
  if (!PushWaitMode(wait::kModalBox)) return;
  player().BoxShown();
  show();
  if (!PopWaitMode()) return;
  // From 0, the first pass that finds no modal key held sets this to 1, and the next pass pops the
  // release wait.
  m.releaseBits = 0;
  if (m.waits.current() != wait::kRelease) PushWaitMode(wait::kRelease);
}

Flow Engine::FatalUtf8(std::string_view text) { return Fatal(Sjis(text)); }

void Engine::StopMachine() {
  // The first stop decides: a StopMachine after EndMachine does not turn a normal end into an
  // error.
  if (!stopped_) stoppedByError_ = true;
  EndMachine();
}

void Engine::EndMachine() {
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
  // A wait started in the slice that showed a box (the message box lets the slice go
  // on) begins once the closing key or click is up: otherwise that release would end it.
  const bool afterBox = m.waits.current() == wait::kRelease && mode != wait::kModalBox && mode != wait::kRun &&
                        mode != wait::kRelease && mode != wait::kReleaseService;
  // For example, with release current over run, pushing a timed wait gives run, timed, release:
  // the release wait ends first, then the timed wait starts being polled.
  if (afterBox) m.waits.InsertUnderCurrent(mode);
  else m.waits.Push(mode);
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
  // On failure the stack keeps its entries and the machine is already stopped, so callers should
  // do no more wait work after false.
  if (!m.waits.CanPop(n)) {
    FatalUtf8("WaitMode の stack が underflow しました");
    return false;
  }
  m.waits.Pop(n);
  return true;
}

}  // namespace m32vn
