// The one array of signed 32-bit cells that holds all script data, and the string
// variables laid over it.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace m32vn {

constexpr int kStrVarCount = 1024;
constexpr int kStrVarBytes = 256;
constexpr int kStrVarDefaultBase = 7000;
constexpr int kSettingsFirstCell = 1000;  // 1000..1023 hold engine settings
constexpr int kTransitionSpeedCell = 1024;

class VarArray {
 public:
  // Cells are named by signed 32-bit numbers, so the array holds at most that many.
  static constexpr int64_t kMaxCells = INT32_MAX;
  // 2000 + saved + extra (negative counts count as 0).
  static int64_t CellCount(int64_t savedCellCount, int64_t extraCellCount) {
    return 2000 + std::max<int64_t>(savedCellCount, 0) + std::max<int64_t>(extraCellCount, 0);
  }
  static bool Fits(int64_t savedCellCount, int64_t extraCellCount) {
    return std::max<int64_t>(savedCellCount, 0) <= kMaxCells && std::max<int64_t>(extraCellCount, 0) <= kMaxCells &&
           CellCount(savedCellCount, extraCellCount) <= kMaxCells;
  }
  // CellCount cells, zeroed. False, and the array left empty, when the counts do not fit
  // or the memory cannot be had.
  bool Allocate(int64_t savedCellCount, int64_t extraCellCount);
  void WriteDefaults();
  void Release() {
    cells_.clear();
    cells_.shrink_to_fit();
    count_ = 0;
  }

  int64_t size() const { return static_cast<int64_t>(count_); }
  int32_t savedCellCount() const { return savedCellCount_; }
  // One unsigned comparison: a negative number is far above any count.
  bool InRange(int64_t i) const { return static_cast<uint64_t>(i) < count_; }

  // Scripts name cells by any number. A cell outside the array reads as 0 and a store to
  // it is dropped (and counted), so a damaged or careless script never touches memory
  // beyond the array.
  int32_t Get(int64_t i) const {
    if (InRange(i)) return cells_[static_cast<size_t>(i)];
    ++outOfRange_;
    return 0;
  }
  void Set(int64_t i, int32_t v) {
    if (InRange(i)) cells_[static_cast<size_t>(i)] = v;
    else ++outOfRange_;
  }
  uint64_t outOfRangeCount() const { return outOfRange_; }

  int32_t* data() { return cells_.data(); }
  const int32_t* data() const { return cells_.data(); }

  // Byte access in the cells' memory order (cells are little-endian), bounded by the
  // array: bytes beyond it read as 0 and are not written.
  size_t byteSize() const { return cells_.size() * 4; }
  uint8_t GetByte(int64_t byteIndex) const {
    if (byteIndex < 0 || static_cast<uint64_t>(byteIndex) >= byteSize()) {
      ++outOfRange_;
      return 0;
    }
    uint32_t c = static_cast<uint32_t>(cells_[static_cast<size_t>(byteIndex / 4)]);
    return static_cast<uint8_t>(c >> (8 * (byteIndex % 4)));
  }
  void SetByte(int64_t byteIndex, uint8_t b) {
    if (byteIndex < 0 || static_cast<uint64_t>(byteIndex) >= byteSize()) {
      ++outOfRange_;
      return;
    }
    uint32_t& c = reinterpret_cast<uint32_t&>(cells_[static_cast<size_t>(byteIndex / 4)]);
    int shift = 8 * static_cast<int>(byteIndex % 4);
    c = (c & ~(0xFFu << shift)) | (static_cast<uint32_t>(b) << shift);
  }

 private:
  std::vector<int32_t> cells_;
  uint64_t count_ = 0;  // cells_.size(), kept beside it for the range check of every access
  int32_t savedCellCount_ = 0;
  mutable uint64_t outOfRange_ = 0;
};

// Where each string variable starts, as a cell index. Scripts may repoint entries.
struct StrVarTable {
  std::array<int32_t, kStrVarCount> cell{};
  void Reset() {
    for (int i = 0; i < kStrVarCount; ++i) cell[i] = kStrVarDefaultBase + 64 * i;
  }
  // The first byte of string variable s in VarArray byte order, or -1 for a bad number.
  int64_t ByteOffset(int64_t s) const {
    if (s < 0 || s >= kStrVarCount) return -1;
    return static_cast<int64_t>(cell[static_cast<size_t>(s)]) * 4;
  }
};

}  // namespace m32vn
