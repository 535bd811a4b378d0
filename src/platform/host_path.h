// Game file names are Windows paths in code page 932, written for a case-insensitive
// filesystem. This maps them onto the host: backslashes become separators, a drive
// letter or a leading backslash means the game folder, names are converted to UTF-8
// and every component is looked up without regard to ASCII letter case.
//
// Case-insensitive lookups list folders; the listings are cached per folder so a game
// that opens hundreds of files does not rescan its folder each time. A cached listing
// is dropped when the engine creates or renames a file in that folder (Invalidate), and
// a name missing from a listing is looked up again in a fresh one unless the folder has
// provably not changed since, so files that others create are still found.
//
// Containment: once a root is set, every path a lookup gives lies inside the root or
// one of the other allowed folders (AllowFolders), whatever symbolic links the game's
// files hold. Each component is taken as it is when it is no link; a link is replaced by
// its canonical target, which must lie inside an allowed folder, else the lookup fails
// as if the name were missing. A path given back therefore holds no link below the
// folder the lookup started in, and may be opened without following a final link.
// A default-constructed HostPaths (the tools, looking up names the user typed) has no
// root and confines nothing.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace m32vn {

class HostPaths {
 public:
  HostPaths() = default;
  explicit HostPaths(std::filesystem::path root) { SetRoot(std::move(root)); }

  const std::filesystem::path& root() const { return root_; }
  // The game folder ("" the current folder); turns containment on.
  void SetRoot(std::filesystem::path root);
  // The folders besides the root that lookups may lead into (the writable location,
  // the search folders); empty paths are ignored. Cheap when nothing changed.
  void AllowFolders(const std::vector<std::filesystem::path>& folders);
  // The path itself when it is no link, its canonical target when that is an allowed
  // place, else nullopt (also for a path that does not exist). Without containment
  // the path as it stands.
  std::optional<std::filesystem::path> Confined(const std::filesystem::path& p) const;
  // Whether an existing path's canonical form lies inside an allowed folder.
  bool Inside(const std::filesystem::path& p) const;

  // The components of a game path, converted to UTF-8; nullopt when the path would
  // leave the game folder or does not convert.
  static std::optional<std::vector<std::string>> Components(std::string_view windowsNameCp932);
  // Whether the name starts at a root: a drive letter, a backslash or a slash.
  static bool IsAbsoluteName(std::string_view windowsNameCp932);
  // The existing host file or folder that the name means, found case-insensitively.
  std::optional<std::filesystem::path> Find(std::string_view windowsNameCp932) const;
  // The same below another host folder (a search folder) instead of the game folder.
  std::optional<std::filesystem::path> FindUnder(const std::filesystem::path& folder,
                                                 std::string_view windowsNameCp932) const;
  // Where a file named by these components below `folder` is to be created: every
  // folder component must exist (found case-insensitively); the last component takes
  // the spelling of an existing file of that name, else the given one.
  std::optional<std::filesystem::path> PathForCreate(const std::filesystem::path& folder,
                                                     const std::vector<std::string>& components) const;

  // The entry of `folder` spelled `part` (one UTF-8 component) in any letter case,
  // confined (see Confined).
  std::optional<std::filesystem::path> FindEntry(const std::filesystem::path& folder, const std::string& part) const;
  // How the entry is spelled in the folder (its name only, wherever a link leads).
  std::optional<std::string> Spelling(const std::filesystem::path& folder, const std::string& part) const {
    auto entry = LookUpEntry(folder, part);
    return entry ? std::optional<std::string>(entry->filename().string()) : std::nullopt;
  }

  // Forgets the cached listing of one folder, or of all.
  void Invalidate(const std::filesystem::path& folder) const;
  void InvalidateAll() const { listings_.clear(); }
  // How many folder listings have been read (for tests and benchmarks).
  uint64_t listingsRead() const { return listingsRead_; }

 private:
  struct Listing {
    std::unordered_map<std::string, std::string> byFolded;  // folded name -> actual name
    std::filesystem::file_time_type folderTime;
    bool settled = false;  // listed well after the folder last changed
  };
  const Listing& List(const std::filesystem::path& folder) const;
  std::optional<std::filesystem::path> LookUpEntry(const std::filesystem::path& folder, const std::string& part) const;
  bool InsideCanonical(const std::filesystem::path& canonical) const;

  std::filesystem::path root_;
  bool confined_ = false;
  std::vector<std::filesystem::path> allowedGiven_;  // as AllowFolders received them
  std::vector<std::filesystem::path> allowed_;       // canonical: the root, then the others
  mutable std::unordered_map<std::string, Listing> listings_;
  mutable uint64_t listingsRead_ = 0;
};

// ASCII-only case folding, as the lookups compare names.
std::string FoldAsciiCase(std::string_view s);

// An absolute, normalised path without a trailing separator, for comparing paths that
// may not exist yet (no links resolved).
std::filesystem::path CleanPath(const std::filesystem::path& p);

}  // namespace m32vn
