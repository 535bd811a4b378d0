#include "machine/text_expand.h"

#include <array>
#include <cstring>

#include "base/cp932.h"
#include "machine/machine.h"

namespace m32vn {
namespace {

// Reads a NUL-terminated text through a caller's pointer. Nothing looks past the NUL.
struct PointerReader {
  const char*& p;
  uint8_t Peek(int k = 0) const { return static_cast<uint8_t>(p[k]); }
  void Next() { ++p; }
};

// Where the expansion reads: the source text, or the bytes of a string variable, which
// are read through VarArray so that a text without a NUL ends at the array's end.
struct Position {
  bool inVars = false;
  const char* text = nullptr;
  int64_t byte = 0;
};

struct TextReader {
  const VarArray& vars;
  Position at;
  uint8_t Peek(int k = 0) const { return at.inVars ? vars.GetByte(at.byte + k) : static_cast<uint8_t>(at.text[k]); }
  void Next() {
    if (at.inVars) ++at.byte;
    else ++at.text;
  }
};

constexpr bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
constexpr uint8_t AsciiLower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

template <class Reader>
bool ParseNumber(const VarArray& vars, Reader& r, int32_t& value) {
  uint8_t c = r.Peek();
  if (IsLeadByte(c)) return false;
  int indirections = 0;
  if (AsciiLower(c) == 'r') {
    r.Next();
    indirections = 1;
  } else if (AsciiLower(c) == 'v' && AsciiLower(r.Peek(1)) == 'r') {
    // Peek(1) is safe: the byte at 0 is not the NUL.
    r.Next();
    r.Next();
    indirections = 2;
  }
  if (!IsDigit(r.Peek())) return false;
  uint32_t n = 0;
  for (uint8_t d; IsDigit(d = r.Peek()); r.Next()) n = n * 10 + (d - '0');
  int32_t v = static_cast<int32_t>(n);
  for (int i = 0; i < indirections; ++i) v = vars.Get(v);
  value = v;
  return true;
}

// Digits of |v| into buf (most significant first); returns their count.
int Digits(int32_t v, char* buf) {
  uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char rev[10];
  int n = 0;
  do {
    rev[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  for (int i = 0; i < n; ++i) buf[i] = rev[n - 1 - i];
  return n;
}

class Expander {
 public:
  Expander(const Machine& m, std::span<char> dest, bool keepMarks)
      : m_(m), out_(dest.data()), room_(dest.size() - 1), keepMarks_(keepMarks), r_{m.vars, {}} {}

  size_t Run(const char* source) {
    r_.at.text = source != nullptr ? source : "";
    Expand();
    out_[n_] = 0;
    return n_;
  }

 private:
  // Each piece of output goes in whole or not at all; a piece that does not fit ends
  // the expansion.
  bool Put(const char* bytes, size_t k) {
    if (k > room_ - n_) return false;
    std::memcpy(out_ + n_, bytes, k);
    n_ += k;
    return true;
  }
  bool Put(uint8_t a) { return Put(reinterpret_cast<const char*>(&a), 1); }
  bool Put(uint8_t a, uint8_t b) {
    const uint8_t two[2] = {a, b};
    return Put(reinterpret_cast<const char*>(two), 2);
  }

  // Continues reading at byte k of string variable s. False when that would go deeper
  // than the include stack, which ends the expansion.
  bool Include(int32_t s, int32_t k) {
    int64_t first = m_.strVars.ByteOffset(s);
    if (first < 0) return true;  // no such string variable: it reads as empty
    if (depth_ == kIncludeDepth) return false;
    saved_[static_cast<size_t>(depth_++)] = r_.at;
    r_.at = Position{true, nullptr, first + k};
    return true;
  }

  bool Number(int32_t& v) { return ParseNumber(m_.vars, r_, v); }

  void Expand() {
    for (;;) {
      uint8_t c = r_.Peek();
      if (c == 0) {
        if (depth_ == 0) return;
        r_.at = saved_[static_cast<size_t>(--depth_)];
        continue;
      }
      r_.Next();
      if (IsLeadByte(c)) {
        uint8_t trail = r_.Peek();
        // A lead byte at the end of a text: copying the pair would copy the terminator,
        // and the result would end after the lead byte. It ends there.
        if (trail == 0) {
          Put(c);
          return;
        }
        r_.Next();
        if (!Put(c, trail)) return;
        continue;
      }
      if (c == '`') {
        int32_t s;
        if (Number(s) && !Include(s, 0)) return;
        continue;
      }
      if (c != '$') {
        if (!Put(c)) return;
        continue;
      }
      if (!Escape()) return;
    }
  }

  // After a '$'. False when the expansion ends.
  bool Escape() {
    const uint8_t letter = AsciiLower(r_.Peek());
    int32_t v;
    switch (letter) {
      case '.': r_.Next(); return keepMarks_ ? Put('$', '.') : true;
      case '?': r_.Next(); return keepMarks_ ? Put('$', '?') : Put('?');
      case 'a': {
        r_.Next();
        if (!Number(v)) return true;
        char buf[16];
        size_t k = 0;
        if (v < 0) {
          if (keepMarks_) buf[k++] = '#';
          buf[k++] = '-';
        }
        k += static_cast<size_t>(Digits(v, buf + k));
        return Put(buf, k);
      }
      case 'n': {
        r_.Next();
        if (!Number(v)) return true;
        char digits[10];
        int nd = Digits(v, digits);
        char buf[24];
        size_t k = 0;
        if (v < 0) {
          buf[k++] = '\x81';
          buf[k++] = '\x5C';
        }
        for (int i = 0; i < nd; ++i) {
          buf[k++] = '\x82';
          buf[k++] = static_cast<char>(0x4F + (digits[i] - '0'));
        }
        return Put(buf, k);
      }
      case 'd': {
        r_.Next();
        if (!Number(v)) return true;
        const auto lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
        // A zero byte would be the terminator: the text ends there.
        if (lo == 0) return false;
        if (!IsLeadByte(lo)) return Put(lo);
        if (hi == 0) {
          Put(lo);
          return false;
        }
        return Put(lo, hi);
      }
      case 's':
        r_.Next();
        if (!Number(v)) return true;
        return Include(v, 0);
      case 'p': {
        r_.Next();
        if (!Number(v)) return true;
        int32_t k = 0;
        if (r_.Peek() == '.') {
          r_.Next();
          if (!Number(k)) k = 0;
        }
        return Include(v, k);
      }
      default:
        // Not an escape: the '$' stays and the next character is read as usual.
        return Put('$');
    }
  }

  const Machine& m_;
  char* out_;
  size_t room_;  // bytes available before the NUL
  size_t n_ = 0;
  bool keepMarks_;
  TextReader r_;
  std::array<Position, kIncludeDepth> saved_{};
  int depth_ = 0;
};

}  // namespace

bool ParseTextNumber(const VarArray& vars, const char*& p, int32_t& value) {
  PointerReader r{p};
  return ParseNumber(vars, r, value);
}

size_t ExpandText(const Machine& m, std::span<char> dest, const char* source, bool keepMarks) {
  if (dest.empty()) return 0;
  return Expander(m, dest, keepMarks).Run(source);
}

std::string ExpandText(const Machine& m, const char* source, bool keepMarks, size_t capacity) {
  std::string out(capacity, '\0');
  out.resize(ExpandText(m, out, source, keepMarks));
  return out;
}

}  // namespace m32vn
