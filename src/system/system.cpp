/*
 * Carries out what a game asks of the desktop around it: opening documents, web pages and other
 * games, reading and writing profile values, holding a named mutex, and deleting what the game
 * wrote. Decide turns a command into a ProgramRequest or refuses it, Confirm puts that request to
 * the player, and Spawn starts it. Both removal and a program kept in atExit wait for OnShutdown,
 * so the state set before it decides what happens there. OnStart has to run first, because it
 * supplies the drive layout that Decide resolves against and the list of own files that removal
 * adds to the recorded ones.
 */
#include "system/system.h"
#include "machine/start_options.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "base/cp932.h"
#include "formats/file_layer.h"
#include "formats/startup.h"
#include "machine/engine.h"
#include "platform/atomic_file.h"

extern char** environ;

namespace m32vn {
namespace {

std::string Fold(std::string_view s) { return FoldAsciiCase(s); }

// Folds s but not prefix, so the prefix must be passed in lower case.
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
      // The second byte of a CP932 character can equal the code of a backslash. Copying the pair
      // whole keeps it from being taken for an escape.
      if (IsLeadByte(b) && i + 1 < s.size()) {
        arg.append(s.substr(i, 2));
        ++i;
        continue;
      }
      // A backslash before anything but a quote is an ordinary character, so "a b" c\d splits into
      // a b and c\d.
      if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"') {
        arg.push_back('"');
        ++i;
        continue;
      }
      if (s[i] == '"') {
        quoted = !quoted;
        continue;
      }
      if (!quoted && (s[i] == ' ' || s[i] == '\t')) break;
      arg.push_back(s[i]);
    }
    // Pushed even when empty, so a bare pair of quotes counts as an argument. A quote left open
    // runs to the end of the line.
    out.push_back(arg);
  }
  return out;
}

// A web address the desktop may open: http or https, and nothing a program could take
// for an option or a second argument.
bool IsWebAddress(std::string_view s) {
  if (!StartsWithNoCase(s, "http://") && !StartsWithNoCase(s, "https://")) return false;
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7F.
  return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

// Returns the MIME type, or nothing when the file is not to be opened. The judgement rests on at
// most the first 4096 bytes.
std::optional<std::string> DocumentType(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  // A file shorter than the buffer sets failbit as well as eofbit, so testing fail() here would
  // refuse small documents. Only badbit counts as a read error.
  if (in.bad()) return std::nullopt;
  std::string ext = Fold(file.extension().string());
  auto is = [&](std::initializer_list<const char*> exts) {
    return std::any_of(exts.begin(), exts.end(), [&](const char* x) { return ext == x; });
  };
  // The content decides the type, and the name must say the same: the desktop's opener
  // chooses its program by the name, so a program named like a picture opens nothing.
  struct Magic {
    const char* bytes;
    size_t size;
    const char* type;
    std::initializer_list<const char*> exts;
  };
  static const Magic kMagic[] = {
      {"%PDF-", 5, "application/pdf", {".pdf"}},
      {"\x89PNG\r\n\x1A\n", 8, "image/png", {".png"}},
      {"\xFF\xD8\xFF", 3, "image/jpeg", {".jpg", ".jpeg"}},
      {"GIF87a", 6, "image/gif", {".gif"}},
      {"GIF89a", 6, "image/gif", {".gif"}},
      {"BM", 2, "image/bmp", {".bmp"}},
  };
  // The first signature that matches settles the matter. PNG bytes in a file named a.txt yield
  // nothing instead of falling through to the text checks.
  for (const Magic& m : kMagic)
    if (head.size() >= m.size && head.compare(0, m.size, m.bytes, m.size) == 0)
      return is(m.exts) ? std::optional<std::string>(m.type) : std::nullopt;
  // Text: no bytes of a binary file, no interpreter line, no desktop entry.
  for (char c : head) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and Japanese
    // text would fail the test below.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1A) return std::nullopt;
  }
  // A UTF-8 byte order mark is taken off first, or it would hide a "#!" or an HTML tag from the
  // checks that look at the start.
  std::string body = head.starts_with("\xEF\xBB\xBF") ? head.substr(3) : head;
  if (body.starts_with("#!") || Fold(head).find("[desktop entry]") != std::string::npos) return std::nullopt;
  // Leading blanks are skipped, so "\n <HTML>" is still recognised. For text that is all blanks
  // the start becomes body.size(), which gives an empty string, whereas npos would make substr
  // throw.
  const std::string folded = Fold(body.substr(
      body.find_first_not_of(" \t\r\n") == std::string::npos ? body.size() : body.find_first_not_of(" \t\r\n")));
  if (folded.starts_with("<!doctype html") || folded.starts_with("<html"))
    return is({".htm", ".html"}) ? std::optional<std::string>("text/html") : std::nullopt;
  // Text under any other extension gets no type, which keeps scripts without an interpreter line
  // from opening.
  if (is({".txt", ".text", ".log", ".me", ".1st"})) return "text/plain";
  return std::nullopt;
}

namespace {

bool IsProgramName(std::string_view name) {
  for (const char* ext : {".exe", ".com", ".bat", ".cmd", ".pif", ".scr", ".lnk"})
    if (name.size() >= 4 && Fold(name.substr(name.size() - 4)) == ext) return true;
  return false;
}

}  // namespace

// ---- win.ini ---------------------------------------------------------------------

ProfileFile::ProfileFile(std::filesystem::path file) : file_(std::move(file)) {
  // A file that cannot be opened leaves the profile empty. Lines without '=', and entries before
  // the first section, are not kept, so the next Persist writes the file without them.
  std::ifstream in(file_, std::ios::binary);
  std::string line, section;
  while (std::getline(in, line)) {
    // The stream is binary, so the carriage return of a CRLF line is still there.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      sections_[Fold(section)].first = section;
    } else if (auto eq = line.find('='); eq != std::string::npos && !section.empty()) {
      const std::string key = line.substr(0, eq);
      // The folded key finds the entry while the pair keeps the original spelling for writing
      // back. The first '=' splits, so a=b=c stores b=c under a, and a repeated key takes the last
      // value.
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
  // Kept for undoing the change, so that after a failed write the values in memory still match
  // those before the call.
  auto saved = sections_;
  auto& s = sections_[Fold(section)];
  // An existing section keeps its spelling, while a key takes the spelling of the latest write.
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
  // A profile without a file name lives in memory, and its writes count as successful.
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
  // Decide starts other games through this path. If the link cannot be read the path is empty, and
  // Decide then refuses them.
  enginePath = std::filesystem::read_symlink("/proc/self/exe", ec);
}

void SystemServices::OnStart(const StartOptions& o) {
  if (!o.registryFile.empty()) registry = Registry(o.registryFile);
  drives.gameFolder = o.gameFolder;
  drives.writableRoot = o.writableRoot;
  keepWritableRoot = o.writableRootNamedByPlayer;
  if (!o.registryFile.empty()) profile = ProfileFile(ProfilePath(o));
  // What self-removal takes besides what the game wrote.
  ownFiles.clear();
  for (const std::filesystem::path& f : {o.registryFile, ProfilePath(o), o.settingsFile})
    if (!f.empty()) ownFiles.push_back(f);
  for (const std::filesystem::path& f : o.engineFiles) ownFiles.push_back(f);
}

void SystemServices::OnReset(ResetStep step) {
  if (step == ResetStep::ShowHiddenCursor && cursorHidden) {
    cursorHidden = false;
    engine().platform().ShowCursor(true);
  }
}

void SystemServices::OnShutdown(ShutdownStep step) {
  // The mutex goes with the timer, its lock file with it.
  if (step == ShutdownStep::Timer) heldLock->Release();
  if (step != ShutdownStep::InputHooks) return;
  if (removalPending) {
    // Removal finishes before the waiting program starts, so that program does not have files
    // deleted under it while it runs.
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
  // A command that is not valid CP932 is refused outright.
  if (auto u = Cp932ToUtf8Strict(command)) utf8 = *u;
  else return std::nullopt;
  while (!utf8.empty() && utf8.front() == ' ') utf8.erase(0, 1);
  while (!utf8.empty() && utf8.back() == ' ') utf8.pop_back();
  ProgramRequest r;
  if (IsWebAddress(utf8)) {
    r.argv = {opener, std::string(utf8)};
    r.whatUtf8 = utf8 + " (web page)";
    return r;
  }
  // Splits the original CP932 bytes, not the UTF-8 copy, because the splitter steps over
  // characters by their CP932 lead bytes.
  std::vector<std::string> args = SplitCommandLine(command);
  if (args.empty()) return std::nullopt;
  // Works on a copy, so the folder given with this command does not change the current folder of
  // later ones.
  DriveLayout at = drives;
  if (!folder.empty()) {
    auto f = drives.Resolve(folder);
    if (!f) return std::nullopt;
    at.currentCp932 = drives.WindowsName(*f);
  }
  auto place = at.Resolve(args[0]);
  // A bare root names no file, and the steps below need a last path component to judge.
  if (!place || place->IsRoot()) return std::nullopt;
  auto host = at.Find(engine().files().paths(), *place);
  std::error_code ec;
  if (!host || !std::filesystem::is_regular_file(*host, ec)) return std::nullopt;
  // Set before the two cases part, so a game and a document's opener both start in the file's own
  // folder.
  r.folder = host->parent_path();
  if (Fold(place->partsCp932.back()).ends_with(".exe")) {
    // Only a game of this engine runs, and through this program.
    std::string why;
    auto where = LocateGame(*host, why);
    if (!where || !where->loneScript.empty() || !ReadGameConfiguration(*where, why) || enginePath.empty())
      return std::nullopt;
    // Arguments after the game's name are dropped: game.exe /x starts the engine with the path of
    // game.exe alone.
    r.argv = std::vector<std::string>{enginePath.string(), host->string()};
    r.whatUtf8 = host->string();
    return r;
  }
  // A document of the game opens with the desktop's opener, when its content is one;
  // programs, scripts and desktop entries never run, and arguments are not passed to a
  // document.
  if (IsProgramName(place->partsCp932.back()) || args.size() > 1) return std::nullopt;
  auto type = DocumentType(*host);
  if (!type) return std::nullopt;
  r.argv = std::vector<std::string>{opener, host->string()};
  r.whatUtf8 = host->string() + " (" + *type + ")";
  return r;
}

bool SystemServices::Confirm(const ProgramRequest& r) {
  if (!r.confirm) return true;
  // Starts as No, so a modal run that ends without an answer counts as a refusal.
  BoxResult answer = BoxResult::No;
  Engine& e = engine();
  e.RunModal([&] {
    answer = e.platform().ShowMessageBox({e.config()[kCfgCaption],
                                          Sjis("次のものを開きます。よろしいですか?\n") + Utf8ToCp932(r.whatUtf8),
                                          BoxButtons::YesNo, false});
  });
  return answer == BoxResult::Yes;
}

bool SystemServices::Spawn(const ProgramRequest& r) {
  if (r.argv.empty()) return false;
  std::vector<char*> argv;
  // The pointers borrow the strings of r, which must stay unchanged until the spawn call returns.
  for (const std::string& a : r.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the folder of the child alone; the engine's own working folder stays as it is.
  if (!r.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, r.folder.c_str());
  pid_t pid = 0;
  // The program is looked up through PATH and no shell is involved, so blanks or quotes in a path
  // reach it unchanged.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // True means the process was started. Its exit is not waited for.
  return rc == 0;
}

// ---- self-removal ------------------------------------------------------------------

namespace {

// Whether p lies in folder (or is it).
bool Within(const std::filesystem::path& p, const std::filesystem::path& folder) {
  // Compares the paths as text without touching the disk, so callers resolve links first. Against
  // /g, /g/save/a gives save/a and lies within, /g itself gives "." and counts too, while /h gives
  // ../h and does not.
  auto rel = p.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// RequestRemoval counts from this list and RemoveWhatTheGameWrote deletes from it. Each call
// builds it afresh.
std::vector<std::filesystem::path> SystemServices::WhatTheGameWrote() {
  FileLayer& files = engine().files();
  std::error_code ec;
  const std::filesystem::path game = std::filesystem::weakly_canonical(
      files.paths().root().empty() ? std::filesystem::path(".") : files.paths().root(), ec);
  std::vector<std::filesystem::path> out;
  auto add = [&](const std::filesystem::path& p) {
    std::error_code sec;
    // Looks at the entry itself, so a link whose target is gone is still listed.
    if (!std::filesystem::exists(std::filesystem::symlink_status(p, sec))) return;
    // Nothing of the game folder, whatever a record says.
    const std::filesystem::path parent = std::filesystem::weakly_canonical(p.parent_path(), sec);
    if (!game.empty() && Within(parent / p.filename(), game)) return;
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  };
  // Files first, then the folders that held them. A recorded path counts only inside
  // the writable root, where its folder is no link.
  for (const auto& p : files.overlay.Written()) {
    std::error_code sec;
    const auto parent = std::filesystem::weakly_canonical(p.parent_path(), sec);
    const auto root = std::filesystem::weakly_canonical(files.overlay.root(), sec);
    if (files.overlay.InRoot(p) && !sec && (parent == root || Within(parent, root))) add(p);
  }
  for (const auto& f : ownFiles) add(f);
  for (const auto& r : files.overlay.Records()) add(r);
  // Folders must come last, since removal skips a folder that still has files in it. A link to a
  // folder sorts with the files.
  std::stable_partition(out.begin(), out.end(), [](const std::filesystem::path& p) {
    std::error_code sec;
    return !std::filesystem::is_directory(std::filesystem::symlink_status(p, sec));
  });
  return out;
}

// Asks and sets a flag, but deletes nothing. The list is built again at shutdown, so files written
// after the answer are taken as well.
bool SystemServices::RequestRemoval() {
  Engine& e = engine();
  const auto what = WhatTheGameWrote();
  size_t count = 0;
  for (const auto& p : what) {
    std::error_code ec;
    // Folders are left out of the number shown: three files and one folder read as 3.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(p, ec))) ++count;
  }
  const std::filesystem::path root = e.files().writableRoot;
  std::string where = root.empty() ? std::string() : "\n" + Utf8ToCp932(root.string());
  BoxResult answer = BoxResult::No;
  e.RunModal([&] {
    answer = e.platform().ShowMessageBox(
        {e.config()[kCfgCaption],
         Sjis("このゲームが書き込んだもの(セーブ・設定・レジストリ)を削除します。よろしいですか?\n") +
             Sjis("(ファイル " + std::to_string(count) + " 個)") + where,
         BoxButtons::YesNo, false});
  });
  // A No also withdraws an earlier Yes.
  removalPending = answer == BoxResult::Yes;
  return removalPending;
}

// The result reports errors from the listed entries. A folder skipped because it holds something
// is no failure, and neither is trouble in the later cleanup of the engine's folders.
bool SystemServices::RemoveWhatTheGameWrote() {
  bool ok = true;
  for (const auto& p : WhatTheGameWrote()) {
    std::error_code ec;
    // Taken without following links, so a link to a folder is not held back by what that folder
    // contains. If is_empty fails it returns false, and the folder stays.
    const auto st = std::filesystem::symlink_status(p, ec);
    // A folder goes only when empty: what the player put there stays.
    if (std::filesystem::is_directory(st) && !std::filesystem::is_empty(p, ec)) continue;
    std::filesystem::remove(p, ec);  // a link itself, never what it leads to
    ok = ok && !ec;
  }
  // The engine's own folders (the data folder, the registry's) go when emptied; a
  // folder the player named stays.
  const std::filesystem::path root = engine().files().writableRoot;
  std::vector<std::filesystem::path> folders;
  if (!root.empty()) folders.push_back(root);
  // The same folder may come up several times. Once it is gone, the directory test below skips it.
  for (const auto& f : ownFiles) folders.push_back(f.parent_path());
  for (const auto& folder : folders) {
    std::error_code ec;
    // Both sides go through CleanPath, so that a different spelling of the player's folder can
    // still match.
    if (keepWritableRoot && CleanPath(folder) == CleanPath(root)) continue;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec)) &&
        std::filesystem::is_empty(folder, ec))
      std::filesystem::remove(folder, ec);
  }
  // The path lookup must forget what it knew about files that have just been deleted.
  engine().files().paths().InvalidateAll();
  return ok;
}

// ---- mutexes -----------------------------------------------------------------------

int32_t SystemServices::ExistMutex(std::string_view name) {
  if (name.empty()) return 0;
  // Returns 1 when another holder has the name. Every other result, including a failed probe,
  // reads as 0.
  switch (InstanceLock::Probe(name, mutexFolder)) {
    case InstanceLock::Result::HeldElsewhere: return 1;
    default: return 0;
  }
}

int32_t SystemServices::OwnMutex(std::string_view name) {
  // The previous mutex goes before the new one is tried, so an empty name simply gives it up, and
  // a failed attempt does not bring it back.
  heldLock->Release();
  // OnShutdown releases through this pointer, so it has to point to the lock that is about to be
  // acquired.
  heldLock = &ownLock;
  if (name.empty()) return 0;
  switch (ownLock.Acquire(name, mutexFolder)) {
    case InstanceLock::Result::HeldElsewhere: return 1;
    default: return 0;
  }
}

}  // namespace m32vn
