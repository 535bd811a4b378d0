// The error codes the CD and movie players give a script, and their texts. Zero is
// success; the codes are our own, small and stable, so scripts that store or compare
// them keep working from one version to the next.
#pragma once
#include <cstdint>
#include <string_view>

namespace m32vn {

enum MediaError : int32_t {
  kMediaOk = 0,
  kMediaNoDisc = 1,           // no track files: the machine has no audio CD
  kMediaOutOfRange = 2,       // a position beyond the disc, or an empty range
  kMediaDataTrack = 3,        // a range that starts on the data track
  kMediaTrackUnreadable = 4,  // a track file that cannot be opened or decoded
  kMediaFileUnreadable = 5,   // a movie that cannot be opened or is no movie
  kMediaNoVideo = 6,          // a file without a picture stream
  kMediaDecodeFailed = 7,     // the decoder failed while playing
};

// The text of a code (ASCII, so it is the same in code page 932); unknown codes get
// "unknown media error".
std::string_view MediaErrorText(int32_t code);

}  // namespace m32vn
