#include "formats/midi_synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <system_error>

namespace m32vn {

namespace {

// FluidSynth's default gain (0.2) leaves a General MIDI tune some 20 dB under the wave
// sounds a game mixes it with; at 1.0 eight piano notes at velocity 100 sit near
// -28 dBFS RMS, where a sound module puts them. The volume targets come after it.
constexpr double kSynthGain = 1.0;
// Dense tunes at that gain go past full scale: a limiter keeps the peaks at this level,
// taking the gain down at once and letting it back up over about a fifth of a second.
constexpr float kLimitLevel = 0.98f;

// FluidSynth logs every missing preset and bad event on stderr; the player reports what
// matters itself, once.
void QuietSynthLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) fluid_set_log_function(level, nullptr, nullptr);
  });
}

}  // namespace

MidiSynth::MidiSynth(int rate, const std::filesystem::path& soundfont)
    : rate_(rate),
      soundfont_(soundfont),
      limiterRelease_(static_cast<float>(1.0 - std::exp(-5.0 / std::max(rate, 1)))) {
  QuietSynthLog();
  settings_ = new_fluid_settings();
  if (settings_) {
    fluid_settings_setnum(settings_, "synth.sample-rate", rate);
    fluid_settings_setint(settings_, "synth.lock-memory", 0);
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    fluid_settings_setnum(settings_, "synth.gain", kSynthGain);
    // Only the samples of the instruments a tune uses are read into memory, not the
    // whole soundfont (most of the synth's memory otherwise).
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
  }
  warning_ = OpenSynth();
}

std::string MidiSynth::OpenSynth() {
  if (synth_) delete_fluid_synth(synth_);
  synth_ = settings_ ? new_fluid_synth(settings_) : nullptr;
  font_ = -1;
  fresh_ = true;
  if (!synth_) return "MIDI: the synthesizer cannot be started; MIDI music stays silent";
  std::error_code ec;
  if (soundfont_.empty() || !std::filesystem::is_regular_file(soundfont_, ec))
    return "MIDI: soundfont " + soundfont_.string() + " not found; MIDI music stays silent";
  font_ = fluid_synth_sfload(synth_, soundfont_.c_str(), 1);
  if (font_ < 0) return "MIDI: soundfont " + soundfont_.string() + " cannot be loaded; MIDI music stays silent";
  return "";
}

MidiSynth::~MidiSynth() {
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

namespace {

// A cursor over one track's bytes.
struct TrackReader {
  std::span<const uint8_t> b;
  size_t at = 0;
  bool more() const { return at < b.size(); }
  bool Byte(uint8_t& v) {
    if (at >= b.size()) return false;
    v = b[at++];
    return true;
  }
  bool Vlq(uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t c;
      if (!Byte(c)) return false;
      v = (v << 7) | (c & 0x7Fu);
      if (!(c & 0x80)) return true;
    }
    return false;
  }
};

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// An event at its tick; order breaks ties between tracks.
struct TickEvent {
  int64_t tick;
  uint64_t order;
  MidiEvent ev;
  uint32_t tempo;  // for tempo changes (status 0xFF), else 0
};

// Reads one track's events; false when the event limit was reached.
bool ReadTrack(std::span<const uint8_t> bytes, int64_t tickBase, uint64_t& order, std::vector<TickEvent>& out,
               std::vector<uint8_t>& sysex, int64_t& endTick) {
  TrackReader r{bytes};
  int64_t tick = tickBase;
  uint8_t running = 0;
  while (r.more()) {
    uint32_t delta;
    uint8_t status;
    if (!r.Vlq(delta) || !r.Byte(status)) break;
    tick += delta;
    endTick = std::max(endTick, tick);
    if (out.size() >= kMaxMidiEvents) return false;
    if (status == 0xFF) {
      uint8_t type;
      uint32_t len;
      if (!r.Byte(type) || !r.Vlq(len) || len > r.b.size() - r.at) break;
      const uint8_t* d = r.b.data() + r.at;
      r.at += len;
      if (type == 0x2F) break;
      if (type == 0x51 && len == 3)
        out.push_back({tick, order++, MidiEvent{.status = 0xFF}, uint32_t{d[0]} << 16 | uint32_t{d[1]} << 8 | d[2]});
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      uint32_t len;
      if (!r.Vlq(len) || len > r.b.size() - r.at) break;
      size_t n = len;
      if (n > 0 && r.b[r.at + n - 1] == 0xF7) --n;  // the end mark is not the synth's
      if (status == 0xF0 && n > 0) {
        MidiEvent ev{
            .status = 0xF0, .sysexAt = static_cast<uint32_t>(sysex.size()), .sysexSize = static_cast<uint32_t>(n)};
        sysex.insert(sysex.end(), r.b.begin() + static_cast<std::ptrdiff_t>(r.at),
                     r.b.begin() + static_cast<std::ptrdiff_t>(r.at + n));
        out.push_back({tick, order++, ev, 0});
      }
      r.at += len;
      continue;
    }
    MidiEvent ev;
    if (status & 0x80) {
      if (status >= 0xF0) break;  // system messages have no place in a file
      running = status;
      if (!r.Byte(ev.data1)) break;
    } else {
      if (!running) break;
      ev.data1 = status;
      status = running;
    }
    ev.status = status;
    const uint8_t kind = status & 0xF0;
    if (kind != 0xC0 && kind != 0xD0 && !r.Byte(ev.data2)) break;
    ev.data1 &= 0x7F;
    ev.data2 &= 0x7F;
    out.push_back({tick, order++, ev, 0});
  }
  return true;
}

}  // namespace

bool ReadMidiTune(std::span<const uint8_t> file, int rate, MidiTune& tune) {
  tune = MidiTune{};
  if (file.size() < 14 || std::memcmp(file.data(), "MThd", 4) != 0 || rate <= 0) return false;
  const uint32_t headerSize = Be32(file.data() + 4);
  if (headerSize < 6 || headerSize > file.size() - 8) return false;
  const int format = file[8] << 8 | file[9];
  const uint16_t division = static_cast<uint16_t>(file[12] << 8 | file[13]);
  // Ticks to microseconds: a quarter note's ticks under the tempo, or SMPTE frames.
  const bool smpte = (division & 0x8000) != 0;
  const int64_t ticksPerQuarter = smpte ? 0 : division;
  const int64_t smpteTicksPerSecond = smpte ? int64_t{-static_cast<int8_t>(division >> 8)} * (division & 0xFF) : 0;
  if (smpte ? smpteTicksPerSecond <= 0 : ticksPerQuarter == 0) return false;

  std::vector<TickEvent> events;
  uint64_t order = 0;
  int64_t endTick = 0, tickBase = 0;
  for (size_t at = 8 + headerSize; at + 8 <= file.size();) {
    const uint32_t size = Be32(file.data() + at + 4);
    const size_t body = at + 8, len = std::min<size_t>(size, file.size() - body);
    if (std::memcmp(file.data() + at, "MTrk", 4) == 0) {
      int64_t trackEnd = tickBase;
      const bool room = ReadTrack(file.subspan(body, len), tickBase, order, events, tune.sysex, trackEnd);
      endTick = std::max(endTick, trackEnd);
      if (format == 2) tickBase = trackEnd;  // the tracks of format 2 follow each other
      if (!room) break;
    }
    if (size > file.size() - body) break;
    at = body + size;
  }
  std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  // Times from the tempo map, exact in integers: microseconds x ticks a quarter so far.
  __int128 usScaled = 0;
  int64_t lastTick = 0;
  uint32_t tempo = 500'000;
  auto frameAt = [&](int64_t tick) -> int64_t {
    if (smpte) return static_cast<int64_t>(static_cast<__int128>(tick) * rate / smpteTicksPerSecond);
    const __int128 us = usScaled + static_cast<__int128>(tick - lastTick) * tempo;
    return static_cast<int64_t>(us * rate / (static_cast<__int128>(ticksPerQuarter) * 1'000'000));
  };
  tune.events.reserve(events.size());
  for (const TickEvent& t : events) {
    if (t.ev.status == 0xFF) {
      usScaled += static_cast<__int128>(t.tick - lastTick) * tempo;
      lastTick = t.tick;
      if (t.tempo > 0) tempo = t.tempo;
      continue;
    }
    MidiEvent ev = t.ev;
    ev.frame = frameAt(t.tick);
    tune.events.push_back(ev);
  }
  tune.lengthFrames = std::max(frameAt(endTick), tune.events.empty() ? 0 : tune.events.back().frame);
  return true;
}

void MidiSynth::Send(const MidiEvent& ev) {
  const int ch = ev.status & 0x0F;
  switch (ev.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth_, ch, ev.data1); break;
    case 0x90: fluid_synth_noteon(synth_, ch, ev.data1, ev.data2); break;  // velocity 0 is a note-off
    case 0xA0: fluid_synth_key_pressure(synth_, ch, ev.data1, ev.data2); break;
    case 0xB0: fluid_synth_cc(synth_, ch, ev.data1, ev.data2); break;
    case 0xC0: fluid_synth_program_change(synth_, ch, ev.data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth_, ch, ev.data1); break;
    case 0xE0: fluid_synth_pitch_bend(synth_, ch, ev.data1 | ev.data2 << 7); break;
    case 0xF0:
      fluid_synth_sysex(synth_, reinterpret_cast<const char*>(tune_.sysex.data() + ev.sysexAt),
                        static_cast<int>(ev.sysexSize), nullptr, nullptr, nullptr, 0);
      break;
    default: break;
  }
}

bool MidiSynth::Play(std::vector<uint8_t> file, int32_t repeat) {
  Stop();
  if (!synth_ || !ReadMidiTune(file, rate_, tune_)) return false;
  // Every tune starts on a synthesizer as it was made: a reset leaves something of the
  // tune before it in the synth (its effects and voices go on differing for seconds), so
  // a tune played again from its start — a restored snapshot's — would not give the
  // same samples as the first time. Reading the soundfont's table again is cheap (its
  // samples are read as instruments are used).
  if (!fresh_) OpenSynth();
  if (!synth_) return false;
  fluid_synth_system_reset(synth_);
  limiterGain_ = 1.0f;
  ClearCarry();
  repeat_ = RepeatCount(repeat);
  next_ = 0;
  passAt_ = 0;
  playing_ = true;
  return true;
}

void MidiSynth::Stop() {
  playing_ = false;
  ClearCarry();
  if (synth_) fluid_synth_all_sounds_off(synth_, -1);
}

// The synthesizer is run a whole block at a time whatever the caller asks for, the
// frames it did not take kept for the next call: the events are sent and the effects
// run on the same frames however the tune is read (a mixer's chunks, a stream's blocks,
// a restored voice's replay), so the samples are the same too.
size_t MidiSynth::Render(std::span<int16_t> out) {
  const size_t want = out.size() / 2;
  if (!synth_) {
    std::fill(out.begin(), out.end(), int16_t{0});
    return 0;
  }
  fresh_ = false;
  size_t done = 0, played = 0;
  while (done < want) {
    if (carryAt_ == kBlockFrames) RenderBlock();
    const size_t n = std::min(kBlockFrames - carryAt_, want - done);
    std::copy_n(carry_.begin() + static_cast<ptrdiff_t>(carryAt_ * 2), n * 2,
                out.begin() + static_cast<ptrdiff_t>(done * 2));
    if (carryAt_ < carryPlayed_) played = done + std::min(n, carryPlayed_ - carryAt_);
    carryAt_ += n;
    done += n;
  }
  return played;
}

void MidiSynth::ClearCarry() {
  carryAt_ = kBlockFrames;
  carryPlayed_ = 0;
}

void MidiSynth::RenderBlock() {
  const int n = static_cast<int>(kBlockFrames);
  float block[2 * kBlockFrames];
  carryAt_ = 0;
  carryPlayed_ = playing_ ? kBlockFrames : 0;
  if (playing_) {
    // The events due by this block, as many as one block may take.
    for (int sent = 0; sent < kMaxEventsPerBlock && next_ < tune_.events.size() && tune_.events[next_].frame <= passAt_;
         ++sent)
      Send(tune_.events[next_++]);
  }
  // Floats, converted here: the synth's own 16-bit output adds dither, so its silence
  // would not be silent.
  fluid_synth_write_float(synth_, n, block, 0, 2, block, 1, 2);
  for (int i = 0; i < n; ++i) {
    const float peak = std::max(std::fabs(block[2 * i]), std::fabs(block[2 * i + 1])) * limiterGain_;
    if (peak > kLimitLevel) limiterGain_ *= kLimitLevel / peak;
    for (int c = 0; c < 2; ++c)
      carry_[static_cast<size_t>(i) * 2 + static_cast<size_t>(c)] =
          static_cast<int16_t>(std::lround(std::clamp(block[2 * i + c] * limiterGain_, -1.0f, 1.0f) * 32767.0f));
    limiterGain_ = std::min(1.0f, limiterGain_ + (1.0f - limiterGain_) * limiterRelease_);
  }
  if (!playing_) return;
  passAt_ += n;
  // A tune without events ends at once.
  if (!tune_.events.empty() && (passAt_ < tune_.lengthFrames || next_ < tune_.events.size())) return;
  ++passes_;
  // A tune without events is not played again.
  if (tune_.events.empty() || !repeat_.NextPass()) {
    playing_ = false;
    return;
  }
  next_ = 0;
  passAt_ = 0;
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

std::vector<uint8_t> WriteDenseMidiFile(uint32_t notes) {
  std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01};
  for (uint32_t i = 0; i < notes; ++i) {
    const uint8_t key = static_cast<uint8_t>(36 + i % 60);
    track.insert(track.end(), {0x01, 0x90, key, 0x64, 0x00, 0x80, key, 0x00});
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x7F, 0xFF, 'M', 'T', 'r', 'k'};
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
