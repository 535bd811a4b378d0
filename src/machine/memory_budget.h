// How much memory scripts may take for window surfaces, snapshots and the sprite, chip
// and icon stores together. Surfaces and snapshots
// are sized by numbers a script chooses (255 surfaces of up to 16384 x 16384 pixels, 255
// snapshots of the saved cells), so without a bound a careless game asks for hundreds of
// gigabytes; beyond the budget a creation fails the way a refused allocation does.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace m32vn {

class MemoryBudget {
 public:
  static constexpr uint64_t kDefaultMegabytes = 2048;
  uint64_t limitBytes = kDefaultMegabytes << 20;

  // A holder of budgeted memory (the surfaces, the snapshots) tells what it holds now;
  // the engine's assembly registers each. Without holders nothing counts as held.
  void AddHolder(std::function<uint64_t()> bytesHeld) { holders_.push_back(std::move(bytesHeld)); }
  uint64_t inUse() const {
    uint64_t n = 0;
    for (const auto& held : holders_) n += held();
    return n;
  }
  // Whether `moreBytes` may be taken besides what the holders hold.
  bool Allows(uint64_t moreBytes) const {
    const uint64_t used = inUse();
    return moreBytes <= limitBytes && used <= limitBytes - moreBytes;
  }

 private:
  std::vector<std::function<uint64_t()>> holders_;
};

}  // namespace m32vn
