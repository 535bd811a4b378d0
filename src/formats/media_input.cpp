#include "formats/media_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
}

namespace m32vn {

namespace {

constexpr int kIoBufferBytes = 32 * 1024;
constexpr int64_t kProbeBytes = 1 << 20;
constexpr int64_t kAnalyzeUs = 2'000'000;
// Pictures beyond this (4096 x 4096) are refused by the decoder: no game movie is near
// it, and damaged headers must not make us allocate gigabytes.
constexpr int64_t kMaxPicturePixels = int64_t{1} << 24;

// FFmpeg reports damaged input on stderr by default; the players report failures
// themselves, once.
void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Formats that name further files (playlists, references, image sequences) try to open
// them through this; a game's media file gets only its own bytes.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// The containers a game's movie, CD track or sound can be in. Everything else is
// refused after probing and before its header is read: session descriptions (sdp, rtp,
// rtsp) bind network sockets, playlists and lists (hls, dash, concat, ffmetadata) and
// image sequences (image2) open other files, and none of them is a file we play.
constexpr const char* kContainers =
    "avi,mpeg,mpegts,mpegvideo,m4v,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,asf,ivf,ogg,flv,nut,"
    "rm,smk,bink,dv,wav,w64,aiff,au,caf,mp3,flac,aac,ac3,eac3,h261,h263,h264,hevc,yuv4mpegpipe";
// No protocol at all: our bytes come through our own I/O context, which needs none.
constexpr const char* kProtocols = "none";
// An open with its probe, or one read of packets, that takes longer than this is
// given up; a local file never comes near it.
constexpr auto kIoPatience = std::chrono::seconds(5);

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

SourceOpener FileOpener(std::filesystem::path path) {
  return [path = std::move(path)]() -> std::unique_ptr<ByteSource> { return FileSource::Open(path); };
}

SourceOpener MemoryOpener(std::span<const uint8_t> bytes) {
  return [bytes]() -> std::unique_ptr<ByteSource> { return std::make_unique<MemorySource>(bytes); };
}

bool MediaContainerAllowed(const char* formatName) {
  return formatName != nullptr && av_match_list(formatName, kContainers, ',') > 0;
}

void MediaInput::StartDeadline() {
  deadlineNs_.store((std::chrono::steady_clock::now() + kIoPatience).time_since_epoch().count(),
                    std::memory_order_relaxed);
}

int MediaInput::Interrupted(void* self) {
  const int64_t deadline = static_cast<MediaInput*>(self)->deadlineNs_.load(std::memory_order_relaxed);
  return deadline != 0 && std::chrono::steady_clock::now().time_since_epoch().count() > deadline ? 1 : 0;
}

int MediaInput::Read(void* self, uint8_t* buf, int size) {
  auto* in = static_cast<MediaInput*>(self);
  const size_t n = in->source_->ReadAt(in->position_, std::span<uint8_t>(buf, static_cast<size_t>(size)));
  in->position_ += n;
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t MediaInput::SeekIo(void* self, int64_t offset, int whence) {
  auto* in = static_cast<MediaInput*>(self);
  const auto size = static_cast<int64_t>(in->source_->Size());
  if (whence & AVSEEK_SIZE) return size;
  int64_t to = offset;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: to += static_cast<int64_t>(in->position_); break;
    case SEEK_END: to += size; break;
    default: return AVERROR(EINVAL);
  }
  if (to < 0) return AVERROR(EINVAL);
  in->position_ = static_cast<uint64_t>(to);
  return to;
}

SoundResult<std::unique_ptr<MediaInput>> MediaInput::Open(std::unique_ptr<ByteSource> source, int kind,
                                                          bool* noStream) {
  using Result = SoundResult<std::unique_ptr<MediaInput>>;
  if (noStream != nullptr) *noStream = false;
  if (!source) return Result::Fail("the file cannot be opened");
  QuietLibraries();
  std::unique_ptr<MediaInput> in(new MediaInput());
  in->source_ = std::move(source);
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  AVIOContext* io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, in.get(), &Read, nullptr, &SeekIo) : nullptr;
  AVFormatContext* format = io ? avformat_alloc_context() : nullptr;
  if (!format) {
    if (io) av_freep(&io->buffer);
    else av_free(buffer);
    avio_context_free(&io);
    return Result::Fail("out of memory opening the file");
  }
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->io_open = &RefuseNestedOpen;
  format->probesize = kProbeBytes;
  format->max_analyze_duration = kAnalyzeUs;
  format->interrupt_callback = AVIOInterruptCB{&Interrupted, in.get()};
  in->StartDeadline();
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", kContainers, 0);
  av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
  // On failure avformat_open_input frees the context but not our I/O.
  const int rc = avformat_open_input(&format, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    av_freep(&io->buffer);
    avio_context_free(&io);
    return Result::Fail("not a media file we play (" + ErrorText(rc) + ")");
  }
  in->format_ = format;  // from here the destructor frees everything
  if (!MediaContainerAllowed(format->iformat ? format->iformat->name : nullptr))
    return Result::Fail("not a media file we play (its container is not one we read)");
  if (avformat_find_stream_info(format, nullptr) < 0) return Result::Fail("the file's streams cannot be read");
  const auto type = kind == 1 ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
  const AVCodec* decoder = nullptr;
  in->stream_ = av_find_best_stream(format, type, -1, -1, &decoder, 0);
  if (in->stream_ < 0 || !decoder) {
    if (noStream != nullptr) *noStream = true;
    return Result::Fail(kind == 1 ? "the file holds no picture stream we can decode"
                                  : "the file holds no sound stream we can decode");
  }
  in->codec_ = avcodec_alloc_context3(decoder);
  in->packet_ = av_packet_alloc();
  if (!in->codec_ || !in->packet_) return Result::Fail("out of memory opening the decoder");
  in->codec_->max_pixels = kMaxPicturePixels;
  if (avcodec_parameters_to_context(in->codec_, format->streams[in->stream_]->codecpar) < 0 ||
      avcodec_open2(in->codec_, decoder, nullptr) < 0)
    return Result::Fail("the stream's decoder cannot be opened");
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (static_cast<int>(i) != in->stream_) format->streams[i]->discard = AVDISCARD_ALL;
  return in;
}

MediaInput::~MediaInput() {
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  if (format_) {
    AVIOContext* io = format_->pb;
    avformat_close_input(&format_);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
}

int64_t MediaInput::durationUs() const {
  const AVStream* s = format_->streams[stream_];
  if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
    return av_rescale_q(s->duration, s->time_base, AVRational{1, 1'000'000});
  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) return format_->duration;
  return -1;
}

int MediaInput::NextFrame(AVFrame* frame, int maxPackets) {
  StartDeadline();
  for (int packets = 0;;) {
    const int got = avcodec_receive_frame(codec_, frame);
    if (got == 0) return 1;
    if (got == AVERROR_EOF) {
      ended_ = true;
      return 0;
    }
    if (got != AVERROR(EAGAIN)) return -1;
    if (draining_) return 0;  // a decoder that neither drains nor ends
    if (++packets > maxPackets) return -1;
    if (av_read_frame(format_, packet_) < 0) {
      draining_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    if (packet_->stream_index == stream_) avcodec_send_packet(codec_, packet_);  // damaged packets are skipped
    av_packet_unref(packet_);
  }
}

bool MediaInput::Seek(int64_t us) {
  StartDeadline();
  const AVStream* s = format_->streams[stream_];
  int64_t ts = av_rescale_q(us, AVRational{1, 1'000'000}, s->time_base);
  if (s->start_time != AV_NOPTS_VALUE) ts += s->start_time;
  int rc = av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD);
  if (rc < 0 && us == 0) rc = av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE);
  avcodec_flush_buffers(codec_);
  draining_ = ended_ = false;
  return rc >= 0;
}

int64_t MediaInput::FrameUs(const AVFrame* frame) const {
  const AVStream* s = format_->streams[stream_];
  int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
  if (ts == AV_NOPTS_VALUE) return -1;
  if (s->start_time != AV_NOPTS_VALUE) ts -= s->start_time;
  return av_rescale_q(ts, s->time_base, AVRational{1, 1'000'000});
}

}  // namespace m32vn
