#include "formats/midi_synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <system_error>

namespace m32vn {

namespace {

// The sequencer advances once per block of this many frames.
constexpr int kBlockFrames = 64;

// FluidSynth logs every missing preset and bad event on stderr; the player reports what
// matters itself, once.
void QuietSynthLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) fluid_set_log_function(level, nullptr, nullptr);
  });
}

}  // namespace

MidiSynth::MidiSynth(int rate, const std::filesystem::path& soundfont) : rate_(rate) {
  QuietSynthLog();
  settings_ = new_fluid_settings();
  if (settings_) {
    fluid_settings_setnum(settings_, "synth.sample-rate", rate);
    fluid_settings_setstr(settings_, "player.timing-source", "sample");
    fluid_settings_setint(settings_, "synth.lock-memory", 0);
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    synth_ = new_fluid_synth(settings_);
  }
  if (!synth_) {
    warning_ = "MIDI: the synthesizer cannot be started; MIDI music stays silent";
    return;
  }
  std::error_code ec;
  if (soundfont.empty() || !std::filesystem::is_regular_file(soundfont, ec)) {
    warning_ = "MIDI: soundfont " + soundfont.string() + " not found; MIDI music stays silent";
    return;
  }
  font_ = fluid_synth_sfload(synth_, soundfont.c_str(), 1);
  if (font_ < 0) warning_ = "MIDI: soundfont " + soundfont.string() + " cannot be loaded; MIDI music stays silent";
}

MidiSynth::~MidiSynth() {
  if (player_) delete_fluid_player(player_);
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

bool MidiSynth::StartPass() {
  if (player_) delete_fluid_player(player_);
  player_ = new_fluid_player(synth_);
  if (!player_ || fluid_player_add_mem(player_, file_.data(), file_.size()) != FLUID_OK ||
      fluid_player_play(player_) != FLUID_OK)
    return false;
  return true;
}

// The sequencer holds a finished tune for a grace time so notes can ring out; the tune
// itself ends when its clock reaches its last event.
bool MidiSynth::PassEnded() const {
  if (fluid_player_get_status(player_) == FLUID_PLAYER_DONE) return true;
  const int total = fluid_player_get_total_ticks(player_);
  return total > 0 && fluid_player_get_current_tick(player_) >= total;
}

bool MidiSynth::Play(std::vector<uint8_t> file, int32_t repeat) {
  Stop();
  if (!synth_ || file.size() < 14 || std::memcmp(file.data(), "MThd", 4) != 0) return false;
  file_ = std::move(file);
  repeat_ = RepeatCount(repeat);
  playing_ = StartPass();
  return playing_;
}

void MidiSynth::Stop() {
  playing_ = false;
  if (player_) {
    delete_fluid_player(player_);
    player_ = nullptr;
  }
  if (synth_) fluid_synth_all_sounds_off(synth_, -1);
}

size_t MidiSynth::Render(std::span<int16_t> out) {
  const size_t want = out.size() / 2;
  if (!synth_) {
    std::fill(out.begin(), out.end(), int16_t{0});
    return 0;
  }
  size_t done = 0, played = 0;
  float block[2 * kBlockFrames];
  while (done < want) {
    const int n = static_cast<int>(std::min<size_t>(kBlockFrames, want - done));
    // Floats, converted here: the synth's own 16-bit output adds dither, so its silence
    // would not be silent.
    fluid_synth_write_float(synth_, n, block, 0, 2, block, 1, 2);
    for (int i = 0; i < 2 * n; ++i)
      out[done * 2 + static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(std::clamp(block[i], -1.0f, 1.0f) * 32767.0f));
    done += static_cast<size_t>(n);
    if (!playing_) continue;
    played = done;
    if (!PassEnded()) continue;
    ++passes_;
    // A tune that did not load (no events at all) is not played again.
    const bool loaded = fluid_player_get_total_ticks(player_) > 0;
    if (!loaded || !repeat_.NextPass() || !StartPass()) {
      playing_ = false;
      delete_fluid_player(player_);
      player_ = nullptr;
    }
  }
  return played;
}

namespace {

void Vlq(std::vector<uint8_t>& b, uint32_t v) {
  uint8_t tmp[5];
  int n = 0;
  do {
    tmp[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v && n < 5);
  while (n > 1) b.push_back(static_cast<uint8_t>(tmp[--n] | 0x80));
  b.push_back(tmp[0]);
}

void Be(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

constexpr uint32_t kTicksPerQuarter = 480;

}  // namespace

std::vector<uint8_t> WriteMidiFile(std::span<const MidiNote> notes, uint32_t tempo, uint8_t program) {
  std::vector<uint8_t> track;
  track.insert(track.end(), {0x00, 0xFF, 0x51, 0x03});
  Be(track, tempo & 0xFFFFFF, 3);
  track.insert(track.end(), {0x00, 0xC0, static_cast<uint8_t>(program & 0x7F)});
  uint32_t wait = 0;
  for (const MidiNote& n : notes) {
    std::vector<uint8_t> keys = {static_cast<uint8_t>(n.key & 0x7F)};
    for (const uint8_t k : n.chord)
      if (k) keys.push_back(k & 0x7F);
    for (size_t i = 0; i < keys.size(); ++i) {
      Vlq(track, i == 0 ? wait : 0);
      track.insert(track.end(), {0x90, keys[i], static_cast<uint8_t>(n.velocity & 0x7F)});
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      Vlq(track, i == 0 ? n.ticks : 0);
      track.insert(track.end(), {0x80, keys[i], 0x00});
    }
    wait = n.gap;
  }
  Vlq(track, wait);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
  Be(file, kTicksPerQuarter, 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  Be(file, static_cast<uint32_t>(track.size()), 4);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

int64_t MidiFileLengthUs(std::span<const MidiNote> notes, uint32_t tempo) {
  int64_t ticks = 0;
  for (const MidiNote& n : notes) ticks += int64_t{n.ticks} + n.gap;
  return ticks * tempo / kTicksPerQuarter;
}

}  // namespace m32vn
