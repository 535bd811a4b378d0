#include "formats/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

InstanceLock::Result InstanceLock::Acquire(std::string_view name, const std::filesystem::path& folder) {
  Release();
  if (name.empty()) return Result::Acquired;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  std::filesystem::path file = folder / FileNameFor(name);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Result::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Result::HeldElsewhere;
  }
  fd_ = fd;
  return Result::Acquired;
}

void InstanceLock::Release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  fd_ = -1;
}

}  // namespace m32vn
