// The input as a file with an archive appended, and as a directory and tag file: the
// parsers must refuse or accept it without reading outside it, and whatever they accept
// must point inside the file.
#include "formats/pkv.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace m32vn;
  const std::span<const uint8_t> file(data, size);
  auto readAt = [file](uint64_t off, std::span<uint8_t> dest) {
    if (off > file.size() || dest.size() > file.size() - off) std::abort();  // the parser checked first
    std::memcpy(dest.data(), file.data() + off, dest.size());
    return true;
  };
  PkvTables t = LoadAppendedTables(size, readAt);
  if (t.status == PkvStatus::Ok) {
    if (!t.tags.empty() && t.tags.size() != t.entries.size()) std::abort();
    for (const PKVEntry& e : t.entries) {
      if (e.offset > size || e.size > size - e.offset) std::abort();
      if (e.name.size() > kPkvMaxNameLength) std::abort();
    }
    PkvSlots slots;
    slots.Set(kPkvDefaultSlot, std::make_unique<PkvArchive>("fuzz", UniqueFd(), size, t.entries, t.tags));
    const PkvArchive* a = slots.at(kPkvDefaultSlot);
    for (size_t i = 0; i < t.entries.size(); ++i) {
      const std::string& name = t.entries[i].name;
      auto hit = slots.Find(name);
      // A name is found unless it is empty or has a folder part, and never after itself.
      if (!name.empty() && !HasFolderPart(name) && (!hit || hit->index > static_cast<int>(i))) std::abort();
      a->TagOf(i);
    }
  } else if (!t.entries.empty() || !t.tags.empty()) {
    std::abort();
  }

  // The same bytes as a three-file archive's directory and tag file.
  if (auto entries = ParseDirectory(file, 0, nullptr)) {
    CheckMemberRanges(*entries, size, nullptr);
    ParseTags(file.first(size / 16 * 16), entries->size(), nullptr);
  }
  return 0;
}
