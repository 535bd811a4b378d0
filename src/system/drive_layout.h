// The drives a game sees. Games written for a disc install name files by Windows paths
// with drive letters; here every such path lands in the game's own world:
//
//   C:            the writable root laid over the game folder: reads find what the game
//                 wrote first, then what it shipped; writes go to the writable root
//   the install folder the registry names (e.g. "C:\Program Files\Game"): the same root
//   C:\WINDOWS    the Windows folder, and C:\WINDOWS\SYSTEM the system folder: folders of
//                 the writable root, empty until the game writes there
//   the disc      its letter (D: unless told otherwise) is the disc folder, read only
//
// Other letters, UNC paths, device names (CON, NUL, COM1, ...), ".." above a drive's
// root, names that are not valid code page 932 and overlong names are refused. Nothing
// outside these folders is ever read, written, renamed or deleted: lookups go through
// HostPaths, which refuses symbolic links that lead out.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/game_overlay.h"
#include "platform/host_path.h"

namespace m32vn {

// A path inside the layout: its drive and its components below the drive's root.
struct DrivePlace {
  char drive = 'C';
  std::vector<std::string> partsCp932;
  std::vector<std::string> partsUtf8;
  bool IsRoot() const { return partsCp932.empty(); }
};

class DriveLayout {
 public:
  static constexpr size_t kMaxPath = 259;  // bytes, as Windows allows without its prefix

  std::filesystem::path gameFolder, writableRoot, discFolder;
  char discLetter = 'D';
  // The virtual audio CD's drive (0: none): a CD-ROM drive that holds no files. The disc
  // letter wins should they be the same.
  char audioCdLetter = 0;
  // The install folder as the registry names it (code page 932), mapped onto C:'s root.
  std::string installFolderCp932;
  // The current folder, as a Windows path ("C:\" or "C:\SAVE").
  std::string currentCp932 = "C:\\";
  // The writable root's deletion marks and records (none: the game folder is written in
  // place).
  GameOverlay* overlay = nullptr;

  // The place a game path names. Wild cards are allowed in the last component only when
  // asked for. nullopt: refused.
  std::optional<DrivePlace> Resolve(std::string_view nameCp932, bool wildLast = false) const;
  // The name that resolves to the place: "C:\A\B", or "C:\" for a root.
  std::string WindowsName(const DrivePlace& p) const;

  bool HasDrive(char letter) const;
  // The folders that hold a drive's files, the one written first (none for another letter).
  std::vector<std::filesystem::path> ReadRoots(char drive) const;
  // Where the drive is written; nullopt for a drive that is read only.
  std::optional<std::filesystem::path> WriteRoot(char drive) const;

  // Drive types as Windows numbers them: 1 no such root, 3 fixed, 5 CD-ROM (the disc and
  // the audio CD).
  int DriveType(std::string_view rootCp932) const;
  // Bit 0 = A:.
  uint32_t LogicalDrives() const;

  // The existing file or folder, the written layer first.
  std::optional<std::filesystem::path> Find(const HostPaths& paths, const DrivePlace& p) const;
  // The existing entry in each layer (written layer first), for listings.
  std::vector<std::filesystem::path> FindAll(const HostPaths& paths, const DrivePlace& p) const;
  // Where the place is written, its parent folders made in the written layer as needed;
  // nullopt for a read-only drive or a parent that is a file or leads out.
  std::optional<std::filesystem::path> ForWrite(const HostPaths& paths, const DrivePlace& p) const;
  // The entry in the written layer only.
  std::optional<std::filesystem::path> Written(const HostPaths& paths, const DrivePlace& p) const;
  // The file of the game folder below the written layer, when the game has not deleted
  // it and a writable root lies over the game folder.
  std::optional<std::filesystem::path> Shipped(const HostPaths& paths, const DrivePlace& p) const;

 private:
  // The install folder's components when it lies on this drive letter.
  std::optional<std::vector<std::string>> InstallParts(char drive) const;
};

// The components of a path below a host folder, each found without regard to letter
// case and confined; nullopt when one is missing or leads out.
std::optional<std::filesystem::path> WalkBelow(const HostPaths& paths, const std::filesystem::path& folder,
                                               const std::vector<std::string>& partsUtf8);

}  // namespace m32vn
