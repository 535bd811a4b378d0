// m32vntool pkv list ARCHIVE
//           pkv extract ARCHIVE [NAMES...] -o DIR [--unpack]
//           pkv pack DIR -o OUT --exe STUB
//           pkv pack DIR -o BASE --split
//
// Declared in verbs.h as:  int PkvVerb(const std::vector<std::string>& args);
//
// ARCHIVE is an executable (or any file) with an archive appended, or the data file of
// a three-file archive (.DAT, with its .LST and optional .TAG beside it; naming the .LST
// works too). Member names are code page 932 in the archive and UTF-8 on the host.
// Extraction never writes outside DIR; packing refuses names that do not fit the
// archive's 13 bytes. Outputs appear whole or not at all: they are written to a
// temporary file beside the target and renamed over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "formats/lzss.h"
#include "formats/pkv.h"
#include "formats/pkv_merge.h"
#include "m32vntool/verbs.h"
#include "platform/atomic_file.h"
#include "platform/host_path.h"

namespace m32vn {

// Dispatches the list, extract, pack and merge commands for member archives. Reading commands go
// through OpenArchive, which tries an appended archive first and then the three-file form;
// extraction then handles the chosen entries one at a time through ExtractOne. Packing turns a
// folder into Input records, streams them through a TempOutput whose running size supplies the
// entry offsets, and adds directory and tags last, since both depend on what came before. Errors
// travel upward as text, with an empty string meaning success, and end as exit code 1 for a
// failure or 2 for wrong usage.
int PkvVerb(const std::vector<std::string>& args);

namespace {

namespace fs = std::filesystem;

// Upper bound on one read in TempOutput::CopyFrom, 1,048,576 bytes, so a large member is copied
// without being held in memory whole.
constexpr size_t kChunk = 1 << 20;

// Returns the exit code as well as printing, so a caller can either stop with `return Fail(...)`
// or store the result in its status and carry on with the next member.
int Fail(const std::string& message) {
  std::cerr << "m32vntool pkv: " << message << "\n";
  return 1;
}

int Usage() {
  std::cerr << "usage: m32vntool pkv list ARCHIVE\n"
               "       m32vntool pkv extract ARCHIVE [NAMES...] -o DIR [--unpack]\n"
               "       m32vntool pkv pack DIR -o OUT --exe STUB\n"
               "       m32vntool pkv pack DIR -o BASE --split\n"
               "       m32vntool pkv merge BASE1 BASE2 OUTBASE\n";
  return 2;
}

// A member name for the terminal: UTF-8, control characters spelled out.
std::string Printable(const std::string& cp932) {
  // A name that fails the strict conversion still has to be shown in lists and messages, so the
  // loop below falls back to the other converter instead of giving up.
  auto utf8 = Cp932ToUtf8Strict(cp932);
  std::string out;
  for (char c : utf8 ? *utf8 : Cp932ToUtf8(cp932)) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xE3 would be negative, compare
    // below 0x20 and be escaped. Byte 0x1B becomes the four characters \x1B, so a name in an
    // archive cannot send escape sequences to the terminal.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// An archive written through the atomic writer, with the tool's error messages and the
// running size its positions are taken from.
class TempOutput {
 public:
  // Opening can fail, and the constructor reports that only through ok() and error(). A bare file
  // name has an empty parent path, so the message names "." as the folder.
  explicit TempOutput(fs::path target) {
    if (!file_.Open(target))
      error_ = "cannot create a file in " + (target.has_parent_path() ? target.parent_path() : fs::path(".")).string() +
               ": " + std::strerror(errno);
  }

  // The error text doubles as the state: once it is set, Write, CopyFrom and Commit all refuse.
  // Callers can therefore chain several writes unchecked and look only at the result of Commit.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  uint64_t size() const { return size_; }

  bool Write(std::span<const uint8_t> bytes) {
    if (!ok()) return false;
    // The size grows only after a successful write, so size() is the position at which the next
    // byte will land.
    if (!file_.Write(bytes)) error_ = "cannot write " + file_.target().string() + ": " + std::strerror(errno);
    else size_ += bytes.size();
    return ok();
  }
  // Copies exactly size bytes from offset of another file.
  bool CopyFrom(int fd, uint64_t offset, uint64_t size, const std::string& what) {
    // The buffer never exceeds the bytes to copy. With size 0 it is empty and the loop is skipped;
    // with 2.5 MiB the pieces are 1 MiB, 1 MiB and 0.5 MiB.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(size, kChunk)));
    while (ok() && size > 0) {
      std::span<uint8_t> piece(buf.data(), static_cast<size_t>(std::min<uint64_t>(size, buf.size())));
      // A source that has become shorter than the promised size ends here as an error, so a
      // directory entry cannot describe bytes that were not copied.
      if (!ReadExactAt(fd, offset, piece)) {
        error_ = "cannot read " + what;
        break;
      }
      // The result needs no check here, because a failed write sets the error and the loop
      // condition tests ok().
      Write(piece);
      offset += piece.size();
      size -= piece.size();
    }
    return ok();
  }
  // `mode` is what a new file gets; a file written over keeps its own.
  bool Commit(mode_t mode) {
    if (!ok()) return false;
    // Taken before the commit, so that the message below does not depend on what the writer still
    // holds afterwards.
    const fs::path target = file_.target();
    if (!file_.Commit(mode)) error_ = "cannot replace " + target.string() + ": " + std::strerror(errno);
    return ok();
  }

 private:
  ReplacingFile file_;
  std::string error_;
  uint64_t size_ = 0;
};

// ---- opening -------------------------------------------------------------------------

}  // namespace

// Returns null on failure with *why filled in; *form is set only on success and is the wording
// that List prints.
std::unique_ptr<PkvArchive> OpenArchive(const fs::path& path, std::string* form, std::string* why) {
  PkvStatus status;
  PkvWhy w;
  auto a = PkvArchive::OpenAppended(path, &status, &w);
  if (a) {
    *form = "appended archive";
    return a;
  }
  // Only NotArchive leads on to the three-file form. With any other status the appended form has
  // failed for a reason of its own, and that reason is reported instead of being hidden by a
  // message about file extensions.
  if (status != PkvStatus::NotArchive) {
    *why = path.string() + ": " + w;
    return nullptr;
  }
  // The three-file form: the data file (or the directory file) names the other two.
  std::string ext = FoldAsciiCase(path.extension().string());
  if (ext != ".dat" && ext != ".lst") {
    *why = path.string() + ": no archive appended, and not a .DAT or .LST file";
    return nullptr;
  }
  HostPaths host;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // Either file leads to the same set: GAME.LST and GAME.DAT both have the stem GAME, from which
  // all three names are built.
  const std::string stem = path.stem().string();
  auto data = host.FindEntry(folder, stem + ".DAT");
  auto dir = host.FindEntry(folder, stem + ".LST");
  auto tag = host.FindEntry(folder, stem + ".TAG");
  if (!data || !dir) {
    *why = path.string() + ": a three-file archive needs both " + stem + ".DAT and " + stem + ".LST";
    return nullptr;
  }
  // The tag file is optional, and an empty path stands for its absence.
  a = PkvArchive::OpenSplit(*data, *dir, tag ? *tag : fs::path(), &status, &w);
  if (!a) {
    *why = path.string() + ": " + w;
    return nullptr;
  }
  *form = tag ? "three-file archive" : "three-file archive without tags";
  return a;
}

namespace {

std::string FormatTag(const PkvArchive& a, size_t i) {
  // Without tags the single "-" stands for both columns. Otherwise the string fills ATTR and DATE
  // together: four characters of attributes, two spaces, then the date, matching the widths of
  // List's heading.
  if (!a.hasTags()) return "-";
  PKVTag t = a.TagOf(i);
  std::tm tm = TagTime(t);
  char buf[64];
  // A tag whose date and time are both zero is shown with year 0000 and month 00. Otherwise the
  // struct tm bases are added back, so tm_year 99 prints as 1999 and tm_mon 0 as 01.
  std::snprintf(buf, sizeof buf, "0x%02X  %04d-%02d-%02d %02d:%02d:%02d", t.attributes,
                t.date == 0 && t.time == 0 ? 0 : tm.tm_year + 1900, t.date == 0 && t.time == 0 ? 0 : tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

int List(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  std::string form, why;
  auto a = OpenArchive(args[0], &form, &why);
  if (!a) return Fail(why);
  std::printf("# %s, %zu members, data file %s\n", form.c_str(), a->entries().size(), a->dataPath().c_str());
  std::printf("%-14s %12s %12s  %-4s  %s\n", "NAME", "OFFSET", "SIZE", "ATTR", "DATE");
  for (size_t i = 0; i < a->entries().size(); ++i) {
    const PKVEntry& e = a->entries()[i];
    std::printf("%-14s %12llu %12u  %s\n", Printable(e.name).c_str(), static_cast<unsigned long long>(e.offset), e.size,
                FormatTag(*a, i).c_str());
  }
  return 0;
}

// ---- extracting ----------------------------------------------------------------------

void SetFileTime(const fs::path& path, const PKVTag& tag) {
  // A tag of zeros carries no time, so the file keeps the time at which it was written. The same
  // happens when mktime cannot convert the date.
  if (tag.date == 0 && tag.time == 0) return;
  std::tm tm = TagTime(tag);
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return;
  timespec times[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Returns "" on success, else a message for Fail. Extract calls it once per member and goes on
// after an error, so one bad member does not stop the others.
std::string ExtractOne(const PkvArchive& a, size_t i, const fs::path& dir, bool unpack) {
  const PKVEntry& e = a.entries()[i];
  std::string why;
  if (!IsSafeMemberName(e.name, &why)) return Printable(e.name) + ": not extracted, " + why;
  auto utf8 = Cp932ToUtf8Strict(e.name);
  if (!utf8) return Printable(e.name) + ": not extracted, the name is not valid code page 932";
  const fs::path target = dir / *utf8;
  // Joining can change the folder: a name containing a slash adds a level, and an absolute one
  // makes operator/ discard dir. The comparison is on path text, so dir must arrive without a
  // trailing separator, as Extract prepares it.
  if (target.parent_path() != dir || target.filename() != *utf8)
    return Printable(e.name) + ": not extracted, the name would leave the output folder";

  if (unpack && e.size >= kPackedHeaderSize) {
    std::vector<uint8_t> stored(e.size);
    if (a.ReadAt(e.offset, stored) != static_cast<int64_t>(stored.size())) return *utf8 + ": cannot read the member";
    auto header = ReadPackedHeader(stored);
    // A member counts as packed only if its header accounts for its exact length: with sizeWord
    // 500 it must be 500 + kPackedHeaderSize bytes long. Anything else is copied as stored, even
    // with --unpack. The sum is made in 64 bits so that a large sizeWord cannot wrap round to a
    // match.
    if (header && uint64_t{header->sizeWord} + kPackedHeaderSize == e.size) {
      // The unpacked size comes from the file, so it is held against what the stream could yield
      // before a buffer of that size is allocated.
      if (header->unpackedSize > LzssMaxUnpackedSize(e.size - kPackedHeaderSize))
        return *utf8 + ": the packed block claims more than its stream can hold";
      std::vector<uint8_t> out(header->unpackedSize);
      if (LzssDecode(stored, out) != out.size()) return *utf8 + ": the packed block is damaged";
      std::string err = WriteFileAtomically(target, out);
      if (!err.empty()) return err;
      // The time is set after the file is in place under its final name, because SetFileTime works
      // by path.
      if (a.hasTags()) SetFileTime(target, a.TagOf(i));
      return "";
    }
  }
  TempOutput out(target);
  // The result is left unchecked: after a failed copy Commit refuses, and error() still holds the
  // first cause.
  out.CopyFrom(a.dataFd(), e.offset, e.size, *utf8);
  if (!out.Commit(0644)) return out.error();
  if (a.hasTags()) SetFileTime(target, a.TagOf(i));
  return "";
}

int Extract(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::optional<fs::path> outDir;
  bool unpack = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // A trailing -o without a value fails this test and falls through to the "-" check, which
    // prints the usage.
    if (args[i] == "-o" && i + 1 < args.size()) outDir = args[++i];
    else if (args[i] == "--unpack") unpack = true;
    else if (args[i].starts_with("-")) return Usage();
    else positional.push_back(args[i]);
  }
  if (positional.empty() || !outDir) return Usage();
  std::string form, why;
  auto a = OpenArchive(positional[0], &form, &why);
  if (!a) return Fail(why);

  // Which entries: the first of every name, or the named ones.
  std::vector<size_t> chosen;
  std::map<std::string, size_t> firstOf;
  // try_emplace keeps the index already stored, so each folded name leads to its earliest entry.
  for (size_t i = 0; i < a->entries().size(); ++i) firstOf.try_emplace(FoldMemberName(a->entries()[i].name), i);
  int status = 0;
  if (positional.size() == 1) {
    for (size_t i = 0; i < a->entries().size(); ++i) {
      // Later duplicates are left out because they would overwrite the first one's file. Each
      // makes the exit code 1, although the remaining members are still extracted.
      if (firstOf[FoldMemberName(a->entries()[i].name)] == i) chosen.push_back(i);
      else status = Fail(Printable(a->entries()[i].name) + ": a second member of this name is skipped");
    }
  } else {
    for (size_t k = 1; k < positional.size(); ++k) {
      auto cp932 = Utf8ToCp932Strict(positional[k]);
      auto it = cp932 ? firstOf.find(FoldMemberName(*cp932)) : firstOf.end();
      // An unknown name ends the command before the output folder is created, so nothing has been
      // written at this point.
      if (it == firstOf.end()) return Fail(positional[k] + ": no such member");
      chosen.push_back(it->second);
    }
  }
  std::error_code ec;
  fs::create_directories(*outDir, ec);
  if (!fs::is_directory(*outDir, ec)) return Fail("cannot create " + outDir->string());
  // "DIR/" names the same folder as "DIR": without the trailing separator, members are
  // compared against the folder they really land in.
  fs::path dir = outDir->lexically_normal();
  // "out/" has no file name part and becomes "out". The root "/" has no relative path either and
  // is left as it is.
  if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
  for (size_t i : chosen) {
    std::string err = ExtractOne(*a, i, dir, unpack);
    if (!err.empty()) status = Fail(err);
  }
  return status;
}

// ---- packing -------------------------------------------------------------------------

struct Input {
  fs::path path;
  std::string name;  // code page 932
  // Size at the time of listing, at most UINT32_MAX. WriteMembers copies exactly this many bytes,
  // whatever the file's length is by then.
  uint64_t size;
  PKVTag tag;
};

// One unsuitable entry refuses the whole folder, so an archive is not built with members silently
// left out.
std::optional<std::vector<Input>> CollectInputs(const fs::path& dir, std::string* why) {
  std::error_code ec;
  std::vector<fs::path> paths;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    paths.push_back(it->path());
  if (ec) {
    *why = "cannot list " + dir.string() + ": " + ec.message();
    return std::nullopt;
  }
  // Directory iteration has no defined order; sorting makes the member order repeatable for the
  // same set of names.
  std::sort(paths.begin(), paths.end());
  std::vector<Input> out;
  std::map<std::string, std::string> seen;  // folded name -> host name
  for (const fs::path& p : paths) {
    const std::string host = p.filename().string();
    struct stat st;
    // stat follows symbolic links, so a link to a plain file is accepted and takes the size and
    // time of its target.
    if (::stat(p.c_str(), &st) != 0) {
      *why = p.string() + ": " + std::strerror(errno);
      return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
      *why = p.string() + ": only plain files can be members (an archive has no folders)";
      return std::nullopt;
    }
    auto cp932 = Utf8ToCp932Strict(host);
    std::string bad;
    if (!cp932) {
      *why = host + ": the name has characters that code page 932 cannot hold";
      return std::nullopt;
    }
    if (!IsSafeMemberName(*cp932, &bad)) {
      *why = host + ": " + bad + " (member names are at most 13 bytes in code page 932)";
      return std::nullopt;
    }
    // Names are compared in folded form, as Extract looks them up. Two host files that fold alike
    // would leave the second one unreachable by name.
    auto [it, fresh] = seen.try_emplace(FoldMemberName(*cp932), host);
    if (!fresh) {
      *why = host + " and " + it->second + " are the same member name in the archive";
      return std::nullopt;
    }
    if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
      *why = host + ": larger than an archive member can be";
      return std::nullopt;
    }
    std::tm local{};
    std::time_t mtime = st.st_mtime;
    localtime_r(&mtime, &local);
    // Only the owner's write bit counts: mode 0644 gives the archive attribute alone, 0444 adds
    // read-only.
    uint16_t attributes = kAttrArchive | ((st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly);
    out.push_back(Input{p, *cp932, static_cast<uint64_t>(st.st_size), MakeTag(attributes, local)});
  }
  return out;
}

// Streams the members back to back into out, each entry taking its offset in out.
// "" on success, else what went wrong.
std::string WriteMembers(TempOutput& out, const std::vector<Input>& inputs, std::vector<PKVEntry>& entries) {
  for (const Input& in : inputs) {
    UniqueFd fd = OpenRegularForRead(in.path);
    if (!fd) return "cannot open " + in.path.string();
    // The entry is recorded before the copy, while out.size() is still the member's first byte.
    // Offsets count from the start of the output file, which Pack corrects when a program precedes
    // the data.
    entries.push_back(PKVEntry{in.name, out.size(), static_cast<uint32_t>(in.size)});
    if (!out.CopyFrom(fd.get(), 0, in.size, in.path.string())) return out.error();
  }
  return out.error();
}

int Pack(const std::vector<std::string>& args) {
  std::optional<fs::path> dir, outPath, stub;
  bool split = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) outPath = args[++i];
    else if (args[i] == "--exe" && i + 1 < args.size()) stub = args[++i];
    else if (args[i] == "--split") split = true;
    else if (args[i].starts_with("-") || dir) return Usage();
    else dir = args[i];
  }
  if (!dir || !outPath) return Usage();
  // True when both modes were given or neither was, so exactly one gets past this point.
  if (split == stub.has_value()) {
    std::cerr << "m32vntool pkv pack: choose one mode: --exe STUB (the archive appended to a copy of the program)\n"
                 "                    or --split (three files BASE.DAT, BASE.LST, BASE.TAG)\n";
    return 2;
  }
  std::string why;
  auto inputs = CollectInputs(*dir, &why);
  if (!inputs) return Fail(why);
  uint64_t total = 0;
  for (const Input& in : *inputs) total += in.size;
  std::vector<PKVEntry> entries;
  std::vector<PKVTag> tags;
  // Tags follow the order of the inputs, as the entries do, so tag i belongs to entry i.
  for (const Input& in : *inputs) tags.push_back(in.tag);

  if (split) {
    *outPath = SplitArchiveBase(*outPath);
    if (total + inputs->size() * (kPkvEntrySize + kPkvTagSize) > UINT32_MAX)
      return Fail("the members are too large for one archive");
    TempOutput data(fs::path(outPath->string() + ".DAT"));
    if (!data.ok()) return Fail(data.error());
    // This must run before EncodeDirectory, since it fills in the entries. The data stays in its
    // temporary file until the directory and tag files are written; a failure up to then leaves an
    // existing .DAT untouched.
    if (std::string err = WriteMembers(data, *inputs, entries); !err.empty()) return Fail(err);
    std::string err = WriteFileAtomically(outPath->string() + ".LST", EncodeDirectory(entries));
    if (err.empty()) err = WriteFileAtomically(outPath->string() + ".TAG", EncodeTags(tags));
    if (!err.empty()) return Fail(err);
    if (!data.Commit(0644)) return Fail(data.error());
    return 0;
  }

  UniqueFd stubFd = OpenRegularForRead(*stub);
  auto stubSize = stubFd ? FileLength(stubFd.get()) : std::nullopt;
  if (!stubSize) return Fail("cannot read " + stub->string());
  // Every position in the trailer is a 32-bit number.
  if (*stubSize + total + inputs->size() * (kPkvEntrySize + kPkvTagSize) + kPkvTrailerSize > UINT32_MAX)
    return Fail("the program and its members are too large for an appended archive");
  TempOutput out(*outPath);
  if (!out.ok()) return Fail(out.error());
  // A failed copy of the program surfaces through WriteMembers, which returns the error held by
  // out.
  out.CopyFrom(stubFd.get(), 0, *stubSize, stub->string());
  PKVTrailer t;
  t.base = static_cast<uint32_t>(out.size());
  if (std::string err = WriteMembers(out, *inputs, entries); !err.empty()) return Fail(err);
  // With a 1000-byte program and members of 10 and 20 bytes, the entries hold 1000 and 1010 and
  // become 0 and 10. dataSize is then 30 and directoryOffset 1030: the trailer's own offsets stay
  // counted from the start of the file.
  for (PKVEntry& e : entries) e.offset -= t.base;  // relative to the data region
  t.dataSize = static_cast<uint32_t>(out.size() - t.base);
  std::vector<uint8_t> dirBytes = EncodeDirectory(entries), tagBytes = EncodeTags(tags);
  t.directoryOffset = static_cast<uint32_t>(out.size());
  t.directorySize = static_cast<uint32_t>(dirBytes.size());
  out.Write(dirBytes);
  t.tagOffset = static_cast<uint32_t>(out.size());
  t.tagSize = static_cast<uint32_t>(tagBytes.size());
  out.Write(tagBytes);
  out.Write(EncodeTrailer(t));
  struct stat st;
  // The new program takes the permission bits of the one it was copied from, so it stays
  // executable; 0755 serves if they cannot be read.
  mode_t mode = ::fstat(stubFd.get(), &st) == 0 ? (st.st_mode & 0777) : 0755;
  if (!out.Commit(mode)) return Fail(out.error());
  return 0;
}

// Two three-file archives (BASE.LST, .TAG, .DAT) into a third, by the engine's own merge.
int Merge(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage();
  const std::string why = MergePkv(PkvFilesOf(args[0]), PkvFilesOf(args[1]), PkvFilesOf(args[2]));
  if (!why.empty()) {
    // Printed here and not through Fail, whose prefix would not name the merge command.
    std::cerr << "m32vntool pkv merge: " << why << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

// Lets -o name any file of the set: "BASE.DAT" gives "BASE", where Pack would otherwise write
// BASE.DAT.DAT. Other extensions belong to the base name, so "game.v2" is kept whole.
std::filesystem::path SplitArchiveBase(const std::filesystem::path& path) {
  std::string ext = FoldAsciiCase(path.extension().string());
  if (ext == ".dat" || ext == ".lst" || ext == ".tag") return std::filesystem::path(path).replace_extension();
  return path;
}

int PkvVerb(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  // The command word is dropped, so each handler sees only its own arguments.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "list") return List(rest);
  if (args[0] == "extract") return Extract(rest);
  if (args[0] == "pack") return Pack(rest);
  if (args[0] == "merge") return Merge(rest);
  std::cerr << "m32vntool pkv: unknown verb '" << args[0] << "'\n";
  return Usage();
}

}  // namespace m32vn
