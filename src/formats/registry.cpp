/*
 * Holds a game's registry in a sorted map and mirrors it to a tab-separated text file. Names
 * become map keys through Fold or FoldCase, while a readable spelling is stored beside them for
 * writing out. The constructor loads the file; after that lookups use memory alone, and the
 * changing methods edit the map, then call Persist, which rewrites the whole file. Names are code
 * page 932 bytes, so LastBackslash, FoldCase and the walk in CreateKey step over two-byte
 * characters whole.
 */
#include "formats/registry.h"

#include <fstream>
#include <sstream>

#include "base/cp932.h"
#include "platform/atomic_file.h"

namespace m32vn {
namespace {

std::string Hex(std::string_view bytes) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

std::optional<std::string> Unhex(std::string_view s) {
  if (s.size() % 2 != 0) return std::nullopt;
  std::string out;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); i += 2) {
    int a = nib(s[i]), b = nib(s[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    out.push_back(static_cast<char>(a * 16 + b));
  }
  return out;
}

// The last backslash of a code page 932 string, stepping over two-byte characters.
std::optional<size_t> LastBackslash(std::string_view s) {
  std::optional<size_t> last;
  for (size_t i = 0; i < s.size(); ++i) {
    // The second byte of a two-byte character can be 0x5C, the code of a backslash: in 0x95 0x5C
    // it belongs to the character and must not split the path.
    if (IsLeadByte(static_cast<uint8_t>(s[i])) && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (s[i] == '\\') last = i;
  }
  return last;
}

std::string FoldCase(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    // Second bytes can also fall in A to Z: 0x83 0x41 is one katakana, and lowering its 0x41 would
    // make it another character.
    if (IsLeadByte(static_cast<uint8_t>(out[i])) && i + 1 < out.size()) {
      ++i;
      continue;
    }
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::optional<RegLocation> SplitRegPath(std::string_view p) {
  if (p.empty() || p[0] < '0' || p[0] > '9') return std::nullopt;
  RegLocation loc;
  loc.root = p[0] - '0';
  // Drops the three-character prefix. From 1:\Soft\App\Dir the rest is Soft\App\Dir, which gives
  // key Soft\App and value Dir; a path ending in a backslash gives an empty value.
  std::string_view rest = p.size() > 3 ? p.substr(3) : std::string_view();
  loc.rest.assign(rest);
  if (auto bs = LastBackslash(rest)) {
    loc.key.assign(rest.substr(0, *bs));
    loc.value.assign(rest.substr(*bs + 1));
  } else {
    loc.key.assign(rest);
    loc.value.assign(rest);
  }
  if (!loc.key.empty() && loc.key[0] == '\\') loc.key.erase(0, 1);
  if (!loc.rest.empty() && loc.rest[0] == '\\') loc.rest.erase(0, 1);
  return loc;
}

std::string Registry::Fold(int root, std::string_view key) {
  std::string k(key);
  while (!k.empty() && k.back() == '\\') k.pop_back();
  return std::to_string(root) + ":" + FoldCase(k);
}

Registry::Registry(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_, std::ios::binary);
  std::string line;
  // One line per key ("K\troot\thex(key)") followed by its values
  // ("V\thex(name)\ttype\thex(bytes)").
  Key* current = nullptr;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream s(line);
    for (std::string x; std::getline(s, x, '\t');) f.push_back(x);
    if (f.size() == 3 && f[0] == "K") {
      auto name = Unhex(f[2]);
      // A bad key line clears current, so the value lines after it are dropped instead of joining
      // the key before.
      if (!name || f[1].size() != 1 || f[1][0] < '0' || f[1][0] > '9') {
        current = nullptr;
        continue;
      }
      Key& k = keys_[Fold(f[1][0] - '0', *name)];
      k.name = *name;
      current = &k;
    } else if ((f.size() == 4 || (f.size() == 3 && line.back() == '\t')) && f[0] == "V" && current != nullptr) {
      auto name = Unhex(f[1]);
      // getline yields no field after a final tab, so a value without bytes arrives as three
      // fields. The tab at the line's end tells it from a line cut short.
      auto bytes = Unhex(f.size() == 4 ? f[3] : "");
      if (!name || !bytes) continue;
      Value v;
      v.type = static_cast<uint32_t>(std::strtoul(f[2].c_str(), nullptr, 10));
      v.bytes.assign(bytes->begin(), bytes->end());
      current->values[FoldCase(*name)] = {*name, std::move(v)};
    }
  }
}

bool Registry::KeyExists(int root, std::string_view key) const { return keys_.count(Fold(root, key)) != 0; }

std::optional<Registry::Value> Registry::Get(int root, std::string_view key, std::string_view name) const {
  auto k = keys_.find(Fold(root, key));
  if (k == keys_.end()) return std::nullopt;
  auto v = k->second.values.find(FoldCase(name));
  if (v == k->second.values.end()) return std::nullopt;
  return v->second.second;
}

bool Registry::CreateKey(int root, std::string_view key) {
  auto saved = keys_;
  std::string path(key);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  // Parents exist whenever a child does, as in the real registry.
  for (size_t i = 0; i <= path.size(); ++i) {
    bool end = i == path.size();
    if (!end && IsLeadByte(static_cast<uint8_t>(path[i])) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (end || path[i] == '\\') {
      std::string part = path.substr(0, i);
      if (part.empty()) continue;
      Key& k = keys_[Fold(root, part)];
      if (k.name.empty()) k.name = part;
    }
  }
  // The loop above only adds keys, so an unchanged count means nothing is new and the file needs
  // no rewriting.
  if (keys_.size() == saved.size()) return true;
  if (!Persist()) {
    keys_ = std::move(saved);
    return false;
  }
  return true;
}

bool Registry::Set(int root, std::string_view key, std::string_view name, Value v) {
  // Copied before CreateKey runs, so a failed write below also takes the newly made parents out of
  // memory.
  auto saved = keys_;
  std::string path(key);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  CreateKey(root, path);
  Key& k = keys_[Fold(root, path)];
  if (k.name.empty()) k.name = path;
  k.values[FoldCase(name)] = {std::string(name), std::move(v)};
  if (!Persist()) {
    keys_ = std::move(saved);
    return false;
  }
  return true;
}

bool Registry::DeleteKey(int root, std::string_view key) {
  std::string folded = Fold(root, key);
  auto it = keys_.find(folded);
  if (it == keys_.end()) return false;
  const std::string prefix = folded + "\\";
  auto child = keys_.lower_bound(prefix);
  if (child != keys_.end() && child->first.compare(0, prefix.size(), prefix) == 0) return false;
  auto saved = keys_;
  keys_.erase(it);
  if (!Persist()) {
    keys_ = std::move(saved);
    return false;
  }
  return true;
}

bool Registry::DeleteValue(int root, std::string_view key, std::string_view name) {
  auto k = keys_.find(Fold(root, key));
  if (k == keys_.end() || k->second.values.erase(FoldCase(name)) == 0) return false;
  return Persist();
}

bool Registry::Persist() {
  // Without a file name the registry lives in memory alone, and a change counts as written.
  if (file_.empty()) return true;
  std::string out;
  for (const auto& [folded, k] : keys_) {
    out += "K\t" + std::string(1, folded[0]) + "\t" + Hex(k.name) + "\n";
    // Values must follow their own K line, because the constructor attaches them to the key it
    // read last.
    for (const auto& [f, nv] : k.values)
      out += "V\t" + Hex(nv.first) + "\t" + std::to_string(nv.second.type) + "\t" +
             Hex(std::string_view(reinterpret_cast<const char*>(nv.second.bytes.data()), nv.second.bytes.size())) +
             "\n";
  }
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  return WriteFileAtomically(file_, std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size())).empty();
}

}  // namespace m32vn
