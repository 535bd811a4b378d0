// Snapshots of the bundled demo's story scene at 800 x 600: the time to take one (the
// state, the thumbnail, zlib) and its size, the time to put one back, and the memory of
// a rollback ring of 50 pages read by clicking.
#include <benchmark/benchmark.h>

#include <memory>

#include "formats/snapshot_file.h"
#include "formats/startup.h"
#include "machine/engine.h"
#include "machine/engine_state.h"
#include "platform/headless.h"
#include "platform/temp_folder.h"
#include "shell/assembly.h"
#include "shell/player_snapshots.h"

namespace m32vn {
namespace {

// The demo started, its name given and its story read by a click every ten passes up
// to `passes`; the rollback ring (when given) notes every page on the way.
struct StoryRun {
  TempFolder data;
  HeadlessPlatform platform;
  std::unique_ptr<Engine> engine;
  bool ok = false;

  explicit StoryRun(uint64_t passes, Rollback* ring = nullptr, uint64_t every = 0) {
    std::string why;
    auto where = LocateGame(M32VN_DEMO_DIR, why);
    auto config = where ? ReadGameConfiguration(*where, why) : std::nullopt;
    if (!config) return;
    std::string script = "5 click 400 286\n6 text 葵\n";
    for (uint64_t t = 30; t < passes; t += 10) script += std::to_string(t) + " click 150 500\n";
    std::vector<TimedInput> input;
    if (ParseInputScript(script, input)) return;
    platform.SetInput(std::move(input));
    platform.SetMaxTicks(passes);
    engine = AssembleEngine(platform, *config);
    StartOptions start;
    start.gameFolder = where->folder;
    start.writableRoot = data.path();
    if (!StartEngine(*engine, std::move(start))) return;
    if (ring != nullptr) {
      int last = -1;
      uint64_t pass = 0;
      engine->betweenPasses = [&, ring, every] {
        const int mode = engine->m.waits.current();
        ++pass;
        if (every != 0 ? pass % every == 0 : (mode == 6 || mode == 9) && mode != last) ring->Note(*engine);
        last = mode;
      };
    }
    engine->Run();
    ok = true;
  }
};

void SnapshotOfStoryScene(benchmark::State& state) {
  StoryRun run(400);
  if (!run.ok) return state.SkipWithError("the demo did not start");
  size_t bytes = 0, raw = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> file = SnapshotOf(*run.engine, 1);
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  raw = SaveEngineState(*run.engine).size();
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["state_bytes"] = static_cast<double>(raw);
}
BENCHMARK(SnapshotOfStoryScene)->Unit(benchmark::kMillisecond);

void RestoreOfStoryScene(benchmark::State& state) {
  StoryRun run(400);
  if (!run.ok) return state.SkipWithError("the demo did not start");
  const std::vector<uint8_t> file = SnapshotOf(*run.engine, 1);
  for (auto _ : state) {
    if (!RestoreSnapshot(*run.engine, file, 1).empty()) return state.SkipWithError("refused");
  }
}
BENCHMARK(RestoreOfStoryScene)->Unit(benchmark::kMillisecond);

// The demo's story has only a few pages: besides them (argument 0), a page is taken every
// 20 passes of its 1,000 first (argument 20), 50 pages of a scene that keeps changing.
void RollbackRingOfTheStory(benchmark::State& state) {
  for (auto _ : state) {
    Rollback ring;
    StoryRun run(state.range(0) == 0 ? 1400 : 1000, &ring, static_cast<uint64_t>(state.range(0)));
    if (!run.ok) return state.SkipWithError("the demo did not start");
    state.counters["pages"] = static_cast<double>(ring.pages());
    state.counters["ring_bytes"] = static_cast<double>(ring.bytes());
    state.counters["state_bytes"] = static_cast<double>(SaveEngineState(*run.engine).size());
  }
}
BENCHMARK(RollbackRingOfTheStory)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace m32vn
