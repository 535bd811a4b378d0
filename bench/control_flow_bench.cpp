// Structured statements through the whole machine: instructions per second of a nested
// for loop and of a while loop with a long body (whose while scans to its endwhile on
// every iteration), run headless under continuous run with no tick limit.
#include <benchmark/benchmark.h>

#include <string>

#include "run_to_end.h"

namespace m32vn {
namespace {

// 1000 x 10000 = 10^7 iterations of a one-instruction body.
void BM_NestedFor(benchmark::State& state) {
  RunToEnd(state, R"(
      _continuous_on
      for v[1], 1, 1000, 1
        for v[2], 1, 10000, 1
          inc v[3]
        endfor
      endfor
      end)");
}
BENCHMARK(BM_NestedFor)->Unit(benchmark::kMillisecond);

// 100000 iterations of a 20-instruction body.
void BM_WhileLongBody(benchmark::State& state) {
  std::string body;
  for (int i = 0; i < 19; ++i)
    body += "        let_add v[" + std::to_string(10 + i) + "], v[1], " + std::to_string(i) + "\n";
  RunToEnd(state,
           "      _continuous_on\n"
           "      while v[1] < 100000\n" +
               body +
               "        inc v[1]\n"
               "      endwhile\n"
               "      end\n");
}
BENCHMARK(BM_WhileLongBody)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace m32vn
