// The player's settings dialogs: the volume dialog over the sound subsystem's volume
// targets and voice sliders, the tabbed detailed-settings dialog whose eleven pages the
// script binds to cells, and the CD drive dialog. Each is a form the platform shows.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/opcode_table.h"
#include "platform/platform.h"

namespace m32vn {

class Engine;

// One control of the detailed-settings dialog as the script binds it.
struct ConfigBinding {
  int32_t cell = 0;       // the cell the control reads and writes
  int32_t parameter = 0;  // slider maximum, check box bit, first list string
  int32_t count = 0;      // list entries
};

constexpr int kConfigPages = 11, kConfigControls = 6;
// Entry 66 (page 11, control 0) is no control: bit 0 of its parameter enables the CD
// group of page 8. The table holds it too, so that nothing lands beside the table.
constexpr int kConfigMaskEntry = kConfigPages * kConfigControls;
constexpr int kConfigEntries = kConfigMaskEntry + 1;
constexpr int kConfigStringCount = 1024;
constexpr size_t kConfigStringBytes = 127;  // and a NUL: 128-byte slots

// Drive types as Windows numbers them (0 unknown, 1 no root, 2 removable, 3 fixed,
// 4 network, 5 CD-ROM, 6 RAM disk), for the CD drive lists. The default asks the game's
// drive layout.
class DriveTypeSource {
 public:
  virtual ~DriveTypeSource() = default;
  virtual int DriveTypeOf(Engine& e, char letter);
};

struct SettingsDialogs {
  std::array<ConfigBinding, kConfigEntries> binding{};
  std::array<std::string, kConfigStringCount> strings{};  // code page 932
  DriveTypeSource* drives = &defaultDrives_;

  // The forms as they open (for the dialogs' own use and for tests). The detailed one
  // shows the pages whose bit is set in `pageMask`; `pageNumbers` receives the page
  // number of each tab.
  FormDialog VolumeForm(Engine& e);
  FormDialog ConfigForm(Engine& e, int32_t pageMask, int32_t pageCell, std::vector<int>& pageNumbers);
  FormDialog CdDriveForm(Engine& e, int32_t currentDrive);
  // "自動設定(OSで設定)", then "A:" ... "Z:" each with its drive type's name.
  std::vector<std::string> CdDriveEntries(Engine& e);

 private:
  DriveTypeSource defaultDrives_;
};

// The name of a drive type in the CD drive lists (code page 932).
std::string DriveTypeName(int type);

// _volume_dialog (mixer lib 8), _select_cdda_drive (cdda/avi lib 9) and the settings
// sub-commands of the system/mouse lib (16 to 21, 24).
std::span<const SubcommandRows> SettingsDialogRows();

}  // namespace m32vn
