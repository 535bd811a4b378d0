// Pieces every instruction handler uses.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "machine/engine.h"

namespace m32vn {

// Handlers start with CodePtr on their header; this steps past it.
inline Machine& Begin(Engine& e) {
  e.m.pc += 4;
  return e.m;
}

// N value operands in order.
template <size_t N>
std::array<int32_t, N> ReadValues(Machine& m) {
  std::array<int32_t, N> a{};
  for (int32_t& v : a) v = m.ReadValue();
  return a;
}

// Bulk work (cells, pixels or bytes handled) is charged to the clock, so that a time
// slice ends after so much work whatever the number of instructions.
inline void ChargeWork(Engine& e, uint64_t units) { e.platform().ChargeWork(units); }

// Millisecond times wrap at 2^32; a deadline is reached when the difference says so.
inline bool AtOrAfter(uint32_t now, uint32_t t) { return static_cast<int32_t>(now - t) >= 0; }

// Two's complement arithmetic on 32 bits, without signed overflow.
inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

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

}  // namespace m32vn
