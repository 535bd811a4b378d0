/*
 * Makes a set of numbered sound files stand in for an audio CD and translates play positions on
 * it. CdTrackFolders names the places to look, FindCdTracks picks one file per track number from
 * them, and BuildCdDisc lays the tracks end to end on a frame time line. ResolveCdRange then turns
 * packed track positions into a frame range on that disc. Track 1 is the data track, so files
 * count from track 2.
 */
#include "formats/cd_disc.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include "formats/media_error.h"

namespace m32vn {

namespace {

// The order is the preference when a folder holds one track in several formats: track02.ogg is
// taken before track02.wav.
constexpr std::array<const char*, 4> kExtensions = {"ogg", "flac", "wav", "mp3"};
constexpr std::array<const char*, 3> kSubfolders = {"cd", "music", "bgm"};
constexpr int64_t kMissingTrackFrames = 2 * kCdFramesPerSecond;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

int ExtensionRank(const std::string& fileName) {
  const std::string ext = Lower(std::filesystem::path(fileName).extension().string());
  for (size_t i = 0; i < kExtensions.size(); ++i)
    if (ext == std::string(".") + kExtensions[i]) return static_cast<int>(i);
  return -1;
}

}  // namespace

int CdTrackNumberOf(const std::string& fileName) {
  if (ExtensionRank(fileName) < 0) return 0;
  const std::string stem = Lower(std::filesystem::path(fileName).stem().string());
  // Leaves one to four digits after "track", so the number cannot overflow. "track2" and "track02"
  // both give 2, while "track1" is refused at the end as the data track.
  if (stem.size() < 6 || stem.compare(0, 5, "track") != 0 || stem.size() > 5 + 4) return 0;
  int n = 0;
  for (size_t i = 5; i < stem.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(stem[i]))) return 0;
    n = n * 10 + (stem[i] - '0');
  }
  return n >= 2 && n <= kCdMaxTracks ? n : 0;
}

std::vector<std::filesystem::path> CdTrackFolders(const std::filesystem::path& gameFolder,
                                                  const std::filesystem::path& givenFolder) {
  if (!givenFolder.empty()) return {givenFolder};
  std::vector<std::filesystem::path> folders{gameFolder};
  std::error_code ec;
  std::vector<std::filesystem::path> found;
  // The error_code forms keep an unreadable folder from throwing; the search then goes on with
  // what was found.
  for (std::filesystem::directory_iterator it(gameFolder.empty() ? "." : gameFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    const std::string name = Lower(it->path().filename().string());
    if (std::find(kSubfolders.begin(), kSubfolders.end(), name) != kSubfolders.end()) found.push_back(it->path());
  }
  // In the order of the list, then by name, so "CD" and "cd" side by side are taken alike
  // on every host.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const std::string la = Lower(a.filename().string()), lb = Lower(b.filename().string());
    const auto ra = std::find(kSubfolders.begin(), kSubfolders.end(), la) - kSubfolders.begin();
    const auto rb = std::find(kSubfolders.begin(), kSubfolders.end(), lb) - kSubfolders.begin();
    return ra != rb ? ra < rb : a.filename() < b.filename();
  });
  folders.insert(folders.end(), found.begin(), found.end());
  return folders;
}

std::map<int, std::filesystem::path> FindCdTracks(const std::vector<std::filesystem::path>& folders) {
  for (const auto& folder : folders) {
    std::map<int, std::filesystem::path> tracks;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::string name = it->path().filename().string();
      const int n = CdTrackNumberOf(name);
      if (n == 0) continue;
      // The order in which a directory lists its files is not fixed, so a second file for a track
      // is compared by format and then by name. The same folder thus gives the same choice each
      // time.
      auto [slot, fresh] = tracks.try_emplace(n, it->path());
      if (fresh) continue;
      const std::string old = slot->second.filename().string();
      const int rn = ExtensionRank(name), ro = ExtensionRank(old);
      if (rn < ro || (rn == ro && name < old)) slot->second = it->path();
    }
    // Folders are not merged: the first one with at least one track supplies the whole disc.
    if (!tracks.empty()) return tracks;
  }
  return {};
}

CdDisc BuildCdDisc(const std::map<int, std::filesystem::path>& files, const TrackLengthProbe& probe) {
  CdDisc disc;
  if (files.empty()) return disc;
  // The map is sorted, so its last key is the highest track. With files for tracks 2 and 5 the
  // disc has five tracks, and 3 and 4 keep the two-second placeholder length.
  const int count = files.rbegin()->first;
  disc.tracks.resize(static_cast<size_t>(count));
  disc.tracks[0].lengthFrames = kCdDataTrackFrames;
  for (int n = 2; n <= count; ++n) {
    CdTrack& t = disc.tracks[static_cast<size_t>(n - 1)];
    t.lengthFrames = kMissingTrackFrames;
    const auto it = files.find(n);
    if (it == files.end()) continue;
    if (const auto us = probe(it->second); us && *us > 0) {
      t.file = it->second;
      t.lengthUs = *us;
      // Rounds up, so that a part of a frame at the end still counts: one microsecond over a full
      // second takes one more frame.
      t.lengthFrames = (*us * kCdFramesPerSecond + 999'999) / 1'000'000;
    }
  }
  int64_t at = kCdLeadInFrames;
  for (CdTrack& t : disc.tracks) {
    t.startFrames = at;
    at += t.lengthFrames;
  }
  return disc;
}

// Minutes are not wrapped into hours, and a negative position counts as 0.
Msf ToMsf(int64_t frames) {
  if (frames < 0) frames = 0;
  return Msf{static_cast<int>(frames / (60 * kCdFramesPerSecond)), static_cast<int>(frames / kCdFramesPerSecond % 60),
             static_cast<int>(frames % kCdFramesPerSecond)};
}

uint32_t PackMsf(const Msf& m) {
  return static_cast<uint32_t>(m.minute & 0xFF) | static_cast<uint32_t>(m.second & 0xFF) << 8 |
         static_cast<uint32_t>(m.frame & 0xFF) << 16;
}

Tmsf Tmsf::Unpack(uint32_t p) {
  return Tmsf{static_cast<int>(p & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p >> 16 & 0xFF),
              static_cast<int>(p >> 24 & 0xFF)};
}

// The track sits in the lowest byte: track 2 at 1:30, frame 0, packs to 0x001E0102. Each field
// keeps only its low eight bits.
uint32_t Tmsf::Pack() const {
  return static_cast<uint32_t>(track & 0xFF) | static_cast<uint32_t>(minute & 0xFF) << 8 |
         static_cast<uint32_t>(second & 0xFF) << 16 | static_cast<uint32_t>(frame & 0xFF) << 24;
}

int32_t ResolveCdRange(const CdDisc& disc, uint32_t from, uint32_t to, CdRange& out) {
  if (disc.count() < 2) return kMediaNoDisc;
  const auto at = [&](const Tmsf& p, int64_t& frames) {
    // The start of the track after the last one stands for the end of the disc. A "to" of 0 is
    // turned into this position below.
    if (p.track == disc.count() + 1 && p.minute == 0 && p.second == 0 && p.frame == 0) {
      frames = disc.endFrames();
      return true;
    }
    if (p.track < 1 || p.track > disc.count() || p.second >= 60 || p.frame >= kCdFramesPerSecond) return false;
    const CdTrack& t = disc.tracks[static_cast<size_t>(p.track - 1)];
    const int64_t offset = (int64_t{p.minute} * 60 + p.second) * kCdFramesPerSecond + p.frame;
    // An offset past the track's end stops at that end and does not run into the next track.
    frames = t.startFrames + std::min(offset, t.lengthFrames);
    return true;
  };
  const Tmsf f = Tmsf::Unpack(from), t = to == 0 ? Tmsf{disc.count() + 1} : Tmsf::Unpack(to);
  // Tested before the range check, because track 1 is a valid position on the disc and would
  // otherwise be accepted as a start.
  if (f.track == 1) return kMediaDataTrack;
  CdRange r;
  if (!at(f, r.from) || !at(t, r.to) || r.from >= r.to) return kMediaOutOfRange;
  // The caller's range is written only on success; an empty or reversed range leaves it as it was.
  out = r;
  return kMediaOk;
}

}  // namespace m32vn
