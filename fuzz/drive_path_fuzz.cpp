// Whatever name a game gives, the place it resolves to on the game's drives has only
// plain components (no "..", no separators, no drive, no NUL), stays below its drive's
// root when joined to it, and resolves again to itself from its Windows name.
#include <cstdlib>
#include <string>

#include "system/drive_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  m32vn::DriveLayout d;
  d.gameFolder = "/game";
  d.writableRoot = "/data";
  d.installFolderCp932 = "C:\\Program Files\\Game\\";
  if (data[0] & 1) d.currentCp932 = "C:\\SAVE";
  const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto place = d.Resolve(name, (data[0] & 2) != 0);
  if (!place) return 0;
  if (place->partsCp932.size() != place->partsUtf8.size()) std::abort();
  for (const std::string& part : place->partsUtf8) {
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of(std::string("/\\:\0", 4)) != std::string::npos)
      std::abort();
  }
  for (const auto& root : d.ReadRoots(place->drive)) {
    std::filesystem::path host = root;
    for (const std::string& part : place->partsUtf8) host /= part;
    auto rel = host.lexically_normal().lexically_relative(root);
    if (!rel.empty() && *rel.begin() == "..") std::abort();
  }
  auto again = d.Resolve(d.WindowsName(*place), (data[0] & 2) != 0);
  if (!again || again->drive != place->drive || again->partsCp932 != place->partsCp932) std::abort();
  return 0;
}
