/*
 * Turns a path into a game location and then into the 19 configuration values that go with it.
 * LocateGame comes first, because the folder, executable and base name it fills in drive the
 * search for the .cfg, the fallback to the executable's string table and the names of the per-game
 * folders. Both sources end in FinishConfiguration, so their values are cut and expanded alike.
 */
#include "formats/startup.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/cp932.h"
#include "formats/pe_resources.h"
#include "platform/host_path.h"

namespace m32vn {
namespace {

// The lead byte gives the sequence length, and each byte after it must have the form 10xxxxxx.
// Length 0 marks a byte that cannot start a character, such as 0x80. An empty string passes.
bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size() || (n == 2 && c < 0xC2)) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace
namespace fs = std::filesystem;

namespace {

// The tail must already be lower case, since only the end of s is folded.
bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && FoldAsciiCase(s.substr(s.size() - tail.size())) == tail;
}

// Cuts at the first dot, not the last: "game.v2.exe" gives "game". A name without a dot stays
// whole.
std::string BaseNameOf(const fs::path& exe) {
  std::string name = exe.filename().string();
  return name.substr(0, name.find('.'));
}

}  // namespace

std::optional<GameLocation> LocateGame(const fs::path& game, std::string& why) {
  std::error_code ec;
  GameLocation where;
  if (fs::is_regular_file(game, ec)) {
    fs::path abs = fs::absolute(game, ec);
    where.folder = abs.parent_path();
    // A lone script lends its own name: start.so4 gives start.EXE in the same folder, whether or
    // not that file exists, so a .cfg can still be looked up.
    if (EndsWithNoCase(abs.filename().string(), ".so4")) {
      where.loneScript = abs;
      where.executable = where.folder / (BaseNameOf(abs) + ".EXE");
    } else {
      where.executable = abs;
    }
    where.baseName = BaseNameOf(where.executable);
    return where;
  }
  if (!fs::is_directory(game, ec)) {
    why = "no such game: " + game.string();
    return std::nullopt;
  }
  // A folder: the one executable in it, else the one configuration file.
  std::vector<fs::path> exes, cfgs, scripts;
  const HostPaths inside(game);
  for (auto it = fs::directory_iterator(game, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // A link to a program elsewhere is not the game's.
    if (!it->is_regular_file(ec) || !inside.Confined(it->path())) continue;
    std::string name = it->path().filename().string();
    if (EndsWithNoCase(name, ".exe")) exes.push_back(it->path());
    else if (EndsWithNoCase(name, ".cfg")) cfgs.push_back(it->path());
    else if (EndsWithNoCase(name, ".so4")) scripts.push_back(it->path());
  }
  where.folder = fs::absolute(game, ec);
  // With GAME.EXE, SETUP.EXE and GAME.CFG, only GAME.EXE matches and is chosen.
  if (exes.size() > 1) {
    // Prefer the executable that a configuration file names.
    std::vector<fs::path> named;
    for (const fs::path& e : exes)
      for (const fs::path& c : cfgs)
        if (FoldAsciiCase(BaseNameOf(e)) == FoldAsciiCase(BaseNameOf(c))) named.push_back(e);
    // Unless exactly one matches, exes keeps its several entries and the call ends in the "several
    // executables" error.
    if (named.size() == 1) exes = named;
  }
  if (exes.size() == 1) {
    where.executable = fs::absolute(exes[0], ec);
  } else if (exes.empty() && cfgs.size() == 1) {
    where.executable = where.folder / (BaseNameOf(cfgs[0]) + ".EXE");
  } else if (exes.empty()) {
    why = "no game executable or .cfg file in " + game.string();
    if (!scripts.empty()) {
      // Directory order is unspecified, so sorting keeps the suggested script the same from run to
      // run when there is no init.so4.
      std::sort(scripts.begin(), scripts.end());
      auto init = std::find_if(scripts.begin(), scripts.end(),
                               [](const fs::path& p) { return FoldAsciiCase(p.filename().string()) == "init.so4"; });
      why += "; to run a script alone, name it: m32vn " +
             (fs::path(game) / (init != scripts.end() ? *init : scripts.front()).filename()).string();
    }
    return std::nullopt;
  } else {
    why = "several executables in " + game.string() + "; name the game's one";
    return std::nullopt;
  }
  where.baseName = BaseNameOf(where.executable);
  return where;
}

std::optional<fs::path> ConfigurationFileFor(const GameLocation& where) {
  // The engine cuts the executable's path at its first "."; on the host only the file
  // name is cut, since host folders such as ~/.local or ~/.wine commonly hold dots.
  HostPaths folder(where.folder);
  return folder.Find(Utf8ToCp932(where.baseName + ".cfg"));
}

Configuration ParseConfigurationText(const std::string& text) {
  Configuration c;
  size_t pos = 0;
  for (int line = 1; line <= 19 && pos < text.size(); ++line) {
    // One read takes at most 259 bytes up to and including a line break.
    size_t end = text.find('\n', pos);
    size_t take = (end == std::string::npos ? text.size() : end + 1) - pos;
    // The rest of a longer line is not dropped but becomes the next value: a first line of 300
    // bytes puts 259 in c[1] and 41 in c[2], moving later lines down by one.
    if (take > 259) take = 259;
    c[line] = text.substr(pos, take);
    pos += take;
  }
  return c;
}

// The cut also removes the line break that ParseConfigurationText leaves on a value.
void FinishConfiguration(Configuration& c, const std::string& base) {
  for (int line = 1; line <= 19; ++line) {
    std::string& v = c[line];
    for (size_t i = 0; i < v.size(); ++i)
      if (static_cast<unsigned char>(v[i]) < 0x20) {
        v.resize(i);
        break;
      }
    // Building a separate string keeps a "*" inside the base name from being expanded again.
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
      // A trail byte may equal "*"; only a whole character counts.
      if (IsLeadByte(static_cast<uint8_t>(v[i])) && i + 1 < v.size()) {
        out += v.substr(i, 2);
        ++i;
      } else if (v[i] == '*') {
        out += base;
      } else {
        out += v[i];
      }
    }
    v = out;
  }
}

std::optional<std::string> Cp932FromUtf8Configuration(std::string_view text) {
  bool bom = text.starts_with("\xEF\xBB\xBF");
  if (bom) text.remove_prefix(3);
  // Code page 932 text of Japanese is almost never valid UTF-8 with multi-byte
  // sequences, so a file that is both valid UTF-8 and not plain ASCII was saved as UTF-8.
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // A byte-order mark settles the matter alone; without one, plain ASCII gives nullopt because it
  // needs no conversion.
  if (!bom && (ascii || !IsValidUtf8(text))) return std::nullopt;
  auto converted = Utf8ToCp932Strict(text);
  // When the strict conversion refuses the text, the lenient one supplies the result, so a UTF-8
  // file is still reported as converted.
  if (!converted) return std::string(Utf8ToCp932(text));
  return converted;
}

std::optional<Configuration> ReadGameConfiguration(const GameLocation& where, std::string& why, std::string* warning) {
  Configuration c;
  // A .cfg that is found is final: the string table is not consulted even when the file is short
  // or empty.
  if (auto cfg = ConfigurationFileFor(where)) {
    std::ifstream in(*cfg, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    if (auto converted = Cp932FromUtf8Configuration(text)) {
      text = std::move(*converted);
      if (warning != nullptr)
        *warning = cfg->filename().string() +
                   " is saved as UTF-8; it was converted to code page 932 "
                   "(save it as Shift-JIS to keep every byte as written)";
    }
    c = ParseConfigurationText(text);
  } else {
    std::string peWhy;
    auto strings = ReadPeStringsFromFile(where.executable, &peWhy);
    if (!strings) {
      why = "no " + where.baseName + ".cfg and no configuration in " + where.executable.string() +
            (peWhy.empty() ? "" : ": " + peWhy);
      return std::nullopt;
    }
    // Line 9 comes from string 18 and lines 10 to 18 from strings 9 to 17.
    static constexpr int kIdOfLine[20] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 18, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19};
    // Lines count from 1, so entry 0 of the table is not read. A missing string fails the whole
    // call, whereas a .cfg may have fewer lines.
    for (int line = 1; line <= 19; ++line) {
      const auto& v = (*strings)[static_cast<size_t>(kIdOfLine[line])];
      if (!v) {
        why = "the string table of " + where.executable.string() + " lacks configuration string " +
              std::to_string(kIdOfLine[line]);
        return std::nullopt;
      }
      c[line] = *v;
    }
  }
  // The values are in code page 932 but baseName is UTF-8, so it is converted before being pasted
  // in.
  FinishConfiguration(c, Utf8ToCp932(where.baseName));
  return c;
}

std::string GameIdFor(const GameLocation& where) {
  // The hash covers the folder path as spelled, so moving the game gives it a new id and with it
  // new default folders. Changing these constants would do the same to existing games.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char ch : where.folder.string()) h = (h ^ ch) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h ^ (h >> 32)));
  std::string name = where.baseName.empty() ? "game" : where.baseName;
  // A slash would split the id into two path components.
  for (char& ch : name)
    if (ch == '/' || static_cast<unsigned char>(ch) < 0x20) ch = '_';
  return name + "-" + hex;
}

namespace {

// $<variable>/m32vn/<id>, else ~/<fallback>/m32vn/<id>; a data folder given replaces both.
fs::path PerGameFolder(const GameLocation& where, const fs::path& dataDir, const char* variable, const char* fallback) {
  // No id is appended here, so games given the same data folder share it.
  if (!dataDir.empty()) return dataDir;
  fs::path base;
  // A relative path in the variable is ignored and HOME is tried next.
  if (const char* x = std::getenv(variable); x != nullptr && x[0] == '/') base = x;
  else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != 0) base = fs::path(home) / fallback;
  else base = "/tmp";
  return base / "m32vn" / GameIdFor(where);
}

}  // namespace

fs::path RegistryFileFor(const GameLocation& where, const fs::path& dataDir) {
  return SettingsFolderFor(where, dataDir) / "registry.txt";
}

fs::path SettingsFolderFor(const GameLocation& where, const fs::path& dataDir) {
  return PerGameFolder(where, dataDir, "XDG_CONFIG_HOME", ".config");
}

fs::path DataFolderFor(const GameLocation& where, const fs::path& dataDir) {
  return PerGameFolder(where, dataDir, "XDG_DATA_HOME", ".local/share");
}

}  // namespace m32vn
