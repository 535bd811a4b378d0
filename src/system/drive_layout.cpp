#include "system/drive_layout.h"

#include <algorithm>
#include <cctype>

#include "base/cp932.h"

namespace m32vn {
namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Components split at backslashes and slashes, two-byte characters stepped over.
std::vector<std::string> SplitParts(std::string_view s) {
  // Starts with one empty component so that back() is valid from the first byte. Empty components
  // stay in: "\A\\B" gives "", "A", "", "B", and Normalise drops them.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    // The second byte of a two-byte character can be 0x5C, the backslash's code, so both bytes are
    // copied together. A lead byte at the very end is copied alone.
    if (IsLeadByte(b) && i + 1 < s.size()) {
      parts.back().append(s.substr(i, 2));
      ++i;
    } else if (s[i] == '\\' || s[i] == '/') {
      parts.emplace_back();
    } else {
      parts.back().push_back(s[i]);
    }
  }
  return parts;
}

bool IsDeviceName(std::string_view part) {
  // The extension and the spaces before it do not count: "CON .txt" is compared as "con".
  std::string base(part.substr(0, part.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = FoldAsciiCase(base);
  static const char* kNames[] = {"con", "prn", "aux", "nul", "clock$", "conin$", "conout$"};
  for (const char* n : kNames)
    if (base == n) return true;
  return base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

// Whether one component may name a file: no wild card (unless allowed), no character
// Windows refuses in names, no device.
bool PartAllowed(std::string_view part, bool wild) {
  for (size_t i = 0; i < part.size(); ++i) {
    const auto b = static_cast<uint8_t>(part[i]);
    if (IsLeadByte(b) && i + 1 < part.size()) {
      ++i;
      continue;
    }
    if (b < 0x20 || std::string_view("<>:\"|").find(part[i]) != std::string_view::npos) return false;
    if ((part[i] == '*' || part[i] == '?') && !wild) return false;
  }
  return !IsDeviceName(part);
}

// Normalises the components after the drive: "." dropped, ".." climbs (never above the
// root), trailing dots and spaces dropped as Windows does.
std::optional<std::vector<std::string>> Normalise(const std::vector<std::string>& raw, bool wildLast) {
  std::vector<std::string> out;
  for (size_t i = 0; i < raw.size(); ++i) {
    std::string part = raw[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Climbing past the root refuses the whole path instead of staying at the root: "\A\..\.."
      // gives nullopt.
      if (out.empty()) return std::nullopt;
      out.pop_back();
      continue;
    }
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    // A component of dots and spaces alone, such as "...", is refused. "." and ".." had to be
    // handled before the trimming, which would have emptied them too.
    if (part.empty()) return std::nullopt;
    // The last raw component counts, even an empty one: in "A\*.TXT\" the pattern is no longer
    // last, so it is refused.
    if (!PartAllowed(part, wildLast && i + 1 == raw.size())) return std::nullopt;
    out.push_back(std::move(part));
  }
  return out;
}

bool SameFolded(const std::vector<std::string>& a, const std::vector<std::string>& b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) return false;
  return true;
}

}  // namespace

std::optional<DrivePlace> DriveLayout::Resolve(std::string_view name, bool wildLast) const {
  if (name.empty() || name.size() > kMaxPath) return std::nullopt;
  if (!Cp932ToUtf8Strict(name)) return std::nullopt;
  if (name.size() >= 2 && (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/'))
    return std::nullopt;                    // UNC and device namespaces
  if (name[0] == '/') return std::nullopt;  // a host path, never the game's
  DrivePlace place;
  std::string rest;
  const bool hasDrive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
  const char currentDrive = Upper(currentCp932.empty() ? 'C' : currentCp932[0]);
  auto current = [&]() { return currentCp932.size() > 2 ? currentCp932.substr(2) : std::string("\\"); };
  if (hasDrive) {
    place.drive = Upper(name[0]);
    rest.assign(name.substr(2));
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/'))
      rest = (place.drive == currentDrive ? current() : std::string("\\")) + "\\" + rest;
  } else {
    place.drive = currentDrive;
    rest.assign(name);
    if (rest[0] != '\\' && rest[0] != '/') rest = current() + "\\" + rest;
  }
  if (!HasDrive(place.drive)) return std::nullopt;
  auto parts = Normalise(SplitParts(rest), wildLast);
  if (!parts) return std::nullopt;
  // The whole path, with the current folder it was taken from, is what the limit is for.
  size_t full = 2;
  for (const std::string& part : *parts) full += 1 + part.size();
  if (full > kMaxPath) return std::nullopt;
  // The install folder the registry names is C:'s root; the prefix goes once (a folder
  // below that repeats its name is an ordinary folder of C:).
  if (const auto inst = InstallParts(place.drive);
      inst && parts->size() >= inst->size() && SameFolded(*parts, *inst, inst->size())) {
    place.drive = 'C';
    parts->erase(parts->begin(), parts->begin() + static_cast<std::ptrdiff_t>(inst->size()));
  }
  place.partsCp932 = *parts;
  for (const std::string& p : place.partsCp932) place.partsUtf8.push_back(Cp932ToUtf8(p));
  return place;
}

std::optional<std::vector<std::string>> DriveLayout::InstallParts(char drive) const {
  const std::string& inst = installFolderCp932;
  if (inst.size() <= 3 || inst[1] != ':' || Upper(inst[0]) != Upper(drive)) return std::nullopt;
  auto parts = Normalise(SplitParts(inst.substr(2)), false);
  if (!parts || parts->empty()) return std::nullopt;
  return parts;
}

std::string DriveLayout::WindowsName(const DrivePlace& p) const {
  std::string out{p.drive, ':'};
  if (p.IsRoot()) return out + "\\";
  // A C: folder whose path starts as the install folder's does is named below the install
  // folder, or the name would resolve to C:'s root instead of to it.
  if (const auto inst = InstallParts(p.drive);
      inst && p.drive == 'C' && p.partsCp932.size() >= inst->size() && SameFolded(p.partsCp932, *inst, inst->size()))
    for (const std::string& part : *inst) out += "\\" + part;
  for (const std::string& part : p.partsCp932) out += "\\" + part;
  return out;
}

bool DriveLayout::HasDrive(char letter) const {
  letter = Upper(letter);
  // The disc's letter counts only while ReadRoots has a folder for it; the audio CD's needs none.
  return letter == 'C' || (letter == Upper(discLetter) && !ReadRoots(letter).empty()) ||
         (audioCdLetter != 0 && letter == Upper(audioCdLetter));
}

std::vector<std::filesystem::path> DriveLayout::ReadRoots(char drive) const {
  drive = Upper(drive);
  if (drive == 'C') {
    // Order matters: Find takes the first match, so a file the game wrote hides the shipped one of
    // the same name. Without a writable root the game folder serves for both.
    std::vector<std::filesystem::path> roots{writableRoot.empty() ? gameFolder : writableRoot};
    if (!gameFolder.empty() && gameFolder != roots[0]) roots.push_back(gameFolder);
    return roots;
  }
  if (drive == Upper(discLetter)) {
    const std::filesystem::path& disc = discFolder.empty() ? gameFolder : discFolder;
    if (!disc.empty()) return {disc};
  }
  return {};
}

std::optional<std::filesystem::path> DriveLayout::WriteRoot(char drive) const {
  if (Upper(drive) != 'C') return std::nullopt;
  return writableRoot.empty() ? gameFolder : writableRoot;
}

int DriveLayout::DriveType(std::string_view root) const {
  if (root.size() < 2 || root[1] != ':' || root.size() > 3 || (root.size() == 3 && root[2] != '\\' && root[2] != '/'))
    return 1;
  const char d = Upper(root[0]);
  if (!HasDrive(d)) return 1;
  return d == 'C' ? 3 : 5;
}

uint32_t DriveLayout::LogicalDrives() const {
  // Bit 2 is C:, which is always there. With a disc at D: the mask is 4 + 8 = 12.
  uint32_t mask = 1u << 2;
  const char d = Upper(discLetter);
  if (d >= 'A' && d <= 'Z' && HasDrive(d)) mask |= 1u << (d - 'A');
  const char cd = Upper(audioCdLetter);
  if (cd >= 'A' && cd <= 'Z') mask |= 1u << (cd - 'A');
  return mask;
}

std::optional<std::filesystem::path> WalkBelow(const HostPaths& paths, const std::filesystem::path& folder,
                                               const std::vector<std::string>& parts) {
  // An empty list of components gives the folder itself, whether or not it exists.
  std::filesystem::path at = folder;
  for (const std::string& part : parts) {
    auto next = paths.FindEntry(at, part);
    if (!next) return std::nullopt;
    at = *next;
  }
  return at;
}

std::optional<std::filesystem::path> DriveLayout::Find(const HostPaths& paths, const DrivePlace& p) const {
  auto all = FindAll(paths, p);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::vector<std::filesystem::path> DriveLayout::FindAll(const HostPaths& paths, const DrivePlace& p) const {
  std::vector<std::filesystem::path> out;
  for (const auto& root : ReadRoots(p.drive))
    if (auto found = WalkBelow(paths, root, p.partsUtf8))
      // What the game deleted of its folder is gone for it.
      if (overlay == nullptr || !overlay->Deleted(*found)) out.push_back(*found);
  return out;
}

std::optional<std::filesystem::path> DriveLayout::Shipped(const HostPaths& paths, const DrivePlace& p) const {
  if (overlay == nullptr || !overlay->on() || std::toupper(static_cast<unsigned char>(p.drive)) != 'C' || p.IsRoot())
    return std::nullopt;
  auto found = WalkBelow(paths, gameFolder, p.partsUtf8);
  if (!found || overlay->Deleted(*found) || overlay->InRoot(*found)) return std::nullopt;
  return found;
}

std::optional<std::filesystem::path> DriveLayout::Written(const HostPaths& paths, const DrivePlace& p) const {
  auto root = WriteRoot(p.drive);
  if (!root) return std::nullopt;
  return WalkBelow(paths, *root, p.partsUtf8);
}

std::optional<std::filesystem::path> DriveLayout::ForWrite(const HostPaths& paths, const DrivePlace& p) const {
  auto root = WriteRoot(p.drive);
  if (!root || p.IsRoot()) return std::nullopt;
  std::filesystem::path at = *root;
  std::error_code ec;
  // The writable root of a game is made when the game first writes.
  if (!std::filesystem::exists(at, ec)) std::filesystem::create_directories(at, ec);
  for (size_t i = 0; i + 1 < p.partsUtf8.size(); ++i) {
    if (auto next = paths.FindEntry(at, p.partsUtf8[i])) {
      if (!std::filesystem::is_directory(*next, ec)) return std::nullopt;
      at = *next;
      continue;
    }
    // A folder the game shipped, or one of the layout's own, is made in the written layer.
    if (std::filesystem::exists(std::filesystem::symlink_status(at / p.partsUtf8[i], ec))) return std::nullopt;
    if (!std::filesystem::create_directory(at / p.partsUtf8[i], ec) || ec) return std::nullopt;
    if (overlay != nullptr) overlay->NoteWritten(at / p.partsUtf8[i]);
    paths.Invalidate(at);
    at /= p.partsUtf8[i];
  }
  const std::string& last = p.partsUtf8.back();
  if (auto spelled = paths.Spelling(at, last)) {
    // An existing entry must stay inside; a link that leads out is refused.
    if (!paths.FindEntry(at, last)) return std::nullopt;
    return at / *spelled;
  }
  return at / last;
}

}  // namespace m32vn
