#include "machine/machine.h"

#include <climits>

#include "machine/text_operands.h"

namespace m32vn {

Machine::Machine() { strVars.Reset(); }

// A level without an image gets size 0, so the bounded readers fault instead of touching the null
// base. The base is a raw pointer into the image's vector: replacing or resizing that vector
// requires entering the level again.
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
// A binary operator other than assignment (0x88 to 0x99) on its left and right values.
inline int32_t BinaryValue(uint8_t t, int32_t l, int32_t r) {
  switch (t) {
    case 0x88: return Wrap(static_cast<int64_t>(l) * r);
    case 0x89: return Div(l, r);
    case 0x8A: return Rem(l, r);
    case 0x8B: return Wrap(static_cast<int64_t>(l) + r);
    case 0x8C: return Wrap(static_cast<int64_t>(l) - r);
    case 0x8D: return static_cast<int32_t>(static_cast<uint32_t>(l) << (r & 31));
    case 0x8E: return l >> (r & 31);
    case 0x8F: return l >= r;
    case 0x90: return l > r;
    case 0x91: return l <= r;
    case 0x92: return l < r;
    case 0x93: return l == r;
    case 0x94: return l != r;
    case 0x95: return l & r;
    case 0x96: return l ^ r;
    case 0x97: return l | r;
    case 0x98: return (l != 0) && (r != 0);
    default: return (l != 0) || (r != 0);  // 0x99
  }
}
}  // namespace

// Postfix evaluation on two parallel stacks (values, and the cell each value came from).
// Entry 0 is a bottom entry (value 0, not a variable) that is never pushed; a malformed
// expression that lacks operands reads it, so every expression has a defined result.
template <bool kIndex, bool kDry>
int32_t Machine::Evaluate() {
  // The commonest longer operand, two lone tokens and an operator (v[1] < 200000), read
  // without the stacks, with the result the loop below gives: the cells read (and counted
  // when outside the array), and no cell as the index of the result.
  if (static_cast<uint64_t>(pc) + 12 <= size_) {
    const uint8_t* q = base_ + pc;
    const uint8_t t = q[10];
    if (ConstantOrCell(q[0]) && ConstantOrCell(q[5]) && t >= 0x88 && t <= 0x99 && q[11] == 0) {
      const int32_t l = TokenResult<false>(q);
      const int32_t r = TokenResult<false>(q + 5);
      pc += 12;
      return kIndex ? -1 : BinaryValue(t, l, r);
    }
  }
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
      if (t == 0x9B) {  // assignment
        if constexpr (!kDry) vars.Set(is[sp - 1], r);
        v = r;
      } else {
        v = BinaryValue(t, l, r);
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
