// Evaluator and dispatch speed.
#include <benchmark/benchmark.h>

#include "fastest.h"
#include "machine/engine.h"
#include "platform/headless.h"
#include "run_to_end.h"

namespace m32vn {
namespace {

void Put(std::vector<uint8_t>& b, uint8_t t, int32_t v) {
  b.push_back(t);
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
}

// The yardstick of the dispatch figures: a chain of dependent register adds, one
// processor cycle each, so that instructions a second read as adds per instruction
// (this rate divided by the dispatcher's) whatever the clock speed of the machine.
void BM_DependentAdds(benchmark::State& state) {
  uint64_t x = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__aarch64__))
#if defined(__x86_64__)
      asm volatile("add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0" : "+r"(x) : "r"(uint64_t{1}));
#else
      asm volatile("add %0, %0, %1\n\tadd %0, %0, %1\n\tadd %0, %0, %1\n\tadd %0, %0, %1" : "+r"(x) : "r"(uint64_t{1}));
#endif
#else
      x = x * 3 + 1;
#endif
    }
  }
  benchmark::DoNotOptimize(x);
  state.SetItemsProcessed(state.iterations() * 4000);
  state.SetLabel("items = adds");
}
BENCHMARK(BM_DependentAdds)->ComputeStatistics("min", Fastest);

// v[100] + v[101] * 3 - (v[102] << 2) == v[5], and v[7] = v[v[8] + 2] & 255: typical
// shapes of compiled conditions and assignments.
void BM_EvaluatorTokens(benchmark::State& state) {
  std::vector<uint8_t> e;
  Put(e, 0x02, 100);
  Put(e, 0x02, 101);
  Put(e, 0x01, 3);
  e.push_back(0x88);
  e.push_back(0x8B);
  Put(e, 0x02, 102);
  Put(e, 0x01, 2);
  e.push_back(0x8D);
  e.push_back(0x8C);
  Put(e, 0x02, 5);
  e.push_back(0x93);
  e.push_back(0x00);
  const int tokens1 = 11;
  const size_t second = e.size();
  Put(e, 0x02, 7);
  Put(e, 0x02, 8);
  Put(e, 0x01, 2);
  e.push_back(0x8B);
  e.push_back(0x87);
  Put(e, 0x01, 255);
  e.push_back(0x95);
  e.push_back(0x9B);
  e.push_back(0x00);
  const int tokens2 = 9;
  Machine m;
  m.vars.Allocate(42000, 30096);
  m.vars.Set(8, 10);
  m.levels[0].owned = std::make_unique<ImageBuffer>(e);
  m.levels[0].image = m.levels[0].owned.get();
  m.EnterLevel(0, 0);
  int64_t sum = 0;
  for (auto _ : state) {
    m.pc = 0;
    sum += m.ReadValue();
    m.pc = static_cast<uint32_t>(second);
    sum += m.ReadValue();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * (tokens1 + tokens2));
  state.SetLabel("items = tokens");
}
BENCHMARK(BM_EvaluatorTokens);

// A tight loop of let_add-style instructions under continuous run: instructions per
// second through the whole dispatcher (header decode, table call, operand reads).
void BM_DispatchLetAddLoop(benchmark::State& state) {
  RunToEnd(state, R"(
      _continuous_on
      let v[100], 0
  top:
      let_add v[101], v[101], 3
      let_add v[102], v[101], v[100]
      let_sub v[103], v[102], 1
      inc v[100]
      if_goto top, v[100] < 200000
      end)");
}
BENCHMARK(BM_DispatchLetAddLoop)->Unit(benchmark::kMillisecond);

// `loops` iterations of 15 copies of one simple instruction, the loop's inc and if_goto.
std::string SimpleLoop(const std::string& instruction, int loops = 200000) {
  std::string body;
  for (int i = 0; i < 15; ++i) body += "      " + instruction + "\n";
  return "      _continuous_on\n  top:\n" + body + "      inc v[1]\n      if_goto top, v[1] < " +
         std::to_string(loops) + "\n      end\n";
}

void BM_DispatchInc(benchmark::State& state) { RunToEnd(state, SimpleLoop("inc v[2]")); }
BENCHMARK(BM_DispatchInc)->ComputeStatistics("min", Fastest)->Unit(benchmark::kMillisecond);

void BM_DispatchLetConstant(benchmark::State& state) { RunToEnd(state, SimpleLoop("let v[2], 7")); }
BENCHMARK(BM_DispatchLetConstant)->ComputeStatistics("min", Fastest)->Unit(benchmark::kMillisecond);

void BM_DispatchGoto(benchmark::State& state) {
  std::string body = "      _continuous_on\n  top:\n";
  for (int i = 0; i < 15; ++i) body += "      goto g" + std::to_string(i) + "\n  g" + std::to_string(i) + ":\n";
  RunToEnd(state, body + "      inc v[1]\n      if_goto top, v[1] < 200000\n      end\n");
}
BENCHMARK(BM_DispatchGoto)->ComputeStatistics("min", Fastest)->Unit(benchmark::kMillisecond);

// The inc loop on the headless backend (0) and on the SDL one with SDL's dummy video
// driver (1): what reading a real clock costs the dispatcher. Ten times the loop of the
// others, about four 55 ms slices: each pass's frame (a millisecond on SDL's software
// renderer) then weighs on both sides as it does in a game, once per slice.
void BM_DispatchOnPlatform(benchmark::State& state) {
  RunSlicesToEnd(state, SimpleLoop("inc v[2]", 2000000), state.range(0) != 0);
}
BENCHMARK(BM_DispatchOnPlatform)->ComputeStatistics("min", Fastest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace m32vn
