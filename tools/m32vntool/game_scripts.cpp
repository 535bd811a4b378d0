// The scripts of a game, found as the engine would find them: a folder's loose .SO4 files
// first, then the archives of its executables and .DAT files; or one archive.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/cp932.h"
#include "formats/pkv.h"
#include "m32vntool/verbs.h"
#include "platform/host_path.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;

// nullopt means the file could not be opened; an empty file comes back as an empty vector.
std::optional<std::vector<uint8_t>> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool IsScriptName(const std::string& name) { return FoldAsciiCase(fs::path(name).extension().string()) == ".so4"; }

void AddArchive(const PkvArchive& a, std::map<std::string, Script>& out) {
  for (const PKVEntry& e : a.entries()) {
    if (!IsScriptName(e.name)) continue;
    std::string key = FoldAsciiCase(e.name);
    if (out.count(key)) continue;
    std::vector<uint8_t> bytes(e.size);
    // An entry that cannot be read in full is dropped without a message. Its key stays free, so a
    // later archive may still supply that name.
    if (a.ReadAt(e.offset, bytes) != static_cast<int64_t>(bytes.size())) continue;
    out.emplace(key, Script{e.name, std::move(bytes)});
  }
}

}  // namespace

// why must point to a string: the failure paths write through it.
std::optional<std::map<std::string, Script>> CollectScripts(const fs::path& game, std::string* why) {
  std::map<std::string, Script> out;
  std::error_code ec;
  std::vector<fs::path> archives;
  if (fs::is_directory(game, ec)) {
    std::vector<fs::path> files;
    for (auto it = fs::directory_iterator(game, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      if (it->is_regular_file(ec)) files.push_back(it->path());
    // Directory order is unspecified and the first copy of a name wins, so sorting keeps the
    // result the same from run to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      std::string host = f.filename().string();
      std::string ext = FoldAsciiCase(f.extension().string());
      if (ext == ".so4") {
        auto cp932 = Utf8ToCp932Strict(host);
        auto bytes = ReadFile(f);
        if (cp932 && bytes) out.emplace(FoldAsciiCase(*cp932), Script{*cp932, std::move(*bytes)});
      } else if (ext == ".exe" || ext == ".dat") {
        archives.push_back(f);
      }
    }
  } else {
    archives.push_back(game);
  }
  for (const fs::path& path : archives) {
    std::string form, w;
    // In a folder, an .exe or .dat that does not open as an archive is skipped; a path given by
    // itself must open, or the call fails with the reason.
    if (auto a = OpenArchive(path, &form, &w)) AddArchive(*a, out);
    else if (!fs::is_directory(game, ec)) {
      *why = w;
      return std::nullopt;
    }
  }
  if (out.empty()) {
    *why = "no .SO4 scripts in " + game.string();
    return std::nullopt;
  }
  return out;
}

}  // namespace m32vn
