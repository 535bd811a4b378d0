// The PKV archive: game members stored byte for byte in one data file, found through a
// directory of 22-byte entries and described by an optional table of 16-byte tags.
//
// Two forms exist. Appended: the executable, then member data, directory, tags and a
// 64-byte trailer as the file's last bytes; directory offsets are relative to the data
// region and become absolute once, at open. Three-file: a data file, a directory file
// (offsets absolute in the data file) and an optional tag file.
//
// Opening reads the trailer, the directory and the tags, never the member data, and
// checks every position against the file: an archive that points outside itself is
// refused rather than trusted. Sixteen slots hold open archives; lookups go through
// them in slot order.
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace m32vn {

constexpr size_t kPkvTrailerSize = 64;
constexpr size_t kPkvEntrySize = 22;
constexpr size_t kPkvTagSize = 16;
constexpr size_t kPkvNameField = 14;  // 13 bytes of name and a NUL
constexpr size_t kPkvMaxNameLength = 13;
constexpr int kPkvSlotCount = 16;
// The largest directory or tag table read into memory: 64 MiB holds three million
// entries, far beyond any game; a larger one is taken for damage.
constexpr uint64_t kPkvMaxTableSize = 64u << 20;
constexpr int kPkvDefaultSlot = 7;
constexpr std::string_view kPkvSignatureUpper = "PKV SYSTEM R-KIT";
constexpr std::string_view kPkvSignatureLower = "pkv system r-kit";

// Windows attribute bits as tags carry them.
constexpr uint16_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrDirectory = 0x10,
                   kAttrArchive = 0x20;

// ---- file descriptors --------------------------------------------------------------

// An owned host file descriptor, closed with the object.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.Release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
      Reset();
      fd_ = o.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset();

 private:
  int fd_ = -1;
};

// Opens an existing regular file for reading (never a folder, a device or a pipe), with
// the sequential-read hint. Invalid on failure, and when followLink is off and the last
// component is a symbolic link.
UniqueFd OpenRegularForRead(const std::filesystem::path& path, bool followLink = true);
// Reads exactly dest.size() bytes at offset (retrying short reads); false on an error
// or when the file ends first.
bool ReadExactAt(int fd, uint64_t offset, std::span<uint8_t> dest);
// One positioned read of at most dest.size() bytes: the count, 0 at the end, -1 on error.
int64_t ReadSomeAt(int fd, uint64_t offset, std::span<uint8_t> dest);
// The length of an open file, or nullopt.
std::optional<uint64_t> FileLength(int fd);

// ---- the on-disk records -----------------------------------------------------------

struct PKVTrailer {
  uint32_t mustBeZero = 0;  // offset 16: any other value means "not an archive"
  uint32_t reserved = 0;    // offset 20: written as 0, never read
  uint32_t base = 0;        // file offset of the member data region
  uint32_t dataSize = 0;    // written, never read
  uint32_t directoryOffset = 0;
  uint32_t directorySize = 0;
  uint32_t tagOffset = 0;
  uint32_t tagSize = 0;
};

struct PKVEntry {
  std::string name;     // code page 932, at most 13 bytes, no NUL
  uint64_t offset = 0;  // absolute in the data file once loaded
  uint32_t size = 0;    // stored size
};

struct PKVTag {
  uint16_t attributes = 0;
  uint16_t date = 0;  // MS-DOS form, local time
  uint16_t time = 0;
};

// nullopt unless both signatures are in place and the word at offset 16 is 0.
std::optional<PKVTrailer> ParseTrailer(std::span<const uint8_t> last64);
std::array<uint8_t, kPkvTrailerSize> EncodeTrailer(const PKVTrailer& t);

// Why a set of tables was refused; empty when it was accepted.
using PkvWhy = std::string;

// Parses a directory. `base` is added to every offset (the appended form). Refused: a
// size not a multiple of 22, a name without its NUL within 14 bytes. Ranges are checked
// separately, against the data file (CheckMemberRanges).
std::optional<std::vector<PKVEntry>> ParseDirectory(std::span<const uint8_t> bytes, uint64_t base, PkvWhy* why);
// Refused: any member reaching past dataFileSize.
bool CheckMemberRanges(const std::vector<PKVEntry>& entries, uint64_t dataFileSize, PkvWhy* why);
// A tag table must be empty (no tags) or hold exactly one 16-byte tag per entry.
std::optional<std::vector<PKVTag>> ParseTags(std::span<const uint8_t> bytes, size_t entryCount, PkvWhy* why);

std::vector<uint8_t> EncodeDirectory(const std::vector<PKVEntry>& entries);  // offsets as stored
std::vector<uint8_t> EncodeTags(const std::vector<PKVTag>& tags);

// ---- names -------------------------------------------------------------------------

// A name folded for comparison: ASCII letters in single-byte positions lowered; the two
// bytes of a double-byte character kept as they are (a trail byte may look like a letter).
std::string FoldMemberName(std::string_view cp932);
// The hash of a folded name that the archives index their members by.
uint64_t FoldedNameHash(std::string_view folded);
// Whether the name has a folder part: a backslash or slash outside double-byte characters.
bool HasFolderPart(std::string_view cp932);
// Whether a host file may carry this member name: 1 to 13 bytes, no separators, no "..",
// no drive colon, no control characters, not "." alone. The reason when it may not.
bool IsSafeMemberName(std::string_view cp932, std::string* why);

// MS-DOS date and time of a local calendar time; years outside 1980-2107 are clamped.
PKVTag MakeTag(uint16_t attributes, const std::tm& local);
// The local calendar time a tag names (tm_isdst = -1); all zero fields for a zero tag.
std::tm TagTime(const PKVTag& tag);

// ---- an open archive ---------------------------------------------------------------

// The result of reading the tables of an archive.
enum class PkvStatus {
  Ok,
  CannotOpen,  // the file is missing or not readable
  NotArchive,  // no trailer: wrong signature, non-zero word, file shorter than 64 bytes
  Damaged,     // a trailer, but tables that point outside the file or do not parse
  ReadFailed,  // the host failed a read (I/O error, file changed under us)
};

// Reads exactly dest.size() bytes at offset (never asked for none); false when that
// failed.
using ReadAtFn = std::function<bool(uint64_t offset, std::span<uint8_t> dest)>;

struct PkvTables {
  PkvStatus status = PkvStatus::Ok;
  PkvWhy why;
  PKVTrailer trailer;
  std::vector<PKVEntry> entries;
  std::vector<PKVTag> tags;
};

// The tables of an appended archive in a file of fileSize bytes. Reads the trailer, the
// directory and the tag table through readAt, and nothing else.
PkvTables LoadAppendedTables(uint64_t fileSize, const ReadAtFn& readAt);

class PkvArchive {
 public:
  // An appended archive at the end of the file at path.
  static std::unique_ptr<PkvArchive> OpenAppended(const std::filesystem::path& path, PkvStatus* status,
                                                  PkvWhy* why = nullptr);
  // A three-file archive from host paths (no tag file when tagPath is empty).
  static std::unique_ptr<PkvArchive> OpenSplit(const std::filesystem::path& dataPath,
                                               const std::filesystem::path& directoryPath,
                                               const std::filesystem::path& tagPath, PkvStatus* status,
                                               PkvWhy* why = nullptr);
  // From tables already read and checked against the open data file.
  PkvArchive(std::filesystem::path dataPath, UniqueFd data, uint64_t dataSize, std::vector<PKVEntry> entries,
             std::vector<PKVTag> tags);

  const std::filesystem::path& dataPath() const { return dataPath_; }
  int dataFd() const { return data_.get(); }
  uint64_t dataSize() const { return dataSize_; }
  const std::vector<PKVEntry>& entries() const { return entries_; }
  bool hasTags() const { return !tags_.empty(); }
  // The tag of entry i; all zero without a tag table.
  PKVTag TagOf(size_t i) const { return i < tags_.size() ? tags_[i] : PKVTag{}; }
  // The index of the first entry with this (already folded) name, or -1.
  int FindFolded(std::string_view folded) const { return FindFolded(folded, FoldedNameHash(folded)); }
  int FindFolded(std::string_view folded, uint64_t hash) const;

  // Positioned reads on the slot's own data file, stopped at the file's end.
  int64_t ReadAt(uint64_t offset, std::span<uint8_t> dest) const { return ReadSomeAt(data_.get(), offset, dest); }

 private:
  std::filesystem::path dataPath_;
  UniqueFd data_;
  uint64_t dataSize_ = 0;
  std::vector<PKVEntry> entries_;
  std::vector<std::string> folded_;
  std::vector<PKVTag> tags_;
  // The first entry of each folded name, by hash: open addressing over a power-of-two
  // table at most half full; 0 is an empty place, else the entry's index + 1.
  struct IndexPlace {
    uint32_t hash = 0;  // the hash's high bits, to pass over most other names unread
    uint32_t entryPlus1 = 0;
  };
  std::vector<IndexPlace> index_;
};

// An independent read handle on a member (or a whole loose file): its own descriptor,
// reads stopped at the member's end. Streaming threads own theirs.
class MemberReader {
 public:
  MemberReader() = default;
  MemberReader(UniqueFd fd, uint64_t start, uint64_t size) : fd_(std::move(fd)), start_(start), size_(size) {}

  bool valid() const { return fd_.valid(); }
  uint64_t size() const { return size_; }
  uint64_t position() const { return pos_; }
  // Reads up to dest.size() bytes, never past the member: the count (0 at the end), or
  // -1 on a host error.
  int64_t Read(std::span<uint8_t> dest);
  // Moves within the member (0 to size); false and unchanged otherwise.
  bool Seek(uint64_t pos);

 private:
  UniqueFd fd_;
  uint64_t start_ = 0, size_ = 0, pos_ = 0;
};

struct PkvHit {
  int slot = -1;
  int index = -1;
  const PkvArchive* archive = nullptr;
  const PKVEntry* entry = nullptr;
  PKVTag tag() const { return archive->TagOf(static_cast<size_t>(index)); }
};

// The 16 archive slots.
class PkvSlots {
 public:
  static bool ValidSlot(int slot) { return slot >= 0 && slot < kPkvSlotCount; }

  PkvArchive* at(int slot) { return ValidSlot(slot) ? slots_[static_cast<size_t>(slot)].get() : nullptr; }
  const PkvArchive* at(int slot) const { return ValidSlot(slot) ? slots_[static_cast<size_t>(slot)].get() : nullptr; }
  // Replaces what the slot held. False for a slot number outside 0 to 15.
  bool Set(int slot, std::unique_ptr<PkvArchive> archive);
  bool Close(int slot) { return Set(slot, nullptr); }
  void CloseAll();

  // The first match in slot order, then directory order. A name with a folder part, or
  // an empty name, matches nothing.
  std::optional<PkvHit> Find(std::string_view nameCp932) const;
  bool Exists(std::string_view name) const { return Find(name).has_value(); }
  int64_t MemberOffset(std::string_view name) const;  // absolute; -1 when absent
  int64_t MemberSize(std::string_view name) const;    // -1 when absent
  // A new descriptor on the member's data file, positioned at the member; nullopt when
  // no slot holds the name or the data file cannot be opened again.
  std::optional<MemberReader> OpenMember(std::string_view name) const;

 private:
  std::array<std::unique_ptr<PkvArchive>, kPkvSlotCount> slots_;
};

// ---- writing -----------------------------------------------------------------------

struct PkvMemberSource {
  std::string nameCp932;
  std::vector<uint8_t> data;
  PKVTag tag;
};

// A whole appended archive in memory: stub, members back to back, directory, tags,
// trailer. For tools and fixtures; the archive tool streams large archives instead.
std::vector<uint8_t> BuildAppendedArchive(std::span<const uint8_t> stub, const std::vector<PkvMemberSource>& members,
                                          bool withTags = true);
// The three files of the split form.
struct SplitArchive {
  std::vector<uint8_t> data, directory, tags;
};
SplitArchive BuildSplitArchive(const std::vector<PkvMemberSource>& members);

}  // namespace m32vn
