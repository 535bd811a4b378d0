#include "platform/game_overlay.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/host_path.h"

namespace m32vn {

namespace fs = std::filesystem;

namespace {

fs::path Clean(const fs::path& p) { return CleanPath(p); }

// A record's lines: relative paths below its folder, nothing else (a line that is not
// one is dropped, whoever wrote it).
std::set<std::string> ReadLines(const fs::path& file) {
  std::set<std::string> out;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const fs::path p(line);
    if (line.empty() || p.is_absolute() || p.has_root_name()) continue;
    if (std::any_of(p.begin(), p.end(), [](const fs::path& c) { return c == ".." || c == "." || c.empty(); })) continue;
    out.insert(line);
  }
  return out;
}

// What the game folder holds: its files, found without following links, within a bound
// no game comes near.
std::set<std::string> ListGameFolder(const fs::path& game) {
  constexpr size_t kMaxEntries = 200000;
  std::set<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(game, fs::directory_options::skip_permission_denied, ec), end;
  for (size_t n = 0; !ec && it != end && n < kMaxEntries; it.increment(ec), ++n) {
    std::error_code sec;
    if (it->is_symlink(sec) || !it->is_regular_file(sec)) continue;
    out.insert(it->path().lexically_relative(game).generic_string());
  }
  return out;
}

}  // namespace

void GameOverlay::Open(const fs::path& gameFolder, const fs::path& writableRoot) {
  game_ = Clean(gameFolder.empty() ? fs::path(".") : gameFolder);
  root_ = writableRoot.empty() ? fs::path() : Clean(writableRoot);
  deleted_.clear();
  written_.clear();
  on_ = !root_.empty() && root_ != game_;
  if (!on_) return;
  deleted_ = ReadLines(root_ / kDeletedRecord);
  written_ = ReadLines(root_ / kWrittenRecord);
  // A run that writes nothing makes no folder; the record then waits for the first write,
  // before which the game folder is as it was at the start.
  std::error_code ec;
  shippedKept_ = fs::exists(root_ / kShippedRecord, ec);
  if (fs::is_directory(root_, ec)) KeepShipped();
}

void GameOverlay::KeepShipped() {
  if (shippedKept_) return;
  std::error_code ec;
  fs::create_directories(root_, ec);
  shippedKept_ = Persist(kShippedRecord, ListGameFolder(game_));
}

std::string GameOverlay::KeyOf(const fs::path& p, const fs::path& base, bool fold) const {
  const fs::path rel = Clean(p).lexically_relative(base);
  if (rel.empty() || rel == "." || *rel.begin() == "..") return "";
  const std::string s = rel.generic_string();
  return fold ? FoldAsciiCase(s) : s;
}

bool GameOverlay::Persist(const char* record, const std::set<std::string>& lines) const {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return WriteFileAtomically(root_ / record, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
      .empty();
}

bool GameOverlay::Deleted(const fs::path& p) const {
  if (!on_ || deleted_.empty()) return false;
  const std::string key = KeyOf(p, game_, true);
  return !key.empty() && deleted_.count(key) != 0;
}

bool GameOverlay::MarkDeleted(const fs::path& p) {
  if (!on_) return false;
  const std::string key = KeyOf(p, game_, true);
  if (key.empty()) return false;
  if (!deleted_.insert(key).second) return true;
  KeepShipped();
  if (Persist(kDeletedRecord, deleted_)) {
    NoteWritten(root_ / kDeletedRecord);
    return true;
  }
  deleted_.erase(key);
  return false;
}

bool GameOverlay::InRoot(const fs::path& p) const {
  if (!on_ || KeyOf(p, root_, false).empty()) return false;
  // A game folder inside the writable root (a data folder named above it) stays the
  // game's: its files are not the writable layer's.
  const bool rootInGame = !KeyOf(root_, game_, false).empty();
  return rootInGame || KeyOf(p, game_, false).empty();
}

void GameOverlay::NoteWritten(const fs::path& p) {
  if (!on_) return;
  const std::string key = KeyOf(p, root_, false);
  if (key.empty() || !written_.insert(key).second) return;
  KeepShipped();
  if (!Persist(kWrittenRecord, written_)) written_.erase(key);
}

void GameOverlay::NoteRemoved(const fs::path& p) {
  if (!on_) return;
  const std::string key = KeyOf(p, root_, false);
  if (!key.empty() && written_.erase(key) != 0) Persist(kWrittenRecord, written_);
}

std::vector<fs::path> GameOverlay::Written() const {
  std::vector<fs::path> out;
  // Reverse order puts "A/B" before "A": a folder after what it holds.
  for (auto it = written_.rbegin(); it != written_.rend(); ++it) out.push_back(root_ / fs::path(*it));
  return out;
}

std::vector<fs::path> GameOverlay::Records() const {
  if (!on_) return {};
  return {root_ / kDeletedRecord, root_ / kWrittenRecord, root_ / kShippedRecord};
}

std::vector<std::string> GameOverlay::Shipped() const {
  if (!on_) return {};
  auto lines = ReadLines(root_ / kShippedRecord);
  return {lines.begin(), lines.end()};
}

}  // namespace m32vn
