// Instructions on files as files: existence, runs of cells, saved games, archive slots, the file library.
#include <algorithm>
#include <optional>
#include <string>

#include "archive/file_library.h"
#include "base/cp932.h"
#include "formats/file_layer.h"
#include "formats/game_image.h"
#include "formats/pkv_merge.h"
#include "formats/snapshot_table.h"
#include "machine/calls.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/library_dispatch.h"
#include "machine/text_expand.h"

namespace m32vn {
namespace {

// ---- shared pieces ----------------------------------------------------------------------

std::string Name(Machine& m) { return ExpandText(m, m.ReadString(), false, kFileNameBytes); }

// A table number the instruction cannot use: the command's name, the number, stop.
Flow RefuseSlot(Engine& e, const char* commandUtf8, int64_t n) {
  // The number goes into the text as it was read: slot 300 given to SetGame3 ends the game with
  // "SetGame3 の番号が異常です(300)". Handlers return this Flow directly, so nothing after the refused
  // check runs.
  return e.FatalUtf8(std::string(commandUtf8) + " の番号が異常です(" + std::to_string(n) + ")");
}

// Callers pass the string variable's number and not the byte offset, so the message names the
// variable even though the offset was handed to the string helper along with it.
Flow RefuseString(Engine& e, const char* commandUtf8, int64_t s) { return RefuseSlot(e, commandUtf8, s); }

// Takes eight variable operands in the order the script lists them and keeps only their indexes.
// The cells themselves are written later by StoreTime, once the time is known.
std::array<int32_t, 8> ReadEightCells(Machine& m) {
  std::array<int32_t, 8> cells{};
  for (int32_t& c : cells) c = m.ReadVarIndex();
  return cells;
}

// Cell i receives field i of CalendarTime, so the operand order and the field order must stay the
// same. When a script names one cell for several fields, the last field wins: the same cell eight
// times ends up holding the milliseconds.
void StoreTime(Engine& e, const std::array<int32_t, 8>& cells, const CalendarTime& t) {
  for (size_t i = 0; i < cells.size(); ++i) e.m.vars.Set(cells[i], t[i]);
}

// ---- saved games --------------------------------------------------------------------------

std::vector<uint8_t> CurrentImage(Engine& e) { return BuildGameImage(e.m.vars, e.m.scriptFileName); }
// The size follows from the configured count of saved cells alone, so it is known without building
// an image. The load instructions measure a file against it, and StoreSnapshot uses it to ask for
// memory.
size_t ImageSize(const Engine& e) { return GameImageSize(e.m.vars.savedCellCount()); }

// Both load instructions call this before RestartFrom, so a refused save leaves the cells and the
// running script's levels as they were. The machine is stopped all the same: there is no result
// variable through which the script could learn of the failure.
Flow RefuseSave(Engine& e, std::string_view name) {
  e.ReportNamedError(name, Sjis(" は壊れたセーブデータです"));
  e.StopMachine();
  return Flow::kStopped;
}

// Restart after a restore: the wider reset, every script released, and the restored
// script run from its first instruction on level 0. The script finds its place from
// the restored cells.
Flow RestartFrom(Engine& e, std::span<const uint8_t> image) {
  // The saved cells go to the variables and the name of the saved script comes back. Without a
  // name the restart ends here, ahead of the reset, with a message that the save data is too
  // short.
  auto name = RestoreGameImage(image, e.m.vars);
  if (!name) return e.FatalUtf8("セーブデータが短すぎます");
  Machine& m = e.m;
  // The name has to be set before the load further down, which takes it from m.scriptFileName.
  e.SetScriptFileName(std::move(*name));
  e.WiderReset();
  // An owned image is moved to the retired list before its level is released, so Release meets a
  // level that no longer owns anything. The image memory therefore outlives this loop, and what
  // happens to it is left to ReleaseUnusedImages.
  for (Level& l : m.levels) {
    if (l.owned) e.calls.retiredImages.push_back(std::move(l.owned));
    l.Release();
  }
  // Runs after the loop on purpose: by now no level holds on to a script image, so the retired
  // ones can be judged together.
  ReleaseUnusedImages(e);
  // Level 0 is entered twice. This first time it has no image yet; the second call, after the
  // load, puts it at the first instruction of the script just loaded.
  m.EnterLevel(0, 0);
  Level& l0 = m.levels[0];
  // A failure is fatal because there is nothing to go back to: the cells are already those of the
  // saved game and the previous scripts have been released.
  if (!e.LoadFileImage(m.scriptFileName, l0.owned, 0))
    return e.Fatal(m.scriptFileName + Sjis("(so4 file) が読み込めません"));
  // The level runs from this plain pointer, while `owned` keeps the memory alive. The two must be
  // set together; replacing `owned` without this line would leave the level without its new
  // script.
  l0.image = l0.owned.get();
  m.EnterLevel(0, 0);
  return Flow::kContinue;
}

// Writes a snapshot entry, or fails like a failed write when it is empty.
bool SaveSnapshot(Engine& e, int64_t slot, std::string_view name, bool report, std::optional<bool> pack) {
  // A null pointer stands for a slot in which nothing is stored. The image belongs to the snapshot
  // table and is only read here.
  const std::vector<uint8_t>* image = e.snapshots().Image(slot);
  if (image == nullptr) {
    // With a result variable `report` is false: the message is left out and the script sees only
    // the failure value.
    if (report) e.ReportNamedError(name, Sjis(" が書き込めません"));
    return false;
  }
  // `pack` has three states. Without a value the bare image is written, the form _load_game reads.
  // True and false both go through MakePackedSave, whose files _load_game_packed reads, so false
  // is not the same as no value.
  return e.files().SaveFileData(name, pack ? MakePackedSave(*image, *pack) : *image, report);
}

// The result's index is read first because it is the first operand, and it is kept until the name
// has been expanded. A missing file is an ordinary answer of 0 and does not stop the script.
Flow ExistFileOp(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kExistFile, name);
  m.vars.Set(result, e.files().ExistFile(name) ? 1 : 0);
  return Flow::kContinue;
}

// Writes `count` cells of 4 bytes each: first 100 and count 10 give a file of 40 bytes with cells
// 100 to 109.
Flow SaveReg(Engine& e) {
  Machine& m = e.m;
  const int32_t first = m.ReadVarIndex(), count = m.ReadValue();
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kSaveReg, name);
  const ResultVar rv = ReadResultVar(m);
  auto cells = CellBytes(m.vars, first, count);
  // A range outside the array is a mistake in the script and not a failed write, so it is refused
  // even when a result variable was given.
  if (!cells) return RefuseCells(e, "_save_reg", first);
  // Every operand has been read by now and the lambda takes nothing from the script. A repeated
  // attempt therefore writes the same name and cells without moving the script position.
  return Conclude(e, rv, nullptr, [&](bool report) { return e.files().SaveFileData(name, *cells, report); });
}

// A file larger than the cells after `first` is cut at the array's end.
Flow LoadReg(Engine& e) {
  // There is no count operand: CellBytes without one spans from `first` to the end of the array,
  // and that span is the limit for the load. A 10-byte file read at cell 50 has its bytes in cells
  // 50, 51 and the first half of 52.
  Machine& m = e.m;
  const int32_t first = m.ReadVarIndex();
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kLoadReg, name);
  auto cells = CellBytes(m.vars, first);
  if (!cells) return RefuseCells(e, "_load_reg", first);
  // The empty ResultVar means the instruction has no result operand, so a failure is shown to the
  // player. The two zeros are skip and limit: start at the first byte and read the whole file.
  return Conclude(e, {}, nullptr, [&](bool) { return e.files().LoadFileData(name, *cells, 0, 0); });
}

// The image is built inside the lambda, at the time of writing, from the cells and the current
// script name. No snapshot slot is read or changed on the way.
Flow SaveGame(Engine& e) {
  Machine& m = e.m;
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kSaveGame, name);
  const ResultVar rv = ReadResultVar(m);
  return Conclude(e, rv, nullptr, [&](bool report) { return e.files().SaveFileData(name, CurrentImage(e), report); });
}

// Reads the file into a buffer of its own and restarts from that. The cells are first touched in
// RestartFrom, so a file that cannot be opened, is too short or fails while being read changes
// none of them.
Flow LoadGame(Engine& e) {
  Machine& m = e.m;
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kLoadGame, name);
  // The file stays open inside the file layer after this call. Each way out below has to pass
  // CloseOpenFile, and a new early return must do so too.
  auto size = e.files().OpenReadFile(name);
  if (!size) {
    e.StopMachine();
    return Flow::kStopped;
  }
  std::vector<uint8_t> image(ImageSize(e));
  // Only a file that is too short is refused. A longer one is accepted and its tail is not read,
  // so a save written with more saved cells still loads, while one written with fewer does not.
  if (*size < image.size()) {
    e.files().CloseOpenFile();
    return RefuseSave(e, name);
  }
  // The outcome is kept in a variable so that the file is closed on success and on failure alike,
  // before the result is looked at.
  const bool read = e.files().ReadOpenFile(image);
  e.files().CloseOpenFile();
  if (!read) {
    e.StopMachine();
    return Flow::kStopped;
  }
  return RestartFrom(e, image);
}

// Opens into the fixed slot kPkvDefaultSlot, the one ClosePkv closes. _open_pkv_multi with that
// slot number works on the same archive.
Flow OpenPkv(Engine& e) {
  Machine& m = e.m;
  // Declarators in one declaration are initialised from left to right, so the data name is read
  // before the directory name. Two Name calls as arguments of one function call would have no such
  // fixed order.
  const std::string data = Name(m), directory = Name(m);
  std::optional<std::string> tag;
  // The tag name may be absent. In that case `tag` stays without a value, which is different from
  // an empty name and opens the archive without dates and attributes.
  if (m.MoreOperands()) tag = Name(m);
  return Conclude(e, {}, nullptr,
                  [&](bool) { return e.files().OpenPKVMulti(kPkvDefaultSlot, data, directory, tag, true); });
}

// There is no result and no failure path here: the script goes on whatever the slot held.
Flow ClosePkv(Engine& e) {
  e.files().ClosePKVMulti(kPkvDefaultSlot);
  return Flow::kContinue;
}

// Loads the whole source into memory, unpacked, and writes it out in one go. For large files that
// should be copied in pieces there are the metered copies.
Flow CopyFileLzss(Engine& e) {
  Machine& m = e.m;
  const std::string source = Name(m), destination = Name(m);
  e.NoteFileName(FileRow::kCopyFileLzssSource, source);
  e.NoteFileName(FileRow::kCopyFileLzssDestination, destination);
  const ResultVar rv = ReadResultVar(m);
  return Conclude(e, rv, "CopyFileExpに失敗しました", [&](bool report) {
    // The buffer lives inside the lambda, so a repeated attempt reads the source afresh and does
    // not reuse bytes from the attempt before.
    std::unique_ptr<ImageBuffer> bytes;
    if (!e.LoadFileImage(source, bytes, 0)) {
      e.ReportError(Sjis("source file が読み込めません"));
      return false;
    }
    // Here `report` is passed on: with a result variable a failed write shows no message of its
    // own.
    return e.files().SaveFileData(destination, *bytes, report);
  });
}

// Both metered copies read their request alike and share the files window's rows.
MeterRequest ReadMeterRequest(Engine& e) {
  // Takes the first eleven operands: two names, the chunk size and eight numbers for the bar. The
  // result operand is left to the caller because it is optional in one instruction and required in
  // the other.
  Machine& m = e.m;
  MeterRequest r;
  r.sourceCp932 = Name(m);
  r.destinationCp932 = Name(m);
  e.NoteFileName(FileRow::kCopyFileMeterSource, r.sourceCp932);
  e.NoteFileName(FileRow::kCopyFileMeterDestination, r.destinationCp932);
  // The chunk size is stored as the script gave it. Zero, negative or huge values are not adjusted
  // here.
  r.chunk = m.ReadValue();
  // The pointer list below sets the operand order: source slot, x, y, width, height, then
  // destination slot, x, y. Changing the order in the list would silently give existing scripts a
  // different bar.
  MeterBar& b = r.bar;
  for (int32_t* v : {&b.srcSlot, &b.srcX, &b.srcY, &b.width, &b.height, &b.dstSlot, &b.dstX, &b.dstY})
    *v = m.ReadValue();
  return r;
}

// The copy runs from the timer (wait mode 12); the instruction only starts it.
Flow CopyFileMeter(Engine& e) {
  // A result variable changes what a failed start does: with one, 1 is stored and the script goes
  // on; without one, the player chooses between Retry and Cancel.
  Machine& m = e.m;
  const MeterRequest request = ReadMeterRequest(e);
  const ResultVar rv = ReadResultVar(m);
  // Repeats the start alone. The request was read once before the loop, so a retry uses the same
  // names and bar without reading the script again.
  for (;;) {
    // On success the instruction yields with no result written yet. StartMeterCopy has been given
    // the result cell, because the outcome is known only when the timer steps have finished.
    if (StartMeterCopy(e, request, 12, rv.report(), rv.cell)) return Flow::kYield;
    // The start itself may have stopped the machine. This is checked before a cell is written or a
    // box is shown, as neither should happen in a stopped game.
    if (e.stopped()) return Flow::kStopped;
    // The copy never began, so there is nothing to wait for: the script continues at once instead
    // of yielding.
    if (rv.present) {
      m.vars.Set(rv.cell, 1);
      return Flow::kContinue;
    }
    if (e.ReportError(Sjis("InitCopyFileMeterに失敗しました"), BoxButtons::RetryCancel) != BoxResult::Retry) {
      e.StopMachine();
      return Flow::kStopped;
    }
  }
}

// ---- file/time lib --------------------------------------------------------------------------

Flow LoadFilePartWith(Engine& e, const char* command, bool marked) {
  // `command` serves only for the message when the first cell is refused; `marked` selects the
  // reader. The operands are the same for both instructions.
  Machine& m = e.m;
  const int32_t first = m.ReadVarIndex();
  // The operands are signed cells taken as unsigned numbers: a limit of -1 becomes 4294967295.
  // With skip 16 and limit 8, bytes 16 to 23 of the file go into two cells starting at `first`.
  const auto skip = static_cast<uint32_t>(m.ReadValue()), limit = static_cast<uint32_t>(m.ReadValue());
  const std::string name = Name(m);
  // Shares the files window's row with _load_reg, so that row shows the name used last by any of
  // these three instructions.
  e.NoteFileName(FileRow::kLoadReg, name);
  // The span reaches to the end of the array, so the room after `first` bounds the load even when
  // `limit` is larger or 0.
  auto cells = CellBytes(m.vars, first);
  if (!cells) return RefuseCells(e, command, first);
  return Conclude(e, {}, nullptr, [&](bool) {
    return marked ? e.files().LoadMarkedFile(name, *cells, skip, limit)
                  : e.files().LoadFileData(name, *cells, skip, limit);
  });
}

// For plain files: skip and limit are applied by LoadFileData to the file as the file layer
// delivers it.
Flow LoadFilePart(Engine& e) { return LoadFilePartWith(e, "_load_file_part", false); }
// For files that carry the pack marker, packed or raw: LoadMarkedFile takes care of the marker and
// the unpacking, and what arrives in the cells is the unpacked content.
Flow LoadFilePartPacked(Engine& e) { return LoadFilePartWith(e, "_load_file_part_packed", true); }

// Tries the sources in the order of the template arguments and keeps the first time found. The
// comma fold runs from left to right, and once `t` has a value the conditional no longer calls the
// remaining sources.
template <std::optional<CalendarTime> (*... kSources)(Engine&, std::string_view)>
Flow GetFileTimeFrom(Engine& e, const char* failUtf8) {
  Machine& m = e.m;
  // The eight cells come before the name in the operand list, so they must be read first, although
  // they are written last.
  const auto cells = ReadEightCells(m);
  const std::string name = Name(m);
  return StopsOnFailure(e, failUtf8, [&] {
    std::optional<CalendarTime> t;
    ((t = t ? t : kSources(e, name)), ...);
    // The cells are written only when a time was found; on failure they keep their old values. A
    // member in a slot without tags counts as found and gives eight zeros.
    if (t) StoreTime(e, cells, *t);
    return t.has_value();
  });
}

// The order of the two sources is the rule that a loose file comes before an archive member: when
// both have the name, the loose file's time is returned.
Flow GetFileTime(Engine& e) {
  return GetFileTimeFrom<LooseFileTime, MemberFileTime>(e, "_get_file_time が失敗しました");
}
// With a single source there is no fallback: a loose file of the same name is not considered, and
// a name that no slot holds is a failure.
Flow GetFileTimePkv(Engine& e) { return GetFileTimeFrom<MemberFileTime>(e, "_get_file_time_pkv が失敗しました"); }
// The counterpart for loose files: a name found only in an archive fails here, while
// _get_file_time would answer with the member's date.
Flow GetFileTimeFile(Engine& e) { return GetFileTimeFrom<LooseFileTime>(e, "_get_file_time_file が失敗しました"); }

// Three cases follow from the name. A loose file gets the time, even if a member has the same
// name; a name held only by an archive succeeds and changes nothing; a name found nowhere reaches
// SetLooseFileTime and fails.
Flow SetFileTime(Engine& e) {
  Machine& m = e.m;
  CalendarTime t{};
  // These operands are values and not cells to be filled. They are read in CalendarTime order, so
  // the day of the week is the third one and has to be given even though the date determines it.
  for (int32_t& v : t) v = m.ReadValue();
  const std::string name = Name(m);
  return StopsOnFailure(e, "_set_file_time が失敗しました", [&] {
    // A name that is only an archive member has no time to set, and that is no failure.
    if (!e.files().ExistLooseFile(name) && e.files().ExistPKVMember(name)) return true;
    return SetLooseFileTime(e, name, t);
  });
}

// Finding nothing is an answer and not an error: the result is 0 and the script goes on. A search
// still running from an earlier call is ended by this one.
Flow FindFirst(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  const std::string pattern = Name(m);
  e.NoteFileName(FileRow::kLibrary, pattern);
  // A successful call leaves the entry in the library's search state, where the _get_find_
  // instructions pick it up. A script reads the first entry before it calls _find_next_file.
  m.vars.Set(result, FindFirstFile(e, pattern) ? 1 : 0);
  return Flow::kContinue;
}

Flow FindNext(Engine& e) {
  // The language leaves open which argument is evaluated first. It makes no difference here, since
  // one takes an operand from the script and the other advances the search.
  e.m.vars.Set(e.m.ReadVarIndex(), FindNextFile(e) ? 1 : 0);
  return Flow::kContinue;
}

Flow FindCloseOp(Engine& e) {
  FindClose(e);
  return Flow::kContinue;
}

// The reference points into the library's single search state, so its content changes with the
// next search step. The getters do not check whether a search is running: before the first one
// they read a default entry with attributes 0, size 0 and an empty name.
const FoundEntry& Found(Engine& e) { return e.fileLibrary().search.found; }

Flow GetFindAttributes(Engine& e) {
  // The cast keeps the bit pattern, so a script can test single bits such as 0x10 for a folder.
  e.m.vars.Set(e.m.ReadVarIndex(), static_cast<int32_t>(Found(e).attributes));
  return Flow::kContinue;
}

// The pointer to member picks the creation, access or write time at compile time, so three
// instructions share one body and cannot differ in operand order.
template <struct timespec FoundEntry::*kTime>
Flow GetFindTime(Engine& e) {
  // The entry holds its times in UTC; they become local time here, when the script asks, and not
  // during the search.
  StoreTime(e, ReadEightCells(e.m), CalendarOfHostTime(Found(e).*kTime));
  return Flow::kContinue;
}

Flow GetFindSize(Engine& e) {
  // The size has 64 bits and a cell has 32, so two cells are needed. A file of 5368709120 bytes
  // gives low 1073741824 and high 1.
  const int32_t low = e.m.ReadVarIndex(), high = e.m.ReadVarIndex();
  // A low half of 2147483648 or more shows as a negative cell: 3000000000 reads as -1294967296,
  // with high 0. A script has to treat the low cell as unsigned.
  e.m.vars.Set(low, Wrap(static_cast<int64_t>(Found(e).size & 0xFFFFFFFFu)));
  e.m.vars.Set(high, Wrap(static_cast<int64_t>(Found(e).size >> 32)));
  return Flow::kContinue;
}

// Serves two sub-commands, 11 and 12, so a change here affects both. The name is stored in code
// page 932, as the entry holds it.
Flow GetFindName(Engine& e) {
  const int32_t s = e.m.ReadValue(), pos = e.m.ReadValue();
  if (!StoreString(e, s, pos, Found(e).nameCp932)) return RefuseString(e, "_get_find_name", s);
  return Flow::kContinue;
}

// The existence test is chosen by a pointer to a FileLayer method, so the operand handling is
// written once for tests of this signature.
template <bool (FileLayer::*kExists)(std::string_view)>
Flow ExistIn(Engine& e) {
  Machine& m = e.m;
  // The index is kept in a variable to fix the order: the result operand must be read before Name
  // takes the next one. As two arguments of a single call they could be read the other way round.
  const int32_t result = m.ReadVarIndex();
  m.vars.Set(result, (e.files().*kExists)(Name(m)) ? 1 : 0);
  return Flow::kContinue;
}

// Asks the archive slots alone. A loose file of that name does not make the answer 1, unlike in
// _exist_file.
Flow ExistPkvMember(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  m.vars.Set(result, e.files().ExistPKVMember(Name(m)) ? 1 : 0);
  return Flow::kContinue;
}

// kUnpack selects both the behaviour and the failure text, so the message names the instruction
// the script really used.
template <bool kUnpack>
Flow CopyPkvToFile(Engine& e) {
  Machine& m = e.m;
  const std::string member = Name(m), destination = Name(m);
  return StopsOnFailure(
      e, kUnpack ? "_copy_file_pkv_to_file_lzss が失敗しました" : "_copy_file_pkv_to_file が失敗しました",
      [&] { return ExtractMember(e, member, destination, kUnpack); });
}

// An empty executablePath fails at once, and the && keeps InitPKVExe from being called with it.
// The instruction takes no operands, so the path must have been set beforehand.
Flow OpenPkvExe(Engine& e) {
  return StopsOnFailure(e, "_open_pkv_exe が失敗しました", [&] {
    return !e.files().executablePath.empty() && e.files().InitPKVExe(e.files().executablePath);
  });
}

// There is one loaded text at a time: loading another replaces it, and the line instructions then
// refer to the new one.
Flow TextLoad(Engine& e) {
  const std::string name = Name(e.m);
  return StopsOnFailure(e, "_text_load が失敗しました", [&] { return LoadTextLines(e, name); });
}

Flow TextFree(Engine& e) {
  // Assigning an empty LoadedText clears bytes and lines together, so no line is left pointing
  // into bytes that are gone. Afterwards the line count is 0 and a line reads as an empty string.
  e.fileLibrary().text = {};
  return Flow::kContinue;
}

Flow TextGetLines(Engine& e) {
  // A break at the end of the text adds an empty line: "a", CR LF, "b", CR LF counts as 3. A
  // loaded but empty text counts as 1, so 0 means that nothing is loaded.
  e.m.vars.Set(e.m.ReadVarIndex(), static_cast<int32_t>(e.fileLibrary().text.lines.size()));
  return Flow::kContinue;
}

Flow TextGetLine(Engine& e) {
  Machine& m = e.m;
  const int32_t s = m.ReadValue(), pos = m.ReadValue(), line = m.ReadValue();
  const LoadedText& t = e.fileLibrary().text;
  // Stays empty when the line number is out of range. It is stored all the same, so the
  // destination is emptied and does not keep the previous line.
  std::string_view text;
  // Line numbers start at 0: with 3 lines, 0 to 2 exist, and 3 or -1 gives the empty string. The
  // negative case is tested before the number is turned into an unsigned one.
  if (line >= 0 && static_cast<size_t>(line) < t.lines.size()) {
    const TextLine& l = t.lines[static_cast<size_t>(line)];
    // A view into the loaded bytes, without a copy. It is valid only until the text is replaced or
    // freed, so it must be stored before this handler returns.
    text = std::string_view(reinterpret_cast<const char*>(t.bytes.data()) + l.start, l.length);
  }
  if (!StoreString(e, s, pos, text)) return RefuseString(e, "_text_get_line", s);
  return Flow::kContinue;
}

Flow StrFullWidth(Engine& e) {
  Machine& m = e.m;
  const int32_t dst = m.ReadValue(), dstPos = m.ReadValue(), src = m.ReadValue(), srcPos = m.ReadValue();
  // The two strings are checked one after the other, and a refusal names the one at fault: first
  // the source, then the destination.
  auto source = LoadString(e, src, srcPos);
  if (!source) return RefuseString(e, "_str_full_width", src);
  // FullWidth returns a new string before the store begins, so source and destination may be the
  // same variable. The result can be longer than the source: "A1" with 2 bytes becomes 4 bytes,
  // and the closing NUL comes on top.
  if (!StoreString(e, dst, dstPos, FullWidth(*source))) return RefuseString(e, "_str_full_width", dst);
  return Flow::kContinue;
}

// The host has no short form of a path: the path comes back as it is, when it fits.
Flow GetShortPath(Engine& e) {
  Machine& m = e.m;
  const int32_t src = m.ReadValue(), srcPos = m.ReadValue(), dst = m.ReadValue(), dstPos = m.ReadValue(),
                size = m.ReadValue();
  auto path = LoadString(e, src, srcPos);
  if (!path) return RefuseString(e, "_get_short_path", src);
  // The extra 1 is the closing NUL: a path of 10 bytes needs a size of 11. The sum is signed, so a
  // size of 0 or below counts as too small and does not turn into a huge unsigned number.
  if (static_cast<int64_t>(path->size()) + 1 > size) return Flow::kContinue;  // too small: left unchanged
  if (!StoreString(e, dst, dstPos, *path)) return RefuseString(e, "_get_short_path", dst);
  return Flow::kContinue;
}

Flow GetShortPathSelf(Engine& e) {
  Machine& m = e.m;
  const int32_t s = m.ReadValue(), pos = m.ReadValue();
  m.ReadValue();  // size: the path stays as it is in place
  // The string is loaded just to check that it can be read. An unusable number is refused as in
  // _get_short_path, although nothing would be written.
  if (!LoadString(e, s, pos)) return RefuseString(e, "_get_short_path_self", s);
  return Flow::kContinue;
}

// The result follows the result variables, 0 for success and 1 for failure, which is the reverse
// of the _exist_ and _find_ instructions. A failed rename does not stop the script.
Flow RenameFileOp(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  const std::string from = Name(m), to = Name(m);
  m.vars.Set(result, RenameFile(e, from, to) ? 0 : 1);
  return Flow::kContinue;
}

Flow SaveGamePacked(Engine& e) {
  Machine& m = e.m;
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kSaveGame, name);
  // Any value other than 0 asks for packing, negative ones included. The operand stands between
  // the name and the result variable and must be read in that place.
  const bool pack = m.ReadValue() != 0;
  const ResultVar rv = ReadResultVar(m);
  return Conclude(e, rv, nullptr, [&](bool report) {
    // The image is taken from the present cells, not from a snapshot. With pack 0 it still goes
    // through MakePackedSave, so the file belongs to _load_game_packed either way.
    return e.files().SaveFileData(name, MakePackedSave(CurrentImage(e), pack), report);
  });
}

// Slot 0 is fixed, so there is no slot operand to check. If nothing was stored in it, the write
// fails like an ordinary failed write, and that failure can be caught with a result variable.
Flow SaveSetGame0Packed(Engine& e) {
  Machine& m = e.m;
  const std::string name = Name(m);
  const bool pack = m.ReadValue() != 0;
  const ResultVar rv = ReadResultVar(m);
  return Conclude(e, rv, nullptr, [&](bool report) { return SaveSnapshot(e, 0, name, report, pack); });
}

Flow LoadGamePacked(Engine& e) {
  const std::string name = Name(e.m);
  e.NoteFileName(FileRow::kLoadGame, name);
  std::unique_ptr<ImageBuffer> file;
  // Uses mode 2, while the script load and _copy_file_lzss use 0. The bytes then go to
  // ReadPackedSave, which interprets the save format.
  if (!e.LoadFileImage(name, file, 2)) {
    e.StopMachine();
    return Flow::kStopped;
  }
  // The expected image size is handed over, so the content is judged against the present
  // configuration. No image back means the save is refused, and the cells are still untouched at
  // that point.
  auto image = ReadPackedSave(*file, ImageSize(e));
  if (!image) return RefuseSave(e, name);
  return RestartFrom(e, *image);
}

// Shared by the offset and the size query; the method is chosen at compile time. Both answer in 64
// bits, which Wrap brings down to a cell.
template <int64_t (FileLayer::*kQuery)(std::string_view) const>
Flow PkvQuery(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  // The -1 for an unknown member passes through Wrap unchanged. A value of 2147483648 or more
  // comes out negative, so a script should compare with -1 and not test for a negative result.
  m.vars.Set(result, Wrap((e.files().*kQuery)(Name(m))));
  return Flow::kContinue;
}

// A snapshot beyond the memory budget, or one whose memory cannot be had, fails.
bool StoreSnapshot(Engine& e, int32_t slot) {
  const size_t size = ImageSize(e);
  // Looks at the entry about to be replaced. Its capacity is used and not its size, because the
  // capacity is the memory it really occupies.
  const std::vector<uint8_t>* old = e.snapshots().Image(slot);
  const size_t held = old != nullptr ? old->capacity() : 0;
  // Only the growth is asked for: a new size of 8000 over an entry of 6000 needs 2000 more, and a
  // smaller or equal image needs 0. The comparison comes first because both numbers are unsigned
  // and the difference would wrap below zero.
  if (!e.memory.Allows(size > held ? size - held : 0)) return false;
  try {
    // Obtaining the entry and building the image both allocate memory, so both stand inside the
    // try block. Running out of memory becomes an ordinary false for the caller. The pointer `old`
    // is not used from here on, since Obtain may change the entry.
    std::vector<uint8_t>& entry = e.snapshots().Obtain(slot, size);
    const std::vector<uint8_t> image = CurrentImage(e);
    // Copies into the entry's own storage, so the vector obtained for this slot is kept and not
    // exchanged for the temporary one.
    entry.assign(image.begin(), image.end());
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Charged only after a successful store, one unit for four bytes: an image of 8000 bytes counts
  // as 2000.
  ChargeWork(e, size / 4);
  return true;
}

// A slot number out of range is refused with its number; a slot in range that cannot be filled,
// for lack of memory, fails with the instruction's own message.
Flow SetGame3(Engine& e) {
  const int32_t slot = e.m.ReadValue();
  if (!SnapshotTable::ValidSlot(slot)) return RefuseSlot(e, "SetGame3", slot);
  return StopsOnFailure(e, "SetGame3に失敗しました", [&] { return StoreSnapshot(e, slot); });
}

// Snapshot slot 0 has two instructions of its own.
Flow SetGame2(Engine& e) {
  // Fills the same entry as SetGame3 with slot 0, so each of the two overwrites what the other
  // stored.
  return StopsOnFailure(e, "SetGame2に失敗しました", [&] { return StoreSnapshot(e, 0); });
}

Flow SaveSetGame2(Engine& e) {
  Machine& m = e.m;
  const std::string name = Name(m);
  const ResultVar rv = ReadResultVar(m);
  // No pack value is given, so the bare image is written, and the file can be read by _load_game
  // like one from _save_game.
  return Conclude(e, rv, nullptr, [&](bool report) { return SaveSnapshot(e, 0, name, report, std::nullopt); });
}

Flow RestoreSetGame(Engine& e) {
  const int32_t slot = e.m.ReadValue();
  if (!SnapshotTable::ValidSlot(slot)) return RefuseSlot(e, "_restore_set_game", slot);
  const std::vector<uint8_t>* stored = e.snapshots().Image(slot);
  // An empty slot is left alone without a message: the reset does not happen and the script
  // continues with its next instruction.
  if (stored == nullptr) return Flow::kContinue;
  // The reset releases the entry: restore from a copy.
  const std::vector<uint8_t> image = *stored;
  // After a successful restore the script does not go on behind this instruction; it starts from
  // the beginning with the stored cells.
  return RestartFrom(e, image);
}

Flow SaveSetGame(Engine& e) {
  Machine& m = e.m;
  const int32_t slot = m.ReadValue();
  const std::string name = Name(m);
  const ResultVar rv = ReadResultVar(m);
  // Checked after the operands are read. A number out of range is fatal even with a result
  // variable, whereas a valid but empty slot is a failed write that stores 1 there.
  if (!SnapshotTable::ValidSlot(slot)) return RefuseSlot(e, "_save_set_game", slot);
  return Conclude(e, rv, nullptr, [&](bool report) { return SaveSnapshot(e, slot, name, report, std::nullopt); });
}

Flow SaveSetGamePacked(Engine& e) {
  Machine& m = e.m;
  const int32_t slot = m.ReadValue();
  const std::string name = Name(m);
  const bool pack = m.ReadValue() != 0;
  const ResultVar rv = ReadResultVar(m);
  if (!SnapshotTable::ValidSlot(slot)) return RefuseSlot(e, "_save_set_game_packed", slot);
  // Differs from _save_set_game in the pack value alone. Passing it, even as false, selects the
  // packed save format, so the file is one for _load_game_packed.
  return Conclude(e, rv, nullptr, [&](bool report) { return SaveSnapshot(e, slot, name, report, pack); });
}

// The archives' files by their names as they stand; the output in the writable location.
bool MergeArchives(Engine& e, const std::string& base1, const std::string& base2, const std::string& out) {
  // Turns a base name into the three paths of an archive: "data" gives data.LST, data.TAG and
  // data.DAT. Inputs are looked up as they are named, the output is placed where the game may
  // write. One path that cannot be had makes the whole set fail, so the tag file is required too.
  auto setOf = [&e](const std::string& base, bool output) -> std::optional<PkvFileSet> {
    PkvFileSet set;
    for (auto [ext, path] : {std::pair{".LST", &set.directory}, {".TAG", &set.tags}, {".DAT", &set.data}}) {
      auto p = output ? e.files().WritePathFor(base + ext) : HostPathOf(e, base + ext);
      if (!p) return std::nullopt;
      *path = *p;
    }
    return set;
  };
  // All three sets are worked out before the merge starts, so an input that cannot be found is
  // noticed before MergePkv runs.
  auto a = setOf(base1, false), b = setOf(base2, false), o = setOf(out, true);
  if (!a || !b || !o) return false;
  // MergePkv answers with something that is empty on success. Its content is not passed on; the
  // script learns only 0 or 1.
  const bool ok = MergePkv(*a, *b, *o).empty();
  // Done after a failed merge as well, since files in that folder may have changed by then and
  // later lookups must not rely on what was known before. One folder is enough because the three
  // output names differ only in their extension.
  e.files().paths().Invalidate(o->data.parent_path());
  if (ok)
    for (const auto* p : {&o->directory, &o->tags, &o->data}) e.files().overlay.NoteWritten(*p);
  // The output files were reported to the overlay as written only if the merge succeeded; after a
  // failure they are not announced as the game's own files.
  return ok;
}

Flow MergePkvOp(Engine& e) {
  Machine& m = e.m;
  const std::string base1 = Name(m), base2 = Name(m), out = Name(m);
  // Here the result is the last operand, so it is read after the names, unlike in _rename_file.
  // The values are the same: 0 for success, 1 for failure.
  const int32_t result = m.ReadVarIndex();
  m.vars.Set(result, MergeArchives(e, base1, base2, out) ? 0 : 1);
  return Flow::kContinue;
}

// The general form of _open_pkv with a slot of the script's choice. The slot is the first operand,
// but it is checked only after the names and the optional tag name have been read.
Flow OpenPkvMulti(Engine& e) {
  Machine& m = e.m;
  const int32_t slot = m.ReadValue();
  const std::string data = Name(m), directory = Name(m);
  std::optional<std::string> tag;
  if (m.MoreOperands()) tag = Name(m);
  // A slot outside 0 to 15 is refused before the file layer is asked to open anything.
  if (!PkvSlots::ValidSlot(slot)) return RefuseSlot(e, "_open_pkv_multi", slot);
  return StopsOnFailure(e, "_open_pkv_multi が失敗しました",
                        [&] { return e.files().OpenPKVMulti(slot, data, directory, tag, true); });
}

Flow ClosePkvMulti(Engine& e) {
  const int32_t slot = e.m.ReadValue();
  // The number is checked before the file layer uses it as a slot. A bad one ends the game with
  // the command's name, as there is no result variable to report it.
  if (!PkvSlots::ValidSlot(slot)) return RefuseSlot(e, "_close_pkv_multi", slot);
  e.files().ClosePKVMulti(slot);
  return Flow::kContinue;
}

// Always with a result variable: the copy's own failures are only stored there, and a
// failed start is shown; Cancel stores 1 and the script goes on.
Flow InitCopyPkv2FileMeter(Engine& e) {
  Machine& m = e.m;
  const MeterRequest request = ReadMeterRequest(e);
  // Required here, so it is read as a plain variable index and not through ReadResultVar.
  const int32_t result = m.ReadVarIndex();
  for (;;) {
    // Mode 18 lets the source be an archive member as well as a loose file. `report` is false, so
    // failures during the copy go to the result cell; that cell is written later, by the timer
    // steps.
    if (StartMeterCopy(e, request, 18, false, result)) return Flow::kYield;
    if (e.stopped()) return Flow::kStopped;
    // Retry starts again with the request already read. Cancel stores 1 and continues without
    // yielding, because no copy is running that could end the wait.
    if (e.ReportError(Sjis("InitCopyPKV2FileMeterに失敗しました"), BoxButtons::RetryCancel) != BoxResult::Retry) {
      m.vars.Set(result, 1);
      return Flow::kContinue;
    }
  }
}

// The source must be a loose file, and the copy is done within this one instruction, with no bar
// and no yield. A failure stops the game, since there is no result operand.
Flow CopyFileKeepTime(Engine& e) {
  Machine& m = e.m;
  const std::string source = Name(m), destination = Name(m);
  return StopsOnFailure(e, "_copy_file_keep_time が失敗しました",
                        [&] { return CopyKeepingTimes(e, source, destination); });
}

// Eight R operands receive a calendar time: year, month, weekday, day, hour, minute,
// second, millisecond.
// clang-format off
const SubcommandInfo kFileTimeLib[] = {
    {0, "_load_file_part", "RVVS", &LoadFilePart, {"first, skip, limit, name", "Reads part of a file into cells", "first: the first cell that receives the bytes (4 per cell, little-endian)\nskip: how many bytes at the file's start are passed over\nlimit: at most this many bytes are read; 0: the rest of the file\nname: the file name (a game path), expanded before use"}},
    {1, "_get_file_time", "RRRRRRRRS", &GetFileTime, {"year, month, weekday, day, hour, minute, second, millisecond, name", "Reads a file's last-write time", "year: receives the year of the file's last write (a loose file first, else the archive member's stored date), local time\nmonth: receives the month, 1-12 of the file's last write (a loose file first, else the archive member's stored date), local time\nweekday: receives the day of the week, 0 Sunday - 6 Saturday of the file's last write (a loose file first, else the archive member's stored date), local time\nday: receives the day of the month, 1-31 of the file's last write (a loose file first, else the archive member's stored date), local time\nhour: receives the hour, 0-23 of the file's last write (a loose file first, else the archive member's stored date), local time\nminute: receives the minute, 0-59 of the file's last write (a loose file first, else the archive member's stored date), local time\nsecond: receives the second, 0-59 of the file's last write (a loose file first, else the archive member's stored date), local time\nmillisecond: receives the millisecond, 0-999 of the file's last write (a loose file first, else the archive member's stored date), local time\nname: the file name (a game path), expanded before use"}},
    {2, "_set_file_time", "VVVVVVVVS", &SetFileTime, {"year, month, weekday, day, hour, minute, second, millisecond, name", "Sets a file's last-write time", "year: the year, 1601 or later, local time (each value is taken as 16 bits; one out of range fails)\nmonth: the month, 1-12\nweekday: not used (the date gives the day of the week)\nday: the day of the month, 1-31\nhour: the hour, 0-23\nminute: the minute, 0-59\nsecond: the second, 0-59\nmillisecond: the millisecond, 0-999\nname: the loose file whose last-write time is set (a name only in an archive changes nothing), expanded before use"}},
    {3, "_find_first_file", "RS", &FindFirst, {"result, pattern", "Starts a file search", "result: receives 1 when an entry was found, else 0\npattern: the path with wild cards (* and ?), expanded before use"}},
    {4, "_find_next_file", "R", &FindNext, {"result", "Goes to the next file found", "result: receives 1 when a further entry was found, 0 at the end (the search then ends)"}},
    {5, "_find_close", "", &FindCloseOp, {"", "Ends the file search"}},
    {6, "_get_find_attributes", "R", &GetFindAttributes, {"result", "Reads the found file's attributes", "result: receives the found entry's attribute bits: 0x01 read-only, 0x02 hidden, 0x04 system, 0x10 folder, 0x20 archive"}},
    {7, "_get_find_creation_time", "RRRRRRRR", &GetFindTime<&FoundEntry::creation>, {"year, month, weekday, day, hour, minute, second, millisecond", "Reads the found file's creation time", "year: receives the year of the found entry's creation, local time\nmonth: receives the month, 1-12 of the found entry's creation, local time\nweekday: receives the day of the week, 0 Sunday - 6 Saturday of the found entry's creation, local time\nday: receives the day of the month, 1-31 of the found entry's creation, local time\nhour: receives the hour, 0-23 of the found entry's creation, local time\nminute: receives the minute, 0-59 of the found entry's creation, local time\nsecond: receives the second, 0-59 of the found entry's creation, local time\nmillisecond: receives the millisecond, 0-999 of the found entry's creation, local time"}},
    {8, "_get_find_access_time", "RRRRRRRR", &GetFindTime<&FoundEntry::access>, {"year, month, weekday, day, hour, minute, second, millisecond", "Reads the found file's last-access time", "year: receives the year of the found entry's last access, local time\nmonth: receives the month, 1-12 of the found entry's last access, local time\nweekday: receives the day of the week, 0 Sunday - 6 Saturday of the found entry's last access, local time\nday: receives the day of the month, 1-31 of the found entry's last access, local time\nhour: receives the hour, 0-23 of the found entry's last access, local time\nminute: receives the minute, 0-59 of the found entry's last access, local time\nsecond: receives the second, 0-59 of the found entry's last access, local time\nmillisecond: receives the millisecond, 0-999 of the found entry's last access, local time"}},
    {9, "_get_find_write_time", "RRRRRRRR", &GetFindTime<&FoundEntry::write>, {"year, month, weekday, day, hour, minute, second, millisecond", "Reads the found file's last-write time", "year: receives the year of the found entry's last write, local time\nmonth: receives the month, 1-12 of the found entry's last write, local time\nweekday: receives the day of the week, 0 Sunday - 6 Saturday of the found entry's last write, local time\nday: receives the day of the month, 1-31 of the found entry's last write, local time\nhour: receives the hour, 0-23 of the found entry's last write, local time\nminute: receives the minute, 0-59 of the found entry's last write, local time\nsecond: receives the second, 0-59 of the found entry's last write, local time\nmillisecond: receives the millisecond, 0-999 of the found entry's last write, local time"}},
    {10, "_get_find_size", "RR", &GetFindSize, {"low, high", "Reads the found file's size", "low: receives the low 32 bits of the found entry's size in bytes\nhigh: receives the high 32 bits"}},
    {11, "_get_find_name", "VV", &GetFindName, {"strvar, pos", "Copies the found file's name into a string variable", "strvar: the string variable number, 0-1023\npos: the byte offset in it where the found entry's name goes, NUL-terminated"}},
    {12, "_get_find_name2", "VV", &GetFindName, {"strvar, pos", "Copies the found file's name into a string variable (a second opcode for it)", "strvar: the string variable number, 0-1023\npos: the byte offset in it where the found entry's name goes, NUL-terminated"}},
    {13, "_exist_file_pkv", "RS", &ExistPkvMember, {"result, name", "Tells whether an archive member exists", "result: receives 1 when an open archive has the member, else 0\nname: the member's name, expanded before use"}},
    {14, "_exist_file_file", "RS", &ExistIn<&FileLayer::ExistLooseFile>, {"result, name", "Tells whether a loose file exists", "result: receives 1 when the loose file exists, else 0\nname: the file name (a game path), expanded before use"}},
    {15, "_get_file_time_pkv", "RRRRRRRRS", &GetFileTimePkv, {"year, month, weekday, day, hour, minute, second, millisecond, name", "Reads an archive member's time", "year: receives the year of the archive member's stored date (0 when its archive has no tags), local time\nmonth: receives the month, 1-12 of the archive member's stored date (0 when its archive has no tags), local time\nweekday: receives the day of the week, 0 Sunday - 6 Saturday of the archive member's stored date (0 when its archive has no tags), local time\nday: receives the day of the month, 1-31 of the archive member's stored date (0 when its archive has no tags), local time\nhour: receives the hour, 0-23 of the archive member's stored date (0 when its archive has no tags), local time\nminute: receives the minute, 0-59 of the archive member's stored date (0 when its archive has no tags), local time\nsecond: receives the second, 0-59 of the archive member's stored date (0 when its archive has no tags), local time\nmillisecond: receives the millisecond, 0-999 of the archive member's stored date (0 when its archive has no tags), local time\nname: the archive member's name, expanded before use"}},
    {16, "_get_file_time_file", "RRRRRRRRS", &GetFileTimeFile, {"year, month, weekday, day, hour, minute, second, millisecond, name", "Reads a loose file's last-write time", "year: receives the year of the loose file's last write, local time\nmonth: receives the month, 1-12 of the loose file's last write, local time\nweekday: receives the day of the week, 0 Sunday - 6 Saturday of the loose file's last write, local time\nday: receives the day of the month, 1-31 of the loose file's last write, local time\nhour: receives the hour, 0-23 of the loose file's last write, local time\nminute: receives the minute, 0-59 of the loose file's last write, local time\nsecond: receives the second, 0-59 of the loose file's last write, local time\nmillisecond: receives the millisecond, 0-999 of the loose file's last write, local time\nname: the loose file's name, expanded before use"}},
    {17, "_copy_file_pkv_to_file", "SS", &CopyPkvToFile<false>, {"member, destination", "Extracts an archive member as stored", "member: the archive member (a loose file of that name is not used), expanded before use\ndestination: the file written with the member's stored bytes, expanded before use"}},
    {18, "_copy_file_pkv_to_file_lzss", "SS", &CopyPkvToFile<true>, {"member, destination", "Extracts an archive member, unpacked", "member: the archive member (a loose file of that name is not used), expanded before use\ndestination: the file written with the member's bytes, unpacked when packed, expanded before use"}},
    {19, "_open_pkv_exe", "", &OpenPkvExe, {"", "Opens the archive appended to the program"}},
    {20, "_text_load", "S", &TextLoad, {"name", "Loads a text file as lines", "name: the text file (unpacked when packed), expanded before use; lines end at CR LF or LF CR, the text at a byte 0x1A"}},
    {21, "_text_free", "", &TextFree, {"", "Releases the loaded text"}},
    {22, "_text_get_lines", "R", &TextGetLines, {"result", "Reads the loaded text's line count", "result: receives the number of lines of the loaded text (0 when none is loaded)"}},
    {23, "_text_get_line", "VVV", &TextGetLine, {"strvar, pos, line", "Copies a line of the loaded text into a string variable", "strvar: the string variable number, 0-1023\npos: the byte offset in it where the line goes, NUL-terminated\nline: the line number, from 0; outside the lines: an empty string"}},
    {24, "_str_full_width", "VVVV", &StrFullWidth, {"dststrvar, dstpos, srcstrvar, srcpos", "Converts a string to full-width characters", "dststrvar: the destination string variable, 0-1023\ndstpos: the byte offset of the destination in it\nsrcstrvar: the source string variable, 0-1023\nsrcpos: the byte offset of the source in it; printable ASCII and half-width katakana become double-byte characters"}},
    {25, "_get_short_path", "VVVVV", &GetShortPath, {"srcstrvar, srcpos, dststrvar, dstpos, size", "Reads the short form of a path", "srcstrvar: the string variable holding the path, 0-1023\nsrcpos: the byte offset of the path in it\ndststrvar: the destination string variable, 0-1023\ndstpos: the byte offset of the destination in it\nsize: the room at the destination in bytes, NUL included; a path that does not fit leaves it unchanged (the path is written as it is: this host has no short names)"}},
    {26, "_get_short_path_self", "VVV", &GetShortPathSelf, {"strvar, pos, size", "Turns a path into its short form in place", "strvar: the string variable holding the path, 0-1023\npos: the byte offset of the path in it\nsize: the room in bytes; unused, since the path stays as it is (this host has no short names)"}},
    {27, "_rename_file", "RSS", &RenameFileOp, {"result, old, new", "Renames or moves a file", "result: receives 0 on success, 1 on failure\nold: the file's present name, expanded before use\nnew: its new name (may name another folder), expanded before use"}},
    {28, "_save_game_packed", "SVr", &SaveGamePacked, {"name, pack, result", "Writes a packed saved game", "name: the saved-game file in the player's save folder, expanded before use\npack: 0: written raw; other values: packed with LZSS when that makes it smaller, else written raw\nresult: the result variable, when given: 0 on success, 1 on failure (and the failure is not shown); without it a failure is shown with Retry and Cancel, and Cancel stops the game"}},
    {29, "_save_set_game0_packed", "SVr", &SaveSetGame0Packed, {"name, pack, result", "Writes snapshot slot 0 as a packed saved game", "name: the saved-game file written from snapshot slot 0 (an empty slot fails), expanded before use\npack: 0: written raw; other values: packed with LZSS when that makes it smaller, else written raw\nresult: the result variable, when given: 0 on success, 1 on failure (and the failure is not shown); without it a failure is shown with Retry and Cancel, and Cancel stops the game"}},
    {30, "_load_game_packed", "S", &LoadGamePacked, {"name", "Reads a packed saved game and goes on from it", "name: a packed saved game (as _save_game_packed writes it), expanded before use; the game goes on from it (the start script runs again with its cells)"}},
    {31, "_load_file_part_packed", "RVVS", &LoadFilePartPacked, {"first, skip, limit, name", "Reads a packed file into cells", "first: the first cell that receives the unpacked bytes (4 per cell, little-endian)\nskip: how many bytes at the start are passed over\nlimit: at most this many bytes are read; 0: all the rest\nname: a file with the pack marker, packed or raw, expanded before use"}},
    {32, "_get_pkv_offset", "RS", &PkvQuery<&FileLayer::GetPKVMemberOffset>, {"result, name", "Reads an archive member's offset", "result: receives the member's offset in its archive's data file, or -1 when no open archive has it\nname: the member's name, expanded before use"}},
    {33, "_get_pkv_size", "RS", &PkvQuery<&FileLayer::GetPKVMemberSize>, {"result, name", "Reads an archive member's size", "result: receives the member's size in bytes, or -1 when no open archive has it\nname: the member's name, expanded before use"}},
    {34, "SetGame3", "V", &SetGame3, {"slot", "Stores the game state in a snapshot slot", "slot: the snapshot slot, 0-254"}},
    {35, "_restore_set_game", "V", &RestoreSetGame, {"slot", "Brings back the variables of a snapshot slot", "slot: the snapshot slot, 0-254; an empty slot does nothing, a filled one brings its cells back and starts its script again"}},
    {36, "_save_set_game", "VSr", &SaveSetGame, {"slot, name, result", "Writes a snapshot slot as a saved game", "slot: the snapshot slot, 0-254 (an empty slot fails)\nname: the saved-game file written, expanded before use\nresult: the result variable, when given: 0 on success, 1 on failure (and the failure is not shown); without it a failure is shown with Retry and Cancel, and Cancel stops the game"}},
    {37, "_save_set_game_packed", "VSVr", &SaveSetGamePacked, {"slot, name, pack, result", "Writes a snapshot slot as a packed saved game", "slot: the snapshot slot, 0-254 (an empty slot fails)\nname: the saved-game file written, expanded before use\npack: 0: written raw; other values: packed with LZSS when that makes it smaller, else written raw\nresult: the result variable, when given: 0 on success, 1 on failure (and the failure is not shown); without it a failure is shown with Retry and Cancel, and Cancel stops the game"}},
    {38, "_merge_pkv", "SSSR", &MergePkvOp, {"base1, base2, baseout, result", "Merges two archives into a third", "base1: the first archive's base name: base1.LST, base1.TAG and base1.DAT; its order comes first\nbase2: the second archive's base name; its names not in base1 follow\nbaseout: the base name of the archive written; a name in both keeps the later-dated version\nresult: receives 0 on success, 1 on failure"}},
    {39, "_open_pkv_multi", "VSSs", &OpenPkvMulti, {"slot, data, directory, s_tag", "Opens an archive into an archive slot", "slot: the archive slot, 0-15 (7 the game's own archive)\ndata: the archive's data file, expanded before use\ndirectory: the archive's directory file, expanded before use\ns_tag: the archive's tag file (dates and attributes), expanded before use; without it the archive has no tags"}},
    {40, "_close_pkv_multi", "V", &ClosePkvMulti, {"slot", "Closes an archive slot", "slot: the archive slot, 0-15 (7 the game's own archive)"}},
    {41, "InitCopyPKV2FileMeter", "SSVVVVVVVVVR", &InitCopyPkv2FileMeter, {"source, destination, chunk, srcslot, srcx, srcy, width, height, dstslot, dstx, dsty, result", "Copies a file or member showing a progress meter", "source: the file or archive member copied, expanded before use\ndestination: the file written, expanded before use\nchunk: the bytes copied per timer tick (sets how often the bar moves); 0 or below: 64 KiB, at most 16 MiB\nsrcslot: the window slot holding the full bar picture\nsrcx: the bar picture's x in that slot\nsrcy: the bar picture's y in that slot\nwidth: the bar's full width in pixels (the part copied grows with the bytes copied)\nheight: the bar's height in pixels\ndstslot: the window slot the bar is drawn on\ndstx: the bar's x there\ndsty: the bar's y there\nresult: receives 0 when the copy is done, 1 when it failed (a failed start is shown, and Cancel gives 1)"}},
    {42, "_copy_file_keep_time", "SS", &CopyFileKeepTime, {"source, destination", "Copies a file keeping its times", "source: the loose file copied, expanded before use\ndestination: the file written; it gets the source's three times, expanded before use"}},
};
// clang-format on

// clang-format off
const OpcodeInfo kRows[] = {
    {0x02D, "_exist_file", "RS", &ExistFileOp, {"result, name", "Tells whether a file exists, loose or in the archive", "result: receives 1 when the file exists as a loose file or in an open archive, else 0\nname: the file name (a game path), expanded before use"}},
    {0x02E, "_save_reg", "RVSr", &SaveReg, {"first, count, name, result", "Writes cells to a file", "first: the first cell written\ncount: how many cells (4 bytes each, little-endian)\nname: the file name (a game path), expanded before use\nresult: the result variable, when given: 0 on success, 1 on failure (and the failure is not shown); without it a failure is shown with Retry and Cancel, and Cancel stops the game"}},
    {0x02F, "_load_reg", "RS", &LoadReg, {"first, name", "Reads a file into cells", "first: the first cell that receives the file's bytes (4 per cell, little-endian); a file longer than the cells after it is cut at the array's end\nname: the file name (a game path), expanded before use"}},
    {0x030, "_save_game", "Sr", &SaveGame, {"name, result", "Writes a saved game", "name: the file in the player's save folder; it holds cells 0-999, the cells from 2000 the configuration saves, and the script's place\nresult: 0 saved, 1 failed (without it a failure stops the game)"}},
    {0x031, "_load_game", "S", &LoadGame, {"name", "Reads a saved game and goes on from it", "name: a file _save_game wrote; the game goes on from it (the start script runs again with its cells)"}},
    {0x048, "_open_pkv", "SSs", &OpenPkv, {"data, directory, s_tag", "Opens an extra archive", "data: the archive's data file, expanded before use; it goes into archive slot 7, in place of what that slot held\ndirectory: the archive's directory file, expanded before use\ns_tag: the archive's tag file (dates and attributes), expanded before use; without it the archive has no tags"}},
    {0x049, "_close_pkv", "", &ClosePkv, {"", "Closes the extra archive"}},
    {0x06A, "_copy_file_lzss", "SSr", &CopyFileLzss, {"source, destination, result", "Copies a file, unpacking it", "source: the file read and unpacked (loose or in an archive), expanded before use\ndestination: the file written, expanded before use\nresult: the result variable, when given: 0 on success, 1 on failure (and the failure is not shown); without it a failure is shown with Retry and Cancel, and Cancel stops the game"}},
    {0x086, "SetGame2", "", &SetGame2, {"", "Stores the game state in snapshot slot 0"}},
    {0x087, "_save_set_game2", "Sr", &SaveSetGame2, {"file, result", "Writes snapshot slot 0 to a saved-game file", "file: the saved-game file written from snapshot slot 0 (an empty slot fails), expanded before use\nresult: the result variable, when given: 0 on success, 1 on failure (and the failure is not shown); without it a failure is shown with Retry and Cancel, and Cancel stops the game"}},
    {0x0B0, "_copy_file_meter", "SSVVVVVVVVVr", &CopyFileMeter, {"source, destination, chunk, srcslot, srcx, srcy, width, height, dstslot, dstx, dsty, result", "Copies a file showing a progress meter", "source: the loose file copied, expanded before use\ndestination: the file written, expanded before use\nchunk: the bytes copied per timer tick (sets how often the bar moves); 0 or below: 64 KiB, at most 16 MiB\nsrcslot: the window slot holding the full bar picture\nsrcx: the bar picture's x in that slot\nsrcy: the bar picture's y in that slot\nwidth: the bar's full width in pixels (the part copied grows with the bytes copied)\nheight: the bar's height in pixels\ndstslot: the window slot the bar is drawn on\ndstx: the bar's x there\ndsty: the bar's y there\nresult: the result variable, when given: 0 on success, 1 on failure (and the failure is not shown); without it a failure is shown with Retry and Cancel, and Cancel stops the game"}},
    {0x0E3, "_file_time_lib", "", &RunLibrary, {"", "Library of file search, file time and text file commands"}, kFileTimeLib, "file/time lib"},
};
// clang-format on

}  // namespace

// The table is static, so the span stays valid for the whole run. It lists the direct opcodes; the
// sub-commands are reached through the 0x0E3 row, which carries kFileTimeLib for RunLibrary.
std::span<const OpcodeInfo> FileLibraryOpcodes() { return kRows; }

}  // namespace m32vn
