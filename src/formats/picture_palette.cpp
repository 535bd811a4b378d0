/*
 * Finds which palette indices a picture's pixels use and moves those in static palette entries to
 * free ones from 10 to 245, changing colours, pixels and key together so that the picture looks
 * the same.
 */
#include <array>

#include "formats/picture.h"

namespace m32vn {
namespace {

std::array<bool, 256> EntriesUsed(const IndexedPicture& p) {
  std::array<bool, 256> used{};
  for (uint8_t v : p.pixels) used[v] = true;
  return used;
}

}  // namespace

std::vector<int> StaticEntriesUsed(const IndexedPicture& p) {
  const auto used = EntriesUsed(p);
  std::vector<int> out;
  for (int i = 0; i < 256; ++i)
    if (used[i] && IsStaticPaletteEntry(i)) out.push_back(i);
  return out;
}

bool RemapStaticEntries(IndexedPicture& p) {
  auto used = EntriesUsed(p);
  std::array<uint8_t, 256> to{};
  for (int i = 0; i < 256; ++i) to[i] = static_cast<uint8_t>(i);
  int next = 10;
  std::vector<int> moved = StaticEntriesUsed(p);
  // Only the map is filled here and p is changed after the loop, so a return of false leaves p as
  // it was. With 10 and 11 in use, the first entry moved goes to 12.
  for (int from : moved) {
    while (next <= 245 && used[next]) ++next;
    if (next > 245) return false;
    to[from] = static_cast<uint8_t>(next);
    used[next] = true;
  }
  for (int from : moved) p.colours[to[from]] = p.colours[from];
  for (uint8_t& v : p.pixels) v = to[v];
  // A transparent index moves with its colour.
  if (p.key >= 0 && p.key < 256) p.key = to[p.key];
  int highest = 0;
  const auto now = EntriesUsed(p);
  for (int i = 0; i < 256; ++i)
    if (now[i]) highest = i;
  if (p.colourCount <= highest) p.colourCount = highest + 1;
  return true;
}

}  // namespace m32vn
