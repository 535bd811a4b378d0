// The whole engine's state as bytes, and back: the machine's own state first, then each
// subsystem's, each in a named section of its own (Subsystem::TransferState). What the
// file around these bytes holds (the game, the check sum, the compression) is
// formats/snapshot_file.h's; the quick slots, rollback and replay build on both.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace m32vn {

class Engine;
class StateIO;

// Between passes only (never inside an instruction or a modal box).
std::vector<uint8_t> SaveEngineState(Engine& e);
// Puts the engine back as `state` describes it. A malformed state, or one of another
// layout, changes nothing: the engine is put back as it was, and `why` says what was
// wrong. True when the state was taken.
bool RestoreEngineState(Engine& e, std::span<const uint8_t> state, std::string& why);

// The parts of a state and their sizes in bytes, in order (for listing what a snapshot
// holds); nothing when the state is malformed.
std::optional<std::vector<std::pair<std::string, uint64_t>>> StateParts(std::span<const uint8_t> state);

// The machine's own part, beside its state (machine/machine_state.cpp).
void TransferMachineState(Engine& e, StateIO& io);

}  // namespace m32vn
