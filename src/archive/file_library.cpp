/*
 * Serves the file operations that a game asks for beyond plain reading: file times, directory
 * search, copies, renames, text split into lines, double-byte text and a copy that runs in steps
 * behind a progress bar. Names are looked up in the writable root as well as the game folder, and
 * a change to a shipped file is made on a copy in that root. Search, loaded text and metered copy
 * live in the engine's FileLibrary, one of each, so starting a new one replaces the last. The
 * metered copy is set up by StartMeterCopy, which pushes a wait, and is then moved on by
 * MeterCopyStep, one chunk a call.
 */
#include "archive/file_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/cp932.h"
#include "formats/file_layer.h"
#include "formats/lzss.h"
#include "formats/snapshot_table.h"
#include "machine/engine.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;

constexpr size_t kExtractPiece = 1u << 20;  // extraction and plain copies
// A request of 0 or less takes 65536 bytes a step; one of 20000000 is cut to 16777216.
constexpr int32_t kDefaultMeterChunk = 64 * 1024;
constexpr int32_t kMaxMeterChunk = 16 * 1024 * 1024;

// Day of week (0 Sunday) of a proleptic Gregorian date.
int32_t Weekday(int64_t y, int64_t m, int64_t d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the end of the counted year. For 1970-01-01 this gives y 1969, era 4, yoe 369 and doy 306, and
  // so days 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;  // from 1970-01-01, a Thursday
  // Day 0 was a Thursday, 4, and the further 7 keeps a negative remainder from giving a negative
  // result: the day before has -1, and (-1 + 11) % 7 is 3, Wednesday.
  return static_cast<int32_t>(((days % 7) + 11) % 7);
}

// Breaks the instant down in the host's local time zone and cuts nanoseconds to whole
// milliseconds. The result is nullopt when localtime_r cannot express the time.
std::optional<CalendarTime> CalendarOfUtc(const struct timespec& t) {
  std::tm local{};
  time_t secs = t.tv_sec;
  if (localtime_r(&secs, &local) == nullptr) return std::nullopt;
  return CalendarOf(local, static_cast<int32_t>(t.tv_nsec / 1000000));
}

// A local time as the host's UTC seconds; nullopt for fields no calendar has.
std::optional<struct timespec> UtcOfLocal(const std::tm& local, int32_t millisecond) {
  std::tm t = local;
  // Leaves it to mktime to find out whether summer time applied on that date.
  t.tm_isdst = -1;
  errno = 0;
  time_t secs = std::mktime(&t);
  // The value -1 is also a real time, one second before 1970 in UTC, so it means failure only
  // together with errno, which is cleared first for that reason.
  if (secs == static_cast<time_t>(-1) && errno != 0) return std::nullopt;
  struct timespec ts {};
  ts.tv_sec = secs;
  ts.tv_nsec = static_cast<long>(millisecond) * 1000000L;
  return ts;
}

// Sets the last-write time of the file at path (the access time stays).
bool SetWriteTime(const fs::path& path, const struct timespec& t) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = t;
  // If the path is a symbolic link, the link's own time changes and not that of its target.
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// The one attribute a member's tag gives its copy, by priority; only read-only means
// anything to the host: it takes the write permission away.
void ApplyTagAttribute(const fs::path& path, uint16_t attributes) {
  // The first bit found in this order ends the loop. A tag with both archive and read-only stops
  // at archive, so its copy stays writable.
  for (uint16_t bit : {kAttrArchive, kAttrDirectory, kAttrSystem, kAttrHidden, kAttrReadOnly}) {
    if ((attributes & bit) == 0) continue;
    if (bit == kAttrReadOnly) {
      struct stat st;
      // Clears the three write bits and keeps the rest: 0644 becomes 0444.
      if (::stat(path.c_str(), &st) == 0) ::chmod(path.c_str(), st.st_mode & 07555);
    }
    return;
  }
}

// The member's time (local, taken to UTC) and attribute on its extracted copy.
void ApplyTag(const fs::path& path, const PKVTag& tag) {
  // A tag whose date and time are both zero carries no time, and the copy keeps the one it got
  // when written.
  if (tag.date != 0 || tag.time != 0)
    if (auto utc = UtcOfLocal(TagTime(tag), 0)) SetWriteTime(path, *utc);
  ApplyTagAttribute(path, tag.attributes);
}

bool WriteAll(ReplacingFile& out, std::span<const uint8_t> bytes) { return out.Write(bytes); }

// The name comes apart from the path because the search passes a resolved path: size and times are
// those of the file reached, while the name and the hidden mark come from the directory entry.
// Read-only is set when no one at all has write permission.
std::optional<FoundEntry> EntryOf(const fs::path& path, std::string nameCp932) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FoundEntry f;
  f.attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((st.st_mode & 0222) == 0) f.attributes |= kAttrReadOnly;
  if (!nameCp932.empty() && nameCp932[0] == '.') f.attributes |= kAttrHidden;
  // The host keeps no creation time that every filesystem has: the last change stands in.
  f.creation = st.st_mtim;
  f.access = st.st_atim;
  f.write = st.st_mtim;
  f.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  f.nameCp932 = std::move(nameCp932);
  return f;
}

// The folder part (with its separator) and the last component of a name; separators
// inside double-byte characters do not count.
std::pair<std::string_view, std::string_view> SplitLast(std::string_view name) {
  size_t cut = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<uint8_t>(name[i]);
    // The second byte of a CP932 character can be 0x5C, the code of a backslash, as in 95 5C.
    // Stepping over it keeps a name from being cut inside a character.
    if (IsLeadByte(b) && i + 1 < name.size()) {
      ++i;
      continue;
    }
    if (b == '\\' || b == '/') cut = i + 1;
  }
  // "DATA\A.BMP" gives "DATA\" and "A.BMP"; a name that ends in a separator gives an empty last
  // part.
  return {name.substr(0, cut), name.substr(cut)};
}

// Walks pattern and name side by side and recurses only at a star, which tries the rest of the
// pattern at successive places in the name. "*.DAT" on "a.b.dat" fails at ".b.dat" and succeeds at
// ".dat". ASCII letters match in either case, double-byte characters only exactly.
bool MatchFrom(std::string_view p, std::string_view n) {
  while (!p.empty()) {
    const auto pc = static_cast<uint8_t>(p[0]);
    if (pc == '*') {
      p.remove_prefix(1);
      if (p.empty()) return true;
      for (size_t i = 0; i <= n.size(); ++i) {
        if (MatchFrom(p, n.substr(i))) return true;
        // Skips the second byte, so that the rest of the pattern is not tried from the middle of a
        // character.
        if (i < n.size() && IsLeadByte(static_cast<uint8_t>(n[i]))) ++i;
      }
      return false;
    }
    if (n.empty()) return false;
    const size_t plen = IsLeadByte(pc) && p.size() > 1 ? 2 : 1;
    const size_t nlen = IsLeadByte(static_cast<uint8_t>(n[0])) && n.size() > 1 ? 2 : 1;
    // A question mark takes one whole character of the name, be it one byte or two.
    if (pc == '?') {
      p.remove_prefix(1);
      n.remove_prefix(nlen);
      continue;
    }
    if (plen != nlen) return false;
    if (plen == 2 ? p.substr(0, 2) != n.substr(0, 2) : FoldAsciiCase(p.substr(0, 1)) != FoldAsciiCase(n.substr(0, 1)))
      return false;
    p.remove_prefix(plen);
    n.remove_prefix(nlen);
  }
  return n.empty();
}

// Every way out of a metered copy comes through here. keepDestination is true only once the
// destination has been committed. A member copy reads through the file layer's one current file,
// so that is closed too; this depends on c.mode still being that of the copy.
void EndMeterCopy(Engine& e, bool keepDestination) {
  MeterCopy& c = e.fileLibrary().meter;
  if (!keepDestination) c.destination.Discard();
  c.source.Reset();
  if (c.mode == wait::kMeterCopyMember) e.files().CloseOpenFile();
  c.chunk = {};
  c.running = false;
}

void DrawMeterBar(Engine& e) {
  FileLibrary& lib = e.fileLibrary();
  const MeterCopy& c = lib.meter;
  const int32_t w = MeterBarWidth(c.total, c.remaining, c.bar.width);
  if (w > 0 && lib.painter != nullptr) lib.painter->DrawMeterBar(c.bar, w);
}

bool AskRetry(Engine& e, std::string_view name, const char* textUtf8) {
  return e.ReportNamedError(name, Sjis(textUtf8), BoxButtons::RetryCancel) == BoxResult::Retry;
}

// A failed step: the files are closed, so nothing runs on them again; with reporting
// (the player chose Cancel) the machine stops, as a failed instruction would.
int FailMeterStep(Engine& e) {
  const bool report = e.fileLibrary().meter.report;
  EndMeterCopy(e, false);
  if (report) e.StopMachine();
  return 1;
}

// The last step of a copy. A loose file passes on the times and permissions noted in sourceStat at
// the start; a member passes on its tag, if it has one. Times go through the open descriptor
// before Commit, permissions and tag to the target path after it. Path lookup and overlay hear of
// the target only once Commit has succeeded.
int FinishMeterCopy(Engine& e) {
  MeterCopy& c = e.fileLibrary().meter;
  if (c.mode == wait::kMeterCopy) {
    struct timespec times[2] = {c.sourceStat.st_atim, c.sourceStat.st_mtim};
    ::futimens(c.destination.fd(), times);
  }
  const fs::path target = c.destination.target();
  if (!c.destination.Commit()) {
    if (c.report) e.ReportNamedError(c.destinationName, Sjis(" が write できません(CopyFileMeter)"));
    return FailMeterStep(e);
  }
  e.files().paths().Invalidate(target.parent_path());
  e.files().overlay.NoteWritten(target);
  if (c.mode == wait::kMeterCopy) ::chmod(target.c_str(), c.sourceStat.st_mode & 07777);
  if (c.memberTag) ApplyTag(target, *c.memberTag);
  EndMeterCopy(e, true);
  return 0;
}

}  // namespace

// ---- times --------------------------------------------------------------------------

CalendarTime CalendarOf(const std::tm& t, int32_t millisecond) {
  const int32_t year = t.tm_year + 1900, month = t.tm_mon + 1;
  // This order of fields is the one SetLooseFileTime indexes: the weekday stands at 2, between
  // month and day. It is worked out from the date, not taken from tm_wday.
  return {year, month, Weekday(year, month, t.tm_mday), t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, millisecond};
}

CalendarTime CalendarOfHostTime(const struct timespec& t) { return CalendarOfUtc(t).value_or(CalendarTime{}); }

CalendarTime CalendarOfTag(const PKVTag& tag) {
  if (tag.date == 0 && tag.time == 0) return {};
  return CalendarOf(TagTime(tag), 0);
}

// The writable root is asked first, so a file the game wrote wins over the shipped one of the same
// name. If the path found is hidden the answer is nullopt, with no further lookup.
std::optional<fs::path> HostPathOf(Engine& e, std::string_view nameGiven) {
  FileLayer& f = e.files();
  const std::string name = f.WithoutInstallFolder(nameGiven);
  std::optional<fs::path> p;
  if (!f.writableRoot.empty()) p = f.paths().FindUnder(f.writableRoot, name);
  if (!p) p = f.paths().Find(name);
  if (p && f.Hidden(*p)) return std::nullopt;
  return p;
}

std::optional<CalendarTime> LooseFileTime(Engine& e, std::string_view name) {
  UniqueFd fd = e.files().SearchOpenFile(name, FileAccess::Read, false);
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0) return std::nullopt;
  return CalendarOfUtc(st.st_mtim);
}

// nullopt means that no slot holds the name. A member whose tag has no date still gives a value,
// the empty CalendarTime.
std::optional<CalendarTime> MemberFileTime(Engine& e, std::string_view name) {
  auto hit = e.files().slots().Find(name);
  if (!hit) return std::nullopt;
  return CalendarOfTag(hit->tag());
}

bool SetLooseFileTime(Engine& e, std::string_view name, const CalendarTime& v) {
  // Each value is a 16-bit field of the calendar time, as the system takes them.
  auto f = [&v](int i) { return static_cast<int32_t>(static_cast<uint16_t>(v[static_cast<size_t>(i)])); };
  // Field 2, the weekday, is ignored, as it follows from the date.
  const int32_t year = f(0), month = f(1), day = f(3), hour = f(4), minute = f(5), second = f(6), ms = f(7);
  // A negative value has become a large one by now, -1 being 65535, so hour, minute, second and
  // millisecond need only an upper limit.
  if (year < 1601 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59 ||
      ms > 999)
    return false;
  fs::path path;
  UniqueFd fd = e.files().SearchOpenFile(name, FileAccess::Read, false, &path);
  if (!fd) return false;
  // A file of the game folder is never changed: its time is set on a copy in the
  // writable root, which the game sees from then on.
  FileLayer& files = e.files();
  if (files.overlay.on() && !files.overlay.InRoot(path)) {
    fd.Reset();
    if (!CopyKeepingTimes(e, name, name)) return false;
    // The name is looked up again to get a descriptor of the copy. Should it still lead outside
    // the writable root, the function gives up before any time is set.
    fd = files.SearchOpenFile(name, FileAccess::Read, false, &path);
    if (!fd || !files.overlay.InRoot(path)) return false;
  }
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  auto utc = UtcOfLocal(t, ms);
  if (!utc) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = *utc;
  // A descriptor opened for reading will do: setting explicit times takes ownership of the file,
  // not write access through the descriptor.
  return ::futimens(fd.get(), times) == 0;
}

// ---- directory search -----------------------------------------------------------------

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // "*.*" also takes names without a dot, such as README, which MatchFrom would refuse.
  if (pattern == "*.*") return true;
  return MatchFrom(pattern, name);
}

// The found entry is left as it was, so after a search has ended it still holds the last hit; the
// return value of FindNextFile tells whether it is a new one.
void FindClose(Engine& e) {
  DirectorySearch& s = e.fileLibrary().search;
  s.running = false;
  s.pending.clear();
  s.next = 0;
}

// Lists everything at once into pending, and FindNextFile only hands it out. Files made or deleted
// while a search runs therefore do not change its results.
bool FindFirstFile(Engine& e, std::string_view patternGiven) {
  FindClose(e);
  DirectorySearch& s = e.fileLibrary().search;
  const std::string pattern = e.files().WithoutInstallFolder(patternGiven);
  auto [folderPart, last] = SplitLast(pattern);
  if (last.empty()) return false;
  // What the game wrote overlays the game folder, as it does for reading.
  std::vector<fs::path> folders;
  FileLayer& files = e.files();
  // "\\*.DAT" and "C:\\*.DAT" list the root, as "*.DAT" does.
  std::string_view rootPart = folderPart;
  // For "C:\*.DAT" the folder part "C:\" shrinks to "\", which holds nothing but separators and so
  // means the root. For "*.DAT" it is empty, with the same outcome.
  if (rootPart.size() >= 2 && rootPart[1] == ':') rootPart.remove_prefix(2);
  const bool atRoot = rootPart.find_first_not_of("\\/") == std::string_view::npos;
  if (atRoot) {
    if (!files.writableRoot.empty()) folders.push_back(files.writableRoot);
    folders.push_back(files.paths().root().empty() ? fs::path(".") : files.paths().root());
  } else {
    // Drops the closing separator. The folder part cannot be empty here, since an empty one counts
    // as the root, so the subtraction does not wrap.
    std::string_view folder = folderPart.substr(0, folderPart.size() - 1);
    if (!files.writableRoot.empty())
      if (auto p = files.paths().FindUnder(files.writableRoot, folder)) folders.push_back(*p);
    if (auto p = files.paths().Find(folder.empty() ? std::string_view("\\") : folder)) folders.push_back(*p);
  }
  std::vector<std::string> seen;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      auto name = Utf8ToCp932Strict(entry.path().filename().string());
      if (!name || !MatchesPattern(last, *name)) continue;
      // Files being written are not the game's yet.
      if (IsTemporaryName(*name)) continue;
      std::string folded = FoldAsciiCase(*name);
      // The writable root is listed before the game folder, so where both hold a file, in whatever
      // ASCII case, the game's own version is kept and the shipped one skipped.
      if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
      // A link leading out of the game's places is not shown: not even its size or time.
      auto real = files.paths().Confined(entry.path());
      if (!real) continue;
      // Nor what the game deleted of its folder, nor the engine's own files.
      if (files.Hidden(entry.path())) continue;
      if (auto f = EntryOf(*real, *name)) {
        seen.push_back(std::move(folded));
        s.pending.push_back(std::move(*f));
      }
    }
  }
  // The host lists a folder in no fixed order, and two folders may have been joined; sorting gives
  // the game one stable order.
  std::sort(s.pending.begin(), s.pending.end(), [](const FoundEntry& a, const FoundEntry& b) {
    return FoldAsciiCase(a.nameCp932) < FoldAsciiCase(b.nameCp932);
  });
  // Must be set before the call below, which refuses a search that is not running. With nothing
  // pending that call closes the search again and returns false.
  s.running = true;
  return FindNextFile(e);
}

bool FindNextFile(Engine& e) {
  DirectorySearch& s = e.fileLibrary().search;
  if (!s.running || s.next >= s.pending.size()) {
    FindClose(e);
    return false;
  }
  s.found = s.pending[s.next++];
  return true;
}

// ---- copies -----------------------------------------------------------------------------

bool ExtractMember(Engine& e, std::string_view member, std::string_view destination, bool unpack) {
  // Writes a member of an open archive to a file, as stored or unpacked. Commit is reached only
  // when all bytes have been written; each failure returns before it.
  auto hit = e.files().slots().Find(member);
  if (!hit) return false;
  auto path = e.files().WritePathFor(destination);
  ReplacingFile out;
  if (!path || !out.Open(*path)) return false;
  const PkvArchive& a = *hit->archive;
  const uint64_t start = hit->entry->offset, size = hit->entry->size;
  if (!unpack) {
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(size, kExtractPiece)));
    for (uint64_t done = 0; done < size;) {
      auto want = static_cast<size_t>(std::min<uint64_t>(size - done, kExtractPiece));
      int64_t n = a.ReadAt(start + done, std::span(piece).first(want));
      // A read of nothing before the end counts as a failure; otherwise done would stand still and
      // the loop would not end.
      if (n <= 0 || !WriteAll(out, std::span(piece).first(static_cast<size_t>(n)))) return false;
      done += static_cast<uint64_t>(n);
    }
  } else {
    std::vector<uint8_t> stored(static_cast<size_t>(size));
    if (size != 0 && !ReadExactAt(a.dataFd(), start, stored)) return false;
    auto header = ReadPackedHeader(stored);
    // A member counts as packed only if its header accounts for its exact length: with 108 bytes
    // stored, sizeWord must be 100. Anything else is written as it stands. The sum is made in 64
    // bits so that a large sizeWord cannot wrap.
    if (header && static_cast<uint64_t>(header->sizeWord) + 8 == size) {
      // A damaged block is not written out as if it were the member.
      if (header->unpackedSize > LzssMaxUnpackedSize(stored.size() - kPackedHeaderSize)) return false;
      // The size comes from the header, so it is allocated only after the check against what the
      // stored bytes could yield at most.
      std::vector<uint8_t> unpacked(header->unpackedSize);
      if (LzssDecode(stored, unpacked) < unpacked.size() || !WriteAll(out, unpacked)) return false;
    } else if (!WriteAll(out, stored)) {
      return false;
    }
  }
  if (!out.Commit()) return false;
  e.files().paths().Invalidate(path->parent_path());
  e.files().overlay.NoteWritten(*path);
  if (a.hasTags()) ApplyTag(*path, hit->tag());
  return true;
}

bool CopyKeepingTimes(Engine& e, std::string_view source, std::string_view destination) {
  auto from = HostPathOf(e, source);
  auto to = e.files().WritePathFor(destination);
  if (!from || !to) return false;
  UniqueFd in = OpenRegularForRead(*from);
  ReplacingFile out;
  struct stat st;
  if (!in || ::fstat(in.get(), &st) != 0 || !out.Open(*to)) return false;
  std::vector<uint8_t> piece(kExtractPiece);
  // Copies until a read returns nothing, not up to st_size, so the result follows the length the
  // file really has.
  for (uint64_t done = 0;;) {
    int64_t n = ReadSomeAt(in.get(), done, piece);
    if (n < 0 || (n > 0 && !WriteAll(out, std::span(piece).first(static_cast<size_t>(n))))) return false;
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  // Access and last-write times; the host has no creation time to set.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.fd(), times);
  if (!out.Commit()) return false;
  e.files().paths().Invalidate(to->parent_path());
  e.files().overlay.NoteWritten(*to);
  return true;
}

bool RenameFile(Engine& e, std::string_view oldName, std::string_view newName) {
  FileLayer& files = e.files();
  auto from = HostPathOf(e, oldName);
  auto to = files.WritePathFor(newName);
  std::error_code ec;
  if (!from || !to) return false;
  // Like a move, it never replaces another file the game sees (the same file in another
  // case aside).
  if (auto there = HostPathOf(e, newName); there && !fs::equivalent(*from, *there, ec)) return false;
  // HostPathOf reports a hidden file as absent, so the target path itself is checked too before
  // anything is moved onto it.
  if (fs::exists(*to, ec) && !fs::equivalent(*from, *to, ec)) return false;
  // A file of the game folder below one the game wrote, hidden by it until now.
  auto shipped = files.paths().Find(files.WithoutInstallFolder(oldName));
  // A shipped file that is already hidden needs no mark, and one that is itself the target must
  // not get one, or the renamed file would vanish.
  if (shipped && (files.Hidden(*shipped) || fs::equivalent(*shipped, *to, ec))) shipped.reset();
  if (files.overlay.on() && !files.overlay.InRoot(*from)) {
    // The game folder is never changed: its file is copied up, then hidden.
    if (!CopyKeepingTimes(e, oldName, newName)) return false;
  } else {
    fs::rename(*from, *to, ec);
    files.paths().Invalidate(from->parent_path());
    files.paths().Invalidate(to->parent_path());
    if (ec) return false;
    files.overlay.NoteRemoved(*from);
    files.overlay.NoteWritten(*to);
  }
  // Suppose the game rewrote A.DAT and now renames it to B.DAT: its own copy has moved, and
  // without this mark the shipped A.DAT would show up again under the old name.
  if (files.overlay.on() && shipped && !files.overlay.InRoot(*shipped)) return files.overlay.MarkDeleted(*shipped);
  return true;
}

// ---- text as lines ------------------------------------------------------------------------

std::vector<TextLine> SplitTextLines(std::span<const uint8_t> bytes) {
  // The byte 0x1A ends the text, as in DOS files; what follows it belongs to no line.
  const size_t end = static_cast<size_t>(std::find(bytes.begin(), bytes.end(), 0x1A) - bytes.begin());
  std::vector<TextLine> lines;
  size_t start = 0;
  auto push = [&](size_t stop, size_t next) {
    lines.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(stop - start)});
    start = next;
  };
  for (size_t i = 0; i < end;) {
    const uint8_t c = bytes[i];
    const bool breakByte = c == '\r' || c == '\n';
    // CR LF and LF CR each make one break. A single CR or LF within the text stays part of its
    // line and breaks it only as the very last byte. "a\r\nb\n" gives start and length 0,1 then
    // 3,1 then 5,0.
    if (breakByte && i + 1 < end && bytes[i + 1] == (c == '\r' ? '\n' : '\r')) {
      push(i, i + 2);
      i += 2;
    } else if (breakByte && i + 1 == end) {
      push(i, i + 1);
      i += 1;
    } else {
      ++i;
    }
  }
  // The rest after the last break is a line even when empty, so an empty file has one line of
  // length 0.
  push(end, end);
  return lines;
}

bool LoadTextLines(Engine& e, std::string_view name) {
  LoadedText& t = e.fileLibrary().text;
  // Clearing first means that a failed load leaves no text behind, not the previous one.
  t = {};
  std::unique_ptr<ImageBuffer> bytes;
  if (!e.LoadFileImage(name, bytes, 1)) return false;
  t.bytes = std::move(*bytes);
  // Lines are offsets into t.bytes, so the two must be replaced together.
  t.lines = SplitTextLines(t.bytes);
  return true;
}

// ---- double-byte forms ------------------------------------------------------------------

std::string FullWidth(std::string_view s) {
  // The double-byte forms of 0x20-0x7E and of the half-width katakana 0xA1-0xDF.
  static constexpr uint16_t kAscii[95] = {
      0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166, 0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C,
      0x8144, 0x815E, 0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256, 0x8257, 0x8258, 0x8146, 0x8147,
      0x8183, 0x8181, 0x8184, 0x8148, 0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266, 0x8267, 0x8268,
      0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E, 0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,
      0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151, 0x814D, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285,
      0x8286, 0x8287, 0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F, 0x8290, 0x8291, 0x8292, 0x8293,
      0x8294, 0x8295, 0x8296, 0x8297, 0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150};
  // One entry for each byte from 0xA1 to 0xDF, which makes 63; the lookup below subtracts 0xA1 and
  // relies on that length.
  static constexpr uint16_t kKana[63] = {
      0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385,
      0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E, 0x8350, 0x8352,
      0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B,
      0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384,
      0x8386, 0x8388, 0x8389, 0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B};
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    // Characters that are already double-byte pass unchanged. A lead byte with nothing after it
    // falls through and, having no form, ends the string.
    if (IsLeadByte(b) && i + 1 < s.size()) {
      out.append(s.substr(i, 2));
      ++i;
      continue;
    }
    uint16_t form = 0;
    if (b >= 0x20 && b <= 0x7E) form = kAscii[b - 0x20];
    if (b >= 0xA1 && b <= 0xDF) form = kKana[b - 0xA1];
    if (form == 0) {
      // No double-byte form: 0x00 and the byte, and the string ends at the 0x00.
      out.push_back('\0');
      out.push_back(static_cast<char>(b));
      return out;
    }
    out.push_back(static_cast<char>(form >> 8));
    out.push_back(static_cast<char>(form & 0xFF));
  }
  return out;
}

// ---- the metered copy ----------------------------------------------------------------------

int32_t MeterBarWidth(int64_t total, int64_t remaining, int32_t fullWidth) {
  if (fullWidth <= 0) return 0;
  if (total <= 0) return fullWidth;
  // Computed in floating point, as bytes times width could overflow an integer. With 1000 bytes in
  // total, 750 remaining and a width of 200 the bar is 50 wide.
  const double w = static_cast<double>(total - remaining) * fullWidth / static_cast<double>(total);
  // Also covers more remaining than the total, which would give a negative width.
  if (!(w > 0)) return 0;
  return w >= fullWidth ? fullWidth : static_cast<int32_t>(w);
}

bool StartMeterCopy(Engine& e, const MeterRequest& r, int mode, bool report, int64_t resultCell) {
  MeterCopy& c = e.fileLibrary().meter;
  // A copy still under way is dropped first, while its mode and files are known; the assignment
  // below wipes them.
  if (c.running) EndMeterCopy(e, false);
  c = MeterCopy{};
  c.mode = mode;
  c.report = report;
  c.resultCell = resultCell;
  c.sourceName = r.sourceCp932;
  c.destinationName = r.destinationCp932;
  c.bar = r.bar;
  FileLayer& files = e.files();
  if (mode == wait::kMeterCopy) {
    for (;;) {
      c.source = files.SearchOpenFile(r.sourceCp932, FileAccess::Read, false);
      if (c.source && ::fstat(c.source.get(), &c.sourceStat) == 0) break;
      if (!report || !AskRetry(e, r.sourceCp932, " が open できません")) return false;
    }
    c.total = static_cast<int64_t>(c.sourceStat.st_size);
  } else {
    // The member becomes the file layer's current file and must stay so until the copy ends,
    // because each step reads on from it.
    auto size = files.OpenReadFile(r.sourceCp932);
    if (!size) return false;
    c.total = *size;
    if (auto hit = files.currentMember(); hit && hit->archive->hasTags()) c.memberTag = hit->tag();
  }
  c.remaining = c.total;
  for (;;) {
    auto path = files.WritePathFor(r.destinationCp932);
    if (path && c.destination.Open(*path)) break;
    if (!report || !AskRetry(e, r.destinationCp932, " が create できません")) {
      EndMeterCopy(e, false);
      return false;
    }
  }
  // A chunk the script gave as nothing would never move the copy on.
  const int32_t chunk = r.chunk <= 0 ? kDefaultMeterChunk : std::min(r.chunk, kMaxMeterChunk);
  c.chunk.assign(static_cast<size_t>(chunk), 0);
  c.running = true;
  // Nothing is copied yet, so the width is 0 and nothing is drawn, except for an empty source,
  // whose bar counts as full.
  DrawMeterBar(e);
  // The wait is what calls MeterCopyStep. If it cannot be pushed the copy would never advance, so
  // it is given up.
  if (!e.PushWaitMode(mode)) {
    EndMeterCopy(e, false);
    return false;
  }
  return true;
}

// Returns 2 while bytes remain, 0 when the copy is complete and 1 when it failed or none is
// running. On 0 or 1 Archive::PollWait stores the value in the result cell and ends the wait.
int MeterCopyStep(Engine& e, int mode) {
  MeterCopy& c = e.fileLibrary().meter;
  // A copy that has ended is never stepped again: the wait just ends.
  if (!c.running || c.mode != mode) return 1;
  const char* readText =
      mode == wait::kMeterCopy ? " が read できません(CopyFileMeter)" : " が read できません(CopyPKV2FileMeter)";
  if (c.total == 0) {
    // An empty source: done when the copy is as empty.
    struct stat st;
    if (::fstat(c.destination.fd(), &st) == 0 && st.st_size == 0) return FinishMeterCopy(e);
    if (c.report) e.ReportNamedError(c.sourceName, Sjis(" が copy できませんでした(CopyFileMeter)"));
    return FailMeterStep(e);
  }
  // The last piece is cut to what remains: 150000 bytes in chunks of 65536 go as 65536, 65536 and
  // 18928.
  const auto want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(c.chunk.size()), c.remaining));
  std::span<uint8_t> piece = std::span(c.chunk).first(want);
  size_t got = 0;
  for (;;) {
    bool ok;
    if (mode == wait::kMeterCopy) {
      // The offset is the number of bytes already copied, and remaining changes only after a
      // successful write, so Retry reads the same place again.
      int64_t n = ReadSomeAt(c.source.get(), static_cast<uint64_t>(c.total - c.remaining), piece);
      ok = n >= 0;
      got = ok ? static_cast<size_t>(n) : 0;
    } else {
      ok = e.files().ReadOpenFile(piece, &got);
    }
    if (ok) break;
    if (!c.report || !AskRetry(e, c.sourceName, readText)) return FailMeterStep(e);
  }
  if (got == 0) {
    // The source is shorter than its size said: the copy ends instead of waiting.
    if (c.report) e.ReportNamedError(c.sourceName, Sjis(" が copy できませんでした(CopyFileMeter)"));
    return FailMeterStep(e);
  }
  // A read may bring less than asked for; only the bytes received are written and counted, and the
  // next step goes on from there.
  while (!c.destination.Write(piece.first(got)))
    if (!c.report || !AskRetry(e, c.destinationName, " が write できません(CopyFileMeter)")) return FailMeterStep(e);
  c.remaining -= static_cast<int64_t>(got);
  DrawMeterBar(e);
  return c.remaining > 0 ? 2 : FinishMeterCopy(e);
}

}  // namespace m32vn
