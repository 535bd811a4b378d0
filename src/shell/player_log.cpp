#include "shell/player_log.h"

#include <ctime>
#include <system_error>
#include <vector>

namespace m32vn {

namespace fs = std::filesystem;

PlayerLog::~PlayerLog() {
  // A log that never got a line leaves the last one in place.
  if (!pending_.empty()) Drop();
}

std::vector<fs::path> PlayerLog::FilesIn(const fs::path& folder) {
  return {folder / kFileName, folder / (std::string(kFileName) + ".old"), folder / (std::string(kFileName) + ".new")};
}

bool PlayerLog::Open(const fs::path& folder, std::string& why) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const auto files = FilesIn(folder);
  path_ = files[0];
  pending_ = files[2];
  out_.open(pending_, std::ios::binary | std::ios::trunc);
  if (!out_) {
    pending_.clear();
    why = "cannot write the log " + path_.string();
    return false;
  }
  return true;
}

void PlayerLog::Drop() {
  out_.close();
  std::error_code ec;
  fs::remove(pending_, ec);
  pending_.clear();
}

void PlayerLog::Line(std::string_view text) {
  if (!out_.is_open()) return;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &tm);
  // A text of several lines stays one entry: its later lines are indented.
  out_ << stamp;
  for (char c : text) {
    out_ << c;
    if (c == '\n') out_ << '\t';
  }
  out_ << '\n';
  out_.flush();
  if (pending_.empty()) return;
  if (!out_.good()) {
    // Not even one line fits: the last log stays, and this run keeps none.
    Drop();
    return;
  }
  // The first line is on disk: the new log takes the place of the last one.
  std::error_code ec;
  if (fs::exists(path_, ec)) fs::rename(path_, FilesIn(path_.parent_path())[1], ec);
  fs::rename(pending_, path_, ec);
  pending_.clear();
}

}  // namespace m32vn
