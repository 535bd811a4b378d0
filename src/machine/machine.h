// The script machine's state: the current image and instruction pointer, the variable
// array, the wait-mode stack, the nested script levels and the counters the dispatcher
// keeps. Operand readers live here because every handler goes through them.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/var_array.h"

namespace m32vn {

class TextOperands;
class ImageObserver;

using ImageBuffer = std::vector<uint8_t>;

// A malformed image: the readers throw it instead of reading outside the image, and the
// dispatcher turns it into an error box and a stopped machine. `offset` is where the
// instruction that met it starts.
struct ScriptFault {
  std::string messageUtf8;  // with a "%d" for the offset
  uint32_t offset;
};

constexpr int kWaitStackSize = 16;
constexpr int kLevelCount = 256;
constexpr int kSocStackSize = 8192;
constexpr int kExprStackSize = 1024;

class WaitStack {
 public:
  int current() const { return current_; }
  int top() const { return top_; }
  int at(int i) const { return entries_[i]; }
  bool CanPush() const { return top_ < kWaitStackSize - 1; }
  bool CanPop(int n = 1) const { return n >= 0 && top_ - n >= 0; }
  void Push(int mode) {
    entries_[++top_] = mode;
    current_ = mode;
  }
  void PushBelow(int mode) { entries_[++top_] = mode; }
  // Puts a mode under the current one, which stays current.
  void InsertUnderCurrent(int mode) {
    entries_[top_ + 1] = entries_[top_];
    entries_[top_++] = mode;
  }
  int Pop() {
    current_ = entries_[--top_];
    return current_;
  }
  void Pop(int n) {
    top_ -= n;
    current_ = entries_[top_];
  }
  void Reset() {
    current_ = 0;
    entries_[0] = 0;
    top_ = 0;
  }
  // A snapshot's stack, as it was (the caller has checked top).
  const std::array<int32_t, kWaitStackSize>& entries() const { return entries_; }
  void Restore(const std::array<int32_t, kWaitStackSize>& entries, int top, int current) {
    entries_ = entries, top_ = top, current_ = current;
  }

 private:
  std::array<int32_t, kWaitStackSize> entries_{};
  int top_ = 0;
  int current_ = 0;
};

struct Level {
  std::unique_ptr<ImageBuffer> owned;  // freed when the level is left
  ImageBuffer* image = nullptr;        // owned.get(), or a library image lent to the level
  bool borrowed = false;
  // The file the image came from (code page 932), as the read-text record names pages.
  std::string name;
  void Release() {
    owned.reset();
    image = nullptr;
    borrowed = false;
    name.clear();
  }
};

class Machine {
 public:
  Machine();

  // --- the current image -------------------------------------------------------
  // Points the instruction stream at the image of level `level`, at `offset`.
  void EnterLevel(int level, uint32_t offset);
  uint8_t* base() const { return base_; }
  uint32_t imageSize() const { return size_; }
  uint32_t pc = 0;  // CodePtr, as an offset from the base of the current image
  uint32_t instructionStart = 0;
  uint16_t currentOpcode = 0;
  uint16_t currentLength = 0;

  // --- operand readers: each advances pc past what it read ----------------------
  int32_t ReadValue() { return Operand<false, false>(); }
  int32_t ReadVarIndex() { return Operand<true, false>(); }
  // The value an expression would give, without its assignments (for tracing).
  int32_t PeekValue() { return Operand<false, true>(); }
  int32_t PeekVarIndex() { return Operand<true, true>(); }
  // The readers' fast paths alone: true for an operand that is one constant or one v[N],
  // read as the readers above would; false, with nothing read, for anything else. A
  // handler that takes the rest out of line keeps its common path free of calls.
  bool ReadLoneValue(int32_t& v) { return ReadLoneToken<false>(v); }
  bool ReadLoneVarIndex(int32_t& x) { return ReadLoneToken<true>(x); }
  // A variable's index and a value, both lone, with one bounds check and one step of pc;
  // false, with nothing read, when either is anything else.
  bool ReadLoneVarIndexAndValue(int32_t& x, int32_t& v) {
    if (static_cast<uint64_t>(pc) + 12 > size_) return false;
    const uint8_t* p = base_ + pc;
    // Both tokens 1 or 2 (each byte less one is 0 or 1, and a 0 byte fails by its borrow),
    // both followed by the end token.
    const unsigned types = p[0] | (p[6] << 8), ends = p[5] | p[11];
    if (((types - 0x0101u) & 0xFEFEu) != 0 || ends != 0) return false;
    pc += 12;
    x = TokenResult<true>(p);
    v = TokenResult<false>(p + 6);
    return true;
  }
  const char* ReadString();
  int32_t ReadDword() {
    Need(4);
    int32_t v;
    std::memcpy(&v, base_ + pc, 4);
    pc += 4;
    return v;
  }
  uint8_t ReadByte() {
    Need(1);
    return base_[pc++];
  }
  void WriteDword(int32_t v) {
    Need(4);
    std::memcpy(base_ + pc, &v, 4);
    pc += 4;
  }
  void WriteByte(uint8_t v) {
    Need(1);
    base_[pc++] = v;
  }
  // Stores one byte where a caller-held cursor points and advances that cursor.
  void PutByte(uint32_t& cursor, uint8_t v) {
    if (cursor >= size_) Fault("スクリプトの終わりを越えました(%d)");
    base_[cursor++] = v;
  }
  // True while operands remain inside the current instruction (variable operand lists).
  bool MoreOperands() const { return pc < instructionStart + currentLength; }
  uint32_t InstructionEnd() const { return instructionStart + currentLength; }

  // Runs `run` with the instruction stream on `code`, an instruction made outside the
  // script images (a record of a drawing list given as constant operands), from `at`;
  // the stream is put back afterwards, also when `run` throws.
  template <class F>
  auto OnForeignCode(std::span<uint8_t> code, uint32_t at, F&& run) {
    struct Restore {
      Machine& m;
      uint8_t* base;
      uint32_t size, pc, start;
      uint16_t opcode, length;
      ~Restore() {
        m.base_ = base, m.size_ = size, m.pc = pc, m.instructionStart = start;
        m.currentOpcode = opcode, m.currentLength = length;
      }
    } restore{*this, base_, size_, pc, instructionStart, currentOpcode, currentLength};
    base_ = code.data();
    size_ = static_cast<uint32_t>(code.size());
    instructionStart = 0;
    if (code.size() >= 4) {
      std::memcpy(&currentOpcode, code.data(), 2);
      std::memcpy(&currentLength, code.data() + 2, 2);
    }
    pc = at;
    return run();
  }

  [[noreturn]] void Fault(const char* messageUtf8) const { throw ScriptFault{messageUtf8, instructionStart}; }

  // --- data ------------------------------------------------------------------------
  // Asked for a text in place of each text operand read (the run-time translation).
  TextOperands* textOperands = nullptr;
  ImageObserver* imageObserver = nullptr;  // told of every script file loaded
  // The last text operand read in place of the script's own: the script's text, and the
  // instruction it belongs to.
  const char* replacedText = nullptr;
  uint32_t replacedAt = 0;
  VarArray vars;
  StrVarTable strVars;

  WaitStack waits;
  uint32_t timedWaitEnd = 0;     // mode 4
  uint32_t absoluteWaitEnd = 0;  // mode 10
  uint32_t releaseBits = 0;      // modes 13 and 14
  int32_t entryRunCount = 0;
  bool continuousRun = false;

  std::array<Level, kLevelCount> levels;
  int currentLevel = 0;

  std::array<int32_t, kSocStackSize> socStack{};
  int socCount = 0;

  // The periodic timer event: entered every interval + 2 services while registered.
  int32_t timerEventInterval = 1;
  int32_t timerEventCountdown = 2;
  int timerEventKind = 0;  // 0 none, 1 routine in an image, 2 script file

  std::string scriptFileName;  // the start script, code page 932; quoted in every error

 private:
  void Need(uint32_t n) const {
    if (static_cast<uint64_t>(pc) + n > size_) Fault("スクリプトの終わりを越えました(%d)");
  }
  template <bool kIndex, bool kDry>
  int32_t Operand() {
    int32_t v;
    if (ReadLoneToken<kIndex>(v)) [[likely]]
      return v;
    return Evaluate<kIndex, kDry>();
  }
  template <bool kIndex, bool kDry>
  int32_t Evaluate();
  // Most operands are one constant or one v[N] and the end token: those are read here,
  // with the evaluator's result (the cell is read, and counted when outside the array,
  // also when only its index is asked for), and without its stacks. False, with nothing
  // read, for anything else.
  template <bool kIndex>
  bool ReadLoneToken(int32_t& out) {
    if (static_cast<uint64_t>(pc) + 6 > size_) return false;
    const uint8_t* p = base_ + pc;
    if (!LoneToken(p)) return false;
    pc += 6;
    out = TokenResult<kIndex>(p);
    return true;
  }
  // A constant (1) or v[N] (2) token, and one followed by the end token.
  static bool ConstantOrCell(uint8_t t) { return static_cast<uint8_t>(t - 1) <= 1; }
  static bool LoneToken(const uint8_t* p) { return ConstantOrCell(p[0]) && p[5] == 0; }
  template <bool kIndex>
  int32_t TokenResult(const uint8_t* p) {
    int32_t x;
    std::memcpy(&x, p + 1, 4);
    if (p[0] == 1) return kIndex ? -1 : x;
    const int32_t v = vars.Get(x);
    return kIndex ? x : v;
  }

  uint8_t* base_ = nullptr;
  uint32_t size_ = 0;
  std::array<int32_t, kExprStackSize> values_{};
  std::array<int32_t, kExprStackSize> indices_{};
};

}  // namespace m32vn
