// Text expansion speed: a 200-byte message with 10 escapes of every common kind.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>

#include "machine/machine.h"
#include "machine/text_expand.h"

namespace m32vn {
namespace {

void BM_ExpandMessage(benchmark::State& state) {
  Machine m;
  m.vars.Allocate(42000, 30096);
  m.vars.Set(5, 1234);
  m.vars.Set(6, -56);
  m.vars.Set(10, 5);
  const char* name = "\x8E\x52\x93\x63";  // a two-character name in a string variable
  for (size_t k = 0; k <= std::strlen(name); ++k)
    m.vars.SetByte(m.strVars.ByteOffset(3) + static_cast<int64_t>(k), static_cast<uint8_t>(name[k]));
  // Shift-JIS text around ten escapes: numbers, full-width numbers, includes, marks.
  std::string source =
      "`3\x81\x75\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41$AR5\x89\x7E\x82\xC6$NR6\x89\x7E\x81\x42"
      "$S3\x82\xB3\x82\xF1\x82\xCD$AVR10\x8C\xC2\x82\xCC\x83\x8A\x83\x93\x83\x53\x82\xF0$.\x8E\x9D\x82\xC1"
      "\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42$P3.2\x82\xCC\x95\xFB\x82\xCD$D65$?\x81\x76\x82\xC6"
      "\x8C\xBE\x82\xC1\x82\xBD\x81\x42\x82\xBB\x82\xB5\x82\xC4`3\x82\xCD\x8F\xCE\x82\xC1\x82\xBD\x81\x42";
  while (source.size() < 200) source += "\x82\xA0";  // 122 bytes + 39 characters
  std::array<char, 1024> out{};
  size_t total = 0;
  for (auto _ : state) {
    total += ExpandText(m, out, source.c_str(), true);
    benchmark::DoNotOptimize(out.data());
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.SetLabel("items = messages of " + std::to_string(source.size()) + " bytes, 10 escapes");
}
BENCHMARK(BM_ExpandMessage);

}  // namespace
}  // namespace m32vn
