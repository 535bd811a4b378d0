// What the player's start gives the engine: where the game is, where it may write and
// what the player chose. Each subsystem takes its part in Subsystem::OnStart.
#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "machine/call_state.h"

namespace m32vn {

// Where a game is and where it may write, for start-up.
struct StartOptions {
  std::filesystem::path gameFolder;        // the program folder; game files are found here
  std::filesystem::path executable;        // whose appended archive opens into slot 7 ("" none)
  std::filesystem::path writableRoot;      // where saves go, laid over the game folder ("" the game folder itself)
  bool writableRootNamedByPlayer = false;  // --data-dir: self-removal empties it but keeps it
  std::vector<std::filesystem::path> engineFiles;  // more of the engine's own files (the log), reserved
  std::filesystem::path registryFile;              // the game's registry ("" none kept)
  std::filesystem::path discFolder;                // the disc, given by the player ("" the registry's or none)
  std::filesystem::path settingsFile;              // the player's settings of the game, removed with it
  std::filesystem::path cdFolder;                  // the CD's track files, given by the player ("" beside the game)
  std::filesystem::path soundfont;                 // the MIDI soundfont ("" the default)
  std::filesystem::path readTextFile;              // the record of the pages read ("" none kept); also in engineFiles
  std::unique_ptr<ImageBuffer> startImage;         // run instead of loading the start script
};

// The game's profile file (its win.ini) beside its registry file; "" without one.
inline std::filesystem::path ProfilePath(const StartOptions& o) {
  if (o.registryFile.empty()) return {};
  std::filesystem::path ini = o.registryFile;
  ini.replace_extension(".win.ini");
  return ini;
}

}  // namespace m32vn
