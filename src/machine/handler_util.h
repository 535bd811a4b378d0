// Pieces every instruction handler uses.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/cp932.h"
#include "machine/engine.h"

namespace m32vn {

// Refuses the instruction at hand and goes on after it: CodePtr goes to the instruction's
// end whatever was read of it, so that the operands a handler did not read never run as
// instructions. Every early return of a handler that lets the script go on ends here.
inline Flow SkipInstruction(Machine& m) {
  m.pc = m.InstructionEnd();
  return Flow::kContinue;
}

// N value operands in order.
template <size_t N>
std::array<int32_t, N> ReadValues(Machine& m) {
  std::array<int32_t, N> a{};
  for (int32_t& v : a) v = m.ReadValue();
  return a;
}

// Value operands in order into a struct of int32_t fields named after them, for handlers
// that hand their operands on as one (a lambda cannot capture structured bindings).
template <class T>
T ReadOperands(Machine& m) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(int32_t) == 0);
  return std::bit_cast<T>(ReadValues<sizeof(T) / sizeof(int32_t)>(m));
}

// Bulk work (cells, pixels or bytes handled) is charged to the clock, so that a time
// slice ends after so much work whatever the number of instructions.
inline void ChargeWork(Engine& e, uint64_t units) { e.platform().ChargeWork(units); }

// Millisecond times wrap at 2^32; a deadline is reached when the difference says so.
inline bool AtOrAfter(uint32_t now, uint32_t t) { return static_cast<int32_t>(now - t) >= 0; }

// Two's complement arithmetic on 32 bits, without signed overflow.
inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Waits in a mode: the slice ends here, or the machine stops when the wait stack is full.
inline Flow WaitIn(Engine& e, int32_t mode) { return e.PushWaitMode(mode) ? Flow::kYield : Flow::kStopped; }
// The handler of an instruction that only waits in a mode.
template <int32_t kMode>
Flow WaitInMode(Engine& e) {
  return WaitIn(e, kMode);
}

}  // namespace m32vn

namespace m32vn {

// Stops the machine for a number the instruction at hand cannot use. The message is the
// command name, then `whatUtf8` (which brings its own separator, e.g. " の番号が異常です"
// or ": スナップショットが空です"), then the number in parentheses. Returns -1.
Flow RefuseNumber(Engine& e, const char* whatUtf8, int64_t number);
// The first byte of string variable s in the array's byte order; a number outside the
// table is refused naming the instruction (nullopt, the machine stopped).
std::optional<int64_t> StrVarStart(Engine& e, int32_t s);
// Stops the machine with a message whose one "%d" receives the number. Returns -1.
Flow FatalNumber(Engine& e, const char* formatUtf8, int64_t number);

// The optional result variable of an instruction whose length reaches beyond its fixed
// operands. With it failures are not reported: the variable says 1 or 0.
struct ResultVar {
  bool present = false;
  int32_t cell = -1;
  bool report() const { return !present; }
};

inline ResultVar ReadResultVar(Machine& m) {
  ResultVar r;
  if (m.MoreOperands()) {
    r.present = true;
    r.cell = m.ReadVarIndex();
  }
  return r;
}

// Runs op(report) under the result-variable convention: with the variable, 1 on failure,
// 0 on success, and the script goes on. Without it, a failure (already reported by the
// file layer) shows failUtf8, if any, with Retry and Cancel; Retry runs op again and a
// final failure stops the machine.
template <class Op>
Flow Conclude(Engine& e, const ResultVar& rv, const char* failUtf8, Op op) {
  for (;;) {
    const bool ok = op(rv.report());
    if (rv.present) {
      e.m.vars.Set(rv.cell, ok ? 0 : 1);
      return Flow::kContinue;
    }
    if (ok) return Flow::kContinue;
    if (failUtf8 != nullptr && e.ReportError(Sjis(failUtf8), BoxButtons::RetryCancel) == BoxResult::Retry) continue;
    e.StopMachine();
    return Flow::kStopped;
  }
}

// "Stops on failure": the message with Retry and Cancel; Retry runs op again.
template <class Op>
Flow StopsOnFailure(Engine& e, const char* failUtf8, Op op) {
  return Conclude(e, ResultVar{}, failUtf8, [&op](bool) { return op(); });
}

// Writes a NUL-terminated string into string variable s at byte pos, cut to the
// variable's 256 bytes. False for a variable or position outside the tables.
inline bool StoreString(Engine& e, int64_t s, int64_t pos, std::string_view bytes) {
  const int64_t base = e.m.strVars.ByteOffset(s);
  if (base < 0 || pos < 0 || pos >= kStrVarBytes) return false;
  const int64_t room = kStrVarBytes - 1 - pos;
  const auto n = static_cast<int64_t>(std::min<size_t>(bytes.size(), static_cast<size_t>(room)));
  for (int64_t i = 0; i < n; ++i) e.m.vars.SetByte(base + pos + i, static_cast<uint8_t>(bytes[static_cast<size_t>(i)]));
  e.m.vars.SetByte(base + pos + n, 0);
  return true;
}

// The string in string variable s from byte pos to its NUL (or the variable's end).
inline std::optional<std::string> LoadString(const Engine& e, int64_t s, int64_t pos) {
  const int64_t base = e.m.strVars.ByteOffset(s);
  if (base < 0 || pos < 0 || pos >= kStrVarBytes) return std::nullopt;
  std::string out;
  for (int64_t i = pos; i < kStrVarBytes; ++i) {
    const uint8_t b = e.m.vars.GetByte(base + i);
    if (b == 0) break;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

// The bytes of the cells from `first` on (at most `count` cells; -1 all the rest).
inline std::optional<std::span<uint8_t>> CellBytes(VarArray& v, int64_t first, int64_t count = -1) {
  if (!v.InRange(first)) return std::nullopt;
  const int64_t rest = v.size() - first;
  if (count < 0) count = rest;
  if (count > rest) return std::nullopt;
  return std::span(reinterpret_cast<uint8_t*>(v.data() + first), static_cast<size_t>(count) * 4);
}

inline Flow RefuseCells(Engine& e, const char* commandUtf8, int64_t first) {
  return e.FatalUtf8(std::string(commandUtf8) + " の変数の範囲が異常です(" + std::to_string(first) + ")");
}

}  // namespace m32vn
