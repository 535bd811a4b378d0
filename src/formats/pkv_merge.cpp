/*
 * Loads the tables of both input archives, gathers their entries in one hash table that keeps the
 * newer of two matching entries, then walks the same two directories again to write the result.
 * The first pass settles which version wins; the second sets the output order, writing a record
 * the first time its name comes up. Member data is copied in pieces, while the new directory and
 * tags grow in memory and follow it. Commits come last, so a failed read or write returns before
 * them.
 */
#include "formats/pkv_merge.h"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "formats/file_layer.h"
#include "formats/pkv.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;

constexpr size_t kChains = 65536;
constexpr size_t kCopyPiece = 4u << 20;

struct Archive {
  std::vector<uint8_t> directory, tags;
  UniqueFd data;
  size_t count = 0;
};

// A merged name with its winning version. Records link to each other by index rather than pointer,
// because the vector holding them moves them as it grows; -1 ends a chain.
struct Record {
  std::string name;  // as stored (no NUL)
  std::string folded;
  uint32_t offset = 0, size = 0;
  int archive = 0;  // whose data file
  uint16_t attributes = 0, date = 0, time = 0;
  // The date sits in the high half, and MS-DOS dates put the year in their top bits, so comparing
  // two keys as plain integers compares them in time.
  uint32_t key = 0;  // date * 65536 + time
  bool written = false;
  int32_t next = -1;
};

// The top byte is made unsigned before its shift, since a value such as 0x80 moved up 24 bits does
// not fit an int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

std::optional<std::vector<uint8_t>> ReadWhole(const fs::path& p) {
  UniqueFd fd = OpenRegularForRead(p);
  if (!fd) return std::nullopt;
  auto size = FileLength(fd.get());
  // The limit is tested before the buffer is allocated, so a huge file costs no memory.
  if (!size || *size > kPkvMaxTableSize) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(*size));
  if (!ReadExactAt(fd.get(), 0, bytes)) return std::nullopt;
  return bytes;
}

std::string Open(const PkvFileSet& f, Archive& a) {
  auto dir = ReadWhole(f.directory);
  if (!dir) return "cannot read " + f.directory.string();
  auto tags = ReadWhole(f.tags);
  if (!tags) return "cannot read " + f.tags.string();
  // The division drops a partial entry at the end: 50 bytes give 2 entries and the last 6 are
  // ignored. Member ranges are not checked here; one that runs past the data file fails later,
  // when its bytes are read.
  a.count = dir->size() / kPkvEntrySize;
  // Every entry needs its tag; a short table is a damaged archive.
  if (tags->size() < a.count * kPkvTagSize) return f.tags.string() + " has fewer tags than entries";
  a.directory = std::move(*dir);
  a.tags = std::move(*tags);
  a.data = OpenRegularForRead(f.data);
  if (!a.data) return "cannot open " + f.data.string();
  return "";
}

std::string NameAt(const Archive& a, size_t i) {
  const char* p = reinterpret_cast<const char*>(a.directory.data() + i * kPkvEntrySize);
  // A field without a NUL is cut at 13 bytes, so a name fits the 14-byte output field with its
  // NUL.
  return std::string(p, strnlen(p, kPkvMaxNameLength));
}

class Table {
 public:
  Table() { heads_.fill(-1), tails_.fill(-1); }

  int32_t Find(const std::string& name, const std::string& folded) const {
    for (int32_t r = heads_[MergeNameHash(name)]; r >= 0; r = records_[static_cast<size_t>(r)].next)
      if (records_[static_cast<size_t>(r)].folded == folded) return r;
    return -1;
  }

  void Insert(const Archive& a, int which, size_t i) {
    const uint8_t* e = a.directory.data() + i * kPkvEntrySize;
    const uint8_t* t = a.tags.data() + i * kPkvTagSize;
    Record n;
    n.name = NameAt(a, i);
    n.folded = FoldMemberName(n.name);
    // The entry holds its name in bytes 0 to 13, the offset at 14 and the size at 18. Of the
    // 16-byte tag only the first six bytes are used.
    n.offset = Le32(e + 14);
    n.size = Le32(e + 18);
    n.archive = which;
    n.attributes = Le16(t);
    n.date = Le16(t + 2);
    n.time = Le16(t + 4);
    n.key = static_cast<uint32_t>(n.date) << 16 | n.time;
    const int32_t found = Find(n.name, n.folded);
    if (found >= 0) {
      Record& old = records_[static_cast<size_t>(found)];
      // Only a newer version replaces the stored one, in its place; a tie keeps the first.
      if (n.key > old.key) {
        // The newer record takes over the old one's link; without this the rest of the chain would
        // be lost.
        n.next = old.next;
        old = std::move(n);
      }
      return;
    }
    const uint32_t h = MergeNameHash(n.name);
    const auto at = static_cast<int32_t>(records_.size());
    records_.push_back(std::move(n));
    if (tails_[h] < 0) heads_[h] = at;
    else records_[static_cast<size_t>(tails_[h])].next = at;
    tails_[h] = at;
  }

  Record& at(int32_t r) { return records_[static_cast<size_t>(r)]; }

 private:
  std::array<int32_t, kChains> heads_, tails_;
  std::vector<Record> records_;
};

}  // namespace

PkvFileSet PkvFilesOf(const fs::path& base) {
  // The extension is appended, not substituted: "game.v1" gives "game.v1.LST".
  auto with = [&base](const char* ext) { return fs::path(base.string() + ext); };
  return {with(".LST"), with(".TAG"), with(".DAT")};
}

uint32_t MergeNameHash(std::string_view name) {
  uint32_t h = 0;
  for (char ch : name) {
    const auto b = static_cast<uint8_t>(ch);
    uint32_t code = 0;
    if (b >= '0' && b <= '9') code = b - '0';
    else if (b >= 0x40 && b <= 'Z') code = 10 + (b - 0x40);
    else if (b == '_') code = 37;
    else if (b >= 'a' && b <= 'z') code = 38 + (b - 'a');
    // Each step multiplies by 64, adds the character's code and folds the bits above 16 back in.
    // "A0ZA" runs 11, 704, 45092, then 2885899, which folds to 2315 + 44 = 2359. Characters
    // without a code count as 0, which only makes names share a chain, as Find still compares
    // them.
    const uint32_t a = code + 64 * h;
    h = (a & 0xFFFF) + (a >> 16);
  }
  return h & 0xFFFF;
}

std::string MergePkv(const PkvFileSet& first, const PkvFileSet& second, const PkvFileSet& out) {
  std::array<Archive, 2> in;
  for (int k = 0; k < 2; ++k)
    if (std::string why = Open(k == 0 ? first : second, in[static_cast<size_t>(k)]); !why.empty()) return why;

  // On the heap because the two chain arrays alone take 512 KiB, a lot for a stack.
  auto table = std::make_unique<Table>();
  for (int k = 0; k < 2; ++k)
    for (size_t i = 0; i < in[static_cast<size_t>(k)].count; ++i) table->Insert(in[static_cast<size_t>(k)], k, i);

  ReplacingFile dirOut, tagOut, dataOut;
  if (!dirOut.Open(out.directory) || !tagOut.Open(out.tags) || !dataOut.Open(out.data))
    return "cannot create the output files";
  std::vector<uint8_t> piece(kCopyPiece);
  std::vector<uint8_t> dir, tags;
  uint64_t offset = 0;
  for (int k = 0; k < 2; ++k) {
    const Archive& a = in[static_cast<size_t>(k)];
    for (size_t i = 0; i < a.count; ++i) {
      std::string name = NameAt(a, i);
      // Find cannot miss here: this name went through Insert, and a replacement stays in the same
      // chain. The reference holds because nothing is inserted any more.
      Record& r = table->at(table->Find(name, FoldMemberName(name)));
      if (r.written) continue;
      r.written = true;
      // The 64-bit sum cannot wrap, and this limit keeps the offset within the 32-bit field
      // written below.
      if (offset + r.size > UINT32_MAX) return "the merged archive would exceed 4 GiB";
      for (uint32_t done = 0; done < r.size;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(r.size - done, kCopyPiece));
        std::span<uint8_t> p = std::span(piece).first(n);
        // The bytes come from the winner's archive, which need not be the one whose directory is
        // being walked.
        if (!ReadExactAt(in[static_cast<size_t>(r.archive)].data.get(), static_cast<uint64_t>(r.offset) + done, p))
          return "cannot read the data of " + r.name;
        if (!dataOut.Write(p)) return "cannot write " + out.data.string();
        done += static_cast<uint32_t>(n);
      }
      Put16(tags, r.attributes);
      Put16(tags, r.date);
      Put16(tags, r.time);
      tags.insert(tags.end(), 10, 0);
      const size_t at = dir.size();
      dir.resize(at + kPkvNameField, 0);
      std::memcpy(dir.data() + at, r.name.data(), r.name.size());
      Put32(dir, static_cast<uint32_t>(offset));
      Put32(dir, r.size);
      offset += r.size;
    }
  }
  if (!dirOut.Write(dir) || !tagOut.Write(tags)) return "cannot write the output tables";
  if (!dataOut.Commit() || !tagOut.Commit() || !dirOut.Commit()) return "cannot replace the output files";
  return "";
}

}  // namespace m32vn
