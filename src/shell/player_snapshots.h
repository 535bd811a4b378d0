// The player's snapshots around the game: ten quick slots (F5 saves, F9 loads the last),
// and the rollback ring of the pages and choices passed (a key steps back a page, another
// forward again along the same path). They live beside the game's data, never in its save
// files, and change nothing the game sees unless the player uses them; a key set to
// "none" turns its feature off.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/snapshot_file.h"
#include "platform/platform.h"

namespace m32vn {

class Engine;
class SettingsFile;

struct PlayerKeys {
  int quickSave = vk::kF1 + 4;    // F5
  int quickLoad = vk::kF1 + 8;    // F9
  int stepBack = vk::kF1 + 6;     // F7
  int stepForward = vk::kF1 + 7;  // F8
};
// The keys from the settings file ("quicksave_key", "quickload_key", "rollback_key",
// "rollforward_key": F1-F12, a virtual-key number, or "none"); an error for a bad value.
std::optional<std::string> ReadPlayerKeys(const SettingsFile& file, PlayerKeys& into);

struct GameLocation;
struct Configuration;
// The game's identity in its snapshots and records: a hash of its executable (the
// archive in it) or of its lone script — the size, the first and the last MiB — with the
// start script's name.
uint64_t GameHashOf(const GameLocation& where, const Configuration& config);

struct QuickSlot {
  int number = 0;
  std::filesystem::path file;
  std::optional<SnapshotInfo> info;  // nothing: empty or unreadable
  std::filesystem::file_time_type written{};
};

// A snapshot of the engine as a file's bytes: the state, a thumbnail of the screen.
std::vector<uint8_t> SnapshotOf(Engine& e, uint64_t gameHash);
// Puts the engine back from a snapshot file's bytes; refused (and the engine unchanged)
// when the file is damaged, of another game or of another layout. "" or why.
std::string RestoreSnapshot(Engine& e, std::span<const uint8_t> file, uint64_t gameHash);

// The rollback ring: a snapshot at each page wait and choice, the last `limit` pages and
// at most `byteLimit` bytes. The pixels of surfaces that did not change between pages are
// held once (the ring keeps its states in pieces shared by content).
class Rollback {
 public:
  size_t limit = 50;
  uint64_t byteLimit = uint64_t{256} << 20;

  // A page was reached: what the engine is now becomes the newest page. Stepping back
  // and then reaching a new page drops the pages ahead.
  void Note(Engine& e);
  // The engine went on from the page it is at (the page wait or choice ended): a step
  // back returns to that page first.
  void Left() { left_ = !pages_.empty(); }
  // Back one page / forward one page along the path gone; false when there is none.
  bool StepBack(Engine& e, std::string& why);
  bool StepForward(Engine& e, std::string& why);
  size_t pages() const { return pages_.size(); }
  size_t position() const { return at_; }
  uint64_t bytes() const;
  // The engine clock's pass at which a page was reached.
  uint64_t passOf(size_t page) const;

 private:
  struct Page;
  bool Go(Engine& e, size_t to, std::string& why);
  void Trim();
  std::deque<std::shared_ptr<Page>> pages_;
  size_t at_ = 0;      // the page the engine is at, or last was
  bool left_ = false;  // it has gone on from that page
};

class PlayerSnapshots {
 public:
  static constexpr int kQuickSlots = 10;
  PlayerSnapshots(Engine& e, std::filesystem::path folder, uint64_t gameHash, PlayerKeys keys);

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path SlotFile(int n) const;
  std::vector<QuickSlot> Slots() const;
  // Slot -1: the next free one, else the oldest. "" or why.
  std::string QuickSave(int slot = -1);
  // Slot -1: the last one written.
  std::string QuickLoad(int slot = -1);
  Rollback& rollback() { return rollback_; }
  // Puts the engine back from a snapshot file's bytes, as a quick load does (the page it
  // was put back at is no new rollback page). "" or why.
  std::string Load(std::span<const uint8_t> file);
  // Tells the platform's menu what the slots hold (after every quick save, and at start).
  void PublishSlots();

  // The engine's playerInput: the keys and the Player messages.
  bool HandleInput(const InputEvent& ev);
  // The engine's betweenPasses: a page wait or a choice that has just begun is a
  // rollback page (when rollback is on).
  void BetweenPasses();
  bool rollbackOn = true;
  // Every message of the features (saved, loaded, refused) goes here.
  std::function<void(const std::string&)> say;

 private:
  Engine& e_;
  std::filesystem::path folder_;
  uint64_t gameHash_;
  PlayerKeys keys_;
  Rollback rollback_;
  int lastMode_ = -1;
};

}  // namespace m32vn
