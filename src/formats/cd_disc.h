// A virtual audio CD made of track files, as players keep their discs today: a file per
// audio track named trackNN with the extension ogg, flac, wav or mp3 (NN the track
// number, with or without leading zeros, any letter case). Track 1 is the data track of
// the disc and has no file. The table of contents is made from the files' real lengths;
// positions are in CD frames (75 a second) and, at a rate, in sample frames.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/sound_result.h"

namespace m32vn {

constexpr int kCdFramesPerSecond = 75;
constexpr int kCdMaxTracks = 99;
// The lead-in before track 1 and the length of the data track, in CD frames.
constexpr int64_t kCdLeadInFrames = 150;
constexpr int64_t kCdDataTrackFrames = 150;

// The track number of a track file's name ("Track02.OGG" 2), or 0 for other names and
// for track 1.
int CdTrackNumberOf(const std::string& fileName);

// The folders searched for track files, in order: the given folder alone when there is
// one, else the game folder and its cd, CD, music and bgm folders (any letter case).
std::vector<std::filesystem::path> CdTrackFolders(const std::filesystem::path& gameFolder,
                                                  const std::filesystem::path& givenFolder);
// The track files of the first of the folders that holds any: number to path. A number
// with several files takes the first of ogg, flac, wav, mp3, then the name's order.
std::map<int, std::filesystem::path> FindCdTracks(const std::vector<std::filesystem::path>& folders);

struct CdTrack {
  std::filesystem::path file;  // empty for the data track and for a number with no file
  int64_t startFrames = 0;     // from the start of the disc, lead-in included
  int64_t lengthFrames = 0;
  int64_t lengthUs = 0;  // the file's real length (the frames round it up)
};

struct CdDisc {
  std::vector<CdTrack> tracks;  // tracks[0] is track 1
  int count() const { return static_cast<int>(tracks.size()); }
  int64_t endFrames() const { return tracks.empty() ? 0 : tracks.back().startFrames + tracks.back().lengthFrames; }
};

// A file's length in microseconds, or nothing when it cannot be read.
using TrackLengthProbe = std::function<std::optional<int64_t>(const std::filesystem::path&)>;
// The probe that opens the file as the CD player does (cd_track.h): the stream's own
// length, or decoding when the container gives none.
std::optional<int64_t> ProbeTrackLengthUs(const std::filesystem::path& file);

// The disc of the found tracks: tracks 1 to the highest number found; a number without a
// file, or whose file cannot be read, is a silent 2-second track so later numbers keep
// their places. No files: an empty disc (no audio CD).
CdDisc BuildCdDisc(const std::map<int, std::filesystem::path>& files, const TrackLengthProbe& probe);

// Minute/second/frame of a frame count, and a position packed as scripts give it: track in
// the lowest byte, then minute, second, frame.
struct Msf {
  int minute = 0, second = 0, frame = 0;
  bool operator==(const Msf&) const = default;
};
Msf ToMsf(int64_t frames);
uint32_t PackMsf(const Msf& msf);  // minute lowest, as the table of contents gives it
struct Tmsf {
  int track = 0, minute = 0, second = 0, frame = 0;
  static Tmsf Unpack(uint32_t packed);
  uint32_t Pack() const;
};

// A play range resolved on a disc: disc frames [from, to).
struct CdRange {
  int64_t from = 0, to = 0;
};
// The range between two packed positions. "to" may be 0 or the track after the last
// (offset 0) for the end of the disc, and an offset past its track's end means the end of
// that track. Errors: kMediaNoDisc, kMediaOutOfRange, kMediaDataTrack.
int32_t ResolveCdRange(const CdDisc& disc, uint32_t from, uint32_t to, CdRange& out);

// The sample frame at a rate of a CD frame count (to the frame: floor(frames * rate / 75)).
inline int64_t CdFramesToSamples(int64_t frames, int rate) { return frames * rate / kCdFramesPerSecond; }

}  // namespace m32vn
