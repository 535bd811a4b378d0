// The file a whole-engine snapshot lives in (quick saves, rollback pages, replays'
// starting points): a header that names the game and says where its script was, a
// thumbnail, the engine's state, compressed, and a check sum over everything.
//
//   "M32VNSNP"  version u32  header bytes u32  header  compressed body  CRC-32 u32
//
// The header holds the game's hash, the time of saving, the pass, the script's name,
// level and offset, the thumbnail's size and the body's sizes; the body (zlib) is the
// thumbnail's RGB bytes followed by the state. All numbers little-endian. A file whose
// check sum, version, sizes or game do not fit is refused whole, before anything of it
// is used.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace m32vn {

constexpr uint32_t kSnapshotVersion = 1;

struct SnapshotInfo {
  uint32_t version = kSnapshotVersion;
  uint64_t gameHash = 0;
  int64_t savedAt = 0;  // seconds since 1970, UTC
  uint64_t pass = 0;    // the engine clock's pass
  std::string script;   // the level-0 script's name, code page 932
  uint32_t level = 0, offset = 0;
  uint32_t thumbWidth = 0, thumbHeight = 0;
  uint64_t stateBytes = 0, thumbBytes = 0;  // uncompressed
  uint64_t bodyBytes = 0;                   // compressed
  uint64_t fileBytes = 0;
};

struct Snapshot {
  SnapshotInfo info;
  std::vector<uint8_t> thumbnail;  // RGB, top row first
  std::vector<uint8_t> state;
};

// The file's bytes. `info`'s sizes are filled in from the data given.
std::vector<uint8_t> EncodeSnapshot(SnapshotInfo info, std::span<const uint8_t> thumbnail,
                                    std::span<const uint8_t> state);
// The whole file, checked; nothing and `why` when it is damaged, of another version, or
// (with expectGame set) of another game. headerOnly skips unpacking the body.
std::optional<Snapshot> DecodeSnapshot(std::span<const uint8_t> bytes, std::string& why,
                                       std::optional<uint64_t> expectGame = std::nullopt, bool headerOnly = false);

// The thumbnail alone (RGB), unpacked from the start of the body: for a list of slots.
// The file's check sum is checked as for a whole load.
std::optional<Snapshot> DecodeSnapshotThumbnail(std::span<const uint8_t> bytes, std::string& why);

// Reads a snapshot file; `why` names the file on failure.
std::optional<Snapshot> ReadSnapshotFile(const std::filesystem::path& file, std::string& why,
                                         std::optional<uint64_t> expectGame = std::nullopt, bool headerOnly = false,
                                         bool thumbnail = false);

// A 64-bit FNV-1a hash, chained: the game's identity is the hash of its files' bytes.
uint64_t HashBytes(std::span<const uint8_t> bytes, uint64_t seed = 0xcbf29ce484222325ull);

}  // namespace m32vn
