// Files the media tests play: stereo WAV tracks whose samples count their own frames,
// written into a test's temporary folder, and movies made with the ffmpeg command line.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sound/sound_fixtures.h"

namespace m32vn::test {

// Frame f holds (base + f) % 30000 on the left and its negation on the right.
inline Bytes RampWav(size_t frames, uint32_t rate = 44100, int base = 0) {
  Bytes pcm;
  for (size_t f = 0; f < frames; ++f) {
    const int v = static_cast<int>((static_cast<size_t>(base) + f) % 30000);
    Le(pcm, static_cast<uint16_t>(v), 2);
    Le(pcm, static_cast<uint16_t>(-v), 2);
  }
  return Riff({Chunk("fmt ", FmtBody(1, 2, rate, 16)), Chunk("data", pcm)});
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool HaveFfmpegTool() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

// Runs ffmpeg quietly with the arguments, writing out; false when it fails.
inline bool Ffmpeg(const std::string& args, const std::filesystem::path& out) {
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " '" + out.string() + "'";
  return std::system(cmd.c_str()) == 0 && std::filesystem::exists(out);
}

}  // namespace m32vn::test
