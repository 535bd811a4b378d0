/*
 * Opening moves the previous log aside and starts an empty one; until that has succeeded, writing
 * an entry does nothing, so callers need not check first.
 */
#include "shell/player_log.h"

#include <ctime>
#include <system_error>

namespace m32vn {

bool PlayerLog::Open(const std::filesystem::path& folder, std::string& why) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  path_ = folder / kFileName;
  // The rename has to come before the open below, because trunc would empty the last run's log.
  if (std::filesystem::exists(path_, ec)) std::filesystem::rename(path_, folder / (std::string(kFileName) + ".old"), ec);
  out_.open(path_, std::ios::binary | std::ios::trunc);
  if (!out_) {
    why = "cannot write the log " + path_.string();
    return false;
  }
  return true;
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
}

}  // namespace m32vn
