// The writable root laid over the game folder. The game folder is never written: what
// the game writes goes to the writable root (a folder of the player's data), which
// lookups try first; what it deletes of the game folder is hidden by a deletion mark
// kept in the writable root. Removing the writable root gives the game back as it
// shipped.
//
// The writable root also keeps three records, written atomically:
//   .m32vn-deleted   the deletion marks: paths below the game folder, one a line
//   .m32vn-written   every file and folder the engine wrote there, as it is written, so
//                    that self-removal takes exactly those and never the player's files
//   .m32vn-shipped   the game folder's files at the first start (what shipped), kept
//                    when the writable root exists then, else at its first write
// Paths are UTF-8 and relative, one a line; the marks are folded to lower-case ASCII,
// as names are matched.
#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace m32vn {

class GameOverlay {
 public:
  static constexpr const char* kDeletedRecord = ".m32vn-deleted";
  static constexpr const char* kWrittenRecord = ".m32vn-written";
  static constexpr const char* kShippedRecord = ".m32vn-shipped";

  // Lays the root over the game folder and reads its records; the first time, records
  // what the game folder holds. An empty root, or one that is the game folder, lays
  // nothing over it (the game folder is then written in place: tools and tests).
  void Open(const std::filesystem::path& gameFolder, const std::filesystem::path& writableRoot);
  bool on() const { return on_; }
  const std::filesystem::path& root() const { return root_; }

  // Whether a host path of the game folder is hidden by a deletion mark.
  bool Deleted(const std::filesystem::path& hostPath) const;
  // Hides a file of the game folder; false when it is no path of the game folder or the
  // mark could not be kept.
  bool MarkDeleted(const std::filesystem::path& hostPath);
  // Whether a host path lies in the writable root (the root itself excluded).
  bool InRoot(const std::filesystem::path& hostPath) const;

  // The engine wrote (or removed) a file or folder: recorded when it lies in the root.
  void NoteWritten(const std::filesystem::path& hostPath);
  void NoteRemoved(const std::filesystem::path& hostPath);
  // What the engine wrote in the root, as host paths, folders after the files in them.
  std::vector<std::filesystem::path> Written() const;
  // The three records, as host paths (none when nothing is laid over).
  std::vector<std::filesystem::path> Records() const;
  // The files of the game folder when it was first seen, relative to it.
  std::vector<std::string> Shipped() const;

 private:
  std::string KeyOf(const std::filesystem::path& hostPath, const std::filesystem::path& base, bool fold) const;
  bool Persist(const char* record, const std::set<std::string>& lines) const;
  // Records what the game folder holds, once.
  void KeepShipped();

  bool on_ = false, shippedKept_ = false;
  std::filesystem::path game_, root_;
  std::set<std::string> deleted_, written_;
};

}  // namespace m32vn
