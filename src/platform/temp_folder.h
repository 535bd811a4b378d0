// A fresh, private folder under the system's temporary folder, removed with everything
// in it when the object goes. What tests, fuzzers and benchmarks give an engine as its
// game folder, so that nothing a script does can reach the folder they were started in.
#pragma once
#include <filesystem>
#include <string_view>

namespace m32vn {

class TempFolder {
 public:
  // The folder's name starts with prefix; throws std::filesystem::filesystem_error when
  // no folder can be made.
  explicit TempFolder(std::string_view prefix = "m32vn-");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace m32vn
