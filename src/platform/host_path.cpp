#include "platform/host_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "base/cp932.h"

namespace m32vn {

std::string FoldAsciiCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::filesystem::path CleanPath(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path a = std::filesystem::absolute(p, ec);
  if (ec) a = p;
  a = a.lexically_normal();
  if (!a.has_filename() && a.has_relative_path()) a = a.parent_path();
  return a;
}

namespace {

// The canonical form of a folder that may not exist yet (the writable location before
// its first write): the existing part resolved, the rest as written.
std::filesystem::path CanonicalFolder(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path c = std::filesystem::weakly_canonical(p.empty() ? std::filesystem::path(".") : p, ec);
  if (ec) c = std::filesystem::absolute(p, ec).lexically_normal();
  if (!c.has_filename() && c.has_relative_path()) c = c.parent_path();
  return c;
}

}  // namespace

void HostPaths::SetRoot(std::filesystem::path root) {
  root_ = std::move(root);
  confined_ = true;
  std::vector<std::filesystem::path> given = std::move(allowedGiven_);
  allowedGiven_.clear();
  allowed_.clear();
  AllowFolders(given);
  listings_.clear();
}

void HostPaths::AllowFolders(const std::vector<std::filesystem::path>& folders) {
  if (!allowed_.empty() && folders == allowedGiven_) return;
  allowedGiven_ = folders;
  allowed_.assign(1, CanonicalFolder(root_));
  for (const std::filesystem::path& f : folders)
    if (!f.empty()) allowed_.push_back(CanonicalFolder(f));
}

bool HostPaths::InsideCanonical(const std::filesystem::path& c) const {
  return std::any_of(allowed_.begin(), allowed_.end(), [&](const std::filesystem::path& base) {
    auto b = base.begin(), e = base.end();
    auto i = c.begin();
    for (; b != e; ++b, ++i)
      if (i == c.end() || *i != *b) return false;
    return true;
  });
}

bool HostPaths::Inside(const std::filesystem::path& p) const {
  if (!confined_) return true;
  // The allowed folders themselves, named as they were given, need no resolving.
  const auto same = [&p](const std::filesystem::path& f) { return f.native() == p.native(); };
  if (same(root_) || (root_.empty() && p.native() == ".") ||
      std::any_of(allowedGiven_.begin(), allowedGiven_.end(), same))
    return true;
  std::error_code ec;
  std::filesystem::path c = std::filesystem::canonical(p, ec);
  return !ec && InsideCanonical(c);
}

std::optional<std::filesystem::path> HostPaths::Confined(const std::filesystem::path& p) const {
  if (!confined_) return p;
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  if (!S_ISLNK(st.st_mode)) return p;
  std::error_code ec;
  std::filesystem::path c = std::filesystem::canonical(p, ec);
  if (ec || !InsideCanonical(c)) return std::nullopt;
  return c;
}

std::optional<std::vector<std::string>> HostPaths::Components(std::string_view name) {
  // Split on both separators, but never inside a double-byte character: its trail byte
  // may be 0x5C, the backslash.
  std::vector<std::string> parts;
  std::string cur;
  size_t i = 0;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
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

bool HostPaths::IsAbsoluteName(std::string_view name) {
  if (name.empty()) return false;
  if (name[0] == '\\' || name[0] == '/') return true;
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

std::optional<std::filesystem::path> HostPaths::Find(std::string_view name) const {
  return FindUnder(root_.empty() ? std::filesystem::path(".") : root_, name);
}

std::optional<std::filesystem::path> HostPaths::FindUnder(const std::filesystem::path& folder,
                                                          std::string_view name) const {
  auto parts = Components(name);
  if (!parts) return std::nullopt;
  std::filesystem::path cur = folder.empty() ? std::filesystem::path(".") : folder;
  if (!Inside(cur)) return std::nullopt;
  for (const std::string& part : *parts) {
    auto next = FindEntry(cur, part);
    if (!next) return std::nullopt;
    cur = std::move(*next);
  }
  return cur;
}

std::optional<std::filesystem::path> HostPaths::PathForCreate(const std::filesystem::path& folder,
                                                              const std::vector<std::string>& parts) const {
  if (parts.empty()) return std::nullopt;
  std::filesystem::path cur = folder.empty() ? std::filesystem::path(".") : folder;
  std::error_code ec;
  if (!Inside(cur)) return std::nullopt;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    auto next = FindEntry(cur, parts[i]);
    if (!next || !std::filesystem::is_directory(*next, ec)) return std::nullopt;
    cur = std::move(*next);
  }
  // A final link is written through only when it leads to a file in an allowed place;
  // a dangling one or one leading out is refused rather than replaced.
  if (auto existing = LookUpEntry(cur, parts.back())) return Confined(*existing);
  return cur / parts.back();
}

void HostPaths::Invalidate(const std::filesystem::path& folder) const {
  listings_.erase(folder.lexically_normal().string());
}

const HostPaths::Listing& HostPaths::List(const std::filesystem::path& folder) const {
  // A game has a handful of folders; the bound only guards against a pathological run.
  if (listings_.size() > 1024) listings_.clear();
  Listing& l = listings_[folder.lexically_normal().string()];
  l = Listing{};
  std::error_code ec;
  l.folderTime = std::filesystem::last_write_time(folder, ec);
  // Folder times can be as coarse as two seconds: a listing taken within that span of
  // the last change may miss a file created in the same tick, so it is not trusted for
  // a miss.
  l.settled = !ec && std::filesystem::file_time_type::clock::now() - l.folderTime > std::chrono::seconds(3);
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::string actual = it->path().filename().string();
    auto [slot, inserted] = l.byFolded.try_emplace(FoldAsciiCase(actual), actual);
    // Names differing only in case: the same one wins every time.
    if (!inserted && actual < slot->second) slot->second = actual;
  }
  ++listingsRead_;
  return l;
}

std::optional<std::filesystem::path> HostPaths::FindEntry(const std::filesystem::path& folder,
                                                          const std::string& part) const {
  auto entry = LookUpEntry(folder, part);
  return entry ? Confined(*entry) : std::nullopt;
}

std::optional<std::filesystem::path> HostPaths::LookUpEntry(const std::filesystem::path& folder,
                                                            const std::string& part) const {
  std::error_code ec;
  std::filesystem::path exact = folder / part;
  // A link counts as an entry even when it leads nowhere: it is refused, not passed by.
  if (std::filesystem::exists(std::filesystem::symlink_status(exact, ec))) return exact;
  const std::string want = FoldAsciiCase(part);
  auto cached = listings_.find(folder.lexically_normal().string());
  bool fresh = cached == listings_.end();
  const Listing* l = fresh ? &List(folder) : &cached->second;
  for (;;) {
    auto hit = l->byFolded.find(want);
    if (hit != l->byFolded.end()) {
      std::filesystem::path p = folder / hit->second;
      if (std::filesystem::exists(std::filesystem::symlink_status(p, ec))) return p;
    } else if (!fresh && l->settled) {
      auto now = std::filesystem::last_write_time(folder, ec);
      if (!ec && now == l->folderTime) return std::nullopt;  // unchanged since listed
    }
    if (fresh) return std::nullopt;
    l = &List(folder);
    fresh = true;
  }
}

}  // namespace m32vn
