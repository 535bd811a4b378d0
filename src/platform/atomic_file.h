// Files written in place of others. The bytes go to a temporary file in the target's
// folder, named ".NAME.m32vn-XXXXXX", which replaces the target only when Commit
// succeeds: a crash, a full disk or a cancelled write never leaves a half-written
// target. After the rename the folder itself is flushed, so the new name survives a
// power cut as well.
//
// Temporary files left behind by a writer that was killed are removed when the folder
// is next written to (RemoveStaleTemporaries). A writer holds an exclusive lock (flock)
// on its temporary file for as long as it writes; a file of the pattern that nobody
// holds locked and that has not changed for kStaleTemporaryAge belongs to no live
// writer and goes.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace m32vn {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  ~ReplacingFile() { Discard(); }
  ReplacingFile(ReplacingFile&& o) noexcept { *this = std::move(o); }
  ReplacingFile& operator=(ReplacingFile&& o) noexcept;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Starts the temporary file, after clearing the folder of stale ones. False (errno
  // set) when the target exists but is not a regular file, or the folder takes no new
  // file.
  bool Open(const std::filesystem::path& target);
  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::filesystem::path& target() const { return target_; }
  // Writes all of src at the end of what was written; false on any host failure.
  bool Write(std::span<const uint8_t> src);
  // Flushes the bytes to disk and renames them over the target, which keeps its
  // permissions (a new file gets `newFileMode`); false (errno set, the target unchanged)
  // when any step fails. The file is closed either way.
  bool Commit(unsigned newFileMode = 0644);
  // Drops the temporary file; the target is untouched.
  void Discard();

 private:
  int fd_ = -1;
  std::filesystem::path target_, temp_;
  uint64_t pos_ = 0;
};

// Writes a whole file through a ReplacingFile. Returns an error message, or "" on success.
std::string WriteFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes);

// Whether a file name is one of our temporary files: "." NAME ".m32vn-" and six letters
// or digits.
bool IsTemporaryName(std::string_view name);

inline constexpr std::chrono::seconds kStaleTemporaryAge{2};

// Removes the temporary files in folder that no writer holds and that have not changed
// for kStaleTemporaryAge; the count removed.
size_t RemoveStaleTemporaries(const std::filesystem::path& folder);

}  // namespace m32vn
