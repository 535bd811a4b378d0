// Archive lookups and opening: a name looked up among 2,000 members, the current-file
// open of a member behind the loose-file search, and opening an archive appended to a
// 50 MB program (only the trailer, directory and tags are read).
#include "formats/pkv.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/file_layer.h"
#include "machine/engine.h"
#include "platform/headless.h"
#include "shell/assembly.h"

namespace {

using namespace m32vn;
namespace fs = std::filesystem;

constexpr int kMembers = 2000;

std::string MemberName(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "CG%05d.BMP", i);
  return buf;
}

std::vector<PKVEntry> Entries(int count = kMembers) {
  std::vector<PKVEntry> e;
  for (int i = 0; i < count; ++i) e.push_back(PKVEntry{MemberName(i), uint64_t(i) * 1000, 1000});
  return e;
}

// Names asked for as scripts ask: in lower case, spread over the directory.
std::vector<std::string> Requests(int count = kMembers) {
  std::vector<std::string> r;
  std::mt19937 rng(7);
  for (int i = 0; i < 256; ++i) {
    std::string n = MemberName(static_cast<int>(rng() % static_cast<uint32_t>(count)));
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.push_back(n);
  }
  return r;
}

PkvSlots SlotsOf(int count) {
  PkvSlots slots;
  slots.Set(kPkvDefaultSlot, std::make_unique<PkvArchive>("bench", UniqueFd(), uint64_t(count) * 1000, Entries(count),
                                                          std::vector<PKVTag>{}));
  return slots;
}

// A hit among 100, 2,000 and 50,000 members.
void BM_LookupAmongMembers(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const PkvSlots slots = SlotsOf(count);
  const auto requests = Requests(count);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(slots.Find(requests[i++ & 255]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupAmongMembers)->Arg(100)->Arg(2000)->Arg(50000);

void BM_LookupMiss(benchmark::State& state) {
  const PkvSlots slots = SlotsOf(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(slots.Find("missing.bmp"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupMiss)->Arg(100)->Arg(2000)->Arg(50000);

// Taking over a directory of 2,000 and of 50,000 members (what an open adds to reading).
void BM_ArchiveFromEntries(benchmark::State& state) {
  const auto entries = Entries(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto copy = entries;
    PkvArchive a("bench", UniqueFd(), 0, std::move(copy), {});
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_ArchiveFromEntries)->Arg(2000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// A folder with a 50 MB program whose last bytes are an archive of 2,000 members.
struct BigExe {
  fs::path dir, exe;
  BigExe() {
    dir = fs::temp_directory_path() / ("m32vn-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    exe = dir / "GAME.EXE";
    const uint64_t region = 50ull << 20;
    std::vector<PKVEntry> entries = Entries();
    const uint64_t base = region - uint64_t(kMembers) * 1000;
    std::vector<uint8_t> dir = EncodeDirectory(entries), tags(kMembers * kPkvTagSize, 0);
    PKVTrailer t;
    t.base = static_cast<uint32_t>(base);
    t.dataSize = kMembers * 1000;
    t.directoryOffset = static_cast<uint32_t>(region);
    t.directorySize = static_cast<uint32_t>(dir.size());
    t.tagOffset = static_cast<uint32_t>(region + dir.size());
    t.tagSize = static_cast<uint32_t>(tags.size());
    auto trailer = EncodeTrailer(t);
    // Sparse: the program image and member data read as zeros and cost no disk.
    int fd = ::open(exe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(region)) != 0 ||
        ::pwrite(fd, dir.data(), dir.size(), static_cast<off_t>(region)) != static_cast<ssize_t>(dir.size()) ||
        ::pwrite(fd, tags.data(), tags.size(), static_cast<off_t>(t.tagOffset)) != static_cast<ssize_t>(tags.size()) ||
        ::pwrite(fd, trailer.data(), trailer.size(), static_cast<off_t>(t.tagOffset + tags.size())) != 64)
      std::abort();
    ::close(fd);
  }
  ~BigExe() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void BM_OpenAppendedTo50MB(benchmark::State& state) {
  BigExe big;
  for (auto _ : state) {
    PkvStatus st;
    auto a = PkvArchive::OpenAppended(big.exe, &st);
    if (!a || a->entries().size() != kMembers) state.SkipWithError("the archive did not open");
    benchmark::DoNotOptimize(a);
  }
  state.SetLabel(std::to_string(fs::file_size(big.exe) >> 20) + " MB file");
}
BENCHMARK(BM_OpenAppendedTo50MB)->Unit(benchmark::kMicrosecond);

// OpenReadFile of a member: the loose-file search in the game, install and program
// folders (each a cached listing miss), then the slots.
void BM_OpenReadFileOfAMember(benchmark::State& state) {
  BigExe big;
  for (int i = 0; i < 200; ++i) std::fclose(std::fopen((big.dir / ("SAVE" + std::to_string(i) + ".DAT")).c_str(), "w"));
  fs::last_write_time(big.dir, fs::file_time_type::clock::now() - std::chrono::hours(1));
  HeadlessPlatform platform;
  std::unique_ptr<Engine> engine_owned = AssembleEngine(platform, Configuration::Defaults());
  Engine& engine = *engine_owned;
  engine.files().paths().SetRoot(big.dir);
  engine.files().installFolder = big.dir;
  engine.files().programFolder = big.dir;
  if (!engine.files().InitPKVExe(big.exe)) state.SkipWithError("the archive did not open");
  const auto requests = Requests();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.files().OpenReadFile(requests[i++ & 255]));
    engine.files().CloseOpenFile();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["listings"] = static_cast<double>(engine.files().paths().listingsRead());
}
BENCHMARK(BM_OpenReadFileOfAMember);

}  // namespace
