// Verbs of m32vntool. Each takes the words that follow its own name and returns the
// process exit status: 0 success, 1 the work failed, 2 the command line was wrong.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace m32vn {
class PkvArchive;
int AsmVerb(const std::vector<std::string>& args);
int DisasmVerb(const std::vector<std::string>& args);
int LzssVerb(const std::vector<std::string>& args);
int PkvVerb(const std::vector<std::string>& args);
int ImgVerb(const std::vector<std::string>& args);
int DescribeVerb(const std::vector<std::string>& args);
int StringsVerb(const std::vector<std::string>& args);
int Wa1Verb(const std::vector<std::string>& args);
int SpritesVerb(const std::vector<std::string>& args);
int CheckVerb(const std::vector<std::string>& args);
int SnapshotVerb(const std::vector<std::string>& args);

// Shared by the verbs.
// A script file of a game.
struct Script {
  std::string name;  // code page 932, as the engine names it
  std::vector<uint8_t> file;
};
// Scripts of the game (an executable, a .DAT/.LST archive or a game folder) by folded
// name, each the first one the engine would find.
std::optional<std::map<std::string, Script>> CollectScripts(const std::filesystem::path& game, std::string* why);
// An executable with an archive appended, or the .DAT/.LST of a three-file archive.
std::unique_ptr<PkvArchive> OpenArchive(const std::filesystem::path& path, std::string* form, std::string* why);
// BASE of a three-file archive named by any of its files: GAME.DAT gives GAME.
std::filesystem::path SplitArchiveBase(const std::filesystem::path& path);
// A script file's image: a packed block unpacked, else the bytes as they are (raw).
std::optional<std::vector<uint8_t>> ScriptImageOf(std::vector<uint8_t> file, bool raw, std::string* why);
// A script image packed as the archive builder writes script files.
std::optional<std::vector<uint8_t>> PackScript(const std::vector<uint8_t>& image);
}  // namespace m32vn
