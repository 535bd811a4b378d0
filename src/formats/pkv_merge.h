// The merge of two three-file archives into a third: archive 1's names in its order,
// each in the newer of the two versions (by the tags' date and time; archive 1's on a
// tie), then the names that only archive 2 has, in its order. Names are found through
// a hash of 65,536 chains. The output files are written beside their targets and
// replace them only when the whole merge succeeded.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace m32vn {

struct PkvFileSet {
  std::filesystem::path directory, tags, data;  // base + ".LST", ".TAG", ".DAT"
};

// The files of a base name, as host paths.
PkvFileSet PkvFilesOf(const std::filesystem::path& base);

// The chain a member name belongs in (0 to 65535).
uint32_t MergeNameHash(std::string_view nameCp932);

// "" on success, else why the merge failed (UTF-8, for tools). Nothing of the output is
// replaced on failure.
std::string MergePkv(const PkvFileSet& first, const PkvFileSet& second, const PkvFileSet& out);

}  // namespace m32vn
