// The timer pass: each 55 ms timer message either runs a time slice of instructions or
// polls the condition that ends the current wait. Nothing here ever blocks.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>

#include "base/cp932.h"
#include "machine/calls.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/opcode_notes.h"

namespace m32vn {
namespace {

bool ModalKeysHeld(Platform& p) {
  static constexpr int kKeys[] = {vk::kReturn,  vk::kSpace,   vk::kEscape,  vk::kControl,
                                  vk::kNumpad0, vk::kLButton, vk::kRButton, vk::kMButton};
  for (int k : kKeys)
    if (p.IsKeyDown(k)) return true;
  return false;
}

}  // namespace

int Engine::TickService() {
  eventEntered_ = false;
  for (int i = 0; i < static_cast<int>(TickStep::Count); ++i) {
    const auto step = static_cast<TickStep>(i);
    if (step == TickStep::TimerEvent) {
      // The countdown is reloaded when it is found at 0 and decremented otherwise, so
      // with interval n the event comes on every (n + 2)-th service.
      if (m.timerEventCountdown == 0) {
        m.timerEventCountdown = m.timerEventInterval + 1;
        if (m.timerEventKind != 0) {
          if (EnterEvent(*this, EventKind::Timer) < 0 || stopped_) return 0;
          eventEntered_ = true;
        }
      } else {
        --m.timerEventCountdown;
      }
    }
    for (auto& s : subsystems_) s->OnTick(step);
  }
  return stopped_ ? 0 : 1;
}

void Engine::TimerPass() {
  if (stopped_) return;
  skipSliceService_ = false;
  player().BeforePass();
  for (;;) {
    if (displayRefreshPending) {
      queries().RefreshDisplay();
      displayRefreshPending = false;
    }
    int mode = m.waits.current();
    if (mode == wait::kRun) RunModeZero();
    else RunWaitMode(mode);
    if (stopped_) return;
    if (m.waits.current() != wait::kRun) return;
    if (static_cast<int64_t>(m.continuousRun) + m.entryRunCount <= 0) return;
    if (platform_.QuitRequested()) return;
  }
}

void Engine::RunModeZero() {
  // When a waiting pass's service has just entered an event, the slice that runs the
  // handler does not run the services a second time: the pass has had its service.
  if (skipSliceService_) skipSliceService_ = false;
  else if (TickService() == 0) return;
  // Held in registers across the handlers' calls: the loop's own loads stay off the
  // path from one instruction to the next.
  Platform& platform = platform_;
  const Handler* const table = dispatch_.data();
  const uint32_t deadline = platform.NowMs() + 55;
  // Counted in a register and added once the slice ends, however it ends.
  struct Count {
    uint64_t& total;
    uint64_t n = 0;
    ~Count() { total += n; }
  } executed{instructionsExecuted};
  for (;;) {
    const uint32_t pc = m.pc;
    m.instructionStart = pc;
    Flow result;
    try {
      if (static_cast<uint64_t>(pc) + 4 > m.imageSize()) m.Fault("スクリプトの終わりを越えました(%d)");
      const uint8_t* h = m.base() + pc;
      const uint16_t opcode = static_cast<uint16_t>(h[0] | (h[1] << 8));
      const uint16_t length = static_cast<uint16_t>(h[2] | (h[3] << 8));
      m.currentOpcode = opcode;
      m.currentLength = length;
      if (length < 4) m.Fault("命令の長さが異常です(%d)");
      if (opcode >= 0x1000) [[unlikely]] {
        m.pc += length;
        result = Flow::kContinue;
      } else {
        if (trace.enabled) [[unlikely]]
          TraceInstruction(opcodes_.Find(opcode));
        // Every handler starts on its first operand: a row's after the header, a
        // sub-command's after its number too (the library dispatcher steps past that).
        m.pc = pc + 4;
        result = table[opcode](*this);
        if (m.entryRunCount > 0) [[unlikely]]
          --m.entryRunCount;
      }
    } catch (const ScriptFault& fault) {
      char text[160];
      std::snprintf(text, sizeof text, fault.messageUtf8.c_str(), static_cast<int>(fault.offset));
      FatalUtf8(text);
      return;
    } catch (const std::bad_alloc&) {
      // Memory an instruction could not get where it has no failure path of its own.
      FatalUtf8("メモリーが確保できません");
      return;
    }
    ++executed.n;
    const bool sliceOver = platform.ChargeInstruction(deadline);
    if (result != Flow::kContinue || sliceOver || stopped_) [[unlikely]]
      return;
  }
}

namespace {

// The service of a waiting pass: a timer event it enters ends the mode handling of this
// pass, and the slice that then runs its handler does not run the service again.
class PassService final : public WaitPass {
 public:
  PassService(Engine& e, bool& eventEntered, bool& skipSliceService)
      : e_(e), eventEntered_(eventEntered), skip_(skipSliceService) {}
  bool Service() override {
    if (e_.TickService() == 0) return false;
    if (!eventEntered_) return true;
    skip_ = true;
    return false;
  }

 private:
  Engine& e_;
  bool& eventEntered_;
  bool& skip_;
};

}  // namespace

void Engine::RunWaitMode(int mode) {
  WaitOwner* owner = waitOwner(mode);
  if (owner == nullptr) return;  // modes above 18 do nothing
  PassService pass(*this, eventEntered_, skipSliceService_);
  owner->PollWait(mode, pass);
}

// The waits the machine answers for itself: boxes, timed waits and the release waits
// after a box.
class Engine::OwnWaits final : public WaitOwner {
 public:
  explicit OwnWaits(Engine& e) : e_(e) {}
  void PollWait(int32_t mode, WaitPass& pass) override {
    Machine& m = e_.m;
    switch (mode) {
      case wait::kModalBox: return;
      case wait::kTimed:
        if (!pass.Service()) return;
        if (AtOrAfter(e_.platform().NowMs(), m.timedWaitEnd) || e_.player().Hurry()) e_.PopWaitMode();
        return;
      case wait::kUntilTime:
        if (!pass.Service()) return;
        if (!AtOrAfter(m.absoluteWaitEnd + 1000, e_.platform().NowMs())) {
          if (e_.PopWaitMode() && m.waits.current() == wait::kRun) e_.RunModeZero();
        }
        return;
      case wait::kRelease:
      case wait::kReleaseService:
        if (mode == wait::kReleaseService && !pass.Service()) return;
        m.releaseBits &= 1;
        if (m.releaseBits == 1) e_.PopWaitMode();
        else if (!ModalKeysHeld(e_.platform())) m.releaseBits = 1;
        return;
      default: return;
    }
  }

 private:
  Engine& e_;
};

void Engine::InstallOwnWaits() {
  ownWaits_ = std::make_unique<OwnWaits>(*this);
  for (int mode : {wait::kModalBox, wait::kTimed, wait::kUntilTime, wait::kRelease, wait::kReleaseService})
    waitOwners_[mode] = ownWaits_.get();
}

void Engine::TraceInstruction(const OpcodeInfo* info) {
  if (!trace.write) return;
  std::string line;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08X L%d ", m.pc, m.currentLevel);
  line = buf;
  const bool whole = info != nullptr && static_cast<uint64_t>(m.pc) + m.currentLength <= m.imageSize();
  auto spans = whole ? SplitOperands(*info, {m.base() + m.pc, m.currentLength}) : std::nullopt;
  // Written as the disassembler writes it: a named sub-command by its own name.
  const SubcommandInfo* sub =
      spans && !info->subcommands.empty() ? OpcodeTable::FindSub(*info, m.base()[m.pc + 4]) : nullptr;
  const CommandWord word = info != nullptr ? InstructionWord(opcodes_, *info, sub) : CommandWord{"?", false};
  line += word.word;
  if (whole) {
    if (spans) {
      const uint32_t saved = m.pc;
      bool first = true;
      for (const OperandSpan& s : *spans) {
        if (s.kind == 'L' && !word.subNumberShown) continue;
        m.pc = saved + s.offset;
        line += first ? " " : ", ";
        first = false;
        const uint8_t* p = m.base() + m.pc;
        switch (s.kind) {
          case 'V': std::snprintf(buf, sizeof buf, "%d", m.PeekValue()); break;
          case 'R': std::snprintf(buf, sizeof buf, "v[%d]", m.PeekVarIndex()); break;
          case 'A':
            m.pc += 1;
            if (p[0] == 0) std::snprintf(buf, sizeof buf, "%d", m.PeekValue());
            else std::snprintf(buf, sizeof buf, "ref v[%d]", m.PeekVarIndex());
            break;
          case 'S':
            line += '"' + Cp932ToUtf8(reinterpret_cast<const char*>(p)) + '"';
            buf[0] = 0;
            break;
          case 'B':
          case 'Y':
          case 'L': std::snprintf(buf, sizeof buf, "%u", p[0]); break;
          default: {
            int32_t v;
            std::memcpy(&v, p, 4);
            std::snprintf(buf, sizeof buf, "%d", v);
          }
        }
        line += buf;
      }
      m.pc = saved;
    }
  }
  trace.write(line);
}

void NoteIfNotBuilt(Engine& e) {
  const Machine& m = e.m;
  const uint32_t start = std::min(m.instructionStart, m.imageSize());
  const uint32_t length = std::min<uint32_t>(m.currentLength, m.imageSize() - start);
  if (!NotBuilt(e.opcodes(), m.currentOpcode, std::span<const uint8_t>(m.base() + start, length)).empty())
    ++e.undefinedOpcodes[m.currentOpcode];
}

Flow UndefinedInstruction(Engine& e) {
  Machine& m = e.m;
  NoteIfNotBuilt(e);
  std::string text = "未定義命令です(" + std::to_string(m.instructionStart) + ")";
  // An instruction the table knows but the engine has not built yet is named.
  if (const OpcodeInfo* row = e.opcodes().Find(m.currentOpcode)) text += std::string(" ") + row->name;
  m.pc = m.InstructionEnd();
  e.ReportError(Sjis(text));
  return Flow::kContinue;
}

}  // namespace m32vn
