// The full-screen wipes of 0x300: transitions that run to their end inside one
// instruction, frame by frame, paced by the clock.
#pragma once
#include <cstdint>
#include <functional>

namespace m32vn {

class Engine;

// What happens after a frame was drawn and marked: the instruction's pacer presents the
// screen and waits until `frameMs` have passed since `frameStart`; it returns true when
// key or button input arrived since the last frame (the wipe then ends early). Tests pass
// their own pacer to look at every frame.
using WipePacer = std::function<bool(Engine&, uint32_t frameStart, uint32_t frameMs)>;
// The pacer of the instructions: presents, waits, and watches for keys and buttons that
// went down since the previous frame.
WipePacer PresentAndWait(Engine& e);

// Sub-command 0: the transition size becomes slot 0's size; the wave and ramp tables.
void PrepareScreenTransitions(Engine& e);
// Sub-command 1: runs transition `type` from slot `src` into slot `dst`.
void RunScreenTransition(Engine& e, int32_t type, int dst, int src, const WipePacer* pace = nullptr);
// Sub-command 2: scrolls a picture of `height` rows of `src` through `dst` by `step` rows
// per frame of `frameMs` (low 16 bits). Returns -1 when input ended it early, else 0.
int ScrollScreen(Engine& e, int dst, int src, int32_t frameMs, int32_t step, int32_t height,
                 const WipePacer* pace = nullptr);

}  // namespace m32vn
