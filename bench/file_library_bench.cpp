// Saved games of the default size packed and unpacked, and the merge of two archives of
// 2,000 entries each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <random>

#include <filesystem>
#include <fstream>
#include "formats/game_image.h"
#include "formats/pkv.h"
#include "formats/pkv_merge.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A game image with the texture of a real save: mostly small numbers and zeros.
Bytes GameLike() {
  Bytes image(m32vn::GameImageSize(42000));
  // The fixed seed gives the same image in every run, and the standard fixes mt19937's output, so
  // packed sizes don't vary between library implementations.
  std::mt19937 rng(42);
  // One group of four bytes in four gets a value from 0 to 15 in its first byte, which reads as a
  // small little-endian integer. The rest, and the name bytes at the end, keep the zeros of the
  // vector.
  for (size_t i = 0; i + 4 <= image.size() - m32vn::kGameImageNameBytes; i += 4)
    if (rng() % 4 == 0) image[i] = static_cast<uint8_t>(rng() % 16);
  return image;
}

void BM_SaveGamePacked(benchmark::State& state) {
  const Bytes image = GameLike();
  for (auto _ : state) benchmark::DoNotOptimize(m32vn::MakePackedSave(image, true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_SaveGamePacked);

void BM_LoadGamePacked(benchmark::State& state) {
  const Bytes image = GameLike();
  const Bytes file = m32vn::MakePackedSave(image, true);
  for (auto _ : state) benchmark::DoNotOptimize(m32vn::ReadPackedSave(file, image.size()));
  // The rate counts unpacked bytes, as in the packing benchmark, so the two speeds compare
  // directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_LoadGamePacked);

void WriteFile(const std::filesystem::path& p, const Bytes& b) {
  // The stream is a temporary, closed at the end of this statement, so the file is complete when
  // the function returns.
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void BM_MergePkv(benchmark::State& state) {
  namespace fs = std::filesystem;
  // The process id keeps benchmarks running at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("m32vn-merge-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (int k = 0; k < 2; ++k) {
    std::vector<m32vn::PkvMemberSource> members;
    // A holds F0 to F1999 and B holds F1000 to F2999, so 1,000 names occur in both. Their contents
    // differ: F1500 is filled with 220 in A and 244 in B.
    for (int i = 0; i < 2000; ++i)
      members.push_back({"F" + std::to_string(k * 1000 + i) + ".BIN", Bytes(64, static_cast<uint8_t>(i)),
                         m32vn::PKVTag{0x20, static_cast<uint16_t>(100 + k), 0}});
    m32vn::SplitArchive s = m32vn::BuildSplitArchive(members);
    const std::string base = k == 0 ? "A" : "B";
    WriteFile(dir / (base + ".DAT"), s.data);
    WriteFile(dir / (base + ".LST"), s.directory);
    WriteFile(dir / (base + ".TAG"), s.tags);
  }
  // A and B are written once, before timing. From the second iteration on, OUT already exists when
  // the merge starts.
  for (auto _ : state) {
    std::string why =
        m32vn::MergePkv(m32vn::PkvFilesOf(dir / "A"), m32vn::PkvFilesOf(dir / "B"), m32vn::PkvFilesOf(dir / "OUT"));
    if (!why.empty()) state.SkipWithError(why.c_str());
  }
  std::error_code ec;
  // The error_code overload reports a failed removal through ec instead of throwing out of the
  // benchmark.
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_MergePkv)->Unit(benchmark::kMillisecond);

}  // namespace
