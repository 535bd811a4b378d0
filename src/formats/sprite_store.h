// The sprite store and the chip store: small pictures cut out of surfaces, kept in one
// memory block each and pasted back many times.
//
// A store block always has the same layout, which is also the layout of a store file:
// a table of 20-byte entries (key, width, height, size, data: four signed and one
// unsigned 32-bit little-endian numbers), then the data of entry 0, entry 1, ... in
// entry order with no gaps. The data field is `base` plus the byte offset of the data in
// the block, so the block can be written out and read back anywhere.
//
// Sprites: key -1 holds raw pixels (1 or 3 bytes each), any other key holds run-coded
// pixels: per row, runs of 0x01 n <n bytes> (opaque) and 0x03 n (transparent, only
// when more pixels follow), then 0x02 after every row but the last and 0x00 after the
// last. Counts are in bytes, so for 24-bit sprites they are three times the pixels.
// Sizes are rounded up to a multiple of 4. The entry does not say which depth it holds.
//
// Chips: always raw, size exactly width x height x (1 or 3); the key field carries the
// depth: -1..255 colour 8 (-1 no key), 0x80000000 colour 24 without key, 0x01000000 +
// RGB colour 24 with key.
//
// Nothing here reads or writes outside the block or a surface: pictures that reach past
// a surface are clipped, and damaged entries or files are refused with a StoreError.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "formats/surface.h"

namespace m32vn {

enum class StoreError {
  kNone,
  kCapacity,   // a negative capacity, or one above kMaxStoreCapacity
  kNoRoom,     // the picture does not fit into the block
  kNumber,     // an entry number that is negative or not in the table
  kSize,       // a negative size, or a side above kMaxSurfaceSide
  kKey,        // a key the picture's depth cannot carry
  kDepth,      // the surface's depth does not match the operation or the picture
  kNoSurface,  // the surface has no pixels
  kDamaged,    // a store file or an entry whose data does not follow the layout
};
const char* StoreErrorText(StoreError e);

constexpr int32_t kStoreEntryBytes = 20;
constexpr int32_t kStoreHeaderBytes = 16;
// Blocks above 64 MiB are refused like a failed allocation: no game needs more, and a
// store asked for by a damaged script should not take the host's memory.
constexpr int64_t kMaxStoreCapacity = int64_t{64} << 20;

constexpr int32_t kChip24NoKey = static_cast<int32_t>(0x80000000u);
constexpr int32_t kChip24KeyBase = 0x01000000;

struct StoreEntry {
  int32_t key = -1, width = 0, height = 0, size = 0;
  uint32_t data = 0;
};

// What a paste did: the error, and the part of the surface it covered (clipped).
struct PasteResult {
  StoreError error = StoreError::kNone;
  Rect drawn;
  bool ok() const { return error == StoreError::kNone; }
};

// The block with its entry table, shared by both stores.
class StoreBlock {
 public:
  // Replaces the block by an empty one of `capacity` bytes (0: no block), with the
  // store's own base or the one given. On failure the store is left without block.
  StoreError Allocate(int64_t capacity) { return Allocate(capacity, defaultBase_); }
  StoreError Allocate(int64_t capacity, uint32_t base);
  void Free();

  int32_t count() const { return count_; }
  int32_t used() const { return used_; }
  int32_t capacity() const { return static_cast<int32_t>(block_.size()); }
  uint32_t base() const { return base_; }

  // Entry i, when 0 <= i < count.
  std::optional<StoreEntry> Entry(int32_t i) const;
  // The entry's data inside the block (the layout guarantees it lies there).
  std::span<const uint8_t> DataOf(const StoreEntry& e) const {
    return {block_.data() + (e.data - base_), static_cast<size_t>(e.size)};
  }

  // The store file: the 16-byte header (count, used, capacity, base) and the first used
  // bytes of the block.
  std::array<uint8_t, kStoreHeaderBytes> Header() const;
  std::span<const uint8_t> Bytes() const { return {block_.data(), static_cast<size_t>(used_)}; }
  // Reads a store file into the present block, keeping its capacity and base (every
  // data field is moved to this block's base). A file that does not follow the layout,
  // or does not fit, is refused and the store keeps what it held.
  StoreError Load(std::span<const uint8_t> header, std::span<const uint8_t> data);

 protected:
  explicit StoreBlock(uint32_t base) : base_(base), defaultBase_(base) {}
  // Whether a table entry is one this kind of store can hold (checked on load).
  virtual bool EntryValid(const StoreEntry& e) const = 0;
  // Called after every change of the block (allocation, load, a picture stored).
  virtual void Changed() {}
  virtual ~StoreBlock() = default;

  // Makes entry i a picture of `length` data bytes (entries are appended up to i; an
  // old picture i is removed first and stays removed when the new one does not fit).
  // Returns where to write the data, or null with `error` set.
  uint8_t* Reserve(int32_t i, const StoreEntry& fields, int64_t length, StoreError& error);

 private:
  void PutEntry(int32_t i, const StoreEntry& e);
  void Remove(int32_t i);
  // Inserts n bytes at block offset `at` (n < 0 removes -n bytes there); data fields of
  // entries from `firstEntry` on move along.
  void Shift(int64_t at, int64_t n, int32_t firstEntry);

  std::vector<uint8_t> block_;
  int32_t count_ = 0, used_ = 0;
  uint32_t base_, defaultBase_;
};

// An opaque run of a checked sprite: its data offset, row, column and length in bytes.
struct SpriteRun {
  uint32_t src;
  uint16_t row, col, bytes;
};

class SpriteStore : public StoreBlock {
 public:
  static constexpr uint32_t kDefaultBase = 0x50000000;
  SpriteStore() : StoreBlock(kDefaultBase) {}

  // GetSprite08 / GetSprite24: stores the w x h rectangle at (x, y) as sprite i, raw for
  // key -1, else run-coded against the key (8 bits: its low byte; 24 bits: an RGB colour
  // 0x00BBGGRR compared pixel by pixel). Pixels outside the surface are taken as
  // transparent (keyed) or 0 (raw). A width or height of 0 leaves entry i empty.
  StoreError Cut8(const Surface& s, int32_t i, int32_t key, int32_t x, int32_t y, int32_t w, int32_t h);
  StoreError Cut24(const Surface& s, int32_t i, int32_t key, int32_t x, int32_t y, int32_t w, int32_t h);

  // PutSprite (an 8-bit sprite onto either depth, colour 24 through the palette,
  // 0x00RRGGBB) and PutSprite24 (a 24-bit sprite onto colour 24).
  PasteResult Paste8(int32_t i, Surface& s, const Palette& palette, int32_t x, int32_t y) const;
  PasteResult Paste24(int32_t i, Surface& s, int32_t x, int32_t y) const;

 private:
  StoreError Cut(const Surface& s, int bpp, int32_t i, int32_t key, int32_t x, int32_t y, int32_t w, int32_t h);
  PasteResult Paste(int32_t i, Surface& s, int bpp, const Palette* palette, int32_t x, int32_t y) const;
  bool RunsValid(int32_t i, std::span<const uint8_t> data, int64_t rowBytes, int32_t h, int bpp) const;
  bool EntryValid(const StoreEntry& e) const override;
  void Changed() override {
    runChecks_.assign(static_cast<size_t>(count()), RunChecks{});
    indexBytes_ = 0;
  }

  // Whether each entry's run codes were found to fit 8-bit (bits 0, 1: checked, fit) and
  // 24-bit rows (bits 2, 3), so that a sprite pasted many times is checked once; and its
  // opaque runs, listed at the first check. Drawing from the list, each run's place is
  // known without reading the runs before it, so the copies overlap instead of waiting
  // on one another.
  struct RunChecks {
    uint8_t flags = 0;
    std::vector<SpriteRun> runs;
  };
  mutable std::vector<RunChecks> runChecks_;
  // The lists' bytes; past kMaxIndexBytes sprites are drawn from their codes alone.
  mutable size_t indexBytes_ = 0;
  static constexpr size_t kMaxIndexBytes = size_t{16} << 20;
};

class ChipStore : public StoreBlock {
 public:
  static constexpr uint32_t kDefaultBase = 0x58000000;
  ChipStore() : StoreBlock(kDefaultBase) {}

  // GetChip: the rectangle as chip i of the surface's depth. key: -1 none, else a palette
  // index 0..255 (colour 8) or an RGB colour 0..0xFFFFFF (colour 24). Pixels outside the
  // surface are stored as 0.
  StoreError Cut(const Surface& s, int32_t i, int32_t key, int32_t x, int32_t y, int32_t w, int32_t h);

  // PutChip: the part (sx, sy, w, h) of chip i at (dx, dy). key -1 the chip's own key,
  // -2 none, else that key. w / h of -1 reach to the chip's right / bottom edge. The part
  // is clipped to the chip and to the surface. 24-bit chips do not go onto colour 8.
  PasteResult Paste(int32_t i, Surface& s, const Palette& palette, int32_t dx, int32_t dy, int32_t key, int32_t sx,
                    int32_t sy, int32_t w, int32_t h) const;

  // DrawChipFrame: nine (chip, key) pairs in the order top-left, top, top-right, left,
  // centre, right, bottom-left, bottom, bottom-right, laid out as columns x rows pieces
  // from (x, y). Every piece that is drawn is checked before anything is drawn.
  struct Piece {
    int32_t chip = 0, key = -1;
  };
  PasteResult DrawFrame(Surface& s, const Palette& palette, int32_t x, int32_t y, int32_t columns, int32_t rows,
                        const std::array<Piece, 9>& pieces) const;

  static int ChipBytesPerPixel(int32_t keyField) { return keyField >= -1 && keyField <= 255 ? 1 : 3; }

 private:
  bool EntryValid(const StoreEntry& e) const override;
};

// The run coding of one picture (tools and tests): rows of w pixels of bpp bytes, pixels
// equal to the key (bpp 1: its low byte; bpp 3: the RGB colour) transparent.
std::vector<uint8_t> RunCode(const uint8_t* pixels, int32_t rowBytes, int32_t w, int32_t h, int bpp, int32_t key);
// Decodes run-coded data into a w x h picture of bpp bytes a pixel (transparent pixels
// are left as they are). False when the codes overrun a row, the rows or the data.
bool RunDecode(std::span<const uint8_t> data, int32_t w, int32_t h, int bpp, uint8_t* out, int32_t rowBytes);

}  // namespace m32vn
