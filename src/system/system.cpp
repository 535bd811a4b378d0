#include "system/system.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "formats/file_layer.h"
#include "machine/engine.h"
#include "platform/atomic_file.h"
#include "formats/startup.h"
#include "base/cp932.h"

extern char** environ;

namespace m32vn {
namespace {

std::string Fold(std::string_view s) { return FoldAsciiCase(s); }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Fold(s.substr(0, prefix.size())) == prefix;
}

// A command line split as Windows programs split theirs: blanks separate, double quotes
// group, a backslash before a quote escapes it.
std::vector<std::string> SplitCommandLine(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < s.size(); ++i) {
      const auto b = static_cast<uint8_t>(s[i]);
      if (IsLeadByte(b) && i + 1 < s.size()) { arg.append(s.substr(i, 2)); ++i; continue; }
      if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"') { arg.push_back('"'); ++i; continue; }
      if (s[i] == '"') { quoted = !quoted; continue; }
      if (!quoted && (s[i] == ' ' || s[i] == '\t')) break;
      arg.push_back(s[i]);
    }
    out.push_back(arg);
  }
  return out;
}

// A web address the desktop may open: a known scheme and nothing a program could take
// for an option or a second argument.
bool IsWebAddress(std::string_view s) {
  if (!StartsWithNoCase(s, "http://") && !StartsWithNoCase(s, "https://") && !StartsWithNoCase(s, "mailto:"))
    return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

bool IsProgramName(std::string_view name) {
  for (const char* ext : {".exe", ".com", ".bat", ".cmd", ".pif", ".scr", ".lnk"})
    if (name.size() >= 4 && Fold(name.substr(name.size() - 4)) == ext) return true;
  return false;
}

}  // namespace

// ---- win.ini ---------------------------------------------------------------------

ProfileFile::ProfileFile(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_, std::ios::binary);
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      sections_[Fold(section)].first = section;
    } else if (auto eq = line.find('='); eq != std::string::npos && !section.empty()) {
      const std::string key = line.substr(0, eq);
      sections_[Fold(section)].second[Fold(key)] = {key, line.substr(eq + 1)};
    }
  }
}

bool ProfileFile::Write(const std::string& section, const std::string& key, const std::string& value) {
  // Line breaks and brackets would change the file's structure.
  auto clean = [](const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; };
  if (section.empty() || !clean(section) || !clean(key) || !clean(value) || key.find('=') != std::string::npos ||
      section.find(']') != std::string::npos)
    return false;
  auto saved = sections_;
  auto& s = sections_[Fold(section)];
  if (s.first.empty()) s.first = section;
  s.second[Fold(key)] = {key, value};
  if (Persist()) return true;
  sections_ = std::move(saved);
  return false;
}

std::optional<std::string> ProfileFile::Read(const std::string& section, const std::string& key) const {
  auto s = sections_.find(Fold(section));
  if (s == sections_.end()) return std::nullopt;
  auto k = s->second.second.find(Fold(key));
  if (k == s->second.second.end()) return std::nullopt;
  return k->second.second;
}

bool ProfileFile::Persist() const {
  if (file_.empty()) return true;
  std::string out;
  for (const auto& [folded, s] : sections_) {
    out += "[" + s.first + "]\r\n";
    for (const auto& [k, kv] : s.second) out += kv.first + "=" + kv.second + "\r\n";
  }
  return WriteFileAtomically(file_, std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size())).empty();
}

// ---- the subsystem ---------------------------------------------------------------

SystemServices::SystemServices(Engine& e) : Subsystem(e) {
  std::error_code ec;
  enginePath = std::filesystem::read_symlink("/proc/self/exe", ec);
}

void SystemServices::OnReset(ResetStep step) {
  if (step == ResetStep::ShowHiddenCursor && cursorHidden) {
    cursorHidden = false;
    engine().platform().ShowCursor(true);
  }
}

void SystemServices::OnShutdown(ShutdownStep step) {
  if (step != ShutdownStep::InputHooks) return;
  if (removalPending) {
    removalPending = false;
    RemoveWhatTheGameWrote();
  }
  if (atExit) {
    Spawn(*atExit);
    atExit.reset();
  }
}

std::optional<ProgramRequest> SystemServices::Decide(std::string_view command, std::string_view folder) {
  std::string utf8;
  if (auto u = Cp932ToUtf8Strict(command)) utf8 = *u;
  else return std::nullopt;
  while (!utf8.empty() && utf8.front() == ' ') utf8.erase(0, 1);
  while (!utf8.empty() && utf8.back() == ' ') utf8.pop_back();
  ProgramRequest r;
  if (IsWebAddress(utf8)) {
    r.argv = {opener, std::string(utf8)};
    r.whatUtf8 = utf8;
    return r;
  }
  std::vector<std::string> args = SplitCommandLine(command);
  if (args.empty()) return std::nullopt;
  DriveLayout at = drives;
  if (!folder.empty()) {
    auto f = drives.Resolve(folder);
    if (!f) return std::nullopt;
    at.currentCp932 = drives.WindowsName(*f);
  }
  auto place = at.Resolve(args[0]);
  if (!place || place->IsRoot()) return std::nullopt;
  auto host = at.Find(engine().files().paths(), *place);
  std::error_code ec;
  if (!host || !std::filesystem::is_regular_file(*host, ec)) return std::nullopt;
  r.folder = host->parent_path();
  if (Fold(place->partsCp932.back()).ends_with(".exe")) {
    // Only a game of this engine runs, and through this program.
    std::string why;
    auto where = LocateGame(*host, why);
    if (!where || !where->loneScript.empty() || !ReadGameConfiguration(*where, why) || enginePath.empty())
      return std::nullopt;
    r.argv = std::vector<std::string>{enginePath.string(), host->string()};
    r.whatUtf8 = host->string();
    return r;
  }
  // A document of the game opens with the desktop's opener; other programs never run,
  // and arguments are not passed to a document.
  if (IsProgramName(place->partsCp932.back()) || args.size() > 1) return std::nullopt;
  r.argv = std::vector<std::string>{opener, host->string()};
  r.whatUtf8 = host->string();
  return r;
}

bool SystemServices::Confirm(const ProgramRequest& r) {
  if (!r.confirm) return true;
  BoxResult answer = BoxResult::No;
  Engine& e = engine();
  e.RunModal([&] {
    answer = e.platform().ShowMessageBox(
        {e.config()[kCfgCaption], Sjis("次のものを開きます。よろしいですか?\n") + Utf8ToCp932(r.whatUtf8),
         BoxButtons::YesNo, false});
  });
  return answer == BoxResult::Yes;
}

bool SystemServices::Spawn(const ProgramRequest& r) {
  if (r.argv.empty()) return false;
  std::vector<char*> argv;
  for (const std::string& a : r.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!r.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, r.folder.c_str());
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}

// ---- self-removal ------------------------------------------------------------------

bool SystemServices::RequestRemoval() {
  Engine& e = engine();
  const std::filesystem::path root = engine().files().writableRoot;
  std::string what = root.empty() ? std::string() : root.string();
  for (const auto& f : ownFiles) what += (what.empty() ? "" : "\n") + f.string();
  BoxResult answer = BoxResult::No;
  e.RunModal([&] {
    answer = e.platform().ShowMessageBox(
        {e.config()[kCfgCaption],
         Sjis("このゲームが書き込んだもの(セーブ・設定・レジストリ)を削除します。よろしいですか?\n") +
             Utf8ToCp932(what),
         BoxButtons::YesNo, false});
  });
  removalPending = answer == BoxResult::Yes;
  return removalPending;
}

bool SystemServices::RemoveWhatTheGameWrote() {
  std::error_code ec;
  bool ok = true;
  const std::filesystem::path game = std::filesystem::weakly_canonical(engine().files().paths().root(), ec);
  const std::filesystem::path rootGiven = engine().files().writableRoot;
  if (!rootGiven.empty()) {
    const std::filesystem::path root = std::filesystem::weakly_canonical(rootGiven, ec);
    auto within = [](const std::filesystem::path& inner, const std::filesystem::path& outer) {
      auto rel = inner.lexically_relative(outer);
      return !rel.empty() && *rel.begin() != "..";
    };
    // Never the game folder, a folder holding it, or one of its folders.
    const bool touchesGame = game.empty() || within(root, game) || within(game, root) || root == root.root_path();
    if (!touchesGame) {
      std::filesystem::remove_all(root, ec);  // links inside are removed, never followed
      ok = ok && !ec;
    }
  }
  for (const auto& f : ownFiles) {
    if (!game.empty()) {
      auto rel = std::filesystem::weakly_canonical(f, ec).lexically_relative(game);
      if (!rel.empty() && *rel.begin() != "..") continue;
    }
    std::filesystem::remove(f, ec);
    ok = ok && !ec;
  }
  engine().files().paths().InvalidateAll();
  return ok;
}

// ---- mutexes -----------------------------------------------------------------------

int32_t SystemServices::ExistMutex(std::string_view name) {
  if (name.empty()) return 0;
  InstanceLock probe;
  switch (probe.Acquire(name, mutexFolder)) {
    case InstanceLock::Result::HeldElsewhere: return 1;
    default: return 0;
  }
}

int32_t SystemServices::OwnMutex(std::string_view name) {
  heldLock->Release();
  heldLock = &ownLock;
  if (name.empty()) return 0;
  switch (ownLock.Acquire(name, mutexFolder)) {
    case InstanceLock::Result::HeldElsewhere: return 1;
    default: return 0;
  }
}

}  // namespace m32vn
