// Finding a game on the host and reading its configuration, before an engine exists.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "formats/configuration.h"

namespace m32vn {

struct GameLocation {
  std::filesystem::path executable;  // the game's .EXE; may not exist when only its .cfg does
  std::filesystem::path folder;      // the program folder
  std::filesystem::path loneScript;  // set when the game is a single start script
  std::string baseName;              // the executable's name up to its first ".", UTF-8
};

// GAME as given on the command line: an executable, a folder holding one (or one .cfg),
// or a lone .SO4 script. nullopt with a one-line reason when there is no game there.
std::optional<GameLocation> LocateGame(const std::filesystem::path& game, std::string& why);

// The configuration file beside the executable: its path cut at the first "." of the
// file name, plus ".cfg", found without regard to letter case.
std::optional<std::filesystem::path> ConfigurationFileFor(const GameLocation& where);

// The 19 values: from the .cfg file when it exists, else from the executable's string
// table; control characters cut, "*" replaced by the base name. nullopt when neither
// source has them (why says which).
// A .cfg saved as UTF-8 (a byte-order mark, or valid UTF-8 that is not plain ASCII) is
// converted to code page 932 and *warning (when given) says so.
std::optional<Configuration> ReadGameConfiguration(const GameLocation& where, std::string& why,
                                                   std::string* warning = nullptr);
// The text of a UTF-8 configuration file in code page 932; nullopt when it is not UTF-8.
std::optional<std::string> Cp932FromUtf8Configuration(std::string_view text);
// The text form of a .cfg file, read as the engine always has: up to 19 lines of at
// most 259 bytes each.
Configuration ParseConfigurationText(const std::string& text);
// Cuts each value at its first control character and replaces every "*" by the base
// name (code page 932).
void FinishConfiguration(Configuration& c, const std::string& baseNameCp932);

// A per-game name for folders of our own (saves, the registry): the base name and a
// short hash of the game folder, so two games of the same name do not share them.
std::string GameIdFor(const GameLocation& where);
// $XDG_CONFIG_HOME/m32vn/<id>/registry.txt, or under the given data folder.
std::filesystem::path RegistryFileFor(const GameLocation& where, const std::filesystem::path& dataDir);
// The folder of the game's registry and the player's settings: $XDG_CONFIG_HOME/m32vn/<id>
// or the given data folder.
std::filesystem::path SettingsFolderFor(const GameLocation& where, const std::filesystem::path& dataDir);
// The folder of the player's log: $XDG_DATA_HOME/m32vn/<id> or the given data folder.
std::filesystem::path DataFolderFor(const GameLocation& where, const std::filesystem::path& dataDir);

}  // namespace m32vn
