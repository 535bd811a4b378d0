// Game file names are Windows paths in code page 932, written for a case-insensitive
// filesystem. This maps them onto the host: backslashes become separators, a drive
// letter or a leading backslash means the game folder, names are converted to UTF-8
// and every component is looked up without regard to ASCII letter case.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace m32vn {

class HostPaths {
 public:
  HostPaths() = default;
  explicit HostPaths(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }
  void SetRoot(std::filesystem::path root) { root_ = std::move(root); }

  // The components of a game path, converted to UTF-8; nullopt when the path would
  // leave the game folder or does not convert.
  static std::optional<std::vector<std::string>> Components(std::string_view windowsNameCp932);
  // The existing host file or folder that the name means, found case-insensitively.
  std::optional<std::filesystem::path> Find(std::string_view windowsNameCp932) const;

 private:
  std::filesystem::path root_;
};

// ASCII-only case folding, as the lookups compare names.
std::string FoldAsciiCase(std::string_view s);

}  // namespace m32vn
