#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace m32vn {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporaryMark = ".m32vn-";

fs::path FolderOf(const fs::path& target) { return target.has_parent_path() ? target.parent_path() : fs::path("."); }

// The folder's entries reach the disk; filesystems that cannot flush a folder are let be.
void SyncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool IsTemporaryName(std::string_view name) {
  const size_t suffix = kTemporaryMark.size() + 6;
  if (name.size() < 2 + suffix || name[0] != '.') return false;
  const std::string_view tail = name.substr(name.size() - suffix);
  if (!tail.starts_with(kTemporaryMark)) return false;
  for (char c : tail.substr(kTemporaryMark.size()))
    if (!IsAlnum(c)) return false;
  return true;
}

size_t RemoveStaleTemporaries(const fs::path& folder) {
  size_t removed = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if (!IsTemporaryName(p.filename().string())) continue;
    // Never a link or anything but a plain file, and never one a writer still holds.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    std::error_code tec;
    const auto changed = fs::last_write_time(p, tec);
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !tec && now - changed >= kStaleTemporaryAge &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(p.c_str()) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& o) noexcept {
  if (this != &o) {
    Discard();
    fd_ = o.fd_;
    target_ = std::move(o.target_);
    temp_ = std::move(o.temp_);
    pos_ = o.pos_;
    o.fd_ = -1;
    o.temp_.clear();
  }
  return *this;
}

bool ReplacingFile::Open(const fs::path& target) {
  Discard();
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  const fs::path dir = FolderOf(target);
  RemoveStaleTemporaries(dir);
  std::string tmpl = (dir / ("." + target.filename().string() + std::string(kTemporaryMark) + "XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // Held until the file is renamed or dropped: the sign of a live writer.
  ::flock(fd, LOCK_EX | LOCK_NB);
  fd_ = fd;
  target_ = target;
  temp_ = tmpl;
  pos_ = 0;
  return true;
}

bool ReplacingFile::Write(std::span<const uint8_t> src) {
  // A failed write leaves the position where it was, so writing the same bytes again
  // continues the file correctly.
  size_t done = 0;
  while (fd_ >= 0 && done < src.size()) {
    ssize_t n = ::pwrite(fd_, src.data() + done, src.size() - done, static_cast<off_t>(pos_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  pos_ += done;
  return fd_ >= 0;
}

bool ReplacingFile::Commit(unsigned newFileMode) {
  if (fd_ < 0) return false;
  struct stat st;
  mode_t mode = ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : static_cast<mode_t>(newFileMode);
  // Renamed while still open (and locked), so no sweep takes it between the two steps.
  const bool ok = ::fchmod(fd_, mode) == 0 && ::fsync(fd_) == 0 && std::rename(temp_.c_str(), target_.c_str()) == 0;
  const int err = errno;
  if (!ok) ::unlink(temp_.c_str());
  ::close(fd_);
  fd_ = -1;
  temp_.clear();
  if (ok) SyncFolder(FolderOf(target_));
  errno = err;
  return ok;
}

void ReplacingFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

std::string WriteFileAtomically(const fs::path& target, std::span<const uint8_t> bytes) {
  ReplacingFile out;
  if (!out.Open(target)) return "cannot create a file in " + FolderOf(target).string() + ": " + std::strerror(errno);
  if (!out.Write(bytes)) return "cannot write " + target.string() + ": " + std::strerror(errno);
  if (!out.Commit()) return "cannot replace " + target.string() + ": " + std::strerror(errno);
  return "";
}

}  // namespace m32vn
