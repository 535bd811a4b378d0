// Script calls and events as the rest of the engine uses them: entering an event,
// leaving a level, and the two resets.
#pragma once
#include <cstdint>
#include <string_view>

#include "machine/call_state.h"
#include "machine/opcode_table.h"
#include "platform/platform.h"

namespace m32vn {

class Engine;

// The registration's kind; for the timer the one the dispatcher reads.
int& EventKindOf(Engine& e, EventKind k);

// Interrupts the script with the registered handler of the event: pushes the return
// position and WaitMode 0 over the interrupted wait, and points the machine at the
// handler. 1 entered, 0 nothing to enter, -1 failed (reported, machine stopped).
int EnterEvent(Engine& e, EventKind k);

// Key, button and menu input that the key and menu events take. True when the event
// layer used the input up (entered an event, or swallowed it); false when the input
// goes on to the wait handling.
bool EnterInputEvent(Engine& e, const InputEvent& ev);

// Pushes a return position (an offset from the current base) and counts the entry for
// the dispatcher. False: the stack was full; reported, machine stopped.
bool PushReturn(Engine& e, uint32_t offset);

// Pushes `returnOffset`, then runs the script file `name` on a new level above the
// current one (an event's file, on_gosub_text). 0, or -1 when it failed: reported,
// machine stopped.
Flow CallScriptFile(Engine& e, uint32_t returnOffset, std::string_view nameCp932);

// Releases the current level and goes down to the level below it, at `offset`. The
// level's image is freed unless it is a library's or something can still run it.
void LeaveLevel(Engine& e, uint32_t offset);

// --- images ---------------------------------------------------------------------
// Whether the image is still held: by a level, a library slot or as a retired image.
bool ImageAlive(const Engine& e, const ImageBuffer* image);
// Continues the current level at `offset` in `image`. An image other than the level's
// is lent to the level until the return whose position was pushed last comes back.
void RunRoutine(Engine& e, ImageBuffer* image, uint32_t offset);
// Gives the levels from `fromLevel` up their own images back.
void GiveBackLentImages(Engine& e, int fromLevel);
// Frees the retired images that nothing refers to any more.
void ReleaseUnusedImages(Engine& e);

// The machine reset: SocStack empty, kind-1 registrations cleared, wait modes reset.
// The wider reset that contains it is Engine::WiderReset.
void MachineReset(Engine& e);

}  // namespace m32vn
