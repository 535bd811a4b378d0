// Instructions on files as files: existence, runs of cells, saved games, archive slots, the file library.
#include <algorithm>
#include <optional>
#include <string>

#include "formats/file_layer.h"
#include "archive/file_library.h"
#include "formats/game_image.h"
#include "formats/pkv_merge.h"
#include "machine/calls.h"
#include "formats/snapshot_table.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/library_dispatch.h"
#include "machine/text_expand.h"
#include "base/cp932.h"

namespace m32vn {
namespace {

// ---- shared pieces ----------------------------------------------------------------------

std::string Name(Machine& m) { return ExpandText(m, m.ReadString(), false, kFileNameBytes); }

// A table number the instruction cannot use: the command's name, the number, stop.
Flow RefuseSlot(Engine& e, const char* commandUtf8, int64_t n) {
  return e.FatalUtf8(std::string(commandUtf8) + " の番号が異常です(" + std::to_string(n) + ")");
}

Flow RefuseString(Engine& e, const char* commandUtf8, int64_t s) { return RefuseSlot(e, commandUtf8, s); }

std::array<int32_t, 8> ReadEightCells(Machine& m) {
  std::array<int32_t, 8> cells{};
  for (int32_t& c : cells) c = m.ReadVarIndex();
  return cells;
}

void StoreTime(Engine& e, const std::array<int32_t, 8>& cells, const CalendarTime& t) {
  for (size_t i = 0; i < cells.size(); ++i) e.m.vars.Set(cells[i], t[i]);
}

// ---- saved games --------------------------------------------------------------------------

std::vector<uint8_t> CurrentImage(Engine& e) { return BuildGameImage(e.m.vars, e.m.scriptFileName); }
size_t ImageSize(const Engine& e) { return GameImageSize(e.m.vars.savedCellCount()); }

Flow RefuseSave(Engine& e, std::string_view name) {
  e.ReportNamedError(name, Sjis(" は壊れたセーブデータです"));
  e.StopMachine();
  return Flow::kStopped;
}

// Restart after a restore: the wider reset, every script released, and the restored
// script run from its first instruction on level 0. The script finds its place from
// the restored cells.
Flow RestartFrom(Engine& e, std::span<const uint8_t> image) {
  auto name = RestoreGameImage(image, e.m.vars);
  if (!name) return e.FatalUtf8("セーブデータが短すぎます");
  Machine& m = e.m;
  e.SetScriptFileName(std::move(*name));
  e.WiderReset();
  for (Level& l : m.levels) {
    if (l.owned) e.calls.retiredImages.push_back(std::move(l.owned));
    l.Release();
  }
  ReleaseUnusedImages(e);
  m.EnterLevel(0, 0);
  Level& l0 = m.levels[0];
  if (!e.LoadFileImage(m.scriptFileName, l0.owned, 0))
    return e.Fatal(m.scriptFileName + Sjis("(so4 file) が読み込めません"));
  l0.image = l0.owned.get();
  m.EnterLevel(0, 0);
  return Flow::kContinue;
}

// Writes a snapshot entry, or fails like a failed write when it is empty.
bool SaveSnapshot(Engine& e, int64_t slot, std::string_view name, bool report, std::optional<bool> pack) {
  const std::vector<uint8_t>* image = e.snapshots().Image(slot);
  if (image == nullptr) {
    if (report) e.ReportNamedError(name, Sjis(" が書き込めません"));
    return false;
  }
  return e.files().SaveFileData(name, pack ? MakePackedSave(*image, *pack) : *image, report);
}

Flow ExistFileOp(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kExistFile, name);
  m.vars.Set(result, e.files().ExistFile(name) ? 1 : 0);
  return Flow::kContinue;
}

Flow SaveReg(Engine& e) {
  Machine& m = e.m;
  const int32_t first = m.ReadVarIndex(), count = m.ReadValue();
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kSaveReg, name);
  const ResultVar rv = ReadResultVar(m);
  auto cells = CellBytes(m.vars, first, count);
  if (!cells) return RefuseCells(e, "_save_reg", first);
  return Conclude(e, rv, nullptr, [&](bool report) { return e.files().SaveFileData(name, *cells, report); });
}

// A file larger than the cells after `first` is cut at the array's end.
Flow LoadReg(Engine& e) {
  Machine& m = e.m;
  const int32_t first = m.ReadVarIndex();
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kLoadReg, name);
  auto cells = CellBytes(m.vars, first);
  if (!cells) return RefuseCells(e, "_load_reg", first);
  return Conclude(e, {}, nullptr, [&](bool) { return e.files().LoadFileData(name, *cells, 0, 0); });
}

Flow SaveGame(Engine& e) {
  Machine& m = e.m;
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kSaveGame, name);
  const ResultVar rv = ReadResultVar(m);
  return Conclude(e, rv, nullptr, [&](bool report) { return e.files().SaveFileData(name, CurrentImage(e), report); });
}

Flow LoadGame(Engine& e) {
  Machine& m = e.m;
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kLoadGame, name);
  auto size = e.files().OpenReadFile(name);
  if (!size) {
    e.StopMachine();
    return Flow::kStopped;
  }
  std::vector<uint8_t> image(ImageSize(e));
  if (*size < image.size()) {
    e.files().CloseOpenFile();
    return RefuseSave(e, name);
  }
  const bool read = e.files().ReadOpenFile(image);
  e.files().CloseOpenFile();
  if (!read) {
    e.StopMachine();
    return Flow::kStopped;
  }
  return RestartFrom(e, image);
}

Flow OpenPkv(Engine& e) {
  Machine& m = e.m;
  const std::string data = Name(m), directory = Name(m);
  std::optional<std::string> tag;
  if (m.MoreOperands()) tag = Name(m);
  return Conclude(e, {}, nullptr, [&](bool) { return e.files().OpenPKVMulti(kPkvDefaultSlot, data, directory, tag, true); });
}

Flow ClosePkv(Engine& e) {
  e.files().ClosePKVMulti(kPkvDefaultSlot);
  return Flow::kContinue;
}

Flow CopyFileLzss(Engine& e) {
  Machine& m = e.m;
  const std::string source = Name(m), destination = Name(m);
  e.NoteFileName(FileRow::kCopyFileLzssSource, source);
  e.NoteFileName(FileRow::kCopyFileLzssDestination, destination);
  const ResultVar rv = ReadResultVar(m);
  return Conclude(e, rv, "CopyFileExpに失敗しました", [&](bool report) {
    std::unique_ptr<ImageBuffer> bytes;
    if (!e.LoadFileImage(source, bytes, 0)) {
      e.ReportError(Sjis("source file が読み込めません"));
      return false;
    }
    return e.files().SaveFileData(destination, *bytes, report);
  });
}

// Both metered copies read their request alike and share the files window's rows.
MeterRequest ReadMeterRequest(Engine& e) {
  Machine& m = e.m;
  MeterRequest r;
  r.sourceCp932 = Name(m);
  r.destinationCp932 = Name(m);
  e.NoteFileName(FileRow::kCopyFileMeterSource, r.sourceCp932);
  e.NoteFileName(FileRow::kCopyFileMeterDestination, r.destinationCp932);
  r.chunk = m.ReadValue();
  MeterBar& b = r.bar;
  for (int32_t* v : {&b.srcSlot, &b.srcX, &b.srcY, &b.width, &b.height, &b.dstSlot, &b.dstX, &b.dstY}) *v = m.ReadValue();
  return r;
}

// The copy runs from the timer (wait mode 12); the instruction only starts it.
Flow CopyFileMeter(Engine& e) {
  Machine& m = e.m;
  const MeterRequest request = ReadMeterRequest(e);
  const ResultVar rv = ReadResultVar(m);
  for (;;) {
    if (StartMeterCopy(e, request, 12, rv.report(), rv.cell)) return Flow::kYield;
    if (e.stopped()) return Flow::kStopped;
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
  Machine& m = e.m;
  const int32_t first = m.ReadVarIndex();
  const auto skip = static_cast<uint32_t>(m.ReadValue()), limit = static_cast<uint32_t>(m.ReadValue());
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kLoadReg, name);
  auto cells = CellBytes(m.vars, first);
  if (!cells) return RefuseCells(e, command, first);
  return Conclude(e, {}, nullptr, [&](bool) {
    return marked ? e.files().LoadMarkedFile(name, *cells, skip, limit) : e.files().LoadFileData(name, *cells, skip, limit);
  });
}

Flow LoadFilePart(Engine& e) { return LoadFilePartWith(e, "_load_file_part", false); }
Flow LoadFilePartPacked(Engine& e) { return LoadFilePartWith(e, "_load_file_part_packed", true); }

template <std::optional<CalendarTime> (*... kSources)(Engine&, std::string_view)>
Flow GetFileTimeFrom(Engine& e, const char* failUtf8) {
  Machine& m = e.m;
  const auto cells = ReadEightCells(m);
  const std::string name = Name(m);
  return StopsOnFailure(e, failUtf8, [&] {
    std::optional<CalendarTime> t;
    ((t = t ? t : kSources(e, name)), ...);
    if (t) StoreTime(e, cells, *t);
    return t.has_value();
  });
}

Flow GetFileTime(Engine& e) { return GetFileTimeFrom<LooseFileTime, MemberFileTime>(e, "_get_file_time が失敗しました"); }
Flow GetFileTimePkv(Engine& e) { return GetFileTimeFrom<MemberFileTime>(e, "_get_file_time_pkv が失敗しました"); }
Flow GetFileTimeFile(Engine& e) { return GetFileTimeFrom<LooseFileTime>(e, "_get_file_time_file が失敗しました"); }

Flow SetFileTime(Engine& e) {
  Machine& m = e.m;
  CalendarTime t{};
  for (int32_t& v : t) v = m.ReadValue();
  const std::string name = Name(m);
  return StopsOnFailure(e, "_set_file_time が失敗しました", [&] {
    // A name that is only an archive member has no time to set, and that is no failure.
    if (!e.files().ExistLooseFile(name) && e.files().ExistPKVMember(name)) return true;
    return SetLooseFileTime(e, name, t);
  });
}

Flow FindFirst(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  const std::string pattern = Name(m);
  e.NoteFileName(FileRow::kLibrary, pattern);
  m.vars.Set(result, FindFirstFile(e, pattern) ? 1 : 0);
  return Flow::kContinue;
}

Flow FindNext(Engine& e) {
  e.m.vars.Set(e.m.ReadVarIndex(), FindNextFile(e) ? 1 : 0);
  return Flow::kContinue;
}

Flow FindCloseOp(Engine& e) {
  FindClose(e);
  return Flow::kContinue;
}

const FoundEntry& Found(Engine& e) { return e.fileLibrary().search.found; }

Flow GetFindAttributes(Engine& e) {
  e.m.vars.Set(e.m.ReadVarIndex(), static_cast<int32_t>(Found(e).attributes));
  return Flow::kContinue;
}

template <struct timespec FoundEntry::*kTime>
Flow GetFindTime(Engine& e) {
  StoreTime(e, ReadEightCells(e.m), CalendarOfHostTime(Found(e).*kTime));
  return Flow::kContinue;
}

Flow GetFindSize(Engine& e) {
  const int32_t low = e.m.ReadVarIndex(), high = e.m.ReadVarIndex();
  e.m.vars.Set(low, Wrap(static_cast<int64_t>(Found(e).size & 0xFFFFFFFFu)));
  e.m.vars.Set(high, Wrap(static_cast<int64_t>(Found(e).size >> 32)));
  return Flow::kContinue;
}

Flow GetFindName(Engine& e) {
  const int32_t s = e.m.ReadValue(), pos = e.m.ReadValue();
  if (!StoreString(e, s, pos, Found(e).nameCp932)) return RefuseString(e, "_get_find_name", s);
  return Flow::kContinue;
}

template <bool (FileLayer::*kExists)(std::string_view)>
Flow ExistIn(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  m.vars.Set(result, (e.files().*kExists)(Name(m)) ? 1 : 0);
  return Flow::kContinue;
}

Flow ExistPkvMember(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  m.vars.Set(result, e.files().ExistPKVMember(Name(m)) ? 1 : 0);
  return Flow::kContinue;
}

template <bool kUnpack>
Flow CopyPkvToFile(Engine& e) {
  Machine& m = e.m;
  const std::string member = Name(m), destination = Name(m);
  return StopsOnFailure(e, kUnpack ? "_copy_file_pkv_to_file_lzss が失敗しました" : "_copy_file_pkv_to_file が失敗しました",
                        [&] { return ExtractMember(e, member, destination, kUnpack); });
}

Flow OpenPkvExe(Engine& e) {
  return StopsOnFailure(e, "_open_pkv_exe が失敗しました",
                        [&] { return !e.files().executablePath.empty() && e.files().InitPKVExe(e.files().executablePath); });
}

Flow TextLoad(Engine& e) {
  const std::string name = Name(e.m);
  return StopsOnFailure(e, "_text_load が失敗しました", [&] { return LoadTextLines(e, name); });
}

Flow TextFree(Engine& e) {
  e.fileLibrary().text = {};
  return Flow::kContinue;
}

Flow TextGetLines(Engine& e) {
  e.m.vars.Set(e.m.ReadVarIndex(), static_cast<int32_t>(e.fileLibrary().text.lines.size()));
  return Flow::kContinue;
}

Flow TextGetLine(Engine& e) {
  Machine& m = e.m;
  const int32_t s = m.ReadValue(), pos = m.ReadValue(), line = m.ReadValue();
  const LoadedText& t = e.fileLibrary().text;
  std::string_view text;
  if (line >= 0 && static_cast<size_t>(line) < t.lines.size()) {
    const TextLine& l = t.lines[static_cast<size_t>(line)];
    text = std::string_view(reinterpret_cast<const char*>(t.bytes.data()) + l.start, l.length);
  }
  if (!StoreString(e, s, pos, text)) return RefuseString(e, "_text_get_line", s);
  return Flow::kContinue;
}

Flow StrFullWidth(Engine& e) {
  Machine& m = e.m;
  const int32_t dst = m.ReadValue(), dstPos = m.ReadValue(), src = m.ReadValue(), srcPos = m.ReadValue();
  auto source = LoadString(e, src, srcPos);
  if (!source) return RefuseString(e, "_str_full_width", src);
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
  if (static_cast<int64_t>(path->size()) + 1 > size) return Flow::kContinue;  // too small: left unchanged
  if (!StoreString(e, dst, dstPos, *path)) return RefuseString(e, "_get_short_path", dst);
  return Flow::kContinue;
}

Flow GetShortPathSelf(Engine& e) {
  Machine& m = e.m;
  const int32_t s = m.ReadValue(), pos = m.ReadValue();
  m.ReadValue();  // size: the path stays as it is in place
  if (!LoadString(e, s, pos)) return RefuseString(e, "_get_short_path_self", s);
  return Flow::kContinue;
}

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
  const bool pack = m.ReadValue() != 0;
  const ResultVar rv = ReadResultVar(m);
  return Conclude(e, rv, nullptr, [&](bool report) {
    return e.files().SaveFileData(name, MakePackedSave(CurrentImage(e), pack), report);
  });
}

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
  if (!e.LoadFileImage(name, file, 2)) {
    e.StopMachine();
    return Flow::kStopped;
  }
  auto image = ReadPackedSave(*file, ImageSize(e));
  if (!image) return RefuseSave(e, name);
  return RestartFrom(e, *image);
}

template <int64_t (FileLayer::*kQuery)(std::string_view) const>
Flow PkvQuery(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  m.vars.Set(result, Wrap((e.files().*kQuery)(Name(m))));
  return Flow::kContinue;
}

// A snapshot beyond the memory budget, or one whose memory cannot be had, fails.
bool StoreSnapshot(Engine& e, int32_t slot) {
  const size_t size = ImageSize(e);
  const std::vector<uint8_t>* old = e.snapshots().Image(slot);
  const size_t held = old != nullptr ? old->capacity() : 0;
  if (!e.memory.Allows(size > held ? size - held : 0)) return false;
  try {
    std::vector<uint8_t>& entry = e.snapshots().Obtain(slot, size);
    const std::vector<uint8_t> image = CurrentImage(e);
    entry.assign(image.begin(), image.end());
  } catch (const std::bad_alloc&) {
    return false;
  }
  ChargeWork(e, size / 4);
  return true;
}

Flow SetGame3(Engine& e) {
  const int32_t slot = e.m.ReadValue();
  if (!SnapshotTable::ValidSlot(slot)) return RefuseSlot(e, "SetGame3", slot);
  return StopsOnFailure(e, "SetGame3に失敗しました", [&] { return StoreSnapshot(e, slot); });
}

// Snapshot slot 0 has two instructions of its own.
Flow SetGame2(Engine& e) {
  return StopsOnFailure(e, "SetGame2に失敗しました", [&] { return StoreSnapshot(e, 0); });
}

Flow SaveSetGame2(Engine& e) {
  Machine& m = e.m;
  const std::string name = Name(m);
  const ResultVar rv = ReadResultVar(m);
  return Conclude(e, rv, nullptr, [&](bool report) { return SaveSnapshot(e, 0, name, report, std::nullopt); });
}

Flow RestoreSetGame(Engine& e) {
  const int32_t slot = e.m.ReadValue();
  if (!SnapshotTable::ValidSlot(slot)) return RefuseSlot(e, "_restore_set_game", slot);
  const std::vector<uint8_t>* stored = e.snapshots().Image(slot);
  if (stored == nullptr) return Flow::kContinue;
  // The reset releases the entry: restore from a copy.
  const std::vector<uint8_t> image = *stored;
  return RestartFrom(e, image);
}

Flow SaveSetGame(Engine& e) {
  Machine& m = e.m;
  const int32_t slot = m.ReadValue();
  const std::string name = Name(m);
  const ResultVar rv = ReadResultVar(m);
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
  return Conclude(e, rv, nullptr, [&](bool report) { return SaveSnapshot(e, slot, name, report, pack); });
}

// The archives' files by their names as they stand; the output in the writable location.
bool MergeArchives(Engine& e, const std::string& base1, const std::string& base2, const std::string& out) {
  auto setOf = [&e](const std::string& base, bool output) -> std::optional<PkvFileSet> {
    PkvFileSet set;
    for (auto [ext, path] : {std::pair{".LST", &set.directory}, {".TAG", &set.tags}, {".DAT", &set.data}}) {
      auto p = output ? e.files().WritePathFor(base + ext) : HostPathOf(e, base + ext);
      if (!p) return std::nullopt;
      *path = *p;
    }
    return set;
  };
  auto a = setOf(base1, false), b = setOf(base2, false), o = setOf(out, true);
  if (!a || !b || !o) return false;
  const bool ok = MergePkv(*a, *b, *o).empty();
  e.files().paths().Invalidate(o->data.parent_path());
  if (ok)
    for (const auto* p : {&o->directory, &o->tags, &o->data}) e.files().overlay.NoteWritten(*p);
  return ok;
}

Flow MergePkvOp(Engine& e) {
  Machine& m = e.m;
  const std::string base1 = Name(m), base2 = Name(m), out = Name(m);
  const int32_t result = m.ReadVarIndex();
  m.vars.Set(result, MergeArchives(e, base1, base2, out) ? 0 : 1);
  return Flow::kContinue;
}

Flow OpenPkvMulti(Engine& e) {
  Machine& m = e.m;
  const int32_t slot = m.ReadValue();
  const std::string data = Name(m), directory = Name(m);
  std::optional<std::string> tag;
  if (m.MoreOperands()) tag = Name(m);
  if (!PkvSlots::ValidSlot(slot)) return RefuseSlot(e, "_open_pkv_multi", slot);
  return StopsOnFailure(e, "_open_pkv_multi が失敗しました",
                        [&] { return e.files().OpenPKVMulti(slot, data, directory, tag, true); });
}

Flow ClosePkvMulti(Engine& e) {
  const int32_t slot = e.m.ReadValue();
  if (!PkvSlots::ValidSlot(slot)) return RefuseSlot(e, "_close_pkv_multi", slot);
  e.files().ClosePKVMulti(slot);
  return Flow::kContinue;
}

// Always with a result variable: the copy's own failures are only stored there, and a
// failed start is shown; Cancel stores 1 and the script goes on.
Flow InitCopyPkv2FileMeter(Engine& e) {
  Machine& m = e.m;
  const MeterRequest request = ReadMeterRequest(e);
  const int32_t result = m.ReadVarIndex();
  for (;;) {
    if (StartMeterCopy(e, request, 18, false, result)) return Flow::kYield;
    if (e.stopped()) return Flow::kStopped;
    if (e.ReportError(Sjis("InitCopyPKV2FileMeterに失敗しました"), BoxButtons::RetryCancel) != BoxResult::Retry) {
      m.vars.Set(result, 1);
      return Flow::kContinue;
    }
  }
}

Flow CopyFileKeepTime(Engine& e) {
  Machine& m = e.m;
  const std::string source = Name(m), destination = Name(m);
  return StopsOnFailure(e, "_copy_file_keep_time が失敗しました",
                        [&] { return CopyKeepingTimes(e, source, destination); });
}

// Eight R operands receive a calendar time: year, month, weekday, day, hour, minute,
// second, millisecond.
const SubcommandInfo kFileTimeLib[] = {
    {0, "_load_file_part", "RVVS", &LoadFilePart, {"first, skip, limit, name", "Reads part of a file into cells"}},
    {1, "_get_file_time", "RRRRRRRRS", &GetFileTime, {"year, month, weekday, day, hour, minute, second, millisecond, name", "Reads a file's last-write time"}},
    {2, "_set_file_time", "VVVVVVVVS", &SetFileTime, {"year, month, weekday, day, hour, minute, second, millisecond, name", "Sets a file's last-write time"}},
    {3, "_find_first_file", "RS", &FindFirst, {"result, pattern", "Starts a file search"}},
    {4, "_find_next_file", "R", &FindNext, {"result", "Goes to the next file found"}},
    {5, "_find_close", "", &FindCloseOp, {"", "Ends the file search"}},
    {6, "_get_find_attributes", "R", &GetFindAttributes, {"result", "Reads the found file's attributes"}},
    {7, "_get_find_creation_time", "RRRRRRRR", &GetFindTime<&FoundEntry::creation>, {"year, month, weekday, day, hour, minute, second, millisecond", "Reads the found file's creation time"}},
    {8, "_get_find_access_time", "RRRRRRRR", &GetFindTime<&FoundEntry::access>, {"year, month, weekday, day, hour, minute, second, millisecond", "Reads the found file's last-access time"}},
    {9, "_get_find_write_time", "RRRRRRRR", &GetFindTime<&FoundEntry::write>, {"year, month, weekday, day, hour, minute, second, millisecond", "Reads the found file's last-write time"}},
    {10, "_get_find_size", "RR", &GetFindSize, {"low, high", "Reads the found file's size"}},
    {11, "_get_find_name", "VV", &GetFindName, {"strvar, pos", "Copies the found file's name into a string variable"}},
    {12, "_get_find_name2", "VV", &GetFindName, {"strvar, pos", "Copies the found file's name into a string variable (a second opcode for it)"}},
    {13, "_exist_file_pkv", "RS", &ExistPkvMember, {"result, name", "Tells whether an archive member exists"}},
    {14, "_exist_file_file", "RS", &ExistIn<&FileLayer::ExistLooseFile>, {"result, name", "Tells whether a loose file exists"}},
    {15, "_get_file_time_pkv", "RRRRRRRRS", &GetFileTimePkv, {"year, month, weekday, day, hour, minute, second, millisecond, name", "Reads an archive member's time"}},
    {16, "_get_file_time_file", "RRRRRRRRS", &GetFileTimeFile, {"year, month, weekday, day, hour, minute, second, millisecond, name", "Reads a loose file's last-write time"}},
    {17, "_copy_file_pkv_to_file", "SS", &CopyPkvToFile<false>, {"member, destination", "Extracts an archive member as stored"}},
    {18, "_copy_file_pkv_to_file_lzss", "SS", &CopyPkvToFile<true>, {"member, destination", "Extracts an archive member, unpacked"}},
    {19, "_open_pkv_exe", "", &OpenPkvExe, {"", "Opens the archive appended to the program"}},
    {20, "_text_load", "S", &TextLoad, {"name", "Loads a text file as lines"}},
    {21, "_text_free", "", &TextFree, {"", "Releases the loaded text"}},
    {22, "_text_get_lines", "R", &TextGetLines, {"result", "Reads the loaded text's line count"}},
    {23, "_text_get_line", "VVV", &TextGetLine, {"strvar, pos, line", "Copies a line of the loaded text into a string variable"}},
    {24, "_str_full_width", "VVVV", &StrFullWidth, {"dststrvar, dstpos, srcstrvar, srcpos", "Converts a string to full-width characters"}},
    {25, "_get_short_path", "VVVVV", &GetShortPath, {"srcstrvar, srcpos, dststrvar, dstpos, size", "Reads the short form of a path"}},
    {26, "_get_short_path_self", "VVV", &GetShortPathSelf, {"strvar, pos, size", "Turns a path into its short form in place"}},
    {27, "_rename_file", "RSS", &RenameFileOp, {"result, old, new", "Renames or moves a file"}},
    {28, "_save_game_packed", "SVr", &SaveGamePacked, {"name, pack, result", "Writes a packed saved game"}},
    {29, "_save_set_game0_packed", "SVr", &SaveSetGame0Packed, {"name, pack, result", "Writes snapshot slot 0 as a packed saved game"}},
    {30, "_load_game_packed", "S", &LoadGamePacked, {"name", "Reads a packed saved game and goes on from it"}},
    {31, "_load_file_part_packed", "RVVS", &LoadFilePartPacked, {"first, skip, limit, name", "Reads a packed file into cells"}},
    {32, "_get_pkv_offset", "RS", &PkvQuery<&FileLayer::GetPKVMemberOffset>, {"result, name", "Reads an archive member's offset"}},
    {33, "_get_pkv_size", "RS", &PkvQuery<&FileLayer::GetPKVMemberSize>, {"result, name", "Reads an archive member's size"}},
    {34, "SetGame3", "V", &SetGame3, {"slot", "Stores the game state in a snapshot slot"}},
    {35, "_restore_set_game", "V", &RestoreSetGame, {"slot", "Brings back the variables of a snapshot slot"}},
    {36, "_save_set_game", "VSr", &SaveSetGame, {"slot, name, result", "Writes a snapshot slot as a saved game"}},
    {37, "_save_set_game_packed", "VSVr", &SaveSetGamePacked, {"slot, name, pack, result", "Writes a snapshot slot as a packed saved game"}},
    {38, "_merge_pkv", "SSSR", &MergePkvOp, {"base1, base2, baseout, result", "Merges two archives into a third"}},
    {39, "_open_pkv_multi", "VSSs", &OpenPkvMulti, {"slot, data, directory, s_tag", "Opens an archive into an archive slot"}},
    {40, "_close_pkv_multi", "V", &ClosePkvMulti, {"slot", "Closes an archive slot"}},
    {41, "InitCopyPKV2FileMeter", "SSVVVVVVVVVR", &InitCopyPkv2FileMeter, {"source, destination, chunk, srcslot, srcx, srcy, width, height, dstslot, dstx, dsty, result", "Copies a file or member showing a progress meter"}},
    {42, "_copy_file_keep_time", "SS", &CopyFileKeepTime, {"source, destination", "Copies a file keeping its times"}},
};

const OpcodeInfo kRows[] = {
    {0x02D, "_exist_file", "RS", &ExistFileOp, {"result, name", "Tells whether a file exists, loose or in the archive"}},
    {0x02E, "_save_reg", "RVSr", &SaveReg, {"first, count, name, result", "Writes cells to a file"}},
    {0x02F, "_load_reg", "RS", &LoadReg, {"first, name", "Reads a file into cells"}},
    {0x030, "_save_game", "Sr", &SaveGame, {"name, result", "Writes a saved game", "name: the file in the player's save folder; it holds cells 0-999, the cells from 2000 the configuration saves, and the script's place\nresult: 0 saved, 1 failed (without it a failure stops the game)"}},
    {0x031, "_load_game", "S", &LoadGame, {"name", "Reads a saved game and goes on from it", "name: a file _save_game wrote; the game goes on from it (the start script runs again with its cells)"}},
    {0x048, "_open_pkv", "SSs", &OpenPkv, {"data, directory, s_tag", "Opens an extra archive"}},
    {0x049, "_close_pkv", "", &ClosePkv, {"", "Closes the extra archive"}},
    {0x06A, "_copy_file_lzss", "SSr", &CopyFileLzss, {"source, destination, result", "Copies a file, unpacking it"}},
    {0x086, "SetGame2", "", &SetGame2, {"", "Stores the game state in snapshot slot 0"}},
    {0x087, "_save_set_game2", "Sr", &SaveSetGame2, {"file, result", "Writes snapshot slot 0 to a saved-game file"}},
    {0x0B0, "_copy_file_meter", "SSVVVVVVVVVr", &CopyFileMeter, {"source, destination, chunk, srcslot, srcx, srcy, width, height, dstslot, dstx, dsty, result", "Copies a file showing a progress meter"}},
    {0x0E3, "_file_time_lib", "", &RunLibrary, {"", "Library of file search, file time and text file commands"}, kFileTimeLib, "file/time lib"},
};

}  // namespace

std::span<const OpcodeInfo> FileLibraryOpcodes() { return kRows; }

}  // namespace m32vn
