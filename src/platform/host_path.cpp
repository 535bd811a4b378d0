#include "platform/host_path.h"

#include <system_error>

#include "strings/cp932.h"

namespace m32vn {

std::string FoldAsciiCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::vector<std::string>> HostPaths::Components(std::string_view name) {
  // Split on both separators, but never inside a double-byte character: its trail byte
  // may be 0x5C, the backslash.
  std::vector<std::string> parts;
  std::string cur;
  size_t i = 0;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    i = 2;
  for (; i < name.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(name[i]);
    if (IsLeadByte(b) && i + 1 < name.size()) {
      cur.push_back(name[i]);
      cur.push_back(name[++i]);
      continue;
    }
    if (b == '\\' || b == '/') {
      if (!cur.empty()) parts.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    cur.push_back(name[i]);
  }
  if (!cur.empty()) parts.push_back(std::move(cur));
  std::vector<std::string> out;
  for (std::string& p : parts) {
    if (p == ".") continue;
    if (p == "..") {
      if (out.empty()) return std::nullopt;
      out.pop_back();
      continue;
    }
    auto utf8 = Cp932ToUtf8Strict(p);
    if (!utf8 || utf8->empty()) return std::nullopt;
    out.push_back(std::move(*utf8));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::filesystem::path> HostPaths::Find(std::string_view name) const {
  auto parts = Components(name);
  if (!parts) return std::nullopt;
  std::filesystem::path cur = root_.empty() ? std::filesystem::path(".") : root_;
  std::error_code ec;
  for (const std::string& part : *parts) {
    std::filesystem::path exact = cur / part;
    if (std::filesystem::exists(exact, ec)) {
      cur = exact;
      continue;
    }
    std::string want = FoldAsciiCase(part);
    bool found = false;
    for (auto it = std::filesystem::directory_iterator(cur, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      if (FoldAsciiCase(it->path().filename().string()) == want) {
        cur = it->path();
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  return cur;
}

}  // namespace m32vn
