// The file layer: every file the engine reads by name is looked up here, first as a
// loose file in the search folders and the game folder, then in the 16 archive slots,
// and read through the one current file. Writes go to the game's writable location
// only.
//
// Names are Windows paths in code page 932. The search folders are host folders (the
// shell maps the registry's Windows paths onto the host before setting them). Every
// failure that the user can retry is shown through the layer's FileReporter, which the
// archive subsystem answers with the engine's boxes: NAME + text + " (" + start script
// + ")", with Retry and Cancel. The layer itself knows nothing of the engine.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pkv.h"
#include "platform/atomic_file.h"
#include "platform/game_overlay.h"
#include "platform/host_path.h"

namespace m32vn {

enum class FileAccess { Read, Write, ReadWrite };
enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

// What the file layer asks of whoever shows its failures. Without one (the default) every
// failure is silent and nothing is retried.
class FileReporter {
 public:
  virtual ~FileReporter() = default;
  // A failure the player may retry (Retry and Cancel): true for Retry.
  virtual bool AskRetry(std::string_view nameCp932, std::string_view textCp932) { return false; }
  // A failure with OK only.
  virtual void Report(std::string_view nameCp932, std::string_view textCp932) {}
  // The disc prompt, shown as a modal box: the folder the player entered, or nothing when
  // they cancelled.
  virtual std::optional<std::filesystem::path> PromptForDisc(const std::filesystem::path& folder) {
    return std::nullopt;
  }
  // The player entered a disc folder that held the file.
  virtual void DiscFolderChosen(const std::filesystem::path& folder) {}
};

class FileLayer {
 public:
  FileLayer() = default;
  void SetReporter(FileReporter* r) { reporter_ = r != nullptr ? r : &silent_; }
  ~FileLayer() { CloseOpenFile(); }
  FileLayer(const FileLayer&) = delete;
  FileLayer& operator=(const FileLayer&) = delete;

  // The lookups, confined to the game folder, the writable location and the search
  // folders as they are now set.
  HostPaths& paths() {
    AllowFolders();
    return paths_;
  }
  PkvSlots& slots() { return slots_; }
  const PkvSlots& slots() const { return slots_; }

  // --- where files are -----------------------------------------------------------
  // The executable whose appended archive the start-up opened ("" none): what a script
  // reopens into slot 7.
  std::filesystem::path executablePath;
  // The three search folders, tried in this order for a name without a folder part;
  // empty when not set.
  std::filesystem::path discFolder, installFolder, programFolder;
  // Where the game may write: a folder of the player's data laid over the game folder
  // (`overlay`), which is never written. Empty means the game folder itself, written in
  // place (tools and tests).
  std::filesystem::path writableRoot;
  // The writable root's deletion marks and records; opened by the start-up.
  GameOverlay overlay;
  // Whether a host path is hidden from the game: a file of the game folder it deleted, an
  // engine file (reservedFiles, the overlay's records).
  bool Hidden(const std::filesystem::path& p) const;
  // The install folder as the game's registry names it ("C:\\Program Files\\Game\\",
  // code page 932; "" none): a name starting with it means the game folder, as it does
  // for the OS services.
  std::string installNameCp932;
  // The engine's own files that may lie in the writable location (the registry):
  // scripts can neither write, replace nor rename them. The overlay's records are
  // reserved as well.
  std::vector<std::filesystem::path> reservedFiles;
  // A name of drive C: (or from the root) with the install folder's components dropped,
  // so that "C:\\Program Files\\Game\\A.TXT" and "C:\\A.TXT" name the same file;
  // other names unchanged.
  std::string WithoutInstallFolder(std::string_view nameCp932) const;
  // Whether a path is one of reservedFiles (either may not exist yet).
  bool IsReserved(const std::filesystem::path& p) const;

  // --- lookup --------------------------------------------------------------------
  // Opens an existing loose file: the search folders (names without a folder part),
  // then the name as it stands; the disc prompt when allowed and the disc folder was
  // tried. foundPath receives the path used (the last tried one on failure). Never
  // reports.
  UniqueFd SearchOpenFile(std::string_view nameCp932, FileAccess access, bool promptAllowed,
                          std::filesystem::path* foundPath = nullptr);

  // An existing regular file of the name below one folder (empty: the game folder),
  // what the game wrote there first; no prompt, no report. For players with a lookup
  // order of their own (movies); foundPath as for SearchOpenFile.
  UniqueFd OpenLooseIn(const std::filesystem::path& folder, std::string_view nameCp932,
                       std::filesystem::path* foundPath = nullptr);

  // --- the current file ------------------------------------------------------------
  // Makes the file (loose, else a member) current at its first byte and returns its
  // size. A name found nowhere is reported (Retry looks again); nullopt on failure.
  std::optional<uint32_t> OpenReadFile(std::string_view nameCp932);
  // Reads from the current position. With bytesRead, a short read (the file or member
  // ends) is success and the count is stored; without it, anything short of the whole
  // span is a failure. Failures are reported (Retry reads again); on Cancel a loose
  // file is closed, a member stays current.
  bool ReadOpenFile(std::span<uint8_t> dest, size_t* bytesRead = nullptr);
  // The new position (data-file positions for a member), or -1: nothing current, a
  // position before 0, or outside the member.
  int64_t SeekOpenFile(int64_t distance, SeekOrigin origin);
  // Closes the current file. A file being written replaces its target now, unless one
  // of its writes failed: then the previous file stays.
  void CloseOpenFile();
  // The same, telling whether a file being written reached its target (true for a read
  // file or nothing current).
  bool CloseWrittenFile();
  // Creates the named file in the writable location as the current file, for writing.
  // The bytes go to a temporary file that replaces an existing file of the name only
  // when the file is closed after writes that all succeeded.
  bool CreateWriteFile(std::string_view nameCp932, bool report = true);
  bool WriteOpenFile(std::span<const uint8_t> src, size_t* written = nullptr, bool report = true);

  bool hasCurrent() const { return kind_ != Kind::None; }
  // Slot number + 1 for a member, 0 for a loose file or nothing.
  int currentSlot() const { return kind_ == Kind::Member ? memberSlot_ + 1 : 0; }
  // The entry of the current member.
  std::optional<PkvHit> currentMember() const;
  const std::string& currentName() const { return name_; }
  // The host path a write of this name goes to, or nullopt when it would leave the
  // writable location (an absolute name, ".." climbing out, a folder that is missing).
  std::optional<std::filesystem::path> WritePathFor(std::string_view nameCp932);

  // --- whole files -----------------------------------------------------------------
  // Opens, skips `skip` bytes, reads the rest (at most `limit` when limit is not 0, and
  // never more than dest holds), closes. loaded receives the bytes stored.
  bool LoadFileData(std::string_view nameCp932, std::span<uint8_t> dest, uint32_t skip, uint32_t limit,
                    size_t* loaded = nullptr);
  // The same for a marked file; skip and limit apply to the unpacked body.
  bool LoadMarkedFile(std::string_view nameCp932, std::span<uint8_t> dest, uint32_t skip, uint32_t limit,
                      size_t* loaded = nullptr);
  bool SaveFileData(std::string_view nameCp932, std::span<const uint8_t> src, bool report = true);

  bool ExistFile(std::string_view nameCp932);
  bool ExistLooseFile(std::string_view nameCp932);
  bool ExistPKVMember(std::string_view nameCp932) const { return slots_.Exists(nameCp932); }
  int64_t GetPKVMemberOffset(std::string_view nameCp932) const { return slots_.MemberOffset(nameCp932); }
  int64_t GetPKVMemberSize(std::string_view nameCp932) const { return slots_.MemberSize(nameCp932); }
  // An independent read handle (loose file first, then the slots) that shares nothing
  // with the current file or the slots. A name found nowhere is reported.
  std::optional<MemberReader> OpenPKVMemberHandle(std::string_view nameCp932);

  // --- archives --------------------------------------------------------------------
  // The archive appended to the file at hostPath into slot 7. A missing file or one
  // without a trailer leaves slot 7 as it was; damaged tables leave it empty.
  bool InitPKVExe(const std::filesystem::path& hostPath);
  // A three-file archive into a slot (0 to 15; any other number fails and changes
  // nothing). With report off, a missing directory or tag file counts as success with
  // the slot left empty.
  bool OpenPKVMulti(int slot, std::string_view dataCp932, std::string_view directoryCp932,
                    std::optional<std::string_view> tagCp932, bool report);
  bool ClosePKVMulti(int slot);
  void ClosePKVAll();

 private:
  enum class Kind { None, Loose, Member };
  enum class TableRead { Ok, Missing, Failed };

  // The loose file of `name` below `folder`, the writable overlay of that folder first.
  UniqueFd TryLoose(const std::filesystem::path& folder, std::string_view name, FileAccess access,
                    std::filesystem::path* tried);
  std::optional<std::filesystem::path> OverlayOf(const std::filesystem::path& folder) const;
  // Hands the folders lookups may lead into to the path lookups when they changed.
  void AllowFolders();
  std::filesystem::path WritableRoot() const;
  std::filesystem::path GameFolder() const;
  // The disc prompt, repeated until the file is found in the entered folder or the
  // player cancels.
  UniqueFd PromptForDisc(std::string_view name, FileAccess access, std::filesystem::path* tried);
  // Nothing current afterwards; a written file is committed unless a write failed.
  // False when the commit failed.
  bool ForgetCurrent();
  void ForgetMembersOf(int slot);
  bool ReadBody(uint64_t size, std::span<uint8_t> dest, uint32_t skip, uint32_t limit, size_t* loaded);
  // A directory or tag file read whole through the search folders, checked by `valid`.
  TableRead ReadTableFile(std::string_view name, bool report, std::vector<uint8_t>& out,
                          const std::function<bool(std::span<const uint8_t>)>& valid);
  bool Retry(std::string_view name, const char* textUtf8);

  FileReporter silent_;
  FileReporter* reporter_ = &silent_;
  HostPaths paths_;
  std::array<std::filesystem::path, 4> allowedSeen_;  // the folders last handed to paths_
  PkvSlots slots_;

  Kind kind_ = Kind::None;
  UniqueFd loose_;
  bool writing_ = false;
  ReplacingFile writer_;  // the file being written
  bool writeFailed_ = false;
  int memberSlot_ = -1, memberIndex_ = -1;
  uint64_t memberStart_ = 0, memberEnd_ = 0;
  uint64_t pos_ = 0;  // the current position: in the loose file, or in the member's data file
  std::string name_;
};

}  // namespace m32vn
