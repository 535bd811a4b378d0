// The timer pass: each 55 ms timer message either runs a time slice of instructions or
// polls the condition that ends the current wait. Nothing here ever blocks.
#include <cinttypes>
#include <cstdio>

#include "machine/engine.h"
#include "machine/handler_util.h"
#include "strings/cp932.h"

namespace m32vn {
namespace {

bool ModalKeysHeld(Platform& p) {
  static constexpr int kKeys[] = {vk::kReturn, vk::kSpace, vk::kEscape, vk::kControl,
                                  vk::kNumpad0, vk::kLButton, vk::kRButton, vk::kMButton};
  for (int k : kKeys)
    if (p.IsKeyDown(k)) return true;
  return false;
}

}  // namespace

int Engine::TickService() {
  eventEntered_ = false;
  // The countdown is reloaded when it is found at 0 and decremented otherwise, so with
  // interval n the event comes on every (n + 2)-th service.
  if (m.timerEventCountdown == 0) {
    m.timerEventCountdown = m.timerEventInterval + 1;
    if (m.timerEventKind != 0 && hooks.enterTimerEvent) {
      if (!hooks.enterTimerEvent(*this) || stopped_) return 0;
      eventEntered_ = true;
    }
  } else {
    --m.timerEventCountdown;
  }
  if (hooks.volumeFaderStep) hooks.volumeFaderStep(*this);
  if (hooks.gaugeStep) hooks.gaugeStep(*this);
  if (hooks.animationStep) hooks.animationStep(*this);
  if (hooks.paletteFadeStep) hooks.paletteFadeStep(*this);
  return stopped_ ? 0 : 1;
}

void Engine::TimerPass() {
  if (stopped_) return;
  skipSliceService_ = false;
  for (;;) {
    if (displayRefreshPending) {
      if (hooks.refreshDisplay) hooks.refreshDisplay(*this);
      displayRefreshPending = false;
    }
    int mode = m.waits.current();
    if (mode == 0) RunModeZero();
    else RunWaitMode(mode);
    if (stopped_) return;
    if (m.waits.current() != 0) return;
    if (static_cast<int64_t>(m.continuousRun) + m.entryRunCount <= 0) return;
    if (platform_.QuitRequested()) return;
  }
}

void Engine::RunModeZero() {
  // When a waiting pass's service has just entered an event, the slice that runs the
  // handler does not run the services a second time: the pass has had its service.
  if (skipSliceService_) skipSliceService_ = false;
  else if (TickService() == 0) return;
  const uint32_t deadline = platform_.NowMs() + 55;
  for (;;) {
    m.instructionStart = m.pc;
    int result;
    try {
      if (static_cast<uint64_t>(m.pc) + 4 > m.imageSize())
        m.Fault("スクリプトの終わりを越えました(%d)");
      const uint8_t* h = m.base() + m.pc;
      m.currentOpcode = static_cast<uint16_t>(h[0] | (h[1] << 8));
      m.currentLength = static_cast<uint16_t>(h[2] | (h[3] << 8));
      if (m.currentLength < 4) m.Fault("命令の長さが異常です(%d)");
      if (m.currentOpcode >= 0x1000) {
        m.pc += m.currentLength;
        result = 0;
      } else {
        if (trace.enabled) TraceInstruction(OpcodeTable::Get().Find(m.currentOpcode));
        result = dispatch_[m.currentOpcode](*this);
        if (m.entryRunCount > 0) --m.entryRunCount;
      }
    } catch (const ScriptFault& fault) {
      char text[160];
      std::snprintf(text, sizeof text, fault.messageUtf8.c_str(), static_cast<int>(fault.offset));
      FatalUtf8(text);
      return;
    }
    ++instructionsExecuted;
    platform_.ChargeInstruction();
    if (result < 0 || stopped_) return;
    if (result == 1) return;
    if (AtOrAfter(platform_.NowMs(), deadline)) return;
  }
}

void Engine::RunWaitMode(int mode) {
  auto service = [&]() -> bool {
    if (TickService() == 0) return false;
    if (!eventEntered_) return true;
    skipSliceService_ = true;
    return false;
  };
  switch (mode) {
    case 1:
      return;
    case 2:
    case 3:
      if (!service()) return;
      if (hooks.transitionStep) hooks.transitionStep(*this, mode);
      else PopWaitMode();
      return;
    case 4:
      if (!service()) return;
      if (AtOrAfter(platform_.NowMs(), m.timedWaitEnd)) PopWaitMode();
      return;
    case 5: {
      if (!service()) return;
      int r = hooks.textStep ? hooks.textStep(*this) : 0;
      if (r == 0) {
        PopWaitMode();
      } else if (r == 2) {
        if (PushWaitMode(6) && hooks.startWaitIcon) hooks.startWaitIcon(*this);
      } else if (r == 3) {
        uint32_t pause = hooks.textPauseLength ? hooks.textPauseLength(*this) : 0;
        m.timedWaitEnd = pause + platform_.NowMs();
        PushWaitMode(4);
      }
      return;
    }
    case 6:
      if (hooks.autoAdvance && hooks.autoAdvance(*this)) {
        if (hooks.endPageWait) hooks.endPageWait(*this);
        else PopWaitMode();
      }
      if (!service()) return;
      if (hooks.rearmClickSkip) hooks.rearmClickSkip(*this);
      return;
    case 7:
    case 9:
      service();
      return;
    case 8:
    case 16: {
      if (!service()) return;
      bool playing = mode == 8 ? (hooks.videoPlaying && hooks.videoPlaying(*this))
                               : (hooks.moviePlaying && hooks.moviePlaying(*this));
      if (!playing) {
        // The movie has ended: the wait is over, and a button still held must not also
        // take away the mode below it.
        PopWaitMode();
        return;
      }
      if (platform_.IsKeyDown(vk::kLButton) || platform_.IsKeyDown(vk::kRButton) ||
          platform_.IsKeyDown(vk::kMButton)) {
        if (PopWaitMode()) {
          m.releaseBits = 0;
          PushWaitMode(14);
        }
      }
      return;
    }
    case 10:
      if (!service()) return;
      if (!AtOrAfter(m.absoluteWaitEnd + 1000, platform_.NowMs())) {
        if (PopWaitMode() && m.waits.current() == 0) RunModeZero();
      }
      return;
    case 11:
      if (!service()) return;
      if (!(hooks.cdPlaying && hooks.cdPlaying(*this))) PopWaitMode();
      return;
    case 12:
    case 18: {
      if (!service()) return;
      int r = hooks.copyStep ? hooks.copyStep(*this, mode) : 0;
      if (r == 0 || r == 1) {
        int64_t cell = hooks.copyResultCell ? hooks.copyResultCell(*this) : -1;
        if (cell >= 0) m.vars.Set(cell, r);
        // A failed step has closed its files; ending the wait keeps it from running
        // again on them.
        PopWaitMode();
      }
      return;
    }
    case 13:
    case 14:
      if (mode == 14 && !service()) return;
      m.releaseBits &= 1;
      if (m.releaseBits == 1) PopWaitMode();
      else if (!ModalKeysHeld(platform_)) m.releaseBits = 1;
      return;
    case 15:
      if (!service()) return;
      if (!(hooks.videoPlaying && hooks.videoPlaying(*this))) PopWaitMode();
      return;
    case 17:
      if (!service()) return;
      if (!(hooks.moviePlaying && hooks.moviePlaying(*this))) PopWaitMode();
      return;
    default:
      return;  // modes above 18 do nothing
  }
}

void Engine::TraceInstruction(const OpcodeInfo* info) {
  if (!trace.write) return;
  std::string line;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08X L%d ", m.pc, m.currentLevel);
  line = buf;
  line += info != nullptr ? info->name : "?";
  if (info != nullptr && static_cast<uint64_t>(m.pc) + m.currentLength <= m.imageSize()) {
    auto spans = SplitOperands(*info, {m.base() + m.pc, m.currentLength});
    if (spans) {
      const uint32_t saved = m.pc;
      bool first = true;
      for (const OperandSpan& s : *spans) {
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
          case 'B': case 'Y': case 'L': std::snprintf(buf, sizeof buf, "%u", p[0]); break;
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

int UndefinedInstruction(Engine& e) {
  Machine& m = e.m;
  ++e.undefinedOpcodes[m.currentOpcode];
  char text[64];
  std::snprintf(text, sizeof text, "未定義命令です(%d)", static_cast<int>(m.pc));
  m.pc += m.currentLength;
  e.ReportError(Sjis(text));
  return 0;
}

}  // namespace m32vn
