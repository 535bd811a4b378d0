// The file library's own state and operations: directory search, text files read as
// lines, file times, member extraction, the metered copy with its bar, and the string
// helpers of the library's sub-commands. The instructions themselves are in
// file_ops.cpp; this is what they call.
//
// Each of the three states is single: starting a new search, loading a new text or
// starting a new metered copy ends the previous one.
#pragma once
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/file_layer.h"
#include "formats/pkv.h"
#include "machine/opcode_table.h"

namespace m32vn {

class Engine;

// The eight fields a script receives for a time: year, month, day of week (0 Sunday),
// day, hour, minute, second, millisecond.
using CalendarTime = std::array<int32_t, 8>;

CalendarTime CalendarOf(const std::tm& local, int32_t millisecond);
// A host time (UTC) as local calendar time; eight zeros when it has none.
CalendarTime CalendarOfHostTime(const struct timespec& utc);
// A tag's date and time taken as local time; eight zeros for a tag without a date.
CalendarTime CalendarOfTag(const PKVTag& tag);

// ---- text as lines ----------------------------------------------------------------

struct TextLine {
  uint32_t start = 0, length = 0;
};

struct LoadedText {
  std::vector<uint8_t> bytes;
  std::vector<TextLine> lines;  // empty: nothing loaded
};

// Splits text into lines: CR LF and LF CR break lines, a lone CR or LF is part of its
// line unless it is the very last byte (then it ends the line), 0x1A ends the text. A
// text ending with a break has an empty line after it; an empty text one empty line.
std::vector<TextLine> SplitTextLines(std::span<const uint8_t> bytes);

// ---- directory search -------------------------------------------------------------

struct FoundEntry {
  uint32_t attributes = 0;
  struct timespec creation {
  }, access{}, write{};  // UTC
  uint64_t size = 0;
  std::string nameCp932;
};

struct DirectorySearch {
  bool running = false;
  std::vector<FoundEntry> pending;  // the entries still to be found, in order
  size_t next = 0;
  FoundEntry found;  // the last entry found
};

// Whether a name matches a pattern of '*' and '?' (a double-byte character counts as
// one), without regard to ASCII letter case. "*.*" matches every name.
bool MatchesPattern(std::string_view patternCp932, std::string_view nameCp932);

// ---- the metered copy ---------------------------------------------------------------

struct MeterBar {
  int32_t srcSlot = 0, srcX = 0, srcY = 0, width = 0, height = 0, dstSlot = 0, dstX = 0, dstY = 0;
};

struct MeterRequest {
  std::string sourceCp932, destinationCp932;
  int32_t chunk = 0;
  MeterBar bar;
};

struct MeterCopy {
  bool running = false;
  int mode = 0;             // 12 a loose file, 18 a file or member through the current file
  bool report = true;       // failures shown (no result variable)
  int64_t resultCell = -1;  // -1: none
  std::string sourceName, destinationName;
  UniqueFd source;  // mode 12; mode 18 reads the current file
  struct stat sourceStat {};
  std::optional<PKVTag> memberTag;  // mode 18, a member of a slot with tags
  ReplacingFile destination;
  std::vector<uint8_t> chunk;
  int64_t total = 0, remaining = 0;
  MeterBar bar;
};

// What the metered copy asks of the display: copy the bar's w x height rectangle from
// (srcX, srcY) of the source slot to (dstX, dstY) of the destination slot and show it.
class MeterBarPainter {
 public:
  virtual ~MeterBarPainter() = default;
  virtual void DrawMeterBar(const MeterBar& bar, int32_t w) = 0;
};

// The width of the bar: the full width for a total of 0 or less, else the copied share of
// it, clamped to 0 to the full width.
int32_t MeterBarWidth(int64_t total, int64_t remaining, int32_t fullWidth);

struct FileLibrary {
  DirectorySearch search;
  LoadedText text;
  MeterCopy meter;
  // Draws the bar; without one the copy runs with no bar drawn.
  MeterBarPainter* painter = nullptr;
};

// ---- operations ---------------------------------------------------------------------

// The local last-write time of a loose file; nullopt when there is none.
std::optional<CalendarTime> LooseFileTime(Engine& e, std::string_view nameCp932);
// The tag time of a member (eight zeros in a slot without tags); nullopt when no slot
// holds the name.
std::optional<CalendarTime> MemberFileTime(Engine& e, std::string_view nameCp932);
// Sets a loose file's last-write time from a local time; false when there is no such
// loose file or the host refuses.
bool SetLooseFileTime(Engine& e, std::string_view nameCp932, const CalendarTime& local);

// Ends any running search and starts one; whether an entry was found.
bool FindFirstFile(Engine& e, std::string_view patternCp932);
bool FindNextFile(Engine& e);
void FindClose(Engine& e);

// Extracts a slot member (never a loose file) to the destination, unpacking a packed
// member when asked; the member's time and attributes go to the copy when its slot has
// tags. The destination keeps its previous content unless everything succeeded.
bool ExtractMember(Engine& e, std::string_view memberCp932, std::string_view destinationCp932, bool unpack);
// A plain copy of a loose file that keeps its times.
bool CopyKeepingTimes(Engine& e, std::string_view sourceCp932, std::string_view destinationCp932);
bool RenameFile(Engine& e, std::string_view oldCp932, std::string_view newCp932);

// Loads a text as lines (a packed text is unpacked); false when it cannot be read.
bool LoadTextLines(Engine& e, std::string_view nameCp932);

// The double-byte form of a string: single bytes with a code page 932 double-byte form
// take it; a byte without one is written as 0x00 and itself, which ends the string.
std::string FullWidth(std::string_view cp932);

// Starts a metered copy (mode 12 or 18); false when the start failed (its messages shown
// when reporting). On success the wait mode is pushed and the copy's hooks are set.
bool StartMeterCopy(Engine& e, const MeterRequest& request, int mode, bool report, int64_t resultCell);
// One timer step of the running copy: 0 done, 1 failed, 2 continue.
int MeterCopyStep(Engine& e, int mode);

// The host path of a file named as it stands (no search folders): what the game wrote
// first, then the game folder.
std::optional<std::filesystem::path> HostPathOf(Engine& e, std::string_view nameCp932);

std::span<const OpcodeInfo> FileLibraryOpcodes();

}  // namespace m32vn
