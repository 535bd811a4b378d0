// What the media decoders share of FFmpeg: a container opened through an AVIOContext
// that reads only from a ByteSource, and a file ByteSource. Nothing FFmpeg opens on its
// own: playlist and reference formats that name other files or URLs get a refusal, so a
// game file can only ever read its own bytes. Probing and stream analysis are bounded.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "formats/byte_source.h"
#include "formats/file_source.h"
#include "formats/sound_result.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace m32vn {

// Opens a fresh source each time it is called (nullptr when it cannot): a movie reads
// its pictures and its sound through two sources of the same file.
using SourceOpener = std::function<std::unique_ptr<ByteSource>()>;
SourceOpener FileOpener(std::filesystem::path path);
// The bytes must outlive every source it opens.
SourceOpener MemoryOpener(std::span<const uint8_t> bytes);

// Whether a container (FFmpeg's demuxer name, comma-separated aliases) is one we read:
// an allow-list of the formats movies and sound tracks come in, none that opens other
// files or the network.
bool MediaContainerAllowed(const char* formatName);

// An opened container and one of its streams with its decoder. Opening, probing, every
// read of frames and every seek gives up after a few seconds however the input behaves.
class MediaInput {
 public:
  // kind: 0 audio, 1 video (AVMediaType's values). noStream, when given, tells whether a
  // failure was a container that opened but holds no stream of that kind.
  static SoundResult<std::unique_ptr<MediaInput>> Open(std::unique_ptr<ByteSource> source, int kind,
                                                       bool* noStream = nullptr);
  ~MediaInput();
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;

  AVFormatContext* format() const { return format_; }
  AVCodecContext* codec() const { return codec_; }
  int stream() const { return stream_; }
  // The stream's duration in microseconds, -1 when the container does not say.
  int64_t durationUs() const;
  // Decodes the next frame of the stream into frame: 1 a frame, 0 the end, -1 a failure.
  // Reads at most maxPackets packets before giving up with -1, so damaged input cannot
  // keep a call busy.
  int NextFrame(AVFrame* frame, int maxPackets = 4096);
  // Back to the start (or to the key frame at or before us microseconds), decoder flushed.
  bool Seek(int64_t us);
  // The frame's time in microseconds from the stream's start.
  int64_t FrameUs(const AVFrame* frame) const;

 private:
  MediaInput() = default;
  std::unique_ptr<ByteSource> source_;
  uint64_t position_ = 0;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  int stream_ = -1;
  bool draining_ = false, ended_ = false;
  std::atomic<int64_t> deadlineNs_{0};  // steady clock; 0 none
  void StartDeadline();
  static int Interrupted(void* self);
  static int Read(void* self, uint8_t* buf, int size);
  static int64_t SeekIo(void* self, int64_t offset, int whence);
};

}  // namespace m32vn
