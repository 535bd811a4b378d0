// A subsystem that only watches: it calls back on every step it is given, so tests can
// see the order the engine runs its passes, resets and shut-down in.
#pragma once
#include <functional>
#include <memory>

#include "machine/engine.h"
#include "machine/start_options.h"
#include "machine/subsystem.h"

namespace m32vn::test {

class Recorder final : public Subsystem {
 public:
  explicit Recorder(Engine& e) : Subsystem(e) {}
  const char* name() const override { return "recorder"; }
  void OnStart(const StartOptions& o) override {
    if (start) start(o);
  }
  void OnTick(TickStep s) override {
    if (tick) tick(s);
  }
  void OnReset(ResetStep s) override {
    if (reset) reset(s);
  }
  void OnShutdown(ShutdownStep s) override {
    if (shutdown) shutdown(s);
  }

  std::function<void(const StartOptions&)> start;
  std::function<void(TickStep)> tick;
  std::function<void(ResetStep)> reset;
  std::function<void(ShutdownStep)> shutdown;

  // Attaches a recorder to the engine (it runs after every subsystem already there).
  static Recorder& AttachTo(Engine& e) { return static_cast<Recorder&>(e.Attach(std::make_unique<Recorder>(e))); }
};

}  // namespace m32vn::test
