// The system status library (settings, folders and names, the system's version, run
// counters, the machine position) and the system/mouse libraries (cursor, activation,
// system colours, mutexes, key polling, free bytes, click skip, the wheel mapping and
// the input hooks). The dialog and menu sub-commands belong to the dialog layer.
#include <algorithm>

#include "base/cp932.h"
#include "formats/file_layer.h"
#include "machine/calls.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/library_dispatch.h"
#include "machine/text_expand.h"
#include "system/system.h"

namespace m32vn {
namespace {

// Takes the next string operand and returns it expanded, so each call moves the script position on
// by one operand. Handlers must therefore call it at the operand's place in the row's signature.
std::string Text(Machine& m) { return ExpandText(m, m.ReadString(), false, kFileNameBytes); }

// Shared ending of the getters that return text: the caller builds the text, then the number of
// the destination variable is read here as the instruction's operand. The text goes in from byte
// 0; GetOsServicePack calls StoreString itself because its script also gives an offset.
Flow StoreInVariable(Engine& e, std::string_view text) {
  const int32_t n = e.m.ReadValue();
  StoreString(e, n, 0, text);
  return Flow::kContinue;
}

// ---- 0x0E2 --------------------------------------------------------------------------

Flow GetSetting(Engine& e) {
  Machine& m = e.m;
  // Both operands are consumed even when the number turns out to be unknown, which keeps the
  // script position right for the next instruction. Declarators in one declaration run left to
  // right, so the order matches the signature "RV".
  const int32_t res = m.ReadVarIndex(), no = m.ReadValue();
  // A number outside 0 to 9 writes nothing, so the result cell keeps its earlier value rather than
  // becoming 0.
  if (no >= 0 && no < 10) m.vars.Set(res, System(e).settings[static_cast<size_t>(no)]);
  return Flow::kContinue;
}

Flow SetSetting(Engine& e) {
  Machine& m = e.m;
  const int32_t no = m.ReadValue(), value = m.ReadValue();
  // The check guards the ten-element array, and comes after both operands were read so that an
  // ignored setting still leaves the position at the end of the instruction.
  if (no < 0 || no >= 10) return Flow::kContinue;
  // Setting 7 is a choice between two buffer flags: any non-zero value selects the one
  // that reads back as 1.
  System(e).settings[static_cast<size_t>(no)] = no == 7 ? (value != 0 ? 1 : 0) : value;
  return Flow::kContinue;
}

Flow GetCaption(Engine& e) { return StoreInVariable(e, e.config()[kCfgCaption]); }

Flow GetInstallFolder(Engine& e) {
  const std::string& inst = System(e).drives.installFolderCp932;
  // Both branches yield a std::string, so the view handed on may refer to a temporary. It lives
  // until the end of this return statement, long enough for the text to be stored.
  return StoreInVariable(e, inst.empty() ? std::string("C:\\") : inst);
}

Flow GetDiscFolder(Engine& e) { return StoreInVariable(e, std::string{System(e).drives.discLetter, ':', '\\'}); }

// Gives the executable's file name in the game's code page, without its host folder. A fixed name
// stands in when no executable path is known, so GetProgramName and GetProgramPath have something
// to return.
std::string ExecutableName(Engine& e) {
  const auto& exe = e.files().executablePath;
  return exe.empty() ? Utf8ToCp932("M32VN.EXE") : Utf8ToCp932(exe.filename().string());
}

Flow GetProgramName(Engine& e) {
  std::string name = ExecutableName(e);
  // Cuts at the last dot: GAME.V2.EXE becomes GAME.V2. A name whose only dot is its first
  // character stays whole, since cutting would leave nothing. Searching bytes works in CP932
  // because the second byte of a double-byte character is never a dot.
  if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return StoreInVariable(e, name);
}

// The file is placed directly in the root of C:, whatever host folder it really lies in, so a
// script sees a path in the form of the game's drives.
Flow GetProgramPath(Engine& e) { return StoreInVariable(e, "C:\\" + ExecutableName(e)); }

Flow GetContinuousRun(Engine& e) {
  // Reading the index inside the call works here because the instruction has a single operand. C++
  // leaves the order of argument evaluation open, so handlers with a second operand first put the
  // result index into a local.
  e.m.vars.Set(e.m.ReadVarIndex(), e.m.continuousRun ? 1 : 0);
  return Flow::kContinue;
}

Flow AddEntryRunCount(Engine& e) {
  // The sum is made in 64 bits because overflow of a signed 32-bit addition is undefined in C++.
  // Wrap then brings it back to 32 bits: 2147483647 plus 1 becomes -2147483648.
  e.m.entryRunCount = Wrap(int64_t{e.m.entryRunCount} + e.m.ReadValue());
  return Flow::kContinue;
}

Flow GetEntryRunCount(Engine& e) {
  e.m.vars.Set(e.m.ReadVarIndex(), e.m.entryRunCount);
  return Flow::kContinue;
}

Flow GetAppActive(Engine& e) {
  // The flag must be exactly 1. SetAppActive hands on whatever number the script gives, so with
  // the default links a value of 2 reads back here as 0.
  e.m.vars.Set(e.m.ReadVarIndex(), System(e).links->ActiveFlag() == 1 ? 1 : 0);
  return Flow::kContinue;
}

// Windows 98 Second Edition: the system the games of this engine were made for, whose
// folders the drives imitate.
Flow GetOsVersion(Engine& e) {
  Machine& m = e.m;
  // All four result indices are taken before the first cell is written, so none of the writes
  // below can influence how a later operand is read.
  const int32_t major = m.ReadVarIndex(), minor = m.ReadVarIndex(), build = m.ReadVarIndex(),
                platform = m.ReadVarIndex();
  m.vars.Set(major, 4);
  m.vars.Set(minor, 10);
  m.vars.Set(build, 2222);
  // Platform 1 is the value Windows gives for its 95/98 line; NT-based systems report 2. It has to
  // agree with version 4.10 above, as programs commonly test the two together.
  m.vars.Set(platform, 1);
  return Flow::kContinue;
}

Flow GetOsServicePack(Engine& e) {
  const int32_t n = e.m.ReadValue(), p = e.m.ReadValue();
  // The spaces belong to the text: Windows 98 Second Edition reports its service pack this way,
  // and programs recognise it by the letter A at the second character.
  StoreString(e, n, p, " A ");
  return Flow::kContinue;
}

// Asks for the removal and ends the game whatever the player answers. Nothing is deleted at this
// point: a yes leaves the removal pending until the engine ends.
Flow UninstallCopy(Engine& e) {
  System(e).RequestRemoval();
  // Moves the position past this instruction before the machine ends, as ExitAndRun does too.
  e.m.pc = e.m.InstructionEnd();
  e.EndMachine();
  return Flow::kStopped;
}

// The three cells of a machine position, or nullopt when they leave the array.
std::optional<int32_t> PositionCells(Engine& e, const char* command) {
  const int32_t base = e.m.ReadVarIndex();
  // The last cell is checked in 64 bits, since adding 2 to an index near 2147483647 would overflow
  // in 32. With the first and last cells inside, the middle one is inside as well.
  if (!e.m.vars.InRange(base) || !e.m.vars.InRange(int64_t{base} + 2)) {
    // The refusal is reported here, under the name of the calling command; callers need only
    // return kStopped when they get nullopt.
    RefuseCells(e, command, base);
    return std::nullopt;
  }
  return base;
}

// Stores the stack depth, the level and the code offset, but not the contents of the stack.
// RestorePosition can therefore only go back to a point whose stack entries are still in place,
// not rebuild one.
Flow SavePosition(Engine& e) {
  auto base = PositionCells(e, "_save_position");
  if (!base) return Flow::kStopped;
  Machine& m = e.m;
  m.vars.Set(*base, m.socCount);
  m.vars.Set(*base + 1, m.currentLevel);
  // The operand has been read by now, so the position is that of the following instruction. A
  // restore continues there and does not run the save again.
  m.vars.Set(*base + 2, static_cast<int32_t>(m.pc));
  return Flow::kContinue;
}

// Goes back to a saved position by dropping what was added since. Saved at depth 2 and level 1,
// and now at depth 5 and level 3, it leaves levels 3 and 2, cuts the stack to 2 and jumps.
Flow RestorePosition(Engine& e) {
  auto base = PositionCells(e, "_restore_position");
  if (!base) return Flow::kStopped;
  Machine& m = e.m;
  // The cells are copied into locals before any level is left, so the values checked are the ones
  // used at the end. They are ordinary script variables and may hold any number, hence the checks
  // that follow.
  const int32_t depth = m.vars.Get(*base), level = m.vars.Get(*base + 1), pc = m.vars.Get(*base + 2);
  // A position of a level no longer loaded, or beyond the stacks, cannot be restored.
  if (depth < 0 || depth > m.socCount || level < 0 || level > m.currentLevel)
    return RefuseNumber(e, " の位置が異常です", level);
  while (m.currentLevel > level) LeaveLevel(e, 0);
  // The offset is compared with the image size the machine reports after the levels were left. The
  // negative case is tested first because the cast would turn it into a large unsigned number.
  if (pc < 0 || static_cast<uint32_t>(pc) >= m.imageSize()) return RefuseNumber(e, " の位置が異常です", pc);
  // Set after the loop, so the saved depth is what remains, whatever leaving the levels did to the
  // stack.
  m.socCount = depth;
  m.pc = static_cast<uint32_t>(pc);
  return Flow::kYield;
}

// ---- 0x0E5 --------------------------------------------------------------------------

Flow ShowCursorOp(Engine& e) {
  // The platform is called only when the state changes, so repeated shows or hides have no further
  // effect and one show undoes any number of hides. The flag must stay in step with the pointer,
  // because TransferState reapplies it after a snapshot is loaded.
  SystemServices& s = System(e);
  if (s.cursorHidden) e.platform().ShowCursor(true);
  s.cursorHidden = false;
  return Flow::kContinue;
}

Flow HideCursor(Engine& e) {
  SystemServices& s = System(e);
  // Acts only if the pointer is still shown, the counterpart of the test in ShowCursorOp.
  if (!s.cursorHidden) e.platform().ShowCursor(false);
  s.cursorHidden = true;
  return Flow::kContinue;
}

Flow BringToFront(Engine& e) {
  // Window 0 is the main window. It is made visible first and activated second.
  e.platform().ShowWindow(0, 5);
  e.platform().ActivateWindow(0);
  return Flow::kContinue;
}

Flow SetActivateHandling(Engine& e) {
  System(e).links->SetActivationHandling(e.m.ReadValue());
  return Flow::kContinue;
}

Flow SetAppActive(Engine& e) {
  // The number is passed on unchanged. GetAppActive and the in-window form of KeyDown treat
  // anything but 1 as inactive, so this also switches off that key polling.
  System(e).links->SetActiveFlag(e.m.ReadValue());
  return Flow::kContinue;
}

// The standard colours of the desktop's classic scheme, 0x00BBGGRR, by index.
constexpr uint32_t kSysColors[] = {0xC8C8C8, 0x808000, 0x800000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000000, 0x000000,
                                   0x000000, 0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0x808080, 0x800000, 0xFFFFFF, 0xC0C0C0,
                                   0x808080, 0x808080, 0x000000, 0xC0C0C0, 0xFFFFFF, 0x000000, 0xC0C0C0, 0x000000,
                                   0xE1FFFF, 0x000000, 0x800000, 0xD08410, 0x808080, 0x800000, 0xC0C0C0};

Flow GetSysColor(Engine& e) {
  const int32_t res = e.m.ReadVarIndex(), index = e.m.ReadValue();
  // The limit comes from the table's own size, 31 entries, so valid indices run from 0 to 30 and
  // follow the table if it grows.
  const bool known = index >= 0 && index < static_cast<int32_t>(std::size(kSysColors));
  // An unknown index gives 0, which a script cannot tell from black, the real colour at index 6.
  // The top byte of each entry is 0, so the cast never gives a negative number.
  e.m.vars.Set(res, known ? static_cast<int32_t>(kSysColors[index]) : 0);
  return Flow::kContinue;
}

Flow ExistMutex(Engine& e) {
  // The result index precedes the name in the instruction, so it is read before Text consumes the
  // string.
  const int32_t res = e.m.ReadVarIndex();
  e.m.vars.Set(res, System(e).ExistMutex(Text(e.m)));
  return Flow::kContinue;
}

Flow OwnMutex(Engine& e) {
  const int32_t res = e.m.ReadVarIndex();
  // Calls the member of SystemServices, not this handler of the same name. The cell gets 1 when
  // the name was already taken, so 0 does not report a failure but the usual outcome for a first
  // copy.
  e.m.vars.Set(res, System(e).OwnMutex(Text(e.m)));
  return Flow::kContinue;
}

Flow ExitAndRun(Engine& e) {
  // The command line and the folder are two consecutive string operands; the declaration's
  // left-to-right order keeps them from being swapped.
  const std::string command = Text(e.m), folder = Text(e.m);
  SystemServices& s = System(e);
  // The decision and the player's consent are settled while the engine still runs, and only an
  // agreed request reaches atExit. When nothing may start or the player refuses, the game ends all
  // the same.
  if (auto request = s.Decide(command, folder); request && s.Confirm(*request)) s.atExit = request;
  e.m.pc = e.m.InstructionEnd();
  e.EndMachine();
  return Flow::kStopped;
}

// Whether a key operand is held; click buttons only inside the main surface when asked.
bool Held(Engine& e, int32_t key, bool inWindow) {
  Platform& p = e.platform();
  // These three codes are the mouse buttons; for other keys the pointer's position has no bearing.
  const bool button = key == 1 || key == 2 || key == 4;
  // The key state is tested first, so the pointer is looked up only for a button that is down.
  if (!p.IsKeyDown(key)) return false;
  if (!button || !inWindow) return true;
  int x = 0, y = 0;
  p.GetCursorPos(x, y);
  // Converts x and y in place from screen to main window coordinates. If that fails the position
  // is unknown and the button counts as not held.
  if (!p.ScreenToClient(0, x, y)) return false;
  // The far edges are excluded: on a surface 640 wide, x from 0 to 639 counts and 640 does not.
  return x >= 0 && y >= 0 && x < e.config().Number(kCfgScreenWidth) && y < e.config().Number(kCfgScreenHeight);
}

// One body for both key commands. It goes through a list of keys of any length and stops at the
// first one held; the in-window form also needs the active flag and, for mouse buttons, the
// pointer on the surface. An empty list gives 0.
template <bool kInWindow>
Flow KeyDown(Engine& e) {
  Machine& m = e.m;
  const int32_t res = m.ReadVarIndex();
  // The flag is fetched once before the loop, so a single answer applies to the whole key list.
  // The plain form skips the test and polls even while the game is inactive.
  const bool active = !kInWindow || System(e).links->ActiveFlag() == 1;
  int32_t down = 0;
  while (m.MoreOperands()) {
    if (active && Held(e, m.ReadValue(), kInWindow)) {
      down = 1;
      // The remaining keys are no longer of interest, but their operands must be passed over, or
      // the machine would take them for the next instruction.
      m.pc = m.InstructionEnd();
      break;
    }
    // While inactive, the short-circuit above never evaluates ReadValue. Reading the operand here
    // moves the position on; without it MoreOperands would stay true and the loop would not end.
    if (!active) m.ReadValue();
  }
  m.vars.Set(res, down);
  return Flow::kContinue;
}

Flow GetDiskFreeBytes(Engine& e) {
  Machine& m = e.m;
  const std::string root = Text(m);
  const int32_t low = m.ReadVarIndex(), high = m.ReadVarIndex();
  const int32_t divisor = m.ReadValue();
  std::optional<DiskSpace> space;
  // The lambda both fills space and reports whether a drive was found, so the result of the query
  // is still at hand for the division below.
  if (StopsOnFailure(e, "GetDiskFreeSpaceに失敗しました", [&] { return (space = FreeSpaceOf(e, root)).has_value(); }) ==
      Flow::kStopped)
    return Flow::kStopped;
  // A divisor of 0 gives the bytes themselves rather than a fault.
  const uint64_t bytes = space->freeBytes / static_cast<uint64_t>(divisor > 0 ? divisor : 1);
  // The 64-bit count is split over two cells: 5368709120 bytes with divisor 1 give high 1 and low
  // 1073741824. The low cell is a signed view of its 32 bits, so 3221225472 shows as -1073741824
  // with high 0.
  m.vars.Set(low, static_cast<int32_t>(static_cast<uint32_t>(bytes)));
  m.vars.Set(high, static_cast<int32_t>(static_cast<uint32_t>(bytes >> 32)));
  return Flow::kContinue;
}

Flow SetClickSkip(Engine& e) {
  System(e).links->SetClickSkip(e.m.ReadValue());
  return Flow::kContinue;
}

Flow SetClickSkipDelay(Engine& e) {
  System(e).links->SetClickSkipDelay(e.m.ReadValue());
  return Flow::kContinue;
}

// ---- 0x0E6 --------------------------------------------------------------------------

// The wheel's two key lists: rolled toward the user, rolled away.
enum WheelList : int { kWheelToward = 0, kWheelAway = 1 };

// Declares a wheel present without probing the host, then leaves the mapping off and both lists
// empty. A script fills the lists and calls WheelOn afterwards.
Flow WheelInit(Engine& e) {
  SystemServices& s = System(e);
  s.wheelPresent = true;
  s.links->SetWheelOn(false);
  s.links->ClearWheelList(kWheelToward);
  s.links->ClearWheelList(kWheelAway);
  return Flow::kContinue;
}

// Switches off without asking for wheelPresent, unlike WheelOffIfPresent. The key lists keep their
// entries, so a later WheelOn brings the same mapping back.
Flow WheelOff(Engine& e) {
  System(e).links->SetWheelOn(false);
  return Flow::kContinue;
}

Flow WheelGetPresent(Engine& e) {
  e.m.vars.Set(e.m.ReadVarIndex(), System(e).wheelPresent ? 1 : 0);
  return Flow::kContinue;
}

Flow WheelOn(Engine& e) {
  // wheelPresent starts out false and WheelInit sets it, so this does nothing for a script that
  // has not run the initialisation.
  if (System(e).wheelPresent) System(e).links->SetWheelOn(true);
  return Flow::kContinue;
}

Flow WheelOffIfPresent(Engine& e) {
  if (System(e).wheelPresent) System(e).links->SetWheelOn(false);
  return Flow::kContinue;
}

Flow WheelGetOn(Engine& e) {
  // Asks the links rather than a copy kept here, so the answer is the state held by whoever owns
  // the input routing.
  e.m.vars.Set(e.m.ReadVarIndex(), System(e).links->WheelOn() ? 1 : 0);
  return Flow::kContinue;
}

// The list is a template argument, which gives each direction a plain function for its table row.
// In the command names, table1 is the roll toward the user and table2 the roll away.
template <WheelList kList>
Flow WheelClear(Engine& e) {
  System(e).links->ClearWheelList(kList);
  return Flow::kContinue;
}

// An entry outside 0 to 7 changes nothing.
template <WheelList kList>
Flow WheelSet(Engine& e) {
  Machine& m = e.m;
  // The four operands are read before the entry is checked, so an ignored entry still consumes the
  // whole instruction.
  const int32_t entry = m.ReadValue(), message = m.ReadValue(), first = m.ReadValue(), second = m.ReadValue();
  // The check has to happen here: the default SetWheelEntry indexes an array of eight entries
  // without testing the number itself.
  if (entry >= 0 && entry < 8) System(e).links->SetWheelEntry(kList, entry, message, first, second);
  return Flow::kContinue;
}

Flow InputHooks(Engine& e) {
  // Turns the number into a yes or no, so negative values also install the hooks.
  System(e).links->SetInputHooks(e.m.ReadValue() != 0);
  return Flow::kContinue;
}

// Sub-commands 13, 14 and 17 to 22 (the dialogs) come from the dialog layer.
// clang-format off
const SubcommandInfo kSystemStatusLib[] = {
    {0, "_get_setting", "RV", GetSetting, {"res, no", "Reads an engine switch", "res: receives the setting; left unchanged for a number outside 0-9\nno: the setting: 0 MMX pixel paths, 1 32,000 Hz wave output, 2 keep 22,050 Hz samples, 3 message overflow warning, 4 choose the refresh rate in full screen, 5 reopen CD audio on repeat, 6 mixer without the main window, 7 sound buffers without global focus, 8 start of the sound cooperation levels (0-3), 9 stop-fade wait of the sound streams in ms"}},
    {1, "_set_setting", "VV", SetSetting, {"no, value", "Sets an engine switch", "no: the setting, 0-9, as _get_setting numbers them; other numbers are ignored\nvalue: the new value (for setting 7 any value other than 0 reads back as 1)"}},
    {2, "_get_caption", "V", GetCaption, {"n", "Copies the game caption into a string variable", "n: the string variable number, 0-1023; the text goes at its byte 0, NUL-terminated; it receives the game caption (configuration line 1)"}},
    {3, "_get_install_folder", "V", GetInstallFolder, {"n", "Copies the install folder into a string variable", "n: the string variable number, 0-1023; the text goes at its byte 0, NUL-terminated; it receives the install folder (C:\\ when none is recorded)"}},
    {4, "_get_disc_folder", "V", GetDiscFolder, {"n", "Copies the disc folder into a string variable", "n: the string variable number, 0-1023; the text goes at its byte 0, NUL-terminated; it receives the disc's root, e.g. D:\\"}},
    {5, "_get_program_name", "V", GetProgramName, {"n", "Copies the program's name into a string variable", "n: the string variable number, 0-1023; the text goes at its byte 0, NUL-terminated; it receives the program's file name without folder and extension"}},
    {6, "_get_program_path", "V", GetProgramPath, {"n", "Copies the program's full path into a string variable", "n: the string variable number, 0-1023; the text goes at its byte 0, NUL-terminated; it receives the program's path on the game's drives, C:\\ and its file name"}},
    {7, "_get_continuous_run", "R", GetContinuousRun, {"res", "Reads whether instructions run without time slices", "res: receives 1 while instructions run without ending the time slice (_continuous_on), else 0"}},
    {8, "_add_entry_run_count", "V", AddEntryRunCount, {"delta", "Adds to the count of calls entered", "delta: added to the entry run count (32 bits, wrapping); may be below 0"}},
    {9, "_get_entry_run_count", "R", GetEntryRunCount, {"res", "Reads the count of calls entered", "res: receives the entry run count: each call or event entry adds 1, each instruction run takes 1 while it is above 0 (instructions then run past the time slice)"}},
    {10, "_get_app_active", "R", GetAppActive, {"res", "Reads whether the game is the active application", "res: receives 1 while the game is the active application, else 0"}},
    {11, "_get_os_version", "RRRR", GetOsVersion, {"major, minor, build, platform", "Reads the operating system's version", "major: receives the major version: 4\nminor: receives the minor version: 10\nbuild: receives the build number: 2222\nplatform: receives the platform: 1 (the Windows 98 line the games were made for)"}},
    {12, "_get_os_service_pack", "VV", GetOsServicePack, {"n, p", "Reads the operating system's service pack text", "n: the destination string variable, 0-1023\np: the byte offset in it; it receives the service-pack text \" A \""}},
    {16, "_uninstall_copy", "", UninstallCopy, {"", "Removes the game through a copy, then ends it"}},
    {23, "_save_position", "R", SavePosition, {"base", "Saves the script position into cells", "base: the first of three cells: base the stack depth, base + 1 the script level, base + 2 the code offset after this instruction"}},
    {24, "_restore_position", "R", RestorePosition, {"base", "Goes back to a script position saved in cells", "base: the first of three cells _save_position filled; a level no longer loaded or an offset outside the script is refused"}},
};
// clang-format on

// Sub-commands 5, 7, 14 to 21 and 24 (menus and the settings dialog) come from the dialog layer.
// clang-format off
const SubcommandInfo kSystemMouseLib[] = {
    {0, "_show_cursor", "", ShowCursorOp, {"", "Shows the mouse pointer"}},
    {1, "_hide_cursor", "", HideCursor, {"", "Hides the mouse pointer"}},
    {2, "_bring_to_front", "", BringToFront, {"", "Brings the main window to the front"}},
    {3, "_set_activate_handling", "V", SetActivateHandling, {"on", "Switches what happens when the game is activated", "on: 1 on (the start value after every reset: button release wait, volumes, window order, display restore when the game is activated), 0 off"}},
    {4, "_set_app_active", "V", SetAppActive, {"value", "Sets whether the game counts as active", "value: 1: the game counts as the active application; 0: it does not"}},
    {6, "_get_sys_color", "RV", GetSysColor, {"res, index", "Reads a system colour", "res: receives the colour as 0x00BBGGRR (the classic scheme); 0 for an unknown index\nindex: the system colour index, 0-30 (e.g. 1 desktop, 5 window background, 8 window text, 15 button face)"}},
    {8, "_exist_mutex", "RS", ExistMutex, {"res, name", "Tells whether a named mutex exists", "res: receives 1 when the named mutex exists already, else 0\nname: the mutex's name, expanded before use"}},
    {9, "_own_mutex", "RS", OwnMutex, {"res, name", "Releases the engine's single-instance mutex", "res: receives 1 when the mutex existed already (the engine then holds none), else 0\nname: the mutex's name, expanded before use; it replaces the one the engine held"}},
    {10, "_exit_and_run", "SS", ExitAndRun, {"commandline, folder", "Starts a program when the engine has ended", "commandline: the program started once the engine has ended, expanded before use; only what _create_process may start, after the player agrees\nfolder: its working folder on the game's drives, expanded before use; empty: the current folder"}},
    {11, "_key_down", "RV*", KeyDown<false>, {"res, key", "Tells whether any of the keys is held", "res: receives 1 as soon as one of the keys is held, else 0 (also with no keys)\nkey: key codes, up to the end of the instruction: 1 the primary (left), 2 the secondary (right), 4 the middle mouse button, other values virtual-key codes"}},
    {12, "_key_down_in_window", "RV*", KeyDown<true>, {"res, key", "Tells whether any key is held, while the game is active", "res: receives 1 as soon as one of the keys is held while the game is active, a mouse button only with the pointer on the main surface; else 0\nkey: key codes, up to the end of the instruction: 1 the primary (left), 2 the secondary (right), 4 the middle mouse button, other values virtual-key codes"}},
    {13, "_get_disk_free_bytes", "SRRV", GetDiskFreeBytes, {"root, low, high, divisor", "Reads a drive's free bytes, scaled", "root: the drive's root, e.g. C:\\, expanded before use\nlow: receives the low 32 bits of the free bytes / divisor\nhigh: receives the high 32 bits\ndivisor: what the free bytes are divided by (e.g. 1024 for KiB); 0 gives the bytes themselves"}},
    {22, "_set_click_skip", "V", SetClickSkip, {"value", "Sets whether a click skips the message", "value: 1: while a message appears, releasing the left button shows the rest at once (Enter or Space too, once the delay has passed); 0: off"}},
    {23, "_set_click_skip_delay", "V", SetClickSkipDelay, {"ms", "Sets the delay before a click skips the message", "ms: the milliseconds after a message starts before Enter or Space may skip it (the left button skips at once)"}},
};
// clang-format on

// clang-format off
const SubcommandInfo kWheelLib[] = {
    {0, "_wheel_init", "", WheelInit, {"", "Turns the wheel mapping on"}},
    {1, "_wheel_off", "", WheelOff, {"", "Turns the wheel mapping off"}},
    {2, "_wheel_get_present", "R", WheelGetPresent, {"res", "Reads whether a wheel was found", "res: receives 1 when a wheel was found (_wheel_init), else 0"}},
    {3, "_wheel_on", "", WheelOn, {"", "Turns the wheel mapping on when there is a wheel"}},
    {4, "_wheel_off_if_present", "", WheelOffIfPresent, {"", "Turns the wheel mapping off when there is a wheel"}},
    {5, "_wheel_get_on", "R", WheelGetOn, {"res", "Reads whether the wheel mapping is on", "res: receives 1 while the wheel mapping is on, else 0"}},
    {6, "_wheel_clear_table2", "", WheelClear<kWheelAway>, {"", "Clears the keys sent when the wheel rolls away"}},
    {7, "_wheel_clear_table1", "", WheelClear<kWheelToward>, {"", "Clears the keys sent when the wheel rolls toward the user"}},
    {8, "_wheel_set_table2", "VVVV", WheelSet<kWheelAway>, {"entry, message, param1, param2", "Sets a key sent when the wheel rolls away", "entry: the list entry, 0-7; outside changes nothing\nmessage: the window message posted to the main window on each roll away from the user; 0: the entry is unused\nparam1: the message's first parameter\nparam2: the message's second parameter"}},
    {9, "_wheel_set_table1", "VVVV", WheelSet<kWheelToward>, {"entry, message, param1, param2", "Sets a key sent when the wheel rolls toward the user", "entry: the list entry, 0-7; outside changes nothing\nmessage: the window message posted to the main window on each roll toward the user; 0: the entry is unused\nparam1: the message's first parameter\nparam2: the message's second parameter"}},
    {10, "_input_hooks", "V", InputHooks, {"on", "Installs or removes the mouse and keyboard hooks", "on: not 0: installs the mouse and keyboard hooks (old ones removed first); 0: removes them"}},
};
// clang-format on

// clang-format off
const OpcodeInfo kRows[] = {
    {0x0E2, "_system_status_lib", "", RunLibrary, {"", "Library of engine status and dialogs"}, kSystemStatusLib, "system status lib"},
    {0x0E5, "_system_mouse_lib", "", RunLibrary, {"", "Library of system, mouse and settings commands"}, kSystemMouseLib, "system/mouse lib"},
    {0x0E6, "_system_mouse_lib2", "", RunLibrary, {"", "Library of mouse wheel and input hook commands"}, kWheelLib, "system/mouse lib"},
};
// clang-format on

}  // namespace

// Hands out the rows of the three libraries, each tying an opcode to RunLibrary and its
// sub-command table. The array is static, so the returned span stays valid while the program runs.
std::span<const OpcodeInfo> SystemStatusOpcodes() { return kRows; }

}  // namespace m32vn
