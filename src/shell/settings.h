// The player's per-game settings: a small text file of "key = value" lines kept beside
// the game's registry. Read at start; written (atomically) only when the player asks.
// Keys this version does not know are kept as they are, so a newer version's settings
// survive an older one.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/presentation.h"
#include "platform/scripted_input.h"

namespace m32vn {

class SettingsFile {
 public:
  // '#' starts a comment line; blank lines and lines without '=' are ignored; keys and
  // values are trimmed. A key given twice keeps its last value.
  static SettingsFile Parse(std::string_view text);
  std::string Text() const;

  std::optional<std::string> Get(std::string_view key) const;
  void Set(std::string_view key, std::string value);
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

  // A missing file is an empty one; an unreadable one is an error (the message).
  static std::optional<SettingsFile> Load(const std::filesystem::path& file, std::string& why);
  // "" on success.
  std::string Save(const std::filesystem::path& file) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// The display settings the player chooses, with their defaults, and the master volume
// the engine menu starts at (0 to 100, "volume").
struct DisplaySettings {
  bool fullscreen = false;
  int scalePercent = 100;
  ScaleFilter filter = ScaleFilter::Sharp;
  int volumePercent = 100;
  bool virtualClock = false;  // --virtual-clock (and --record): the window on the virtual clock
  // --replay in the window: the record's input, played in place of the player's.
  std::optional<std::vector<TimedInput>> replay;
};

// Reads the known keys over `into`; an error message names a value that is not valid.
std::optional<std::string> ReadDisplaySettings(const SettingsFile& file, DisplaySettings& into);
void WriteDisplaySettings(const DisplaySettings& from, SettingsFile& file);

// Font files the player owns, used in place of what the gothic and mincho face names
// find (empty: the installed faces). Keys "font-gothic" and "font-mincho"; a relative
// path in the file is taken from the file's own folder.
struct FontFiles {
  std::string gothic, mincho;
};
FontFiles ReadFontFiles(const SettingsFile& file, const std::filesystem::path& folder);
// Writes the files that are set; an empty one leaves its key as it is.
void WriteFontFiles(const FontFiles& from, SettingsFile& file);

// The soundfont MIDI music plays with, key "soundfont" (a relative path from the file's
// own folder); "" when not set.
std::string ReadSoundfont(const SettingsFile& file, const std::filesystem::path& folder);

}  // namespace m32vn
