/*
 * Converts text between CP932 and UTF-8 through iconv, and cuts CP932 text at a byte limit. The
 * four public conversions share Convert and differ only in direction and in how they meet input
 * that does not convert.
 */
#include "base/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace m32vn {
namespace {

// One conversion through iconv. Strict mode stops at the first character that does
// not convert; lenient mode writes '?' for it and skips one input byte.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view in, bool strict) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::vector<char> buf(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  bool ok = true;
  while (srcLeft > 0) {
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf.data(), dst - buf.data());
    if (r != static_cast<size_t>(-1)) continue;
    // A full buffer is not bad input: its bytes are already appended to out, so the loop goes on
    // with the buffer free again.
    if (errno == E2BIG) continue;
    if (strict) {
      ok = false;
      break;
    }
    out.push_back('?');
    ++src;
    --srcLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

// A lenient Convert gives nullopt only when iconv_open fails; the input bytes are then returned
// unchanged.
std::string Cp932ToUtf8(std::string_view s) { return Convert("UTF-8", "CP932", s, false).value_or(std::string(s)); }
std::string Utf8ToCp932(std::string_view s) { return Convert("CP932", "UTF-8", s, false).value_or(std::string(s)); }
std::optional<std::string> Cp932ToUtf8Strict(std::string_view s) { return Convert("UTF-8", "CP932", s, true); }
std::optional<std::string> Utf8ToCp932Strict(std::string_view s) { return Convert("CP932", "UTF-8", s, true); }

std::string CutToBytes(std::string_view s, size_t maxBytes) {
  size_t end = 0;
  while (end < s.size()) {
    const size_t width = IsLeadByte(static_cast<uint8_t>(s[end])) ? 2 : 1;
    // With maxBytes 3 and two double-byte characters, end stops at 2. A lone lead byte at the end
    // of s is dropped too.
    if (end + width > maxBytes || end + width > s.size()) break;
    end += width;
  }
  return std::string(s.substr(0, end));
}

}  // namespace m32vn
