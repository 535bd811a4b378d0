/*
 * Packs named members into one data file and reads them back through a directory of 22-byte
 * entries and an optional table of 16-byte tags. The tables either share the file with the data,
 * found through the trailer at its very end, or come as files of their own. Both ways of opening
 * check every table size and member range before a PkvArchive is built, which then indexes the
 * case-folded names in a hash table. PkvSlots folds and hashes a wanted name once, asks its
 * archives in slot order, and gives each member handle a descriptor of its own. The builders at
 * the end produce the same layouts that the opening functions accept.
 */
#include "formats/pkv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/cp932.h"

namespace m32vn {
namespace {

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. The casts
// come before the shifts because a byte shifted by 24 as a plain int could reach the sign bit.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void SetWhy(PkvWhy* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
}

// A range [offset, offset + size) inside a file of fileSize bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
  // Subtracting after the first test cannot wrap, while offset + size could. In a 100-byte file,
  // offset 90 with size 10 passes and size 11 fails; offset 100 passes only with size 0.
  return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

// ---- descriptors ---------------------------------------------------------------------

void UniqueFd::Reset() {
  // Writing -1 afterwards makes a second Reset do nothing. Otherwise it could close a number the
  // system has since given to another open file.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

UniqueFd OpenRegularForRead(const std::filesystem::path& path, bool followLink) {
  // Non-blocking so that a pipe named like a game file cannot hang the open; only
  // regular files are kept.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW)));
  // An empty descriptor is the only sign of failure, whether the open failed or the path named
  // something other than a regular file.
  if (!fd) return fd;
  struct stat st;
  // The type is asked of the open descriptor, not of the path, so the file tested is the one that
  // will be read even if the path changes meanwhile.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  // Non-blocking mode was wanted for the open alone. F_SETFL replaces the whole set of status
  // flags, so the present ones are fetched first and just this bit is cleared.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

// May deliver fewer bytes than asked; 0 means end of file or an empty dest, -1 a failure. pread
// takes its own offset and leaves the descriptor's position alone, so reads at different places do
// not disturb each other.
int64_t ReadSomeAt(int fd, uint64_t offset, std::span<uint8_t> dest) {
  if (dest.empty()) return 0;
  // A larger offset would turn negative in the cast to the signed off_t.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  for (;;) {
    ssize_t n = ::pread(fd, dest.data(), dest.size(), static_cast<off_t>(offset));
    if (n >= 0) return n;
    // EINTR means that a signal came before any byte was read, so the same read is simply tried
    // again.
    if (errno != EINTR) return -1;
  }
}

bool ReadExactAt(int fd, uint64_t offset, std::span<uint8_t> dest) {
  size_t done = 0;
  while (done < dest.size()) {
    int64_t n = ReadSomeAt(fd, offset + done, dest.subspan(done));
    // End of file before dest is full counts as failure too; going on after a 0 would loop
    // forever.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<uint64_t> FileLength(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// ---- records -------------------------------------------------------------------------

std::optional<PKVTrailer> ParseTrailer(std::span<const uint8_t> t) {
  // The reads below use fixed places, so the size has to be settled first: a signature in bytes 0
  // to 15, eight 32-bit fields from 16 to 47, and a second signature from 48 to 63. A mismatch
  // means "not an archive" to the loader, not "damaged".
  if (t.size() != kPkvTrailerSize) return std::nullopt;
  if (std::memcmp(t.data(), kPkvSignatureUpper.data(), 16) != 0) return std::nullopt;
  if (std::memcmp(t.data() + 48, kPkvSignatureLower.data(), 16) != 0) return std::nullopt;
  PKVTrailer r;
  r.mustBeZero = Le32(&t[16]);
  if (r.mustBeZero != 0) return std::nullopt;
  r.reserved = Le32(&t[20]);
  // Member offsets in the directory count from base, whereas directoryOffset and tagOffset count
  // from the start of the file.
  r.base = Le32(&t[24]);
  r.dataSize = Le32(&t[28]);
  r.directoryOffset = Le32(&t[32]);
  r.directorySize = Le32(&t[36]);
  r.tagOffset = Le32(&t[40]);
  r.tagSize = Le32(&t[44]);
  return r;
}

std::array<uint8_t, kPkvTrailerSize> EncodeTrailer(const PKVTrailer& t) {
  std::array<uint8_t, kPkvTrailerSize> out{};
  std::memcpy(out.data(), kPkvSignatureUpper.data(), 16);
  Put32(&out[16], t.mustBeZero);
  Put32(&out[20], t.reserved);
  Put32(&out[24], t.base);
  Put32(&out[28], t.dataSize);
  Put32(&out[32], t.directoryOffset);
  Put32(&out[36], t.directorySize);
  Put32(&out[40], t.tagOffset);
  Put32(&out[44], t.tagSize);
  std::memcpy(out.data() + 48, kPkvSignatureLower.data(), 16);
  return out;
}

// Turns stored offsets into absolute ones by adding base: with base 1000, a stored 200 becomes
// 1200. No bytes at all give an empty list, not a failure. Ranges are not looked at here, so
// callers follow up with CheckMemberRanges once they know the data file's length.
std::optional<std::vector<PKVEntry>> ParseDirectory(std::span<const uint8_t> bytes, uint64_t base, PkvWhy* why) {
  if (bytes.size() % kPkvEntrySize != 0) {
    SetWhy(why, "directory size " + std::to_string(bytes.size()) + " is not a multiple of 22");
    return std::nullopt;
  }
  std::vector<PKVEntry> out;
  out.reserve(bytes.size() / kPkvEntrySize);
  for (size_t at = 0; at < bytes.size(); at += kPkvEntrySize) {
    const uint8_t* e = bytes.data() + at;
    // The search stops at the end of the 14-byte field. Without a NUL there, the name would run on
    // into the offset that follows it.
    const void* nul = std::memchr(e, 0, kPkvNameField);
    if (nul == nullptr) {
      SetWhy(why, "entry " + std::to_string(out.size()) + " has no NUL in its 14-byte name");
      return std::nullopt;
    }
    PKVEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(e), static_cast<const uint8_t*>(nul) - e);
    entry.offset = base + Le32(e + 14);
    entry.size = Le32(e + 18);
    out.push_back(std::move(entry));
  }
  return out;
}

bool CheckMemberRanges(const std::vector<PKVEntry>& entries, uint64_t dataFileSize, PkvWhy* why) {
  for (size_t i = 0; i < entries.size(); ++i) {
    // Only the bounds are tested: members may overlap, and an empty one may sit right at the end
    // of the file.
    if (!Inside(entries[i].offset, entries[i].size, dataFileSize)) {
      SetWhy(why, "member " + std::to_string(i) + " (" + Cp932ToUtf8(entries[i].name) + ") lies outside the " +
                      std::to_string(dataFileSize) + "-byte data file");
      return false;
    }
  }
  return true;
}

std::optional<std::vector<PKVTag>> ParseTags(std::span<const uint8_t> bytes, size_t entryCount, PkvWhy* why) {
  // No table is valid for any number of entries. An archive's tags are therefore either empty or
  // exactly one per entry, and code that indexes them has to check which.
  if (bytes.empty()) return std::vector<PKVTag>{};
  // With 3 entries, 40 bytes fail the first test and 32 bytes the second; only 48 pass.
  if (bytes.size() % kPkvTagSize != 0 || bytes.size() / kPkvTagSize != entryCount) {
    SetWhy(why, "tag table of " + std::to_string(bytes.size()) + " bytes does not hold one 16-byte tag for each of " +
                    std::to_string(entryCount) + " entries");
    return std::nullopt;
  }
  std::vector<PKVTag> out(entryCount);
  for (size_t i = 0; i < entryCount; ++i) {
    const uint8_t* t = bytes.data() + i * kPkvTagSize;
    // Just the first six bytes of a tag carry values here; the other ten are ignored, and
    // EncodeTags writes them as zeros.
    out[i] = PKVTag{Le16(t), Le16(t + 2), Le16(t + 4)};
  }
  return out;
}

std::vector<uint8_t> EncodeDirectory(const std::vector<PKVEntry>& entries) {
  std::vector<uint8_t> out(entries.size() * kPkvEntrySize, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* e = out.data() + i * kPkvEntrySize;
    // The buffer starts zeroed and at most 13 bytes are copied, so the 14th stays the NUL that
    // ParseDirectory insists on.
    std::memcpy(e, entries[i].name.data(), std::min(entries[i].name.size(), kPkvMaxNameLength));
    // Offsets are written as they stand. They must count from the start of the data region, as
    // LayOut makes them, not from the start of the file, as ParseDirectory returns them for a
    // nonzero base.
    Put32(e + 14, static_cast<uint32_t>(entries[i].offset));
    Put32(e + 18, entries[i].size);
  }
  return out;
}

std::vector<uint8_t> EncodeTags(const std::vector<PKVTag>& tags) {
  std::vector<uint8_t> out(tags.size() * kPkvTagSize, 0);
  for (size_t i = 0; i < tags.size(); ++i) {
    uint8_t* t = out.data() + i * kPkvTagSize;
    Put16(t, tags[i].attributes);
    Put16(t + 2, tags[i].date);
    Put16(t + 4, tags[i].time);
  }
  return out;
}

// ---- names ---------------------------------------------------------------------------

std::string FoldMemberName(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(out[i]);
    // A trail byte can have the value of an ASCII capital. The bytes 83 41 42 (hex) fold to 83 41
    // 62: the 41 belongs to the double-byte character and only the final B is lowered. A lead byte
    // with nothing after it is kept unchanged.
    if (IsLeadByte(b) && i + 1 < out.size()) {
      ++i;  // the trail byte stays as it is
      continue;
    }
    if (b >= 'A' && b <= 'Z') out[i] = static_cast<char>(b - 'A' + 'a');
  }
  return out;
}

// Expects a name already folded by FoldMemberName; the index and the lookup must both use this
// function, or names will not be found.
uint64_t FoldedNameHash(std::string_view folded) {
  uint64_t h = 1469598103934665603ull;
  for (char c : folded) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  // The index picks a place from the low bits, so higher bits are mixed into them at the end.
  return h ^ (h >> 29);
}

bool HasFolderPart(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    // The trail byte of a CP932 character can be 5C, the code of a backslash, as in 95 5C. Without
    // this skip such a name would be taken for a path and never looked up.
    if (IsLeadByte(b) && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (b == '\\' || b == '/') return true;
  }
  return false;
}

bool IsSafeMemberName(std::string_view s, std::string* why) {
  auto refuse = [&](const char* text) {
    if (why != nullptr) *why = text;
    return false;
  };
  if (s.empty()) return refuse("the name is empty");
  if (s.size() > kPkvMaxNameLength) return refuse("the name is longer than 13 bytes");
  if (s == "." || s == "..") return refuse("the name is a folder reference");
  // Refused anywhere in the name, so "a..b" fails as well. The test before it only gives the bare
  // "." and ".." a clearer reason.
  if (s.find("..") != std::string_view::npos) return refuse("the name contains \"..\"");
  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (IsLeadByte(b)) {
      // Stricter than FoldMemberName, which lets a lone lead byte at the end pass through.
      if (i + 1 >= s.size()) return refuse("the name ends inside a double-byte character");
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7F) return refuse("the name contains a control character");
    if (b == '\\' || b == '/') return refuse("the name contains a folder separator");
    if (b == ':') return refuse("the name contains a drive colon");
  }
  return true;
}

// Packs a time in the DOS manner: 7 bits of years since 1980, 4 of month, 5 of day; then 5 bits of
// hour, 6 of minute, 5 of two-second steps. 2024-05-17 10:30:45 gives date 22705 and time 21462,
// which TagTime reads back as 10:30:44.
PKVTag MakeTag(uint16_t attributes, const std::tm& t) {
  int year = t.tm_year + 1900;
  PKVTag tag;
  tag.attributes = attributes;
  if (year < 1980) {
    tag.date = (1 << 5) | 1;  // 1980-01-01 00:00:00
    return tag;
  }
  // Seven bits hold 127 at most, and 1980 + 127 is 2107. Later years are pinned to the last moment
  // that fits instead of wrapping round to an early date.
  if (year > 2107) {
    tag.date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    tag.time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return tag;
  }
  tag.date = static_cast<uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  // tm_sec may be 60 for a leap second, which would be stored as 30 and read back as second 60;
  // the limit keeps the field at 29 or less.
  tag.time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (std::min(t.tm_sec, 59) / 2));
  return tag;
}

std::tm TagTime(const PKVTag& tag) {
  std::tm t{};
  // Minus one leaves it to mktime to work out whether daylight saving time applies.
  t.tm_isdst = -1;
  // A tag of all zeros holds no time. Decoding it would give month -1, so the struct goes back
  // with its date and time fields zero instead.
  if (tag.date == 0 && tag.time == 0) return t;
  // tm_year counts from 1900, the tag from 1980. A stored 44 becomes 124, the year 2024.
  t.tm_year = (tag.date >> 9) + 80;
  t.tm_mon = ((tag.date >> 5) & 15) - 1;
  t.tm_mday = tag.date & 31;
  t.tm_hour = tag.time >> 11;
  t.tm_min = (tag.time >> 5) & 63;
  t.tm_sec = (tag.time & 31) * 2;
  return t;
}

// ---- opening -------------------------------------------------------------------------

PkvTables LoadAppendedTables(uint64_t fileSize, const ReadAtFn& readAt) {
  PkvTables r;
  // Every failure leaves through here, so a caller never sees entries or tags beside a bad status.
  // The trailer is kept if it had been parsed. On success the status is not written and keeps the
  // initial value PkvTables gives it.
  auto fail = [&](PkvStatus s, std::string why) {
    r.status = s;
    r.why = std::move(why);
    r.entries.clear();
    r.tags.clear();
    return r;
  };
  // Has to come first, since the subtraction for the trailer's position would wrap for a shorter
  // file.
  if (fileSize < kPkvTrailerSize) return fail(PkvStatus::NotArchive, "the file is shorter than a trailer");
  std::array<uint8_t, kPkvTrailerSize> raw;
  if (!readAt(fileSize - kPkvTrailerSize, raw)) return fail(PkvStatus::ReadFailed, "the trailer could not be read");
  auto trailer = ParseTrailer(raw);
  if (!trailer) return fail(PkvStatus::NotArchive, "no archive trailer at the end of the file");
  r.trailer = *trailer;
  const PKVTrailer& t = *trailer;
  if (t.base > fileSize) return fail(PkvStatus::Damaged, "the data region starts past the end of the file");
  if (!Inside(t.directoryOffset, t.directorySize, fileSize))
    return fail(PkvStatus::Damaged, "the directory lies outside the file");
  if (!Inside(t.tagOffset, t.tagSize, fileSize)) return fail(PkvStatus::Damaged, "the tag table lies outside the file");
  // The range tests bound the tables only by the file's own length; this limits the memory they
  // may take when the file is huge.
  if (t.directorySize > kPkvMaxTableSize || t.tagSize > kPkvMaxTableSize)
    return fail(PkvStatus::Damaged, "the directory or tag table is implausibly large");
  // Sizes are known to be within the file before anything is allocated.
  std::vector<uint8_t> dir(t.directorySize);
  if (!dir.empty() && !readAt(t.directoryOffset, dir))
    return fail(PkvStatus::ReadFailed, "the directory could not be read");
  PkvWhy why;
  auto entries = ParseDirectory(dir, t.base, &why);
  if (!entries) return fail(PkvStatus::Damaged, why);
  if (!CheckMemberRanges(*entries, fileSize, &why)) return fail(PkvStatus::Damaged, why);
  std::vector<uint8_t> tagBytes(t.tagSize);
  if (!tagBytes.empty() && !readAt(t.tagOffset, tagBytes))
    return fail(PkvStatus::ReadFailed, "the tag table could not be read");
  // Needs the directory parsed already, as the number of entries decides whether the tag table is
  // acceptable.
  auto tags = ParseTags(tagBytes, entries->size(), &why);
  if (!tags) return fail(PkvStatus::Damaged, why);
  r.entries = std::move(*entries);
  r.tags = std::move(*tags);
  return r;
}

PkvArchive::PkvArchive(std::filesystem::path dataPath, UniqueFd data, uint64_t dataSize, std::vector<PKVEntry> entries,
                       std::vector<PKVTag> tags)
    : dataPath_(std::move(dataPath)),
      data_(std::move(data)),
      dataSize_(dataSize),
      entries_(std::move(entries)),
      tags_(std::move(tags)) {
  folded_.reserve(entries_.size());
  // Walks the member entries_, because the parameter has been moved from by now. folded_ keeps the
  // same order, so one number indexes both, and it must be complete before the index below
  // compares names through it.
  for (const PKVEntry& e : entries_) folded_.push_back(FoldMemberName(e.name));
  // The table size is a power of two, so that a mask can replace a division, and at least twice
  // the number of names: 20 entries go from 16 to 32 to 64. At least half the places stay free,
  // which is what ends every search. Even an archive with no entries gets 16 places.
  size_t places = 16;
  while (places < 2 * folded_.size()) places *= 2;
  index_.assign(places, {});
  const size_t mask = places - 1;
  for (size_t i = 0; i < folded_.size(); ++i) {
    const uint64_t h = FoldedNameHash(folded_[i]);
    for (size_t at = h & mask;; at = (at + 1) & mask) {
      IndexPlace& p = index_[at];
      // Zero marks a free place, which is why entry numbers are stored plus one.
      if (p.entryPlus1 == 0) {
        // The upper half of the hash is kept as a quick filter: names are compared only when it
        // matches.
        p = {static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(i + 1)};
        break;
      }
      // A later entry of the same name stays unreachable, as the first one wins.
      if (p.hash == static_cast<uint32_t>(h >> 32) && folded_[p.entryPlus1 - 1] == folded_[i]) break;
    }
  }
}

// Takes the name already folded, with its FoldedNameHash, so that PkvSlots::Find computes both
// once for all slots. Returns the entry's number or -1.
int PkvArchive::FindFolded(std::string_view folded, uint64_t hash) const {
  const size_t mask = index_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const IndexPlace& p = index_[at];
    // Nothing is ever removed from the index, so a free place proves that the name is absent.
    if (p.entryPlus1 == 0) return -1;
    if (p.hash == static_cast<uint32_t>(hash >> 32) && folded_[p.entryPlus1 - 1] == folded)
      return static_cast<int>(p.entryPlus1 - 1);
  }
}

std::unique_ptr<PkvArchive> PkvArchive::OpenAppended(const std::filesystem::path& path, PkvStatus* status,
                                                     PkvWhy* why) {
  auto finish = [&](PkvStatus s, PkvWhy w) -> std::unique_ptr<PkvArchive> {
    if (status != nullptr) *status = s;
    SetWhy(why, std::move(w));
    return nullptr;
  };
  UniqueFd fd = OpenRegularForRead(path);
  if (!fd) return finish(PkvStatus::CannotOpen, "cannot open " + path.string());
  auto size = FileLength(fd.get());
  if (!size) return finish(PkvStatus::ReadFailed, "cannot find the length of " + path.string());
  // The reader function borrows the bare number while fd still owns it, so the tables have to be
  // loaded before fd is moved into the archive.
  int raw = fd.get();
  PkvTables tables =
      LoadAppendedTables(*size, [raw](uint64_t off, std::span<uint8_t> dest) { return ReadExactAt(raw, off, dest); });
  if (tables.status != PkvStatus::Ok) return finish(tables.status, tables.why);
  if (status != nullptr) *status = PkvStatus::Ok;
  return std::make_unique<PkvArchive>(path, std::move(fd), *size, std::move(tables.entries), std::move(tables.tags));
}

std::unique_ptr<PkvArchive> PkvArchive::OpenSplit(const std::filesystem::path& dataPath,
                                                  const std::filesystem::path& directoryPath,
                                                  const std::filesystem::path& tagPath, PkvStatus* status,
                                                  PkvWhy* why) {
  auto finish = [&](PkvStatus s, PkvWhy w) -> std::unique_ptr<PkvArchive> {
    if (status != nullptr) *status = s;
    SetWhy(why, std::move(w));
    return nullptr;
  };
  auto readWhole = [](const std::filesystem::path& p, std::vector<uint8_t>& out) -> PkvStatus {
    UniqueFd fd = OpenRegularForRead(p);
    if (!fd) return PkvStatus::CannotOpen;
    auto size = FileLength(fd.get());
    if (!size) return PkvStatus::ReadFailed;
    // Checked before the resize, so an oversized file is turned away without allocating for it.
    if (*size > kPkvMaxTableSize) return PkvStatus::Damaged;
    out.resize(static_cast<size_t>(*size));
    return ReadExactAt(fd.get(), 0, out) ? PkvStatus::Ok : PkvStatus::ReadFailed;
  };
  std::vector<uint8_t> dir, tagBytes;
  if (PkvStatus s = readWhole(directoryPath, dir); s != PkvStatus::Ok)
    return finish(s, "cannot read " + directoryPath.string());
  // An empty path means that there is no tag file; tagBytes then stays empty and ParseTags returns
  // no tags.
  if (!tagPath.empty())
    if (PkvStatus s = readWhole(tagPath, tagBytes); s != PkvStatus::Ok)
      return finish(s, "cannot read " + tagPath.string());
  PkvWhy w;
  // The data has a file to itself, so stored offsets already count from its start and the base is
  // 0.
  auto entries = ParseDirectory(dir, 0, &w);
  if (!entries) return finish(PkvStatus::Damaged, w);
  auto tags = ParseTags(tagBytes, entries->size(), &w);
  if (!tags) return finish(PkvStatus::Damaged, w);
  UniqueFd data = OpenRegularForRead(dataPath);
  if (!data) return finish(PkvStatus::CannotOpen, "cannot open " + dataPath.string());
  auto size = FileLength(data.get());
  if (!size) return finish(PkvStatus::ReadFailed, "cannot find the length of " + dataPath.string());
  if (!CheckMemberRanges(*entries, *size, &w)) return finish(PkvStatus::Damaged, w);
  if (status != nullptr) *status = PkvStatus::Ok;
  return std::make_unique<PkvArchive>(dataPath, std::move(data), *size, std::move(*entries), std::move(*tags));
}

// ---- member handles ------------------------------------------------------------------

int64_t MemberReader::Read(std::span<uint8_t> dest) {
  if (!fd_) return -1;
  // Cannot wrap: Seek refuses positions past size_, and the cut below keeps reads from passing it.
  uint64_t left = size_ - pos_;
  // Keeps a read from running into the next member. With size 100 and position 90, a 64-byte dest
  // shrinks to 10; the call after that has nothing left and returns 0 as the end.
  if (dest.size() > left) dest = dest.first(static_cast<size_t>(left));
  int64_t n = ReadSomeAt(fd_.get(), start_ + pos_, dest);
  // Moves on by what actually arrived, so a short read continues correctly and a failed one leaves
  // the position alone.
  if (n > 0) pos_ += static_cast<uint64_t>(n);
  return n;
}

bool MemberReader::Seek(uint64_t pos) {
  // Going exactly to the end is allowed, and the next Read returns 0. A refused seek keeps the old
  // position.
  if (pos > size_) return false;
  pos_ = pos;
  return true;
}

// ---- slots ---------------------------------------------------------------------------

bool PkvSlots::Set(int slot, std::unique_ptr<PkvArchive> archive) {
  if (!ValidSlot(slot)) return false;
  // The archive that was in the slot is destroyed here, and a null pointer just empties the slot.
  // Pointers in an earlier PkvHit for it are dead afterwards.
  slots_[static_cast<size_t>(slot)] = std::move(archive);
  return true;
}

void PkvSlots::CloseAll() {
  for (auto& s : slots_) s.reset();
}

std::optional<PkvHit> PkvSlots::Find(std::string_view name) const {
  if (name.empty() || HasFolderPart(name)) return std::nullopt;
  const std::string folded = FoldMemberName(name);  // member names fit the short-string buffer
  const uint64_t hash = FoldedNameHash(folded);
  // The lowest slot that has the name wins, so slot order decides which archive overrides which.
  for (int s = 0; s < kPkvSlotCount; ++s) {
    const PkvArchive* a = slots_[static_cast<size_t>(s)].get();
    if (a == nullptr) continue;
    int i = a->FindFolded(folded, hash);
    // The hit only borrows the archive, so it must not be kept past a Set on that slot or
    // CloseAll.
    if (i >= 0) return PkvHit{s, i, a, &a->entries()[static_cast<size_t>(i)]};
  }
  return std::nullopt;
}

int64_t PkvSlots::MemberOffset(std::string_view name) const {
  auto hit = Find(name);
  // Counts from the start of the data file, with the base already added. Since 0 is a valid
  // offset, -1 stands for not found.
  return hit ? static_cast<int64_t>(hit->entry->offset) : -1;
}

int64_t PkvSlots::MemberSize(std::string_view name) const {
  auto hit = Find(name);
  return hit ? static_cast<int64_t>(hit->entry->size) : -1;
}

std::optional<MemberReader> PkvSlots::OpenMember(std::string_view name) const {
  auto hit = Find(name);
  if (!hit) return std::nullopt;
  // Opened anew by path instead of sharing the archive's descriptor, so the handle goes on working
  // after the slot is closed or refilled.
  UniqueFd fd = OpenRegularForRead(hit->archive->dataPath());
  if (!fd) return std::nullopt;
  // The data file may have been replaced since the slot was opened.
  auto size = FileLength(fd.get());
  if (!size || !Inside(hit->entry->offset, hit->entry->size, *size)) return std::nullopt;
  return MemberReader(std::move(fd), hit->entry->offset, hit->entry->size);
}

// ---- writing -------------------------------------------------------------------------

namespace {

struct Laid {
  std::vector<uint8_t> data;
  std::vector<PKVEntry> entries;
  std::vector<PKVTag> tags;
};

Laid LayOut(const std::vector<PkvMemberSource>& members) {
  Laid l;
  for (const PkvMemberSource& m : members) {
    // Must run before the data is appended, as the size so far is this member's offset. Members of
    // 10 and 5 bytes get offsets 0 and 10, with no padding between.
    l.entries.push_back(PKVEntry{m.nameCp932, l.data.size(), static_cast<uint32_t>(m.data.size())});
    l.tags.push_back(m.tag);
    l.data.insert(l.data.end(), m.data.begin(), m.data.end());
  }
  return l;
}

}  // namespace

std::vector<uint8_t> BuildAppendedArchive(std::span<const uint8_t> stub, const std::vector<PkvMemberSource>& members,
                                          bool withTags) {
  Laid l = LayOut(members);
  std::vector<uint8_t> out(stub.begin(), stub.end());
  PKVTrailer t;
  // Each offset is the output's size just before its part is added. A 100-byte stub with members
  // of 10 and 5 bytes gives base 100, directory at 115 (44 bytes), tags at 159 (32 bytes) and the
  // trailer at 191. Loading it back puts the second member at 110.
  t.base = static_cast<uint32_t>(out.size());
  t.dataSize = static_cast<uint32_t>(l.data.size());
  out.insert(out.end(), l.data.begin(), l.data.end());
  std::vector<uint8_t> dir = EncodeDirectory(l.entries);
  t.directoryOffset = static_cast<uint32_t>(out.size());
  t.directorySize = static_cast<uint32_t>(dir.size());
  out.insert(out.end(), dir.begin(), dir.end());
  std::vector<uint8_t> tags = withTags ? EncodeTags(l.tags) : std::vector<uint8_t>{};
  // Without tags this is where the trailer begins, with size 0, which the loader accepts as a
  // missing table.
  t.tagOffset = static_cast<uint32_t>(out.size());
  t.tagSize = static_cast<uint32_t>(tags.size());
  out.insert(out.end(), tags.begin(), tags.end());
  auto trailer = EncodeTrailer(t);
  // Nothing may follow the trailer, because the loader looks for it at a fixed distance from the
  // end of the file.
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

SplitArchive BuildSplitArchive(const std::vector<PkvMemberSource>& members) {
  Laid l = LayOut(members);
  // The offsets from LayOut start at 0, matching the zero base OpenSplit uses. Moving the data out
  // first is fine, as the other two parts are built from entries and tags alone.
  return SplitArchive{std::move(l.data), EncodeDirectory(l.entries), EncodeTags(l.tags)};
}

}  // namespace m32vn
