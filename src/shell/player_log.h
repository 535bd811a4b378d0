// The player's log of one run, kept in the game's data folder so that it can go with a
// bug report: every box shown (its text in UTF-8), the undefined and not yet built
// instructions met, and every error. The previous run's log is kept beside it.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace m32vn {

class PlayerLog {
 public:
  static constexpr const char* kFileName = "m32vn.log";

  PlayerLog() = default;
  ~PlayerLog();
  PlayerLog(const PlayerLog&) = delete;
  PlayerLog& operator=(const PlayerLog&) = delete;

  // Starts a new log in the folder (created when missing). The new log is written beside
  // the last one and takes its name only once its first line is on disk; the last one
  // then becomes m32vn.log.old. A new log that cannot be written (a full disk) leaves
  // the last one as it was. False (with the reason) when it cannot be started: the run
  // goes on without a log.
  bool Open(const std::filesystem::path& folder, std::string& why);
  bool open() const { return out_.is_open(); }
  const std::filesystem::path& path() const { return path_; }

  // One line, stamped with the local time. Written through at once, so that a crash
  // loses nothing.
  void Line(std::string_view textUtf8);

  // The files of a log in a folder: the log, the last one, and a new one not started yet.
  static std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder);

 private:
  void Drop();
  std::ofstream out_;
  std::filesystem::path path_, pending_;  // pending_: the new log before its first line
};

}  // namespace m32vn
