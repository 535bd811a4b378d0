// What the machine and the subsystems ask of the player features around the game (skip,
// auto mode, backlog, hiding the windows). The defaults answer as a player who uses none
// of them: nothing is skipped, no wait ends early, the game is never held. The player
// layer (src/player) answers them once attached; nothing a script can see changes until
// the player turns a feature on.
#pragma once
#include <cstdint>
#include <string>

namespace m32vn {

// A page of text as the read-text record names it: the script file it came from, the
// offset of its instruction in that file, and the page within the message.
struct PageId {
  std::string script;  // code page 932
  uint32_t offset = 0;
  int32_t page = 0;
  bool operator==(const PageId&) const = default;
  auto operator<=>(const PageId&) const = default;
};

class PlayerHooks {
 public:
  virtual ~PlayerHooks() = default;
  // At the start of every timer pass, before the wait mode is looked at.
  virtual void BeforePass() {}
  // Whether the page about to be written is skipped: it is drawn at once.
  virtual bool SkipPage(const PageId& page) {
    (void)page;
    return false;
  }
  // A page of text was laid out (never an empty one) and its wait, or the message's end,
  // comes next. A _mes_wait waits on the page shown last.
  virtual void PageShown(const PageId& page, const std::string& textCp932) {
    (void)page;
    (void)textCp932;
  }
  // Asked on every pass of a page wait: true ends it as a click would.
  virtual bool EndPageWaitNow() { return false; }
  // Timed waits and transitions run at their shortest.
  virtual bool Hurry() { return false; }
  // A box or dialog of the game's or the engine's opens: the player has to answer it.
  virtual void BoxShown() {}
  // Whether the page last shown was skipped (the text hook marks it).
  virtual bool PageSkipped() { return false; }
  // The game looked at whether a key or mouse button is held (a virtual-key code): a
  // player feature bound to it leaves it to the game while the game keeps looking.
  virtual void KeyPolled(int code) { (void)code; }
};

}  // namespace m32vn
