// The machine's own state in a snapshot: the images of every level and library slot
// (scripts keep loop state inside their images, so the bytes are kept, not the names),
// the instruction pointer, the cells and string variables, the waits, the calls and the
// events. Images are referred to by where they are held, never by address.
#include <memory>

#include "machine/engine.h"
#include "machine/engine_state.h"
#include "machine/state_io.h"

namespace m32vn {
namespace {

// 0 none; 1 + n the image level n owns; kLibraryBase + k library slot k; kRetiredBase + r
// the r-th retired image.
constexpr uint32_t kLibraryBase = 0x10000, kRetiredBase = 0x20000;

uint32_t ImageId(const Engine& e, const ImageBuffer* image) {
  if (image == nullptr) return 0;
  for (int i = 0; i < kLevelCount; ++i)
    if (e.m.levels[static_cast<size_t>(i)].owned.get() == image) return 1 + static_cast<uint32_t>(i);
  for (int k = 0; k < kLibrarySlotCount; ++k)
    if (e.calls.librarySlots[static_cast<size_t>(k)].get() == image) return kLibraryBase + static_cast<uint32_t>(k);
  for (size_t r = 0; r < e.calls.retiredImages.size(); ++r)
    if (e.calls.retiredImages[r].get() == image) return kRetiredBase + static_cast<uint32_t>(r);
  throw StateError("an image held by nothing");
}

ImageBuffer* ImageById(Engine& e, uint32_t id) {
  std::unique_ptr<ImageBuffer>* holder = nullptr;
  if (id == 0) return nullptr;
  if (id <= kLevelCount) holder = &e.m.levels[id - 1].owned;
  else if (id >= kLibraryBase && id < kLibraryBase + kLibrarySlotCount)
    holder = &e.calls.librarySlots[id - kLibraryBase];
  else if (id >= kRetiredBase && id - kRetiredBase < e.calls.retiredImages.size())
    holder = &e.calls.retiredImages[id - kRetiredBase];
  if (holder == nullptr || !*holder) throw StateError("an image number that names no image");
  return holder->get();
}

void TransferImagePointer(Engine& e, StateIO& io, ImageBuffer*& image) {
  uint32_t id = io.saving() ? ImageId(e, image) : 0;
  io(id);
  if (io.loading()) image = ImageById(e, id);
}

// An owned image: a presence byte and the bytes.
void TransferOwned(StateIO& io, std::unique_ptr<ImageBuffer>& image) {
  bool present = image != nullptr;
  io(present);
  if (!present) {
    image.reset();
    return;
  }
  if (io.loading()) image = std::make_unique<ImageBuffer>();
  io(*image);
}

void TransferCells(StateIO& io, VarArray& vars) {
  int64_t saved = vars.savedCellCount(), size = vars.size();
  io.Fields(saved, size);
  if (io.loading()) {
    io.Check(static_cast<uint64_t>(size) * 4);
    const int64_t extra = size - VarArray::CellCount(saved, 0);
    if (size < 2000 || extra < 0 || !vars.Allocate(saved, extra)) throw StateError("a cell count no engine has");
  }
  io.Bytes(vars.data(), static_cast<size_t>(vars.size()) * 4);
}

}  // namespace

void TransferMachineState(Engine& e, StateIO& io) {
  Machine& m = e.m;
  CallState& c = e.calls;
  TransferCells(io, m.vars);
  io(m.strVars.cell);

  // The images first: every pointer below names one of them.
  for (Level& l : m.levels) TransferOwned(io, l.owned);
  for (auto& slot : c.librarySlots) TransferOwned(io, slot);
  uint64_t retired = c.retiredImages.size();
  io(retired);
  if (io.loading()) {
    io.Check(retired);
    c.retiredImages.resize(static_cast<size_t>(retired));
  }
  for (auto& image : c.retiredImages) TransferOwned(io, image);
  for (Level& l : m.levels) {
    TransferImagePointer(e, io, l.image);
    io(l.borrowed);
  }

  uint32_t pc = m.pc;
  int32_t level = m.currentLevel;
  io.Fields(pc, level, m.instructionStart, m.currentOpcode, m.currentLength);
  if (io.loading()) {
    if (level < 0 || level >= kLevelCount) throw StateError("a script level out of range");
    m.EnterLevel(level, pc);
  }

  int32_t top = m.waits.top(), current = m.waits.current();
  std::array<int32_t, kWaitStackSize> entries = m.waits.entries();
  io.Fields(top, current, entries);
  if (io.loading()) {
    if (top < 0 || top >= kWaitStackSize) throw StateError("a wait stack out of range");
    m.waits.Restore(entries, top, current);
  }
  io.Fields(m.timedWaitEnd, m.absoluteWaitEnd, m.releaseBits, m.entryRunCount, m.continuousRun);
  io.Fields(m.socStack, m.socCount);
  if (io.loading() && (m.socCount < 0 || m.socCount > kSocStackSize)) throw StateError("a return stack out of range");
  io.Fields(m.timerEventInterval, m.timerEventCountdown, m.timerEventKind, m.scriptFileName);

  for (EventRegistration& r : c.events) {
    io.Fields(r.kind, r.offset, r.fileName);
    TransferImagePointer(e, io, r.image);
  }
  io.Fields(c.savedKeyEventKind, c.keyEventTable, c.lastKeyEvent.code, c.lastKeyEvent.state, c.lastMenuId);
  uint64_t lent = c.lentImages.size();
  io(lent);
  if (io.loading()) {
    io.Check(lent);
    c.lentImages.assign(static_cast<size_t>(lent), LentImage{0, 0, nullptr});
  }
  for (LentImage& l : c.lentImages) {
    io.Fields(l.level, l.socIndex);
    TransferImagePointer(e, io, l.levelImage);
  }
  io.Fields(e.control.randomState, e.control.scanPosition, e.control.scanDepth);
  io.Fields(e.loadedImageSize, e.displayRefreshPending);
}

}  // namespace m32vn
