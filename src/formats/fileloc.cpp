/*
 * Reads and writes the stored window numbers and builds the text rows of the debug windows.
 * ParseFileLoc splits its input at each LF and hands the pieces to ParseLine; FormatFileLoc writes
 * the values back in the same order. DebugLog keeps its line count and byte count in step, and the
 * row builders print one part at a time, padding with To before the next.
 */
#include "formats/fileloc.h"

#include <cstdio>

namespace m32vn {

namespace {

int32_t ParseLine(std::string_view line) {
  size_t i = 0;
  const bool negative = !line.empty() && line[0] == '-';
  if (negative) ++i;
  int64_t value = 0;
  size_t digits = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
    value = value * 10 + (line[i] - '0');
    // Tested at each digit, so value cannot overflow 64 bits. 2147483648 passes here because a
    // minus sign makes it INT32_MIN; without the sign the later check refuses it.
    if (value > int64_t{INT32_MAX} + 1) return kFileLocUnset;
  }
  if (digits == 0) return kFileLocUnset;
  if (negative) value = -value;
  if (value > INT32_MAX) return kFileLocUnset;
  return static_cast<int32_t>(value);
}

// Pads a row with spaces up to a character column.
void To(std::string& row, size_t column) {
  if (row.size() < column) row.append(column - row.size(), ' ');
}

}  // namespace

FileLocTable ParseFileLoc(std::string_view bytes) {
  FileLocTable t;
  t.loaded = true;
  size_t start = 0;
  for (size_t n = 0; n < kFileLocCount && start < bytes.size(); ++n) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    // A CR before the LF stays in the piece, but ParseLine stops at it, so FormatFileLoc's output
    // reads back unchanged.
    t.v[n] = ParseLine(bytes.substr(start, end - start));
    start = end + 1;
  }
  return t;
}

std::string FormatFileLoc(const FileLocTable& t) {
  std::string out;
  for (int32_t v : t.v) out += std::to_string(v) + "\r\n";
  return out;
}

void DebugLog::Append(std::string_view line) {
  // One byte is kept for the NUL, so even the longest line fits an emptied pool.
  line = line.substr(0, std::min(line.size(), kPoolBytes - 1));
  if (lines_.size() >= kMaxLines || used_ + line.size() + 1 > kPoolBytes) Clear();
  lines_.emplace_back(line);
  used_ += line.size() + 1;
}

std::string DebugLogRow(size_t index, std::string_view line) {
  char head[32];
  std::snprintf(head, sizeof head, "[%.11lld]", static_cast<long long>(index));
  std::string row = head;
  To(row, 15);
  row += line;
  return row;
}

std::string VariableRow(int64_t index, int32_t value, std::string_view following) {
  char text[64];
  std::snprintf(text, sizeof text, "[%.11lld]", static_cast<long long>(index));
  std::string row = text;
  To(row, 15);
  std::snprintf(text, sizeof text, "%.11d", value);
  row += text;
  To(row, 27);
  std::snprintf(text, sizeof text, "(%#.8X)", static_cast<uint32_t>(value));
  row += text;
  To(row, 40);
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: 0x41424344 shows as DCBA.
    const auto b = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    row += b < 0x20 || b > 0x7F ? '.' : static_cast<char>(b);
  }
  To(row, 45);
  following = following.substr(0, std::min<size_t>(64, following.size()));
  row += following.substr(0, following.find('\0'));
  return row;
}

std::string DebugValueText(int32_t value) {
  char text[48];
  std::snprintf(text, sizeof text, "%d(%#.8X)", value, static_cast<uint32_t>(value));
  return text;
}

}  // namespace m32vn
