// The store block with its entry table, and the store files.
#include "formats/sprite_store.h"

#include <cstring>
#include <new>

#include "formats/picture_bits.h"

namespace m32vn {

// Keeps an entry table and the picture data packed together in one byte vector, and turns error
// codes into text. Reserve is the way in for a new picture: it removes the old one, opens table
// slots, then opens a gap for the data, with Shift moving the bytes and correcting the data fields
// after each step. count_ and used_ describe the filled part, and the block must be allocated
// before Reserve or Load can place data in it. Load takes a whole stored block, but only after
// walking its table.
const char* StoreErrorText(StoreError e) {
  switch (e) {
    case StoreError::kNone: return "no error";
    case StoreError::kCapacity: return "the store size is negative or above 64 MiB";
    case StoreError::kNoRoom: return "the picture does not fit into the store";
    case StoreError::kNumber: return "no such entry in the store";
    case StoreError::kSize: return "the picture size is negative or too large";
    case StoreError::kKey: return "the key does not suit the picture's depth";
    case StoreError::kDepth: return "the picture and the surface differ in depth";
    case StoreError::kNoSurface: return "the surface has no pixels";
    case StoreError::kDamaged: return "the store data is damaged";
  }
  return "unknown error";
}

namespace {

StoreEntry ReadEntry(const uint8_t* p) {
  return {static_cast<int32_t>(Le32(p)), static_cast<int32_t>(Le32(p + 4)), static_cast<int32_t>(Le32(p + 8)),
          static_cast<int32_t>(Le32(p + 12)), Le32(p + 16)};
}

}  // namespace

StoreError StoreBlock::Allocate(int64_t capacity, uint32_t base) {
  Free();
  if (capacity < 0 || capacity > kMaxStoreCapacity) return StoreError::kCapacity;
  try {
    block_.assign(static_cast<size_t>(capacity), 0);
  } catch (const std::bad_alloc&) {
    // An allocation that fails gives the same code as a capacity out of range; Free has already
    // emptied the store by then.
    return StoreError::kCapacity;
  }
  base_ = base;
  Changed();
  return StoreError::kNone;
}

void StoreBlock::Free() {
  block_.clear();
  block_.shrink_to_fit();
  count_ = used_ = 0;
  // Comes after the counts are zeroed, because SpriteStore's override sizes its check list by
  // count().
  Changed();
}

std::optional<StoreEntry> StoreBlock::Entry(int32_t i) const {
  if (i < 0 || i >= count_) return std::nullopt;
  return ReadEntry(block_.data() + static_cast<size_t>(i) * kStoreEntryBytes);
}

void StoreBlock::PutEntry(int32_t i, const StoreEntry& e) {
  uint8_t* p = block_.data() + static_cast<size_t>(i) * kStoreEntryBytes;
  PutLe32At(p, static_cast<uint32_t>(e.key));
  PutLe32At(p + 4, static_cast<uint32_t>(e.width));
  PutLe32At(p + 8, static_cast<uint32_t>(e.height));
  PutLe32At(p + 12, static_cast<uint32_t>(e.size));
  PutLe32At(p + 16, e.data);
}

// The caller must have made sure that n more bytes fit. Entries before firstEntry keep their data
// fields, so an insertion at the start of entry i's data passes i + 1 to leave i pointing at the
// gap.
void StoreBlock::Shift(int64_t at, int64_t n, int32_t firstEntry) {
  uint8_t* b = block_.data();
  if (n > 0) std::memmove(b + at + n, b + at, static_cast<size_t>(used_ - at));
  else std::memmove(b + at, b + at - n, static_cast<size_t>(used_ - (at - n)));
  used_ = static_cast<int32_t>(used_ + n);
  if (n < 0) std::memset(b + used_, 0, static_cast<size_t>(-n));
  for (int32_t k = firstEntry; k < count_; ++k) {
    StoreEntry e = ReadEntry(b + static_cast<size_t>(k) * kStoreEntryBytes);
    e.data = static_cast<uint32_t>(e.data + n);
    PutEntry(k, e);
  }
}

void StoreBlock::Remove(int32_t i) {
  const StoreEntry e = *Entry(i);
  if (e.width == 0 && e.size == 0) return;
  const int64_t at = e.data - base_;
  if (i == count_ - 1) {
    // The last entry goes with its table entry: everything moves down 20 bytes.
    Shift(at, -int64_t{e.size}, count_);
    // Lowered before the second Shift, so that count_ * 20 is the offset of the dropped slot and
    // the loop there no longer touches it.
    --count_;
    Shift(int64_t{count_} * kStoreEntryBytes, -kStoreEntryBytes, 0);
    return;
  }
  Shift(at, -int64_t{e.size}, i + 1);
  // A middle entry keeps its slot, so later pictures keep their numbers; its data field now equals
  // that of the next entry.
  PutEntry(i, {-1, 0, 0, 0, e.data});
}

uint8_t* StoreBlock::Reserve(int32_t i, const StoreEntry& fields, int64_t length, StoreError& error) {
  if (i < count_) Remove(i);
  // Counted after Remove, which may have dropped the last entry: replacing entry 2 of 3 leaves
  // count_ at 2, so one slot is added again.
  const int64_t added = i >= count_ ? int64_t{i} - count_ + 1 : 0;
  // With >= at least one byte stays free: in an empty store of 100 bytes, entry 0 can take 79 data
  // bytes, since 20 + 80 reaches 100 and is refused.
  if (int64_t{used_} + kStoreEntryBytes * added + length >= capacity()) {
    error = StoreError::kNoRoom;
    // The old picture may already be gone, so cached checks must be dropped on failure too.
    Changed();
    return nullptr;
  }
  if (added > 0) {
    // The new entries all go in at once: the data moves up, every field along with it.
    const int64_t tableEnd = int64_t{count_} * kStoreEntryBytes;
    Shift(tableEnd, kStoreEntryBytes * added, 0);
    // Read after Shift has raised used_, so the new empty entries point just past the moved data.
    const uint32_t end = base_ + static_cast<uint32_t>(used_);
    for (int32_t k = count_; k <= i; ++k) PutEntry(k, {-1, 0, 0, 0, end});
    count_ = i + 1;
  }
  StoreEntry e = fields;
  e.data = Entry(i)->data;
  e.size = static_cast<int32_t>(length);
  const int64_t at = e.data - base_;
  Shift(at, length, i + 1);
  PutEntry(i, e);
  error = StoreError::kNone;
  Changed();
  return block_.data() + at;
}

std::array<uint8_t, kStoreHeaderBytes> StoreBlock::Header() const {
  std::array<uint8_t, kStoreHeaderBytes> h{};
  PutLe32At(h.data(), static_cast<uint32_t>(count_));
  PutLe32At(h.data() + 4, static_cast<uint32_t>(used_));
  PutLe32At(h.data() + 8, static_cast<uint32_t>(capacity()));
  PutLe32At(h.data() + 12, base_);
  return h;
}

StoreError StoreBlock::Load(std::span<const uint8_t> header, std::span<const uint8_t> data) {
  if (header.size() < kStoreHeaderBytes) return StoreError::kDamaged;
  const int64_t count = static_cast<int32_t>(Le32(header.data()));
  const int64_t used = static_cast<int32_t>(Le32(header.data() + 4));
  const uint32_t fileBase = Le32(header.data() + 12);
  // The table must lie inside the used bytes, and those inside data, before the loop may read any
  // entry.
  if (count < 0 || used < count * kStoreEntryBytes || static_cast<uint64_t>(used) > data.size())
    return StoreError::kDamaged;
  if (data.size() > block_.size()) return StoreError::kNoRoom;
  // Every entry's data must follow the previous one's, exactly where the layout puts it.
  int64_t offset = count * kStoreEntryBytes;
  for (int64_t k = 0; k < count; ++k) {
    const StoreEntry e = ReadEntry(data.data() + k * kStoreEntryBytes);
    // With two entries of sizes 8 and 4, the offsets must be 40 and 48, and used must be 52.
    if (e.size < 0 || e.width < 0 || e.height < 0 || e.data - fileBase != offset || !EntryValid(e))
      return StoreError::kDamaged;
    offset += e.size;
    if (offset > used) return StoreError::kDamaged;
  }
  if (offset != used) return StoreError::kDamaged;
  // Nothing in the store changes before this point, which is why a refused file leaves the old
  // contents intact.
  std::memcpy(block_.data(), data.data(), data.size());
  std::memset(block_.data() + data.size(), 0, block_.size() - data.size());
  count_ = static_cast<int32_t>(count);
  used_ = static_cast<int32_t>(used);
  for (int32_t k = 0; k < count_; ++k) {
    StoreEntry e = *Entry(k);
    e.data = e.data - fileBase + base_;
    PutEntry(k, e);
  }
  Changed();
  return StoreError::kNone;
}

}  // namespace m32vn
