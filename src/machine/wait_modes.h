// The run and wait modes of the machine, and who answers for each.
//
// An instruction that has to wait pushes a mode and yields; every later timer pass hands
// the current mode to its owner, which polls the condition that ends the wait. Each mode
// has exactly one owner; the engine keeps the table (Engine::SetWaitOwner). A mode whose
// subsystem is absent from an engine (a test's bare machine) ends at once.
#pragma once
#include <cstdint>

namespace m32vn {

namespace wait {
enum Mode : int32_t {
  kRun = 0,               // the time slice
  kModalBox = 1,          // a box or dialog is open: the pass does nothing
  kFillTransition = 2,    // a timed fill transition steps
  kCopyTransition = 3,    // a timed copy transition steps
  kTimed = 4,             // until TimedWaitEnd
  kMessage = 5,           // the message display writes
  kPage = 6,              // a full page waits for the player
  kAnyInput = 7,          // any key or button
  kVideoOrClick = 8,      // the digital-video movie, or a click
  kChoice = 9,            // the choice runs
  kUntilTime = 10,        // until AbsoluteWaitEnd + 1 s
  kCd = 11,               // while the CD plays
  kMeterCopy = 12,        // a copy with meter steps
  kRelease = 13,          // after a box: until nothing is held
  kReleaseService = 14,   // as 13, with the service
  kVideo = 15,            // while the digital-video movie plays
  kMovieOrClick = 16,     // the graph movie, or a click
  kMovie = 17,            // while the graph movie plays
  kMeterCopyMember = 18,  // the second kind of metered copy
  kCount = 19             // modes from here on do nothing
};
const char* Name(int32_t mode);
}  // namespace wait

// One pass in a wait mode, as its owner sees it.
class WaitPass {
 public:
  virtual ~WaitPass() = default;
  // Runs TickService. False when the pass must end here: the machine stopped, or the
  // service entered the timer event (its handler runs next, over this wait).
  virtual bool Service() = 0;
};

class WaitOwner {
 public:
  virtual ~WaitOwner() = default;
  // Polls `mode` for one pass. Services the pass itself where the mode is serviced.
  virtual void PollWait(int32_t mode, WaitPass& pass) = 0;
};

}  // namespace m32vn
