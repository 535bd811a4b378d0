// The registry a game sees: keys and values kept in one per-game file on the host.
// Games use it to remember their install and disc folders and their own settings.
// Keys and value names compare without regard to ASCII letter case, as on Windows.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace m32vn {

// A registry location as scripts write it: a root digit, ":", a backslash, then the
// key path and the value name separated by the last backslash (code page 932).
struct RegLocation {
  int root = 0;
  std::string key;    // without a leading backslash
  std::string value;  // empty: the key's default value
  std::string rest;   // everything after the root prefix, for "is the whole rest a key"
};
std::optional<RegLocation> SplitRegPath(std::string_view pathCp932);

class Registry {
 public:
  enum Type : uint32_t { kString = 1, kBinary = 3, kNumber = 4 };
  struct Value {
    uint32_t type = kBinary;
    std::vector<uint8_t> bytes;
  };

  Registry() = default;
  // Reads the file if it exists; a damaged line is skipped, never fatal.
  explicit Registry(std::filesystem::path file);

  bool KeyExists(int root, std::string_view key) const;
  std::optional<Value> Get(int root, std::string_view key, std::string_view name) const;
  // Creates the key (and its parents) if needed. Each change is written to the file at
  // once, atomically; false when that write failed (the change is then undone).
  bool CreateKey(int root, std::string_view key);
  bool Set(int root, std::string_view key, std::string_view name, Value v);
  // False when the key does not exist or has subkeys.
  bool DeleteKey(int root, std::string_view key);
  bool DeleteValue(int root, std::string_view key, std::string_view name);

  const std::filesystem::path& file() const { return file_; }

 private:
  struct Key {
    std::string name;                                             // as first written
    std::map<std::string, std::pair<std::string, Value>> values;  // folded name -> (name, value)
  };
  static std::string Fold(int root, std::string_view key);
  bool Persist();

  std::filesystem::path file_;
  std::map<std::string, Key> keys_;  // folded "root:key" -> key
};

}  // namespace m32vn
