#include "machine/engine_state.h"

#include <new>
#include <stdexcept>

#include "machine/engine.h"
#include "machine/state_io.h"

namespace m32vn {
namespace {

// A named section with its length, so that a body of another build's parts is refused
// by name rather than misread.
template <class F>
void Section(StateIO& io, std::string name, F&& body) {
  std::string got = name;
  io(got);
  if (got != name) throw StateError("the snapshot has a part \"" + got + "\" where \"" + name + "\" belongs");
  if (io.saving()) {
    auto& out = io.output();
    const size_t at = out.size();
    uint64_t length = 0;
    io(length);
    body(io);
    length = out.size() - at - sizeof length;
    std::memcpy(out.data() + at, &length, sizeof length);
  } else {
    uint64_t length = 0;
    io(length);
    StateIO inner(io.Take(static_cast<size_t>(length)));
    body(inner);
    if (!inner.atEnd()) throw StateError("the part \"" + name + "\" is longer than this engine reads");
  }
}

void Transfer(Engine& e, StateIO& io) {
  Section(io, "machine", [&](StateIO& s) { TransferMachineState(e, s); });
  for (const auto& sub : e.subsystems()) Section(io, sub->name(), [&](StateIO& s) { sub->TransferState(s); });
  Section(io, "clock", [&](StateIO& s) {
    Platform::ClockState c = e.platform().SaveClock();
    s.Fields(c.micros, c.passes);
    if (s.loading()) e.platform().RestoreClock(c);
  });
  if (io.loading() && !io.atEnd()) throw StateError("the snapshot goes on after its last part");
}

void Load(Engine& e, std::span<const uint8_t> state) {
  StateIO io(state);
  Transfer(e, io);
}

}  // namespace

std::optional<std::vector<std::pair<std::string, uint64_t>>> StateParts(std::span<const uint8_t> state) {
  std::vector<std::pair<std::string, uint64_t>> parts;
  try {
    StateIO io(state);
    while (!io.atEnd()) {
      std::string name;
      uint64_t length = 0;
      io.Fields(name, length);
      io.Take(static_cast<size_t>(length));
      parts.emplace_back(std::move(name), length);
    }
  } catch (const StateError&) {
    return std::nullopt;
  }
  return parts;
}

std::vector<uint8_t> SaveEngineState(Engine& e) {
  std::vector<uint8_t> out;
  StateIO io(out);
  Transfer(e, io);
  return out;
}

bool RestoreEngineState(Engine& e, std::span<const uint8_t> state, std::string& why) {
  std::vector<uint8_t> before = SaveEngineState(e);
  bool ok = true;
  try {
    Load(e, state);
  } catch (const StateError& err) {
    why = err.what();
    ok = false;
  } catch (const std::bad_alloc&) {
    why = "not enough memory for the snapshot";
    ok = false;
  } catch (const std::length_error&) {
    why = "the snapshot holds a size no engine has";
    ok = false;
  }
  // A refused state leaves the engine as it was: what was read of it is overwritten by
  // the state taken just before (which this engine wrote, so it reads back).
  if (!ok) Load(e, before);
  for (const auto& sub : e.subsystems()) sub->AfterStateLoad();
  return ok;
}

}  // namespace m32vn
