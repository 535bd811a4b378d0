// In-memory saved games: 255 entries, each empty or holding one game image (cells 0-999,
// then the saved cells from 2000 on, then the 260-byte start script name).
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace m32vn {

class SnapshotTable {
 public:
  static constexpr int kSlots = 255;
  static constexpr size_t kNameBytes = 260;
  static size_t ImageSize(int32_t savedCellCount) {
    return 4000 + 4 * static_cast<size_t>(savedCellCount) + kNameBytes;
  }

  static bool ValidSlot(int64_t slot) { return slot >= 0 && slot < kSlots; }
  // The entry's game image, or nullptr when the slot is empty or not a slot number.
  std::vector<uint8_t>* Image(int64_t slot) {
    return ValidSlot(slot) ? entries_[static_cast<size_t>(slot)].get() : nullptr;
  }
  const std::vector<uint8_t>* Image(int64_t slot) const {
    return ValidSlot(slot) ? entries_[static_cast<size_t>(slot)].get() : nullptr;
  }
  // The entry, given memory for an image of that size on first use.
  std::vector<uint8_t>& Obtain(int64_t slot, size_t imageSize) {
    auto& e = entries_.at(static_cast<size_t>(slot));
    if (!e) e = std::make_unique<std::vector<uint8_t>>(imageSize, 0);
    e->resize(imageSize);
    return *e;
  }
  uint64_t bytesInUse() const {
    uint64_t n = 0;
    for (const auto& e : entries_)
      if (e) n += e->capacity();
    return n;
  }
  // Every slot's image, as the state of a snapshot keeps them.
  std::array<std::unique_ptr<std::vector<uint8_t>>, kSlots>& entries() { return entries_; }
  void ReleaseAll() {
    for (auto& e : entries_) e.reset();
  }

  // Cells of an entry by their variable-array number: 1000-1999 address the entry's
  // cells 0-999, and 2000 on its saved cells. nullopt: empty slot or no such cell.
  std::optional<int32_t> GetCell(int64_t slot, int64_t cell) const {
    const std::vector<uint8_t>* img = Image(slot);
    auto at = CellOffset(img, cell);
    if (!at) return std::nullopt;
    int32_t v;
    std::memcpy(&v, img->data() + *at, 4);
    return v;
  }
  bool SetCell(int64_t slot, int64_t cell, int32_t v) {
    std::vector<uint8_t>* img = Image(slot);
    auto at = CellOffset(img, cell);
    if (!at) return false;
    std::memcpy(img->data() + *at, &v, 4);
    return true;
  }

 private:
  static std::optional<size_t> CellOffset(const std::vector<uint8_t>* img, int64_t cell) {
    if (img == nullptr || cell < 1000) return std::nullopt;
    size_t at = static_cast<size_t>(cell - 1000) * 4;
    if (img->size() < kNameBytes || at + 4 > img->size() - kNameBytes) return std::nullopt;
    return at;
  }
  std::array<std::unique_ptr<std::vector<uint8_t>>, kSlots> entries_;
};

}  // namespace m32vn
