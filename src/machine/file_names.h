// The last name each kind of file command used, after expansion, as the files debug
// window lists them. The engine keeps the record; every subsystem writes to it through
// Engine::NoteFileName at the command, so none of them needs the dialogs.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace m32vn {

// One row per kind of command, in the window's order. The window's last row, the sound
// output state, is no file name and is not kept here.
enum class FileRow : uint8_t {
  kScript,                    // the level-0 script: start-up, _change_script, restores
  kGosubText,                 // _gosub_text, on_gosub_text
  kMenuEvent,                 // _set_menu_event_text
  kExitEvent,                 // _set_exit_event_text
  kTimerEvent,                // _set_timer_event_text
  kKeyEvent,                  // _set_key_event_text
  kLoadGrph16,                // load_grph16
  kLoadGrph256,               // load_grph256, load_grph256_offset, load_grph256_24
  kLoadGrph24,                // loadgrph
  kExistFile,                 // _exist_file
  kSaveReg,                   // _save_reg
  kLoadReg,                   // _load_reg, _load_file_part, _load_file_part_packed
  kSaveGame,                  // _save_game, _save_game_packed
  kLoadGame,                  // _load_game, _load_game_packed
  kCreateProcessCommand,      // _create_process: the command line
  kCreateProcessFolder,       // _create_process: the folder
  kCopyFileSource,            // _copy_file
  kCopyFileDestination,       //
  kDeleteFile,                // _delete_file
  kProgramManager,            // _program_manager: its commands
  kLoadWave,                  // _load_wav, _dsound_load, _dsound_load_play
  kCopyFileLzssSource,        // _copy_file_lzss
  kCopyFileLzssDestination,   //
  kCopyFileMeterSource,       // _copy_file_meter, InitCopyPKV2FileMeter
  kCopyFileMeterDestination,  //
  kSaveSpriteHeader,          // save_sprite: the header file
  kSaveSpriteData,            //              the data file
  kLoadSpriteHeader,          // load_sprite: the header file
  kLoadSpriteData,            //              the data file
  kSaveGrph,                  // save_grph
  kLibrary,                   // _lib_load, _find_first_file
};
constexpr int kFileRowCount = 31;

// Each row's label, as the window shows it before ":" and the name.
constexpr std::array<const char*, kFileRowCount> kFileRowLabels = {
    "so4 file",
    "so4 gosub_text",
    "so4 menu_event",
    "so4 exit_event",
    "so4 timer_event",
    "so4 key_event",
    "filename_load_grph16",
    "filename_load_grph256",
    "filename_load_grph24b",
    "filename_exist_file",
    "filename_save_reg",
    "filename_load_reg",
    "filename_save_game",
    "filename_load_game",
    "filename_create_process1",
    "filename_create_process2",
    "filename_copy_file1",
    "filename_copy_file2",
    "filename_delete_file",
    "filename_program_manager",
    "filename_load_wav",
    "filename_copy_file_lzss1",
    "filename_copy_file_lzss2",
    "filename_copy_file_meter1",
    "filename_copy_file_meter2",
    "filename_save_sprite0",
    "filename_save_sprite1",
    "filename_load_sprite0",
    "filename_load_sprite1",
    "filename_save_grph",
    "filename_lib",
};
static_assert(static_cast<int>(FileRow::kLibrary) + 1 == kFileRowCount);

// Code page 932 names; empty until a command of the row has run. The record lasts as
// long as the engine: resets and restores keep it, as the window always showed the
// last name used.
class FileNameRecord {
 public:
  void Note(FileRow row, std::string_view nameCp932) {
    std::string& slot = names_[static_cast<size_t>(row)];
    if (slot == nameCp932) return;
    slot.assign(nameCp932);
    ++revision_;
  }
  const std::string& operator[](FileRow row) const { return names_[static_cast<size_t>(row)]; }
  const std::array<std::string, kFileRowCount>& names() const { return names_; }
  // Bumped by every change, so a view of the rows can tell it is out of date.
  uint64_t revision() const { return revision_; }

 private:
  std::array<std::string, kFileRowCount> names_;
  uint64_t revision_ = 0;
};

}  // namespace m32vn
