/*
 * Turns a game's file name into an open host file and keeps one file or archive member current for
 * sequential reading, seeking or writing. Lookups run through SearchOpenFile, which tries folders
 * in turn with TryLoose; OpenReadFile makes the result current or falls back on the archive slots.
 * ReadOpenFile, SeekOpenFile and WriteOpenFile then work on the shared kind_ and pos_, and
 * ForgetCurrent ends that state, which is also the moment a written file replaces its target. A
 * slot's current member has to be forgotten before the slot is closed or replaced. Failed steps
 * sit in loops that run again while the reporter answers Retry.
 */
#include "formats/file_layer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/cp932.h"
#include "formats/lzss.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;

fs::path Clean(const fs::path& p) { return CleanPath(p); }

// p below base, as a relative path ("" for base itself); nullopt when p is elsewhere.
std::optional<fs::path> RelativeInside(const fs::path& p, const fs::path& base) {
  // The comparison is on the path text, so links are not resolved here. With base /g/data,
  // /g/data/a/b gives "a/b", /g/x gives "../x" and is refused, and /g/data itself gives ".", which
  // becomes the empty path. An empty result means the two have no relative form, such as one
  // absolute and one relative path.
  fs::path rel = Clean(p).lexically_relative(Clean(base));
  if (rel.empty()) return std::nullopt;
  if (*rel.begin() == "..") return std::nullopt;
  if (rel == ".") return fs::path();
  return rel;
}

// Paths from the lookups end in no link; one that has become a link since is refused.
UniqueFd OpenExisting(const fs::path& path, FileAccess access) {
  if (access == FileAccess::Read) return OpenRegularForRead(path, false);
  int mode = access == FileAccess::Write ? O_WRONLY : O_RDWR;
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no partner yet; O_NOFOLLOW makes it
  // fail when the last component is a link.
  UniqueFd fd(::open(path.c_str(), mode | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (!fd) return fd;
  struct stat st;
  // The check asks the open descriptor, not the path, so it holds for the very file that will be
  // used even if the path is changed meanwhile.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  // The file is known to be regular now, so the flag that guarded the open is taken off again and
  // the caller gets an ordinary blocking descriptor.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Reads until dest is full or the file ends: the count, or -1 on a host error.
int64_t ReadUpTo(int fd, uint64_t offset, std::span<uint8_t> dest) {
  size_t done = 0;
  while (done < dest.size()) {
    // One read may deliver less than was asked for, so the loop goes on from offset + done; a
    // count of 0 is the end of the file and leaves a short total, which callers compare with what
    // they wanted.
    int64_t n = ReadSomeAt(fd, offset + done, dest.subspan(done));
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// Game files are addressed with signed 32-bit sizes; anything larger is not one.
constexpr uint64_t kMaxLooseSize = 0x7FFFFFFF;

}  // namespace

fs::path FileLayer::GameFolder() const { return paths_.root().empty() ? fs::path(".") : paths_.root(); }
fs::path FileLayer::WritableRoot() const { return writableRoot.empty() ? GameFolder() : writableRoot; }

bool FileLayer::Retry(std::string_view name, const char* text) { return reporter_->AskRetry(name, Sjis(text)); }

// ---- lookup ------------------------------------------------------------------------

std::optional<fs::path> FileLayer::OverlayOf(const fs::path& folder) const {
  // Without a separate writable root there is no second place to look, and TryLoose goes straight
  // to the folder itself. Otherwise the position below the game folder is carried over: game
  // folder /g, writable root /w and folder /g/sub give /w/sub. A folder outside the game folder
  // has no overlay.
  if (writableRoot.empty() || Clean(writableRoot) == Clean(GameFolder())) return std::nullopt;
  auto rel = RelativeInside(folder, GameFolder());
  if (!rel) return std::nullopt;
  return writableRoot / *rel;
}

// An overlay file that is found but cannot be opened does not end the lookup: the folder's own
// file is tried next. `tried` gets the path found even when opening it then fails, and a path
// built from the name when nothing was found.
UniqueFd FileLayer::TryLoose(const fs::path& folder, std::string_view name, FileAccess access, fs::path* tried) {
  AllowFolders();
  // What the game wrote lies in the writable location and overlays the game folder.
  if (auto overlay = OverlayOf(folder)) {
    if (auto p = paths_.FindUnder(*overlay, name)) {
      if (UniqueFd fd = OpenExisting(*p, access)) {
        if (tried != nullptr) *tried = *p;
        return fd;
      }
    }
  }
  auto p = paths_.FindUnder(folder, name);
  // A file of the game folder that the game deleted is gone for it.
  if (p && overlay.Deleted(*p)) p.reset();
  if (tried != nullptr) {
    auto utf8 = Cp932ToUtf8(name);
    *tried = p ? *p : folder / utf8;
  }
  return p ? OpenExisting(*p, access) : UniqueFd();
}

std::string FileLayer::WithoutInstallFolder(std::string_view name) const {
  const std::string& inst = installNameCp932;
  // The order of the tests matters: the length comparison guarantees that name[1] exists. A bare
  // root such as "C:\" has three characters and is not taken as an install folder, so nothing is
  // cut off for it.
  if (inst.size() < 4 || inst[1] != ':' || name.size() < inst.size() || name[1] != ':') return std::string(name);
  std::string_view rest = name.substr(inst.size());
  // The install folder ends with a backslash; a name that is the folder itself keeps
  // nothing of it.
  if (FoldAsciiCase(name.substr(0, inst.size())) != FoldAsciiCase(inst)) return std::string(name);
  // The prefix took its closing backslash along, so one is put back and the name still counts as
  // starting from the root: "C:\Program Files\Game\A.TXT" becomes "\A.TXT".
  return "\\" + std::string(rest);
}

// A name without a folder part goes through the disc, install and program folders and then the
// game folder; a name with one goes to the game folder at once. The first file that opens wins, so
// the order decides which of several files with the same name is used.
UniqueFd FileLayer::SearchOpenFile(std::string_view nameGiven, FileAccess access, bool promptAllowed,
                                   fs::path* foundPath) {
  const std::string mapped = WithoutInstallFolder(nameGiven);
  const std::string_view name = mapped;
  const bool plain = !HasFolderPart(name);
  bool discTried = false;
  if (plain && !discFolder.empty()) {
    discTried = true;
    if (UniqueFd fd = TryLoose(discFolder, name, access, foundPath)) return fd;
  }
  // The later TryLoose calls overwrite *foundPath. The disc's path is kept so that a cancelled
  // prompt can report it instead of the game folder's path; it is used only when the disc folder
  // was tried.
  fs::path discPath = foundPath != nullptr ? *foundPath : fs::path();
  for (const fs::path* folder : {&installFolder, &programFolder})
    if (plain && !folder->empty())
      if (UniqueFd fd = TryLoose(*folder, name, access, foundPath)) return fd;
  if (UniqueFd fd = TryLoose(GameFolder(), name, access, foundPath)) return fd;
  if (!discTried || !promptAllowed) return UniqueFd();
  if (foundPath != nullptr) *foundPath = discPath;
  return PromptForDisc(name, access, foundPath);
}

UniqueFd FileLayer::OpenLooseIn(const fs::path& folder, std::string_view name, fs::path* foundPath) {
  return TryLoose(folder.empty() ? GameFolder() : folder, name, FileAccess::Read, foundPath);
}

UniqueFd FileLayer::PromptForDisc(std::string_view name, FileAccess access, fs::path* tried) {
  for (;;) {
    std::optional<fs::path> entered = reporter_->PromptForDisc(discFolder);
    if (!entered) return UniqueFd();
    reporter_->DiscFolderChosen(*entered);
    // discFolder has to change before TryLoose, which passes the new folder to the path lookups
    // through AllowFolders. It keeps the entered folder even if the file is not there and the
    // player cancels the next prompt.
    discFolder = *entered;
    if (UniqueFd fd = TryLoose(discFolder, name, access, tried)) return fd;
  }
}

// ---- the current file --------------------------------------------------------------

bool FileLayer::ForgetCurrent() {
  bool committed = true;
  if (writing_) {
    const fs::path folder = writer_.target().parent_path();
    if (writeFailed_) {
      writer_.Discard();
    } else {
      committed = writer_.Commit();
      // Only a file that took its place is recorded in the overlay; a discarded or uncommitted one
      // leaves no record.
      if (committed) overlay.NoteWritten(writer_.target());
    }
    // The folder's contents may have changed, so the path lookups are told before the next name is
    // searched there.
    paths_.Invalidate(folder);
  }
  loose_.Reset();
  kind_ = Kind::None;
  writing_ = false;
  writeFailed_ = false;
  memberSlot_ = memberIndex_ = -1;
  memberStart_ = memberEnd_ = pos_ = 0;
  return committed;
}

// The current member is read through the archive held in its slot, so this runs before that
// archive is replaced or closed. Members of other slots and loose files stay current.
void FileLayer::ForgetMembersOf(int slot) {
  if (kind_ == Kind::Member && memberSlot_ == slot) ForgetCurrent();
}

void FileLayer::CloseOpenFile() { ForgetCurrent(); }
bool FileLayer::CloseWrittenFile() { return ForgetCurrent(); }

// The result points into the archive of the slot and must not be used after that slot has been
// closed or given another archive.
std::optional<PkvHit> FileLayer::currentMember() const {
  if (kind_ != Kind::Member) return std::nullopt;
  const PkvArchive* a = slots_.at(memberSlot_);
  if (a == nullptr) return std::nullopt;
  return PkvHit{memberSlot_, memberIndex_, a, &a->entries()[static_cast<size_t>(memberIndex_)]};
}

std::optional<uint32_t> FileLayer::OpenReadFile(std::string_view name) {
  ForgetCurrent();
  name_.assign(name);
  for (;;) {
    if (UniqueFd fd = SearchOpenFile(name, FileAccess::Read, false)) {
      auto size = FileLength(fd.get());
      if (!size) return std::nullopt;
      // A loose file above the limit is treated as a failed open and leads to the retry question;
      // the slots are not searched in its place, because the loose file was found.
      if (*size <= kMaxLooseSize) {
        loose_ = std::move(fd);
        kind_ = Kind::Loose;
        return static_cast<uint32_t>(*size);
      }
    } else if (auto hit = slots_.Find(name)) {
      kind_ = Kind::Member;
      memberSlot_ = hit->slot;
      memberIndex_ = hit->index;
      // Member positions count from the start of the data file, not of the member: a member of 100
      // bytes at offset 4096 has pos_ running from 4096 to 4196.
      memberStart_ = pos_ = hit->entry->offset;
      memberEnd_ = hit->entry->offset + hit->entry->size;
      return hit->entry->size;
    }
    if (!Retry(name, " が open できません")) return std::nullopt;
  }
}

bool FileLayer::ReadOpenFile(std::span<uint8_t> dest, size_t* bytesRead) {
  if (bytesRead != nullptr) *bytesRead = 0;
  for (;;) {
    int64_t n = -1;
    // A file being written cannot be read back; n stays -1 and the call takes the failure path, as
    // it does with nothing current.
    if (kind_ == Kind::Loose && !writing_) {
      n = ReadUpTo(loose_.get(), pos_, dest);
    } else if (kind_ == Kind::Member) {
      // A member is read only up to its own end, however much is asked for.
      const PkvArchive* a = slots_.at(memberSlot_);
      // With the member ending at 4196 and pos_ at 4190, a request for 16 bytes is cut to 6. That
      // is a success with count 6 if bytesRead is given, and a failure if not, since 6 is not 16.
      const size_t room = static_cast<size_t>(std::min<uint64_t>(dest.size(), memberEnd_ - pos_));
      if (a != nullptr) n = ReadUpTo(a->dataFd(), pos_, dest.first(room));
    }
    if (n >= 0 && (bytesRead != nullptr || static_cast<size_t>(n) == dest.size())) {
      // pos_ moves only on success, so a retry reads from the same position. On failure dest may
      // already hold some bytes.
      pos_ += static_cast<uint64_t>(n);
      if (bytesRead != nullptr) *bytesRead = static_cast<size_t>(n);
      return true;
    }
    if (!Retry(name_, " が読み込めません")) {
      if (kind_ == Kind::Loose) ForgetCurrent();
      return false;
    }
  }
}

int64_t FileLayer::SeekOpenFile(int64_t distance, SeekOrigin origin) {
  if (kind_ == Kind::None) return -1;
  int64_t from = 0;
  if (origin == SeekOrigin::Current) {
    from = static_cast<int64_t>(pos_);
  } else if (origin == SeekOrigin::End) {
    if (kind_ == Kind::Member) {
      from = static_cast<int64_t>(memberEnd_);
    } else {
      // A file being written has its descriptor in writer_, while loose_ is empty, so the length
      // has to come from the matching one.
      auto size = FileLength(writing_ ? writer_.fd() : loose_.get());
      if (!size) return -1;
      from = static_cast<int64_t>(*size);
    }
  }
  // The first test rules out overflow before the sum is formed. The second may add directly,
  // because `from` is not negative and adding a negative distance cannot overflow.
  if ((distance > 0 && from > INT64_MAX - distance) || (distance < 0 && from + distance < 0)) return -1;
  int64_t to = from + distance;
  // A member's reader stays inside the member.
  if (kind_ == Kind::Member && (static_cast<uint64_t>(to) < memberStart_ || static_cast<uint64_t>(to) > memberEnd_))
    return -1;
  // A member's end is itself a valid position, where a read yields 0 bytes. With a member at 4096
  // to 4196, Begin with distance 10 fails, while End with -6 gives 4190. A loose file may be
  // positioned past its end.
  pos_ = static_cast<uint64_t>(to);
  return to;
}

// The folders are public fields that can change without notice, so the lookups compare them with
// the last set handed over. The list here must have as many entries as allowedSeen_, in a fixed
// order, as the two are compared index by index.
void FileLayer::AllowFolders() {
  const fs::path* now[] = {&writableRoot, &discFolder, &installFolder, &programFolder};
  bool same = true;
  for (size_t i = 0; i < allowedSeen_.size(); ++i) same = same && now[i]->native() == allowedSeen_[i].native();
  if (same) return;
  for (size_t i = 0; i < allowedSeen_.size(); ++i) allowedSeen_[i] = *now[i];
  paths_.AllowFolders({allowedSeen_.begin(), allowedSeen_.end()});
}

bool FileLayer::Hidden(const fs::path& p) const { return overlay.Deleted(p) || IsReserved(p); }

bool FileLayer::IsReserved(const fs::path& p) const {
  // The overlay's records say what self-removal takes: no script may write them.
  for (const fs::path& r : overlay.Records())
    if (p.filename() == r.filename() && Clean(p) == Clean(r)) return true;
  // Only a path of a reserved file's name is looked at more closely (lookups give links
  // as their targets, so a link's own name does not hide one).
  const fs::path name = p.filename();
  if (std::none_of(reservedFiles.begin(), reservedFiles.end(), [&](const fs::path& r) { return r.filename() == name; }))
    return false;
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and keeps the rest, so a reserved
  // file that has not been created yet can still be matched.
  const fs::path c = fs::weakly_canonical(p, ec);
  for (const fs::path& r : reservedFiles) {
    std::error_code rec;
    // `!rec` stands last because the call before it sets rec.
    if (!r.empty() && !ec && r.filename() == name && c == fs::weakly_canonical(r, rec) && !rec) return true;
  }
  return false;
}

// Builds the path in steps: the name is mapped and split, an install folder may be put in front,
// missing overlay folders are made, and the last component is resolved. It can therefore create
// folders even when no file is written afterwards.
std::optional<fs::path> FileLayer::WritePathFor(std::string_view nameGiven) {
  const std::string mapped = WithoutInstallFolder(nameGiven);
  const std::string_view name = mapped;
  // A name from a root is one of drive C:, the game's own; another drive is none it may
  // write (the disc is read only).
  // Host paths (from "/") and network names are never the game's.
  if (name.empty() || name[0] == '/' || name.starts_with("\\\\") ||
      (name.size() >= 2 && name[1] == ':' && (name[0] | 0x20) != 'c'))
    return std::nullopt;
  AllowFolders();
  auto parts = HostPaths::Components(name);
  if (!parts) return std::nullopt;
  const fs::path root = WritableRoot();
  std::vector<std::string> rel;
  // A name without a folder part is written to the install folder's position: install folder
  // /g/app and writable root /w send A.DAT to /w/app/A.DAT. If the install folder is the root
  // itself, the relative path is empty and adds no components.
  if (!HasFolderPart(name) && !installFolder.empty()) {
    auto inside = RelativeInside(installFolder, root);
    if (!inside) inside = RelativeInside(installFolder, GameFolder());
    if (!inside) return std::nullopt;  // an install folder the game may not write to
    for (const fs::path& c : *inside) rel.push_back(c.string());
  }
  rel.insert(rel.end(), parts->begin(), parts->end());

  std::error_code ec;
  fs::create_directories(root, ec);
  // True when a separate writable root is in use; a game written in place skips the mirroring.
  if (OverlayOf(GameFolder())) {
    // The writable location mirrors the game folder: a folder the game has is made in
    // it when first written to.
    fs::path w = root, g = GameFolder();
    // The last component is the file's name, so only the ones before it are walked. w and g go
    // down side by side; once the game has no such folder, g is empty and only folders already in
    // the writable location can be followed.
    for (size_t i = 0; i + 1 < rel.size(); ++i) {
      auto ge = g.empty() ? std::nullopt : paths_.FindEntry(g, rel[i]);
      // The game's own spelling, also when the game's folder is a link.
      auto spelled = ge ? paths_.Spelling(g, rel[i]) : std::nullopt;
      g = ge ? *ge : fs::path();
      if (auto we = paths_.FindEntry(w, rel[i])) {
        w = *we;
        continue;
      }
      // A folder found in neither place is refused, so writing a file does not invent new folders.
      if (!ge || !fs::is_directory(*ge, ec)) return std::nullopt;
      fs::path made = w / spelled.value_or(rel[i]);
      // create_directory returns true only if it made the folder just now, so a folder that
      // already existed is not recorded as one the game wrote.
      if (fs::create_directory(made, ec)) overlay.NoteWritten(made);
      paths_.Invalidate(w);
      w = made;
    }
  }
  auto path = paths_.PathForCreate(root, rel);
  // The test comes last because it needs the final host path, with the spelling and folders
  // settled.
  if (path && IsReserved(*path)) return std::nullopt;
  return path;
}

bool FileLayer::CreateWriteFile(std::string_view name, bool report) {
  // This closes the previous file, committing it if it was being written, and sets pos_ back to 0,
  // where the new file's first write goes.
  ForgetCurrent();
  name_.assign(name);
  for (;;) {
    if (auto path = WritePathFor(name)) {
      if (writer_.Open(*path)) {
        kind_ = Kind::Loose;
        writing_ = true;
        writeFailed_ = false;
        return true;
      }
    }
    if (!report || !Retry(name, " が create できません")) return false;
  }
}

bool FileLayer::WriteOpenFile(std::span<const uint8_t> src, size_t* written, bool report) {
  // `done` lives outside the retry loop, so a retry continues instead of starting over: if 60 of
  // 100 bytes went out before the failure, pos_ has moved by 60 and the remaining 40 follow.
  size_t done = 0;
  for (;;) {
    bool ok = kind_ == Kind::Loose && writing_;
    while (ok && done < src.size()) {
      ssize_t n = ::pwrite(writer_.fd(), src.data() + done, src.size() - done, static_cast<off_t>(pos_));
      if (n < 0 && errno == EINTR) continue;
      // A write of 0 bytes counts as a failure too; otherwise the loop could spin without
      // progress.
      if (n <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(n);
      pos_ += static_cast<uint64_t>(n);
    }
    if (written != nullptr) *written = done;
    if (ok) return true;
    // A file with a failed write never replaces its target.
    if (writing_) writeFailed_ = true;
    // With report off the file stays current after a failure and the caller has to close it, as
    // SaveFileData does; Cancel below closes it here.
    if (!report) return false;
    if (!Retry(name_, " が書き込めません")) {
      ForgetCurrent();
      return false;
    }
  }
}

// ---- whole files -------------------------------------------------------------------

bool FileLayer::ReadBody(uint64_t size, std::span<uint8_t> dest, uint32_t skip, uint32_t limit, size_t* loaded) {
  // Expects the current file to stand at the start of the body, with `size` bytes from there to
  // the end. For size 100, skip 30, limit 50 and a dest of 40, size goes 70, 50, 40. The skip is
  // taken off first, and the loop above the subtraction ensures that it cannot wrap.
  if (skip != 0) {
    // Skipping past the end is a failed move, as a seek outside a member is.
    while (skip > size || SeekOpenFile(skip, SeekOrigin::Current) < 0) {
      if (!Retry(name_, " が open できません")) {
        CloseOpenFile();
        return false;
      }
    }
    size -= skip;
  }
  if (limit != 0 && limit < size) size = limit;
  size = std::min<uint64_t>(size, dest.size());
  size_t got = 0;
  // Passing &got makes an early end of the file a success with a smaller count; the bytes of dest
  // beyond it are left as they were.
  bool ok = ReadOpenFile(dest.first(static_cast<size_t>(size)), &got);
  CloseOpenFile();
  if (loaded != nullptr) *loaded = got;
  return ok;
}

bool FileLayer::LoadFileData(std::string_view name, std::span<uint8_t> dest, uint32_t skip, uint32_t limit,
                             size_t* loaded) {
  if (loaded != nullptr) *loaded = 0;
  auto size = OpenReadFile(name);
  if (!size) return false;
  return ReadBody(*size, dest, skip, limit, loaded);
}

bool FileLayer::LoadMarkedFile(std::string_view name, std::span<uint8_t> dest, uint32_t skip, uint32_t limit,
                               size_t* loaded) {
  if (loaded != nullptr) *loaded = 0;
  auto size = OpenReadFile(name);
  if (!size) return false;
  uint8_t mark[kMarkedFileHeaderSize];
  size_t got = 0;
  if (!ReadOpenFile(mark, &got) || got != sizeof mark || std::memcmp(mark, kMarkedFileMagic, 3) != 0) {
    CloseOpenFile();
    return false;
  }
  // The full header was read, so the size is at least that of the header and the subtraction does
  // not wrap.
  const uint64_t bodySize = *size - sizeof mark;
  // The first three bytes identify a marked file and the fourth tells how the body is kept: 0
  // means stored as is, which ReadBody can read in place; other values go through the unpacking
  // below.
  if (mark[3] == 0) return ReadBody(bodySize, dest, skip, limit, loaded);

  auto allocate = [&](std::vector<uint8_t>& buf, size_t n) {
    for (;;) {
      try {
        buf.assign(n, 0);
        return true;
      } catch (const std::bad_alloc&) {
        if (!Retry(name, " が open できません")) return false;
      }
    }
  };
  std::vector<uint8_t> body;
  if (!allocate(body, static_cast<size_t>(bodySize))) {
    CloseOpenFile();
    return false;
  }
  // Called without a count, so a body shorter than announced fails here and is not unpacked.
  bool read = ReadOpenFile(body);
  CloseOpenFile();
  if (!read) return false;
  // A header claiming more than its stream can produce, or a stream that ends early,
  // is a damaged file and is not handed on.
  auto header = ReadPackedHeader(body);
  if (!header || header->unpackedSize > LzssMaxUnpackedSize(body.size() - kPackedHeaderSize)) {
    reporter_->Report(name, Sjis(" が読み込めません"));
    return false;
  }
  const uint32_t unpacked = header->unpackedSize;
  while (skip > unpacked)
    if (!Retry(name, " が open できません")) return false;
  uint64_t want = unpacked - skip;
  if (limit != 0 && limit < want) want = limit;
  want = std::min<uint64_t>(want, dest.size());
  // LZSS output refers back to earlier output, so decoding has to begin at the first byte even if
  // the start is not wanted. For skip 1000 and want 200, 1200 bytes are decoded into temp and the
  // last 200 copied. Without a skip, dest is decoded into directly and may be partly filled on
  // failure.
  std::vector<uint8_t> temp;
  std::span<uint8_t> out = dest.first(static_cast<size_t>(want));
  if (skip != 0) {
    if (!allocate(temp, static_cast<size_t>(skip + want))) return false;
    out = temp;
  }
  if (LzssDecode(body, out) < out.size()) {
    reporter_->Report(name, Sjis(" が読み込めません"));
    return false;
  }
  if (skip != 0) std::copy(temp.begin() + skip, temp.end(), dest.begin());
  if (loaded != nullptr) *loaded = static_cast<size_t>(want);
  return true;
}

bool FileLayer::SaveFileData(std::string_view name, std::span<const uint8_t> src, bool report) {
  if (!CreateWriteFile(name, report)) return false;
  bool ok = WriteOpenFile(src, nullptr, report);
  if (!ok) {
    CloseOpenFile();
    return false;
  }
  // The bytes were written but could not take the old file's place (flush or rename).
  if (!CloseWrittenFile()) {
    if (report) reporter_->Report(name, Sjis(" が書き込めません"));
    return false;
  }
  return true;
}

// Tests by opening for reading, so a file that exists but cannot be opened counts as absent. The
// descriptor closes at once and the current file is not touched.
bool FileLayer::ExistLooseFile(std::string_view name) { return SearchOpenFile(name, FileAccess::Read, false).valid(); }

bool FileLayer::ExistFile(std::string_view name) { return ExistLooseFile(name) || slots_.Exists(name); }

std::optional<MemberReader> FileLayer::OpenPKVMemberHandle(std::string_view name) {
  for (;;) {
    if (UniqueFd fd = SearchOpenFile(name, FileAccess::Read, false)) {
      auto size = FileLength(fd.get());
      if (!size) return std::nullopt;
      // A loose file is presented as a member that starts at 0 and spans the whole file, so the
      // caller need not tell the two apart.
      return MemberReader(std::move(fd), 0, *size);
    }
    if (slots_.Exists(name)) return slots_.OpenMember(name);
    if (!Retry(name, " が open できません")) return std::nullopt;
  }
}

// ---- archives ----------------------------------------------------------------------

bool FileLayer::InitPKVExe(const fs::path& path) {
  for (;;) {
    PkvStatus status;
    auto archive = PkvArchive::OpenAppended(path, &status);
    if (archive) {
      ForgetMembersOf(kPkvDefaultSlot);
      slots_.Set(kPkvDefaultSlot, std::move(archive));
      return true;
    }
    // No file or no trailer: not an archive, and slot 7 keeps what it had.
    if (status == PkvStatus::CannotOpen || status == PkvStatus::NotArchive) return false;
    // Cancel falls through to the lines below, so a failed read that is not retried empties the
    // slot just as damaged tables do, which are not asked about.
    if (status == PkvStatus::ReadFailed && Retry(Utf8ToCp932(path.string()), " が open できません")) continue;
    ForgetMembersOf(kPkvDefaultSlot);
    slots_.Close(kPkvDefaultSlot);
    return false;
  }
}

FileLayer::TableRead FileLayer::ReadTableFile(std::string_view name, bool report, std::vector<uint8_t>& out,
                                              const std::function<bool(std::span<const uint8_t>)>& valid) {
  for (;;) {
    UniqueFd fd = SearchOpenFile(name, FileAccess::Read, true);
    if (!fd && !report) return TableRead::Missing;
    bool ok = false;
    if (fd) {
      auto size = FileLength(fd.get());
      // The size is bounded before the buffer is allocated. `valid` runs again after a retry, so
      // it should change its results only when it accepts the bytes, as both callers do.
      ok = size && *size <= kPkvMaxTableSize;
      if (ok) {
        out.assign(static_cast<size_t>(*size), 0);
        ok = ReadExactAt(fd.get(), 0, out) && valid(out);
      }
    }
    if (ok) return TableRead::Ok;
    if (!Retry(name, " が open できません")) return TableRead::Failed;
  }
}

bool FileLayer::OpenPKVMulti(int slot, std::string_view data, std::string_view directory,
                             std::optional<std::string_view> tag, bool report) {
  if (!PkvSlots::ValidSlot(slot)) return false;
  // The slot is emptied first, so the returns before the final Set leave it empty.
  ClosePKVMulti(slot);

  std::vector<PKVEntry> entries;
  std::vector<uint8_t> bytes;
  TableRead r = ReadTableFile(directory, report, bytes, [&](std::span<const uint8_t> b) {
    auto parsed = ParseDirectory(b, 0, nullptr);
    if (parsed) entries = std::move(*parsed);
    return parsed.has_value();
  });
  // Missing is returned only with report off, which makes an absent directory a success; a file
  // that was found but rejected comes back as Failed.
  if (r != TableRead::Ok) return r == TableRead::Missing;

  std::vector<PKVTag> tags;
  if (tag) {
    r = ReadTableFile(*tag, report, bytes, [&](std::span<const uint8_t> b) {
      // The tags are parsed against the number of entries, which is why the directory has to be
      // read before them.
      auto parsed = ParseTags(b, entries.size(), nullptr);
      if (parsed) tags = std::move(*parsed);
      return parsed.has_value();
    });
    if (r != TableRead::Ok) return r == TableRead::Missing;
  }

  for (;;) {
    fs::path found;
    if (UniqueFd fd = SearchOpenFile(data, FileAccess::Read, true, &found)) {
      auto size = FileLength(fd.get());
      // Every member must lie inside the data file it is read from.
      if (size && CheckMemberRanges(entries, *size, nullptr)) {
        // entries and tags are moved only on the path that returns, so a retry after a missing or
        // unsuitable data file still has them whole.
        slots_.Set(slot,
                   std::make_unique<PkvArchive>(found, std::move(fd), *size, std::move(entries), std::move(tags)));
        return true;
      }
    }
    if (!Retry(data, " が open できません")) return false;
  }
}

bool FileLayer::ClosePKVMulti(int slot) {
  if (!PkvSlots::ValidSlot(slot)) return false;
  ForgetMembersOf(slot);
  slots_.Close(slot);
  return true;
}

void FileLayer::ClosePKVAll() {
  // A loose file does not depend on the slots and stays current, also while it is being written.
  if (kind_ == Kind::Member) ForgetCurrent();
  slots_.CloseAll();
}

}  // namespace m32vn
