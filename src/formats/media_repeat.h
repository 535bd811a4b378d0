// A repeat count as scripts give it: 1 plays once, 0 forever, n > 1 that many times in
// all. Counts below 0 play once. Shared by the CD, MIDI and movie players.
#pragma once
#include <cstdint>

namespace m32vn {

class RepeatCount {
 public:
  explicit RepeatCount(int32_t count = 1) : left_(count < 0 ? 1 : count) {}
  // Called when a pass ends: true when another pass follows.
  bool NextPass() {
    if (left_ == 0) return true;
    if (left_ > 1) {
      --left_;
      return true;
    }
    return false;
  }
  bool forever() const { return left_ == 0; }
  // The passes still to come, this one included (0 forever).
  int32_t left() const { return left_; }

 private:
  int32_t left_;
};

}  // namespace m32vn
