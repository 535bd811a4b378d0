// Jumps, calls into images, script files and libraries, and their returns; arguments
// passed on a stack of cells; the event registrations.
#include <cstdio>
#include <optional>
#include <string>

#include "base/cp932.h"
#include "machine/calls.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/soc_stack.h"
#include "machine/text_expand.h"

namespace m32vn {
namespace {

// Each handler here reads its operands through the Machine in operand order, then moves pc, enters
// or leaves a level, or changes a registration, and returns a Flow; kRows ties the handlers to
// their opcodes. Return positions lie on the soc stack: PushReturn puts them there, ReturnInImage
// pops one for the current level, and ReturnFromLevel pops one for the level below. Images are
// shared by raw pointer between levels, loans and event registrations, while a level, a library
// slot or retiredImages owns them. So an owner lets go through DiscardImage, and
// ReleaseUnusedImages frees a retired image later, once nothing refers to it.
constexpr uint16_t kEndScriptOpcode = 0x001;
// This number and the next must equal those of the label and _call_args_end rows in kRows, because
// FindLabel and CallArgs recognise these instructions by their raw header without running them.
constexpr uint16_t kLabelOpcode = 0x245;
constexpr uint16_t kCallArgsEndOpcode = 0x0E9;

// ---- messages ------------------------------------------------------------------------

// NAME + TEXT, as the named error box shows it, and the machine stops.
Flow FatalNamed(Engine& e, std::string_view nameCp932, std::string_view textUtf8) {
  // The name is already in CP932, so the UTF-8 text alone goes through Sjis before the two are
  // joined.
  return e.Fatal(std::string(nameCp932) + Sjis(textUtf8));
}

std::string ExpandName(const Machine& m, const char* source) { return ExpandText(m, source, false, kFileNameBytes); }

// ---- images --------------------------------------------------------------------------

// Whether a kind-1 registration (or the key event's put-aside one) points into the image.
bool RegisteredIn(Engine& e, const ImageBuffer* image) {
  for (int i = 0; i < kEventKindCount; ++i) {
    const auto k = static_cast<EventKind>(i);
    // A put-aside key kind of 1 counts too: ResumeKeyEvent puts back the kind alone, so the image
    // and offset still in the registration must stay usable until then.
    bool routine = EventKindOf(e, k) == 1 || (k == EventKind::Key && e.calls.savedKeyEventKind == 1);
    if (routine && e.calls.event(k).image == image) return true;
  }
  return false;
}

// Whether anything could still run the image: a level, a lent handler or a registration.
bool Referenced(Engine& e, const ImageBuffer* image) {
  // Comparing l.image rather than l.owned also catches a level that runs a library's image or a
  // lent one without owning it.
  for (const Level& l : e.m.levels)
    if (l.image == image) return true;
  for (const LentImage& lent : e.calls.lentImages)
    if (lent.levelImage == image) return true;
  return RegisteredIn(e, image);
}

// Frees an image that its owner lets go of, or keeps it aside while something may
// still run it: freeing the code under a running handler is never right.
void DiscardImage(Engine& e, std::unique_ptr<ImageBuffer> image) {
  // An image that is not moved into retiredImages is destroyed with the parameter when this
  // function returns. Null is accepted and does nothing, which covers empty library slots and
  // levels that own no image.
  if (image != nullptr && Referenced(e, image.get())) e.calls.retiredImages.push_back(std::move(image));
}

// Empties a level; its image goes unless a library's slot keeps it or it is still needed.
void ReleaseLevel(Engine& e, Level& level) {
  // The order matters: ownership is taken out first so that Release cannot destroy the image, and
  // the level is emptied before DiscardImage asks Referenced, or the level's own pointer would
  // count as a use and the image would be retired for nothing.
  std::unique_ptr<ImageBuffer> own = std::move(level.owned);
  level.Release();
  DiscardImage(e, std::move(own));
}

// Callers go on to use currentLevel + 1 as an index, so the last level must not be current. From
// level kLevelCount - 2 one more call still fits.
bool LevelAvailable(const Machine& m) { return m.currentLevel < kLevelCount - 1; }

// Loads the file into the level above the current one and starts it at its first
// instruction. On failure the level stays empty and the current one runs on.
bool EnterFileLevel(Engine& e, std::string_view name) {
  // The caller must have checked LevelAvailable and pushed the return position, since neither is
  // done here.
  Machine& m = e.m;
  const int level = m.currentLevel + 1;
  Level& l = m.levels[static_cast<size_t>(level)];
  l.Release();
  if (!e.LoadFileImage(name, l.owned, 0)) return false;
  l.image = l.owned.get();
  l.name = std::string(name);
  // The level is entered last, when its image is in place; after a failed load currentLevel is
  // unchanged.
  m.EnterLevel(level, 0);
  return true;
}

// _return_text and its event forms: back to the level below, at the popped position.
bool ReturnFromLevel(Engine& e) {
  // Level 0 has no level below it to return to, so this is tested before anything is popped or
  // released.
  if (e.m.currentLevel <= 0) {
    e.FatalUtf8("gosub text の stack が足りません");
    return false;
  }
  auto offset = SocPop(e);
  if (!offset) return false;
  LeaveLevel(e, static_cast<uint32_t>(*offset));
  return true;
}

// return and its event forms: the popped position in the current level.
bool ReturnInImage(Engine& e) {
  // The position is popped before the loans are looked at, because the test below depends on the
  // lowered socCount.
  auto offset = SocPop(e);
  if (!offset) return false;
  Machine& m = e.m;
  // The return of a handler that ran in a lent image takes the level's own image back.
  auto& lent = e.calls.lentImages;
  // RunRoutine records the index of the cell that holds the handler's return position. Say that
  // index is 4, so socCount is 5. A gosub inside the handler raises it to 6 and its return lowers
  // it to 5, where 4 >= 5 fails and the lent image stays. The handler's own return lowers it to 4,
  // and the level's image comes back.
  while (!lent.empty() && lent.back().level == m.currentLevel && lent.back().socIndex >= m.socCount) {
    m.levels[static_cast<size_t>(m.currentLevel)].image = lent.back().levelImage;
    lent.pop_back();
  }
  // The popped offset belongs to the image that was running before the handler, so the level is
  // entered again after that image is back.
  m.EnterLevel(m.currentLevel, static_cast<uint32_t>(*offset));
  return true;
}

// ---- script files and levels -----------------------------------------------------------

Flow ChangeScript(Engine& e) {
  Machine& m = e.m;
  // The name is taken before anything is released: it lies in the image.
  std::string name = ExpandName(m, m.ReadString());
  // The new name is stored after the reset, and the load and the error message below both take it
  // from scriptFileName.
  MachineReset(e);
  e.SetScriptFileName(std::move(name));
  for (int level = kLevelCount - 1; level >= 0; --level) ReleaseLevel(e, m.levels[static_cast<size_t>(level)]);
  // While the levels were being emptied, an image could still be in use by a level not yet reached
  // and so be retired; this sweep frees those that have no user left.
  ReleaseUnusedImages(e);
  m.EnterLevel(0, 0);
  Level& l0 = m.levels[0];
  if (!e.LoadFileImage(m.scriptFileName, l0.owned, 0))
    return FatalNamed(e, m.scriptFileName, "(so4 file) が読み込めません");
  l0.image = l0.owned.get();
  l0.name = m.scriptFileName;
  // Level 0 is entered a second time because the first entry found it empty; this one starts the
  // new file at offset 0.
  m.EnterLevel(0, 0);
  return Flow::kContinue;
}

Flow GosubText(Engine& e) {
  Machine& m = e.m;
  // The raw pointer lies in the current image. It stays readable because the calling level keeps
  // its image while the called file runs above it.
  const char* file = m.ReadString();
  const std::string name = ExpandName(m, file);
  e.NoteFileName(FileRow::kGosubText, name);
  // The position pushed is pc just after the file name, where the calling script goes on once
  // _return_text has popped it.
  if (!PushReturn(e, m.pc)) return Flow::kStopped;
  if (!LevelAvailable(m)) return FatalNamed(e, file, " を呼び出しましたが gosub text の stack が足りません");
  if (!EnterFileLevel(e, name))
    return FatalNamed(e, name, "(so4 file) を _gosub_text しようとしましたが読み込めません");
  return Flow::kContinue;
}

Flow ReturnText(Engine& e) { return ReturnFromLevel(e) ? Flow::kContinue : Flow::kStopped; }

Flow ReturnTextEvent(Engine& e) {
  // The operand must be read first: ReturnFromLevel releases this level's image and moves pc into
  // the level below. The wait modes are popped after the return has succeeded.
  int32_t n = e.m.ReadValue();
  if (!ReturnFromLevel(e) || !e.PopWaitModes(n)) return Flow::kStopped;
  return Flow::kYield;
}

Flow ReturnTextEventOne(Engine& e) {
  if (!ReturnFromLevel(e) || !e.PopWaitMode()) return Flow::kStopped;
  return Flow::kYield;
}

// ---- jumps and calls in the image ----------------------------------------------------

Flow Goto(Engine& e) {
  Machine& m = e.m;
  // The operand is an offset from the image base, not a distance from this instruction, so it
  // replaces pc as it is.
  m.pc = static_cast<uint32_t>(m.ReadDword());
  return Flow::kContinue;
}

Flow Gosub(Engine& e) {
  Machine& m = e.m;
  int32_t target = m.ReadDword();
  // The return position is the end of the instruction, not pc, so that anything lying after the
  // target operand is skipped on return. It is pushed before pc moves, and a failed push leaves pc
  // unjumped.
  if (!PushReturn(e, m.InstructionEnd())) return Flow::kStopped;
  m.pc = static_cast<uint32_t>(target);
  return Flow::kContinue;
}

Flow Return(Engine& e) { return ReturnInImage(e) ? Flow::kContinue : Flow::kStopped; }

Flow ReturnEvent(Engine& e) {
  // As in ReturnTextEvent, n is read while pc still stands on this instruction; ReturnInImage
  // moves pc and may swap the image as well.
  int32_t n = e.m.ReadValue();
  if (!ReturnInImage(e) || !e.PopWaitModes(n)) return Flow::kStopped;
  return Flow::kYield;
}

Flow ReturnEventOne(Engine& e) {
  if (!ReturnInImage(e) || !e.PopWaitMode()) return Flow::kStopped;
  return Flow::kYield;
}

Flow GotoValue(Engine& e) {
  Machine& m = e.m;
  m.pc = static_cast<uint32_t>(m.ReadValue());
  return Flow::kContinue;
}

Flow GosubValue(Engine& e) {
  Machine& m = e.m;
  // ReadValue evaluates an operand where Gosub reads a fixed dword; the rest is the same call,
  // ended by the same return.
  int32_t target = m.ReadValue();
  if (!PushReturn(e, m.InstructionEnd())) return Flow::kStopped;
  m.pc = static_cast<uint32_t>(target);
  return Flow::kContinue;
}

// The i-th D of the table that fills the rest of the instruction, or nullopt (refused)
// when the table has no such entry.
std::optional<int32_t> TableEntry(Engine& e, int32_t i) {
  Machine& m = e.m;
  // The table has no stored length: its size is what is left of the instruction, in dwords. With
  // pc at 108 and the end at 120 there are 3 entries, and i = 2 moves pc to 116 and reads there. A
  // pc at or past the end gives 0, which also keeps the unsigned subtraction from wrapping.
  const uint32_t count = m.pc < m.InstructionEnd() ? (m.InstructionEnd() - m.pc) / 4 : 0;
  // The sign is tested first, since a negative i cast to unsigned would become a huge number.
  if (i < 0 || static_cast<uint32_t>(i) >= count) {
    RefuseNumber(e, " の番号が異常です", i);
    return std::nullopt;
  }
  m.pc += 4 * static_cast<uint32_t>(i);
  return m.ReadDword();
}

Flow OnGoto(Engine& e) {
  Machine& m = e.m;
  // The index is read while the argument is evaluated, so pc already stands at the first table
  // entry when TableEntry measures the table.
  auto target = TableEntry(e, m.ReadValue());
  if (!target) return Flow::kStopped;
  m.pc = static_cast<uint32_t>(*target);
  return Flow::kContinue;
}

Flow OnGosub(Engine& e) {
  Machine& m = e.m;
  auto target = TableEntry(e, m.ReadValue());
  // A refused index stops before the push, so no return position is left on the stack for a call
  // that did not happen.
  if (!target || !PushReturn(e, m.InstructionEnd())) return Flow::kStopped;
  m.pc = static_cast<uint32_t>(*target);
  return Flow::kContinue;
}

Flow OnGosubText(Engine& e) {
  Machine& m = e.m;
  auto at = TableEntry(e, m.ReadValue());
  if (!at) return Flow::kStopped;
  // The file name lies in the image, where the table entry points.
  const uint32_t resume = m.InstructionEnd();
  // pc serves as a read cursor here to fetch the name. It need not be put back, because a
  // successful call enters a new level and resume brings the script back behind the table.
  m.pc = static_cast<uint32_t>(*at);
  const std::string name = ExpandName(m, m.ReadString());
  e.NoteFileName(FileRow::kGosubText, name);
  return CallScriptFile(e, resume, name);
}

Flow Label(Engine& e) {
  // The key has no effect when the label is run; reading it moves pc past the operand.
  e.m.ReadValue();
  return Flow::kContinue;
}

Flow FindLabel(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  const int32_t key = m.ReadValue();
  // The scan starts after this instruction, so labels before it are not found. The offset is kept
  // because pc is moved to read label keys and must be restored for the script to go on here.
  const uint32_t resume = m.InstructionEnd();
  int32_t found = -1;
  // An image without its final end instruction ends the scan at the image's end.
  for (uint64_t at = resume; at + 4 <= m.imageSize();) {
    const uint8_t* h = m.base() + at;
    // The header is two little-endian 16-bit numbers, opcode then length. The bytes 45 02 0A 00
    // give opcode 0x245 and length 10, so the next header lies 10 bytes on.
    const uint16_t opcode = static_cast<uint16_t>(h[0] | (h[1] << 8));
    const uint16_t length = static_cast<uint16_t>(h[2] | (h[3] << 8));
    if (opcode == kEndScriptOpcode) break;
    // The length includes the 4-byte header, so a smaller one is malformed; with a length of 0 the
    // scan would stay on the same instruction for ever.
    if (length < 4) m.Fault("命令の長さが異常です(%d)");
    if (opcode == kLabelOpcode) {
      // The key is an operand that has to be evaluated like any other, so pc is set just behind
      // the label's header before ReadValue.
      m.pc = static_cast<uint32_t>(at) + 4;
      if (m.ReadValue() == key) {
        // The result is the offset of the label instruction itself. A script can hand it to
        // goto_value, and the label then runs without effect.
        found = static_cast<int32_t>(at);
        break;
      }
    }
    at += length;
  }
  // On a miss the variable receives -1, which cannot be taken for the offset 0 at the start of an
  // image.
  m.vars.Set(result, found);
  m.pc = resume;
  return Flow::kContinue;
}

// ---- calls with arguments ------------------------------------------------------------

// One tagged argument: tag 0 a value, tag 1 a variable. nullopt: another tag (refused).
struct Argument {
  uint8_t tag;
  int32_t value;  // tag 0
  int32_t var;    // tag 1
};
// The field that does not belong to the tag is filled with 0 or -1, so callers must look at the
// tag before using either. A variable argument is returned as an index and not read here, because
// CallArgsEnd needs the index to write to it.
std::optional<Argument> ReadArgument(Engine& e) {
  Machine& m = e.m;
  const uint8_t tag = m.ReadByte();
  if (tag == 0) return Argument{0, m.ReadValue(), -1};
  if (tag == 1) return Argument{1, 0, m.ReadVarIndex()};
  RefuseNumber(e, " の引数の種類が異常です", tag);
  return std::nullopt;
}

// _call_args has no operands: the call is carried by the _call_args_end after it, the
// instruction the call returns to. The arguments go on a stack of cells that grows
// downward from the cell the stack-pointer variable holds.
Flow CallArgs(Engine& e) {
  Machine& m = e.m;
  // With no operands of its own, this instruction leaves pc at the header of the next one, which
  // is both the operand source here and the return position.
  const uint32_t callAt = m.pc;
  // Read as one dword, the header has the opcode in the low half and the length in the high half:
  // 0x002000E9 is opcode 0x0E9 with 32 bytes, so end is callAt + 32.
  const auto header = static_cast<uint32_t>(m.ReadDword());
  if ((header & 0xFFFF) != kCallArgsEndOpcode) return e.FatalUtf8("_call_args の後に _call_args_end がありません");
  const uint32_t end = callAt + (header >> 16);
  const int32_t target = m.ReadDword();
  const int32_t sp = m.ReadVarIndex();
  const int32_t n = m.ReadValue();
  const int32_t top = m.vars.Get(sp);
  // The arguments run to the end given by the header's length; n does not limit them. With the
  // stack pointer at 1000, three arguments go to cells 1000, 999 and 998.
  for (int64_t k = 0; m.pc < end; ++k) {
    auto arg = ReadArgument(e);
    if (!arg) return Flow::kStopped;
    m.vars.Set(top - k, arg->tag == 0 ? arg->value : m.vars.Get(arg->var));
  }
  // The pointer moves down by n after the arguments are stored, so a variable argument naming the
  // pointer itself passes the old top. With 1000 and n = 3 the callee sees 997. The subtraction is
  // done in 64 bits and brought back by Wrap, which avoids signed overflow.
  m.vars.Set(sp, Wrap(static_cast<int64_t>(top) - n));
  // Returning to callAt makes the script run _call_args_end next, which gives the cells back and
  // copies the result.
  if (!PushReturn(e, callAt)) return Flow::kStopped;
  m.pc = static_cast<uint32_t>(target);
  return Flow::kContinue;
}

// After the call: the reserved cells are given back, and every variable argument
// receives the cell the callee left at the stack top.
Flow CallArgsEnd(Engine& e) {
  Machine& m = e.m;
  m.ReadDword();  // the call's target
  const int32_t sp = m.ReadVarIndex();
  const int32_t n = m.ReadValue();
  // The top is taken before the pointer is raised. In the example of 1000 and n = 3 the pointer
  // holds 997 on return, so the result comes from cell 997 while the pointer goes back to 1000.
  const int32_t top = m.vars.Get(sp);
  m.vars.Set(sp, Wrap(static_cast<int64_t>(top) + n));
  while (m.MoreOperands()) {
    auto arg = ReadArgument(e);
    if (!arg) return Flow::kStopped;
    // Value arguments are still read, to step over them, but have nowhere to receive a result.
    if (arg->tag == 1) m.vars.Set(arg->var, m.vars.Get(top));
  }
  return Flow::kContinue;
}

// ---- libraries -----------------------------------------------------------------------

// Library slot n, or nullptr (refused, naming the instruction) when n is no slot number.
std::unique_ptr<ImageBuffer>* LibrarySlot(Engine& e, int32_t n) {
  if (n < 0 || n >= kLibrarySlotCount) {
    RefuseNumber(e, " の lib 番号が異常です", n);
    return nullptr;
  }
  // The address of the slot is returned, not the image, so that callers can test, empty or refill
  // it; a valid but empty slot is therefore a non-null result.
  return &e.calls.librarySlots[static_cast<size_t>(n)];
}

Flow LibCall(Engine& e) {
  Machine& m = e.m;
  const int32_t n = m.ReadValue();
  if (n < 0 || n >= kLibrarySlotCount) return FatalNumber(e, "lib 番号が異常です(%d)", n);
  if (!LevelAvailable(m)) return e.FatalUtf8("gosub text の stack が足りません");
  // The return position lies in the calling level's image, and the _return_text of the library
  // pops it like that of any script file.
  if (!PushReturn(e, m.InstructionEnd())) return Flow::kStopped;
  ImageBuffer* library = e.calls.librarySlots[static_cast<size_t>(n)].get();
  if (library == nullptr) return e.FatalUtf8("lib が登録されていません");
  // The library runs as a level of its own, on the image its slot keeps.
  Level& l = m.levels[static_cast<size_t>(m.currentLevel + 1)];
  l.Release();
  l.image = library;
  // The level gets a raw pointer and its owned stays empty, so leaving the level does not free the
  // library. While the level runs, its image pointer makes Referenced true, so _lib_free or
  // _lib_load on this slot retires the image instead of destroying it.
  l.borrowed = true;
  l.name = "lib " + std::to_string(n);
  m.EnterLevel(m.currentLevel + 1, 0);
  return Flow::kContinue;
}

Flow LibLoaded(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  auto* slot = LibrarySlot(e, m.ReadValue());
  if (slot == nullptr) return Flow::kStopped;
  m.vars.Set(result, *slot != nullptr ? 1 : 0);
  return Flow::kContinue;
}

Flow LibLoad(Engine& e) {
  Machine& m = e.m;
  auto* slot = LibrarySlot(e, m.ReadValue());
  if (slot == nullptr) return Flow::kStopped;
  const std::string name = ExpandName(m, m.ReadString());
  e.NoteFileName(FileRow::kLibrary, name);
  // The move leaves the slot empty for the load below. A library may reload the slot it is running
  // from: its old image is then retired and runs on until its level is left. The name was expanded
  // before this, while its source was sure to exist.
  DiscardImage(e, std::move(*slot));
  if (!e.LoadFileImage(name, *slot, 0)) return FatalNamed(e, name, " がライブラリーとして読み込めません");
  return Flow::kContinue;
}

Flow LibFree(Engine& e) {
  auto* slot = LibrarySlot(e, e.m.ReadValue());
  if (slot == nullptr) return Flow::kStopped;
  DiscardImage(e, std::move(*slot));
  return Flow::kContinue;
}

// ---- event registrations -------------------------------------------------------------

void RestartTimerCountdown(Machine& m) { m.timerEventCountdown = Wrap(static_cast<int64_t>(m.timerEventInterval) + 1); }

// J target: the handler is the routine at that offset of the current image.
template <EventKind K>
Flow SetEvent(Engine& e) {
  Machine& m = e.m;
  const int32_t target = m.ReadDword();
  if constexpr (K == EventKind::Timer) RestartTimerCountdown(m);
  EventRegistration& r = e.calls.event(K);
  // The image is recorded with the offset because the event may come while another image is
  // running. The pointer does not own it; kind 1 is what makes RegisteredIn keep it from being
  // freed.
  r.image = m.levels[static_cast<size_t>(m.currentLevel)].image;
  r.offset = static_cast<uint32_t>(target);
  EventKindOf(e, K) = 1;
  return Flow::kContinue;
}

// The files window's row of each event's script.
constexpr FileRow EventRow(EventKind k) {
  switch (k) {
    case EventKind::Menu: return FileRow::kMenuEvent;
    case EventKind::Key: return FileRow::kKeyEvent;
    case EventKind::Timer: return FileRow::kTimerEvent;
    // Exit shares the return after the switch, which also gives the function a result on a path
    // where no case matches.
    case EventKind::Exit: break;
  }
  return FileRow::kExitEvent;
}

// S file: the handler is a script file, run on a level of its own.
template <EventKind K>
Flow SetEventText(Engine& e) {
  Machine& m = e.m;
  std::string& name = e.calls.event(K).fileName;
  // Only the expanded name is kept; the file is not loaded at this point. An image recorded
  // earlier may stay in the registration, but it no longer counts as a user's reference once the
  // kind is 2.
  name = ExpandName(m, m.ReadString());
  e.NoteFileName(EventRow(K), name);
  if constexpr (K == EventKind::Timer) RestartTimerCountdown(m);
  EventKindOf(e, K) = 2;
  return Flow::kContinue;
}

template <EventKind K>
Flow ClearEvent(Engine& e) {
  // Nothing is freed here. A retired image that was kept for this handler alone goes at the next
  // ReleaseUnusedImages, which LeaveLevel and ChangeScript call.
  EventKindOf(e, K) = 0;
  return Flow::kContinue;
}

Flow GetMenuId(Engine& e) {
  Machine& m = e.m;
  m.vars.Set(m.ReadVarIndex(), e.calls.lastMenuId);
  return Flow::kContinue;
}

Flow GetExitRequest(Engine& e) {
  Machine& m = e.m;
  m.vars.Set(m.ReadVarIndex(), 0);
  return Flow::kContinue;
}

Flow SetTimerEventInterval(Engine& e) {
  Machine& m = e.m;
  m.timerEventInterval = m.ReadValue();
  // The countdown restarts at once, so the new interval counts from now and not after the rest of
  // the old one.
  RestartTimerCountdown(m);
  return Flow::kContinue;
}

Flow SuspendKeyEvent(Engine& e) {
  // The kind alone is put aside; image, offset and file name stay in the registration, ready for
  // ResumeKeyEvent.
  e.calls.savedKeyEventKind = e.calls.event(EventKind::Key).kind;
  e.calls.event(EventKind::Key).kind = 0;
  return Flow::kContinue;
}

Flow ResumeKeyEvent(Engine& e) {
  e.calls.event(EventKind::Key).kind = e.calls.savedKeyEventKind;
  return Flow::kContinue;
}

Flow GetKeyEvent(Engine& e) {
  Machine& m = e.m;
  const int32_t code = m.ReadVarIndex();
  const int32_t state = m.ReadVarIndex();
  m.vars.Set(code, e.calls.lastKeyEvent.code);
  m.vars.Set(state, e.calls.lastKeyEvent.state);
  return Flow::kContinue;
}

// KeyEventTable entry `code`, or nullptr (refused) when the code is not a key code.
uint8_t* KeyEventEntry(Engine& e, int32_t code) {
  if (code < 0 || code >= kKeyEventCodes) {
    RefuseNumber(e, " のキー番号が異常です", code);
    return nullptr;
  }
  return &e.calls.keyEventTable[static_cast<size_t>(code)];
}

Flow SetKeyEventMode(Engine& e) {
  Machine& m = e.m;
  uint8_t* entry = KeyEventEntry(e, m.ReadValue());
  // Both operands are read before the entry is tested, and the entry then takes the low byte:
  // 0x103 is stored as 3.
  const int32_t bits = m.ReadValue();
  if (entry == nullptr) return Flow::kStopped;
  *entry = static_cast<uint8_t>(bits);
  return Flow::kContinue;
}

Flow GetKeyEventMode(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  const uint8_t* entry = KeyEventEntry(e, m.ReadValue());
  if (entry == nullptr) return Flow::kStopped;
  // The signed cast makes a negative mode read back as it was set: -1 is stored as 0xFF and comes
  // back as -1, not 255.
  m.vars.Set(result, static_cast<int8_t>(*entry));
  return Flow::kContinue;
}

// clang-format off
const OpcodeInfo kRows[] = {
    {0x017, "_change_script", "S", &ChangeScript, {"file", "Replaces the running scripts by another script file", "file: the script file that replaces every running level, expanded before use; event handlers in images are cleared, those in files kept"}},
    {0x01D, "_gosub_text", "S", &GosubText, {"file", "Runs another script file as a subroutine", "file: the script file run as a subroutine on a new level (255 levels above the start script), expanded before use"}},
    {0x01E, "_return_text", "", &ReturnText, {"", "Returns from a script file run by _gosub_text"}},
    {0x0D5, "_return_text_event", "V", &ReturnTextEvent, {"n", "Returns from a script-file event, ending waits", "n: how many wait modes are popped after the return (1 ends the event's own)"}},
    {0x02C, "_return_text_event_one", "", &ReturnTextEventOne, {"", "Returns from a script-file event, ending one wait"}},
    {0x21A, "goto", "J", &Goto, {"target", "Jumps to a label (may carry a data block it jumps over)", "target: the code offset jumped to, from the image base"}},
    {0x21B, "gosub", "J", &Gosub, {"target", "Calls a subroutine at a label", "target: the code offset of the subroutine, from the image base"}},
    {0x21C, "return", "", &Return, {"", "Returns from a subroutine"}},
    {0x0EA, "_return_event", "V", &ReturnEvent, {"n", "Returns from an event handler, ending waits", "n: how many wait modes are popped after the return (1 ends the event's own)"}},
    {0x02B, "_return_event_one", "", &ReturnEventOne, {"", "Returns from an event handler, ending one wait"}},
    {0x240, "goto_value", "V", &GotoValue, {"target", "Jumps to a computed offset", "target: the code offset jumped to, from the image base"}},
    {0x241, "gosub_value", "V", &GosubValue, {"target", "Calls a subroutine at a computed offset", "target: the code offset of the subroutine, from the image base"}},
    {0x242, "on_goto", "VJ*", &OnGoto, {"i, table", "Jumps to the i-th label of a table", "i: which entry of the table, from 0; an index outside the table is refused\ntable: the code offsets to jump to"}},
    {0x243, "on_gosub", "VJ*", &OnGosub, {"i, table", "Calls the i-th subroutine of a table", "i: which entry of the table, from 0; an index outside the table is refused\ntable: the code offsets of the subroutines; the return lands after the table"}},
    {0x244, "on_gosub_text", "VJ*", &OnGosubText, {"i, table", "Runs the i-th script file of a table as a subroutine", "i: which entry of the table, from 0; an index outside the table is refused\ntable: offsets in this image of NUL-terminated script file names (expanded before use)"}},
    {0x245, "label", "V", &Label, {"key", "Marks a place that find_label can find by key", "key: the value find_label looks for"}},
    {0x246, "find_label", "RV", &FindLabel, {"result, key", "Finds the offset of the next label with a key", "result: receives the code offset of the first following label whose key is equal, or -1 when the script's end (end_script) comes first\nkey: the key looked for"}},
    {0x0E8, "_call_args", "", &CallArgs, {"", "Calls a subroutine with arguments on a variable stack"}},
    {0x0E9, "_call_args_end", "JRVA*", &CallArgsEnd, {"target, sp, n, args", "Releases the arguments of a call and copies results back", "target: the code offset of the subroutine _call_args calls (ignored when this runs after the return)\nsp: the variable holding the top of the argument stack (a cell number; the stack grows downward)\nn: how many cells the call reserves below the top; the top moves down by n for the call and back after it\nargs: the arguments, stored from the top cell downward: tag 0 a value; tag 1 a variable, whose value goes in and which receives the top cell's value after the return"}},
    {0x247, "_lib_call", "V", &LibCall, {"n", "Calls an entry of a loaded library script", "n: the library slot, 0-1023; the library runs as a new level and returns with _return_text"}},
    {0x248, "_lib_loaded", "RV", &LibLoaded, {"result, n", "Tells whether a library slot holds a script", "result: receives 1 when the slot holds a script, else 0\nn: the library slot, 0-1023"}},
    {0x249, "_lib_load", "VS", &LibLoad, {"n, file", "Loads a script file into a library slot", "n: the library slot, 0-1023; a script already there is freed first\nfile: the script file loaded, expanded before use"}},
    {0x24A, "_lib_free", "V", &LibFree, {"n", "Frees a library slot", "n: the library slot, 0-1023; an empty slot stays empty"}},
    {0x027, "_set_menu_event", "J", &SetEvent<EventKind::Menu>, {"target", "Sets the menu event handler to a label", "target: the code offset of the handler, from the image base; cleared when the script changes"}},
    {0x028, "_set_menu_event_text", "S", &SetEventText<EventKind::Menu>, {"file", "Sets the menu event handler to a script file", "file: the handler's script file, expanded before use; run on a new level"}},
    {0x029, "_clear_menu_event", "", &ClearEvent<EventKind::Menu>, {"", "Removes the menu event handler"}},
    {0x02A, "_get_menu_id", "R", &GetMenuId, {"result", "Reads the last menu command", "result: the last menu command: a menu item's or a screen button's identifier, 0xFFFE the window's close button"}},
    {0x04F, "_set_exit_event", "J", &SetEvent<EventKind::Exit>, {"target", "Sets the exit event handler to a label", "target: the code offset of the handler, from the image base (recorded only; never entered)"}},
    {0x050, "_set_exit_event_text", "S", &SetEventText<EventKind::Exit>, {"file", "Sets the exit event handler to a script file", "file: the handler's script file, expanded before use (recorded only; never entered)"}},
    {0x051, "_clear_exit_event", "", &ClearEvent<EventKind::Exit>, {"", "Removes the exit event handler"}},
    {0x052, "_get_exit_request", "R", &GetExitRequest, {"result", "Reads the exit request (always 0)", "result: receives 0"}},
    {0x091, "_set_timer_event", "J", &SetEvent<EventKind::Timer>, {"target", "Sets the timer event handler to a label", "target: the code offset of the handler, from the image base; cleared when the script changes"}},
    {0x092, "_set_timer_event_text", "S", &SetEventText<EventKind::Timer>, {"file", "Sets the timer event handler to a script file", "file: the handler's script file, expanded before use; run on a new level"}},
    {0x093, "_clear_timer_event", "", &ClearEvent<EventKind::Timer>, {"", "Removes the timer event handler"}},
    {0x094, "_set_timer_event_interval", "V", &SetTimerEventInterval, {"n", "Sets how many ticks lie between timer events", "n: the interval: the timer event comes every n + 2 passes of the 55 ms timer (initially 1)"}},
    {0x0A8, "_set_key_event", "J", &SetEvent<EventKind::Key>, {"target", "Sets the key event handler to a label", "target: the code offset of the handler, from the image base; cleared when the script changes"}},
    {0x0A9, "_set_key_event_text", "S", &SetEventText<EventKind::Key>, {"file", "Sets the key event handler to a script file", "file: the handler's script file, expanded before use; run on a new level"}},
    {0x0AA, "_suspend_key_event", "", &SuspendKeyEvent, {"", "Suspends the key event handler"}},
    {0x0EB, "_resume_key_event", "", &ResumeKeyEvent, {"", "Resumes the suspended key event handler"}},
    {0x0AB, "_get_key_event", "RR", &GetKeyEvent, {"code, state", "Reads the key and state of the last key event", "code: receives the virtual-key code of the last key event; 1 left, 2 right, 4 middle mouse button\nstate: receives 1 pressed, 2 released"}},
    {0x0AC, "_set_key_event_mode", "VV", &SetKeyEventMode, {"code, bits", "Sets which states of a key raise key events", "code: the virtual-key code, 0-255 (1 left, 2 right, 4 middle mouse button)\nbits: bit 0: enter the key event on press; bit 1: on release; 2 alone also swallows the press (low byte kept)"}},
    {0x0AD, "_get_key_event_mode", "RV", &GetKeyEventMode, {"result, code", "Reads which states of a key raise key events", "result: receives the key's bits (bit 0 on press, bit 1 on release), as a signed byte\ncode: the virtual-key code, 0-255"}},
};
// clang-format on

}  // namespace

std::span<const OpcodeInfo> CallOpcodes() { return kRows; }

// ---- shared with the event layer -------------------------------------------------------

bool PushReturn(Engine& e, uint32_t offset) {
  // The offset is stored as a signed cell and cast back when popped, which restores the same 32
  // bits. The run count is raised after a successful push only.
  if (!SocPush(e, static_cast<int32_t>(offset))) return false;
  ++e.m.entryRunCount;
  return true;
}

Flow CallScriptFile(Engine& e, uint32_t returnOffset, std::string_view name) {
  // The return position is pushed before the new level is entered, since it belongs to the level
  // that is current now.
  if (!PushReturn(e, returnOffset)) return Flow::kStopped;
  if (!LevelAvailable(e.m)) return e.FatalUtf8("gosub text の stack が足りません");
  if (!EnterFileLevel(e, name)) return e.FatalUtf8("so4 file が読み込めません");
  return Flow::kContinue;
}

void LeaveLevel(Engine& e, uint32_t offset) {
  Machine& m = e.m;
  const int level = m.currentLevel;
  // The loans go back first: a remaining entry would make Referenced see the level's own image as
  // in use, and ReleaseLevel would retire it needlessly. The level must be above 0, as level - 1
  // is entered at the end; ReturnFromLevel checks this.
  GiveBackLentImages(e, level);
  ReleaseLevel(e, m.levels[static_cast<size_t>(level)]);
  ReleaseUnusedImages(e);
  m.EnterLevel(level - 1, offset);
}

// Unlike Referenced, this asks whether the image is still held, so library slots and retired
// images count and a mere registration does not. The pointer is compared and not dereferenced, so
// it may be one whose image is gone.
bool ImageAlive(const Engine& e, const ImageBuffer* image) {
  if (image == nullptr) return false;
  for (const Level& l : e.m.levels)
    if (l.image == image) return true;
  for (const LentImage& lent : e.calls.lentImages)
    if (lent.levelImage == image) return true;
  for (const auto& slot : e.calls.librarySlots)
    if (slot.get() == image) return true;
  for (const auto& retired : e.calls.retiredImages)
    if (retired.get() == image) return true;
  return false;
}

void RunRoutine(Engine& e, ImageBuffer* image, uint32_t offset) {
  Machine& m = e.m;
  Level& l = m.levels[static_cast<size_t>(m.currentLevel)];
  if (l.image != image) {
    // The caller must already have pushed the return position: socCount - 1 is its index, by which
    // ReturnInImage later knows the handler's own return. Only the level's image pointer is
    // swapped; its owned image stays with it. A routine in the image already running needs no
    // loan.
    e.calls.lentImages.push_back({m.currentLevel, m.socCount - 1, l.image});
    l.image = image;
  }
  m.EnterLevel(m.currentLevel, offset);
}

void GiveBackLentImages(Engine& e, int fromLevel) {
  auto& lent = e.calls.lentImages;
  // Loans are undone from the newest to the oldest. If a level running A was lent B and then C,
  // the entries hold A and B, so the level gets B and then ends with A.
  while (!lent.empty() && lent.back().level >= fromLevel) {
    e.m.levels[static_cast<size_t>(lent.back().level)].image = lent.back().levelImage;
    lent.pop_back();
  }
}

void ReleaseUnusedImages(Engine& e) {
  std::erase_if(e.calls.retiredImages,
                [&](const std::unique_ptr<ImageBuffer>& image) { return !Referenced(e, image.get()); });
}

}  // namespace m32vn
