// Store files on arbitrary bytes: loading must refuse anything that does not follow the
// block layout, and every entry of a loaded store must paste (whole, in part, as a frame
// piece, onto both depths, at any position) and be replaced without touching memory
// outside the block or the surfaces. The first byte picks the position and the surfaces'
// sizes; then come the 16-byte header and the data. The same data, read as cells, goes
// through the drawing-list reader.
#include <array>
#include <cstdint>
#include <cstdlib>

#include <cstring>
#include <vector>

#include "formats/drawing_list.h"
#include "formats/sprite_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace m32vn;
  if (size < 1 + kStoreHeaderBytes) return 0;
  const uint8_t pick = data[0];
  const std::span<const uint8_t> header(data + 1, kStoreHeaderBytes);
  const std::span<const uint8_t> body(data + 1 + kStoreHeaderBytes, size - 1 - kStoreHeaderBytes);
  const int32_t x = static_cast<int8_t>(pick) / 4, y = static_cast<int8_t>(pick << 3) / 8;
  Surface s8, s24;
  s8.Create(1 + pick % 37, 1 + pick % 23, 8);
  s24.Create(1 + pick % 29, 1 + pick % 31, 24);
  Palette pal{};
  for (uint32_t i = 0; i < 256; ++i) pal[i] = i * 0x010203u;

  SpriteStore sprites;
  sprites.Allocate(1 << 16, 0x00400000);
  if (sprites.Load(header, body) == StoreError::kNone) {
    if (sprites.used() > sprites.capacity()) std::abort();
    for (int32_t i = 0; i < sprites.count(); ++i) {
      sprites.Paste8(i, s8, pal, x, y);
      sprites.Paste8(i, s24, pal, -x, y);
      sprites.Paste24(i, s24, x, -y);
    }
    sprites.Cut8(s8, pick % 5, pick & 1 ? -1 : pick, x, y, 7, 5);
    sprites.Cut24(s24, pick % 3, pick & 2 ? -1 : 0x123456, -x, y, 4, 9);
    for (int32_t i = 0; i < sprites.count(); ++i) sprites.Paste8(i, s8, pal, y, x);
  }

  ChipStore chips;
  chips.Allocate(1 << 16, 0x00400000);
  if (chips.Load(header, body) == StoreError::kNone) {
    for (int32_t i = 0; i < chips.count(); ++i) {
      chips.Paste(i, s8, pal, x, y, -1, 0, 0, -1, -1);
      chips.Paste(i, s24, pal, y, x, pick - 128, x, y, pick % 7 - 1, pick % 5 - 1);
    }
    std::array<ChipStore::Piece, 9> pieces;
    for (int k = 0; k < 9; ++k) pieces[k] = {(pick + k) % (chips.count() + 1), k - 2};
    chips.DrawFrame(s24, pal, x, y, pick % 6, pick % 4 + 1, pieces);
    chips.Cut(s8, pick % 4, -1, x, y, 3, 3);
  }

  std::vector<int32_t> cells(body.size() / 4);
  if (!cells.empty()) std::memcpy(cells.data(), body.data(), cells.size() * 4);
  static const int kCounts[] = {9,  9,  11, 11, 10, 10, 12, 12, 11, 11, 13, 13, 14, 14, 16, 16, 11, 11,
                                12, 12, 14, 14, 14, 14, 15, 15, 14, 14, 10, 10, 8,  11, 11, 8,  8};
  int64_t at = 0;
  if (CheckDrawingList(cells, pick % 8, kCounts, &at) == ListError::kNone) {
    DrawRecord r;
    for (int64_t c = pick % 8;
         ReadRecord(cells, c, ListDialect::kDrawing, kCounts, r) == ListError::kNone && r.kind != DrawKind::kEnd;
         c = r.next)
      if (r.next <= c) std::abort();
  }
  for (size_t c = 0; c < cells.size(); ++c) {
    DrawRecord r;
    if (ReadRecord(cells, static_cast<int64_t>(c), ListDialect::kAnimation, kCounts, r) == ListError::kNone &&
        r.next > static_cast<int64_t>(cells.size()))
      std::abort();
  }
  return 0;
}
