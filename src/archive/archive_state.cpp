// The archive subsystem's state in a snapshot: the snapshot slots of the save
// instructions, the text file loaded for reading by lines and the directory search in
// progress. The archive slots and the current file are not kept: they name files of the
// game's world, which a restored engine opens again as its script goes on. A metered
// copy under way is not kept either: a restored engine has none running.
#include "archive/archive.h"
#include "machine/engine.h"
#include "machine/state_io.h"

namespace m32vn {

void Archive::TransferState(StateIO& io) {
  for (auto& e : snapshots.entries()) {
    bool present = e != nullptr;
    io(present);
    if (!present) {
      e.reset();
      continue;
    }
    if (io.loading()) e = std::make_unique<std::vector<uint8_t>>();
    io(*e);
  }
  LoadedText& t = library.text;
  io(t.bytes);
  uint64_t lines = t.lines.size();
  io(lines);
  if (io.loading()) {
    io.Check(lines * 8);
    t.lines.resize(static_cast<size_t>(lines));
  }
  for (TextLine& l : t.lines) io.Fields(l.start, l.length);
  DirectorySearch& d = library.search;
  auto entry = [&](FoundEntry& f) {
    io.Fields(f.attributes, f.creation.tv_sec, f.creation.tv_nsec, f.access.tv_sec, f.access.tv_nsec, f.write.tv_sec,
              f.write.tv_nsec, f.size, f.nameCp932);
  };
  uint64_t pending = d.pending.size();
  io.Fields(d.running, pending, d.next);
  if (io.loading()) {
    io.Check(pending);
    d.pending.resize(static_cast<size_t>(pending));
  }
  for (FoundEntry& f : d.pending) entry(f);
  entry(d.found);
}

}  // namespace m32vn
