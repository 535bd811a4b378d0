// MIDI files played through FluidSynth into our own sample frames: no audio device of
// FluidSynth's, the mixer asks for frames and the synth renders them, so the tune keeps
// the mixer's clock (the virtual one under the headless backend). The sequencer is
// driven by the rendered samples alone: a tune of t seconds completes after t * rate
// frames, to a block of 64 frames.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "formats/media_repeat.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_player_t;

namespace m32vn {

// Debian's small General MIDI soundfont, installed by the setup script.
constexpr const char* kDefaultSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class MidiSynth {
 public:
  // Loads the soundfont. One that is missing or fails to load leaves warning() set and a
  // synth that plays silence with the right timing.
  MidiSynth(int rate, const std::filesystem::path& soundfont);
  ~MidiSynth();
  MidiSynth(const MidiSynth&) = delete;
  MidiSynth& operator=(const MidiSynth&) = delete;

  const std::string& warning() const { return warning_; }
  bool hasSoundfont() const { return font_ >= 0; }
  int rate() const { return rate_; }

  // Starts a tune (replacing any); false when the bytes are no MIDI file FluidSynth
  // takes, and nothing plays.
  bool Play(std::vector<uint8_t> file, int32_t repeat);
  void Stop();
  bool playing() const { return playing_; }
  // Fills out (stereo frames) and returns the frames rendered while the tune played;
  // playing() turns false in the block where its last pass ends. The rest is the synth's
  // dying tail (silence once the notes have faded).
  size_t Render(std::span<int16_t> out);
  int passes() const { return passes_; }

 private:
  bool StartPass();
  bool PassEnded() const;
  int rate_;
  std::string warning_;
  _fluid_hashtable_t* settings_ = nullptr;
  _fluid_synth_t* synth_ = nullptr;
  _fluid_player_t* player_ = nullptr;
  int font_ = -1;
  std::vector<uint8_t> file_;
  RepeatCount repeat_;
  bool playing_ = false;
  int passes_ = 0;
};

// A single-track (format 0) MIDI file of our own: notes in sequence, for tests and
// the demo. Times in ticks at 480 a quarter note and tempo microseconds a quarter note.
struct MidiNote {
  uint8_t key = 60, velocity = 100;
  uint32_t ticks = 480;   // how long it sounds
  uint32_t gap = 0;       // silence after it
  std::array<uint8_t, 3> chord{};  // keys sounding with it (0 none)
};
std::vector<uint8_t> WriteMidiFile(std::span<const MidiNote> notes, uint32_t tempo = 500'000, uint8_t program = 0);
// The length of such a file in microseconds.
int64_t MidiFileLengthUs(std::span<const MidiNote> notes, uint32_t tempo = 500'000);

}  // namespace m32vn
