// What a folder holds, for tests that prove an operation changed nothing there.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace m32vn::test {

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below a folder (links not followed) with its content, mode and last-write time.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    const auto st = fs::symlink_status(p);
    std::string what = fs::is_symlink(st) ? "link:" + fs::read_symlink(p).string()
                       : fs::is_directory(st)
                           ? "<folder>"
                           : Slurp(p) + "@" + std::to_string(fs::last_write_time(p).time_since_epoch().count());
    out[fs::relative(p, dir).string()] = what + "#" + std::to_string(static_cast<int>(st.permissions()));
    if (fs::is_symlink(st)) it.disable_recursion_pending();
  }
  return out;
}

}  // namespace m32vn::test
