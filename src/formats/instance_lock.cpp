#include "formats/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace m32vn {

InstanceLock::~InstanceLock() { Release(); }

std::filesystem::path InstanceLock::DefaultFolder() {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r != nullptr && *r == '/') return r;
  return std::filesystem::temp_directory_path() / ("m32vn-" + std::to_string(::getuid()));
}

std::string InstanceLock::FileNameFor(std::string_view name) {
  // Letters, digits, '-' and '_' stay; every other byte becomes %XX, so a name can
  // neither climb out of the folder nor collide with another.
  static const char* hex = "0123456789ABCDEF";
  std::string out = "m32vn-";
  for (unsigned char c : name) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out + ".lock";
}

namespace {

// Whether the locked descriptor is still the file of that name: a releaser removes the
// file while it holds the lock, so a lock taken on a removed file is worth nothing.
bool StillNamed(int fd, const std::filesystem::path& file) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::lstat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

InstanceLock::Result InstanceLock::Acquire(std::string_view name, const std::filesystem::path& folder) {
  Release();
  if (name.empty()) return Result::Acquired;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  const std::filesystem::path file = folder / FileNameFor(name);
  // A few rounds cover releasers removing the file between our open and our lock.
  for (int round = 0; round < 16; ++round) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return Result::HeldElsewhere;
    }
    if (StillNamed(fd, file)) {
      fd_ = fd;
      file_ = file;
      return Result::Acquired;
    }
    ::close(fd);
  }
  return Result::Failed;
}

InstanceLock::Result InstanceLock::Probe(std::string_view name, const std::filesystem::path& folder) {
  if (name.empty()) return Result::Acquired;
  const std::filesystem::path file = folder / FileNameFor(name);
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? Result::Acquired : Result::Failed;
  Result r = Result::HeldElsewhere;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Nobody holds it: the file of a holder that was killed.
    if (StillNamed(fd, file)) ::unlink(file.c_str());
    r = Result::Acquired;
  }
  ::close(fd);
  return r;
}

void InstanceLock::Release() {
  if (fd_ >= 0) {
    // Removed while still locked, so a taker that opened it meanwhile sees the name gone.
    if (StillNamed(fd_, file_)) ::unlink(file_.c_str());
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  fd_ = -1;
  file_.clear();
}

}  // namespace m32vn
