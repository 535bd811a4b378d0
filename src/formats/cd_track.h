// A CD track file's sound as the CD player reads it: 16-bit stereo at the mixer's rate,
// from any frame. Ogg Vorbis, what ripped discs mostly come as, decodes through
// libvorbisfile in the program itself; every other format (and an Ogg file libvorbisfile
// refuses) goes through FFmpeg, whose plug-in is then loaded.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace m32vn {

class CdTrackStream {
 public:
  virtual ~CdTrackStream() = default;
  // Fills out (left, right interleaved) and returns the frames given; fewer only at the
  // end of the file or on a decoding failure.
  virtual size_t Read(std::span<int16_t> out) = 0;
  // Moves to a frame position at the stream's rate; false when it cannot.
  virtual bool SeekFrame(int64_t frame) = 0;
};

// nullptr when the file cannot be read as sound.
std::unique_ptr<CdTrackStream> OpenCdTrack(const std::filesystem::path& file, int rate);

}  // namespace m32vn
