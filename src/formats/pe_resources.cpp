/*
 * Digs numbered strings out of a PE executable and converts them from UTF-16 to code page 932. The
 * main ReadPeStrings walks from the MZ header to the section table, then down the resource tree by
 * type, block and language, and unpacks the chosen blocks. Its file access goes through Reader,
 * which checks bounds and records the reason for a failure. The section list must be filled before
 * addresses of the loaded image can be turned into file offsets. The other two entry points only
 * supply a way to read bytes, from memory or from an open file.
 */
#include "formats/pe_resources.h"

#include <algorithm>
#include <set>
#include <vector>

#include "base/cp932.h"
#include "formats/pkv.h"

namespace m32vn {
namespace {

constexpr uint32_t kRtString = 6;
constexpr uint16_t kLangJapanese = 0x0411;
constexpr uint32_t kMaxSections = 96;  // the format's own limit
// Sixteen strings, each a 2-byte length and at most 65535 two-byte units: 2097152 bytes. It bounds
// the allocation made from a size field in the file.
constexpr uint32_t kMaxBlockSize = 16 * (2 + 2 * 65535);
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The virtual size is not kept: Map accepts only addresses backed by bytes in the file, so rawSize
// is the limit that counts.
struct Section {
  uint32_t va, rawSize, rawOffset;
};

struct DirEntry {
  uint32_t name;    // id, or a name offset with the high bit set
  uint32_t target;  // data entry offset, or a subdirectory offset with the high bit set
};

// Bounds-checked access by file offset (Read) or by image address (ReadRva). It holds readAt by
// reference, so the function must outlive it. why may be null.
class Reader {
 public:
  Reader(uint64_t size, const PeReadAt& readAt, std::string* why) : size_(size), readAt_(readAt), why_(why) {}

  // Returns false so that a check can fail and give its reason in one statement. A later call
  // replaces an earlier reason.
  bool Fail(const char* text) {
    if (why_ != nullptr) *why_ = text;
    return false;
  }
  bool Read(uint64_t offset, std::span<uint8_t> dest) {
    // Comparing with size_ - offset, once offset is known to be within the file, avoids a sum that
    // could wrap.
    if (offset > size_ || dest.size() > size_ - offset) return Fail("a structure lies outside the file");
    // Nothing to read (a table of no entries): the reader is never handed an empty buffer.
    if (dest.empty()) return true;
    if (!readAt_(offset, dest)) return Fail("the file could not be read");
    return true;
  }

  // The file offset of len bytes at an address of the loaded image.
  std::optional<uint64_t> Map(uint32_t rva, uint32_t len) {
    // The first section that holds the whole range decides. With va 0x1000, rawSize 0x200 and
    // rawOffset 0x400, 16 bytes at address 0x1010 are at offset 0x410. A range that runs over the
    // end of a section's raw data is not joined to the next one.
    for (const Section& s : sections) {
      if (rva < s.va) continue;
      uint64_t into = rva - s.va;
      if (into + len > s.rawSize) continue;
      uint64_t off = uint64_t{s.rawOffset} + into;
      if (off + len > size_) break;
      return off;
    }
    Fail("an address lies outside the file's sections");
    return std::nullopt;
  }

  // Addresses are summed in 64 bits by the callers; one past 32 bits is outside.
  bool ReadRva(uint64_t rva, std::span<uint8_t> dest) {
    // This check also makes the two narrowing casts below lossless.
    if (rva + dest.size() > UINT32_MAX) return Fail("an address lies outside the file's sections");
    auto off = Map(static_cast<uint32_t>(rva), static_cast<uint32_t>(dest.size()));
    return off && Read(*off, dest);
  }

  // Filled by ReadPeStrings from the section table; while it is empty, every Map call fails.
  std::vector<Section> sections;

 private:
  uint64_t size_;
  const PeReadAt& readAt_;
  std::string* why_;
};

// Reads one level of the tree: a 16-byte header, then 8 bytes per entry. offset counts from the
// start of the resource data, not of the file. visited is shared by the whole walk, so a directory
// reached through two different entries is refused too, which also bounds the work a file can
// cause.
std::optional<std::vector<DirEntry>> ReadDirectory(Reader& r, uint32_t resourceRva, uint32_t offset,
                                                   std::set<uint32_t>& visited) {
  // Offsets within the tree are below 2^31; a directory seen before means a loop.
  if (!visited.insert(offset).second) {
    r.Fail("the resource tree loops");
    return std::nullopt;
  }
  const uint64_t at = uint64_t{resourceRva} + offset;
  uint8_t head[16];
  if (!r.ReadRva(at, head)) return std::nullopt;
  // Named entries and numbered entries are counted separately but stored in one run. Two 16-bit
  // counts give at most 131070 entries, about 1 MiB.
  uint32_t count = uint32_t{Le16(head + 12)} + Le16(head + 14);
  std::vector<uint8_t> raw(size_t{count} * 8);
  if (!raw.empty() && !r.ReadRva(at + 16, raw)) return std::nullopt;
  std::vector<DirEntry> out(count);
  for (uint32_t i = 0; i < count; ++i) out[i] = DirEntry{Le32(&raw[i * 8]), Le32(&raw[i * 8 + 4])};
  return out;
}

// UTF-16 to UTF-8, one character at a time so that each can be converted on its own.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // For example U+3042 becomes E3 81 82: the top 4 bits, then two groups of 6.
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// Tries the whole text in one conversion first and falls back to single characters only when that
// fails or a surrogate is unpaired. In the fallback one unconvertible character costs one '?' and
// its neighbours survive.
std::string Utf16ToCp932(std::u16string_view text) {
  std::vector<std::optional<std::string>> chars;  // each character in UTF-8; nullopt: unpaired
  std::string whole;
  bool clean = true;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    std::string one;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
      // increment consumes the second half, so the loop does not meet it again as an unpaired one.
      AppendUtf8(one, 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      chars.emplace_back(std::nullopt);
      clean = false;
      continue;
    } else {
      AppendUtf8(one, c);
    }
    whole += one;
    chars.emplace_back(std::move(one));
  }
  if (clean)
    if (auto all = Utf8ToCp932Strict(whole)) return *all;
  std::string out;
  for (const auto& ch : chars) {
    auto converted = ch ? Utf8ToCp932Strict(*ch) : std::nullopt;
    out += converted ? *converted : std::string("?");
  }
  return out;
}

std::optional<PeStrings> ReadPeStrings(uint64_t fileSize, const PeReadAt& readAt, std::string* why) {
  Reader r(fileSize, readAt, why);
  // Replaces the general reason left by Reader with one that names the structure being read.
  auto fail = [&](const char* text) -> std::optional<PeStrings> {
    r.Fail(text);
    return std::nullopt;
  };
  uint8_t dos[64];
  if (!r.Read(0, dos) || dos[0] != 'M' || dos[1] != 'Z') return fail("not an executable (no MZ header)");
  const uint32_t peAt = Le32(dos + 0x3C);
  uint8_t coff[24];
  // The 24 bytes are the 4-byte signature and the 20-byte COFF header, so offsets into coff count
  // from the signature.
  if (!r.Read(peAt, coff) || coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0)
    return fail("not a PE executable (no PE signature)");
  const uint32_t sectionCount = Le16(coff + 6);
  const uint32_t optionalSize = Le16(coff + 20);
  if (sectionCount > kMaxSections) return fail("too many sections");
  std::vector<uint8_t> opt(optionalSize);
  // The size test comes first because the magic number below needs two bytes.
  if (optionalSize < 2 || !r.Read(uint64_t{peAt} + 24, opt)) return fail("the optional header is missing");
  const uint16_t magic = Le16(opt.data());
  size_t dirs;
  // dirs is where the data directories start; their count is the 4 bytes just before. PE32+ has
  // wider address fields, which moves both by 16 bytes.
  if (magic == 0x10B) dirs = 96;        // PE32
  else if (magic == 0x20B) dirs = 112;  // PE32+
  else return fail("unknown optional header kind");
  if (opt.size() < dirs) return fail("the optional header is too short");
  const uint32_t dirCount = Le32(&opt[dirs - 4]);
  PeStrings strings;
  // Resources are the third directory, 8 bytes each: its address is at dirs + 16 and its entry
  // ends at dirs + 24.
  if (dirCount < 3 || opt.size() < dirs + 24) return strings;  // no resource directory
  const uint32_t resourceRva = Le32(&opt[dirs + 16]);
  if (resourceRva == 0) return strings;

  // The section table follows the optional header directly, 40 bytes per section. With the section
  // count limited above, this is at most 3840 bytes.
  std::vector<uint8_t> table(size_t{sectionCount} * 40);
  if (!r.Read(uint64_t{peAt} + 24 + optionalSize, table)) return fail("the section table lies outside the file");
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const uint8_t* s = &table[i * 40];
    r.sections.push_back(Section{Le32(s + 12), Le32(s + 16), Le32(s + 20)});
  }

  std::set<uint32_t> visited;
  auto types = ReadDirectory(r, resourceRva, 0, visited);
  if (!types) return std::nullopt;
  // Follows an entry one level down. An entry without the high bit points at data, which is valid
  // only at the language level.
  auto sub = [&](const DirEntry& e) -> std::optional<std::vector<DirEntry>> {
    if (!(e.target & kSubdirectoryFlag)) {
      r.Fail("a resource entry above the language level is not a directory");
      return std::nullopt;
    }
    return ReadDirectory(r, resourceRva, e.target & ~kSubdirectoryFlag, visited);
  };
  // Points into types, which therefore has to stay alive and unchanged until the entry has been
  // followed.
  const DirEntry* stringType = nullptr;
  for (const DirEntry& e : *types)
    if (e.name == kRtString) stringType = &e;
  if (stringType == nullptr) return strings;
  auto blocks = sub(*stringType);
  if (!blocks) return std::nullopt;

  for (const DirEntry& block : *blocks) {
    // Block b holds ids 16 (b - 1) to 16 (b - 1) + 15; ids 1 to 19 are in blocks 1 and 2.
    if (block.name & kSubdirectoryFlag) continue;
    // Block 0 would make the subtraction wrap. Block 2 starts at id 16 and is read; block 3 starts
    // at 32 and is skipped before its subtree is touched, so damage there does not matter.
    if (block.name == 0 || (uint64_t{block.name} - 1) * 16 > kPeStringCount) continue;
    const uint32_t first = (block.name - 1) * 16;
    auto languages = sub(block);
    if (!languages) return std::nullopt;
    if (languages->empty()) continue;
    // Preference order: Japanese, then the neutral language 0, then whichever entry comes first.
    const DirEntry* pick = &languages->front();
    for (const DirEntry& l : *languages)
      if (l.name == kLangJapanese) pick = &l;
    if (pick->name != kLangJapanese)
      for (const DirEntry& l : *languages)
        if (l.name == 0) pick = &l;
    if (pick->target & kSubdirectoryFlag) return fail("the resource tree is deeper than type, name and language");
    uint8_t data[16];
    // The data entry is found relative to the resource data, but the address stored in it is
    // relative to the loaded image, so resourceRva is not added again below.
    if (!r.ReadRva(uint64_t{resourceRva} + pick->target, data)) return std::nullopt;
    const uint32_t rva = Le32(data), size = Le32(data + 4);
    if (size > kMaxBlockSize) return fail("a string block is implausibly large");
    std::vector<uint8_t> bytes(size);
    if (size != 0 && !r.ReadRva(rva, bytes)) return std::nullopt;
    size_t at = 0;
    // A block is 16 length-prefixed strings with no terminators, so unwanted ones must still be
    // stepped over. The bytes 02 00 41 00 42 00 are length 2 and "AB", and move at from 0 to 6.
    for (uint32_t k = 0; k < 16; ++k) {
      if (at + 2 > bytes.size()) return fail("a string block ends early");
      const size_t len = Le16(&bytes[at]);
      at += 2;
      if (at + 2 * len > bytes.size()) return fail("a string runs past its block");
      const uint32_t id = first + k;
      // Block 1 begins with id 0 and block 2 runs on to id 31; the range test keeps both from
      // indexing outside the array.
      if (len != 0 && id >= 1 && id <= kPeStringCount) {
        std::u16string text(len, u'\0');
        for (size_t c = 0; c < len; ++c) text[c] = Le16(&bytes[at + 2 * c]);
        strings[id] = Utf16ToCp932(text);
      }
      at += 2 * len;
    }
  }
  return strings;
}

// The lambda copies the span, not the bytes, which must stay valid during the call.
std::optional<PeStrings> ReadPeStrings(std::span<const uint8_t> file, std::string* why) {
  return ReadPeStrings(
      file.size(),
      [file](uint64_t off, std::span<uint8_t> dest) {
        // Repeats the bounds check so that the function keeps the PeReadAt contract by itself.
        if (off > file.size() || dest.size() > file.size() - off) return false;
        std::copy_n(file.begin() + static_cast<ptrdiff_t>(off), dest.size(), dest.begin());
        return true;
      },
      why);
}

std::optional<PeStrings> ReadPeStringsFromFile(const std::filesystem::path& path, std::string* why) {
  UniqueFd fd = OpenRegularForRead(path);
  auto size = fd ? FileLength(fd.get()) : std::nullopt;
  if (!size) {
    if (why != nullptr) *why = "cannot open " + path.string();
    return std::nullopt;
  }
  // The lambda takes the bare descriptor number; fd stays the owner and remains in scope until the
  // read has finished.
  int raw = fd.get();
  return ReadPeStrings(
      *size, [raw](uint64_t off, std::span<uint8_t> dest) { return ReadExactAt(raw, off, dest); }, why);
}

}  // namespace m32vn
