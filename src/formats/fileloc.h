// The debug windows' places between runs ("FILELOC.TXT"): 24 numbers, one a line, and the
// log the debug print instructions write to. Engine-free.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace m32vn {

constexpr int32_t kFileLocUnset = 100000;
constexpr size_t kFileLocCount = 24;
// The first entry of each window: its open flag, then left, top, width, height (the
// palette window has no size; the variables window keeps its first visible row last).
enum DebugWindow : int { kDebWin, kFileWin, kWinWin, kPaletteWin, kRegWin, kDebugWindowCount };
constexpr std::array<size_t, kDebugWindowCount> kFileLocFirst{0, 5, 10, 15, 18};

struct FileLocTable {
  std::array<int32_t, kFileLocCount> v{};
  // Only a table read from a file is written back.
  bool loaded = false;
  FileLocTable() { v.fill(kFileLocUnset); }
};

// Each line: an optional "-", then decimal digits up to the first byte that is no digit;
// a line that starts otherwise, has no digit or does not fit in 32 bits gives the unset
// value, as do the lines the file lacks.
FileLocTable ParseFileLoc(std::string_view bytes);
// The 24 values in decimal, each followed by CR LF.
std::string FormatFileLoc(const FileLocTable& t);

// The debug log: at most 1024 lines in a pool of 131,072 bytes (each line counts its
// bytes and a NUL). A line that would pass either limit empties the log first and
// becomes line 0; a line longer than the whole pool keeps what fits.
class DebugLog {
 public:
  static constexpr size_t kMaxLines = 1024, kPoolBytes = 131072;
  void Append(std::string_view line);
  void Clear() {
    lines_.clear();
    used_ = 0;
  }
  const std::vector<std::string>& lines() const { return lines_; }
  size_t poolBytes() const { return used_; }

 private:
  std::vector<std::string> lines_;
  size_t used_ = 0;
};

// The rows the windows show, in their character columns.
std::string DebugLogRow(size_t index, std::string_view line);
// A variable: its index, its value in decimal and hexadecimal, its four bytes as
// characters and up to 64 bytes from it as text (`following`, cut at the first NUL).
std::string VariableRow(int64_t index, int32_t value, std::string_view following);
// "%d(%#.8lX)" of a value, as _debug_print_value appends it.
std::string DebugValueText(int32_t value);

}  // namespace m32vn
