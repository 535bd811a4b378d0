#include "machine/machine.h"

#include <climits>

#include "machine/text_operands.h"

namespace m32vn {

Machine::Machine() { strVars.Reset(); }

void Machine::EnterLevel(int level, uint32_t offset) {
  currentLevel = level;
  ImageBuffer* image = levels[static_cast<size_t>(level)].image;
  base_ = image != nullptr ? image->data() : nullptr;
  size_ = image != nullptr ? static_cast<uint32_t>(image->size()) : 0;
  pc = offset;
}

const char* Machine::ReadString() {
  if (pc >= size_) Fault("スクリプトの終わりを越えました(%d)");
  const uint8_t* start = base_ + pc;
  const void* nul = std::memchr(start, 0, size_ - pc);
  if (nul == nullptr) Fault("文字列が終わっていません(%d)");
  const uint32_t at = pc;
  pc += static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - start) + 1;
  if (textOperands != nullptr) {
    if (const char* other = textOperands->TextAt(base_, instructionStart, at - instructionStart)) {
      replacedText = reinterpret_cast<const char*>(start);
      replacedAt = instructionStart;
      return other;
    }
  }
  return reinterpret_cast<const char*>(start);
}

namespace {
inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
inline int32_t Div(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (a == INT_MIN && b == -1) return INT_MIN;
  return a / b;
}
inline int32_t Rem(int32_t a, int32_t b) {
  if (b == 0 || (a == INT_MIN && b == -1)) return 0;
  return a % b;
}
}  // namespace

// Postfix evaluation on two parallel stacks (values, and the cell each value came from).
// Entry 0 is a bottom entry (value 0, not a variable) that is never pushed; a malformed
// expression that lacks operands reads it, so every expression has a defined result.
template <bool kIndex, bool kDry>
int32_t Machine::Evaluate() {
  int32_t* vs = values_.data();
  int32_t* is = indices_.data();
  vs[0] = 0;
  is[0] = -1;
  int sp = 0;
  const uint8_t* const begin = base_;
  const uint8_t* p = base_ + pc;
  const uint8_t* const end = base_ + size_;
  auto operand = [&]() -> int32_t {
    if (end - p < 4) {
      pc = static_cast<uint32_t>(p - begin);
      Fault("スクリプトの終わりを越えました(%d)");
    }
    int32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    return v;
  };
  auto push = [&](int32_t v, int32_t i) {
    if (sp >= kExprStackSize - 1) Fault("式が長すぎます(%d)");
    ++sp;
    vs[sp] = v;
    is[sp] = i;
  };
  for (;;) {
    if (p >= end) {
      pc = static_cast<uint32_t>(p - begin);
      Fault("式が終わっていません(%d)");
    }
    const uint8_t t = *p++;
    if (t >= 0x88 && t <= 0x9B && t != 0x9A) {
      // Binary: left is below the top, right is the top. Missing operands are zeros.
      while (sp < 2) {
        if (sp == 1) {
          vs[2] = vs[1];
          is[2] = is[1];
        }
        vs[1] = 0;
        is[1] = -1;
        ++sp;
      }
      const int32_t l = vs[sp - 1], r = vs[sp];
      int32_t v;
      switch (t) {
        case 0x88: v = Wrap(static_cast<int64_t>(l) * r); break;
        case 0x89: v = Div(l, r); break;
        case 0x8A: v = Rem(l, r); break;
        case 0x8B: v = Wrap(static_cast<int64_t>(l) + r); break;
        case 0x8C: v = Wrap(static_cast<int64_t>(l) - r); break;
        case 0x8D: v = static_cast<int32_t>(static_cast<uint32_t>(l) << (r & 31)); break;
        case 0x8E: v = l >> (r & 31); break;
        case 0x8F: v = l >= r; break;
        case 0x90: v = l > r; break;
        case 0x91: v = l <= r; break;
        case 0x92: v = l < r; break;
        case 0x93: v = l == r; break;
        case 0x94: v = l != r; break;
        case 0x95: v = l & r; break;
        case 0x96: v = l ^ r; break;
        case 0x97: v = l | r; break;
        case 0x98: v = (l != 0) && (r != 0); break;
        case 0x99: v = (l != 0) || (r != 0); break;
        default:  // 0x9B, assignment
          if constexpr (!kDry) vars.Set(is[sp - 1], r);
          v = r;
          break;
      }
      --sp;
      vs[sp] = v;
      is[sp] = -1;
      continue;
    }
    switch (t) {
      case 0x00: pc = static_cast<uint32_t>(p - begin); return kIndex ? is[sp] : vs[sp];
      case 0x01: {
        int32_t v = operand();
        push(v, -1);
        break;
      }
      case 0x02: {
        int32_t c = operand();
        push(vars.Get(c), c);
        break;
      }
      case 0x82: is[sp] = -1; break;
      case 0x83:
        vs[sp] = Wrap(-static_cast<int64_t>(vs[sp]));
        is[sp] = -1;
        break;
      case 0x84:
        vs[sp] = ~vs[sp];
        is[sp] = -1;
        break;
      case 0x85:
        vs[sp] = vs[sp] == 0;
        is[sp] = -1;
        break;
      case 0x86:
        vs[sp] = is[sp];
        is[sp] = -1;
        break;
      case 0x87: {
        int32_t i = vs[sp];
        vs[sp] = vars.Get(i);
        is[sp] = i;
        break;
      }
      default: break;  // unknown tokens are skipped
    }
  }
}

template int32_t Machine::Evaluate<false, false>();
template int32_t Machine::Evaluate<true, false>();
template int32_t Machine::Evaluate<false, true>();
template int32_t Machine::Evaluate<true, true>();

}  // namespace m32vn
