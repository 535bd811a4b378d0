// Makes the demo's sounds from generated tones: MUSIC.OGG (a looped tune in Ogg Vorbis),
// CLICK.WAV (a short blip), TONE.WAV (a stand-in voice line when no speech synthesiser
// is installed), TRACK02.OGG (the audio track of the demo's virtual CD) and TUNE.MID (a
// MIDI tune written by our own MIDI writer). Usage: make_demo_sounds OUTDIR
#include <vorbis/vorbisenc.h>

#include "formats/midi_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

void Le(std::FILE* f, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

bool WriteWav(const std::string& path, uint32_t rate, int channels, const std::vector<int16_t>& s) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t data = static_cast<uint32_t>(s.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  Le(f, 36 + data, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  Le(f, 16, 4);
  Le(f, 1, 2);
  Le(f, channels, 2);
  Le(f, rate, 4);
  Le(f, rate * channels * 2, 4);
  Le(f, channels * 2, 2);
  Le(f, 16, 2);
  std::fwrite("data", 1, 4, f);
  Le(f, data, 4);
  for (int16_t v : s) Le(f, static_cast<uint16_t>(v), 2);
  return std::fclose(f) == 0;
}

// A note with a soft attack and decay, added into a stereo buffer.
void Note(std::vector<float>& lr, uint32_t rate, double start, double len, double hz, double amp, double pan) {
  const size_t a = static_cast<size_t>(start * rate), n = static_cast<size_t>(len * rate);
  for (size_t i = 0; i < n && (a + i) * 2 + 1 < lr.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = std::min(1.0, t * 40) * std::exp(-3.0 * t / len);
    const double v = amp * env * (std::sin(2 * kPi * hz * t) + 0.3 * std::sin(4 * kPi * hz * t));
    lr[(a + i) * 2] += static_cast<float>(v * (1 - pan));
    lr[(a + i) * 2 + 1] += static_cast<float>(v * pan);
  }
}

bool WriteOgg(const std::string& path, uint32_t rate, const std::vector<float>& lr) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, 2, static_cast<long>(rate), 0.3f) != 0) return false;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "TITLE", "m32vn demo tune");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 32032);  // a fixed serial: the file is the same on every build
  ogg_packet h, hc, hcode;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hcode);
  ogg_page og;
  while (ogg_stream_flush(&os, &og) != 0) {
    std::fwrite(og.header, 1, og.header_len, f);
    std::fwrite(og.body, 1, og.body_len, f);
  }
  const size_t frames = lr.size() / 2;
  for (size_t pos = 0;;) {
    const size_t n = std::min<size_t>(4096, frames - pos);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (size_t i = 0; i < n; ++i) {
        buf[0][i] = lr[(pos + i) * 2];
        buf[1][i] = lr[(pos + i) * 2 + 1];
      }
    }
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    pos += n;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og) != 0) {
          std::fwrite(og.header, 1, og.header_len, f);
          std::fwrite(og.body, 1, og.body_len, f);
        }
      }
    }
    if (n == 0) break;
  }
  while (ogg_stream_flush(&os, &og) != 0) {
    std::fwrite(og.header, 1, og.header_len, f);
    std::fwrite(og.body, 1, og.body_len, f);
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_sounds OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The tune: eight bars of a pentatonic line over a slow bass, 8 seconds, looping.
  constexpr uint32_t kRate = 44100;
  std::vector<float> lr(static_cast<size_t>(kRate) * 8 * 2, 0.0f);
  const double line[] = {523.25, 587.33, 659.25, 783.99, 880.0, 783.99, 659.25, 587.33,
                         523.25, 659.25, 783.99, 1046.5, 880.0, 783.99, 659.25, 523.25};
  for (int i = 0; i < 16; ++i) Note(lr, kRate, i * 0.5, 0.45, line[i], 0.18, 0.35 + 0.3 * (i % 2));
  const double bass[] = {130.81, 174.61, 196.0, 130.81};
  for (int i = 0; i < 4; ++i) Note(lr, kRate, i * 2.0, 1.95, bass[i], 0.22, 0.5);
  bool ok = WriteOgg(dir + "/MUSIC.OGG", kRate, lr);
  // The click: 60 ms of a falling blip at 22,050 Hz mono.
  std::vector<int16_t> click(22050 * 60 / 1000);
  for (size_t i = 0; i < click.size(); ++i) {
    const double t = static_cast<double>(i) / 22050;
    click[i] = static_cast<int16_t>(12000 * std::exp(-60 * t) * std::sin(2 * kPi * (1800 - 8000 * t) * t));
  }
  ok = WriteWav(dir + "/CLICK.WAV", 22050, 1, click) && ok;
  // The stand-in voice: three gliding syllables.
  std::vector<int16_t> tone(22050 * 3 / 2);
  for (size_t i = 0; i < tone.size(); ++i) {
    const double t = static_cast<double>(i) / 22050;
    const double syl = std::fmod(t, 0.5);
    const double env = std::sin(kPi * syl / 0.5);
    tone[i] = static_cast<int16_t>(9000 * env * std::sin(2 * kPi * (220 + 60 * syl) * t));
  }
  ok = WriteWav(dir + "/TONE.WAV", 22050, 1, tone) && ok;
  // The CD's track 2: four seconds of rising chords with a bell on top.
  std::vector<float> cd(static_cast<size_t>(kRate) * 4 * 2, 0.0f);
  const double chords[][3] = {
      {261.63, 329.63, 392.0}, {293.66, 369.99, 440.0}, {329.63, 415.3, 493.88}, {349.23, 440.0, 523.25}};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 3; ++k) Note(cd, kRate, c * 1.0, 0.95, chords[c][k] / 2, 0.12, 0.3 + 0.2 * k);
  for (int i = 0; i < 8; ++i) Note(cd, kRate, i * 0.5, 0.4, chords[i / 2][i % 3] * 2, 0.08, 0.7);
  ok = WriteOgg(dir + "/TRACK02.OGG", kRate, cd) && ok;
  // The MIDI tune: a little waltz of sixteen notes, chords on the first beats.
  std::vector<m32vn::MidiNote> tune;
  const uint8_t melody[] = {72, 76, 79, 76, 74, 77, 81, 77, 72, 76, 79, 84, 83, 79, 74, 72};
  for (int i = 0; i < 16; ++i) {
    m32vn::MidiNote n;
    n.key = melody[i];
    n.velocity = i % 3 == 0 ? 100 : 80;
    n.ticks = 220;
    n.gap = 20;
    if (i % 3 == 0) n.chord = {static_cast<uint8_t>(melody[i] - 12), static_cast<uint8_t>(melody[i] - 17), 0};
    tune.push_back(n);
  }
  const std::vector<uint8_t> midi = m32vn::WriteMidiFile(tune, 400'000, 0);
  if (std::FILE* f = std::fopen((dir + "/TUNE.MID").c_str(), "wb")) {
    ok = std::fwrite(midi.data(), 1, midi.size(), f) == midi.size() && ok;
    ok = std::fclose(f) == 0 && ok;
  } else {
    ok = false;
  }
  if (!ok) std::fprintf(stderr, "make_demo_sounds: cannot write the sounds into %s\n", dir.c_str());
  return ok ? 0 : 1;
}
