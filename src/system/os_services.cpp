// The operating-system services a disc install needs: the registry, folders and files on
// the game's drives, free space and drive types, win.ini, shortcuts, the program manager,
// starting programs and the self-removal. Every one acts inside the game's own world.
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>

#include "archive/file_library.h"
#include "base/cp932.h"
#include "formats/file_layer.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/text_expand.h"
#include "platform/atomic_file.h"
#include "system/system.h"

namespace m32vn {

namespace {

// Reads the next string operand and expands it, within the file-name length limit. Each call
// consumes an operand, so handlers have to call it, ReadValue and ReadVarIndex in the order their
// row in kRows lists the operands.
std::string Text(Machine& m) { return ExpandText(m, m.ReadString(), false, kFileNameBytes); }

// The registry location, or nullopt for one without a root digit or with an unknown root.
std::optional<RegLocation> Location(const std::string& path) {
  // The result feeds every registry handler. They use root with key and value for a value, or root
  // with rest when the whole path may itself be a key. Roots 0 to 6 pass; a path starting with 7
  // comes back as nullopt, like one that cannot be split.
  auto loc = SplitRegPath(path);
  if (!loc || loc->root > 6) return std::nullopt;
  return loc;
}

// One step of a registry operation under the failure rule.
template <class Op>
Flow RegStep(Engine& e, const char* failUtf8, Op op) {
  return StopsOnFailure(e, failUtf8, op);
}

// Shared tail of the three write handlers, which differ only in how they build the bytes and the
// type. The key is created first because Set needs somewhere to put the value, and each step has
// its own message.
Flow RegWrite(Engine& e, const std::string& path, Registry::Value v) {
  auto loc = Location(path);
  Registry& reg = System(e).registry;
  // The test of loc sits inside the step, so a malformed path is reported as a failure to create
  // the key. The next step dereferences loc without a test and depends on this one having
  // succeeded.
  if (RegStep(e, "RegCreateKeyExができません", [&] { return loc && reg.CreateKey(loc->root, loc->key); }) ==
      Flow::kStopped)
    return Flow::kStopped;
  return RegStep(e, "RegSetValueExができません", [&] { return reg.Set(loc->root, loc->key, loc->value, v); });
}

// Takes the value straight from the variable array: count cells of 4 bytes each, so a count of 3
// stores 12 bytes.
Flow RegWriteBin(Engine& e) {
  Machine& m = e.m;
  const int32_t first = m.ReadVarIndex();
  const int32_t count = m.ReadValue();
  const std::string path = Text(m);
  // A negative count is raised to 0 before the range is looked up, so it asks for no cells instead
  // of a huge unsigned length. A range that CellBytes turns down ends in RefuseCells before the
  // registry is touched.
  auto cells = CellBytes(m.vars, first, std::max(count, 0));
  if (!cells) return RefuseCells(e, "_reg_write_bin", first);
  return RegWrite(e, path, {Registry::kBinary, std::vector<uint8_t>(cells->begin(), cells->end())});
}

// Stores the 32-bit value as its 4 bytes in memory order, the same form RegRead copies back into a
// cell, so a number written here reads back unchanged.
Flow RegWriteNum(Engine& e) {
  Machine& m = e.m;
  const std::string path = Text(m);
  const int32_t value = m.ReadValue();
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return RegWrite(e, path, {Registry::kNumber, bytes});
}

// Unlike the path, the text is expanded without the file-name limit, since it is data and may be
// longer than a path.
Flow RegWriteStr(Engine& e) {
  Machine& m = e.m;
  const std::string path = Text(m);
  const std::string text = ExpandText(m, m.ReadString());
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // The terminating NUL is part of the stored value: "abc" takes 4 bytes. RegRead copies bytes as
  // stored, so a script reading the value back gets a terminated string.
  bytes.push_back(0);
  return RegWrite(e, path, {Registry::kString, bytes});
}

// Works in three stages: the key must exist, the value must exist, and only then are the
// destination cells looked up. A missing key and a missing value therefore give different
// messages, and neither changes a cell.
Flow RegRead(Engine& e) {
  Machine& m = e.m;
  const int32_t first = m.ReadVarIndex();
  auto loc = Location(Text(m));
  Registry& reg = System(e).registry;
  if (RegStep(e, "RegOpenKeyExができません", [&] { return loc && reg.KeyExists(loc->root, loc->key); }) ==
      Flow::kStopped)
    return Flow::kStopped;
  // Declared outside the step because the lambda assigns it on each run. The copy further down
  // reads it only after a run that found the value.
  std::optional<Registry::Value> v;
  if (RegStep(e, "RegQueryValueExができません",
              [&] { return (v = reg.Get(loc->root, loc->key, loc->value)).has_value(); }) == Flow::kStopped)
    return Flow::kStopped;
  // No count is passed, so the range runs from first to the end of the array. A value shorter than
  // that leaves the bytes after it as they were: a 4-byte number changes one cell, and a 6-byte
  // string changes one cell and half of the next.
  auto cells = CellBytes(m.vars, first);
  if (!cells) return RefuseCells(e, "_reg_read", first);
  // A value larger than the cells that follow is cut at the end of the array.
  std::copy_n(v->bytes.begin(), std::min(v->bytes.size(), cells->size()), cells->begin());
  return Flow::kContinue;
}

// A query, so nothing here goes through the failure rule: a malformed path simply gives 0.
Flow RegExist(Engine& e) {
  Machine& m = e.m;
  const int32_t res = m.ReadVarIndex();
  auto loc = Location(Text(m));
  const Registry& reg = System(e).registry;
  // The same path can be read two ways. With "2:\A\B" the first test asks for a key A\B, the
  // second for a value B inside the key A. Either one is enough.
  const bool found = loc && (reg.KeyExists(loc->root, loc->rest) ||
                             (reg.KeyExists(loc->root, loc->key) && reg.Get(loc->root, loc->key, loc->value)));
  m.vars.Set(res, found ? 1 : 0);
  return Flow::kContinue;
}

// Deletes a key when the whole path names one, and otherwise the value named by the last part. A
// key therefore wins over a value of the same name.
Flow RegDelete(Engine& e) {
  Machine& m = e.m;
  auto loc = Location(Text(m));
  Registry& reg = System(e).registry;
  // An empty rest means the path names only a root. It is kept out of this branch so that a root
  // is never passed to DeleteKey; such a path goes on to the value branch.
  if (loc && !loc->rest.empty() && reg.KeyExists(loc->root, loc->rest))
    return RegStep(e, "RegDeleteKeyができません", [&] { return reg.DeleteKey(loc->root, loc->rest); });
  // Reached when the path is no key. This step also catches a malformed path, which is why the
  // last step can use loc without testing it.
  if (RegStep(e, "RegOpenKeyExができません", [&] { return loc && reg.KeyExists(loc->root, loc->key); }) ==
      Flow::kStopped)
    return Flow::kStopped;
  return RegStep(e, "RegDeleteValueができません", [&] { return reg.DeleteValue(loc->root, loc->key, loc->value); });
}

// ---- programs ---------------------------------------------------------------------

Flow CreateProcess(Engine& e) {
  // Decide turns the command into a request or refuses it, Confirm asks the player, and Spawn
  // starts it. Decide and Confirm run once, outside the failure step, so another attempt repeats
  // only the start and does not ask the player again.
  Machine& m = e.m;
  const std::string command = Text(m);
  const std::string folder = Text(m);
  e.NoteFileName(FileRow::kCreateProcessCommand, command);
  e.NoteFileName(FileRow::kCreateProcessFolder, folder);
  SystemServices& sys = System(e);
  auto request = sys.Decide(command, folder);
  // The player saying no is no failure of the game: it goes on as if the program ran.
  if (request && !sys.Confirm(*request)) return Flow::kContinue;
  // Script strings are code page 932 while messages are UTF-8, hence the conversions. The text is
  // kept in a local because only its c_str() is handed over, and it has to live until the call
  // returns.
  const std::string fail = Cp932ToUtf8(command) + " の起動に失敗しました dir:" + Cp932ToUtf8(folder);
  // A refused command is an empty request and fails here, with the same message as a program that
  // would not start.
  return StopsOnFailure(e, fail.c_str(), [&] { return request && SystemServices::Spawn(*request); });
}

// The quiet counterpart of CreateProcess: a refused file, a no from the player and a failed start
// all let the script go on without a message.
Flow ShellExecute(Engine& e) {
  Machine& m = e.m;
  const std::string verb = Text(m);
  const std::string file = Text(m);
  // The show mode is not used, but it has to be read, or the next instruction would be decoded
  // from the wrong place.
  m.ReadValue();
  SystemServices& sys = System(e);
  // Folding makes "Open" and "OPEN" count as "open". An empty verb counts as open too, and any
  // other verb ends the call before Decide is asked.
  const std::string v = FoldAsciiCase(verb);
  if (v != "open" && !v.empty()) return Flow::kContinue;
  if (auto request = sys.Decide(file, ""); request && sys.Confirm(*request)) SystemServices::Spawn(*request);
  return Flow::kContinue;
}

// Only files the request; the script goes on with its next instruction.
Flow UninstallSelf(Engine& e) {
  System(e).RequestRemoval();
  return Flow::kContinue;
}

// ---- folders and files ------------------------------------------------------------

void StoreCut(Engine& e, int32_t n, int32_t p, int32_t size, std::string text) {
  // The size counts the terminating NUL, so at most size - 1 bytes of text are kept. "C:\WINDOWS"
  // has 10 bytes: with size 11 it is stored whole, with size 5 it becomes "C:\W". A size of 0 or
  // less leaves the destination untouched, which also keeps the unsigned casts below from seeing a
  // negative number.
  if (size <= 0) return;
  if (text.size() >= static_cast<size_t>(size)) text.resize(static_cast<size_t>(size) - 1);
  StoreString(e, n, p, text);
}

// The folder is a template argument so that each folder gives a plain function that fits a row of
// kRows.
template <const char* kFolder>
Flow GetFixedDir(Engine& e) {
  Machine& m = e.m;
  // The declarators of one declaration are evaluated left to right, so the operands are taken in
  // the order n, p, size. Written as arguments of a single call, their order would be unspecified.
  const int32_t n = m.ReadValue(), p = m.ReadValue(), size = m.ReadValue();
  StoreCut(e, n, p, size, kFolder);
  return Flow::kContinue;
}
// These are named arrays because a string literal cannot be a template argument. SpecialFolder
// returns the same two constants, so both ways of asking for a folder agree.
constexpr char kWindowsDir[] = "C:\\WINDOWS";
constexpr char kSystemDir[] = "C:\\WINDOWS\\SYSTEM";

// Removes at most one backslash: "C:\" becomes "C:", and "C:\SAVE" stays as it is.
std::string WithoutTrailingBackslash(std::string s) {
  if (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

Flow GetCurrentDir(Engine& e) {
  Machine& m = e.m;
  const int32_t n = m.ReadValue(), p = m.ReadValue(), size = m.ReadValue();
  StoreCut(e, n, p, size, WithoutTrailingBackslash(System(e).drives.currentCp932));
  return Flow::kContinue;
}

// There is no size operand here, so the text goes to StoreString directly and not through
// StoreCut.
Flow GetProgramDir(Engine& e) {
  Machine& m = e.m;
  const int32_t n = m.ReadValue(), p = m.ReadValue();
  StoreString(e, n, p, "C:");  // the program folder is C:'s root
  return Flow::kContinue;
}

// Takes the optional result of a lookup as it is: nothing found is no folder. The error_code
// overload makes an unreadable entry count as no folder instead of throwing.
bool IsDir(const std::optional<std::filesystem::path>& p) {
  std::error_code ec;
  return p && std::filesystem::is_directory(*p, ec);
}

// Relative names in later instructions are taken from the folder set here, because
// DriveLayout::Resolve reads both the current drive and the current folder from currentCp932.
Flow SetCurrentDir(Engine& e) {
  Machine& m = e.m;
  const std::string folder = Text(m);
  SystemServices& sys = System(e);
  const std::string fail = Cp932ToUtf8(folder) + " へ Current Directory の移動ができません";
  return StopsOnFailure(e, fail.c_str(), [&] {
    auto place = sys.drives.Resolve(folder);
    // The folder may be in either layer, so one that the game shipped and never wrote to is
    // accepted. On failure the current folder stays what it was.
    if (!place || !IsDir(sys.drives.Find(e.files().paths(), *place))) return false;
    // Stores the resolved form and not the script's text. From "C:\", the name "save\..\save" is
    // stored as "C:\save". Resolve relies on this shape: a drive letter, a colon, then the path
    // from the root.
    sys.drives.currentCp932 = sys.drives.WindowsName(*place);
    return true;
  });
}

// A new folder in the written layer.
bool MakeFolder(Engine& e, const DrivePlace& place) {
  // ForWrite makes missing parent folders on the way and gives nullopt for a root or a read-only
  // drive. Parents it has made remain even if the last step fails.
  auto host = System(e).drives.ForWrite(e.files().paths(), place);
  std::error_code ec;
  // create_directory returns false for a folder that is already there, so an existing one is a
  // failure here. Callers that accept an existing folder have to look for it first, as
  // ProgramManager does.
  if (!host || !std::filesystem::create_directory(*host, ec)) return false;
  // The parent's remembered listing is dropped after the change, so that the next lookup sees the
  // new folder.
  e.files().paths().Invalidate(host->parent_path());
  e.files().overlay.NoteWritten(*host);
  return true;
}

Flow CreateDir(Engine& e) {
  Machine& m = e.m;
  const std::string folder = Text(m);
  SystemServices& sys = System(e);
  const std::string fail = Cp932ToUtf8(folder) + " directory を作成できません";
  return StopsOnFailure(e, fail.c_str(), [&] {
    auto place = sys.drives.Resolve(folder);
    // Find looks through both layers, while MakeFolder creates only in the written one. Without
    // this test, creating a folder that exists only in the game folder would succeed and lay an
    // empty one over it.
    return place && !sys.drives.Find(e.files().paths(), *place) && MakeFolder(e, *place);
  });
}

// Whether a place is a folder only of the written layer, empty in every layer.
bool RemovableDir(Engine& e, const DriveLayout& d, const DrivePlace& place) {
  // With a writable root over the game folder, SAVE may exist in both layers. FindAll then returns
  // two paths, the second differs from the written one, and the answer is no, because removing the
  // written folder would leave the shipped one in view.
  auto written = d.Written(e.files().paths(), place);
  if (!IsDir(written) || place.IsRoot()) return false;
  std::error_code ec;
  // An error while testing for emptiness makes is_empty return false, so a folder that cannot be
  // read is not removed.
  for (const auto& p : d.FindAll(e.files().paths(), place))
    if (p != *written || !std::filesystem::is_empty(p, ec)) return false;
  return true;
}

Flow RemoveDir(Engine& e) {
  Machine& m = e.m;
  const std::string folder = Text(m);
  // The result variable is optional. Conclude uses it to choose how the outcome is reported: 0 or
  // 1 in the variable when one is given, otherwise a message on failure.
  const ResultVar rv = ReadResultVar(m);
  SystemServices& sys = System(e);
  const std::string fail = Cp932ToUtf8(folder) + " directory を削除できません";
  return Conclude(e, rv, fail.c_str(), [&](bool) {
    auto place = sys.drives.Resolve(folder);
    if (!place || !RemovableDir(e, sys.drives, *place)) return false;
    // The path is looked up in the written layer again because RemovableDir returns only yes or
    // no. The cache and the overlay's records are updated only once the removal has succeeded.
    auto host = sys.drives.Written(e.files().paths(), *place);
    std::error_code ec;
    if (!std::filesystem::remove(*host, ec)) return false;
    e.files().paths().Invalidate(host->parent_path());
    e.files().overlay.NoteRemoved(*host);
    return true;
  });
}

// Tells ExistPath whether to list a folder or look up a single name.
bool HasWildCard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// A name without wild cards is a single lookup. A pattern is split into its parent folder and last
// part, and the parent is listed in each layer until something matches. A refused path gives 0
// without a message.
Flow ExistPath(Engine& e) {
  Machine& m = e.m;
  const int32_t res = m.ReadVarIndex();
  const std::string pattern = Text(m);
  SystemServices& sys = System(e);
  const HostPaths& paths = e.files().paths();
  bool found = false;
  if (auto place = sys.drives.Resolve(pattern, true)) {
    // The root test has to come first: a root has no parts, and back() on an empty vector is
    // undefined.
    if (!place->IsRoot() && HasWildCard(place->partsCp932.back())) {
      DrivePlace parent = *place;
      // Both spellings of the path lose their last part together. FindAll walks the UTF-8 one,
      // while the pattern is matched in code page 932.
      parent.partsCp932.pop_back();
      parent.partsUtf8.pop_back();
      std::error_code ec;
      for (const auto& dir : sys.drives.FindAll(paths, parent)) {
        // Construction and increment both take ec, so a folder that cannot be listed ends the loop
        // and counts as no match. The test of found stops the listing at the first hit and skips
        // the next layer's entries.
        for (auto it = std::filesystem::directory_iterator(dir, ec);
             !found && !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
          // Host names are UTF-8 and the pattern is code page 932, so the name is converted before
          // matching. A match still counts only if the entry is confined to the game's folders and
          // not hidden from it.
          const std::string name = Utf8ToCp932(it->path().filename().string());
          found = MatchesPattern(place->partsCp932.back(), name) && paths.Confined(it->path()) &&
                  !e.files().Hidden(it->path());
        }
      }
    } else {
      auto host = sys.drives.Find(paths, *place);
      // Hidden is applied here as well, so a hidden file is not found by its exact name either.
      found = host && !e.files().Hidden(*host);
    }
  }
  m.vars.Set(res, found ? 1 : 0);
  return Flow::kContinue;
}

// A file of the written layer that scripts may change (not the engine's own).
std::optional<std::filesystem::path> WritableTarget(Engine& e, const std::string& name) {
  // Common gate for CopyFile and WriteShortcut. The file need not exist yet, but ForWrite may
  // already have made its parent folders by the time a reserved name or an existing folder is
  // refused.
  SystemServices& sys = System(e);
  auto place = sys.drives.Resolve(name);
  if (!place) return std::nullopt;
  auto host = sys.drives.ForWrite(e.files().paths(), *place);
  std::error_code ec;
  if (!host || e.files().IsReserved(*host) || std::filesystem::is_directory(*host, ec)) return std::nullopt;
  return host;
}

bool WriteWhole(Engine& e, const std::filesystem::path& host, std::string_view bytes) {
  // WriteFileAtomically returns an error text, and an empty one means success.
  const bool ok =
      WriteFileAtomically(host, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())).empty();
  // The listing is dropped whether or not the write worked, while the overlay records only a file
  // that was really written. The work is charged by size in both cases, so a copy of 1000 bytes is
  // charged as 1000.
  e.files().paths().Invalidate(host.parent_path());
  if (ok) e.files().overlay.NoteWritten(host);
  ChargeWork(e, bytes.size());
  return ok;
}

Flow CopyFile(Engine& e) {
  Machine& m = e.m;
  const std::string source = Text(m);
  const std::string destination = Text(m);
  e.NoteFileName(FileRow::kCopyFileSource, source);
  e.NoteFileName(FileRow::kCopyFileDestination, destination);
  const ResultVar rv = ReadResultVar(m);
  SystemServices& sys = System(e);
  return Conclude(e, rv, "CopyFileに失敗しました", [&](bool) {
    auto from = sys.drives.Resolve(source);
    // Find prefers the written layer, so a file the game has changed is copied in its changed form
    // and not as shipped.
    auto host = from ? sys.drives.Find(e.files().paths(), *from) : std::nullopt;
    std::error_code ec;
    if (!host || !std::filesystem::is_regular_file(*host, ec) || e.files().Hidden(*host)) return false;
    auto to = WritableTarget(e, destination);
    if (!to) return false;
    std::ifstream in(*host, std::ios::binary);
    // The whole source is held in memory before WriteWhole starts on the destination, so the two
    // names may lead to the same file.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !in.bad() && WriteWhole(e, *to, bytes);
  });
}

// A name can have a copy in each layer, and both have to go. If only the written copy were
// removed, Find would fall back to the shipped file and the deleted name would still exist.
Flow DeleteFile(Engine& e) {
  Machine& m = e.m;
  const std::string name = Text(m);
  e.NoteFileName(FileRow::kDeleteFile, name);
  SystemServices& sys = System(e);
  const std::string fail = Cp932ToUtf8(name) + " を削除できません";
  return StopsOnFailure(e, fail.c_str(), [&] {
    auto place = sys.drives.Resolve(name);
    if (!place) return false;
    FileLayer& files = e.files();
    std::error_code ec;
    auto host = sys.drives.Written(files.paths(), *place);
    // symlink_status looks at the entry itself, so a link is not taken for the regular file it
    // points to. Folders and the engine's reserved files end here too, before anything has been
    // changed.
    if (host &&
        (!std::filesystem::is_regular_file(std::filesystem::symlink_status(*host, ec)) || files.IsReserved(*host)))
      return false;
    // The game folder is never changed: a file it shipped is hidden by a deletion mark.
    auto shipped = sys.drives.Shipped(files.paths(), *place);
    std::error_code sec;
    // Only files are hidden by this instruction, so a shipped folder of that name is dropped from
    // consideration.
    if (shipped && !std::filesystem::is_regular_file(*shipped, sec)) shipped.reset();
    // With no copy in either layer there is nothing to delete, and that is a failure.
    if (!host && !shipped) return false;
    if (host) {
      // The attributes go back to normal first, so a read-only file goes too.
      std::filesystem::permissions(*host, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
      if (!std::filesystem::remove(*host, ec)) return false;
      files.paths().Invalidate(host->parent_path());
      files.overlay.NoteRemoved(*host);
    }
    // The mark comes last. Should it fail after the written copy has gone, a further attempt finds
    // only the shipped file and goes straight to marking it.
    return !shipped || files.overlay.MarkDeleted(*shipped);
  });
}

// ---- shortcuts and the program manager -------------------------------------------

// A shortcut is a small text file recording its target, found by _exist_path like any file.
bool WriteShortcut(Engine& e, const std::string& target, const std::string& link) {
  auto host = WritableTarget(e, link);
  if (!host) return false;
  // Splits the target at its last backslash: "C:\GAME\PLAY.EXE" gives the folder "C:\GAME\" and
  // the name "PLAY.EXE". A target without a backslash is all name, and its working folder is left
  // empty.
  const size_t cut = target.find_last_of('\\');
  const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
  const std::string folder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
  const std::string text = "[m32vn shortcut]\r\nTarget=" + target + "\r\nWorkingFolder=" + folder +
                           "\r\nDescription=Shortcut to " + name + "\r\n";
  return WriteWhole(e, *host, text);
}

Flow CreateShortcut(Engine& e) {
  Machine& m = e.m;
  const std::string target = Text(m);
  const std::string link = Text(m);
  return StopsOnFailure(e, "short cut の作成に失敗しました", [&] { return WriteShortcut(e, target, link); });
}

// Also what SpecialFolder returns for the programs folder, so a script that asks for that folder
// finds the groups made by ProgramManager in it.
constexpr char kProgramsFolder[] = "C:\\WINDOWS\\Start Menu\\Programs";

// The program manager's commands ("[CreateGroup(name)][AddItem(cmd,name)]"): groups
// become folders of the start menu, items shortcuts in the last group; the others
// (ShowGroup, Reload, ...) change nothing here. The shell keeps the group last created
// between commands, so an AddItem may come in a later command than its CreateGroup.
bool ProgramManager(Engine& e, const std::string& commands) {
  // A reference to the shared state and not a copy, so the group set by one command is still there
  // for the next instruction.
  std::string& group = System(e).programGroupCp932;
  size_t at = 0;
  while ((at = commands.find('[', at)) != std::string::npos) {
    const size_t close = commands.find(']', at);
    // An opening bracket that is never closed fails the whole call, though the commands before it
    // have already been carried out.
    if (close == std::string::npos) return false;
    const std::string cmd = commands.substr(at + 1, close - at - 1);
    at = close + 1;
    const size_t open = cmd.find('(');
    // Finding an open parenthesis proves that cmd is not empty, which makes back() valid. The
    // closing one at the end keeps the length cmd.size() - open - 2 below from going under zero.
    // Commands without arguments in parentheses are skipped.
    if (open == std::string::npos || cmd.back() != ')') continue;
    const std::string verb = FoldAsciiCase(cmd.substr(0, open));
    std::vector<std::string> args;
    std::string arg;
    bool quoted = false;
    // Walks the text between the parentheses. For "CreateGroup(X)", open is 11 and the size 14, so
    // one character is taken. Commas split arguments except inside quotes, and the quotes are
    // dropped: ("C:\A,B.EXE",Play) gives C:\A,B.EXE and Play.
    for (char c : cmd.substr(open + 1, cmd.size() - open - 2)) {
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) args.push_back(std::exchange(arg, {}));
      else arg.push_back(c);
    }
    // The last argument has no comma after it and is added here. This also guarantees at least one
    // entry, so args[0] exists even for "()".
    args.push_back(arg);
    if (verb == "creategroup" && !args[0].empty()) {
      group = std::string(kProgramsFolder) + "\\" + args[0];
      SystemServices& sys = System(e);
      auto place = sys.drives.Resolve(group);
      if (!place) return false;
      // A group that already exists is accepted, so an installer run a second time does not fail
      // here.
      if (!IsDir(sys.drives.Find(e.files().paths(), *place)) && !MakeFolder(e, *place)) return false;
    } else if (verb == "additem" && !group.empty() && !args[0].empty()) {
      // Without a title the item takes the file part of its command. If there is no backslash,
      // find_last_of gives npos, npos + 1 wraps to 0, and the whole command becomes the name.
      std::string name = args.size() > 1 && !args[1].empty() ? args[1] : args[0].substr(args[0].find_last_of('\\') + 1);
      if (!WriteShortcut(e, args[0], group + "\\" + name + ".lnk")) return false;
    }
  }
  return true;
}

Flow ProgramManagerOp(Engine& e) {
  Machine& m = e.m;
  const std::string command = Text(m);
  e.NoteFileName(FileRow::kProgramManager, command);
  return StopsOnFailure(e, "Program Manager の起動に失敗しました", [&] { return ProgramManager(e, command); });
}

// ---- drives ---------------------------------------------------------------------

Flow GetDiskFree(Engine& e) {
  Machine& m = e.m;
  const std::string root = Text(m);
  const int32_t spc = m.ReadVarIndex(), bps = m.ReadVarIndex(), freeC = m.ReadVarIndex(), totalC = m.ReadVarIndex();
  // Filled inside the step and read after it, so the four variables are written only when the
  // figures are known.
  std::optional<DiskSpace> space;
  if (StopsOnFailure(e, "GetDiskFreeSpaceに失敗しました", [&] { return (space = FreeSpaceOf(e, root)).has_value(); }) ==
      Flow::kStopped)
    return Flow::kStopped;
  // Games of the time multiply these in 32 bits: the figures stay below 2 GiB, as the
  // systems of the time reported them.
  constexpr uint64_t kCluster = 4096, kMaxClusters = (2ull << 30) / kCluster - 1;
  // 8 sectors of 512 bytes make the 4096 of kCluster. The three numbers have to change together,
  // or a script that multiplies the figures gets a wrong size.
  m.vars.Set(spc, 8);
  m.vars.Set(bps, 512);
  // kMaxClusters is 2^31 / 4096 - 1 = 524287, and 524287 * 4096 = 2147479552 still fits a signed
  // 32-bit number. 100 MiB free gives 25600 clusters, while 10 GiB gives the limit.
  m.vars.Set(freeC, static_cast<int32_t>(std::min(space->freeBytes / kCluster, kMaxClusters)));
  m.vars.Set(totalC, static_cast<int32_t>(std::min(space->totalBytes / kCluster, kMaxClusters)));
  return Flow::kContinue;
}

Flow GetDriveType(Engine& e) {
  Machine& m = e.m;
  const int32_t res = m.ReadVarIndex();
  // A root that is malformed or not present gives 1 as an ordinary answer, with no failure
  // message. "D:" and "D:\" are both accepted, but "D:\X" is not a root.
  m.vars.Set(res, System(e).drives.DriveType(Text(m)));
  return Flow::kContinue;
}

Flow GetLogicalDrives(Engine& e) {
  Machine& m = e.m;
  const int32_t res = m.ReadVarIndex();
  // C: is always in the mask as bit 2, so the value is at least 4. With a disc at D: it is 4 + 8 =
  // 12.
  const uint32_t mask = System(e).drives.LogicalDrives();
  if (StopsOnFailure(e, "GetLogicalDrivesに失敗しました", [&] { return mask != 0; }) == Flow::kStopped)
    return Flow::kStopped;
  m.vars.Set(res, static_cast<int32_t>(mask));
  return Flow::kContinue;
}

// ---- win.ini --------------------------------------------------------------------

Flow WriteProfile(Engine& e) {
  Machine& m = e.m;
  const std::string section = Text(m), key = Text(m), value = Text(m);
  return StopsOnFailure(e, "win.ini file への書き込みが出来ません",
                        [&] { return System(e).profile.Write(section, key, value); });
}

// The desktop's settings never change: the call is recorded in the game's win.ini.
Flow SystemParameters(Engine& e) {
  Machine& m = e.m;
  const int32_t action = m.ReadValue(), param = m.ReadValue();
  const std::string text = ExpandText(m, m.ReadString());
  const int32_t flags = m.ReadValue();
  // Line breaks become spaces so that the recorded entry stays on a single line of the file.
  std::string clean;
  for (char c : text) clean.push_back(c == '\r' || c == '\n' ? ' ' : c);
  return StopsOnFailure(e, "win.ini file への書き込みが出来ません", [&] {
    // The action is the key and the rest is joined with commas: action 20, param 0, flags 3 and
    // text "x.bmp" are recorded as 20 with the value "0,3,x.bmp". The text comes last because it
    // may contain commas itself.
    return System(e).profile.Write("m32vn SystemParametersInfo", std::to_string(action),
                                   std::to_string(param) + "," + std::to_string(flags) + "," + clean);
  });
}

// Only names the folder and does not create it. An unknown number stores an empty string.
Flow GetSpecialFolder(Engine& e) {
  Machine& m = e.m;
  const int32_t n = m.ReadValue(), p = m.ReadValue(), id = m.ReadValue();
  StoreString(e, n, p, SpecialFolder(id));
  return Flow::kContinue;
}

Flow SetClickRange(Engine& e) {
  Machine& m = e.m;
  const int32_t dx = m.ReadValue(), dy = m.ReadValue();
  System(e).links->SetDragTolerance(dx, dy);
  return Flow::kContinue;
}

// clang-format off
const OpcodeInfo kRows[] = {
    {0x035, "_reg_write_bin", "RVS", RegWriteBin, {"first, count, path", "Writes cells as a binary registry value", "first: the first cell written\ncount: how many cells (4 bytes each, little-endian) make the byte-array value\npath: the registry location, expanded before use: a root digit (0 classes root, 1 current user, 2 local machine, 3 users, 4 performance data, 5 current configuration, 6 dynamic data), \":\\\", then the key path and, after its last backslash, the value name (a trailing backslash names the key's default value); kept in the game's own registry"}},
    {0x036, "_reg_write_num", "SV", RegWriteNum, {"path, value", "Writes a number registry value", "path: the registry location, expanded before use: a root digit (0 classes root, 1 current user, 2 local machine, 3 users, 4 performance data, 5 current configuration, 6 dynamic data), \":\\\", then the key path and, after its last backslash, the value name (a trailing backslash names the key's default value); kept in the game's own registry\nvalue: the 32-bit number stored"}},
    {0x037, "_reg_write_str", "SS", RegWriteStr, {"path, text", "Writes a string registry value", "path: the registry location, expanded before use: a root digit (0 classes root, 1 current user, 2 local machine, 3 users, 4 performance data, 5 current configuration, 6 dynamic data), \":\\\", then the key path and, after its last backslash, the value name (a trailing backslash names the key's default value); kept in the game's own registry\ntext: the string stored with its NUL, expanded before use"}},
    {0x038, "_reg_read", "RS", RegRead, {"first, path", "Reads a registry value into cells", "first: the first cell that receives the value's bytes as stored (a string with its NUL); a value longer than the cells after it is cut at the array's end\npath: the registry location, expanded before use: a root digit (0 classes root, 1 current user, 2 local machine, 3 users, 4 performance data, 5 current configuration, 6 dynamic data), \":\\\", then the key path and, after its last backslash, the value name (a trailing backslash names the key's default value); kept in the game's own registry"}},
    {0x039, "_reg_exist", "RS", RegExist, {"res, path", "Tells whether a registry key or value exists", "res: receives 1 when the whole location is a key, or its key holds the value; else 0 (no message)\npath: the registry location, expanded before use: a root digit (0 classes root, 1 current user, 2 local machine, 3 users, 4 performance data, 5 current configuration, 6 dynamic data), \":\\\", then the key path and, after its last backslash, the value name (a trailing backslash names the key's default value); kept in the game's own registry"}},
    {0x03A, "_reg_delete", "S", RegDelete, {"path", "Deletes a registry key or value", "path: the registry location, expanded before use: a root digit (0 classes root, 1 current user, 2 local machine, 3 users, 4 performance data, 5 current configuration, 6 dynamic data), \":\\\", then the key path and, after its last backslash, the value name (a trailing backslash names the key's default value); kept in the game's own registry; a location that is a whole key deletes that key (it must have no subkeys), else the value"}},
    {0x03B, "_create_process", "SS", CreateProcess, {"command_line, folder", "Starts a program", "command_line: the program and its arguments, expanded before use; only a game of this engine, a document of the game or a web address starts, after the player agrees (a no goes on as if it ran); anything else fails with Retry and Cancel\nfolder: the working folder, a path on the game's drives, expanded before use; empty: the current folder"}},
    {0x03C, "_set_click_range", "VV", SetClickRange, {"dx, dy", "Sets how far a dragged script window counts as a click", "dx: the pixels a dragged script window may move across while the button is held and still count as a click; 3 at start\ndy: the same up or down; 3 at start"}},
    {0x03D, "_get_windows_dir", "VVV", GetFixedDir<kWindowsDir>, {"n, p, size", "Reads the system's Windows folder into a string variable", "n: the destination string variable, 0-1023\np: the byte offset of the destination in it\nsize: the room in bytes, NUL included: a longer text is cut; 0 or below writes nothing; the text is C:\\WINDOWS"}},
    {0x03E, "_get_system_dir", "VVV", GetFixedDir<kSystemDir>, {"n, p, size", "Reads the system folder into a string variable", "n: the destination string variable, 0-1023\np: the byte offset of the destination in it\nsize: the room in bytes, NUL included: a longer text is cut; 0 or below writes nothing; the text is C:\\WINDOWS\\SYSTEM"}},
    {0x03F, "_get_current_dir", "VVV", GetCurrentDir, {"n, p, size", "Reads the current folder into a string variable", "n: the destination string variable, 0-1023\np: the byte offset of the destination in it\nsize: the room in bytes, NUL included: a longer text is cut; 0 or below writes nothing; the folder comes without a trailing backslash (C: for the root)"}},
    {0x040, "_get_program_dir", "VV", GetProgramDir, {"n, p", "Reads the game's folder into a string variable", "n: the destination string variable, 0-1023; it receives C: (the game's folder is C:'s root)\np: the byte offset of the destination in it"}},
    {0x041, "_set_current_dir", "S", SetCurrentDir, {"folder", "Changes the current folder", "folder: the new current folder, a Windows path on the game's drives (C: the game's folder with what it wrote, the disc's letter read only), expanded before use; it must exist"}},
    {0x042, "_create_dir", "S", CreateDir, {"folder", "Creates a folder", "folder: the folder created, a Windows path on the game's drives (C: the game's folder with what it wrote, the disc's letter read only), expanded before use; one that exists already fails"}},
    {0x043, "_remove_dir", "Sr", RemoveDir, {"folder, result", "Removes an empty folder", "folder: the empty folder removed, a Windows path on the game's drives (C: the game's folder with what it wrote, the disc's letter read only), expanded before use; only a folder the game made can go\nresult: the result variable, when given: 0 on success, 1 on failure (not shown); without it a failure is shown with Retry and Cancel, and Cancel stops the game"}},
    {0x044, "_exist_path", "RS", ExistPath, {"res, pattern", "Tells whether a file or folder pattern finds anything", "res: receives 1 when a file or folder matches, else 0\npattern: a Windows path on the game's drives (C: the game's folder with what it wrote, the disc's letter read only), expanded before use; wild cards (* and ?) in the last part"}},
    {0x045, "_copy_file", "SSr", CopyFile, {"source, destination, result", "Copies a file", "source: the file copied, a Windows path on the game's drives (C: the game's folder with what it wrote, the disc's letter read only), expanded before use\ndestination: the file written (replaced when it exists), a Windows path on the game's drives (C: the game's folder with what it wrote, the disc's letter read only), expanded before use\nresult: the result variable, when given: 0 on success, 1 on failure (not shown); without it a failure is shown with Retry and Cancel, and Cancel stops the game"}},
    {0x046, "_delete_file", "S", DeleteFile, {"name", "Deletes a file", "name: the file deleted, read-only or not, a Windows path on the game's drives (C: the game's folder with what it wrote, the disc's letter read only), expanded before use; a file the game shipped is only hidden from it, never changed"}},
    {0x047, "_uninstall_self", "", UninstallSelf, {"", "Removes the game's own files after it ends"}},
    {0x04A, "_program_manager", "S", ProgramManagerOp, {"command", "Sends a command to the shell's program manager", "command: program manager commands, expanded before use, e.g. [CreateGroup(name)][AddItem(command,name)]: a group becomes a start-menu folder, an item a shortcut in the last group; the other commands change nothing"}},
    {0x083, "_get_disk_free", "SRRRR", GetDiskFree, {"root, sectorspercluster, bytespersector, freeclusters, totalclusters", "Reads a drive's free-space figures", "root: the drive's root, e.g. C:\\, expanded before use\nsectorspercluster: receives 8\nbytespersector: receives 512\nfreeclusters: receives the free bytes / 4096, kept below 2 GiB in all\ntotalclusters: receives the drive's bytes / 4096, kept below 2 GiB in all"}},
    {0x084, "_get_drive_type", "RS", GetDriveType, {"res, root", "Reads a drive's type", "res: receives the drive type: 0 unknown, 1 no such root, 2 removable, 3 fixed, 4 network, 5 CD-ROM, 6 RAM disk (the game's drives give 1, 3 or 5)\nroot: the drive's root, e.g. D:\\, expanded before use"}},
    {0x085, "_get_logical_drives", "R", GetLogicalDrives, {"res", "Reads the mask of present drives", "res: receives the mask of present drives: bit 0 A:, bit 2 C:, and so on"}},
    {0x0C7, "_write_profile", "SSS", WriteProfile, {"section, key, value", "Writes an entry of the system profile", "section: the section of the game's own win.ini, expanded before use\nkey: the entry's key, expanded before use\nvalue: the entry's value, expanded before use"}},
    {0x0C8, "_system_parameters", "VVSV", SystemParameters, {"action, param, text, flags", "Changes a system parameter", "action: the system-parameter action number; the desktop never changes: the call is only recorded in the game's win.ini\nparam: the action's number parameter (recorded)\ntext: the action's data, expanded before use (recorded)\nflags: the update and broadcast bits (recorded)"}},
    {0x0DB, "_get_special_folder", "VVV", GetSpecialFolder, {"n, p, folderid", "Reads a special folder's path", "n: the destination string variable, 0-1023\np: the byte offset of the destination in it\nfolderid: the shell's folder number: 0 desktop, 2 programs, 5 documents, 7 startup, 11 start menu, 0x24 the Windows folder, 0x26 Program Files, ...; an unknown number gives an empty string"}},
    {0x0DC, "_create_shortcut", "SS", CreateShortcut, {"target, link", "Creates a shortcut file", "target: the path the shortcut points to, expanded before use\nlink: the shortcut file written (a small file recording its target), a Windows path on the game's drives (C: the game's folder with what it wrote, the disc's letter read only), expanded before use"}},
    {0x0DD, "_shell_execute", "SSV", ShellExecute, {"verb, file, show", "Asks the shell to open a file", "verb: what to do, expanded before use: \"open\" or empty opens the file as _create_process would; other verbs do nothing\nfile: the document or program, expanded before use\nshow: the show mode; not used here"}},
};
// clang-format on

}  // namespace

// Shared by anything that needs a drive's figures. Nullopt covers a malformed root, an unknown
// drive, a drive without a folder behind it and a failed system call.
std::optional<DiskSpace> FreeSpaceOf(Engine& e, std::string_view rootCp932) {
  SystemServices& sys = System(e);
  const int type = sys.drives.DriveType(rootCp932);
  // DriveType accepts only two or three characters starting with a letter and a colon, so once
  // past this line rootCp932[0] can be read.
  if (type == 1) return std::nullopt;
  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rootCp932[0])));
  auto roots = sys.drives.ReadRoots(drive);
  // A virtual audio CD has a drive type but no folder, so it ends here and has no figures.
  if (roots.empty()) return std::nullopt;
  struct statvfs st {};
  // The first root is the one written to, so for C: the figures are those of the file system that
  // receives the game's files.
  if (::statvfs(roots.front().c_str(), &st) != 0) return std::nullopt;
  DiskSpace d;
  // f_blocks counts units of f_frsize. The cast comes before the multiplication so that the
  // product is formed in 64 bits.
  d.totalBytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  // A disc has no room left.
  d.freeBytes = type == 5 ? 0 : static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return d;
}

// Several numbers share a folder because there is one user here, so a per-user folder and its
// common counterpart may be the same path. The results are Windows paths that still have to go
// through DriveLayout::Resolve to reach a host folder.
std::string SpecialFolder(int32_t id) {
  switch (id) {
    case 0x00:
    case 0x10:
    case 0x19: return "C:\\WINDOWS\\Desktop";
    case 0x02:
    case 0x17: return kProgramsFolder;
    case 0x05: return "C:\\My Documents";
    case 0x06: return "C:\\WINDOWS\\Favorites";
    case 0x07:
    case 0x18: return "C:\\WINDOWS\\Start Menu\\Programs\\StartUp";
    case 0x08: return "C:\\WINDOWS\\Recent";
    case 0x09: return "C:\\WINDOWS\\SendTo";
    case 0x0B:
    case 0x16: return "C:\\WINDOWS\\Start Menu";
    case 0x14: return "C:\\WINDOWS\\Fonts";
    case 0x15: return "C:\\WINDOWS\\ShellNew";
    case 0x1A: return "C:\\WINDOWS\\Application Data";
    case 0x23: return "C:\\WINDOWS\\All Users\\Application Data";
    case 0x24:
    case 0x28: return kWindowsDir;
    case 0x25: return kSystemDir;
    // If the registry names an install folder below this one, Resolve maps paths that start with
    // it onto C:'s root, so a path built from this answer still reaches the game's files.
    case 0x26: return "C:\\Program Files";
    case 0x2B: return "C:\\Program Files\\Common Files";
    default: return "";
  }
}

// The span refers to kRows, which has static storage, so callers may keep it for as long as the
// program runs.
std::span<const OpcodeInfo> OsServiceOpcodes() { return kRows; }

}  // namespace m32vn
