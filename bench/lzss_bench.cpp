// LZSS throughput on script-like data, with memcpy of the same bytes as the ceiling.
#include "formats/lzss.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The state must start nonzero: shifts and XORs of zero stay zero, and every draw would then be 0.
struct Rng {
  uint64_t state;
  uint32_t Below(uint32_t n) {  // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    // The result is the upper half of the 64-bit product reduced to 0 to n - 1, so n must not be
    // 0.
    return static_cast<uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32) % n;
  }
};

// Instruction headers from a small opcode set, small integer and variable operands,
// Shift-JIS text with recurring phrases, now and then a raw word.
Bytes ScriptLike(size_t size) {
  Rng rng{0x5EED5EED5EEDull};
  static constexpr uint16_t kOps[] = {0x0201, 0x0202, 0x0210, 0x00E0, 0x00E1, 0x0120, 0x0005};
  // Sixteen phrases of 4 to 19 two-byte characters are drawn once and reused below. These repeats
  // give the encoder long matches to find.
  Bytes phrases[16];
  for (auto& p : phrases) {
    for (uint32_t n = 4 + rng.Below(16); n > 0; --n) {
      p.push_back(static_cast<uint8_t>(0x82 + rng.Below(2)));
      p.push_back(static_cast<uint8_t>(0x9F + rng.Below(80)));
    }
  }
  Bytes out;
  // The last record may run past size. The longest, three 38-byte phrases with terminator and
  // header, is 119 bytes, so the spare 256 rule out a reallocation.
  out.reserve(size + 256);
  auto put32 = [&](Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  while (out.size() < size) {
    Bytes body;
    const uint16_t op = kOps[rng.Below(std::size(kOps))];
    if (op == 0x00E0) {
      for (uint32_t n = 1 + rng.Below(3); n > 0; --n) {
        // Three pieces in four are a stored phrase, the fourth a single random character that
        // breaks up the repeats.
        if (rng.Below(4) != 0) {
          const Bytes& p = phrases[rng.Below(std::size(phrases))];
          body.insert(body.end(), p.begin(), p.end());
        } else {
          body.push_back(static_cast<uint8_t>(0x88 + rng.Below(20)));
          body.push_back(static_cast<uint8_t>(0x40 + rng.Below(180)));
        }
      }
      body.push_back(0);
    } else {
      // One operand in five falls in 1000 to 1023, the others in 0 to 15, so most of the four
      // bytes are zero.
      for (uint32_t n = 1 + rng.Below(4); n > 0; --n)
        put32(body, rng.Below(5) == 0 ? 1000 + rng.Below(24) : rng.Below(16));
      if (rng.Below(8) == 0) put32(body, rng.Below(0xFFFFFFFFu));
    }
    // The length includes the four header bytes, and both fields go out low byte first: opcode
    // 0x0201 with two operands gives 01 02 0C 00.
    const uint32_t len = static_cast<uint32_t>(4 + body.size());
    out.push_back(static_cast<uint8_t>(op));
    out.push_back(static_cast<uint8_t>(op >> 8));
    out.push_back(static_cast<uint8_t>(len));
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.insert(out.end(), body.begin(), body.end());
  }
  // This cuts the last record wherever size falls, so the input is exactly as long as asked.
  out.resize(size);
  return out;
}

constexpr size_t kInputSize = 1 << 20;

const Bytes& Input() {
  static const Bytes input = ScriptLike(kInputSize);
  return input;
}

const Bytes& Packed() {
  static const Bytes packed = [] {
    // LzssEncode writes into a buffer sized beforehand and returns the length used, to which
    // resize then trims it. For 1 MiB the buffer has 1,179,712 bytes.
    Bytes b(kInputSize * 9 / 8 + 64);
    b.resize(m32vn::LzssEncode(Input(), b));
    return b;
  }();
  return packed;
}

void BM_LzssDecode_1MiB(benchmark::State& state) {
  // Fetching the packed data ahead of the loop keeps its one-time generation and encoding out of
  // the timing.
  const Bytes& packed = Packed();
  Bytes out(kInputSize);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m32vn::LzssDecode(packed, out));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kInputSize);
  // Packed size over unpacked size: 0.5 would mean the data shrank to half.
  state.counters["ratio"] = static_cast<double>(packed.size()) / kInputSize;
}
BENCHMARK(BM_LzssDecode_1MiB);

void BM_LzssEncode_1MiB(benchmark::State& state) {
  const Bytes& input = Input();
  Bytes out(kInputSize * 9 / 8 + 64);
  for (auto _ : state) {
    benchmark::DoNotOptimize(m32vn::LzssEncode(input, out));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kInputSize);
}
BENCHMARK(BM_LzssEncode_1MiB)->Unit(benchmark::kMillisecond);

void BM_Memcpy_1MiB(benchmark::State& state) {
  const Bytes& input = Input();
  Bytes out(kInputSize);
  for (auto _ : state) {
    std::memcpy(out.data(), input.data(), kInputSize);
    // Handing the pointer out makes the buffer visible to ClobberMemory. Otherwise the compiler
    // could drop a copy nobody reads.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kInputSize);
}
BENCHMARK(BM_Memcpy_1MiB);

}  // namespace
