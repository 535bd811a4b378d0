/*
 * Wraps libvorbisfile so that Ogg Vorbis data comes out as 16-bit PCM, either piece by piece or
 * whole. Compressed bytes flow from a ByteSource through the Handle callbacks into the library,
 * and decoded frames flow out through Read. Open must succeed first, since it fixes the format and
 * the byte total that Read and SeekFrame count against. The three free functions at the end wrap a
 * memory block in a source and run a temporary decoder over it.
 */
#include "formats/ogg.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace m32vn {

// The library keeps a pointer to this object as its callback data, so it lives on the heap and its
// address stays the same when the owning decoder pointer moves. The source is borrowed; pos is
// this decoder's own place in it.
struct OggDecoder::Handle {
  ByteSource* source = nullptr;
  uint64_t pos = 0;
  OggVorbis_File file{};
  bool open = false;

  static size_t Read(void* ptr, size_t size, size_t count, void* self) {
    auto* h = static_cast<Handle*>(self);
    if (size == 0) return 0;
    // A short read near the end advances pos by what really arrived, and the result counts whole
    // items of size bytes, as fread does.
    const size_t got = h->source->ReadAt(h->pos, std::span<uint8_t>(static_cast<uint8_t*>(ptr), size * count));
    h->pos += got;
    return got / size;
  }
  static int Seek(void* self, ogg_int64_t offset, int whence) {
    auto* h = static_cast<Handle*>(self);
    const int64_t size = static_cast<int64_t>(h->source->Size());
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(h->pos) : size;
    const int64_t target = base + offset;
    // A target equal to the size is allowed, because the library seeks to the end to learn the
    // length. With size 1000 and pos 200, SEEK_CUR by -300 gives -100, which is refused and leaves
    // pos at 200.
    if (target < 0 || target > size) return -1;
    h->pos = static_cast<uint64_t>(target);
    return 0;
  }
  static long Tell(void* self) { return static_cast<long>(static_cast<Handle*>(self)->pos); }
};

bool LooksLikeOgg(std::span<const uint8_t> head) {
  return head.size() >= 3 && (!std::memcmp(head.data(), "Ogg", 3) || !std::memcmp(head.data(), "hOg", 3));
}

OggDecoder::OggDecoder() : handle_(std::make_unique<Handle>()) {}

OggDecoder::~OggDecoder() {
  // open is set only after the library accepted the stream; when opening fails, the library has
  // already cleaned up the file structure itself.
  if (handle_->open) ov_clear(&handle_->file);
}

SoundResult<std::unique_ptr<OggDecoder>> OggDecoder::Open(ByteSource& source) {
  using R = SoundResult<std::unique_ptr<OggDecoder>>;
  std::unique_ptr<OggDecoder> d(new OggDecoder());
  Handle& h = *d->handle_;
  h.source = &source;
  // The null entry is the close callback: ov_clear then leaves the source alone, which belongs to
  // the caller.
  const ov_callbacks callbacks{&Handle::Read, &Handle::Seek, nullptr, &Handle::Tell};
  if (ov_open_callbacks(&h, &h.file, nullptr, 0, callbacks) != 0) return R::Fail("not an Ogg Vorbis file");
  h.open = true;
  const vorbis_info* first = ov_info(&h.file, 0);
  if (!first) return R::Fail("Ogg Vorbis file without stream information");
  // A chained file may change format from link to link, but info_ holds a single format, so every
  // later link is compared with the first. The range checks below then need to look at the first
  // link only.
  for (long link = 1; link < ov_streams(&h.file); ++link) {
    const vorbis_info* vi = ov_info(&h.file, static_cast<int>(link));
    if (!vi || vi->channels != first->channels || vi->rate != first->rate)
      return R::Fail("Ogg Vorbis links differ in channels or rate");
  }
  if (first->rate <= 0 || first->rate > kMaxPcmRate) return R::Fail("Ogg Vorbis sample rate out of range");
  // The clamp stops an out-of-range channel count from wrapping into a plausible one when it is
  // narrowed to 16 bits.
  const PcmFormat format{.channels = static_cast<uint16_t>(std::clamp(first->channels, 0, 65535)),
                         .rate = static_cast<uint32_t>(first->rate),
                         .bits = 16};
  if (const char* why = CheckPcmFormat(format); *why) return R::Fail(std::string("Ogg Vorbis: ") + why);
  const ogg_int64_t frames = ov_pcm_total(&h.file, -1);
  if (frames < 0) return R::Fail("Ogg Vorbis length unknown");
  const uint64_t bytes = static_cast<uint64_t>(frames) * format.FrameBytes();
  // Leaving room for the header keeps the size of a complete wave image within 32 bits, and lets
  // DecodeOggImage narrow its byte count without loss.
  if (bytes > UINT32_MAX - kOggWaveHeaderSize) return R::Fail("Ogg Vorbis stream too long");
  d->info_ = {format, bytes};
  return d;
}

SoundResult<size_t> OggDecoder::Read(std::span<uint8_t> dest) {
  const uint32_t frameBytes = info_.format.FrameBytes();
  // The request is cut to what the stream still owes and then to whole frames: with 4-byte frames,
  // a 10-byte dest gets at most 8 bytes. A dest smaller than one frame therefore returns 0, just
  // as the end does.
  size_t want = static_cast<size_t>(std::min<uint64_t>(dest.size(), info_.decodedBytes - produced_));
  want -= want % frameBytes;
  size_t done = 0;
  while (done < want) {
    int link = 0;
    const int chunk = static_cast<int>(std::min<size_t>(want - done, 1 << 16));
    // The library may return far less than asked for, hence the loop. The arguments 0, 2, 1 select
    // little-endian, 16-bit, signed samples.
    const long got = ov_read(&handle_->file, reinterpret_cast<char*>(dest.data() + done), chunk, 0, 2, 1, &link);
    if (got == OV_HOLE) continue;  // a gap in the data; decoding goes on after it
    if (got < 0) return SoundResult<size_t>::Fail("Ogg Vorbis data is damaged");
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  produced_ += done;
  return done;
}

bool OggDecoder::SeekFrame(uint64_t frame) {
  // A frame past the end is pulled back to the end, after which Read returns 0.
  const uint64_t at = std::min<uint64_t>(frame * info_.format.FrameBytes(), info_.decodedBytes);
  if (ov_pcm_seek(&handle_->file, static_cast<ogg_int64_t>(at / info_.format.FrameBytes())) != 0) return false;
  // Read limits itself by produced_, so it has to follow the new position; it changes only after
  // the seek succeeded.
  produced_ = at - at % info_.format.FrameBytes();
  return true;
}

SoundResult<OggInfo> ReadOggInfo(std::span<const uint8_t> file) {
  MemorySource source(file);
  auto d = OggDecoder::Open(source);
  if (!d) return SoundResult<OggInfo>::Fail(d.error());
  return (*d)->info();
}

SoundResult<size_t> DecodeOgg(std::span<const uint8_t> file, std::span<uint8_t> dest) {
  MemorySource source(file);
  auto d = OggDecoder::Open(source);
  if (!d) return SoundResult<size_t>::Fail(d.error());
  size_t done = 0;
  for (;;) {
    auto got = (*d)->Read(dest.subspan(done));
    if (!got) return got;
    if (*got == 0) break;
    done += *got;
  }
  std::fill(dest.begin() + static_cast<ptrdiff_t>(done), dest.end(), uint8_t{0});
  return done;
}

SoundResult<std::vector<uint8_t>> DecodeOggImage(std::span<const uint8_t> file) {
  using R = SoundResult<std::vector<uint8_t>>;
  MemorySource source(file);
  auto d = OggDecoder::Open(source);
  if (!d) return R::Fail(d.error());
  const OggInfo info = (*d)->info();
  // The positions may lie; the buffer grows with what really decodes rather than being
  // sized by them up front.
  std::vector<uint8_t> image(kOggWaveHeaderSize);
  // The reservation is capped by the file's own size: a 1000-byte file reserves at most 129536
  // bytes beyond the header, whatever length it claims.
  image.reserve(kOggWaveHeaderSize + std::min<uint64_t>(info.decodedBytes, 64 * uint64_t{file.size()} + 65536));
  size_t done = 0;
  for (;;) {
    image.resize(kOggWaveHeaderSize + done + (1 << 16));
    auto got = (*d)->Read(std::span<uint8_t>(image).subspan(kOggWaveHeaderSize + done));
    if (!got) return R::Fail(got.error());
    done += *got;
    if (*got == 0) break;
  }
  // Drops the unused tail of the last 64 KiB step, so the image ends with the last decoded byte.
  // The header is written afterwards because the size is known only now.
  image.resize(kOggWaveHeaderSize + done);
  WriteWaveHeader(info.format, static_cast<uint32_t>(done), image.data(), 18);
  return image;
}

}  // namespace m32vn
