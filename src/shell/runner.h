// The m32vn command line: which game to run, on which backend, with which checks.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/memory_budget.h"
#include "platform/headless.h"
#include "platform/presentation.h"
#include "shell/settings.h"

namespace m32vn {

struct RunOptions {
  bool headless = false;
  uint64_t maxTicks = 0;  // 0: no limit
  std::string inputFile;
  // --record FILE: the player's input with its passes, the options and the game's hash;
  // --replay FILE: such a record played back (its passes as input lines).
  std::string recordFile, replayFile;
  bool virtualClock = false;  // the window on the virtual clock, paced to real time
  // The original words of the command line, for the record's header.
  std::vector<std::string> words;
  BoxPolicy boxes = BoxPolicy::Ok;
  std::string dumpVars;
  std::string screenshot;
  std::string dataDir;    // saves and the registry; empty: the game folder or XDG folders
  std::string discDir;    // the disc folder; empty: the registry's, else the game folder
  std::string cdDir;      // the CD's track files; empty: the game folder and its cd, music, bgm folders
  std::string soundfont;  // the MIDI soundfont; empty: the settings file's, else the default
  bool trace = false;
  // The text hook: every page as it is laid out, and the items of every choice, one line
  // each in UTF-8. "-" is standard output.
  std::string textHook;
  bool speak = false;  // read each page aloud through speech-dispatcher
  bool verbose = false;
  // The display settings given on the command line; the others come from the game's
  // settings file. --save-settings writes the result back to it.
  std::optional<bool> fullscreen;
  std::optional<int> scalePercent;
  std::optional<ScaleFilter> filter;
  std::optional<int> volumePercent;  // the master volume the engine menu starts at
  bool saveSettings = false;
  // Font files given on the command line, over those of the settings file.
  std::string fontGothic, fontMincho;
  // The run-time translation (a .po file); empty: the settings file's, else a lone .po
  // beside the game. noTranslation turns every one off.
  std::string translation;
  bool noTranslation = false;
  std::string fitReport;       // the messages a translation made longer, as .po references
  bool noDirectSound = false;  // -dsn: the sound device path off; the fallback player still plays
  std::string audioOut;        // headless: a .wav file of everything played
  uint64_t memoryLimitMb = MemoryBudget::kDefaultMegabytes;  // surfaces and snapshots together
  std::string game;                                          // empty: the bundled demo
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name; an error message on failure.
// "--name=value" words split into "--name" "value", for every program of ours.
std::vector<std::string> SplitLongOptions(const std::vector<std::string>& args);
std::optional<std::string> ParseRunOptions(const std::vector<std::string>& args, RunOptions& out);
std::string RunUsage();

struct GameLocation;
// The line that opens every run: what was found (the executable, or the configuration
// when the executable is not there), the caption, the saves and settings folders (" (will
// be created)" when they do not exist yet) and the log file ("none").
std::string StartLine(const GameLocation& where, const std::string& caption, const std::filesystem::path& saves,
                      const std::filesystem::path& settings, const std::filesystem::path& log);

class Platform;
// Makes the real-display backend with the player's display settings; supplied by the
// program when it has one.
using PlatformFactory = std::function<std::unique_ptr<Platform>(const DisplaySettings&)>;

// Runs one game to its end. Exit status: 0 the script ended or the tick limit was
// reached, 1 the machine was stopped by an error (or start-up failed), 2 bad usage.
int RunGame(const RunOptions& options, const PlatformFactory& realDisplay);

int RunMain(int argc, char** argv, const PlatformFactory& realDisplay);

}  // namespace m32vn
