// One running copy per game: the engine holds a lock on a file named after the game's
// single-instance name in the user's runtime folder. Releasing the lock removes the file
// (a holder that was killed leaves its file, unlocked, for the next taker to reuse or
// a probe to remove), so the folder holds only the locks of running games.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace m32vn {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  enum class Result { Acquired, HeldElsewhere, Failed };
  // The name is the game's (code page 932); an empty name takes no lock.
  Result Acquire(std::string_view nameCp932, const std::filesystem::path& folder = DefaultFolder());
  void Release();
  bool held() const { return fd_ >= 0; }
  // Whether someone holds the lock of that name, creating nothing: a file left by a
  // holder that was killed is removed.
  static Result Probe(std::string_view nameCp932, const std::filesystem::path& folder = DefaultFolder());

  // $XDG_RUNTIME_DIR, else a per-user folder under the temporary folder.
  static std::filesystem::path DefaultFolder();
  // A file name made only of safe characters, whatever the game's name holds.
  static std::string FileNameFor(std::string_view nameCp932);

 private:
  int fd_ = -1;
  std::filesystem::path file_;
};

}  // namespace m32vn
