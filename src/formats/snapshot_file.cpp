/*
 * Packs an engine state and its thumbnail into one checksummed block of bytes and takes such
 * blocks apart again. EncodeSnapshot writes the header fields in a fixed order that DecodeSnapshot
 * must read back identically, so the two change together. Decoding goes from the outside in:
 * magic, check sum, version, header sizes, game, and only then the compressed body.
 * DecodeSnapshotThumbnail builds on a header-only decode, and ReadSnapshotFile adds the file
 * access.
 */
#include "formats/snapshot_file.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace m32vn {
namespace {

constexpr char kMagic[8] = {'M', '3', '2', 'V', 'N', 'S', 'N', 'P'};
// The largest state a snapshot may claim: well above any engine's (a game of 261 full
// slots at 4096 x 4096 would need more, and no game has that).
constexpr uint64_t kMaxUnpacked = uint64_t{4} << 30;

// Lowest byte first: the value 0x1234 in 2 bytes is stored as 34 12. Bits above the given width
// are dropped.
void Put(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A read past the end clears ok, which stays cleared, and leaves pos where it was. Callers can
// therefore read a whole row of fields and test ok once. pos never passes in.size(), so the
// subtractions cannot wrap.
struct Cursor {
  std::span<const uint8_t> in;
  size_t pos = 0;
  bool ok = true;
  uint64_t Get(int bytes) {
    if (in.size() - pos < static_cast<size_t>(bytes)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t{in[pos++]} << (8 * i);
    return v;
  }
  std::string Text() {
    const uint64_t n = Get(2);
    if (!ok || in.size() - pos < n) {
      ok = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(in.data() + pos), static_cast<size_t>(n));
    pos += static_cast<size_t>(n);
    return s;
  }
};

uint32_t Crc(std::span<const uint8_t> bytes) {
  uLong c = crc32(0L, Z_NULL, 0);
  size_t at = 0;
  while (at < bytes.size()) {
    // zlib takes the length as a uInt, so longer input goes through in pieces of at most 1 GiB.
    const uInt n = static_cast<uInt>(std::min<size_t>(bytes.size() - at, 1u << 30));
    c = crc32(c, bytes.data() + at, n);
    at += n;
  }
  return static_cast<uint32_t>(c);
}

}  // namespace

uint64_t HashBytes(std::span<const uint8_t> bytes, uint64_t h) {
  // The exclusive-or comes before the multiplication, as FNV-1a requires. Passing the last result
  // as h continues the hash over further bytes.
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

std::vector<uint8_t> EncodeSnapshot(SnapshotInfo info, std::span<const uint8_t> thumbnail,
                                    std::span<const uint8_t> state) {
  std::vector<uint8_t> raw;
  raw.reserve(thumbnail.size() + state.size());
  raw.insert(raw.end(), thumbnail.begin(), thumbnail.end());
  raw.insert(raw.end(), state.begin(), state.end());
  // The worst-case size, so that compress2 has room even for data that does not shrink; it then
  // sets packedSize to the real length.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  // The fastest level: surfaces are mostly runs, and a quick save must not stall a pass.
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 1) != Z_OK) return {};
  packed.resize(packedSize);

  info.version = kSnapshotVersion;
  info.thumbBytes = thumbnail.size();
  info.stateBytes = state.size();
  info.bodyBytes = packed.size();
  std::vector<uint8_t> header;
  Put(header, info.gameHash, 8);
  Put(header, static_cast<uint64_t>(info.savedAt), 8);
  Put(header, info.pass, 8);
  // The length field has two bytes, so a longer name is cut to 65,535 bytes.
  const std::string script = info.script.substr(0, 0xFFFF);
  Put(header, script.size(), 2);
  header.insert(header.end(), script.begin(), script.end());
  Put(header, info.level, 4);
  Put(header, info.offset, 4);
  Put(header, info.thumbWidth, 4);
  Put(header, info.thumbHeight, 4);
  Put(header, info.thumbBytes, 8);
  Put(header, info.stateBytes, 8);
  Put(header, info.bodyBytes, 8);

  std::vector<uint8_t> out(kMagic, kMagic + 8);
  Put(out, kSnapshotVersion, 4);
  Put(out, header.size(), 4);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), packed.begin(), packed.end());
  // The sum is computed before Put appends it, so it covers everything from the magic to the end
  // of the body.
  Put(out, Crc(out), 4);
  return out;
}

std::optional<Snapshot> DecodeSnapshot(std::span<const uint8_t> bytes, std::string& why,
                                       std::optional<uint64_t> expectGame, bool headerOnly) {
  // 20 is the fixed part: 8 magic, 4 version, 4 header length and 4 check sum. It also keeps the
  // subtraction of 4 below from wrapping.
  if (bytes.size() < 20 || std::memcmp(bytes.data(), kMagic, 8) != 0) {
    why = "not a snapshot";
    return std::nullopt;
  }
  const size_t body = bytes.size() - 4;
  Cursor tail{bytes.subspan(body)};
  if (static_cast<uint32_t>(tail.Get(4)) != Crc(bytes.first(body))) {
    why = "the snapshot is damaged (its check sum does not match)";
    return std::nullopt;
  }
  // Starts after the magic and ends before the check sum, so no header field can be read from the
  // sum's bytes.
  Cursor c{bytes.first(body), 8};
  Snapshot s;
  SnapshotInfo& i = s.info;
  i.version = static_cast<uint32_t>(c.Get(4));
  if (i.version != kSnapshotVersion) {
    why = "a snapshot of version " + std::to_string(i.version) + "; this engine reads version " +
          std::to_string(kSnapshotVersion);
    return std::nullopt;
  }
  const uint64_t headerBytes = c.Get(4);
  const size_t headerEnd = c.pos + static_cast<size_t>(headerBytes);
  i.gameHash = c.Get(8);
  i.savedAt = static_cast<int64_t>(c.Get(8));
  i.pass = c.Get(8);
  i.script = c.Text();
  i.level = static_cast<uint32_t>(c.Get(4));
  i.offset = static_cast<uint32_t>(c.Get(4));
  i.thumbWidth = static_cast<uint32_t>(c.Get(4));
  i.thumbHeight = static_cast<uint32_t>(c.Get(4));
  i.thumbBytes = c.Get(8);
  i.stateBytes = c.Get(8);
  i.bodyBytes = c.Get(8);
  i.fileBytes = bytes.size();
  // The fields must end exactly where the header length says, and the body must fill the rest up
  // to the check sum. headerEnd is compared with body before the subtraction, which would
  // otherwise wrap. A 160 x 120 thumbnail must claim 57,600 bytes.
  if (!c.ok || c.pos != headerEnd || headerEnd > body || body - headerEnd != i.bodyBytes ||
      i.thumbBytes != uint64_t{i.thumbWidth} * i.thumbHeight * 3 || i.thumbBytes > kMaxUnpacked ||
      i.stateBytes > kMaxUnpacked) {
    why = "the snapshot's header does not fit its contents";
    return std::nullopt;
  }
  if (expectGame && *expectGame != i.gameHash) {
    why = "the snapshot is of another game";
    return std::nullopt;
  }
  if (headerOnly) return s;
  std::vector<uint8_t> raw(static_cast<size_t>(i.thumbBytes + i.stateBytes));
  uLongf rawSize = static_cast<uLongf>(raw.size());
  // uncompress sets rawSize to what it really wrote, so a body that unpacks to fewer bytes than
  // the header claims is refused too.
  if (uncompress(raw.data(), &rawSize, bytes.data() + headerEnd, static_cast<uLong>(i.bodyBytes)) != Z_OK ||
      rawSize != raw.size()) {
    why = "the snapshot's body does not unpack";
    return std::nullopt;
  }
  s.thumbnail.assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(i.thumbBytes));
  s.state.assign(raw.begin() + static_cast<std::ptrdiff_t>(i.thumbBytes), raw.end());
  return s;
}

std::optional<Snapshot> DecodeSnapshotThumbnail(std::span<const uint8_t> bytes, std::string& why) {
  auto s = DecodeSnapshot(bytes, why, std::nullopt, true);
  if (!s || s->info.thumbBytes == 0) return s;
  // The body is the last thing before the 4-byte check sum, so its start is found by counting back
  // from the end.
  const size_t start = bytes.size() - 4 - static_cast<size_t>(s->info.bodyBytes);
  s->thumbnail.resize(static_cast<size_t>(s->info.thumbBytes));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(bytes.data() + start);
  z.avail_in = static_cast<uInt>(s->info.bodyBytes);
  z.next_out = s->thumbnail.data();
  z.avail_out = static_cast<uInt>(s->thumbnail.size());
  // Output room is the thumbnail's size alone, so inflate stops once that is full and the state
  // stays packed. Z_OK then means that more data follows, Z_STREAM_END that the body ended there;
  // room left over means that the body was too short.
  const int rc = inflate(&z, Z_SYNC_FLUSH);
  inflateEnd(&z);
  if ((rc != Z_OK && rc != Z_STREAM_END) || z.avail_out != 0) {
    why = "the snapshot's thumbnail does not unpack";
    return std::nullopt;
  }
  return s;
}

std::optional<Snapshot> ReadSnapshotFile(const std::filesystem::path& file, std::string& why,
                                         std::optional<uint64_t> expectGame, bool headerOnly, bool thumbnail) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = file.string() + ": cannot be read";
    return std::nullopt;
  }
  // The whole file is read even when only the header is wanted, because the check sum covers all
  // of it.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With thumbnail set, expectGame and headerOnly play no part.
  auto s = thumbnail ? DecodeSnapshotThumbnail(bytes, why) : DecodeSnapshot(bytes, why, expectGame, headerOnly);
  if (!s) why = file.string() + ": " + why;
  return s;
}

}  // namespace m32vn
