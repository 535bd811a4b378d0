// Runs an assembled script to its end on a headless engine with no tick limit, counting
// the instructions executed as the benchmark's items.
#pragma once
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "asm/assembler.h"
#include "machine/engine.h"
#include "platform/headless.h"
#include "platform/temp_folder.h"
#include "shell/assembly.h"
#if defined(M32VN_HAVE_SDL)
#include "platform/sdl/sdl_platform.h"
#endif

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
    // The engine's making, start-up and end are not timed: a few hundred microseconds
    // of surfaces and pages that are no part of an instruction's cost.
    state.PauseTiming();
    HeadlessPlatform platform;
    std::unique_ptr<Engine> engine_owned = AssembleEngine(platform, Configuration::Defaults());
    Engine& engine = *engine_owned;
    StartEngine(engine, game.path(), std::make_unique<ImageBuffer>(r.image));
    state.ResumeTiming();
    engine.Run();
    instructions += engine.instructionsExecuted;
    state.PauseTiming();
    engine_owned.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(instructions));
  state.SetLabel("items = instructions");
}

// The same through timer passes alone (no waiting for ticks), on the headless backend or
// on SDL (with its dummy video driver, so no display is needed); the engine's start-up
// is not timed.
inline void RunSlicesToEnd(benchmark::State& state, const std::string& source, bool sdl) {
  AsmResult r = Assemble(source);
  if (!r.errors.empty()) {
    state.SkipWithError(FormatAsmError(r.errors.front()).c_str());
    return;
  }
  std::unique_ptr<Platform> platform;
#if defined(M32VN_HAVE_SDL)
  if (sdl) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    platform = MakeSdlPlatform({.videoDriverAsked = true});
  }
#endif
  if (sdl && platform == nullptr) {
    state.SkipWithError("no SDL backend");
    return;
  }
  if (!sdl) platform = std::make_unique<HeadlessPlatform>();
  char folder[] = "/tmp/m32vn-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  uint64_t instructions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<Engine> engine = AssembleEngine(*platform, Configuration::Defaults());
    StartEngine(*engine, folder, std::make_unique<ImageBuffer>(r.image));
    state.ResumeTiming();
    while (!engine->stopped()) engine->TimerPass();
    instructions += engine->instructionsExecuted;
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
  state.SetItemsProcessed(static_cast<int64_t>(instructions));
  state.SetLabel("items = instructions");
}

}  // namespace m32vn
