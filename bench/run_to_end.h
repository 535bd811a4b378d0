// Runs an assembled script to its end on a headless engine with no tick limit, counting
// the instructions executed as the benchmark's items.
#pragma once
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "asm/assembler.h"
#include "machine/engine.h"
#include "shell/assembly.h"
#include "platform/headless.h"
#include "platform/temp_folder.h"

namespace m32vn {

inline void RunToEnd(benchmark::State& state, const std::string& source) {
  AsmResult r = Assemble(source);
  if (!r.errors.empty()) {
    state.SkipWithError(FormatAsmError(r.errors.front()).c_str());
    return;
  }
  uint64_t instructions = 0;
  const TempFolder game;
  for (auto _ : state) {
    HeadlessPlatform platform;
    std::unique_ptr<Engine> engine_owned = AssembleEngine(platform, Configuration::Defaults());
  Engine& engine = *engine_owned;
    StartEngine(engine, game.path(), std::make_unique<ImageBuffer>(r.image));
    engine.Run();
    instructions += engine.instructionsExecuted;
  }
  state.SetItemsProcessed(static_cast<int64_t>(instructions));
  state.SetLabel("items = instructions");
}

}  // namespace m32vn
