// Putting an engine together and starting it: the one place that knows every subsystem.
// The program, the tools, the tests, the benchmarks and the fuzzers all get their engines
// here, so they all run the same engine.
#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "machine/engine.h"

namespace m32vn {

// Where a game is and where it may write, for start-up.
struct StartOptions {
  std::filesystem::path gameFolder;    // the program folder; game files are found here
  std::filesystem::path executable;    // whose appended archive opens into slot 7 ("" none)
  std::filesystem::path writableRoot;  // where saves go, laid over the game folder ("" the game folder itself)
  bool writableRootNamedByPlayer = false;  // --data-dir: self-removal empties it but keeps it
  std::vector<std::filesystem::path> engineFiles;  // more of the engine's own files (the log), reserved
  std::filesystem::path registryFile;  // the game's registry ("" none kept)
  std::filesystem::path discFolder;    // the disc, given by the player ("" the registry's or none)
  std::filesystem::path settingsFile;  // the player's settings of the game, removed with it
  std::filesystem::path cdFolder;      // the CD's track files, given by the player ("" beside the game)
  std::filesystem::path soundfont;     // the MIDI soundfont ("" the default)
  std::filesystem::path readTextFile;  // the record of the pages read ("" none kept)
  std::unique_ptr<ImageBuffer> startImage;  // run instead of loading the start script
};

// The table of every instruction of the engine.
const OpcodeTable& StandardOpcodes();

// An engine with every subsystem attached, in the order they are stepped.
std::unique_ptr<Engine> AssembleEngine(Platform& platform, Configuration config);

// Start-up: allocates the machine, opens the archive, loads the start script (or runs the
// given start image instead: tests, benchmarks, fuzzing) and opens the main window. False
// when start-up failed (already reported).
bool StartEngine(Engine& e, StartOptions options);
bool StartEngine(Engine& e, const std::filesystem::path& gameFolder, std::unique_ptr<ImageBuffer> startImage = nullptr);

}  // namespace m32vn
