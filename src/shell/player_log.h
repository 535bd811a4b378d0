// The player's log of one run, kept in the game's data folder so that it can go with a
// bug report: every box shown (its text in UTF-8), the undefined and not yet built
// instructions met, and every error. The previous run's log is kept beside it.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace m32vn {

class PlayerLog {
 public:
  static constexpr const char* kFileName = "m32vn.log";

  // Starts a new log in the folder (created when missing); the last one becomes
  // m32vn.log.old. False (with the reason) when it cannot be written: the run goes on
  // without a log.
  bool Open(const std::filesystem::path& folder, std::string& why);
  bool open() const { return out_.is_open(); }
  const std::filesystem::path& path() const { return path_; }

  // One line, stamped with the local time. Written through at once, so that a crash
  // loses nothing.
  void Line(std::string_view textUtf8);

 private:
  std::ofstream out_;
  std::filesystem::path path_;
};

}  // namespace m32vn
