/*
 * Turns a media error code into a fixed text with one switch. The views point at string literals,
 * so callers may keep them without copying, and the plain integer parameter lets any number be
 * passed.
 */
#include "formats/media_error.h"

namespace m32vn {

std::string_view MediaErrorText(int32_t code) {
  switch (code) {
    case kMediaOk: return "no error";
    case kMediaNoDisc: return "no audio CD: no track files were found";
    case kMediaOutOfRange: return "the position is not on the disc";
    case kMediaDataTrack: return "the track is a data track";
    case kMediaTrackUnreadable: return "the track file cannot be read";
    case kMediaFileUnreadable: return "the movie file cannot be read";
    case kMediaNoVideo: return "the file holds no picture";
    case kMediaDecodeFailed: return "the media file is damaged";
    default: return "unknown media error";
  }
}

}  // namespace m32vn
