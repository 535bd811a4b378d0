// m32vntool wa1 decode IN.WA1 OUT.wav | encode IN.wav OUT.WA1 --codec N
//
// decode writes the wave the file decodes to; encode takes a RIFF/WAVE (or Ogg Vorbis)
// file of any rate, mixing stereo down to mono or doubling mono to stereo when the codec
// has the other channel count.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "formats/ogg.h"
#include "formats/wa1.h"
#include "formats/wave_image.h"
#include "m32vntool/tool_files.h"
#include "m32vntool/verbs.h"

namespace m32vn {

namespace {

constexpr char kUsage[] =
    "usage: m32vntool wa1 decode IN.WA1 OUT.wav\n"
    "       m32vntool wa1 encode IN.wav OUT.WA1 --codec N\n"
    "codecs: 0 mono 16-bit, 1 mono 8-bit, 2 OKI mono 16-bit, 3 OKI mono 8-bit,\n"
    "        4 prefix-coded mono 16-bit (voices), 8 stereo 16-bit (music),\n"
    "        9 stereo 8-bit, 12 prefix-coded stereo 16-bit\n";

// Hands back exit status 1, so a caller can report a problem and leave in one statement.
int Fail(const std::string& message) {
  std::cerr << "m32vntool wa1: " << message << "\n";
  return 1;
}

int Usage() {
  std::cerr << kUsage;
  return 2;
}

// Nothing is written until the whole input has been read and decoded, so a failure in either step
// leaves an existing output file alone.
int Decode(const std::string& in, const std::string& out) {
  const auto file = ReadToolFile(in);
  if (!file) return Fail("cannot read " + in);
  const auto image = DecodeWa1(*file);
  if (!image) return Fail(in + ": " + image.error());
  if (const std::string error = WriteToolFile(out, *image); !error.empty()) return Fail(error);
  return 0;
}

// The input's samples with `channels` channels.
std::vector<int16_t> WithChannels(const WaveView& view, uint16_t channels) {
  std::vector<int16_t> s = PcmTo16(view.format, view.pcm);
  if (view.format.channels == channels) return s;
  std::vector<int16_t> out;
  if (channels == 1) {
    // The sum is computed as int, so two samples of 32767 give 65534 and then 32767 without
    // overflow. Division truncates toward zero: -3 and 0 give -1. The bound i + 1 drops an
    // unpaired last sample.
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<int16_t>((s[i] + s[i + 1]) / 2));
  } else {
    // Each sample is repeated for left and right: 5, -7 becomes 5, 5, -7, -7.
    for (const int16_t v : s) out.insert(out.end(), {v, v});
  }
  return out;
}

int Encode(const std::string& in, const std::string& out, const std::string& codecText) {
  char* end = nullptr;
  const unsigned long codec = std::strtoul(codecText.c_str(), &end, 10);
  // Empty text needs its own test because strtoul turns it into 0, a listed codec; *end rejects
  // trailing characters, as in "8x". The limit of 12 is checked on the unnarrowed value: with a
  // 64-bit long, 4294967304 would be cast to 8 and pass as a codec.
  if (codecText.empty() || *end || !IsWa1CodecNumber(static_cast<uint32_t>(codec)) || codec > 12) {
    std::cerr << "m32vntool wa1: unknown codec '" << codecText << "'\n" << kUsage;
    return 2;
  }
  const auto file = ReadToolFile(in);
  if (!file) return Fail("cannot read " + in);
  // The content picks the reader, not the file name.
  auto image = LooksLikeOgg(*file) ? DecodeOggImage(*file) : ReadRiffWave(*file);
  if (!image) return Fail(in + ": " + image.error());
  const auto view = ViewWaveImage(*image);
  if (!view) return Fail(in + ": " + view.error());
  const auto samples = WithChannels(*view, Wa1CodecFor(static_cast<uint32_t>(codec)).channels);
  // The source's sample rate is passed on unchanged; only the channel count is adapted here.
  const auto wa1 = EncodeWa1(static_cast<uint32_t>(codec), view->format.rate, samples);
  if (!wa1) return Fail(in + ": " + wa1.error());
  if (const std::string error = WriteToolFile(out, *wa1); !error.empty()) return Fail(error);
  return 0;
}

}  // namespace

int Wa1Verb(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[0] == "decode") return Decode(args[1], args[2]);
  // The option is matched by position, so --codec is accepted only after both file names.
  if (args.size() == 5 && args[0] == "encode" && args[3] == "--codec") return Encode(args[1], args[2], args[4]);
  return Usage();
}

}  // namespace m32vn
