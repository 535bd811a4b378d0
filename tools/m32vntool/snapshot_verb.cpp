// m32vntool snapshot info FILE: what a snapshot of the engine holds.
#include <cstdio>
#include <ctime>

#include "base/cp932.h"
#include "formats/snapshot_file.h"
#include "machine/engine_state.h"
#include "verbs.h"

namespace m32vn {

// Reads one snapshot file and prints its header fields, its sizes and then the name and length of
// each part of its state. Wrong usage returns 2, an unreadable file or a state that cannot be
// divided into parts returns 1.
int SnapshotVerb(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "info") {
    std::fprintf(stderr, "usage: m32vntool snapshot info FILE\n");
    return 2;
  }
  std::string why;
  auto s = ReadSnapshotFile(args[1], why);
  if (!s) {
    std::fprintf(stderr, "m32vntool: %s\n", why.c_str());
    return 1;
  }
  const SnapshotInfo& i = s->info;
  // The "?" remains if gmtime_r cannot represent the stored time, so a strange value does not stop
  // the report.
  char when[64] = "?";
  const std::time_t t = static_cast<std::time_t>(i.savedAt);
  std::tm tm{};
  if (gmtime_r(&t, &tm) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &tm);
  std::printf("snapshot version %u\n", i.version);
  std::printf("game      %016llx\n", static_cast<unsigned long long>(i.gameHash));
  std::printf("script    %s (level %u, offset 0x%08X)\n", Cp932ToUtf8(i.script).c_str(), i.level, i.offset);
  std::printf("saved     %s, pass %llu\n", when, static_cast<unsigned long long>(i.pass));
  std::printf("thumbnail %ux%u\n", i.thumbWidth, i.thumbHeight);
  std::printf("sizes     file %llu, packed %llu, state %llu, thumbnail %llu bytes\n",
              static_cast<unsigned long long>(i.fileBytes), static_cast<unsigned long long>(i.bodyBytes),
              static_cast<unsigned long long>(i.stateBytes), static_cast<unsigned long long>(i.thumbBytes));
  // The header lines are already on standard output by now, so a failure here still leaves them
  // visible while the exit code becomes 1.
  auto parts = StateParts(s->state);
  if (!parts) {
    std::fprintf(stderr, "m32vntool: %s: the state's parts do not follow one another\n", args[1].c_str());
    return 1;
  }
  for (const auto& [name, bytes] : *parts)
    std::printf("  %-12s %llu bytes\n", name.c_str(), static_cast<unsigned long long>(bytes));
  return 0;
}

}  // namespace m32vn
